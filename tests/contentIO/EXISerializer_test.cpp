/*
 * Exercises the encoder's operation table, serialize, by writing small documents into memory and
 * checking the bytes, the error codes, the stream position and the grammars and tables left
 * behind. Encoder wraps one session in the order the operations need: header defaults, options,
 * initStream, exiHeader, startDocument, events, endDocument, close. decodeCalls reads such output
 * back through the parser as a list of callback lines, so that a round trip can be compared as
 * text. StepList holds a document as repeatable operations, which writeDocument runs against
 * buffers of a chosen size, draining and retrying after a refusal. Two rules recur: a refused
 * operation leaves the stream where it was, and a borrowed schema comes back unchanged.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "contentCommon.h"
#include "dateTimeValues.h"
#include "documentWriter.h"
#include "generatedSchema.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "ioUtil.h"
#include "memManagement.h"
#include "sTables.h"

namespace {

/* Strings that stay alive, and in place, for the duration of a test. */
struct Names
{
    // A deque, because push_back leaves the elements already in it at their addresses. A vector
    // would move its strings when it grows, and the String entries that point at their characters,
    // short ones held inside the std::string object included, would dangle.
    std::deque<std::string> store;
    std::deque<String> strings;

    const String* get(const std::string& text)
    {
        // The copy is made first and the pointer is taken from the copy, since the argument is
        // often a temporary that ends with the caller's statement.
        store.push_back(text);
        String s;
        // An empty text becomes a null pointer with length 0, not a pointer to a terminator.
        // Readers have to go by the length; textOf shows the same care in the other direction.
        s.str = store.back().empty() ? nullptr : &store.back()[0];
        s.length = store.back().size();
        strings.push_back(s);
        return &strings.back();
    }
};

/* An encoding session writing through a write callback into `out`. */
struct Encoder
{
    // The session state is zeroed here and filled by start. Its write callback is given the
    // address of the Encoder, so an Encoder must stay where it is, neither moved nor copied, while
    // the stream is open.
    EXIStream strm{};
    // Working buffer of the stream. It is a member so that it outlives the stream: the
    // destructor's body closes the stream before any member is destroyed, so a flush at that
    // moment still finds buffer, out and names alive.
    std::vector<char> buffer;
    std::vector<unsigned char> out;
    Names names;
    // True while the stream still has to be closed. close clears it, and the destructor acts only
    // when it is set, so that the stream is not closed a second time.
    bool open = false;

    // Takes all it is given and says so by returning size. A smaller result means lost bytes to
    // the encoder and breaks the stream, as the test with flakyWrite checks.
    static size_t sink(void* buf, size_t size, void* stream)
    {
        auto* self = static_cast<Encoder*>(stream);
        auto* p = static_cast<unsigned char*>(buf);
        self->out.insert(self->out.end(), p, p + size);
        return size;
    }

    BinaryBuffer binaryBuffer(size_t size, bool withCallback)
    {
        // Sized before data() is read, because assign may move the storage. The stream keeps the
        // raw pointer, so the vector must not be resized again during the session.
        buffer.assign(size, 0);
        BinaryBuffer b;
        b.buf = buffer.data();
        b.bufLen = size;
        b.bufContent = 0;
        b.ioStrm.readWriteToStream = withCallback ? &sink : nullptr;
        b.ioStrm.stream = this;
        return b;
    }

    // Starts a session up to and including startDocument. The default buffer of 16 bytes is kept
    // small, so that longer documents pass through the write callback in several pieces and the
    // flushing is tested along with the rest.
    errorCode start(unsigned char enumOpt = 0, unsigned char preserve = 0, VORXSchema* schema = nullptr,
                    SchemaIdMode mode = SCHEMA_ID_ABSENT, size_t bufSize = 16)
    {
        // initHeader comes first and the options are set over its defaults. Both must be done
        // before initStream, which reads them to choose the schema and the value tables (see
        // SchemaChoice and ValueTableAndHashTableBySettings).
        serialize.initHeader(&strm);
        strm.header.opts.enumOpt = enumOpt;
        strm.header.opts.preserve = preserve;
        strm.header.opts.schemaIDMode = mode;
        errorCode err = serialize.initStream(&strm, binaryBuffer(bufSize, true), schema);
        // Set before the result is looked at: a failed initStream may have set up part of the
        // stream, and closeEXIStream is to be called then as well.
        open = true;
        if (err != VORX_OK)
            return err;
        err = serialize.exiHeader(&strm);
        if (err != VORX_OK)
            return err;
        return serialize.startDocument(&strm);
    }

    // Builds a name whose three strings live in names, so it stays usable as long as the Encoder.
    // A prefix left out is passed as an empty String, not as a null pointer;
    // CallerBufferWithoutCallback passes null instead.
    QName qname(const std::string& uri, const std::string& local, const std::string& prefix = "")
    {
        QName q;
        q.uri = names.get(uri);
        q.localName = names.get(local);
        q.prefix = names.get(prefix);
        return q;
    }

    errorCode se(const std::string& local, const std::string& uri = "")
    {
        EXITypeClass vt;
        return serialize.startElement(&strm, qname(uri, local), &vt);
    }

    // An attribute takes two operations: attribute announces it and leaves a value pending, and
    // stringData fills that value. Under a schema the event code may wait for the value, so a
    // refusal caused by the value comes out of the second call.
    errorCode at(const std::string& local, const std::string& value, const std::string& uri = "")
    {
        EXITypeClass vt;
        errorCode err = serialize.attribute(&strm, qname(uri, local), TRUE, &vt);
        if (err != VORX_OK)
            return err;
        return serialize.stringData(&strm, *names.get(value));
    }

    // The same operation serves character data and attribute values: with a value pending it fills
    // that one, otherwise it writes a CH event. Tests use this to complete an attribute they
    // announced themselves.
    errorCode ch(const std::string& value) { return serialize.stringData(&strm, *names.get(value)); }

    // Tests compare out after this call, when the stream has handed over its last bytes. The flag
    // is cleared first, so even a close that reports an error is not repeated by the destructor.
    errorCode close()
    {
        open = false;
        return serialize.closeEXIStream(&strm);
    }

    // Closes the stream when a test leaves early: a failed ASSERT returns from the test function,
    // and without this the stream's memory would leak. Tests that stop in the middle of a document
    // on purpose rely on it too.
    ~Encoder()
    {
        if (open)
            serialize.closeEXIStream(&strm);
    }
};

// Taking int lets numbers such as 0x80 and characters such as 'v' stand in one list; each is cut
// to a byte when stored.
std::vector<unsigned char> bytes(std::initializer_list<int> list)
{
    std::vector<unsigned char> v;
    for (int b : list)
        v.push_back((unsigned char)b);
    return v;
}

/* The rule of the built-in grammar learned for a name of URI 0. */
DynGrammarRule* learnedRule(EXIStream* strm, const char* local, SmallIndex r)
{
    // The cast only satisfies String, whose pointer is not const. The name is used as a search key
    // here and is not stored.
    String name;
    name.str = const_cast<char*>(local);
    name.length = strlen(local);
    Index ln = 0;
    // Null comes back in two cases: the name is not in the table of URI 0, or it is there but has
    // no element grammar yet, which elemGrammar marks with INDEX_MAX. Callers assert on the result
    // before they use it.
    if (!lookupLn(&strm->schema->uriTable.uri[0].lnTable, name, &ln))
        return nullptr;
    Index g = strm->schema->uriTable.uri[0].lnTable.ln[ln].elemGrammar;
    if (g == INDEX_MAX)
        return nullptr;
    // Rules of a learning grammar are stored as DynGrammarRule behind a plain rule pointer. The
    // cast has to come before the index, so that r steps by the size of the larger type. The
    // pointer leads into the stream's schema and is good only until the stream is closed.
    return &reinterpret_cast<DynGrammarRule*>(strm->schema->grammarTable.grammar[g].rule)[r];
}

// Productions are stored in the reverse of their code order: a learned one is appended at the end
// and thereby gets code 0, while the older ones move up by one. With pCount 2, code 0 is
// production[1] and code 1 is production[0]. The code must be below pCount, or the unsigned index
// wraps.
EventType codeEvent(const DynGrammarRule* rule, Index code)
{
    return GET_PROD_EXI_EVENT(rule->production[rule->pCount - 1 - code].content);
}

// The expected streams are the same bytes that the parser test
// DecodesTheEventCodeExamplesStepByStep feeds in, so encoder and decoder are tied to one fixed
// pair of examples and not merely to each other. The two streams share their first three bytes and
// part after the name of the element.
TEST(Serializer, WorkedStreams)
{
    {
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start());
        ASSERT_EQ(VORX_OK, e.se("a"));
        ASSERT_EQ(VORX_OK, e.ch("x"));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
        ASSERT_EQ(VORX_OK, e.close());
        EXPECT_EQ(bytes({0x80, 0x40, 0x98, 0x70, 0x37, 0x80}), e.out);
    }
    {
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start());
        ASSERT_EQ(VORX_OK, e.se("a"));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
        ASSERT_EQ(VORX_OK, e.close());
        EXPECT_EQ(bytes({0x80, 0x40, 0x98, 0x40}), e.out);
    }
}

// Looks inside the grammars after each event, since output that decodes correctly would not show
// how the codes were assigned. The stream has to stay open for this: the learned rules belong to
// its schema and go with it.
TEST(Serializer, BuiltInGrammarsLearn)
{
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start());
    ASSERT_EQ(VORX_OK, e.se("r"));
    ASSERT_EQ(VORX_OK, e.se("e"));
    ASSERT_EQ(VORX_OK, e.at("a", "1"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));

    /* AT(a) and then EE were learned at code 0 of StartTagContent. */
    DynGrammarRule* start = learnedRule(&e.strm, "e", 0);
    ASSERT_NE(nullptr, start);
    // Two productions were learned in order, first AT(a), then EE. The later one sits at the end
    // of the array, hence EE at code 0 and the attribute at code 1.
    ASSERT_EQ(2u, start->pCount);
    EXPECT_EQ(EVENT_EE, codeEvent(start, 0));
    EXPECT_EQ(EVENT_AT_QNAME, codeEvent(start, 1));

    /* The same name again matches at the first level and learns nothing. */
    ASSERT_EQ(VORX_OK, e.se("e"));
    ASSERT_EQ(VORX_OK, e.at("a", "2"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    // start still points at the same rule, so reading pCount again shows whether the second
    // element e added anything. Its attribute value differs, "2" after "1", which must not matter,
    // as productions go by name.
    EXPECT_EQ(2u, start->pCount);

    /* A child element in ElementContent moves the initial EE to code 1. */
    DynGrammarRule* content = learnedRule(&e.strm, "r", 1);
    ASSERT_NE(nullptr, content);
    // The first e came while r was in rule 0 and was learned there; only the second one fell into
    // rule 1. That rule therefore holds its initial EE and a single SE(e), although r has had two
    // children.
    ASSERT_EQ(2u, content->pCount);
    EXPECT_EQ(EVENT_SE_QNAME, codeEvent(content, 0));
    EXPECT_EQ(EVENT_EE, codeEvent(content, 1));

    /* xsi:type is learned once per rule; the rule records it in meta. */
    for (int i = 0; i < 2; i++) {
        // Two rounds, so that the second element t meets a rule that already knows xsi:type. If
        // the rule did not notice this, a second AT production would appear and the count below
        // would be 2.
        ASSERT_EQ(VORX_OK, e.se("t"));
        EXITypeClass vt;
        ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), FALSE, &vt));
        ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "string")));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    }
    DynGrammarRule* typed = learnedRule(&e.strm, "t", 0);
    ASSERT_NE(nullptr, typed);
    int xsiTypeProductions = 0;
    // Counts over the whole rule and not at a fixed index, because the EE learned after the
    // attribute stands in the same rule.
    for (Index k = 0; k < typed->pCount; k++)
        if (GET_PROD_EXI_EVENT(typed->production[k].content) == EVENT_AT_QNAME)
            xsiTypeProductions++;
    EXPECT_EQ(1, xsiTypeProductions);
    // endElement follows the attribute directly, so the EE was learned in rule 0, and the flag in
    // meta tells that the rule has one already.
    EXPECT_TRUE(typed->meta & RULE_CONTAIN_EE);

    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
}

