#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "EXISerializer.h"
#include "contentCommon.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "memManagement.h"
#include "sTables.h"

namespace {

const char* const XSI = "http://www.w3.org/2001/XMLSchema-instance";
const char* const XSD = "http://www.w3.org/2001/XMLSchema";

/* Strings that stay alive, and in place, for the duration of a test. */
struct Names
{
    std::deque<std::string> store;
    std::deque<String> strings;

    const String* get(const std::string& text)
    {
        store.push_back(text);
        String s;
        s.str = store.back().empty() ? nullptr : &store.back()[0];
        s.length = store.back().size();
        strings.push_back(s);
        return &strings.back();
    }
};

/* An encoding session writing through a write callback into `out`. */
struct Encoder
{
    EXIStream strm{};
    std::vector<char> buffer;
    std::vector<unsigned char> out;
    Names names;
    bool open = false;

    static size_t sink(void* buf, size_t size, void* stream)
    {
        auto* self = static_cast<Encoder*>(stream);
        auto* p = static_cast<unsigned char*>(buf);
        self->out.insert(self->out.end(), p, p + size);
        return size;
    }

    BinaryBuffer binaryBuffer(size_t size, bool withCallback)
    {
        buffer.assign(size, 0);
        BinaryBuffer b;
        b.buf = buffer.data();
        b.bufLen = size;
        b.bufContent = 0;
        b.ioStrm.readWriteToStream = withCallback ? &sink : nullptr;
        b.ioStrm.stream = this;
        return b;
    }

    errorCode start(unsigned char enumOpt = 0, unsigned char preserve = 0, VORXSchema* schema = nullptr,
                    SchemaIdMode mode = SCHEMA_ID_ABSENT, size_t bufSize = 16)
    {
        serialize.initHeader(&strm);
        strm.header.opts.enumOpt = enumOpt;
        strm.header.opts.preserve = preserve;
        strm.header.opts.schemaIDMode = mode;
        errorCode err = serialize.initStream(&strm, binaryBuffer(bufSize, true), schema);
        open = true;
        if (err != VORX_OK)
            return err;
        err = serialize.exiHeader(&strm);
        if (err != VORX_OK)
            return err;
        return serialize.startDocument(&strm);
    }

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

    errorCode at(const std::string& local, const std::string& value, const std::string& uri = "")
    {
        EXITypeClass vt;
        errorCode err = serialize.attribute(&strm, qname(uri, local), TRUE, &vt);
        if (err != VORX_OK)
            return err;
        return serialize.stringData(&strm, *names.get(value));
    }

    errorCode ch(const std::string& value) { return serialize.stringData(&strm, *names.get(value)); }

    errorCode close()
    {
        open = false;
        return serialize.closeEXIStream(&strm);
    }

    ~Encoder()
    {
        if (open)
            serialize.closeEXIStream(&strm);
    }
};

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
    String name;
    name.str = const_cast<char*>(local);
    name.length = strlen(local);
    Index ln = 0;
    if (!lookupLn(&strm->schema->uriTable.uri[0].lnTable, name, &ln))
        return nullptr;
    Index g = strm->schema->uriTable.uri[0].lnTable.ln[ln].elemGrammar;
    if (g == INDEX_MAX)
        return nullptr;
    return &reinterpret_cast<DynGrammarRule*>(strm->schema->grammarTable.grammar[g].rule)[r];
}

