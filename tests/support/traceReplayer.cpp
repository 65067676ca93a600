/*
 * Encodes a list of trace events through `serialize`: replayTrace prepares the stream and its
 * header, hands the events one by one to a Replayer, stops at the first error and closes the
 * stream. Encoded bytes leave through the write callback into the caller's vector. The Replayer
 * keeps the namespace scopes from event to event, because an xsi:type value names a prefix that
 * earlier NS events declared. Options must be in place before initStream, and the header goes out
 * before the first event.
 */
#include "traceReplayer.h"

#include <algorithm>

#include "EXISerializer.h"

namespace {

const char* const XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

/* Larger than any stream of the corpus, so that nothing drains before the
 * close. */
constexpr size_t LARGE_BUFFER_SIZE = 1 << 20;
constexpr size_t SMALL_BUFFER_SIZE = 64;

// The write callback: `stream` is the pointer stored in ioStrm.stream, here the output vector.
// Returning the full size reports that nothing was left over.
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
    String r;
    // The cast only fits the type of the member. An empty string becomes a null pointer with
    // length 0.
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
    String uri;
    String local;
    String prefix;

    // The views point into the strings passed in, so these must outlive the object.
    QNameStorage(const std::string& u, const std::string& l, const std::string& p)
        : uri(asString(u)), local(asString(l)), prefix(asString(p))
    {
    }

    // The result points at this object's members, so the object must be a named local that lives
    // through the encoder call. Without prefixes the pointer is null, which is not the same as an
    // empty prefix.
    QName qname(bool withPrefix) const { return QName{&uri, &local, withPrefix ? &prefix : nullptr}; }
};

// Serves one trace from its start, with the events in order, since the scopes build up as they
// pass. The stream is borrowed.
class Replayer
{
public:
    Replayer(EXIStream& strm, bool prefixes) : strm_(strm), prefixes_(prefixes) {}

    errorCode event(const TraceEvent& ev, std::string& why);

private:
    errorCode attribute(const TraceEvent& ev, std::string& why);

    EXIStream& strm_;
    bool prefixes_;
    NamespaceScopes scopes_;
};

errorCode Replayer::event(const TraceEvent& ev, std::string& why)
{
    EXITypeClass valueType = VALUE_TYPE_NONE_CLASS;
    switch (ev.kind) {
    case TraceKind::SD:
        return serialize.startDocument(&strm_);
    case TraceKind::ED:
        return serialize.endDocument(&strm_);
    case TraceKind::SE: {
        // Opens the frame that the NS events after this SE will fill; EE drops it again.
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
        // Recorded as well as encoded, so that a later xsi:type in this element or below it can
        // resolve the prefix.
        scopes_.declare(ev.prefix, ev.uri);
        return serialize.namespaceDeclaration(&strm_, asString(ev.uri), asString(ev.prefix),
                                              ev.localElementNs ? TRUE : FALSE);
    case TraceKind::CH:
        return serialize.stringData(&strm_, asString(ev.value));
    case TraceKind::CM:
    case TraceKind::PI:
    case TraceKind::DT:
    case TraceKind::ER:
        why = "the encoder writes no comments, processing instructions, DTDs or entity references";
        return VORX_NOT_IMPLEMENTED_YET;
    }
    // Each enumerator returns from the switch, so only a value outside the enum gets here.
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
    // The name goes out first and the value in a second call; `why` tells which of the two failed.
    errorCode err = serialize.attribute(&strm_, names.qname(prefixes_), TRUE, &valueType);
    if (err != VORX_OK) {
        why = "attribute";
        return err;
    }
    if (!isXsiType(ev)) {
        err = serialize.stringData(&strm_, asString(ev.value));
        if (err != VORX_OK)
            why = "attribute value";
        return err;
    }
    QNameStorage typeNames(type.uri, type.local, type.prefix);
    // The prefix is passed only if prefixes are preserved and the value was in lexical form:
    // xs:list gives xs, a plain boolean an empty prefix, {}test a null pointer.
    err = serialize.qnameData(&strm_, typeNames.qname(prefixes_ && type.hasPrefix));
    if (err != VORX_OK)
        why = "xsi:type value";
    return err;
}

} // namespace

// `out` is cleared on entry; after a failure it may hold the bytes drained up to then.
errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, std::vector<unsigned char>& out,
                      bool smallBuffer, std::string* message, VORXSchema* schema, const ReplayHeader& header)
{
    out.clear();
    std::vector<char> storage(smallBuffer ? SMALL_BUFFER_SIZE : LARGE_BUFFER_SIZE);
    EXIStream strm{};
    serialize.initHeader(&strm);
    // Copied one by one, so that the remaining options keep what initHeader set.
    strm.header.opts.enumOpt = opts.enumOpt;
    strm.header.opts.preserve = opts.preserve;
    strm.header.opts.valueMaxLength = opts.valueMaxLength;
    strm.header.opts.valuePartitionCapacity = opts.valuePartitionCapacity;
    strm.header.opts.schemaIDMode = opts.schemaIDMode;
    strm.header.has_options = header.optionsDocument ? TRUE : FALSE;
    strm.header.has_cookie = header.cookie ? TRUE : FALSE;

    BinaryBuffer buffer{};
    // The stream works directly in `storage`, which therefore has to live until the close.
    buffer.buf = storage.data();
    buffer.bufLen = storage.size();
    buffer.bufContent = 0;
    buffer.ioStrm.readWriteToStream = &appendToOutput;
    buffer.ioStrm.stream = &out;

    std::string where;
    errorCode err = serialize.initStream(&strm, buffer, schema);
    if (err != VORX_OK) {
        where = "initStream";
    } else if ((err = serialize.exiHeader(&strm)) != VORX_OK) {
        where = "exiHeader";
    } else {
        Replayer replayer(strm, IS_PRESERVED(opts.preserve, PRESERVE_PREFIXES));
        for (size_t i = 0; i < events.size(); ++i) {
            std::string why;
            err = replayer.event(events[i], why);
            if (err != VORX_OK) {
                std::string line = formatTraceEvent(events[i]);
                // The fields are escaped, so the TABs between them are the only control characters
                // in the line.
                std::replace(line.begin(), line.end(), '\t', ' ');
                where = "event " + std::to_string(i) + " (line " + std::to_string(i + 1) + ": " + line + ")";
                if (!why.empty())
                    where += ", " + why;
                break;
            }
        }
    }

    // Runs after a failure too, but its own code counts only if nothing failed before, so the
    // first error is the one reported.
    errorCode closeErr = serialize.closeEXIStream(&strm);
    if (err == VORX_OK && closeErr != VORX_OK) {
        err = closeErr;
        where = "closeEXIStream";
    }
    if (message)
        *message = err == VORX_OK ? std::string() : where + ": " + errorCodeName(err);
    return err;
}