/* Names are matched to the productions a rule has learned by their table
 * ids: names that differ in one byte at any place, or only in their URI,
 * are learned apart, and each takes its own production when it comes
 * again. */
TEST(Serializer, LearnedNamesMatchOnlyThemselves)
{
    struct Name
    {
        const char* uri;
        const char* local;
    };
    // Chosen to catch a comparison that looks at only part of a name: "abc" and "aXc" differ in
    // the middle, "abcdefgh" differs from its neighbours in the last or the first byte, "ab" and
    // "ba" have the same letters, and the two names "a" differ in nothing but their URI. Longer
    // pairs cover names of more than eight bytes.
    const Name names[] = {
        {"", "a"},        {"", "b"},          {"urn:x", "a"},        {"", "ab"},          {"", "ba"},
        {"", "abc"},      {"", "aXc"},        {"", "abcde"},         {"", "abXde"},       {"", "abcdefgh"},
        {"", "abcdefgX"}, {"", "Xbcdefgh"},   {"", "abcdefghijklm"}, {"", "abcdefXhijklm"},
    };
    const Index count = sizeof(names) / sizeof(names[0]);
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start());
    ASSERT_EQ(VORX_OK, e.se("r"));
    // The first pass learns, the second must find each name's production again. A wrong match in
    // the second pass would not fail the call itself, so the rule is checked in full after both
    // passes.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(VORX_OK, e.se("e"));
        for (const Name& n : names)
            ASSERT_EQ(VORX_OK, e.at(n.local, "v", n.uri)) << n.uri << " " << n.local;
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        DynGrammarRule* start = learnedRule(&e.strm, "e", 0);
        ASSERT_NE(nullptr, start);
        /* One AT(qname) per name, and EE, learned in the first pass only. */
        EXPECT_EQ(count + 1, start->pCount);
        // Learned productions are appended, so production[k] belongs to names[k]; with the 14
        // names, index 14 is the EE. The ids are turned back into text through the URI table and
        // that URI's local names, which also shows that both entries were stored correctly.
        for (Index k = 0; k < count; k++) {
            const Production& p = start->production[k];
            const UriEntry& uri = e.strm.schema->uriTable.uri[p.qnameId.uriId];
            const String& ln = uri.lnTable.ln[p.qnameId.lnId].lnStr;
            EXPECT_EQ(std::string(names[k].uri), std::string(uri.uriStr.str, uri.uriStr.length)) << k;
            EXPECT_EQ(std::string(names[k].local), std::string(ln.str, ln.length)) << k;
        }
    }
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
}

/* Two different top-level elements in a schema-less fragment: the second
 * time a name comes, it is SE(qname) at code 0 (EXI 1.0 §8.4.2). */
TEST(Serializer, FragmentGrammarLearnsTopLevelElements)
{
    // The fragment rule starts with SE(*) at code 0 and ED at code 1. After a it reads SE(a),
    // SE(*), ED; after b it reads SE(b), SE(a), SE(*), ED. The second a matches SE(a) at code 1
    // and adds nothing, so four productions remain.
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start(ENUM_OPT_FRAGMENT));
    for (const char* name : {"a", "b", "a"}) {
        ASSERT_EQ(VORX_OK, e.se(name));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    }
    DynGrammarRule* rule = reinterpret_cast<DynGrammarRule*>(e.strm.schema->docGrammar.rule);
    ASSERT_EQ(4u, rule->pCount);
    EXPECT_EQ(EVENT_SE_QNAME, GET_PROD_EXI_EVENT(rule->production[3].content)); // b, code 0
    EXPECT_EQ(EVENT_SE_QNAME, GET_PROD_EXI_EVENT(rule->production[2].content)); // a, code 1
    EXPECT_EQ(EVENT_SE_ALL, GET_PROD_EXI_EVENT(rule->production[1].content));
    EXPECT_EQ(EVENT_ED, GET_PROD_EXI_EVENT(rule->production[0].content));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    ASSERT_EQ(VORX_OK, e.close());
    /* SE(*) in 1 bit with the QName of a and EE at the second level; SE(*)
     * as code 1 in 2 bits with b; SE(a) as code 1 in 2 bits and its learned
     * EE in 1 bit; ED as code 3 in 2 bits. */
    EXPECT_EQ(bytes({0x80, 0x20, 0x4C, 0x22, 0x81, 0x31, 0x0B}), e.out);
}

// Covers the mode in which the caller owns the buffer and empties it with flushEXIData. The buffer
// has 8 bytes, so the first name, 10 characters long, cannot fit, while "ab" can. startDocument is
// not called here, yet the bytes at the end equal those of Encoder, which does call it.
TEST(Serializer, CallerBufferWithoutCallback)
{
    EXIStream strm{};
    std::vector<char> buf(8, 0);
    BinaryBuffer b{buf.data(), buf.size(), 0, {nullptr, nullptr}};
    serialize.initHeader(&strm);
    ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
    Names names;
    QName q{names.get(""), names.get("abcdefghij"), nullptr};
    EXITypeClass vt;

    /* The name does not fit: the buffer end is reported. */
    EXPECT_EQ(VORX_BUFFER_END_REACHED, serialize.startElement(&strm, q, &vt));

    /* Start again on a fresh stream and drain before the buffer fills. */
    serialize.closeEXIStream(&strm);
    // Collects the output in two parts, what flushEXIData hands over and what is left in buf at
    // the end, to be compared with a stream written through a callback.
    std::vector<unsigned char> out;
    serialize.initHeader(&strm);
    ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
    QName shortName{names.get(""), names.get("ab"), nullptr};
    ASSERT_EQ(VORX_OK, serialize.startElement(&strm, shortName, &vt));
    // The number of whole bytes written so far. The header alone fills one byte, so the size
    // before - 1 passed below cannot wrap round.
    const Index before = strm.context.bufferIndx;
    char drained[8];
    unsigned int n = 0;
    // A target one byte too small is refused and nothing is taken, which the unchanged index
    // shows. A partial flush would otherwise be hard for the caller to notice.
    EXPECT_EQ(VORX_OUT_OF_BOUND_BUFFER, serialize.flushEXIData(&strm, drained, (unsigned int)before - 1, &n));
    EXPECT_EQ(before, strm.context.bufferIndx);
    // Only whole bytes are handed over: n equals the index and does not count a byte that is still
    // partly filled. That byte stays in the stream, and the next bits continue in it.
    ASSERT_EQ(VORX_OK, serialize.flushEXIData(&strm, drained, sizeof drained, &n));
    EXPECT_EQ(before, n);
    out.insert(out.end(), drained, drained + n);
    ASSERT_EQ(VORX_OK, serialize.stringData(&strm, *names.get("v")));
    ASSERT_EQ(VORX_OK, serialize.endElement(&strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&strm));
    // After endDocument the last byte counts even if only some of its bits are used. With index 3
    // and bit pointer 0 the content is 3 bytes, with bit pointer 5 it is 4. Copying just
    // bufferIndx bytes could lose the end of the document.
    EXPECT_EQ(strm.context.bufferIndx + (strm.context.bitPointer ? 1 : 0), strm.buffer.bufContent);
    out.insert(out.end(), buf.begin(), buf.begin() + strm.buffer.bufContent);
    EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));

    /* Same bytes as with a callback. */
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start());
    ASSERT_EQ(VORX_OK, e.se("ab"));
    ASSERT_EQ(VORX_OK, e.ch("v"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    ASSERT_EQ(VORX_OK, e.close());
    EXPECT_EQ(e.out, out);
}

// One way of opening a stream and what must come of it. ownSchema and docProps are read only where
// expected is VORX_OK. ownSchema means that the stream made a schema of its own instead of using
// the one given.
struct SchemaChoiceCase
{
    const char* name;
    SchemaIdMode mode;
    bool giveSchema;
    // True leaves the schemaID that initHeader set; false puts in the five characters of urn:x.
    // This matters for SCHEMA_ID_SET, which is refused with an empty id even when a schema is
    // given.
    bool emptyId;
    unsigned char enumOpt;
    errorCode expected;
    bool ownSchema;
    uint32_t docProps;
    // Has a default so that only the rows about lexical values need to name it.
    unsigned char preserve = 0;
};

TEST(Serializer, SchemaChoice)
{
    // The mode decides: nil and empty use a schema of the stream's own even when one is given;
    // absent borrows a given schema and works without one otherwise; set needs both a schema and
    // an id. A fragment works with a schema the stream makes and is reported as not implemented
    // with a given one.
    const SchemaChoiceCase cases[] = {
        {"absent, none given", SCHEMA_ID_ABSENT, false, true, 0, VORX_OK, true, GR_PROP_DOCUMENT},
        {"absent, fragment", SCHEMA_ID_ABSENT, false, true, ENUM_OPT_FRAGMENT, VORX_OK, true, GR_PROP_FRAGMENT},
        {"absent, given", SCHEMA_ID_ABSENT, true, true, 0, VORX_OK, false, GR_PROP_DOCUMENT},
        {"absent, given, fragment", SCHEMA_ID_ABSENT, true, true, ENUM_OPT_FRAGMENT, VORX_NOT_IMPLEMENTED_YET, false, 0},
        {"nil ignores given", SCHEMA_ID_NIL, true, true, 0, VORX_OK, true, GR_PROP_DOCUMENT},
        {"empty ignores given", SCHEMA_ID_EMPTY, true, true, 0, VORX_OK, true, GR_PROP_DOCUMENT},
        {"set, none given", SCHEMA_ID_SET, false, false, 0, VORX_INVALID_VORX_CONFIGURATION, false, 0},
        {"set, empty id", SCHEMA_ID_SET, true, true, 0, VORX_INVALID_VORX_CONFIGURATION, false, 0},
        {"set, given", SCHEMA_ID_SET, true, false, 0, VORX_OK, false, GR_PROP_DOCUMENT},
        {"set, given, fragment", SCHEMA_ID_SET, true, false, ENUM_OPT_FRAGMENT, VORX_NOT_IMPLEMENTED_YET, false, 0},
        {"compression", SCHEMA_ID_ABSENT, false, true, ENUM_OPT_COMPRESSION, VORX_NOT_IMPLEMENTED_YET, false, 0},
        {"pre-compression", SCHEMA_ID_ABSENT, false, true, ENUM_OPT_PRE_COMPRESSION, VORX_NOT_IMPLEMENTED_YET, false, 0},
        {"option mismatch", SCHEMA_ID_ABSENT, false, true, ENUM_OPT_COMPRESSION | ENUM_OPT_BYTE_ALIGNMENT,
         VORX_HEADER_OPTIONS_MISMATCH, false, 0},
        // Preserve.lexicalValues: only where no type is in use.
        {"lexical values, absent, none given", SCHEMA_ID_ABSENT, false, true, 0, VORX_OK, true, GR_PROP_DOCUMENT,
         PRESERVE_LEXVALUES},
        {"lexical values, nil ignores given", SCHEMA_ID_NIL, true, true, 0, VORX_OK, true, GR_PROP_DOCUMENT,
         PRESERVE_LEXVALUES},
        {"lexical values, absent, given", SCHEMA_ID_ABSENT, true, true, 0, VORX_NOT_IMPLEMENTED_YET, false, 0,
         PRESERVE_LEXVALUES},
        {"lexical values, empty: built-in types", SCHEMA_ID_EMPTY, false, true, 0, VORX_NOT_IMPLEMENTED_YET, false, 0,
         PRESERVE_LEXVALUES},
        {"lexical values, set, given", SCHEMA_ID_SET, true, false, 0, VORX_NOT_IMPLEMENTED_YET, false, 0,
         PRESERVE_LEXVALUES},
    };
    for (const SchemaChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        /* A schema the application owns; built with the built-in types,
         * which a stream must still borrow rather than free. */
        VORXSchema given{};
        // Built anew for each case, so that a change made by one stream cannot hide in, or spill
        // over into, the next case.
        ASSERT_EQ(VORX_OK, initSchema(&given, INIT_SCHEMA_BUILD_IN_TYPES));
        ASSERT_EQ(VORX_OK, createDocGrammar(&given, nullptr, 0));
        char id[] = "urn:x";
        EXIStream strm{};
        std::vector<char> buf(16);
        serialize.initHeader(&strm);
        strm.header.opts.schemaIDMode = c.mode;
        strm.header.opts.enumOpt = c.enumOpt;
        strm.header.opts.preserve = c.preserve;
        if (!c.emptyId)
            strm.header.opts.schemaID = String{id, 5};
        BinaryBuffer b{buf.data(), buf.size(), 0, {nullptr, nullptr}};
        EXPECT_EQ(c.expected, serialize.initStream(&strm, b, c.giveSchema ? &given : nullptr));
        if (c.expected == VORX_OK) {
            ASSERT_NE(nullptr, strm.schema);
            // Ownership is told from the address: a borrowed schema is the very object that was
            // given.
            EXPECT_EQ(c.ownSchema, strm.schema != &given);
            EXPECT_EQ(c.docProps, strm.schema->docGrammar.props);
            ASSERT_NE(nullptr, strm.gStack);
            EXPECT_EQ(GRAMMAR_ID_DOCUMENT, strm.gStack->grammar);
        }
        /* Closing releases only what was set up, whatever failed. */
        serialize.closeEXIStream(&strm);
        // The counts of the freshly built schema, 46 grammars and 4 URIs. They must hold after
        // closing in every case, including those where initStream failed part of the way.
        EXPECT_EQ(46u, given.grammarTable.count);
        EXPECT_EQ(4u, given.uriTable.count);
        // Frees the application's schema through a stream that has nothing else in it: with
        // ownsSchema set, freeAllMem releases the schema as it would a stream's own. The stream
        // under test is already closed here, so nothing refers to the schema any more.
        EXIStream release{};
        release.schema = &given;
        release.ownsSchema = TRUE;
        freeAllMem(&release);
    }
}

// Shows where the two structures begin. Capacity 0 makes neither; 50 makes the table without a
// hash table; 51 makes both, unless the maximum value length is 0, in which case the table stands
// alone. The pair 50 and 51 fixes the limit from both sides.
TEST(Serializer, ValueTableAndHashTableBySettings)
{
    struct Case
    {
        Index capacity;
        Index maxLength;
        bool table;
        bool hash;
    } cases[] = {
        {INDEX_MAX, INDEX_MAX, true, true}, {0, INDEX_MAX, false, false},
        {50, INDEX_MAX, true, false},       {51, 0, true, false},
        {51, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        EXIStream strm{};
        std::vector<char> buf(16);
        serialize.initHeader(&strm);
        strm.header.opts.valuePartitionCapacity = c.capacity;
        strm.header.opts.valueMaxLength = c.maxLength;
        BinaryBuffer b{buf.data(), buf.size(), 0, {nullptr, nullptr}};
        ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
        EXPECT_EQ(c.table, strm.valueTable.value != nullptr);
        EXPECT_EQ(c.hash, strm.valueTable.hashTbl != nullptr);
        EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));
    }
}

