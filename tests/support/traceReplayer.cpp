/*
 * Turns a list of trace events back into an EXI stream by driving the serializer call by call,
 * collecting the encoded bytes in a vector. The entry point copies the options, opens the stream,
 * writes the header, feeds each event to a replayer and closes the stream, stopping the events at
 * the first error. Without types a value goes out as a string. With types the replayer looks up
 * what the grammar expects at the current position, tries the text against that type, and only
 * then picks the typed or the string operation. Both lookups read the live stream state, so they
 * have to run before the call that writes the item.
 */
#include "traceReplayer.h"

#include <algorithm>

#include "EXISerializer.h"
#include "contentCommon.h"
#include "lexicalValues.h"
#include "sTables.h"

namespace {

const char* const XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

/* Larger than any stream of the corpus, so that nothing drains before the
 * close. */
constexpr size_t LARGE_BUFFER_SIZE = 1 << 20;
// A stream longer than this cannot stay in the buffer until the close, so its bytes reach the
// output callback in several pieces.
constexpr size_t SMALL_BUFFER_SIZE = 64;

// Output callback of the buffer: `stream` is the caller's output vector, as set in replayTrace. It
// returns the full size because the vector takes everything, so a short write never occurs here.
size_t appendToOutput(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    out->insert(out->end(), p, p + size);
    return size;
}

/* A view of `s` for one call; the encoder only reads it and copies what it
 * keeps. */
String asString(const std::string& s)
{
    // An empty string becomes a null pointer with length 0. The result borrows the characters of
    // `s`, so `s` must outlive the call it is passed to.
    String r;
    r.str = s.empty() ? nullptr : const_cast<CharType*>(s.data());
    r.length = s.size();
    return r;
}

bool isXsiType(const TraceEvent& ev)
{
    return ev.uri == XSI_NAMESPACE && ev.local == "type";
}

/* Names of one call's QName; the prefix is left out when prefixes are not
 * preserved. */
struct QNameStorage
{
    // qname() hands out the addresses of these members, and they in turn point into the strings
    // given to the constructor. Both the object and those strings must stay alive until the
    // serializer call returns.
    String uri;
    String local;
    String prefix;

    QNameStorage(const std::string& u, const std::string& l, const std::string& p)
        : uri(asString(u)), local(asString(l)), prefix(asString(p))
    {
    }

    QName qname(bool withPrefix) const { return QName{&uri, &local, withPrefix ? &prefix : nullptr}; }
};

// Keeps the state that one replay carries from event to event. Events must arrive in document
// order, since the namespace scopes and the stream's grammar position both depend on the ones
// before.
class Replayer
{
public:
    Replayer(EXIStream& strm, bool prefixes, bool typed, BinaryForm binaryForm)
        : strm_(strm), prefixes_(prefixes), typed_(typed), binaryForm_(binaryForm)
    {
    }

    errorCode event(const TraceEvent& ev, std::string& why);

private:
    errorCode attribute(const TraceEvent& ev, std::string& why);
    errorCode characters(const std::string& text);
    errorCode value(Index typeId, const std::string& text);
    errorCode scalar(Index typeId, const std::string& text);
    bool parses(Index typeId, const std::string& text) const;
    bool scalarParses(Index typeId, const std::string& text) const;
    Index declaredAttributeType(const TraceEvent& ev);
    /* The built-in binary types say their form; a derived one is read in
     * the form the caller gives. */
    BinaryForm binaryFormOf(Index typeId) const
    {
        if (typeId == 28)
            return BinaryForm::HEX;
        if (typeId == 14)
            return BinaryForm::BASE64;
        return binaryForm_;
    }

