/* The options document of the EXI header: written and read back bit for
 * bit, streams of an independent processor with their options in the header
 * decoded and re-encoded byte for byte, and hostile options documents
 * refused. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "bitString.h"
#include "headerEncode.h"
#include "parserHarness.h"
#include "traceFormat.h"
#include "traceReplayer.h"

namespace {

size_t collect(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    out->insert(out->end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* The header of a schema-less stream with these options in it, followed by
 * an empty fragment-free document: SD, ED cannot stand alone, so the body
 * is one empty element. */
std::vector<unsigned char> encodeWithOptions(const EXIOptions& opts, bool cookie, errorCode* result)
{
    std::vector<unsigned char> out;
    EXIStream strm;
    char buf[64];
    BinaryBuffer buffer = {buf, sizeof buf, 0, {collect, &out}};
    serialize.initHeader(&strm);
    strm.header.opts = opts;
    strm.header.has_options = TRUE;
    strm.header.has_cookie = cookie ? TRUE : FALSE;
    errorCode err = serialize.initStream(&strm, buffer, nullptr);
    if (err == VORX_OK)
        err = serialize.exiHeader(&strm);
    if (err == VORX_OK) {
        std::string r = "r";
        String rs{&r[0], 1};
        String empty{nullptr, 0};
        EXITypeClass vt;
        err = serialize.startDocument(&strm);
        if (err == VORX_OK)
            err = serialize.startElement(&strm, {&empty, &rs, &empty}, &vt);
        if (err == VORX_OK)
            err = serialize.endElement(&strm);
        if (err == VORX_OK)
            err = serialize.endDocument(&strm);
    }
    const errorCode closed = serialize.closeEXIStream(&strm);
    *result = err != VORX_OK ? err : closed;
    return out;
}