// Four bytes are refused at once by initStream. The lower limit is thereby pinned, since
// HeaderLongerThanTheBufferIsRefusedWithNothingWritten opens a stream on five. Closing after the
// refusal is part of what is tested.
TEST(Serializer, RefusesBuffersTooSmall)
{
    EXIStream strm{};
    std::vector<char> buf(4);
    serialize.initHeader(&strm);
    BinaryBuffer b{buf.data(), buf.size(), 0, {nullptr, nullptr}};
    EXPECT_EQ(VORX_OUT_OF_BOUND_BUFFER, serialize.initStream(&strm, b, nullptr));
    serialize.closeEXIStream(&strm);
}

/* A pending attribute value must be coded before any other event, and the
 * value of xsi:type only as a QName. */
TEST(Serializer, PendingValuesBlockOtherEvents)
{
    Encoder e;
    // Prefixes are preserved so that a namespace declaration would be allowed as such. Without the
    // option it is refused with VORX_INVALID_EXI_INPUT, as WrongValueOperationForTheType shows,
    // and the check for the pending value below would not be reached.
    ASSERT_EQ(VORX_OK, e.start(0, PRESERVE_PREFIXES));
    ASSERT_EQ(VORX_OK, e.se("r"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname("", "a"), TRUE, &vt));
    // The index before six refused calls. It has to be the same after them, and the value "v" has
    // to be accepted then, so a refusal costs neither output nor the pending state.
    const auto written = e.strm.context.bufferIndx;
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, e.se("c"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endElement(&e.strm));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.attribute(&e.strm, e.qname("", "b"), TRUE, &vt));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE,
              serialize.namespaceDeclaration(&e.strm, *e.names.get("u"), *e.names.get("p"), FALSE));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endDocument(&e.strm));
    // A QName value is refused here because the attribute a is not xsi:type; the rule works in
    // both directions, as the calls further down show.
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.qnameData(&e.strm, e.qname("", "q")));
    EXPECT_EQ(written, e.strm.context.bufferIndx);
    ASSERT_EQ(VORX_OK, e.ch("v"));

    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type", "xsi"), TRUE, &vt));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, e.ch("xs:string"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.intData(&e.strm, 5));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.booleanData(&e.strm, TRUE));
    // Still accepted after the three refusals above: the stream goes on waiting for the QName.
    EXPECT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname("", "q")));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
}

/* A list's items are pending values of the item type: they take no event
 * code and block every other event until the last one is coded. */
TEST(Serializer, ListItemsArePendingValues)
{
    Encoder e;
    // SCHEMA_ID_EMPTY brings in the built-in types, so xsi:type can name the list type NMTOKENS
    // without a schema of the test's own.
    ASSERT_EQ(VORX_OK, e.start(0, 0, nullptr, SCHEMA_ID_EMPTY));
    ASSERT_EQ(VORX_OK, e.se("r"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
    ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "NMTOKENS")));
    ASSERT_EQ(VORX_OK, serialize.listData(&e.strm, 2));
    // listData writes the length and then sets the number of items still to come: 2 here, 1 after
    // "a" and 0 after "b". While it is not 0, endElement is refused.
    EXPECT_EQ(2u, e.strm.context.expectATData);
    EXPECT_EQ(6u, e.strm.context.attrTypeId); // NMTOKEN
    ASSERT_EQ(VORX_OK, e.ch("a"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endElement(&e.strm));
    // Byte index and bit pointer are both kept, because in a bit-packed stream an item can start
    // in the middle of a byte. The difference is then taken in bits, 8 for the length and 8 for
    // the one character.
    const Index indx = e.strm.context.bufferIndx;
    const unsigned char bp = e.strm.context.bitPointer;
    ASSERT_EQ(VORX_OK, e.ch("b"));
    /* The item is a value alone: its length and characters, no code. */
    EXPECT_EQ(indx * 8 + bp + 8 + 8, e.strm.context.bufferIndx * 8 + e.strm.context.bitPointer);
    EXPECT_EQ(0u, e.strm.context.expectATData);
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
}

/* Schema-informed grammars take xsi:type and xsi:nil only at their own
 * second-level entries, even where an AT(*) production stands at the first
 * level (anyType); in nil mode the start tag's attributes keep their codes
 * and EE takes the code after them. */
TEST(Serializer, XsiNilPassesTheAttributeWildcard)
{
    Encoder e;
    // Byte alignment puts each field on bytes of its own, so that a changed event code shows as a
    // changed byte in the expected stream.
    ASSERT_EQ(VORX_OK, e.start(ENUM_OPT_BYTE_ALIGNMENT, 0, nullptr, SCHEMA_ID_EMPTY));
    ASSERT_EQ(VORX_OK, e.se("v"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
    ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "anyType")));
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "nil"), TRUE, &vt));
    EXPECT_EQ(VALUE_TYPE_BOOLEAN_CLASS, vt);
    ASSERT_EQ(VORX_OK, serialize.booleanData(&e.strm, TRUE));
    // Nil mode begins with the value TRUE, not with the attribute itself, and ends with the
    // element. If it outlived endElement, the next element would be coded as if it were empty.
    EXPECT_TRUE(e.strm.context.isNilType);
    ASSERT_EQ(VORX_OK, e.at("q", "1"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    EXPECT_FALSE(e.strm.context.isNilType);
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    ASSERT_EQ(VORX_OK, e.close());
    EXPECT_EQ(bytes({0x80, 0x01, 0x02, 'v', 0x01, 0x03, 0x00, 0x01, 0x04, 0x00, 0x0C, 0x04, 0x01, 0x01, 0x00, 0x01,
                     0x02, 'q', 0x03, '1', 0x01}),
              e.out);
}

/* Values a type cannot hold are refused before their CH code is written. */
TEST(Serializer, TypedValuesRefusedBeforeTheirEventCode)
{
    // The values stand at the edges of their types: 255 is the largest unsignedByte and 256 the
    // first beyond it, -129 is one below the smallest byte, and -1 one below the range of
    // nonNegativeInteger.
    struct Case
    {
        const char* type;
        Integer value;
        errorCode expected;
    } cases[] = {
        {"unsignedByte", 255, VORX_OK},
        {"unsignedByte", 256, VORX_INVALID_EXI_INPUT},
        {"byte", -129, VORX_INVALID_EXI_INPUT},
        {"nonNegativeInteger", -1, VORX_INVALID_EXI_INPUT},
        {"unsignedLong", 0, VORX_OK},
        {"int", -5, VORX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        // A new session for each value. The document is left unfinished after the value, and the
        // destructor closes it at the end of the round.
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start(0, 0, nullptr, SCHEMA_ID_EMPTY));
        ASSERT_EQ(VORX_OK, e.se("r"));
        EXITypeClass vt;
        ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
        ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, c.type)));
        const Index indx = e.strm.context.bufferIndx;
        const unsigned char bp = e.strm.context.bitPointer;
        EXPECT_EQ(c.expected, serialize.intData(&e.strm, c.value));
        // Index and bit pointer together show that no bit went out. Had the CH code been written
        // before the range check, the stream would hold an event without a value and could not be
        // continued.
        if (c.expected != VORX_OK) {
            EXPECT_EQ(indx, e.strm.context.bufferIndx);
            EXPECT_EQ(bp, e.strm.context.bitPointer);
        }
    }
}

// Tells three kinds of refusal apart by their codes: an operation that does not suit the current
// state, a feature that is not provided, and an event that the options do not admit. The byte
// index is compared after the refused values.
TEST(Serializer, WrongValueOperationForTheType)
{
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start());
    ASSERT_EQ(VORX_OK, e.se("r"));
    const Index indx = e.strm.context.bufferIndx;
    const char bytesIn[2] = {1, 2};
    /* Schema-less character data is untyped: binary has no form here. */
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.binaryData(&e.strm, bytesIn, 2));
    /* Typed values in text form need conversions that are not provided. */
    EXPECT_EQ(VORX_NOT_IMPLEMENTED_YET, serialize.intData(&e.strm, 5));
    EXPECT_EQ(indx, e.strm.context.bufferIndx);
    EXPECT_EQ(VORX_NOT_IMPLEMENTED_YET, serialize.processingInstruction(&e.strm));
    EXPECT_EQ(VORX_NOT_IMPLEMENTED_YET, serialize.selfContained(&e.strm));
    EXPECT_EQ(VORX_INVALID_EXI_INPUT,
              serialize.namespaceDeclaration(&e.strm, *e.names.get("u"), *e.names.get("p"), FALSE));
}

/* A stream leaves a borrowed schema as it found it: a second stream over it
 * writes the same bytes. */
