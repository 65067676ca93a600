#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bitString.h"
#include "dynamicArray.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "parserHarness.h"
#include "schemaRelease.h"
#include "traceFormat.h"

/* Streams written to break the decoder: every one must end in an error
 * code, with no crash, no hang and memory bounded by the input (the suite
 * runs under AddressSanitizer, which would also refuse an allocation of a
 * length taken from the stream). */

namespace {

/* A byte-aligned body, where every field is whole bytes, after the header
 * byte 0x80. */
struct Body
{
    std::vector<unsigned char> bytes{0x80};

    Body& b(std::initializer_list<unsigned int> values)
    {
        for (unsigned int v : values)
            bytes.push_back((unsigned char)v);
        return *this;
    }
    /* An EXI Unsigned Integer: 7-bit groups, least significant first. */
    Body& uint(uint64_t v)
    {
        do {
            unsigned char group = v & 0x7F;
            v >>= 7;
            bytes.push_back(group | (v ? 0x80 : 0));
        } while (v);
        return *this;
    }
    /* A string after its length plus `bias`: 0 for URIs and prefixes, 1
     * for a new local name, 2 for a new value (EXI 1.0 §7.3). */
    Body& str(const std::string& s, unsigned int bias = 0)
    {
        uint(s.size() + bias);
        for (char c : s)
            bytes.push_back((unsigned char)c);
        return *this;
    }
    Body& local(const std::string& s) { return str(s, 1); }
    Body& value(const std::string& s) { return str(s, 2); }
    /* SE(*) of the document grammar with a new local name in URI 0. */
    static Body element(const char* name)
    {
        Body body;
        body.b({0x01}).local(name);
        return body;
    }
};

/* The start of <v xsi:type="xs:T"> in a built-in types stream, byte-aligned:
 * the element continues in the grammar of built-in type `typeId`, its first
 * CH at code 0. */
Body typedElement(unsigned int typeId)
{
    Body body = Body::element("v");
    body.b({0x01});       // AT(*) at the second level of StartTagContent
    body.b({0x03, 0x00}); // URI 2 (xsi), local-name hit
    body.b({0x01});       // "type"
    body.b({0x04, 0x00}); // the type QName: URI 3 (XML Schema), hit
    body.b({typeId});     // its local-name id, which is the type id
    body.b({0x00});       // CH, code 0 of the type grammar
    return body;
}

/* A schema of the built-in types whose simple types the test changes:
 * ID (2) gets the enumeration a b c, NMTOKEN (6) the single value "only"
 * (so that its values take no bits), byte (16) the range -128 to 100. */
struct AlteredTypes
{
    VORXSchema schema{};
    String idValues[3];
    String onlyValue[1];
    char chars[8] = {'a', 'b', 'c', 'o', 'n', 'l', 'y'};

