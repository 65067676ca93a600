#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "contentCommon.h"
#include "documentWriter.h"
#include "dynamicArray.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "memManagement.h"
#include "parserHarness.h"
#include "sTables.h"
#include "schemaRelease.h"
#include "traceWriter.h"
#include "xmlFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* A parser over a buffer of the test's, with no read callback: the test
 * puts bytes in with pushEXIData or at set-up. Events go to a trace
 * writer. */
struct PushParser
{
    std::vector<char> storage;
    TraceWriter writer;
    Parser parser{};
    bool live = false;

    explicit PushParser(size_t bufLen = 64, const Bytes& initial = {}) : storage(bufLen)
    {
        if (!initial.empty())
            std::memcpy(storage.data(), initial.data(), initial.size());
        BinaryBuffer b{storage.data(), bufLen, initial.size(), {nullptr, nullptr}};
        EXPECT_EQ(VORX_OK, parse.initParser(&parser, b, &writer));
        live = true;
        TraceWriter::fillHandler(&parser.handler);
    }
    ~PushParser()
    {
        if (live)
            parse.destroyParser(&parser);
    }

    errorCode start(unsigned char enumOpt = 0, VORXSchema* schema = nullptr, SchemaIdMode mode = SCHEMA_ID_ABSENT,
                    unsigned char preserve = 0)
    {
        parser.strm.header.opts.enumOpt = enumOpt;
        parser.strm.header.opts.preserve = preserve;
        parser.strm.header.opts.schemaIDMode = mode;
        errorCode err = parse.parseHeader(&parser, TRUE);
        if (err != VORX_OK)
            return err;
        return parse.setSchema(&parser, schema);
    }
    errorCode push(const Bytes& bytes, unsigned int* taken = nullptr)
    {
        unsigned int n = 0;
        errorCode err = parse.pushEXIData(reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data())),
                                          (unsigned int)bytes.size(), &n, &parser);
        if (taken)
            *taken = n;
        return err;
    }
    errorCode next()
    {
        QuietStdout quiet;
        return parse.parseNext(&parser);
    }
    std::string trace() const { return writer.text(); }
};

/* What currentValueType answered in each value callback: the type's index
 * in the schema's table, or -1 for none. */
struct TypeProbe
{
    Parser parser{};
    std::vector<long> seen;

    void note()
    {
        const SimpleType* t = currentValueType(&parser);
        const SimpleTypeTable& table = parser.strm.schema->simpleTypeTable;
        seen.push_back(t == nullptr ? -1 : (long)(t - table.sType));
        if (t != nullptr && HAS_TYPE_FACET(t->content, TYPE_FACET_HEX_BINARY))
            seen.push_back(-2); // and it is hex
    }
    static errorCode onString(const String, void* app_data)
    {
        static_cast<TypeProbe*>(app_data)->note();
        return VORX_OK;
    }
    static errorCode onInt(Integer, void* app_data)
    {
        static_cast<TypeProbe*>(app_data)->note();
        return VORX_OK;
    }
    static errorCode onBinary(const char*, Index, void* app_data)
    {
        static_cast<TypeProbe*>(app_data)->note();
        return VORX_OK;
    }
};

/* A value callback asks the parser for the value's simple type: the type
 * of its production, through the fast steps (plain strings) and the general
 * ones alike; none for an untyped value. xs:hexBinary carries the flag that
 * tells it from xs:base64Binary. */