TEST(Serializer, BorrowedSchemaIsCutBack)
{
    VORXSchema schema{};
    ASSERT_EQ(VORX_OK, initSchema(&schema, INIT_SCHEMA_BUILD_IN_TYPES));
    ASSERT_EQ(VORX_OK, createDocGrammar(&schema, nullptr, 0));
    // chunkEntries is set equal to count in the URI table and, in the loop, in the two tables of
    // each URI, before any stream borrows the schema. BorrowedSchemaIsCutBackAtTheEnd in the
    // parser tests prepares its schema in the same way.
    schema.uriTable.dynArray.chunkEntries = schema.uriTable.count;
    for (SmallIndex u = 0; u < schema.uriTable.count; u++) {
        schema.uriTable.uri[u].lnTable.dynArray.chunkEntries = schema.uriTable.uri[u].lnTable.count;
        schema.uriTable.uri[u].pfxTable.dynArray.chunkEntries = schema.uriTable.uri[u].pfxTable.count;
    }
    std::vector<unsigned char> first;
    // The second run is the real check. Had the first one left a name, a value or a learned
    // grammar behind, the second stream would find it and write a short reference instead of the
    // text, so its bytes would differ.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start(0, 0, &schema, SCHEMA_ID_ABSENT));
        // Each name touches another part of the schema: root adds a URI, string takes a local name
        // that URI 3 already has and gives it an element grammar, and a adds a local name to URI
        // 0. The second root then uses what the first one taught.
        ASSERT_EQ(VORX_OK, e.se("root", "urn:new"));
        ASSERT_EQ(VORX_OK, e.se("string", XSD));
        ASSERT_EQ(VORX_OK, e.at("a", "v"));
        ASSERT_EQ(VORX_OK, e.ch("text"));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, e.se("root", "urn:new"));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
        ASSERT_EQ(VORX_OK, e.close());
        EXPECT_EQ(46u, schema.grammarTable.count);
        EXPECT_EQ(4u, schema.uriTable.count);
        EXPECT_EQ(0u, schema.uriTable.uri[0].lnTable.count);
        // URI 3 keeps its 46 names, as string was already one of them. Entry 39 is that name, and
        // it must lose both the element grammar and the value entries the stream attached to it,
        // although the entry itself stays.
        EXPECT_EQ(46u, schema.uriTable.uri[3].lnTable.count);
        EXPECT_EQ(INDEX_MAX, schema.uriTable.uri[3].lnTable.ln[39].elemGrammar);
        EXPECT_EQ(nullptr, schema.uriTable.uri[3].lnTable.ln[39].vxTable);
        if (run == 0)
            first = e.out;
        else
            EXPECT_EQ(first, e.out);
    }
    // Released after the loop, when both sessions that borrowed the schema are closed. ownsSchema
    // makes freeAllMem treat the schema as the stream's own.
    EXIStream release{};
    release.schema = &schema;
    release.ownsSchema = TRUE;
    freeAllMem(&release);
}

/* ------------------------------------------------- values and their types */

/* The callbacks decoding a stream makes, options out of band; a decimal as
 * its mantissa and exponent. */
struct Decoded
{
    // The code that ended decoding. A document read to its end gives VORX_PARSING_COMPLETE, not
    // VORX_OK, so tests compare with that.
    errorCode result = VORX_OK;
    std::vector<std::string> calls;
};

std::string textOf(const String& s)
{
    // A std::string must not be built from a null pointer, so a null text is turned into an empty
    // one here.
    return s.str == nullptr ? std::string() : std::string(s.str, s.length);
}

// The parser passes back the application pointer it was set up with, here the vector of calls.
// Returning VORX_OK lets decoding go on; another code would end it at this event.
errorCode note(void* app, const std::string& line)
{
    static_cast<std::vector<std::string>*>(app)->push_back(line);
    return VORX_OK;
}

// The options must be the ones used for encoding, since they are set by hand and the header is
// read with options out of band. A null schema decodes without one. Document start and end have no
// callback here, so the lists begin with the root element.
Decoded decodeCalls(const std::vector<unsigned char>& stream, unsigned char enumOpt, VORXSchema* schema,
                    unsigned char preserve = 0)
{
    Decoded d;
    QuietStdout quiet;
    std::vector<char> storage(stream.begin(), stream.end());
    // The extra 64 bytes are room, not input: bufContent is still the length of the stream. They
    // keep streams of a few bytes above the smallest read buffer that initParser accepts.
    storage.resize(stream.size() + 64);
    BinaryBuffer b{storage.data(), storage.size(), stream.size(), {nullptr, nullptr}};
    Parser p;
    EXPECT_EQ(VORX_OK, parse.initParser(&p, b, &d.calls));
    p.strm.header.opts.enumOpt = enumOpt;
    p.strm.header.opts.preserve = preserve;
    p.handler.startElement = [](QName q, void* app) { return note(app, "SE " + textOf(*q.localName)); };
    p.handler.endElement = [](void* app) { return note(app, "EE"); };
    // The prefix is shown only if the parser hands one over, so "AT b:flag" and "AT flag" tell
    // whether prefixes were preserved. The handlers are lambdas without captures, which is what
    // lets them serve as plain function pointers; their state travels through app.
    p.handler.attribute = [](QName q, void* app) {
        return note(app, "AT " + (q.prefix != nullptr ? textOf(*q.prefix) + ":" : std::string()) + textOf(*q.localName));
    };
    p.handler.stringData = [](const String v, void* app) { return note(app, "string '" + textOf(v) + "'"); };
    p.handler.booleanData = [](boolean v, void* app) { return note(app, v ? "boolean 1" : "boolean 0"); };
    p.handler.intData = [](Integer v, void* app) { return note(app, "int " + std::to_string(v)); };
    p.handler.decimalData = [](Decimal v, void* app) {
        return note(app, "decimal " + std::to_string(v.mantissa) + "e" + std::to_string(v.exponent));
    };
    d.result = parse.parseHeader(&p, TRUE);
    if (d.result == VORX_OK)
        d.result = parse.setSchema(&p, schema);
    // Runs until any code other than VORX_OK comes. There is no read callback, so a truncated
    // stream ends the loop as well and its code is left in result.
    while (d.result == VORX_OK)
        d.result = parse.parseNext(&p);
    parse.destroyParser(&p);
    return d;
}

struct OptionSet
{
    const char* name;
    unsigned char enumOpt;
};

// The two options strict and byte-aligned in all four combinations. Strict changes which
// productions exist, alignment only how they are written, so tests built on this table can expect
// different results for the first and different bytes for the second.
const OptionSet OPTION_SETS[] = {
    {"bit-packed", 0},
    {"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT},
    {"strict", ENUM_OPT_STRICT},
    {"strict byte-aligned", ENUM_OPT_STRICT | ENUM_OPT_BYTE_ALIGNMENT},
};

// Position in bits: index 3 with bit pointer 5 is 29. Comparing bytes alone would miss a stray
// event code of a few bits. A flush through the write callback lowers the index, so two positions
// can be compared only if no flush lies between them.
Index bitPosition(const EXIStream& strm)
{
    return strm.context.bufferIndx * 8 + strm.context.bitPointer;
}

// The facet text goes inside the restriction of xs:decimal. An empty text gives a schema of the
// same shape without a facet, which is how a stream with a value that breaks the facet can be
// produced.
std::string decimalSchema(const std::string& facet)
{
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='w'><xs:simpleType>"
           "<xs:restriction base='xs:decimal'>" + facet + "</xs:restriction></xs:simpleType></xs:element></xs:schema>";
}

/* <w>value</w> against the schema: the result of decimalData, and the
 * stream when the document was written whole. A refused value leaves the
 * stream where it was. */
errorCode encodeDecimalDocument(VORXSchema* schema, unsigned char enumOpt, Decimal value,
                                std::vector<unsigned char>* out)
{
    // EXPECT and not ASSERT, because gtest's ASSERT macros can be used only in functions that
    // return void. On a refusal the function returns early, out is left alone and the destructor
    // closes the session.
    Encoder e;
    EXPECT_EQ(VORX_OK, e.start(enumOpt, 0, schema));
    EXPECT_EQ(VORX_OK, e.se("w"));
    const Index before = bitPosition(e.strm);
    const errorCode err = serialize.decimalData(&e.strm, value);
    if (err != VORX_OK) {
        EXPECT_EQ(before, bitPosition(e.strm));
        return err;
    }
    EXPECT_EQ(VORX_OK, serialize.endElement(&e.strm));
    EXPECT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
    *out = e.out;
    return VORX_OK;
}

/* totalDigits and fractionDigits bound the digits of the value (XML Schema
 * 1.0 Datatypes §4.3.11, §4.3.12): trailing zeros of the fraction and
 * leading zeros do not count. Both directions check alike: a valid value
 * is written and read back as the value EXI codes (1.000 as 1, 12.50 as
 * 12.5); an invalid one is refused by the encoder, and by the decoder in a
 * stream written without the facet. */
TEST(Serializer, DecimalDigitFacetsCountTheValue)
{
    // plain has the same element and base type as the other two but no facet. A stream written
    // with it follows the same event codes, so the decoder of the stricter schema reads it up to
    // the value and has to refuse it there.
    GeneratedSchema total3, fraction2, plain;
    ASSERT_EQ(VORX_OK, total3.generateFromXsd({decimalSchema("<xs:totalDigits value='3'/>")}));
    ASSERT_EQ(VORX_OK, fraction2.generateFromXsd({decimalSchema("<xs:fractionDigits value='2'/>")}));
    ASSERT_EQ(VORX_OK, plain.generateFromXsd({decimalSchema("")}));
    struct Case
    {
        const char* text;
        GeneratedSchema* schema;
        // The value as the application gives it; decoded is the form the parser hands back. 12.50
        // goes in as 1250 with exponent -2 and comes out as 125 with -1, and 1 with exponent 2
        // comes out as 100 with 0.
        Decimal value;
        bool valid;
        Decimal decoded;
    } cases[] = {
        {"1.000 total 3", &total3, {1000, -3}, true, {1, 0}},
        {"12.50 total 3", &total3, {1250, -2}, true, {125, -1}},
        {"999 total 3", &total3, {999, 0}, true, {999, 0}},
        {"-99.9 total 3", &total3, {-999, -1}, true, {-999, -1}},
        {"100 as 1e2 total 3", &total3, {1, 2}, true, {100, 0}},
        {"0.001 total 3", &total3, {1, -3}, true, {1, -3}},
        {"0.000 total 3", &total3, {0, -3}, true, {0, 0}},
        {"1.2300 total 3", &total3, {12300, -4}, true, {123, -2}},
        {"1000 total 3", &total3, {1000, 0}, false, {}},
        {"1000 as 1e3 total 3", &total3, {1, 3}, false, {}},
        {"12.34 total 3", &total3, {1234, -2}, false, {}},
        {"0.0001 total 3", &total3, {1, -4}, false, {}},
        {"12.50 fraction 2", &fraction2, {1250, -2}, true, {125, -1}},
        {"1.2300 fraction 2", &fraction2, {12300, -4}, true, {123, -2}},
        {"0.10 fraction 2", &fraction2, {10, -2}, true, {1, -1}},
        {"5e3 fraction 2", &fraction2, {5, 3}, true, {5000, 0}},
        {"1.234 fraction 2", &fraction2, {1234, -3}, false, {}},
        {"0.001 fraction 2", &fraction2, {1, -3}, false, {}},
    };
    // Each value runs under all four option sets, since the check of the digits must not depend on
    // how the value is written. For totalDigits 3, {1, 2} is 100 and passes, {1, 3} is 1000 and
    // fails; {1, -3} passes, while {1, -4} needs four fraction digits and fails despite its single
    // digit.
    for (const OptionSet& o : OPTION_SETS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + ": " + c.text);
            std::vector<unsigned char> stream;
            if (c.valid) {
                ASSERT_EQ(VORX_OK, encodeDecimalDocument(c.schema->get(), o.enumOpt, c.value, &stream));
            } else {
                // An invalid value is tried twice: the encoder refuses it under the facet, then
                // the schema without the facet writes it so that the decoder has something to
                // refuse. Without the second stream only one direction would be tested.
                EXPECT_EQ(VORX_INVALID_EXI_INPUT, encodeDecimalDocument(c.schema->get(), o.enumOpt, c.value, &stream));
                ASSERT_EQ(VORX_OK, encodeDecimalDocument(plain.get(), o.enumOpt, c.value, &stream));
            }
            const Decoded d = decodeCalls(stream, o.enumOpt, c.schema->get());
            if (!c.valid) {
                EXPECT_EQ(VORX_INVALID_EXI_INPUT, d.result);
                continue;
            }
            EXPECT_EQ(VORX_PARSING_COMPLETE, d.result);
            const std::string decimal =
                "decimal " + std::to_string(c.decoded.mantissa) + "e" + std::to_string(c.decoded.exponent);
            EXPECT_EQ(std::vector<std::string>({"SE w", decimal, "EE"}), d.calls);
        }
    }

    /* Another processor's streams (bit-packed), and what the other option
     * sets make of the same values. */
    struct Vector
    {
        Decimal value;
        unsigned char enumOpt;
        std::vector<unsigned char> stream;
    } vectors[] = {
        {{1000, -3}, 0, bytes({0x80, 0x00, 0x20, 0x00})},
        {{1250, -2}, 0, bytes({0x80, 0x01, 0x80, 0xA0})},
        {{1000, -3}, ENUM_OPT_BYTE_ALIGNMENT, bytes({0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})},
        {{1250, -2}, ENUM_OPT_BYTE_ALIGNMENT, bytes({0x80, 0x00, 0x00, 0x00, 0x0C, 0x05, 0x00})},
        {{1000, -3}, ENUM_OPT_STRICT, bytes({0x80, 0x00, 0x40, 0x00})},
        {{1250, -2}, ENUM_OPT_STRICT, bytes({0x80, 0x03, 0x01, 0x40})},
        {{1000, -3}, ENUM_OPT_STRICT | ENUM_OPT_BYTE_ALIGNMENT, bytes({0x80, 0x00, 0x00, 0x01, 0x00})},
        {{1250, -2}, ENUM_OPT_STRICT | ENUM_OPT_BYTE_ALIGNMENT, bytes({0x80, 0x00, 0x00, 0x0C, 0x05})},
    };
    // Fixed bytes are needed beside the round trips, because an error made alike by encoder and
    // decoder would cancel out there.
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::to_string(v.value.mantissa) + " options " + std::to_string(v.enumOpt));
        std::vector<unsigned char> stream;
        ASSERT_EQ(VORX_OK, encodeDecimalDocument(total3.get(), v.enumOpt, v.value, &stream));
        EXPECT_EQ(v.stream, stream);
    }
}

