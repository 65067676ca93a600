#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "EXISerializer.h"
#include "contentCommon.h"
#include "dateTimeValues.h"
#include "documentWriter.h"
#include "generatedSchema.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "memManagement.h"
#include "sTables.h"

namespace {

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
    unsigned char preserve = 0;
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

/* ------------------------------------------- refusal for a full buffer */

/* One operation of a document, on the stream it is given. The texts live
 * in the step, so a step can be run again after a refusal. */
using Step = std::function<errorCode(EXIStream*)>;

struct StepList
{
    std::vector<Step> steps;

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
    void at(std::string local, std::string value)
    {
        steps.push_back([=](EXIStream* s) {
            String u = view(""), l = view(local), p = view("");
            EXITypeClass vt;
            return serialize.attribute(s, QName{&u, &l, &p}, TRUE, &vt);
        });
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
    void value(Step step) { steps.push_back(std::move(step)); }
};

std::string longText(int i)
{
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
    const char* names[] = {"item", "entry", "record-with-a-longer-name", "item"};
    for (int i = 0; i < 14; i++) {
        d.se(i % 2 ? "urn:other" : "urn:doc", names[i % 4], i % 2 ? "o" : "d");
        d.at("id", "v" + std::to_string(i % 3));
        d.at("kind", i % 4 == 2 ? "k" + std::to_string(i) : "shared");
        d.ch(longText(i));
        d.se("", "n" + std::to_string(i));
        d.ch(i % 5 == 0 ? "v1" : "short");
        d.ee();
        d.ee();
    }
    d.ee();
    return d;
}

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
            <xs:attribute name="id" type="xs:string"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

/* Typed values under a schema, and (not strict) an element the schema
 * does not know, whose built-in grammar learns. */
StepList typedDocument(bool strict)
{
    StepList d;
    d.se("urn:t", "root");
    for (int i = 0; i < 8; i++) {
        d.se("urn:t", "item");
        d.at("id", "item-" + std::to_string(i % 3));
        d.se("urn:t", "n");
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
        d.value([=](EXIStream* s) { return serialize.listData(s, 3); });
        for (int k = 0; k < 3; k++)
            d.value([=](EXIStream* s) { return serialize.intData(s, (Integer)(k - i) * 65537); });
        d.ee();
        d.se("urn:t", "s");
        d.ch(longText(i));
        d.ee();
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

struct RetryCase
{
    const char* name;
    unsigned char enumOpt;
    unsigned char preserve;
    Index valuePartitionCapacity;
    bool optionsInHeader;
    bool typed;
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
    BinaryBuffer b{buf.data(), bufLen, 0, {withCallback ? &collect : nullptr, &out}};
    EXPECT_EQ(VORX_OK, serialize.initStream(&strm, b, schema));

    StepList d = c.typed ? typedDocument(IS_STRICT(c.enumOpt)) : schemaLessDocument(c.preserve != 0);
    d.steps.insert(d.steps.begin(), [](EXIStream* s) { return serialize.exiHeader(s); });
    d.steps.push_back([](EXIStream* s) { return serialize.endDocument(s); });
    for (size_t i = 0; i < d.steps.size(); i++) {
        errorCode err = d.steps[i](&strm);
        if (err == VORX_BUFFER_END_REACHED && !withCallback) {
            ++*refusals;
            std::vector<char> drained(bufLen);
            unsigned int n = 0;
            EXPECT_EQ(VORX_OK, serialize.flushEXIData(&strm, drained.data(), (unsigned int)bufLen, &n));
            out.insert(out.end(), drained.begin(), drained.begin() + n);
            err = d.steps[i](&strm);
        }
        if (err != VORX_OK) {
            ADD_FAILURE() << "step " << i << " of " << d.steps.size() << ": " << errorCodeName(err);
            break;
        }
    }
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
    GeneratedSchema schema;
    ASSERT_EQ(VORX_OK, schema.generateFromXsd({RETRY_SCHEMA}));
    const RetryCase cases[] = {
        {"schema-less bit-packed", 0, 0, INDEX_MAX, false, false},
        {"schema-less byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, 0, INDEX_MAX, false, false},
        {"schema-less prefixes, options in header", 0, PRESERVE_PREFIXES, INDEX_MAX, true, false},
        {"schema-less value table of 4 that wraps", 0, 0, 4, false, false},
        {"schema-less fragment, its grammar learning", ENUM_OPT_FRAGMENT, 0, INDEX_MAX, true, false},
        {"schema bit-packed", 0, 0, INDEX_MAX, false, true},
        {"schema byte-aligned, options in header", ENUM_OPT_BYTE_ALIGNMENT, 0, INDEX_MAX, true, true},
        {"schema strict", ENUM_OPT_STRICT, 0, INDEX_MAX, false, true},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        VORXSchema* s = c.typed ? schema.get() : nullptr;
        int none = 0;
        const std::vector<unsigned char> whole = writeDocument(c, s, 1 << 16, true, &none);
        ASSERT_GT(whole.size(), 400u);
        EXPECT_EQ(whole, writeDocument(c, s, 1 << 16, false, &none));
        EXPECT_EQ(0, none);
        int refusals = 0;
        for (size_t bufLen = 100; bufLen <= 180; bufLen++) {
            SCOPED_TRACE("buffer of " + std::to_string(bufLen) + " bytes");
            ASSERT_EQ(whole, writeDocument(c, s, bufLen, false, &refusals));
        }
        EXPECT_GT(refusals, 200);
    }
}

/* The header refused because it does not fit even in the empty buffer:
 * draining cannot help, the code says so, and the stream is unchanged;
 * with room it is written as with a callback. */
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
        for (bool withCallback : {true, false}) {
            EXIStream strm{};
            std::vector<char> buf(withCallback ? 256 : c.bufLen, 0);
            serialize.initHeader(&strm);
            strm.header.has_cookie = c.cookie;
            strm.header.has_options = TRUE;
            strm.header.opts.blockSize = 123456;
            strm.header.opts.valueMaxLength = c.limits;
            strm.header.opts.valuePartitionCapacity = c.limits;
            strm.header.opts.preserve = PRESERVE_PREFIXES | PRESERVE_COMMENTS;
            BinaryBuffer b{buf.data(), buf.size(), 0, {withCallback ? &collect : nullptr, &expected}};
            ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
            if (withCallback) {
                ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
                EXPECT_EQ(VORX_OK, serialize.closeEXIStream(&strm));
                ASSERT_GT(expected.size(), c.bufLen);
                continue;
            }
            testing::internal::CaptureStderr();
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
        const RetryCase c{"schema-less", 0, 0, INDEX_MAX, false, false};
        testing::internal::CaptureStderr();
        writeDocument(c, nullptr, 120, false, &refusals);
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_GT(refusals, 2);
    }
    EXIStream strm{};
    std::vector<char> buf(16, 0);
    serialize.initHeader(&strm);
    strm.header.has_options = TRUE;
    BinaryBuffer b{buf.data(), buf.size(), 0, {[](void*, size_t, void*) -> size_t { return 0; }, nullptr}};
    ASSERT_EQ(VORX_OK, serialize.initStream(&strm, b, nullptr));
    ASSERT_EQ(VORX_OK, serialize.exiHeader(&strm));
    Names names;
    EXITypeClass vt;
    errorCode err = VORX_OK;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8 && err == VORX_OK; i++)
        err = serialize.startElement(&strm, QName{names.get(""), names.get("element-" + std::to_string(i)), nullptr}, &vt);
    const std::string trail = testing::internal::GetCapturedStderr();
    EXPECT_EQ(VORX_UNEXPECTED_ERROR, err);
    EXPECT_NE(std::string::npos, trail.find(">Error VORX_UNEXPECTED_ERROR")) << trail;
    serialize.closeEXIStream(&strm);
}

} // namespace