    AlteredTypes()
    {
        EXPECT_EQ(VORX_OK, initSchema(&schema, INIT_SCHEMA_SCHEMA_ENABLED));
        EXPECT_EQ(VORX_OK, createDocGrammar(&schema, nullptr, 0));
        for (int i = 0; i < 3; i++)
            idValues[i] = String{&chars[i], 1};
        onlyValue[0] = String{&chars[3], 4};
        SimpleType* types = schema.simpleTypeTable.sType;
        types[2].content |= TYPE_FACET_ENUMERATION;
        types[6].content |= TYPE_FACET_ENUMERATION;
        types[16].max = 100;
        /* Sorted by type id. */
        EnumDefinition id{2, idValues, 3}, only{6, onlyValue, 1};
        Index at = 0;
        EXPECT_EQ(VORX_OK, addDynEntry(&schema.enumTable.dynArray, &id, &at));
        EXPECT_EQ(VORX_OK, addDynEntry(&schema.enumTable.dynArray, &only, &at));
        /* Completed as grammar generation leaves a schema: every table's
         * static count recorded, so that a stream cuts it back to this. */
        schema.uriTable.dynArray.chunkEntries = schema.uriTable.count;
        for (SmallIndex u = 0; u < schema.uriTable.count; u++) {
            schema.uriTable.uri[u].lnTable.dynArray.chunkEntries = schema.uriTable.uri[u].lnTable.count;
            schema.uriTable.uri[u].pfxTable.dynArray.chunkEntries = schema.uriTable.uri[u].pfxTable.count;
        }
    }
    ~AlteredTypes() { releaseSchema(&schema); }
};

enum class SchemaUse
{
    NONE,         // schema-less
    BUILT_IN,     // SCHEMA_ID_EMPTY
    ALTERED_TYPES // AlteredTypes, borrowed
};

struct HostileCase
{
    const char* what;
    std::vector<unsigned char> bytes;
    unsigned char enumOpt;
    unsigned char preserve;
    SchemaUse schema;
    errorCode expected;         // without a read callback, all bytes at hand
    errorCode expectedCallback; // through a read callback
    /* A valid value for the last byte, which is the faulty field: with it
     * the decode must get past that field (and run dry). -1: no control. */
    int validLast = -1;
};

constexpr unsigned char ALIGNED = ENUM_OPT_BYTE_ALIGNMENT;
constexpr unsigned char PFX = PRESERVE_PREFIXES;
constexpr errorCode INVALID = VORX_INVALID_EXI_INPUT;
constexpr errorCode DRY = VORX_BUFFER_END_REACHED;
constexpr errorCode SHORT = VORX_UNEXPECTED_ERROR;
constexpr errorCode BEYOND = VORX_NOT_IMPLEMENTED_YET;

std::vector<HostileCase> hostileCases()
{
    const uint64_t huge = (uint64_t)1 << 62;
    /* 2^70 as an Unsigned Integer: ten empty groups, then bit 70. */
    const std::initializer_list<unsigned int> twoPow70 = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                          0x80, 0x80, 0x80, 0x80, 0x01};
    const std::initializer_list<unsigned int> twoPow64 = {0x80, 0x80, 0x80, 0x80, 0x80,
                                                          0x80, 0x80, 0x80, 0x80, 0x02};
    std::string elevenGroups = "01";
    for (unsigned int octet : twoPow70)
        elevenGroups += bitsOf(octet, 8);