// Both children and both attributes are optional, so a document can carry just one of them. The
// child e and the attribute kind share the type xy, which makes the same string "z" a misfit in
// either place; "maybe" plays that part for the two booleans.
const char* const DEVIATION_SCHEMA =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:simpleType name='xy'><xs:restriction base='xs:string'>"
    "<xs:enumeration value='x'/><xs:enumeration value='y'/></xs:restriction></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='b' type='xs:boolean' minOccurs='0'/><xs:element name='e' type='xy' minOccurs='0'/>"
    "</xs:sequence><xs:attribute name='flag' type='xs:boolean'/><xs:attribute name='kind' type='xy'/>"
    "</xs:complexType></xs:element></xs:schema>";

/* <root> holding the value as the text of a child element, or as an
 * attribute of root (uri: the attribute's namespace); isSchemaType is
 * attribute()'s. A refused value op leaves the stream where it was; the
 * stream is given only for a document written whole. */
struct Deviation
{
    const char* root;
    // Decides where the value goes: if it is set, the value is the child's text and attribute and
    // uri are not used; if it is null, the value belongs to the attribute of root.
    const char* child;
    const char* attribute;
    const char* uri;
    const char* value;
};

errorCode encodeDeviation(VORXSchema* schema, unsigned char enumOpt, const Deviation& d, boolean isSchemaType,
                          std::vector<unsigned char>* out, bool typedFirst = false)
{
    // Runs one document with a single value in it. With typedFirst a typed value that must fail
    // comes first, to show that its refusal leaves the way open for the string that follows.
    Encoder e;
    EXPECT_EQ(VORX_OK, e.start(enumOpt, 0, schema));
    EXPECT_EQ(VORX_OK, e.se(d.root));
    if (d.child != nullptr) {
        EXPECT_EQ(VORX_OK, e.se(d.child));
    } else {
        EXITypeClass vt;
        EXPECT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(d.uri, d.attribute), isSchemaType, &vt));
    }
    // Taken after the attribute has been announced. Where its event code waits for the value, the
    // code is not part of this position, so a refused string must leave no trace of the attribute
    // either.
    const Index before = bitPosition(e.strm);
    /* A typed value the type refuses first writes nothing either. */
    if (typedFirst) {
        // 300 is outside the type of the one attribute that is tested in this way, an
        // unsignedByte. The attribute has to stay pending, or the string below would be taken for
        // character data.
        EXPECT_EQ(VORX_INVALID_EXI_INPUT, serialize.intData(&e.strm, 300));
    }
    const errorCode err = e.ch(d.value);
    if (err != VORX_OK) {
        EXPECT_EQ(before, bitPosition(e.strm));
        return err;
    }
    // A child element needs an end of its own before the root's; an attribute does not.
    if (d.child != nullptr) {
        EXPECT_EQ(VORX_OK, serialize.endElement(&e.strm));
    }
    EXPECT_EQ(VORX_OK, serialize.endElement(&e.strm));
    EXPECT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
    *out = e.out;
    return VORX_OK;
}

/* A string its type cannot carry (not a boolean, outside an enumeration)
 * goes untyped in non-strict streams, through CH [untyped value] or
 * AT(qname) [untyped value] (EXI 1.0 §8.5.4.4.1), as another processor
 * writes it (the bit-packed streams); strict streams have no untyped
 * productions and refuse it. The decoder gives the strings back. */
TEST(Serializer, StringsTheTypeCannotCarryGoUntyped)
{
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({DEVIATION_SCHEMA}));
    struct Case
    {
        Deviation d;
        std::vector<std::string> decoded;
        std::vector<unsigned char> bitPacked;
        std::vector<unsigned char> byteAligned;
    } cases[] = {
        {{"r", "e", nullptr, "", "z"},
         {"SE r", "SE e", "string 'z'", "EE", "EE"},
         bytes({0x80, 0x3E, 0x03, 0x7A, 0x80}),
         bytes({0x80, 0x00, 0x03, 0x01, 0x06, 0x03, 'z', 0x01, 0x00, 0x00})},
        {{"r", "b", nullptr, "", "maybe"},
         {"SE r", "SE b", "string 'maybe'", "EE", "EE"},
         bytes({0x80, 0x2E, 0x07, 0x6D, 0x61, 0x79, 0x62, 0x65, 0x88}),
         bytes({0x80, 0x00, 0x02, 0x01, 0x06, 0x07, 'm', 'a', 'y', 'b', 'e', 0x01, 0x00, 0x01})},
        {{"r", nullptr, "flag", "", "maybe"},
         {"SE r", "AT flag", "string 'maybe'", "EE"},
         bytes({0x80, 0x56, 0x03, 0xB6, 0xB0, 0xBC, 0xB1, 0x32, 0xB0}),
         bytes({0x80, 0x00, 0x05, 0x03, 0x00, 0x07, 'm', 'a', 'y', 'b', 'e', 0x03})},
        {{"r", nullptr, "kind", "", "z"},
         {"SE r", "AT kind", "string 'z'", "EE"},
         bytes({0x80, 0x56, 0x81, 0xBD, 0x40}),
         bytes({0x80, 0x00, 0x05, 0x03, 0x01, 0x03, 'z', 0x02})},
    };
    for (const OptionSet& o : OPTION_SETS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + ": " + (c.d.child ? c.d.child : c.d.attribute) + " " + c.d.value);
            std::vector<unsigned char> stream;
            const errorCode err = encodeDeviation(schema.get(), o.enumOpt, c.d, TRUE, &stream);
            // A strict grammar has no untyped productions to fall back on, so the refusal is the
            // expected end and there is no stream to compare.
            if (IS_STRICT(o.enumOpt)) {
                EXPECT_EQ(VORX_INVALID_EXI_INPUT, err);
                continue;
            }
            ASSERT_EQ(VORX_OK, err);
            // Two expected streams per case are enough, as the two strict sets were dealt with
            // above: one for bit-packed, one for byte-aligned output.
            EXPECT_EQ(IS_BYTE_ALIGNED_FORM(o.enumOpt) ? c.byteAligned : c.bitPacked, stream);
            const Decoded back = decodeCalls(stream, o.enumOpt, schema.get());
            EXPECT_EQ(VORX_PARSING_COMPLETE, back.result);
            EXPECT_EQ(c.decoded, back.calls);
        }
    }
}

/* Values their types carry keep the typed productions, the attribute's
 * code written with its value. */
TEST(Serializer, TypedAttributeValuesKeepTheirProductions)
{
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({DEVIATION_SCHEMA}));
    for (const OptionSet& o : OPTION_SETS) {
        SCOPED_TRACE(o.name);
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start(o.enumOpt, 0, schema.get()));
        ASSERT_EQ(VORX_OK, e.se("r"));
        EXITypeClass vt;
        // flag goes before kind because schema-informed grammars expect attributes in the order of
        // their names; in strict mode another order has no production. The result in vt tells the
        // application that a Boolean is wanted.
        ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname("", "flag"), TRUE, &vt));
        EXPECT_EQ(VALUE_TYPE_BOOLEAN_CLASS, vt);
        ASSERT_EQ(VORX_OK, serialize.booleanData(&e.strm, TRUE));
        ASSERT_EQ(VORX_OK, e.at("kind", "y"));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
        ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
        ASSERT_EQ(VORX_OK, e.close());
        // Exact bytes are checked for the two bit-packed sets. The byte-aligned ones are covered
        // by the round trip below.
        if (o.enumOpt == 0) {
            EXPECT_EQ(bytes({0x80, 0x08, 0xC0}), e.out);
        } else if (o.enumOpt == ENUM_OPT_STRICT) {
            EXPECT_EQ(bytes({0x80, 0x09, 0x80}), e.out);
        }
        const Decoded back = decodeCalls(e.out, o.enumOpt, schema.get());
        EXPECT_EQ(VORX_PARSING_COMPLETE, back.result);
        EXPECT_EQ(std::vector<std::string>({"SE r", "AT flag", "boolean 1", "AT kind", "string 'y'", "EE"}),
                  back.calls);
    }
}

/* Every typed attribute kind alike: an integer, an enumerated integer, a
 * date, a list, a bounded integer, a global attribute taken by a wildcard
 * (AT(*) [untyped value]) and xsi:nil. Non-strict, the encoder writes what
 * it writes when the application sends the attribute untyped itself
 * (isSchemaType FALSE); strict, it refuses the string. */
