#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "bitString.h"
#include "documentWriter.h"
#include "parserHarness.h"
#include "traceWriter.h"

namespace {

EXIOptions options(unsigned char enumOpt = 0, unsigned char preserve = 0, SchemaIdMode mode = SCHEMA_ID_ABSENT)
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.enumOpt = enumOpt;
    opts.preserve = preserve;
    opts.schemaIDMode = mode;
    return opts;
}

const unsigned char ALIGNMENTS[] = {0, ENUM_OPT_BYTE_ALIGNMENT};

/* Writes a document with `write`, bit-packed and byte-aligned, the other
 * options those of `base`, and round-trips it. */
template <typename Write>
void roundTripBothAlignments(const EXIOptions& base, Write write)
{
    for (unsigned char align : ALIGNMENTS) {
        SCOPED_TRACE(align);
        EXIOptions opts = base;
        opts.enumOpt |= align;
        Document d(opts);
        write(d);
        expectRoundTrip(d, opts);
    }
}

/* Attributes, nested and repeated names, values that come again under the
 * same name (local hits) and under another (global hits), a namespace of
 * its own, mixed content and an empty value. */
TEST(BodyDecodeRoundTrip, SchemaLessDocument)
{
    roundTripBothAlignments(options(), [](Document& d) {
        d.se("", "root").at("", "a").str("1").at("", "b").str("x");
        d.se("", "item").at("", "id").str("1").str("alpha").ee();
        d.se("", "item").at("", "id").str("2").str("beta").ee();
        d.se("", "item").at("", "id").str("1").str("alpha").ee();
        d.se("", "other").at("", "id").str("beta").str("alpha").ee();
        d.se("urn:p", "el").at("urn:p", "at").str("v").at(XSI, "nil").str("true").ee();
        d.se("urn:p", "el").at("urn:p", "at").str("").ee();
        d.se("", "item").ee();
        d.str("tail text");
        d.ee();
    });
}

/* Preserve.prefixes: NS events, an element whose prefix its own NS
 * declares (the stream holds none for it yet), then prefixes of a URI
 * with one and with two prefixes. */
TEST(BodyDecodeRoundTrip, PrefixesAndNamespaceDeclarations)
{
    roundTripBothAlignments(options(0, PRESERVE_PREFIXES), [](Document& d) {
        d.se("urn:a", "root", "a", nullptr).ns("urn:a", "a", true).ns("urn:b", "b", false);
        d.at("urn:a", "x", "a").str("1").at("urn:b", "y", "b").str("2");
        d.se("urn:a", "child", "a").ns("urn:a", "a2", false);
        d.se("urn:a", "c", "a2").at("urn:a", "x", "a2").str("1").ee();
        d.se("urn:a", "c", "a").ee();
        d.ee();
        d.se("", "plain", "").ee();
        d.ee();
    });
}

/* The fragment grammar learns each new top-level element (EXI 1.0 §8.4.2):
 * the second a is SE(qname) at the first level. */
TEST(BodyDecodeRoundTrip, FragmentWithTwoTopLevelElements)
{
    for (unsigned char preserve : {0, PRESERVE_PREFIXES}) {
        SCOPED_TRACE(preserve);
        const char* empty = preserve ? "" : nullptr;
        roundTripBothAlignments(options(ENUM_OPT_FRAGMENT, preserve), [empty](Document& d) {
            d.se("", "a", empty).str("1").ee();
            d.se("", "b", empty).se("", "a", empty).ee().ee();
            d.se("", "a", empty).str("1").ee();
            d.se("", "b", empty).ee();
        });
    }
}

VORXDateTime dateTimeOf(int year, int month, int day, int hour, int minute, int second, int zone)
{
    VORXDateTime dt{};
    dt.dateTime.tm_year = year - 1900;
    dt.dateTime.tm_mon = month - 1;
    dt.dateTime.tm_mday = day;
    dt.dateTime.tm_hour = hour;
    dt.dateTime.tm_min = minute;
    dt.dateTime.tm_sec = second;
    dt.TimeZone = (int16_t)zone;
    dt.presenceMask = TZONE_PRESENCE;
    return dt;
}

/* Built-in types through xsi:type: each value is read by its type's
 * representation, a list item by item, a bounded integer as its offset;
 * an unknown type keeps the element's grammar, and xsi:nil in a type
 * grammar puts the element in nil mode. */