    return {
        // String-table ids: a fourth URI makes the field 3 bits, whose 7 names id 6.
        {"URI id beyond the table", Body().b({0x00}).str("u").local("a").b({0x02, 0x07}).bytes, ALIGNED, 0,
         SchemaUse::NONE, INVALID, INVALID, 0x01},
        {"local-name id beyond the table", Body().b({0x04, 0x00, 0x3F}).bytes, ALIGNED, 0, SchemaUse::BUILT_IN,
         INVALID, INVALID, 0x0E},
        {"local-name hit on an empty table", Body().b({0x01, 0x00}).bytes, ALIGNED, 0, SchemaUse::NONE, INVALID,
         INVALID, 0x02},
        {"local-name hit on an empty table, bit-packed", bitsToBytes("10000000 01 00000000"), 0, 0, SchemaUse::NONE,
         INVALID, INVALID},
        // Two NS events give URI 0 three prefixes; the QName's 2-bit prefix id 3.
        {"QName prefix id beyond the prefixes",
         Body::element("a").b({0x02, 0x01, 0x00}).str("p").b({0x00, 0x02, 0x01, 0x00}).str("q").b({0x00})
             .b({0x03, 0x01, 0x00, 0x03}).bytes,
         ALIGNED, PFX, SchemaUse::NONE, INVALID, INVALID, 0x02},
        {"NS prefix id beyond the prefixes", Body::element("a").b({0x02, 0x01, 0x00}).str("p").b({0x00})
                                                  .b({0x02, 0x01, 0x03}).bytes,
         ALIGNED, PFX, SchemaUse::NONE, INVALID, INVALID, 0x02},
        {"Boolean byte other than 0 or 1", Body::element("a").b({0x02, 0x01, 0x01, 0x02}).bytes, ALIGNED, PFX,
         SchemaUse::NONE, INVALID, INVALID, 0x01},
        // Values: three attribute values, then a global hit with id 3.
        {"global value id beyond the table",
         Body::element("a").b({0x01, 0x01}).local("b").value("1").b({0x01, 0x01, 0x01}).local("c").value("2")
             .b({0x02, 0x01, 0x01}).local("d").value("3").b({0x03, 0x01, 0x01}).local("e").b({0x01, 0x03}).bytes,
         ALIGNED, 0, SchemaUse::NONE, INVALID, INVALID, 0x02},
        {"local value hit on a name without values", Body::element("a").b({0x03, 0x00}).bytes, ALIGNED, 0,
         SchemaUse::NONE, INVALID, INVALID, 0x02},
        {"global value hit on an empty table", Body::element("a").b({0x03, 0x01}).bytes, ALIGNED, 0,
         SchemaUse::NONE, INVALID, INVALID, 0x02},
        // Three CH values of a, then a local hit on slot 3 of its 3.
        {"local value slot beyond the partition",
         Body::element("a").b({0x03}).value("x").b({0x01, 0x01}).value("y").b({0x00}).value("z").b({0x00, 0x00, 0x03})
             .bytes,
         ALIGNED, 0, SchemaUse::NONE, INVALID, INVALID, 0x02},
        // Lengths and counts.
        // A length beyond 64 bits is no malformed field, but more than the
        // codec holds.
        {"local-name length 2^70", Body().b({0x01}).b(twoPow70).bytes, ALIGNED, 0, SchemaUse::NONE, BEYOND, BEYOND},
        {"local-name length 2^70, bit-packed", bitsToBytes("10000000" + elevenGroups), 0, 0, SchemaUse::NONE, BEYOND,
         BEYOND},
        {"huge local-name length", Body().b({0x01}).uint(huge).b({'a', 'b'}).bytes, ALIGNED, 0, SchemaUse::NONE, DRY,
         SHORT},
        {"largest local-name length", Body().b({0x01}).uint(UINT64_MAX).b({'a', 'b'}).bytes, ALIGNED, 0,
         SchemaUse::NONE, DRY, SHORT},
        {"largest value length", Body::element("a").b({0x03}).uint(UINT64_MAX).b({'a', 'b'}).bytes, ALIGNED, 0,
         SchemaUse::NONE, DRY, SHORT},
        {"huge URI length", Body().b({0x00}).uint(huge).b({'a', 'b'}).bytes, ALIGNED, 0, SchemaUse::NONE, DRY, SHORT},
        {"huge value length", Body::element("a").b({0x03}).uint(huge).b({'a', 'b'}).bytes, ALIGNED, 0,
         SchemaUse::NONE, DRY, SHORT},
        {"huge binary length", typedElement(14).uint(huge).b({1, 2, 3}).bytes, ALIGNED, 0, SchemaUse::BUILT_IN, DRY,
         SHORT},
        {"huge list count", typedElement(7).uint((uint64_t)1 << 31).value("a").value("b").bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, DRY, SHORT},
        {"list count of 2^40", typedElement(7).uint((uint64_t)1 << 40).bytes, ALIGNED, 0, SchemaUse::BUILT_IN,
         INVALID, INVALID},
        {"list count of 2^40 with zero-width items", typedElement(7).uint((uint64_t)1 << 40).bytes, ALIGNED, 0,
         SchemaUse::ALTERED_TYPES, INVALID, INVALID},
        // Typed values beyond 64 bits (built-in types 30 integer, 44
        // unsignedLong, 34 nonNegativeInteger, 19 decimal): the last byte
        // ends the number.
        {"integer 2^63", typedElement(30).b({0x00}).uint((uint64_t)1 << 63).bytes, ALIGNED, 0, SchemaUse::BUILT_IN,
         BEYOND, BEYOND, 0x00},
        {"integer -2^63 - 1", typedElement(30).b({0x01}).uint((uint64_t)1 << 63).bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, BEYOND, BEYOND, 0x00},
        {"unsignedLong 2^63 + 1", typedElement(44).uint(((uint64_t)1 << 63) + 1).bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, BEYOND, BEYOND, 0x00},
        {"unsignedLong 2^64", typedElement(44).b(twoPow64).bytes, ALIGNED, 0, SchemaUse::BUILT_IN, BEYOND, BEYOND,
         0x00},
        {"nonNegativeInteger 2^70", typedElement(34).b(twoPow70).bytes, ALIGNED, 0, SchemaUse::BUILT_IN, BEYOND,
         BEYOND, 0x00},
        {"decimal integral 2^64", typedElement(19).b({0x00}).b(twoPow64).b({0x00}).bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, BEYOND, BEYOND},
        {"decimal fraction 2^70", typedElement(19).b({0x00, 0x00}).b(twoPow70).bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, BEYOND, BEYOND, 0x00},
        {"decimal 2^63", typedElement(19).b({0x00}).uint((uint64_t)1 << 63).b({0x00}).bytes, ALIGNED, 0,
         SchemaUse::BUILT_IN, BEYOND, BEYOND},
        // Typed values against their types' bounds.
        {"bounded-integer offset beyond its range", typedElement(16).b({0xFF}).bytes, ALIGNED, 0,
         SchemaUse::ALTERED_TYPES, INVALID, INVALID, 0xE4},
        {"enumeration index beyond the values", typedElement(2).b({0x03}).bytes, ALIGNED, 0,
         SchemaUse::ALTERED_TYPES, INVALID, INVALID, 0x02},
        // Event codes: ElementContent of a with EE and a learned CH takes codes
        // 0 to 2 (the escape) in 2 bits; 3 lies above the escape.
        {"first-level code above the escape",
         Body::element("a").b({0x03}).value("x").b({0x01, 0x01}).value("y").b({0x03}).bytes, ALIGNED, 0,
         SchemaUse::NONE, INVALID, INVALID, 0x02},
        {"second-level code beyond the entries", Body::element("a").b({0x07}).bytes, ALIGNED, PFX, SchemaUse::NONE,
         VORX_INCONSISTENT_PROC_STATE, VORX_INCONSISTENT_PROC_STATE, 0x04},
    };
}