TEST(Serializer, EveryTypedAttributeKindTakesUntypedStrings)
{
    // The schema has one attribute for each kind of type and two ways round a direct declaration:
    // g is declared globally and reaches the element s only through its wildcard, and n is
    // nillable so that it can carry xsi:nil.
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK,
              schema.generateFromXsd(
                  {"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                   "<xs:attribute name='g' type='xs:decimal'/>"
                   "<xs:element name='n' type='xs:string' nillable='true'/>"
                   "<xs:element name='s'><xs:complexType>"
                   "<xs:attribute name='count' type='xs:int'/>"
                   "<xs:attribute name='level'><xs:simpleType><xs:restriction base='xs:unsignedInt'>"
                   "<xs:enumeration value='1'/><xs:enumeration value='2'/></xs:restriction></xs:simpleType>"
                   "</xs:attribute>"
                   "<xs:attribute name='when' type='xs:date'/><xs:attribute name='ids' type='xs:IDREFS'/>"
                   "<xs:attribute name='small' type='xs:unsignedByte'/>"
                   "<xs:anyAttribute processContents='lax'/></xs:complexType></xs:element></xs:schema>"}));
    // Each string misses its type: "7" is not among the enumerated 1 and 2, "soon" is no date, and
    // "300" is too large for an unsignedByte. That last case first sends the number 300 as a typed
    // value and then the text.
    struct Case
    {
        Deviation d;
        bool typedFirst;
    } cases[] = {
        {{"s", nullptr, "count", "", "abc"}, false}, {{"s", nullptr, "level", "", "7"}, false},
        {{"s", nullptr, "when", "", "soon"}, false}, {{"s", nullptr, "ids", "", "a b"}, false},
        {{"s", nullptr, "small", "", "300"}, true},  {{"s", nullptr, "g", "", "abc"}, false},
        {{"n", nullptr, "nil", XSI, "maybe"}, false},
    };
    for (const OptionSet& o : OPTION_SETS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + ": " + c.d.attribute + " " + c.d.value);
            std::vector<unsigned char> stream, untyped;
            const errorCode err = encodeDeviation(schema.get(), o.enumOpt, c.d, TRUE, &stream, c.typedFirst);
            if (IS_STRICT(o.enumOpt)) {
                EXPECT_EQ(VORX_INVALID_EXI_INPUT, err);
                continue;
            }
            ASSERT_EQ(VORX_OK, err);
            // The same document again, now with the attribute sent as untyped from the start.
            // Equal bytes show that the fallback chosen from the value ends in the same production
            // as the application's own choice.
            ASSERT_EQ(VORX_OK, encodeDeviation(schema.get(), o.enumOpt, c.d, FALSE, &untyped));
            EXPECT_EQ(untyped, stream);
            const Decoded back = decodeCalls(stream, o.enumOpt, schema.get());
            EXPECT_EQ(VORX_PARSING_COMPLETE, back.result);
            EXPECT_EQ(std::vector<std::string>({std::string("SE ") + c.d.root, std::string("AT ") + c.d.attribute,
                                                std::string("string '") + c.d.value + "'", "EE"}),
                      back.calls);
        }
    }
}

/* xsi:nil given as text that is a Boolean, in any of its lexical forms,
 * is the Boolean: the same bytes as booleanData, nil mode included (the
 * element then ends at once), strict or not. */
TEST(Serializer, XsiNilAsBooleanTextIsTheBoolean)
{
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                               "<xs:element name='n' type='xs:int' nillable='true'/></xs:schema>"}));
    // The text " 1\n" has white space round it, which the Boolean type drops before reading the
    // value, so it must count as true just like "true".
    const struct
    {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {" 1\n", true}, {"false", false}, {"0", false}};
    for (const OptionSet& o : OPTION_SETS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(o.name) + ": '" + c.text + "'");
            std::vector<unsigned char> streams[2];
            // Index 0 of streams is written with booleanData, index 1 with the text. All else is
            // the same in both rounds, so a difference can come only from the way the value was
            // given.
            for (int asText = 0; asText < 2; asText++) {
                Encoder e;
                ASSERT_EQ(VORX_OK, e.start(o.enumOpt, 0, schema.get()));
                ASSERT_EQ(VORX_OK, e.se("n"));
                EXITypeClass vt;
                ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "nil"), TRUE, &vt));
                ASSERT_EQ(VORX_OK, asText ? serialize.stringData(&e.strm, *e.names.get(c.text))
                                          : serialize.booleanData(&e.strm, c.value ? TRUE : FALSE));
                // An element that is not nil still needs its integer content; one that is nil is
                // empty and ends at once.
                if (!c.value) {
                    ASSERT_EQ(VORX_OK, serialize.intData(&e.strm, 7));
                }
                ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
                ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
                ASSERT_EQ(VORX_OK, e.close());
                streams[asText] = e.out;
            }
            EXPECT_EQ(streams[0], streams[1]);
        }
    }
}

/* serializeEvent with the attribute wildcard of a schema-informed grammar
 * codes the value in the type of the name's global declaration, as
 * attribute does and as the decoder reads it. */
TEST(Serializer, EventCodedWildcardAttributeTakesItsGlobalType)
{
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                               "<xs:attribute name='g' type='xs:int'/>"
                                               "<xs:element name='r'><xs:complexType><xs:anyAttribute/>"
                                               "</xs:complexType></xs:element></xs:schema>"}));
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start(ENUM_OPT_STRICT, 0, schema.get()));
    ASSERT_EQ(VORX_OK, e.se("r"));
    // The current position in the grammar: the grammar on top of the stack, and in it the rule
    // that the stream has reached. serializeEvent wants the event code from the caller, so the
    // test has to work it out from this rule.
    const GrammarRule* rule =
        &e.strm.schema->grammarTable.grammar[e.strm.gStack->grammar].rule[e.strm.gStack->currNonTermID];
    EventCode ec{};
    ec.length = 1;
    // The codes run from 0 to pCount - 1, so the field must hold the largest of them: three
    // productions have codes 0 to 2 and need 2 bits. This fits the strict stream opened above,
    // which has no further code that leads to a second level.
    ec.bits[0] = getBitsNumber(rule->pCount - 1);
    for (Index i = 0; i < rule->pCount; i++) {
        // Codes count from the end of the array, as in codeEvent: code i belongs to
        // production[pCount - 1 - i]. The code of the wildcard is what the event needs.
        if (GET_PROD_EXI_EVENT(rule->production[rule->pCount - 1 - i].content) == EVENT_AT_ALL)
            ec.part[0] = i;
    }
    QName g = e.qname("", "g");
    ASSERT_EQ(VORX_OK, serializeEvent(&e.strm, ec, &g));
    // An integer is accepted directly after the event: the type came from the global declaration
    // of g, since no call to attribute took place that could have supplied it.
    EXPECT_EQ(VORX_OK, serialize.intData(&e.strm, 5));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    ASSERT_EQ(VORX_OK, e.close());
    const Decoded back = decodeCalls(e.out, ENUM_OPT_STRICT, schema.get());
    EXPECT_EQ(VORX_PARSING_COMPLETE, back.result);
    EXPECT_EQ(std::vector<std::string>({"SE r", "AT g", "int 5", "EE"}), back.calls);
}

/* A header refused before any of it is written (an EXI version that does
 * not exist) leaves a stream with a write callback usable. */
TEST(Serializer, HeaderRefusedBeforeWritingLeavesTheStreamUsable)
{
    // Set up by hand, because Encoder::start would return at the first error and leave no chance
    // to correct the header and try again.
    Encoder e;
    serialize.initHeader(&e.strm);
    e.strm.header.version_number = 40;
    ASSERT_EQ(VORX_OK, serialize.initStream(&e.strm, e.binaryBuffer(64, true), nullptr));
    e.open = true;
    // The test asks only that the call fails, not with which code. What counts is that the second
    // exiHeader finds the stream as new.
    EXPECT_NE(VORX_OK, serialize.exiHeader(&e.strm));
    e.strm.header.version_number = 1;
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.startDocument(&e.strm));
    ASSERT_EQ(VORX_OK, e.se("a"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_OK, e.close());
    // Decoding from the first byte shows that the refused attempt put nothing in front of the good
    // header.
    EXPECT_EQ(VORX_PARSING_COMPLETE, decodeCalls(e.out, 0, nullptr).result);
}

/* Under Preserve.prefixes an attribute whose code waited for its value
 * writes the prefix it was given, whichever production the value takes. */
TEST(Serializer, DeferredAttributeKeepsItsPrefix)
{
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                               "targetNamespace='urn:t' attributeFormDefault='qualified'>"
                                               "<xs:element name='r'><xs:complexType>"
                                               "<xs:attribute name='flag' type='xs:boolean'/>"
                                               "</xs:complexType></xs:element></xs:schema>"}));
    // Both values are cast because a braced list in a for loop needs one common type.
    for (unsigned char enumOpt : {(unsigned char)0, (unsigned char)ENUM_OPT_BYTE_ALIGNMENT}) {
        for (bool typed : {true, false}) {
            SCOPED_TRACE(std::to_string(enumOpt) + (typed ? " true" : " maybe"));
            Encoder e;
            ASSERT_EQ(VORX_OK, e.start(enumOpt, PRESERVE_PREFIXES, schema.get()));
            EXITypeClass vt;
            ASSERT_EQ(VORX_OK, serialize.startElement(&e.strm, e.qname("urn:t", "r", "a"), &vt));
            ASSERT_EQ(VORX_OK, serialize.namespaceDeclaration(&e.strm, *e.names.get("urn:t"), *e.names.get("a"), TRUE));
            ASSERT_EQ(VORX_OK, serialize.namespaceDeclaration(&e.strm, *e.names.get("urn:t"), *e.names.get("b"), FALSE));
            // The URI has two prefixes, a declared first and used by the element, b second. The
            // attribute uses b, so a stream that forgot the prefix while the code waited and fell
            // back on the first one would decode as "AT a:flag".
            ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname("urn:t", "flag", "b"), TRUE, &vt));
            EXPECT_EQ(VALUE_TYPE_BOOLEAN_CLASS, vt);
            ASSERT_EQ(VORX_OK, typed ? serialize.booleanData(&e.strm, TRUE) : e.ch("maybe"));
            ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
            ASSERT_EQ(VORX_OK, serialize.endDocument(&e.strm));
            ASSERT_EQ(VORX_OK, e.close());
            const Decoded back = decodeCalls(e.out, enumOpt, schema.get(), PRESERVE_PREFIXES);
            EXPECT_EQ(VORX_PARSING_COMPLETE, back.result);
            EXPECT_EQ(std::vector<std::string>({"SE r", "AT b:flag", typed ? "boolean 1" : "string 'maybe'", "EE"}),
                      back.calls);
        }
    }
}

/* ------------------------------------------- refusal for a full buffer */

/* One operation of a document, on the stream it is given. The texts live
 * in the step, so a step can be run again after a refusal. */
using Step = std::function<errorCode(EXIStream*)>;

struct StepList
{
    // In document order. The vector is complete before the first step runs, so the texts kept in
    // the steps are not moved while the stream is working.
    std::vector<Step> steps;

    // Parameters are taken by value and captured by copy, so the step owns its texts. The String
    // objects are built anew at each run and point into those copies, which is why a refused step
    // can simply be called again.
    void se(std::string uri, std::string local, std::string prefix = "")
    {
        steps.push_back([=](EXIStream* s) {
            String u = view(uri), l = view(local), p = view(prefix);
            EXITypeClass vt;
            return serialize.startElement(s, QName{&u, &l, &p}, &vt);
        });
    }
    void ee()
    {
        steps.push_back([](EXIStream* s) { return serialize.endElement(s); });
    }
    void attribute(std::string local, std::string uri = "", std::string prefix = "")
    {
        // The String objects end with the step, while the attribute's event code may be written
        // only in the next one, with the value. The documents therefore also cover a stream that
        // can no longer reach the caller's name objects.
        steps.push_back([=](EXIStream* s) {
            String u = view(uri), l = view(local), p = view(prefix);
            EXITypeClass vt;
            return serialize.attribute(s, QName{&u, &l, &p}, TRUE, &vt);
        });
    }
    void qname(std::string uri, std::string local, std::string prefix)
    {
        steps.push_back([=](EXIStream* s) {
            String u = view(uri), l = view(local), p = view(prefix);
            return serialize.qnameData(s, QName{&u, &l, &p});
        });
    }
    // Two steps and not one: if the buffer fills in the value, only the value is repeated.
    // Repeating the attribute as well would be refused, since its value is already pending.
    void at(std::string local, std::string value)
    {
        attribute(local);
        ch(value);
    }
    void ns(std::string uri, std::string prefix, bool localElementNS)
    {
        steps.push_back([=](EXIStream* s) {
            return serialize.namespaceDeclaration(s, view(uri), view(prefix), localElementNS ? TRUE : FALSE);
        });
    }
    void ch(std::string value)
    {
        steps.push_back([=](EXIStream* s) { return serialize.stringData(s, view(value)); });
    }
    // For typed values: takes a finished operation, so the list needs no method for each value
    // type.
    void value(Step step) { steps.push_back(std::move(step)); }
};