std::string bitsOf(const std::vector<unsigned char>& bytes, size_t from, size_t count)
{
    std::string s;
    for (size_t i = from; i < from + count && i / 8 < bytes.size(); i++)
        s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

EXIOptions defaults()
{
    EXIOptions o;
    makeDefaultOpts(&o);
    return o;
}

/* The options a header gives back, read from the start of `bytes`. */
errorCode readOptions(const std::vector<unsigned char>& bytes, EXIOptions* opts, std::string* schemaId)
{
    Parser p;
    std::vector<char> buf(bytes.begin(), bytes.end());
    const size_t content = buf.size();
    buf.resize(content < 64 ? 64 : content);
    BinaryBuffer b = {buf.data(), buf.size(), content, {nullptr, nullptr}};
    errorCode err = parse.initParser(&p, b, nullptr);
    if (err == VORX_OK)
        err = parse.parseHeader(&p, FALSE);
    *opts = p.strm.header.opts;
    if (err == VORX_OK && opts->schemaIDMode == SCHEMA_ID_SET)
        *schemaId = std::string(opts->schemaID.str, opts->schemaID.length);
    parse.destroyParser(&p);
    return err;
}

struct BitCase
{
    const char* name;
    EXIOptions opts;
    std::string bits; // of the options document, from bit 8 of the stream
};

TEST(OptionsDocument, BitVectorsWrittenAndReadBack)
{
    std::vector<BitCase> cases;
    cases.push_back({"defaults", defaults(), "0" "11"});
    EXIOptions strict = defaults();
    strict.enumOpt = ENUM_OPT_STRICT;
    cases.push_back({"strict", strict, "0" "10"});
    EXIOptions sample = strict;
    sample.valueMaxLength = 300;
    sample.valuePartitionCapacity = 50;
    // SE header, SE lesscommon, SE uncommon, SE valueMaxLength 2/3 bits, 300,
    // SE valuePartitionCapacity 0/2 bits, 50, EE uncommon, EE lesscommon,
    // SE strict.
    cases.push_back({"strict, valueMaxLength 300, valuePartitionCapacity 50", sample,
                     "0" "00" "00" "010" + octetBits({0xAC, 0x02}) + "00" + octetBits({0x32}) + "1" "10" "01"});
    EXIOptions aligned = defaults();
    aligned.enumOpt = ENUM_OPT_BYTE_ALIGNMENT;
    cases.push_back({"byte-aligned", aligned, "0" "00" "00" "000" "0" "100" "10" "10"});
    EXIOptions pis = defaults();
    pis.preserve = PRESERVE_PIS;
    cases.push_back({"preserve pis", pis, "0" "00" "01" "100" "1" "10"});
    EXIOptions lexical = defaults();
    lexical.preserve = PRESERVE_LEXVALUES;
    // SE(lexicalValues) 2/3, EE preserve 2/2, EE lesscommon 1/1.
    cases.push_back({"preserve lexicalValues", lexical, "0" "00" "01" "010" "10" "1" "10"});
    EXIOptions block = defaults();
    block.blockSize = 1;
    cases.push_back({"blockSize 1", block, "0" "00" "10" + octetBits({0x01}) + "10"});
    EXIOptions empty = defaults();
    empty.schemaIDMode = SCHEMA_ID_EMPTY;
    // SE common 1/2, SE schemaId 2/2, CH 0/1 (xsi:nil at the second level),
    // the empty string (length 0 + 2), then EE header 1/1.
    cases.push_back({"schemaId empty", empty, "0" "01" "10" "0" + octetBits({0x02}) + "1"});
    EXIOptions nil = defaults();
    nil.schemaIDMode = SCHEMA_ID_NIL;
    // SE common 1/2, SE schemaId 2/2, the escape 1/1 to xsi:nil (the only
    // strict second-level entry, 0 bits), TRUE, EE in nil mode in 0 bits,
    // EE common 0/0, EE header 1/1: the byte 0x37.
    cases.push_back({"schemaId nil", nil, "0" "01" "10" "1" "1" "" "1"});

    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.name);
        errorCode err = VORX_OK;
        const std::vector<unsigned char> bytes = encodeWithOptions(c.opts, false, &err);
        ASSERT_EQ(err, VORX_OK);
        ASSERT_GE(bytes.size(), 1u);
        EXPECT_EQ(bytes[0], 0xA0); // 10, options present, final, version 1
        std::string want = c.bits;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_EQ(bitsOf(bytes, 8, want.size()), want);

        EXIOptions back;
        std::string id;
        ASSERT_EQ(readOptions(bytes, &back, &id), VORX_OK);
        EXPECT_EQ(back.enumOpt, c.opts.enumOpt);
        EXPECT_EQ(back.preserve, c.opts.preserve);
        EXPECT_EQ(back.valueMaxLength, c.opts.valueMaxLength);
        EXPECT_EQ(back.valuePartitionCapacity, c.opts.valuePartitionCapacity);
        EXPECT_EQ(back.blockSize, c.opts.blockSize);
        EXPECT_EQ(back.schemaIDMode, c.opts.schemaIDMode);
    }
}

TEST(OptionsDocument, SchemaIdAndCookieRoundTrip)
{
    // A stream naming a schema needs that schema for its body: only the
    // header is written here.
    std::vector<unsigned char> bytes;
    EXIStream strm;
    char buf[64];
    BinaryBuffer buffer = {buf, sizeof buf, 0, {collect, &bytes}};
    serialize.initHeader(&strm);
    std::string ab = "ab";
    strm.header.opts.schemaIDMode = SCHEMA_ID_SET;
    strm.header.opts.schemaID = String{&ab[0], 2};
    strm.header.has_options = TRUE;
    strm.header.has_cookie = TRUE;
    strm.buffer = buffer;
    strm.context = StreamContext{};
    strm.schema = nullptr;
    ASSERT_EQ(encodeHeader(&strm), VORX_OK);
    bytes.insert(bytes.end(), buf, buf + strm.context.bufferIndx + (strm.context.bitPointer != 0));
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "$EXI");
    EXIOptions back;
    std::string id;
    ASSERT_EQ(readOptions(bytes, &back, &id), VORX_OK);
    EXPECT_EQ(back.schemaIDMode, SCHEMA_ID_SET);
    EXPECT_EQ(id, "ab");
}