TEST(Parser, CurrentValueTypeIsTheTypeOfTheValueHandedOver)
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.schemaIDMode = SCHEMA_ID_EMPTY; // the built-in types, named by xsi:type
    Document d(opts, true);
    d.se("", "r").at("", "a").str("untyped attribute");
    d.se("", "v").type(XSD, "hexBinary").binary({0x0E, 0xBE}).ee();
    d.se("", "v").type(XSD, "base64Binary").binary({0x01}).ee();
    d.se("", "v").type(XSD, "string").str("typed text").ee();
    d.se("", "v").type(XSD, "int").integer(7).ee();
    d.se("", "v").str("untyped text").ee();
    Bytes bytes = d.ee().finish();

    TypeProbe probe;
    BinaryBuffer b{reinterpret_cast<char*>(bytes.data()), bytes.size(), bytes.size(), {nullptr, nullptr}};
    ASSERT_EQ(parse.initParser(&probe.parser, b, &probe), VORX_OK);
    probe.parser.handler.stringData = TypeProbe::onString;
    probe.parser.handler.intData = TypeProbe::onInt;
    probe.parser.handler.binaryData = TypeProbe::onBinary;
    errorCode err = parse.parseHeader(&probe.parser, FALSE);
    if (err == VORX_OK)
        err = parse.setSchema(&probe.parser, nullptr);
    while (err == VORX_OK)
        err = parse.parseNext(&probe.parser);
    parse.destroyParser(&probe.parser);
    EXPECT_EQ(err, VORX_PARSING_COMPLETE);
    // attribute, hexBinary (28, hex), base64Binary (14), string (39), int
    // (29), untyped text
    EXPECT_EQ(probe.seen, (std::vector<long>{-1, 28, -2, 14, 39, 29, -1}));
}

/* The two documents the standard's event-code examples give: one empty
 * element a, and a holding the text x. Each parseNext makes one step's
 * callbacks; the last pops the document grammar. */
TEST(Parser, DecodesTheEventCodeExamplesStepByStep)
{
    {
        PushParser p(64, {0x80, 0x40, 0x98, 0x40});
        ASSERT_EQ(VORX_OK, p.start());
        EXPECT_EQ("SD\n", p.trace());
        EXPECT_EQ(VORX_OK, p.next());
        EXPECT_EQ("SD\nSE\t\ta\t\n", p.trace());
        EXPECT_EQ(VORX_OK, p.next());
        EXPECT_EQ(VORX_PARSING_COMPLETE, p.next());
        EXPECT_EQ("SD\nSE\t\ta\t\nEE\nED\n", p.trace());
        /* Nothing is left after the document grammar. */
        EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, p.next());
    }
    {
        PushParser p(64, {0x80, 0x40, 0x98, 0x70, 0x37, 0x80});
        ASSERT_EQ(VORX_OK, p.start());
        errorCode err;
        while ((err = p.next()) == VORX_OK) {
        }
        EXPECT_EQ(VORX_PARSING_COMPLETE, err);
        EXPECT_EQ("SD\nSE\t\ta\t\nCH\tx\nEE\nED\n", p.trace());
    }
}

TEST(Parser, RefusesAReadBufferBelowTheMinimum)
{
    std::vector<char> bytes(MIN_READ_BUFFER_SIZE);
    for (size_t len : {(size_t)MIN_READ_BUFFER_SIZE - 1, (size_t)MIN_READ_BUFFER_SIZE}) {
        SCOPED_TRACE(len);
        Parser parser;
        BinaryBuffer b{bytes.data(), len, 0, {nullptr, nullptr}};
        errorCode err;
        {
            QuietStdout quiet;
            err = parse.initParser(&parser, b, nullptr);
        }
        EXPECT_EQ(len < MIN_READ_BUFFER_SIZE ? VORX_OUT_OF_BOUND_BUFFER : VORX_OK, err);
        /* Safe after a refusal too. */
        parse.destroyParser(&parser);
    }
}

/* A schema of the built-in types, given to a parser. */
struct GivenSchema
{
    VORXSchema schema{};
    GivenSchema()
    {
        EXPECT_EQ(VORX_OK, initSchema(&schema, INIT_SCHEMA_BUILD_IN_TYPES));
        EXPECT_EQ(VORX_OK, createDocGrammar(&schema, nullptr, 0));
    }
    ~GivenSchema() { releaseSchema(&schema); }
};