std::string longText(int i)
{
    // With the digit and the ending a text is 72 bytes long, below the smallest buffer of 100 used
    // for retries. Only three different texts occur, so later ones repeat earlier values. The
    // ending has two letters of two bytes each, so bytes and characters are not equal in number.
    std::string t = "A text long enough to run past the end of a small buffer, number ";
    return t + std::to_string(i % 3) + " \xc3\xa9t\xc3\xa9";
}

/* Schema-less: new names in three URIs (learned productions, learned
 * element grammars), names met again, attribute values that hit the local
 * and the global value partitions, and long texts. */
StepList schemaLessDocument(bool prefixes)
{
    StepList d;
    d.se("urn:doc", "doc", "d");
    if (prefixes) {
        d.ns("urn:doc", "d", true);
        d.ns("urn:other", "o", false);
    }
    // item stands in the list twice on purpose. The index i % 4 and the URI, chosen by i % 2,
    // combine so that item appears in urn:doc at 0 and in urn:other at 3, the same local name in
    // two URIs.
    const char* names[] = {"item", "entry", "record-with-a-longer-name", "item"};
    for (int i = 0; i < 14; i++) {
        d.se(i % 2 ? "urn:other" : "urn:doc", names[i % 4], i % 2 ? "o" : "d");
        // Three values in turn, so from the fourth round on the value has been seen under the same
        // name. kind is "shared" except in rounds 2, 6 and 10, which bring new values.
        d.at("id", "v" + std::to_string(i % 3));
        d.at("kind", i % 4 == 2 ? "k" + std::to_string(i) : "shared");
        d.ch(longText(i));
        // A new name in each round, and with it a new element grammar. The text "v1" in rounds 0,
        // 5 and 10 is also a value of id, so it can be found under another name than its own.
        d.se("", "n" + std::to_string(i));
        d.ch(i % 5 == 0 ? "v1" : "short");
        d.ee();
        d.ee();
    }
    d.ee();
    return d;
}

// The children of item form a sequence in which each is required, so typedDocument must send n, b,
// d, f, t, l, s in just this order. Elements are qualified and belong to urn:t; attributes are
// not, so their names are given without a URI.
const char* const RETRY_SCHEMA = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified">
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="item" maxOccurs="unbounded">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="n" type="xs:int"/>
              <xs:element name="b" type="xs:boolean"/>
              <xs:element name="d" type="xs:decimal"/>
              <xs:element name="f" type="xs:double"/>
              <xs:element name="t" type="xs:dateTime"/>
              <xs:element name="l"><xs:simpleType><xs:list itemType="xs:int"/></xs:simpleType></xs:element>
              <xs:element name="s" type="xs:string"/>
            </xs:sequence>
            <xs:attribute name="count" type="xs:int"/>
            <xs:attribute name="id" type="xs:string"/>
            <xs:attribute name="kind">
              <xs:simpleType>
                <xs:restriction base="xs:string">
                  <xs:enumeration value="a"/>
                  <xs:enumeration value="b"/>
                </xs:restriction>
              </xs:simpleType>
            </xs:attribute>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

/* Typed values under a schema, and (not strict) an element the schema
 * does not know, whose built-in grammar learns, and attribute values that
 * their types cannot carry, whose codes wait for the values. */
StepList typedDocument(bool strict)
{
    StepList d;
    d.se("urn:t", "root");
    for (int i = 0; i < 8; i++) {
        d.se("urn:t", "item");
        d.attribute("count");
        // In rounds 1, 4 and 7 the integer attribute gets a text, whose event code can be chosen
        // only when the value is known. A strict stream would refuse it, so there the number is
        // sent each time.
        if (!strict && i % 3 == 1)
            d.ch("many");
        else
            d.value([=](EXIStream* s) { return serialize.intData(s, (Integer)i * 70001); });
        d.at("id", "item-" + std::to_string(i % 3));
        // Reads as: "z", which the enumeration lacks, in rounds 3 and 7 of a stream that is not
        // strict; otherwise "a" in odd rounds and "b" in even ones.
        d.at("kind", !strict && i % 4 == 3 ? "z" : i % 2 ? "a" : "b");
        d.se("urn:t", "n");
        // Begins at -7 and is positive from round 1 on, so both signs are written, with lengths
        // that grow. The decimal and the exponent of the float change sign in the same manner.
        d.value([=](EXIStream* s) { return serialize.intData(s, (Integer)i * 100003 - 7); });
        d.ee();
        d.se("urn:t", "b");
        d.value([=](EXIStream* s) { return serialize.booleanData(s, i % 2 ? TRUE : FALSE); });
        d.ee();
        d.se("urn:t", "d");
        d.value([=](EXIStream* s) { return serialize.decimalData(s, Decimal{(int64_t)i * 123456789 - 5, -4}); });
        d.ee();
        d.se("urn:t", "f");
        d.value([=](EXIStream* s) { return serialize.floatData(s, Float{(int64_t)i * 31 + 1, (int16_t)(i - 3)}); });
        d.ee();
        d.se("urn:t", "t");
        d.value([=](EXIStream* s) {
            return serialize.dateTimeData(s, withZone(withFraction(makeDateTime(2020 + i, 1 + i, 2 + i, i, 30, 15), 2, 5), 64));
        });
        d.ee();
        d.se("urn:t", "l");
        // The length and the three items are four separate steps, so the buffer can fill between
        // two items, with the count of those still to come kept in the stream.
        d.value([=](EXIStream* s) { return serialize.listData(s, 3); });
        for (int k = 0; k < 3; k++)
            d.value([=](EXIStream* s) { return serialize.intData(s, (Integer)(k - i) * 65537); });
        d.ee();
        d.se("urn:t", "s");
        d.ch(longText(i));
        d.ee();
        // An element that the schema does not mention. Two names take turns, so from round 2 on
        // each meets the grammar it was given before and uses learned codes.
        if (!strict) {
            d.se("urn:extra", "note" + std::to_string(i % 2));
            d.ch(i % 2 ? "short" : longText(i));
            d.ee();
        }
        d.ee();
    }
    d.ee();
    return d;
}

// Attributes are qualified here, unlike in RETRY_SCHEMA, so a and e belong to urn:x. Only the type
// Ext has e, which an element it reaches through xsi:type. v is optional, and the wildcard of root
// admits both g, which has a global type, and free, which has none.
const char* const XSI_RETRY_SCHEMA = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    targetNamespace="urn:x" xmlns="urn:x" elementFormDefault="qualified" attributeFormDefault="qualified">
  <xs:attribute name="g" type="xs:int"/>
  <xs:complexType name="Base">
    <xs:sequence><xs:element name="v" type="xs:int" minOccurs="0"/></xs:sequence>
    <xs:attribute name="a" type="xs:int"/>
  </xs:complexType>
  <xs:complexType name="Ext">
    <xs:complexContent><xs:extension base="Base">
      <xs:attribute name="e" type="xs:date"/>
    </xs:extension></xs:complexContent>
  </xs:complexType>
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence><xs:element name="it" type="Base" maxOccurs="unbounded" nillable="true"/></xs:sequence>
      <xs:anyAttribute namespace="##any" processContents="lax"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

/* xsi:type switching grammars, xsi:nil, namespace declarations and
 * several prefixes of one URI (with prefixes), a wildcard attribute with a
 * global type given a string it cannot carry, and typed attributes given
 * values their types carry and strings they do not. */
StepList xsiDocument(bool prefixes)
{
    StepList d;
    d.se("urn:x", "root", "x");
    // Three prefixes lead to urn:x, so the stream has to write which one is meant and cannot infer
    // it from the URI.
    if (prefixes) {
        d.ns("urn:x", "x", true);
        d.ns(XSI, "xsi", false);
        d.ns("urn:y", "y", false);
        d.ns("urn:x", "x2", false);
        d.ns("urn:x", "x3", false);
    }
    d.attribute("g", "urn:x", "x");
    d.ch("not-an-int");
    d.attribute("free", "urn:y", "y");
    d.ch("free value");
    // Sixteen rounds mix conditions of period 2, 3, 4 and 5. xsi:type falls on multiples of 3,
    // xsi:nil on 1, 5, 9 and 13, and round 9 has both, with the type sent first.
    for (int i = 0; i < 16; i++) {
        d.se("urn:x", "it", "x");
        if (i % 3 == 0) {
            d.attribute("type", XSI, "xsi");
            d.qname("urn:x", "Ext", "x");
        }
        const bool nil = i % 4 == 1;
        if (nil) {
            d.attribute("nil", XSI, "xsi");
            d.value([](EXIStream* s) { return serialize.booleanData(s, TRUE); });
        }
        d.attribute("a", "urn:x", prefixes && i % 3 == 1 ? "x3" : prefixes && i % 3 == 2 ? "x2" : "x");
        // Odd rounds give the integer attribute a text such as "bad1", even rounds a number, so
        // waiting codes are resolved both ways within one document.
        if (i % 2)
            d.ch("bad" + std::to_string(i));
        else
            d.value([=](EXIStream* s) { return serialize.intData(s, (Integer)i * 1000003); });
        // e may be sent only after xsi:type has chosen Ext, hence the same condition as above. Odd
        // rounds give a date in text form, 2020-01-04 in round 3, and even ones a long text that
        // is no date.
        if (i % 3 == 0) {
            d.attribute("e", "urn:x", "x");
            d.ch(i % 2 ? "2020-01-0" + std::to_string(i % 9 + 1) : "nodate" + longText(i));
        }
        // An element in nil mode has to be empty, so v is left out; attributes such as a are still
        // allowed there.
        if (!nil) {
            d.se("urn:x", "v", "x");
            d.ch(i % 5 == 2 ? "vv" + longText(i) : std::to_string(i));
            d.ee();
        }
        d.ee();
    }
    d.ee();
    return d;
}

// Names the builder that writeDocument calls: schemaLessDocument, typedDocument or xsiDocument.
// The test also chooses the schema by it, so a new value needs a branch in both places.
enum class RetryDocument
{
    schemaLess,
    typed,
    xsi,
};

// One set of options with the document to write under it. The strict option and the preserved
// prefixes also change the content: the builders leave out what a strict stream would refuse and
// add namespace declarations when prefixes are kept.
struct RetryCase
{
    const char* name;
    unsigned char enumOpt;
    unsigned char preserve;
    Index valuePartitionCapacity;
    // Sets both the cookie and the options document, which makes the header long enough to matter
    // when a small buffer fills.
    bool optionsInHeader;
    RetryDocument document;
};

/* The document written into a buffer of bufLen bytes. Without callback,
 * every operation refused with VORX_BUFFER_END_REACHED is drained with
 * flushEXIData and called again; *refusals counts them. */