TEST(BodyDecodeRoundTrip, TypedValuesThroughXsiType)
{
    roundTripBothAlignments(options(0, 0, SCHEMA_ID_EMPTY), [](Document& d) {
        d.se("", "root");
        d.se("", "v").type(XSD, "int").integer(-5).ee();
        d.se("", "v").type(XSD, "boolean").boolean_(TRUE).ee();
        d.se("", "v").type(XSD, "decimal").dec(-123456, -3).ee();
        d.se("", "v").type(XSD, "double").flt(123, -2).ee();
        d.se("", "v").type(XSD, "dateTime").dateTime(dateTimeOf(2009, 4, 1, 12, 34, 56, 0)).ee();
        d.se("", "v").type(XSD, "base64Binary").binary({0x00, 0xFF, 0x10}).ee();
        d.se("", "v").type(XSD, "hexBinary").binary({}).ee();
        d.se("", "v").type(XSD, "NMTOKENS").list(VALUE_TYPE_STRING_CLASS, 4).str("a").str("b").str("a").str("").ee();
        d.se("", "v").type(XSD, "byte").integer(-128).ee();
        d.se("", "v").type(XSD, "byte").integer(127).ee();
        d.se("", "v").type(XSD, "unsignedShort").integer(65535).ee();
        d.se("", "v").type(XSD, "string").str("alpha").ee();
        d.se("", "v").type(XSD, "noSuchType").str("alpha").ee();
        d.se("", "v").type(XSD, "int").at(XSI, "nil").boolean_(TRUE).ee();
        d.se("", "v").type(XSD, "int").at(XSI, "nil").boolean_(FALSE).integer(7).ee();
        d.ee();
    });
}

/* Undeclared events in non-strict type grammars (EXI 1.0 §8.5.4.4.1): EE
 * where the rule has none, SE(*) and untyped CH, which move the element
 * into content2; anyType's own wildcards at the first level. */
TEST(BodyDecodeRoundTrip, UndeclaredEventsInTypeGrammars)
{
    roundTripBothAlignments(options(0, 0, SCHEMA_ID_EMPTY), [](Document& d) {
        d.se("", "root");
        d.se("", "v").type(XSD, "int").ee();
        d.se("", "v").type(XSD, "int").se("", "c").ee().str("text").se("", "c").ee().ee();
        d.se("", "v").type(XSD, "boolean").str("not a boolean").ee();
        d.se("", "v").type(XSD, "anyType").at("", "q").str("1").se("", "c").str("in c").ee().str("t").ee();
        d.ee();
    });
}

/* Strict grammars: xsi:type through the strict second level of a type
 * grammar that has named subtypes, typed values at the first level. */
TEST(BodyDecodeRoundTrip, StrictTypeGrammars)
{
    roundTripBothAlignments(options(ENUM_OPT_STRICT, 0, SCHEMA_ID_EMPTY), [](Document& d) {
        d.se("", "root");
        d.se("", "v").type(XSD, "integer").integer(-12345678901LL).ee();
        d.se("", "v").type(XSD, "date").dateTime(dateTimeOf(2009, 4, 1, INT_MIN, INT_MIN, INT_MIN, -3 * 64 - 25)).ee();
        d.ee();
    });
}

/* Nil mode before the content index (anyType, content index 1): the start
 * tag's attribute productions keep their codes and EE takes the code after
 * them. The stream is written out (the encoder's test writes the same
 * bytes): byte-aligned, with the built-in types. */
TEST(BodyDecode, NilModeBeforeTheContentKeepsTheAttributeCodes)
{
    const std::vector<unsigned char> bytes = {
        0x80,
        0x01, 0x02, 'v',        // SE(*): URI 0, new local name v
        0x01,                   // AT(*) at the second level of StartTagContent
        0x03, 0x00, 0x01,       // xsi:type
        0x04, 0x00, 0x0C,       // its value xs:anyType (type 12)
        0x04, 0x01, 0x01,       // escape (4 productions), AT(xsi:nil), TRUE
        0x00, 0x01, 0x02, 'q',  // nil mode, 2 codes: AT(*) with a new name q
        0x03, '1',              // its value
        0x01,                   // EE: the code after the attribute's
    };
    DecodeOutcome out = decodeStream(bytes, DecodeSetup(options(ENUM_OPT_BYTE_ALIGNMENT, 0, SCHEMA_ID_EMPTY)));
    ASSERT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
    const std::vector<std::string> expected = {
        "startDocument",
        "startElement " + shown("", "v", nullptr),
        "attribute " + shown(XSI, "type", nullptr),
        "qnameData " + shown(XSD, "anyType", nullptr),
        "attribute " + shown(XSI, "nil", nullptr),
        "booleanData 1",
        "attribute " + shown("", "q", nullptr),
        "stringData '1'",
        "endElement",
        "endDocument",
    };
    EXPECT_EQ(expected, out.calls);
}