    // Held by reference: the stream must outlive the replayer, and its context is read between the
    // calls.
    EXIStream& strm_;
    bool prefixes_;
    /* Values go to the typed operation their production's type asks for,
     * parsed from the trace's lexical form. */
    bool typed_;
    BinaryForm binaryForm_;
    // Follows the SE, EE and NS events and serves to resolve the prefixes in xsi:type values. It
    // is kept up whether or not prefixes are preserved in the output.
    NamespaceScopes scopes_;
};

EXIType valueKind(const VORXSchema* schema, Index typeId)
{
    return valueTypeOf(schema, typeId);
}

/* The type of the first-level CH production of the current rule, INDEX_MAX
 * when it has none or an untyped one. */
Index currentCharactersType(EXIStream* strm)
{
    // Types are looked for only in a schema-informed grammar, and not while the context marks a
    // nil type; in both other cases the text goes out as a string.
    EXIGrammar* g = nullptr;
    SmallIndex stored = 0, r = 0;
    if (currentGrammarRule(strm, &g, &stored, &r) != VORX_OK ||
        !HAS_GRAMMAR_PROP(g->props, GR_PROP_SCHEMA_INFORMED) || strm->context.isNilType)
        return INDEX_MAX;
    const GrammarRule* rule = grammarRuleAt(g, r);
    for (Index i = 0; i < rule->pCount; i++) {
        // The first CH production decides, even when its type is INDEX_MAX, which the caller takes
        // as untyped.
        const Production& p = rule->production[i];
        if (GET_PROD_EXI_EVENT(p.content) == EVENT_CH)
            return p.typeId;
    }
    return INDEX_MAX;
}

// A trial parse whose results are thrown away: it tells whether scalar() may use the typed
// operation for this text. Kinds without a case here are written as strings by scalar(), so they
// accept any text.
bool Replayer::scalarParses(Index typeId, const std::string& text) const
{
    Integer i;
    boolean b;
    Decimal d;
    Float f;
    VORXDateTime dt;
    std::vector<unsigned char> bytes;
    const EXIType kind = valueKind(strm_.schema, typeId);
    switch (kind) {
    case VALUE_TYPE_INTEGER:
    case VALUE_TYPE_SMALL_INTEGER:
    case VALUE_TYPE_NON_NEGATIVE_INT: {
        if (!parseIntegerLexical(text, &i))
            return false;
        int64_t lo = 0, hi = 0;
        if (kind == VALUE_TYPE_NON_NEGATIVE_INT)
            return i >= 0;
        // The bounds are filled by integerTypeRange before the comparisons read them. With a range
        // of 0 to 10, for example, "10" passes and "11" does not, so "11" is later written as a
        // string.
        if (kind == VALUE_TYPE_SMALL_INTEGER)
            return integerTypeRange(&strm_.schema->simpleTypeTable.sType[typeId], &lo, &hi) && i >= lo && i <= hi;
        return true;
    }
    case VALUE_TYPE_BOOLEAN:
        return parseBooleanLexical(text, &b);
    case VALUE_TYPE_DECIMAL:
        return parseDecimalLexical(text, &d);
    case VALUE_TYPE_FLOAT:
        return parseFloatLexical(text, &f);
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME:
        // The kind is passed along because several date and time kinds share this parser; scalar()
        // passes the same one, so both parse alike.
        return parseDateTimeLexical(text, kind, &dt);
    case VALUE_TYPE_BINARY:
        return parseBinaryLexical(text, binaryFormOf(typeId), &bytes);
    default:
        return true;
    }
}

bool Replayer::parses(Index typeId, const std::string& text) const
{
    if (valueKind(strm_.schema, typeId) != VALUE_TYPE_LIST)
        return scalarParses(typeId, text);
    // For a list type the `length` field holds the index of the item type. One item that does not
    // parse refuses the whole list, which matters because value() writes the item count first and
    // could not fall back to a string after that. A text without items passes.
    const Index item = strm_.schema->simpleTypeTable.sType[typeId].length;
    for (const std::string& s : splitListItems(text))
        if (!scalarParses(item, s))
            return false;
    return true;
}

// Ignores the results of the parsers, so the text must have passed parses() for this type first.
// Otherwise the initial value, such as 0 or FALSE, or a partial result could be written in place
// of the text.
errorCode Replayer::scalar(Index typeId, const std::string& text)
{
    const EXIType kind = valueKind(strm_.schema, typeId);
    switch (kind) {
    case VALUE_TYPE_INTEGER:
    case VALUE_TYPE_SMALL_INTEGER:
    case VALUE_TYPE_NON_NEGATIVE_INT: {
        Integer i = 0;
        parseIntegerLexical(text, &i);
        return serialize.intData(&strm_, i);
    }
    case VALUE_TYPE_BOOLEAN: {
        boolean b = FALSE;
        parseBooleanLexical(text, &b);
        return serialize.booleanData(&strm_, b);
    }
    case VALUE_TYPE_DECIMAL: {
        Decimal d{};
        parseDecimalLexical(text, &d);
        return serialize.decimalData(&strm_, d);
    }
    case VALUE_TYPE_FLOAT: {
        Float f{};
        parseFloatLexical(text, &f);
        return serialize.floatData(&strm_, f);
    }
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME: {
        VORXDateTime dt{};
        parseDateTimeLexical(text, kind, &dt);
        return serialize.dateTimeData(&strm_, dt);
    }
    case VALUE_TYPE_BINARY: {
        std::vector<unsigned char> bytes;
        parseBinaryLexical(text, binaryFormOf(typeId), &bytes);
        return serialize.binaryData(&strm_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    default:
        return serialize.stringData(&strm_, asString(text));
    }
}

errorCode Replayer::value(Index typeId, const std::string& text)
{
    if (valueKind(strm_.schema, typeId) != VALUE_TYPE_LIST)
        return scalar(typeId, text);
    const Index item = strm_.schema->simpleTypeTable.sType[typeId].length;
    const std::vector<std::string> items = splitListItems(text);
    // The count goes first, then each item by its own call: a text that splits into three items
    // gives listData with 3 and three scalar() calls. The loop ends at the first failing item.
    errorCode err = serialize.listData(&strm_, (unsigned int)items.size());
    for (size_t k = 0; err == VORX_OK && k < items.size(); k++)
        err = scalar(item, items[k]);
    return err;
}

/* A value the type cannot hold goes as an untyped string (EXI 1.0
 * §8.5.4.4.1). */
errorCode Replayer::characters(const std::string& text)
{
    if (typed_) {
        // Asked before anything is written, because the answer depends on the rule the stream is
        // at now.
        const Index typeId = currentCharactersType(&strm_);
        if (typeId != INDEX_MAX && parses(typeId, text))
            return value(typeId, text);
    }
    return serialize.stringData(&strm_, asString(text));
}

/* The type the attribute's value is coded in: that of the AT(qname)
 * production the current rule declares for it, else that of its global
 * declaration (for xsi:nil, Boolean); INDEX_MAX when none. */
Index Replayer::declaredAttributeType(const TraceEvent& ev)
{
    EXIGrammar* g = nullptr;
    SmallIndex stored = 0, r = 0;
    VORXSchema* schema = strm_.schema;
    if (currentGrammarRule(&strm_, &g, &stored, &r) != VORX_OK || !HAS_GRAMMAR_PROP(g->props, GR_PROP_SCHEMA_INFORMED))
        return INDEX_MAX;
    SmallIndex uri = 0;
    Index ln = 0;
    // The URI has to be found first, as its index selects the local name table. A name missing
    // from either table cannot match a production by number, so it counts as undeclared.
    if (!lookupUri(&schema->uriTable, asString(ev.uri), &uri) ||
        !lookupLn(&schema->uriTable.uri[uri].lnTable, asString(ev.local), &ln))
        return INDEX_MAX;
    const GrammarRule* rule = grammarRuleAt(g, r);
    for (Index i = 0; i < rule->pCount; i++) {
        const Production& p = rule->production[i];
        // Compares table indexes, not strings. A matching production wins over the global
        // declaration even when its own type is INDEX_MAX.
        if (GET_PROD_EXI_EVENT(p.content) == EVENT_AT_QNAME && p.qnameId.uriId == uri && p.qnameId.lnId == ln)
            return p.typeId;
    }
    if (uri == 2 && ln == 0) /* xsi:nil */
        return SIMPLE_TYPE_BOOLEAN;
    return globalAttributeType(schema, QNameID{uri, ln});
}

errorCode Replayer::event(const TraceEvent& ev, std::string& why)
{
    EXITypeClass valueType = VALUE_TYPE_NONE_CLASS;
    switch (ev.kind) {
    case TraceKind::SD:
        return serialize.startDocument(&strm_);
    case TraceKind::ED:
        return serialize.endDocument(&strm_);
    case TraceKind::SE: {
        // Opened before the NS events that follow this SE, so their declarations land in this
        // element's frame and vanish with its EE.
        scopes_.startElement();
        QNameStorage names(ev.uri, ev.local, ev.prefix);
        return serialize.startElement(&strm_, names.qname(prefixes_), &valueType);
    }
    case TraceKind::EE:
        scopes_.endElement();
        return serialize.endElement(&strm_);
    case TraceKind::AT:
        return attribute(ev, why);
    case TraceKind::NS:
        // Recorded for later xsi:type values: a prefix resolves only if its NS event came earlier
        // in the trace.
        scopes_.declare(ev.prefix, ev.uri);
        return serialize.namespaceDeclaration(&strm_, asString(ev.uri), asString(ev.prefix),
                                              ev.localElementNs ? TRUE : FALSE);
    case TraceKind::CH:
        return characters(ev.value);
    case TraceKind::CM:
    case TraceKind::PI:
    case TraceKind::DT:
    case TraceKind::ER:
        // Refused before any serializer call, so a trace with such an event ends here with this
        // reason in the message.
        why = "the encoder writes no comments, processing instructions, DTDs or entity references";
        return VORX_NOT_IMPLEMENTED_YET;
    }
    return VORX_UNEXPECTED_ERROR;
}

errorCode Replayer::attribute(const TraceEvent& ev, std::string& why)
{
    TypeQName type;
    // Resolve before anything is written, so that a bad trace is told apart
    // from an encoder failure.
    if (isXsiType(ev) && !parseTypeQName(ev.value, scopes_, type, &why))
        return VORX_INVALID_EXI_INPUT;

    EXITypeClass valueType = VALUE_TYPE_NONE_CLASS;
    QNameStorage names(ev.uri, ev.local, ev.prefix);
    // Cleared when the declared type cannot hold the value. The attribute call needs to know this
    // before the value is written: with a Boolean declaration and the value "maybe", it is told
    // FALSE and the text then follows as a string.
    boolean schemaTyped = TRUE;
    if (typed_ && !isXsiType(ev)) {
        const Index declared = declaredAttributeType(ev);
        if (declared != INDEX_MAX && !parses(declared, ev.value))
            schemaTyped = FALSE;
    }
    errorCode err = serialize.attribute(&strm_, names.qname(prefixes_), schemaTyped, &valueType);
    if (err != VORX_OK) {
        why = "attribute";
        return err;
    }
    if (!isXsiType(ev)) {
        // Set by the time the attribute call returns, and it need not equal the type looked up
        // above, so the text is tried again against this one.
        const Index typeId = strm_.context.attrTypeId;
        if (typed_ && schemaTyped && typeId != INDEX_MAX && parses(typeId, ev.value))
            err = value(typeId, ev.value);
        else
            err = serialize.stringData(&strm_, asString(ev.value));
        if (err != VORX_OK)
            why = "attribute value";
        return err;
    }
    QNameStorage typeNames(type.uri, type.local, type.prefix);
    // The prefix is passed only when prefixes are preserved and the trace value names one; the
    // form `{uri}local` therefore goes without a prefix.
    err = serialize.qnameData(&strm_, typeNames.qname(prefixes_ && type.hasPrefix));
    if (err != VORX_OK)
        why = "xsi:type value";
    return err;
}

} // namespace

errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, std::vector<unsigned char>& out,
                      bool smallBuffer, std::string* message, VORXSchema* schema, const ReplayHeader& header)
{
    // Base64 is the form for binary types other than the two built-in ones, which binaryFormOf
    // settles by itself.
    return replayTrace(events, opts, schema, BinaryForm::BASE64, out, smallBuffer, message, header);
}

errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, VORXSchema* schema,
                      BinaryForm binaryForm, std::vector<unsigned char>& out, bool smallBuffer, std::string* message,
                      const ReplayHeader& header)
{
    out.clear();
    std::vector<char> storage(smallBuffer ? SMALL_BUFFER_SIZE : LARGE_BUFFER_SIZE);
    EXIStream strm{};
    serialize.initHeader(&strm);
    // These fields are copied one by one after initHeader, so the caller's values hold whatever it
    // put there. The other fields of `opts` are not carried over; a new option needs its own line
    // here to take effect.
    strm.header.opts.enumOpt = opts.enumOpt;
    strm.header.opts.preserve = opts.preserve;
    strm.header.opts.valueMaxLength = opts.valueMaxLength;
    strm.header.opts.valuePartitionCapacity = opts.valuePartitionCapacity;
    strm.header.opts.schemaIDMode = opts.schemaIDMode;
    strm.header.opts.schemaID = opts.schemaID;
    strm.header.has_options = header.optionsDocument ? TRUE : FALSE;
    strm.header.has_cookie = header.cookie ? TRUE : FALSE;

    BinaryBuffer buffer{};
    buffer.buf = storage.data();
    buffer.bufLen = storage.size();
    buffer.bufContent = 0;
    buffer.ioStrm.readWriteToStream = &appendToOutput;
    // The serializer writes into `out` through this pointer until the close, so `out` may already
    // hold some bytes when a replay fails.
    buffer.ioStrm.stream = &out;

    std::string where;
    errorCode err = serialize.initStream(&strm, buffer, schema);
    if (err != VORX_OK) {
        where = "initStream";
    } else if ((err = serialize.exiHeader(&strm)) != VORX_OK) {
        where = "exiHeader";
    } else {
        // The built-in types (schemaId "") type the values after an
        // xsi:type that names one of them, with no schema given.
        const bool typed = schema != nullptr || opts.schemaIDMode == SCHEMA_ID_EMPTY;
        Replayer replayer(strm, IS_PRESERVED(opts.preserve, PRESERVE_PREFIXES), typed, binaryForm);
        for (size_t i = 0; i < events.size(); ++i) {
            std::string why;
            err = replayer.event(events[i], why);
            if (err != VORX_OK) {
                std::string line = formatTraceEvent(events[i]);
                std::replace(line.begin(), line.end(), '\t', ' ');
                where = "event " + std::to_string(i) + " (line " + std::to_string(i + 1) + ": " + line + ")";
                if (!why.empty())
                    where += ", " + why;
                break;
            }
        }
    }

    // Runs on failure too, so that the stream is closed on every path. Its own error is reported
    // only when nothing failed earlier, which keeps the first cause in the message.
    errorCode closeErr = serialize.closeEXIStream(&strm);
    if (err == VORX_OK && closeErr != VORX_OK) {
        err = closeErr;
        where = "closeEXIStream";
    }
    if (message)
        *message = err == VORX_OK ? std::string() : where + ": " + errorCodeName(err);
    return err;
}