EventType codeEvent(const DynGrammarRule* rule, Index code)
{
    return GET_PROD_EXI_EVENT(rule->production[rule->pCount - 1 - code].content);
}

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
    ASSERT_EQ(2u, start->pCount);
    EXPECT_EQ(EVENT_EE, codeEvent(start, 0));
    EXPECT_EQ(EVENT_AT_QNAME, codeEvent(start, 1));

    /* The same name again matches at the first level and learns nothing. */
    ASSERT_EQ(VORX_OK, e.se("e"));
    ASSERT_EQ(VORX_OK, e.at("a", "2"));
    ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    EXPECT_EQ(2u, start->pCount);

    /* A child element in ElementContent moves the initial EE to code 1. */
    DynGrammarRule* content = learnedRule(&e.strm, "r", 1);
    ASSERT_NE(nullptr, content);
    ASSERT_EQ(2u, content->pCount);
    EXPECT_EQ(EVENT_SE_QNAME, codeEvent(content, 0));
    EXPECT_EQ(EVENT_EE, codeEvent(content, 1));

    /* xsi:type is learned once per rule; the rule records it in meta. */
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(VORX_OK, e.se("t"));
        EXITypeClass vt;
        ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), FALSE, &vt));
        ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "string")));
        ASSERT_EQ(VORX_OK, serialize.endElement(&e.strm));
    }
    DynGrammarRule* typed = learnedRule(&e.strm, "t", 0);
    ASSERT_NE(nullptr, typed);
    int xsiTypeProductions = 0;
    for (Index k = 0; k < typed->pCount; k++)
        if (GET_PROD_EXI_EVENT(typed->production[k].content) == EVENT_AT_QNAME)
            xsiTypeProductions++;
    EXPECT_EQ(1, xsiTypeProductions);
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
    const Name names[] = {
        {"", "a"},        {"", "b"},          {"urn:x", "a"},        {"", "ab"},          {"", "ba"},
        {"", "abc"},      {"", "aXc"},        {"", "abcde"},         {"", "abXde"},       {"", "abcdefgh"},
        {"", "abcdefgX"}, {"", "Xbcdefgh"},   {"", "abcdefghijklm"}, {"", "abcdefXhijklm"},
    };
    const Index count = sizeof(names) / sizeof(names[0]);
    Encoder e;
    ASSERT_EQ(VORX_OK, e.start());
    ASSERT_EQ(VORX_OK, e.se("r"));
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
    std::vector<unsigned char> out;
    serialize.initHeader(&strm);
    ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
    QName shortName{names.get(""), names.get("ab"), nullptr};
    ASSERT_EQ(VORX_OK, serialize.startElement(&strm, shortName, &vt));
    const Index before = strm.context.bufferIndx;
    char drained[8];
    unsigned int n = 0;
    EXPECT_EQ(VORX_OUT_OF_BOUND_BUFFER, serialize.flushEXIData(&strm, drained, (unsigned int)before - 1, &n));
    EXPECT_EQ(before, strm.context.bufferIndx);
    ASSERT_EQ(VORX_OK, serialize.flushEXIData(&strm, drained, sizeof drained, &n));
    EXPECT_EQ(before, n);
    out.insert(out.end(), drained, drained + n);
    ASSERT_EQ(VORX_OK, serialize.stringData(&strm, *names.get("v")));
    ASSERT_EQ(VORX_OK, serialize.endElement(&strm));
    ASSERT_EQ(VORX_OK, serialize.endDocument(&strm));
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

struct SchemaChoiceCase
{
    const char* name;
    SchemaIdMode mode;
    bool giveSchema;
    bool emptyId;
    unsigned char enumOpt;
    errorCode expected;
    bool ownSchema;
    uint32_t docProps;
};