TEST(Parser, SetSchemaChoosesBySchemaIdMode)
{
    struct Case
    {
        const char* what;
        SchemaIdMode mode;
        bool given;
        unsigned char enumOpt;
        errorCode expected;
        SmallIndex uris;     // of the schema in use
        uint32_t docProps;   // its document grammar's kind
        bool usesGiven;
        unsigned char preserve = 0;
    } cases[] = {
        {"nil ignores a given schema", SCHEMA_ID_NIL, true, 0, VORX_OK, 3, GR_PROP_DOCUMENT, false},
        {"empty: the built-in types", SCHEMA_ID_EMPTY, true, 0, VORX_OK, 4, GR_PROP_DOCUMENT, false},
        {"absent without a schema: schema-less", SCHEMA_ID_ABSENT, false, 0, VORX_OK, 3, GR_PROP_DOCUMENT, false},
        {"absent, fragment", SCHEMA_ID_ABSENT, false, ENUM_OPT_FRAGMENT, VORX_OK, 3, GR_PROP_FRAGMENT, false},
        {"empty, fragment", SCHEMA_ID_EMPTY, false, ENUM_OPT_FRAGMENT, VORX_OK, 4, GR_PROP_FRAGMENT, false},
        {"absent with a schema: borrowed", SCHEMA_ID_ABSENT, true, 0, VORX_OK, 4, GR_PROP_DOCUMENT, true},
        {"set without a schema", SCHEMA_ID_SET, false, 0, VORX_INVALID_VORX_CONFIGURATION, 0, 0, false},
        {"absent, given, fragment", SCHEMA_ID_ABSENT, true, ENUM_OPT_FRAGMENT, VORX_NOT_IMPLEMENTED_YET, 0, 0, false},
        {"set, given, fragment", SCHEMA_ID_SET, true, ENUM_OPT_FRAGMENT, VORX_NOT_IMPLEMENTED_YET, 0, 0, false},
        // Preserve.lexicalValues: only where no type is in use.
        {"lexical values, absent without a schema", SCHEMA_ID_ABSENT, false, 0, VORX_OK, 3, GR_PROP_DOCUMENT, false,
         PRESERVE_LEXVALUES},
        {"lexical values, nil ignores a given schema", SCHEMA_ID_NIL, true, 0, VORX_OK, 3, GR_PROP_DOCUMENT, false,
         PRESERVE_LEXVALUES},
        {"lexical values, absent with a schema", SCHEMA_ID_ABSENT, true, 0, VORX_NOT_IMPLEMENTED_YET, 0, 0, false,
         PRESERVE_LEXVALUES},
        {"lexical values, empty: the built-in types", SCHEMA_ID_EMPTY, false, 0, VORX_NOT_IMPLEMENTED_YET, 0, 0,
         false, PRESERVE_LEXVALUES},
        {"lexical values, set with a schema", SCHEMA_ID_SET, true, 0, VORX_NOT_IMPLEMENTED_YET, 0, 0, false,
         PRESERVE_LEXVALUES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GivenSchema given;
        {
            PushParser p(64, {0x80});
            EXPECT_EQ(c.expected, p.start(c.enumOpt, c.given ? &given.schema : nullptr, c.mode, c.preserve));
            if (c.expected == VORX_OK) {
                VORXSchema* used = p.parser.strm.schema;
                EXPECT_EQ(c.usesGiven, used == &given.schema);
                EXPECT_EQ(!c.usesGiven, p.parser.strm.ownsSchema != FALSE);
                EXPECT_EQ(c.uris, used->uriTable.count);
                EXPECT_TRUE(HAS_GRAMMAR_PROP(used->docGrammar.props, c.docProps));
                ASSERT_NE(nullptr, p.parser.strm.gStack);
                EXPECT_EQ(GRAMMAR_ID_DOCUMENT, p.parser.strm.gStack->grammar);
            }
        }
        /* The given schema is as it was. */
        EXPECT_EQ(4u, given.schema.uriTable.count);
        EXPECT_EQ(46u, given.schema.grammarTable.count);
    }
}

/* A borrowed schema lends its tables to the stream, which adds to them and
 * cuts them back at its end. */
TEST(Parser, BorrowedSchemaIsCutBackAtTheEnd)
{
    GivenSchema given;
    VORXSchema* s = &given.schema;
    s->uriTable.dynArray.chunkEntries = s->uriTable.count;
    for (SmallIndex u = 0; u < s->uriTable.count; u++) {
        s->uriTable.uri[u].lnTable.dynArray.chunkEntries = s->uriTable.uri[u].lnTable.count;
        s->uriTable.uri[u].pfxTable.dynArray.chunkEntries = s->uriTable.uri[u].pfxTable.count;
    }
    {
        /* Byte-aligned, so that the fourth URI widens no field. */
        PushParser p(64, {0x80, 0x01, 0x02, 'a', 0x03, 0x03, 'x', 0x00});
        ASSERT_EQ(VORX_OK, p.start(ENUM_OPT_BYTE_ALIGNMENT, s));
        while (p.next() == VORX_OK) {
        }
        EXPECT_EQ(47u, s->grammarTable.count); // a's built-in grammar
        EXPECT_EQ(1u, s->uriTable.uri[0].lnTable.count);
    }
    EXPECT_EQ(46u, s->grammarTable.count);
    EXPECT_EQ(0u, s->uriTable.uri[0].lnTable.count);
    EXPECT_EQ(nullptr, s->uriTable.uri[0].lnTable.ln[0].vxTable);
}

TEST(Parser, ParseHeaderRefusals)
{
    struct Case
    {
        const char* what;
        unsigned char enumOpt;
        boolean outOfBand;
        errorCode expected;
    } cases[] = {
        {"compression out of band", ENUM_OPT_COMPRESSION, TRUE, VORX_NOT_IMPLEMENTED_YET},
        {"pre-compression out of band", ENUM_OPT_PRE_COMPRESSION, TRUE, VORX_NOT_IMPLEMENTED_YET},
        {"no options anywhere", 0, FALSE, VORX_HEADER_OPTIONS_MISMATCH},
        {"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, TRUE, VORX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushParser p(64, {0x80});
        p.parser.strm.header.opts.enumOpt = c.enumOpt;
        QuietStdout quiet;
        EXPECT_EQ(c.expected, parse.parseHeader(&p.parser, c.outOfBand));
    }
}

TEST(Parser, ValuePartitionCapacityZeroMakesNoValueTable)
{
    PushParser p(64, {0x80, 0x40, 0x98, 0x70, 0x37, 0x80});
    p.parser.strm.header.opts.valuePartitionCapacity = 0;
    ASSERT_EQ(VORX_OK, p.start());
    EXPECT_EQ(nullptr, p.parser.strm.valueTable.value);
    while (p.next() == VORX_OK) {
    }
    EXPECT_EQ("SD\nSE\t\ta\t\nCH\tx\nEE\nED\n", p.trace());

    /* Without a table no value is a hit: 0 (local) and 1 (global) are
     * refused. */
    for (unsigned char hit : {0x00, 0x01}) {
        PushParser q(64, {0x80, 0x01, 0x02, 'a', 0x03, hit});
        q.parser.strm.header.opts.valuePartitionCapacity = 0;
        ASSERT_EQ(VORX_OK, q.start(ENUM_OPT_BYTE_ALIGNMENT));
        EXPECT_EQ(VORX_OK, q.next());
        EXPECT_EQ(VORX_INVALID_EXI_INPUT, q.next());
    }
}

/* Callbacks that stop: the code comes back from the operation that made
 * the call, and destroyParser frees what the step had taken (the leak
 * check sees a value or binary block left behind). */
TEST(Parser, CallbackResultsEndTheStep)
{
    struct Stopper
    {
        static errorCode stop(void*) { return VORX_HANDLER_STOP; }
        static errorCode stopQName(QName, void*) { return VORX_HANDLER_STOP; }
        static errorCode stopString(const String, void*) { return VORX_HANDLER_STOP; }
    };
    {
        PushParser p(64, {0x80});
        p.parser.handler.startDocument = Stopper::stop;
        QuietStdout quiet;
        EXPECT_EQ(VORX_HANDLER_STOP, parse.parseHeader(&p.parser, TRUE));
    }
    {
        PushParser p(64, {0x80, 0x40, 0x98, 0x40});
        p.parser.handler.startElement = Stopper::stopQName;
        ASSERT_EQ(VORX_OK, p.start());
        EXPECT_EQ(VORX_HANDLER_STOP, p.next());
        /* SE(*) calls startElement before the element's grammar is made
         * and pushed. */
        ASSERT_NE(nullptr, p.parser.strm.gStack);
        EXPECT_EQ(GRAMMAR_ID_DOCUMENT, p.parser.strm.gStack->grammar);
        EXPECT_EQ(0u, p.parser.strm.schema->grammarTable.count);
    }
    for (Index maxLength : {INDEX_MAX, (Index)0}) {
        SCOPED_TRACE(maxLength);
        PushParser p(64, {0x80, 0x40, 0x98, 0x70, 0x37, 0x80});
        p.parser.strm.header.opts.valueMaxLength = maxLength;
        p.parser.handler.stringData = Stopper::stopString;
        ASSERT_EQ(VORX_OK, p.start());
        EXPECT_EQ(VORX_OK, p.next());
        EXPECT_EQ(VORX_HANDLER_STOP, p.next());
    }
}

/* The second item's steps are first-level ones, by productions the
 * first item taught its grammars: SE(qname), AT(qname) with a new value
 * and with a hit, CH and EE. Whichever callback stops, the code comes back
 * from that step and the value it read is freed (the leak check sees it
 * otherwise), whether the value table takes new values or not. */
TEST(Parser, LearnedStepsEndWhereTheirCallbackStops)
{
    struct StopAt
    {
        size_t at;
        size_t calls = 0;

        static errorCode count(void* d)
        {
            StopAt* s = static_cast<StopAt*>(d);
            return ++s->calls == s->at ? VORX_HANDLER_STOP : VORX_OK;
        }
        static errorCode name(QName, void* d) { return count(d); }
        static errorCode text(const String, void* d) { return count(d); }
    };
    for (Index maxLength : {INDEX_MAX, (Index)0}) {
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.valueMaxLength = maxLength;
        Document d(opts);
        d.se("", "r");
        for (const char* v : {"1", "2"})
            d.se("", "item").at("", "id").str(v).at("", "k").str("same").str(v).ee();
        d.ee();
        const Bytes bytes = d.finish();
        for (size_t at = 1; at <= d.calls().size(); at++) {
            SCOPED_TRACE(testing::Message() << "maxLength " << maxLength << ", stop at " << d.calls()[at - 1]);
            PushParser p(bytes.size(), bytes);
            StopAt stop{at};
            p.parser.app_data = &stop;
            p.parser.strm.header.opts.valueMaxLength = maxLength;
            p.parser.handler.startDocument = StopAt::count;
            p.parser.handler.endDocument = StopAt::count;
            p.parser.handler.startElement = StopAt::name;
            p.parser.handler.endElement = StopAt::count;
            p.parser.handler.attribute = StopAt::name;
            p.parser.handler.stringData = StopAt::text;
            QuietStdout quiet;
            errorCode err = parse.parseHeader(&p.parser, TRUE);
            if (err == VORX_OK)
                err = parse.setSchema(&p.parser, nullptr);
            while (err == VORX_OK)
                err = parse.parseNext(&p.parser);
            EXPECT_EQ(VORX_HANDLER_STOP, err);
            EXPECT_EQ(at, stop.calls);
        }
    }
}

TEST(Parser, NullCallbackSlotsDropTheirEvents)
{
    PushParser p(64, {0x80, 0x40, 0x98, 0x70, 0x37, 0x80});
    initContentHandler(&p.parser.handler);
    ASSERT_EQ(VORX_OK, p.start());
    EXPECT_EQ(VORX_OK, p.next());
    EXPECT_EQ(VORX_OK, p.next());
    EXPECT_EQ(VORX_OK, p.next());
    EXPECT_EQ(VORX_PARSING_COMPLETE, p.next());
    EXPECT_EQ("", p.trace());
}

TEST(Parser, PushEXIDataMovesTheUnreadTail)
{
    /* Four unread bytes from index 6, the first partly read: they move to
     * the start with the bit pointer, and the new bytes follow. */
    PushParser p(16, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
    p.parser.strm.context.bufferIndx = 6;
    p.parser.strm.context.bitPointer = 3;
    unsigned int taken = 0;
    ASSERT_EQ(VORX_OK, p.push({9, 8, 7}, &taken));
    EXPECT_EQ(3u, taken);
    EXPECT_EQ(0u, p.parser.strm.context.bufferIndx);
    EXPECT_EQ(3, p.parser.strm.context.bitPointer);
    EXPECT_EQ(7u, p.parser.strm.buffer.bufContent);
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x09\x08\x07", 7), std::string(p.storage.data(), 7));
}

TEST(Parser, PushEXIDataTakesWhatFits)
{
    /* 120 unread bytes of 200: the free room (80) is taken, however much
     * of the buffer is unread. */
    PushParser p(200, Bytes(150, 0x55));
    p.parser.strm.context.bufferIndx = 30;
    unsigned int taken = 0;
    ASSERT_EQ(VORX_OK, p.push(Bytes(100, 0xAA), &taken));
    EXPECT_EQ(80u, taken);
    EXPECT_EQ(200u, p.parser.strm.buffer.bufContent);
    EXPECT_EQ((char)0x55, p.storage[119]);
    EXPECT_EQ((char)0xAA, p.storage[120]);

    /* A buffer full of unread input takes nothing more: the step that
     * needs it is longer than the buffer. */
    EXPECT_EQ(VORX_OUT_OF_BOUND_BUFFER, p.push({1}, &taken));
    EXPECT_EQ(0u, taken);
    EXPECT_EQ(200u, p.parser.strm.buffer.bufContent);
    EXPECT_EQ(VORX_OK, p.push({}, &taken));
}

/* The buffer ends inside the value x: the step runs dry with no callback
 * and the read position back at its first bit; after the rest is pushed
 * the value comes once. */
TEST(Parser, PushModeRepeatsAStepThatRanDry)
{
    PushParser p(16);
    ASSERT_EQ(VORX_OK, p.push({0x80, 0x40, 0x98, 0x70}));
    ASSERT_EQ(VORX_OK, p.start());
    ASSERT_EQ(VORX_OK, p.next());
    const StreamContext before = p.parser.strm.context;
    EXPECT_EQ(VORX_BUFFER_END_REACHED, p.next());
    EXPECT_EQ(before.bufferIndx, p.parser.strm.context.bufferIndx);
    EXPECT_EQ(before.bitPointer, p.parser.strm.context.bitPointer);
    EXPECT_EQ("SD\nSE\t\ta\t\n", p.trace());
    ASSERT_EQ(VORX_OK, p.push({0x37, 0x80}));
    EXPECT_EQ(VORX_OK, p.next());
    EXPECT_EQ("SD\nSE\t\ta\t\nCH\tx\n", p.trace());
}

/* A step that would add a URI and a local name, learn a production and
 * push a grammar runs dry in its last name: none of it has happened. */
TEST(Parser, AStepThatRunsDryChangesNothing)
{
    const Bytes head = {0x80, 0x01, 0x02, 'a', 0x02, 0x00, 0x05, 'u', 'r', 'n', ':', 'x', 0x03, 'c'};
    PushParser p(64);
    ASSERT_EQ(VORX_OK, p.push(head));
    ASSERT_EQ(VORX_OK, p.start(ENUM_OPT_BYTE_ALIGNMENT));
    ASSERT_EQ(VORX_OK, p.next()); // SE(a)
    const EXIStream& s = p.parser.strm;
    const Index grammars = s.schema->grammarTable.count;
    EXPECT_EQ(VORX_BUFFER_END_REACHED, p.next());
    EXPECT_EQ(3u, s.schema->uriTable.count);
    EXPECT_EQ(grammars, s.schema->grammarTable.count);
    EXPECT_EQ(0u, reinterpret_cast<const DynGrammarRule*>(s.schema->grammarTable.grammar[0].rule)[0].pCount);
    EXPECT_NE(nullptr, s.gStack->nextInStack);
    EXPECT_EQ(nullptr, s.gStack->nextInStack->nextInStack);
    ASSERT_EQ(VORX_OK, p.push({'d'}));
    EXPECT_EQ(VORX_OK, p.next());
    EXPECT_EQ(4u, s.schema->uriTable.count);
    EXPECT_EQ("SD\nSE\t\ta\t\nSE\turn:x\tcd\t\n", p.trace());
}

/* A grammar whose only production costs no bits and leads back to itself
 * would make steps forever from an input that has ended: the run of steps
 * that read nothing is cut off. */
TEST(Parser, EndlessStepsWithoutInputAreRefused)
{
    VORXSchema schema{};
    ASSERT_EQ(VORX_OK, initSchema(&schema, INIT_SCHEMA_BUILD_IN_TYPES));
    LnTable* names = &schema.uriTable.uri[0].lnTable;
    static char a[] = "a";
    Index lnId = 0;
    ASSERT_EQ(VORX_OK, addLnEntry(names, String{a, 1}, &lnId));
    /* Grammar 46: its one rule holds SE(a) of itself, back to rule 0. */
    Production* prod = static_cast<Production*>(memManagedAllocate(&schema.memList, sizeof(Production)));
    GrammarRule* rule = static_cast<GrammarRule*>(memManagedAllocate(&schema.memList, sizeof(GrammarRule)));
    *prod = Production{MAKE_PROD_CONTENT(EVENT_SE_QNAME, 0), SIMPLE_TYPE_COUNT, QNameID{0, lnId}};
    *rule = GrammarRule{prod, 1, 0};
    EXIGrammar recursive{rule, GR_PROP_SCHEMA_INFORMED, 1};
    Index grammarId = 0;
    ASSERT_EQ(VORX_OK, addDynEntry(&schema.grammarTable.dynArray, &recursive, &grammarId));
    names->ln[lnId].elemGrammar = grammarId;
    schema.staticGrCount = schema.grammarTable.count;
    QNameID root{0, lnId};
    ASSERT_EQ(VORX_OK, createDocGrammar(&schema, &root, 1));
    {
        PushParser p(64, {0x80, 0x00});
        ASSERT_EQ(VORX_OK, p.start(ENUM_OPT_STRICT, &schema));
        initContentHandler(&p.parser.handler);
        errorCode err;
        size_t steps = 0;
        while ((err = p.next()) == VORX_OK)
            steps++;
        EXPECT_EQ(VORX_INVALID_EXI_INPUT, err);
        EXPECT_GT(steps, 1000u);
        EXPECT_LT(steps, 200000u);
    }
    releaseSchema(&schema);
}

/* A schema-less document long enough for many refills of a small buffer. */
Bytes chunkedDocument()
{
    std::string xml = "<doc>";
    for (int i = 0; i < 30; i++)
        xml += "<item id='v" + std::to_string(i % 4) + "'><name>entry number " + std::to_string(i) +
               "</name><n" + std::to_string(i % 5) + ">text</n" + std::to_string(i % 5) + "></item>";
    xml += "</doc>";
    EXIOptions opts;
    makeDefaultOpts(&opts);
    Bytes out;
    std::string message;
    EXPECT_EQ(VORX_OK, encodeXmlFixture(xml, opts, out, &message)) << message;
    return out;
}

/* Feeding a parser without read callback whenever a step runs dry is the
 * ordinary way of decoding in push mode: the refills leave no trail, and
 * the events are those of the stream read in one piece. */
TEST(Parser, PushModeRefillsLeaveNoTrail)
{
    const Bytes stream = chunkedDocument();
    ASSERT_GT(stream.size(), 300u);
    PushParser whole(stream.size() + 8, stream);
    ASSERT_EQ(VORX_OK, whole.start());
    errorCode err;
    while ((err = whole.next()) == VORX_OK) {
    }
    ASSERT_EQ(VORX_PARSING_COMPLETE, err);

    PushParser p(24, Bytes(stream.begin(), stream.begin() + 8));
    size_t fed = 8;
    int refills = 0;
    testing::internal::CaptureStderr();
    err = parse.parseHeader(&p.parser, TRUE);
    if (err == VORX_OK)
        err = parse.setSchema(&p.parser, nullptr);
    while (err == VORX_OK || err == VORX_BUFFER_END_REACHED) {
        if (err == VORX_BUFFER_END_REACHED) {
            refills++;
            const size_t n = std::min<size_t>(5, stream.size() - fed);
            unsigned int taken = 0;
            if (n == 0 || p.push(Bytes(stream.begin() + fed, stream.begin() + fed + n), &taken) != VORX_OK)
                break;
            fed += taken;
        }
        err = parse.parseNext(&p.parser);
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(VORX_PARSING_COMPLETE, err);
    EXPECT_GT(refills, 50);
    EXPECT_EQ(whole.trace(), p.trace());
}

size_t deliverNothing(void*, size_t, void*)
{
    return 0;
}

/* Where running out of input ends decoding, the trail stays: a header that
 * is not all in the buffer in push mode (its reading cannot be repeated),
 * and a read callback that delivers nothing. */
TEST(Parser, BufferEndThatEndsDecodingKeepsItsTrail)
{
    {
        /* Options follow the header's first byte, and are missing. */
        PushParser p(16, {0xA0});
        testing::internal::CaptureStderr();
        const errorCode err = parse.parseHeader(&p.parser, FALSE);
        const std::string trail = testing::internal::GetCapturedStderr();
        EXPECT_EQ(VORX_BUFFER_END_REACHED, err);
        EXPECT_NE(std::string::npos, trail.find(">Error VORX_BUFFER_END_REACHED")) << trail;
    }
    {
        const Bytes stream = chunkedDocument();
        std::vector<char> storage(16);
        std::memcpy(storage.data(), stream.data(), 10);
        TraceWriter writer;
        Parser parser;
        BinaryBuffer b{storage.data(), storage.size(), 10, {&deliverNothing, nullptr}};
        ASSERT_EQ(VORX_OK, parse.initParser(&parser, b, &writer));
        TraceWriter::fillHandler(&parser.handler);
        testing::internal::CaptureStderr();
        errorCode err = parse.parseHeader(&parser, TRUE);
        if (err == VORX_OK)
            err = parse.setSchema(&parser, nullptr);
        while (err == VORX_OK)
            err = parse.parseNext(&parser);
        const std::string trail = testing::internal::GetCapturedStderr();
        EXPECT_EQ(VORX_UNEXPECTED_ERROR, err);
        EXPECT_NE(std::string::npos, trail.find(">Error VORX_UNEXPECTED_ERROR")) << trail;
        parse.destroyParser(&parser);
    }
}

/* The header's options choose the schema: each call waits for the one
 * before it, and a call refused out of order changes nothing. */
TEST(Parser, CallsOutOfOrderAreRefusedAtOnce)
{
    PushParser p(64, {0x80, 0x40, 0x98, 0x40});
    testing::internal::CaptureStderr();
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.setSchema(&p.parser, nullptr));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.parseNext(&p.parser));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, p.parser.strm.schema);
    EXPECT_EQ(nullptr, p.parser.strm.gStack);

    ASSERT_EQ(VORX_OK, parse.parseHeader(&p.parser, TRUE));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.parseHeader(&p.parser, TRUE));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.parseNext(&p.parser));
    ASSERT_EQ(VORX_OK, parse.setSchema(&p.parser, nullptr));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.setSchema(&p.parser, nullptr));
    EXPECT_EQ(VORX_INCONSISTENT_PROC_STATE, parse.parseHeader(&p.parser, TRUE));
    errorCode err;
    while ((err = p.next()) == VORX_OK) {
    }
    EXPECT_EQ(VORX_PARSING_COMPLETE, err);
    EXPECT_EQ("SD\nSE\t\ta\t\nEE\nED\n", p.trace());
}

} // namespace