std::vector<unsigned char> writeDocument(const RetryCase& c, VORXSchema* schema, size_t bufLen, bool withCallback,
                                         int* refusals)
{
    std::vector<unsigned char> out;
    std::vector<char> buf(bufLen, 0);
    EXIStream strm{};
    serialize.initHeader(&strm);
    strm.header.opts.enumOpt = c.enumOpt;
    strm.header.opts.preserve = c.preserve;
    strm.header.opts.valuePartitionCapacity = c.valuePartitionCapacity;
    strm.header.has_options = c.optionsInHeader ? TRUE : FALSE;
    strm.header.has_cookie = c.optionsInHeader ? TRUE : FALSE;
    // Without a callback the same out is filled by hand, from the drained pieces and the rest at
    // the end, so both modes return their result in the same way.
    BinaryBuffer b{buf.data(), bufLen, 0, {withCallback ? &collect : nullptr, &out}};
    EXPECT_EQ(VORX_OK, serialize.initStream(&strm, b, schema));

    StepList d = c.document == RetryDocument::typed ? typedDocument(IS_STRICT(c.enumOpt))
                 : c.document == RetryDocument::xsi ? xsiDocument(c.preserve != 0)
                                                    : schemaLessDocument(c.preserve != 0);
    // Header and end of the document become steps too, so a full buffer in either of them is
    // handled by the same loop.
    d.steps.insert(d.steps.begin(), [](EXIStream* s) { return serialize.exiHeader(s); });
    d.steps.push_back([](EXIStream* s) { return serialize.endDocument(s); });
    for (size_t i = 0; i < d.steps.size(); i++) {
        errorCode err = d.steps[i](&strm);
        if (err == VORX_BUFFER_END_REACHED && !withCallback) {
            ++*refusals;
            // As large as the buffer itself, so that all its whole bytes fit; a smaller target
            // would be refused.
            std::vector<char> drained(bufLen);
            unsigned int n = 0;
            EXPECT_EQ(VORX_OK, serialize.flushEXIData(&strm, drained.data(), (unsigned int)bufLen, &n));
            out.insert(out.end(), drained.begin(), drained.begin() + n);
            // The step is repeated once. A second refusal on an emptied buffer means that the
            // operation does not fit at all, and it is reported as a failure below instead of
            // being tried for ever.
            err = d.steps[i](&strm);
        }
        if (err != VORX_OK) {
            ADD_FAILURE() << "step " << i << " of " << d.steps.size() << ": " << errorCodeName(err);
            break;
        }
    }
    // What was written since the last drain is still in buf, including a last byte that is only
    // partly used. It must be added before the result is compared.
    if (!withCallback)
        out.insert(out.end(), buf.begin(), buf.begin() + strm.buffer.bufContent);
    EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));
    return out;
}

/* An operation refused for a full buffer, drained and called again, gives
 * the bytes of a buffer that never fills, whichever field it ran out in:
 * every buffer size from one that holds the longest operation upwards. */
TEST(Serializer, RefusedWriteDrainedAndRetriedGivesTheSameBytes)
{
    GeneratedSchema schema, xsiSchema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({RETRY_SCHEMA}));
    ASSERT_EQ(VORX_OK, xsiSchema.generateFromXsd({XSI_RETRY_SCHEMA}));
    using D = RetryDocument;
    // Each row brings in state that a refused operation could disturb: value tables, one of them
    // so small that old entries are replaced, learned productions in the document rule of a
    // fragment, prefixes, types switched by xsi:type, and codes that wait for their value.
    const RetryCase cases[] = {
        {"schema-less bit-packed", 0, 0, INDEX_MAX, false, D::schemaLess},
        {"schema-less byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, 0, INDEX_MAX, false, D::schemaLess},
        {"schema-less prefixes, options in header", 0, PRESERVE_PREFIXES, INDEX_MAX, true, D::schemaLess},
        {"schema-less value table of 4 that wraps", 0, 0, 4, false, D::schemaLess},
        {"schema-less fragment, its grammar learning", ENUM_OPT_FRAGMENT, 0, INDEX_MAX, true, D::schemaLess},
        {"schema bit-packed", 0, 0, INDEX_MAX, false, D::typed},
        {"schema byte-aligned, options in header", ENUM_OPT_BYTE_ALIGNMENT, 0, INDEX_MAX, true, D::typed},
        {"schema strict", ENUM_OPT_STRICT, 0, INDEX_MAX, false, D::typed},
        {"xsi:type and xsi:nil", 0, 0, INDEX_MAX, true, D::xsi},
        {"xsi:type and xsi:nil, prefixes", 0, PRESERVE_PREFIXES, INDEX_MAX, true, D::xsi},
        {"xsi:type and xsi:nil, byte-aligned prefixes", ENUM_OPT_BYTE_ALIGNMENT, PRESERVE_PREFIXES, INDEX_MAX,
         true, D::xsi},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same schema object is lent to all 83 runs of a case. A run that left something in it
        // would change the bytes of those that follow.
        VORXSchema* s = c.document == D::typed ? schema.get() : c.document == D::xsi ? xsiSchema.get() : nullptr;
        int none = 0;
        // The reference is written into 65536 bytes with a callback. The run after it, without
        // one, must match and meet no refusal, which separates an error of the mode itself from an
        // error of the retry.
        const std::vector<unsigned char> whole = writeDocument(c, s, 1 << 16, true, &none);
        ASSERT_GT(whole.size(), 400u);
        EXPECT_EQ(whole, writeDocument(c, s, 1 << 16, false, &none));
        EXPECT_EQ(0, none);
        int refusals = 0;
        // Growing the buffer by one byte at a time moves its end through the document, so that it
        // comes to fall inside different fields. At 100 bytes the longest text, 78 bytes with its
        // added start, still fits into an emptied buffer.
        for (size_t bufLen = 100; bufLen <= 180; bufLen++) {
            SCOPED_TRACE("buffer of " + std::to_string(bufLen) + " bytes");
            ASSERT_EQ(whole, writeDocument(c, s, bufLen, false, &refusals));
        }
        // Summed over the 81 sizes. Without this check the test would pass even if no operation
        // had ever been refused.
        EXPECT_GT(refusals, 200);
    }
}

/* The header refused because it does not fit even in the empty buffer:
 * draining cannot help, the code says so, and the stream is unchanged;
 * with room it is written as with a callback. */
/* A write callback that takes less than it is given the n-th time, then
 * everything again, as a socket that fails once would. */
struct FlakySink
{
    std::vector<unsigned char> out;
    // Counted from 1, as calls is raised before the comparison.
    int failAt;
    int calls = 0;
};

size_t flakyWrite(void* buf, size_t size, void* stream)
{
    FlakySink* sink = static_cast<FlakySink*>(stream);
    // On the chosen call half the bytes are kept and the smaller number is returned, which is how
    // the stream learns of the loss. All other calls take everything, so a later success of the
    // callback cannot be the reason for the refusals the test expects.
    if (++sink->calls == sink->failAt)
        size /= 2;
    sink->out.insert(sink->out.end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* A stream whose write callback lost bytes is broken: the operation that
 * met the loss, and every one after it, is refused, so that no retry
 * reports success over the lost bytes; the stream is still released. A
 * value refused before any of its bits is written leaves the stream as it
 * was, with a callback too. */
TEST(Serializer, LostBytesLeaveTheStreamRefusingEveryLaterOperation)
{
    // The loss is placed in the first write, the second and a later one, so the stream is hit with
    // little and with more learned state behind it.
    for (int failAt : {1, 2, 5}) {
        SCOPED_TRACE("write " + std::to_string(failAt) + " loses bytes");
        FlakySink sink{{}, failAt};
        std::vector<char> buf(64, 0);
        EXIStream strm{};
        serialize.initHeader(&strm);
        BinaryBuffer b{buf.data(), buf.size(), 0, {&flakyWrite, &sink}};
        ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
        StepList d = schemaLessDocument(false);
        d.steps.insert(d.steps.begin(), [](EXIStream* s) { return serialize.exiHeader(s); });
        d.steps.push_back([](EXIStream* s) { return serialize.endDocument(s); });
        // The number of steps stands for "no failure yet": the loop runs while it is unchanged,
        // and the assertion after it makes sure that some step did fail before the indexes below
        // are used.
        size_t failed = d.steps.size();
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < d.steps.size() && failed == d.steps.size(); i++) {
            if (d.steps[i](&strm) != VORX_OK)
                failed = i;
        }
        ASSERT_LT(failed, d.steps.size());
        // The first failure may have any code, but from then on the answer is fixed. Retrying is
        // what a caller does after a full buffer, so a retry here must not look like a success.
        EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, d.steps[failed](&strm)) << "the same step again";
        for (size_t i = failed + 1; i < d.steps.size(); i++)
            EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, d.steps[i](&strm)) << "step " << i;
        // The error is reported a last time, yet the memory is freed by the same call.
        EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.closeEXIStream(&strm));
        // Ends the capture, whose text is not examined. gtest allows one capture of stderr at a
        // time, so the next round could not start its own otherwise.
        testing::internal::GetCapturedStderr();
    }
}

TEST(Serializer, HeaderLongerThanTheBufferIsRefusedWithNothingWritten)
{
    const struct
    {
        const char* what;
        boolean cookie;
        Index limits;
        size_t bufLen;
    } cases[] = {
        {"cookie, options past the buffer", TRUE, 99, 6},
        {"options document longer than the buffer", FALSE, 0x7FFFFFFF, 5},
        {"options document longer than a buffer of 12", FALSE, 0x7FFFFFFF, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> expected;
        // The order matters: the run with a callback comes first and yields the true length of the
        // header, which the second run needs to be meaningful.
        for (bool withCallback : {true, false}) {
            EXIStream strm{};
            std::vector<char> buf(withCallback ? 256 : c.bufLen, 0);
            serialize.initHeader(&strm);
            strm.header.has_cookie = c.cookie;
            strm.header.has_options = TRUE;
            // Values other than the defaults have to be written into the options document, and
            // large limits take more bytes, which is how the header is made longer than the small
            // buffers.
            strm.header.opts.blockSize = 123456;
            strm.header.opts.valueMaxLength = c.limits;
            strm.header.opts.valuePartitionCapacity = c.limits;
            strm.header.opts.preserve = PRESERVE_PREFIXES | PRESERVE_COMMENTS;
            BinaryBuffer b{buf.data(), buf.size(), 0, {withCallback ? &collect : nullptr, &expected}};
            ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
            if (withCallback) {
                ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
                EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));
                // Proves the premise of the case: the header is longer than the buffer that the
                // second run gives it.
                ASSERT_GT(expected.size(), c.bufLen);
                continue;
            }
            testing::internal::CaptureStderr();
            // This code, and not VORX_BUFFER_END_REACHED, keeps a caller from a useless loop:
            // writeDocument, for instance, drains and retries only on the latter. Index and bit
            // pointer at 0 show that no part of the header was left in the buffer.
            EXPECT_EQ(VORX_OUT_OF_BOUND_BUFFER, serialize.exiHeader(&strm));
            EXPECT_EQ("", testing::internal::GetCapturedStderr());
            EXPECT_EQ(0u, strm.context.bufferIndx);
            EXPECT_EQ(0u, strm.context.bitPointer);
            EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));
        }
    }
}

/* Without a write callback a refusal for a full buffer is flow control:
 * no trail line. A write callback that takes fewer bytes than it is given
 * is a failure and keeps its trail. */
TEST(Serializer, BufferEndTrailOnlyWhereItIsAFailure)
{
    {
        int refusals = 0;
        const RetryCase c{"schema-less", 0, 0, INDEX_MAX, false, RetryDocument::schemaLess};
        testing::internal::CaptureStderr();
        writeDocument(c, nullptr, 120, false, &refusals);
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        // Makes sure that the silence was tested under refusals and not for lack of them.
        EXPECT_GT(refusals, 2);
    }
    EXIStream strm{};
    std::vector<char> buf(16, 0);
    serialize.initHeader(&strm);
    strm.header.has_options = TRUE;
    // A callback that accepts nothing, so the first flush fails. The header still goes through, as
    // it fits into the 16 bytes and needs no flush.
    BinaryBuffer b{buf.data(), buf.size(), 0, {[](void*, size_t, void*) -> size_t { return 0; }, nullptr}};
    ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
    Names names;
    EXITypeClass vt;
    errorCode err = VORX_OK;
    testing::internal::CaptureStderr();
    // Each name has 9 characters, so two of them already exceed the buffer and a flush is forced
    // well before the eighth. The loop stops at the first error so that err keeps the code of the
    // operation that met the failure.
    for (int i = 0; i < 8 && err == VORX_OK; i++)
        err = serialize.startElement(&strm, QName{names.get(""), names.get("element-" + std::to_string(i)), nullptr}, &vt);
    const std::string trail = testing::internal::GetCapturedStderr();
    EXPECT_EQ(VORX_UNEXPECTED_ERROR, err);
    EXPECT_NE(std::string::npos, trail.find(">Error VORX_UNEXPECTED_ERROR")) << trail;
    serialize.closeEXIStream(&strm);
}

} // namespace