TEST(OptionsDocument, WriterRefusals)
{
    struct Case
    {
        const char* name;
        EXIOptions opts;
        errorCode want;
    };
    EXIOptions tooLong = defaults();
    tooLong.valueMaxLength = (Index)UINT32_MAX + 1;
    EXIOptions tooMany = defaults();
    tooMany.valuePartitionCapacity = (Index)UINT32_MAX + 7;
    DatatypeRepresentationMap map{};
    EXIOptions withMap = defaults();
    withMap.drMap = &map;
    const Case cases[] = {
        {"valueMaxLength beyond 32 bits", tooLong, VORX_INVALID_VORX_CONFIGURATION},
        {"valuePartitionCapacity beyond 32 bits", tooMany, VORX_INVALID_VORX_CONFIGURATION},
        {"datatype representation map", withMap, VORX_NOT_IMPLEMENTED_YET},
    };
    QuietStdout quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errorCode err = VORX_OK;
        encodeWithOptions(c.opts, false, &err);
        EXPECT_EQ(err, c.want);
    }
}

/* The two contents of a nillable schemaId, read from the header alone. */
TEST(OptionsDocument, SchemaIdNilTrueAndFalse)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        SchemaIdMode mode;
        std::string id;
    };
    const Case cases[] = {
        // <header><common><schemaId xsi:nil="true"/></common></header>
        {"xsi:nil true", {0xA0, 0x37}, SCHEMA_ID_NIL, ""},
        // xsi:nil false keeps schemaId in rule 0: CH 0/1, the new value x
        // (length 1 + 2, then 0x78), EE schemaId and EE common in 0 bits,
        // EE header 1/1.
        {"xsi:nil false, then x", bitsToBytes(octetBits({0xA0}) + "0" "01" "10" "1" "0" "0" + octetBits({0x03, 0x78}) + "1"),
         SCHEMA_ID_SET, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXIOptions back;
        std::string id;
        ASSERT_EQ(readOptions(c.bytes, &back, &id), VORX_OK);
        EXPECT_EQ(back.schemaIDMode, c.mode);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(back.enumOpt, 0);
    }
}

/* Elements of the EXI namespace that no options production names, taken by
 * a wildcard inside uncommon, set nothing: neither where the wildcard of
 * uncommon or of a built-in grammar takes them, nor where a built-in
 * grammar has learned them. */
TEST(OptionsDocument, ElementsTakenByAWildcardSetNoOption)
{
    // The QName of byte: URI 4 of 5 (3 bits, 4 + 1), local-name hit (0)
    // with id 4 of 39 (6 bits).
    const std::string byteName = "101" + octetBits({0x00}) + "000100";
    const std::string bits =
        "0" "00" "00"              // SE header, SE lesscommon, SE uncommon
        "101" + byteName +         // SE(*) 5/3 of uncommon: byte, a new built-in grammar
        "10" + byteName +          // its SE(*) at the second level (EE AT SE CH): byte
        "1" "00"                   // inner byte: escape 1/1, EE 0/2 at the second level
        "0"                        // outer byte: EE 0/1 of its element content
        "101" + byteName +         // SE(*) of uncommon again: byte, its built-in grammar
        "01"                       // the learned SE(byte) 1/2 (after the learned EE)
        "00"                       // inner byte: the learned EE 0/2
        "0"                        // outer byte: EE 0/1
        "110" "10" "10";           // EE uncommon 6/3, EE lesscommon 2/2, EE header 2/2
    // Twice: the grammar learned for byte leaves the options schema with the
    // first reader.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        EXIOptions back;
        std::string id;
        ASSERT_EQ(readOptions(bitsToBytes(octetBits({0xA0}) + bits), &back, &id), VORX_OK);
        EXPECT_EQ(back.enumOpt, 0);
        EXPECT_EQ(back.preserve, 0);
        EXPECT_EQ(back.schemaIDMode, SCHEMA_ID_ABSENT);
    }
}

/* Preserve.lexicalValues from the header: a schema-less stream decodes, one
 * whose schemaId names the built-in types is refused on both sides. */