TEST(Serializer, SchemaChoice)
{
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
    };
    for (const SchemaChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        /* A schema the application owns; built with the built-in types,
         * which a stream must still borrow rather than free. */
        VORXSchema given{};
        ASSERT_EQ(VORX_OK, initSchema(&given, INIT_SCHEMA_BUILD_IN_TYPES));
        ASSERT_EQ(VORX_OK, createDocGrammar(&given, nullptr, 0));
        char id[] = "urn:x";
        EXIStream strm{};
        std::vector<char> buf(16);
        serialize.initHeader(&strm);
        strm.header.opts.schemaIDMode = c.mode;
        strm.header.opts.enumOpt = c.enumOpt;
        if (!c.emptyId)
            strm.header.opts.schemaID = String{id, 5};
        BinaryBuffer b{buf.data(), buf.size(), 0, {nullptr, nullptr}};
        EXPECT_EQ(c.expected, serialize.initStream(&strm, b, c.giveSchema ? &given : nullptr));
        if (c.expected == VORX_OK) {
            ASSERT_NE(nullptr, strm.schema);
            EXPECT_EQ(c.ownSchema, strm.schema != &given);
            EXPECT_EQ(c.docProps, strm.schema->docGrammar.props);
            ASSERT_NE(nullptr, strm.gStack);
            EXPECT_EQ(GRAMMAR_ID_DOCUMENT, strm.gStack->grammar);
        }
        /* Closing releases only what was set up, whatever failed. */
        serialize.closeEXIStream(&strm);
        EXPECT_EQ(46u, given.grammarTable.count);
        EXPECT_EQ(4u, given.uriTable.count);
        EXIStream release{};
        release.schema = &given;
        release.ownsSchema = TRUE;
        freeAllMem(&release);
    }
}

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
    ASSERT_EQ(VORX_OK, e.start(0, PRESERVE_PREFIXES));
    ASSERT_EQ(VORX_OK, e.se("r"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname("", "a"), TRUE, &vt));
    const auto written = e.strm.context.bufferIndx;
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, e.se("c"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endElement(&e.strm));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.attribute(&e.strm, e.qname("", "b"), TRUE, &vt));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE,
              serialize.namespaceDeclaration(&e.strm, *e.names.get("u"), *e.names.get("p"), FALSE));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endDocument(&e.strm));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.qnameData(&e.strm, e.qname("", "q")));
    EXPECT_EQ(written, e.strm.context.bufferIndx);
    ASSERT_EQ(VORX_OK, e.ch("v"));

    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type", "xsi"), TRUE, &vt));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, e.ch("xs:string"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.intData(&e.strm, 5));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.booleanData(&e.strm, TRUE));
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
    ASSERT_EQ(VORX_OK, e.start(0, 0, nullptr, SCHEMA_ID_EMPTY));
    ASSERT_EQ(VORX_OK, e.se("r"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
    ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "NMTOKENS")));
    ASSERT_EQ(VORX_OK, serialize.listData(&e.strm, 2));
    EXPECT_EQ(2u, e.strm.context.expectATData);
    EXPECT_EQ(6u, e.strm.context.attrTypeId); // NMTOKEN
    ASSERT_EQ(VORX_OK, e.ch("a"));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, serialize.endElement(&e.strm));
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
    ASSERT_EQ(VORX_OK, e.start(ENUM_OPT_BYTE_ALIGNMENT, 0, nullptr, SCHEMA_ID_EMPTY));
    ASSERT_EQ(VORX_OK, e.se("v"));
    EXITypeClass vt;
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
    ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, "anyType")));
    ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "nil"), TRUE, &vt));
    EXPECT_EQ(VALUE_TYPE_BOOLEAN_CLASS, vt);
    ASSERT_EQ(VORX_OK, serialize.booleanData(&e.strm, TRUE));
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
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start(0, 0, nullptr, SCHEMA_ID_EMPTY));
        ASSERT_EQ(VORX_OK, e.se("r"));
        EXITypeClass vt;
        ASSERT_EQ(VORX_OK, serialize.attribute(&e.strm, e.qname(XSI, "type"), TRUE, &vt));
        ASSERT_EQ(VORX_OK, serialize.qnameData(&e.strm, e.qname(XSD, c.type)));
        const Index indx = e.strm.context.bufferIndx;
        const unsigned char bp = e.strm.context.bitPointer;
        EXPECT_EQ(c.expected, serialize.intData(&e.strm, c.value));
        if (c.expected != VORX_OK) {
            EXPECT_EQ(indx, e.strm.context.bufferIndx);
            EXPECT_EQ(bp, e.strm.context.bitPointer);
        }
    }
}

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
    schema.uriTable.dynArray.chunkEntries = schema.uriTable.count;
    for (SmallIndex u = 0; u < schema.uriTable.count; u++) {
        schema.uriTable.uri[u].lnTable.dynArray.chunkEntries = schema.uriTable.uri[u].lnTable.count;
        schema.uriTable.uri[u].pfxTable.dynArray.chunkEntries = schema.uriTable.uri[u].pfxTable.count;
    }
    std::vector<unsigned char> first;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Encoder e;
        ASSERT_EQ(VORX_OK, e.start(0, 0, &schema, SCHEMA_ID_ABSENT));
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
        EXPECT_EQ(46u, schema.uriTable.uri[3].lnTable.count);
        EXPECT_EQ(INDEX_MAX, schema.uriTable.uri[3].lnTable.ln[39].elemGrammar);
        EXPECT_EQ(nullptr, schema.uriTable.uri[3].lnTable.ln[39].vxTable);
        if (run == 0)
            first = e.out;
        else
            EXPECT_EQ(first, e.out);
    }
    EXIStream release{};
    release.schema = &schema;
    release.ownsSchema = TRUE;
    freeAllMem(&release);
}

} // namespace