DecodeSetup setupFor(const HostileCase& c, VORXSchema* altered)
{
    DecodeSetup setup;
    setup.opts.enumOpt = c.enumOpt;
    setup.opts.preserve = c.preserve;
    if (c.schema == SchemaUse::BUILT_IN)
        setup.opts.schemaIDMode = SCHEMA_ID_EMPTY;
    if (c.schema == SchemaUse::ALTERED_TYPES)
        setup.schema = altered;
    return setup;
}

TEST(DecodeHostile, EveryCaseEndsInItsErrorCode)
{
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.what);
        for (Feed feed : {Feed::WHOLE, Feed::BYTE_BY_BYTE, Feed::CALLBACK}) {
            SCOPED_TRACE(feed == Feed::WHOLE ? "whole" : feed == Feed::CALLBACK ? "callback" : "byte by byte");
            AlteredTypes altered;
            DecodeSetup setup = setupFor(c, &altered.schema);
            setup.feed = feed;
            DecodeOutcome out = decodeStream(c.bytes, setup);
            EXPECT_EQ(feed == Feed::CALLBACK ? c.expectedCallback : c.expected, out.result) << out.where;
            EXPECT_EQ("parseNext", out.where);
        }
        if (c.validLast >= 0) {
            std::vector<unsigned char> control = c.bytes;
            control.back() = (unsigned char)c.validLast;
            AlteredTypes altered;
            EXPECT_EQ(DRY, decodeStream(control, setupFor(c, &altered.schema)).result) << "control";
        }
    }
}

/* The positive twins of two cases above: the altered types decode when the
 * stream keeps within them. */
TEST(DecodeHostile, ZeroWidthListItemsAreOneValueRepeated)
{
    /* Three items in no bits, then EE of the type grammar; ED takes no bits. */
    Body body = typedElement(7).uint(3).b({0x00});
    AlteredTypes altered;
    DecodeSetup setup;
    setup.opts.enumOpt = ALIGNED;
    setup.schema = &altered.schema;
    DecodeOutcome out = decodeStream(body.bytes, setup);
    ASSERT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
    const std::vector<std::string> expected = {"listData 1 3",     "stringData 'only'", "stringData 'only'",
                                               "stringData 'only'", "endElement",        "endDocument"};
    ASSERT_GE(out.calls.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(out.calls.end() - expected.size(), out.calls.end()));
}