/* valuePartitionCapacity 2: global ids wrap, each new value replacing the
 * oldest, whose local slot goes with it; valueMaxLength 3 keeps longer
 * values out of the tables. */
TEST(BodyDecodeRoundTrip, ValuePartitionsThatWrap)
{
    EXIOptions wrapping = options();
    wrapping.valuePartitionCapacity = 2;
    roundTripBothAlignments(wrapping, [](Document& d) {
        d.se("", "root");
        for (const char* v : {"v1", "v2", "v3", "v1", "v3", "v2", "v2"})
            d.se("", "a").str(v).ee();
        d.se("", "b").at("", "x").str("v2").str("v1").ee();
        d.ee();
    });
    EXIOptions opts = options();
    opts.valueMaxLength = 3;
    Document d(opts);
    d.se("", "r").at("", "x").str("abcd").at("", "y").str("abc").str("abcd");
    d.se("", "r").at("", "x").str("abc").str("abc").ee();
    d.ee();
    expectRoundTrip(d, opts);
}

/* A list whose later items are hits on values its earlier items add: the
 * step is read whole before any of them enters the table, so the hits are
 * resolved against the additions the step will make, wrapping included. */
TEST(BodyDecodeRoundTrip, ListItemsThatHitTheirOwnAdditions)
{
    for (Index capacity : {INDEX_MAX, (Index)2}) {
        SCOPED_TRACE(capacity);
        EXIOptions opts = options(0, 0, SCHEMA_ID_EMPTY);
        opts.valuePartitionCapacity = capacity;
        Document d(opts);
        d.se("", "root").se("", "v").type(XSD, "NMTOKENS");
        d.list(VALUE_TYPE_STRING_CLASS, 7).str("a").str("b").str("a").str("c").str("a").str("b").str("b").ee();
        d.se("", "w").type(XSD, "NMTOKENS").list(VALUE_TYPE_STRING_CLASS, 2).str("b").str("c").ee();
        d.ee();
        expectRoundTrip(d, opts);
    }
}

/* A second xsi:type through AT(*) in the same built-in rule learns no
 * second production (meta bit 0 records the first). */
TEST(BodyDecodeRoundTrip, XsiTypeIsLearnedOncePerRule)
{
    const EXIOptions opts = options();
    Document d(opts);
    d.se("", "v").type(XSD, "t1", nullptr, FALSE).type(XSD, "t2", nullptr, FALSE).ee();
    std::string tables;
    const std::vector<unsigned char> bytes = d.finish(&tables);
    DecodeSetup setup(opts);
    int learned = -1;
    setup.inspect = [&](Parser& p) {
        const EXIGrammar& g = p.strm.schema->grammarTable.grammar[0];
        const DynGrammarRule& startTag = reinterpret_cast<const DynGrammarRule*>(g.rule)[0];
        learned = 0;
        for (Index i = 0; i < startTag.pCount; i++)
            learned += GET_PROD_EXI_EVENT(startTag.production[i].content) == EVENT_AT_QNAME;
        EXPECT_EQ(tables, describeStreamTables(&p.strm));
    };
    DecodeOutcome out = decodeStream(bytes, setup);
    EXPECT_EQ(VORX_PARSING_COMPLETE, out.result);
    EXPECT_EQ(d.calls(), out.calls);
    EXPECT_EQ(1, learned);
}

/* The untyped value of xsi:nil in a schema-less stream is a string and
 * does not put the element in nil mode: content may follow. */
TEST(BodyDecode, UntypedXsiNilIsAString)
{
    const EXIOptions opts = options();
    Document d(opts);
    d.se("", "e").at(XSI, "nil").str("true").str("content").se("", "c").ee().ee();
    expectRoundTrip(d, opts);
}

} // namespace