TEST(OptionsDocument, LexicalValuesOnlyWithoutTypes)
{
    EXIOptions lexical = defaults();
    lexical.preserve = PRESERVE_LEXVALUES;
    errorCode err = VORX_OK;
    const std::vector<unsigned char> schemaLess = encodeWithOptions(lexical, false, &err);
    ASSERT_EQ(err, VORX_OK);
    DecodeSetup setup;
    setup.outOfBand = false;
    DecodeOutcome out = decodeStream(schemaLess, setup);
    EXPECT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[1].local, "r");

    QuietStdout quiet;
    lexical.schemaIDMode = SCHEMA_ID_EMPTY;
    encodeWithOptions(lexical, false, &err);
    EXPECT_EQ(err, VORX_NOT_IMPLEMENTED_YET);
    // lesscommon with preserve lexicalValues as above, then SE common 0/2,
    // SE schemaId 2/2, CH 0/1, the empty string, EE header 1/1; then a body
    // that is never read.
    const std::vector<unsigned char> builtIn =
        bitsToBytes(octetBits({0xA0}) + "0" "00" "01" "010" "10" "1" "00" "10" "0" + octetBits({0x02}) + "1" +
                    octetBits({0x00, 0x00}));
    out = decodeStream(builtIn, setup);
    EXPECT_EQ(out.result, VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(out.where, "setSchema");
}

TEST(OptionsDocument, OneByteAPerReadCallback)
{
    EXIOptions opts = defaults();
    opts.enumOpt = ENUM_OPT_BYTE_ALIGNMENT;
    opts.valueMaxLength = 300;
    opts.preserve = PRESERVE_PREFIXES;
    errorCode err = VORX_OK;
    const std::vector<unsigned char> bytes = encodeWithOptions(opts, true, &err);
    ASSERT_EQ(err, VORX_OK);
    DecodeSetup setup;
    setup.outOfBand = false;
    setup.feed = Feed::CALLBACK;
    setup.maxChunk = 1;
    setup.bufLen = 16;
    const DecodeOutcome out = decodeStream(bytes, setup);
    EXPECT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[1].local, "r");
}

/* Options documents an attacker might send: each an error code. The
 * stream bits follow the header byte A0; the last case is the positive
 * control. */
TEST(OptionsDocument, HostileDocumentsAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bits;
        bool wantOk;
    };
    const Case cases[] = {
        {"truncated inside uncommon", "0" "00" "0", false},
        // SE(*) with the new local name x in the empty namespace.
        {"root is not header", "1" "001" + octetBits({0x02, 0x78}) + "00000000", false},
        // valueMaxLength of 2^32: beyond the unsigned 32-bit field.
        {"valueMaxLength out of range", "0" "00" "0" "010" + octetBits({0x80, 0x80, 0x80, 0x80, 0x10}), false},
        // blockSize 0: a block holds at least one value.
        {"blockSize 0", "0" "00" "10" + octetBits({0x00}) + "0" "11", false},
        // schemaId with a length far beyond the input.
        {"schemaId longer than the input", "0" "01" "10" "0" + octetBits({0xFF, 0xFF, 0x03}) + "0110", false},
        {"positive control: strict", "0" "10", true},
    };
    QuietStdout quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = bitsToBytes(octetBits({0xA0}) + c.bits);
        EXIOptions back;
        std::string id;
        const errorCode err = readOptions(bytes, &back, &id);
        if (c.wantOk)
            EXPECT_EQ(err, VORX_OK);
        else
            EXPECT_NE(err, VORX_OK);
    }
}

TEST(OptionsDocument, HeaderCorpusDecodesAndEncodesByteForByte)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found at " << conformanceDir();
    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(loadManifest(conformanceDir() + "/header/manifest.tsv", rows, &error)) << error;
    ASSERT_EQ(rows.size(), 50u);
    for (const ConformanceRow& row : rows) {
        SCOPED_TRACE(row.caseName + " " + row.optionSet);
        std::vector<TraceEvent> events;
        ASSERT_TRUE(loadTrace(row.eventsPath, events, &error)) << error;
        std::string raw;
        ASSERT_TRUE(readFileBytes(row.exiPath, raw));
        const std::vector<unsigned char> expected(raw.begin(), raw.end());

        DecodeSetup setup;
        setup.outOfBand = false;
        const DecodeOutcome out = decodeStream(expected, setup);
        EXPECT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
        EXPECT_EQ(out.events, events);

        ReplayHeader header;
        header.optionsDocument = true;
        header.cookie = row.optionSet.rfind("hdr-cookie-", 0) == 0;
        std::vector<unsigned char> actual;
        std::string message;
        ASSERT_EQ(replayTrace(events, rowOptions(row), actual, true, &message, nullptr, header), VORX_OK) << message;
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