/* Inputs the fuzz target (fuzz/parse_fuzz.cpp) found. */
TEST(DecodeHostile, FuzzFindings)
{
    /* A $EXI cookie broken after its first byte. Pushed whole, the header
     * is refused; a header cut short before parseHeader runs dry there, as
     * header reading keeps no saved position (the fuzz oracle had fed it one
     * byte and taken the two outcomes for a fault). */
    const std::vector<unsigned char> brokenCookie = {0x24, 0x40, 0x98, 0x71, 0x13, 0x03, 0x13, 0x23, 0x33, 0x43,
                                                     0x53, 0x63, 0xbb, 0xb9, 0x73, 0x2b, 0xc3, 0x26, 0x36, 0x40};
    DecodeSetup setup;
    DecodeOutcome whole = decodeStream(brokenCookie, setup);
    EXPECT_EQ(VORX_INVALID_EXI_HEADER, whole.result);
    EXPECT_EQ("parseHeader", whole.where);
    setup.feed = Feed::BYTE_BY_BYTE;
    setup.headerBytes = 6;
    EXPECT_EQ(VORX_INVALID_EXI_HEADER, decodeStream(brokenCookie, setup).result);
    setup.headerBytes = 1;
    EXPECT_EQ(VORX_BUFFER_END_REACHED, decodeStream(brokenCookie, setup).result);
}

/* Every strict prefix of a stream runs dry: without a read callback the
 * step is refused with VORX_BUFFER_END_REACHED having made no callback of
 * its own; with one the short refill ends the decode. */
TEST(DecodeHostile, TruncationAtEveryByte)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found in " << conformanceDir();
    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(loadManifest(conformanceDir() + "/manifest.tsv", rows, &error)) << error;
    const char* const wanted[] = {"bitpacked", "bytealigned", "prefixes", "vpc2", "fragment", "bytealigned-prefixes"};
    for (const char* optionSet : wanted) {
        /* The longest stream of the option set below 400 bytes, else its
         * shortest: names and values to cut into, at a bounded cost. */
        const ConformanceRow* row = nullptr;
        size_t rowSize = 0;
        for (const ConformanceRow& r : rows) {
            std::string bytes;
            if (r.optionSet != optionSet || !readFileBytes(r.exiPath, bytes))
                continue;
            const bool better = row == nullptr || (bytes.size() < 400 ? rowSize >= 400 || bytes.size() > rowSize
                                                                      : rowSize >= 400 && bytes.size() < rowSize);
            if (better) {
                row = &r;
                rowSize = bytes.size();
            }
        }
        ASSERT_NE(nullptr, row) << optionSet;
        SCOPED_TRACE(row->caseName + "/" + row->optionSet);
        std::string bytes;
        ASSERT_TRUE(readFileBytes(row->exiPath, bytes));
        const std::vector<unsigned char> stream = toBytes(bytes);
        DecodeOutcome whole = decodeStream(stream, DecodeSetup(rowOptions(*row)));
        ASSERT_EQ(VORX_PARSING_COMPLETE, whole.result);
        for (size_t n = 1; n < stream.size(); n++) {
            const std::vector<unsigned char> prefix(stream.begin(), stream.begin() + n);
            DecodeOutcome cut = decodeStream(prefix, DecodeSetup(rowOptions(*row)));
            ASSERT_EQ(VORX_BUFFER_END_REACHED, cut.result) << n << " bytes";
            ASSERT_LT(cut.calls.size(), whole.calls.size());
            ASSERT_TRUE(std::equal(cut.calls.begin(), cut.calls.end(), whole.calls.begin())) << n << " bytes";
            DecodeSetup refilled(rowOptions(*row));
            refilled.feed = Feed::CALLBACK;
            DecodeOutcome viaCallback = decodeStream(prefix, refilled);
            ASSERT_EQ(VORX_UNEXPECTED_ERROR, viaCallback.result) << n << " bytes";
        }
    }
}

} // namespace
