/* The static source that vorxg writes compiles, links and serves a stream
 * as the record it was written from does. The fixture's source is written
 * at build time with spare capacity (1 URI, 2 local names, 1 prefix,
 * 3 grammars), so that a stream adds names into static storage. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EXISerializer.h"
#include "parserHarness.h"
#include "schemaFixture.h"
#include "schemaRelease.h"

extern VORXSchema fx_schema;

namespace {

size_t collect(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    out->insert(out->end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* <t:root a="5"><t:root e="y">text</t:root><n:z/></t:root>, n:z being
 * undeclared, so that its URI and name enter the string tables. */
std::vector<unsigned char> encodeSample(VORXSchema* schema)
{
    std::vector<unsigned char> out;
    EXIStream strm;
    char buf[64];
    BinaryBuffer buffer = {buf, sizeof buf, 0, {collect, &out}};
    serialize.initHeader(&strm);
    EXPECT_EQ(serialize.initStream(&strm, buffer, schema), VORX_OK);
    std::string t = "urn:t", root = "root", none, a = "a", e = "e", y = "y", text = "text", n = "urn:new", z = "z";
    auto s = [](std::string& v) { return String{v.empty() ? nullptr : &v[0], v.size()}; };
    String tS = s(t), rootS = s(root), noneS = s(none), aS = s(a), eS = s(e), yS = s(y), textS = s(text), nS = s(n),
           zS = s(z);
    EXITypeClass vt;
    EXPECT_EQ(serialize.exiHeader(&strm), VORX_OK);
    EXPECT_EQ(serialize.startDocument(&strm), VORX_OK);
    EXPECT_EQ(serialize.startElement(&strm, {&tS, &rootS, nullptr}, &vt), VORX_OK);
    EXPECT_EQ(serialize.attribute(&strm, {&noneS, &aS, nullptr}, TRUE, &vt), VORX_OK);
    EXPECT_EQ(serialize.intData(&strm, 5), VORX_OK);
    EXPECT_EQ(serialize.startElement(&strm, {&tS, &rootS, nullptr}, &vt), VORX_OK);
    EXPECT_EQ(serialize.attribute(&strm, {&noneS, &eS, nullptr}, TRUE, &vt), VORX_OK);
    EXPECT_EQ(serialize.stringData(&strm, yS), VORX_OK);
    EXPECT_EQ(serialize.stringData(&strm, textS), VORX_OK);
    EXPECT_EQ(serialize.endElement(&strm), VORX_OK);
    EXPECT_EQ(serialize.startElement(&strm, {&nS, &zS, nullptr}, &vt), VORX_OK);
    EXPECT_EQ(serialize.endElement(&strm), VORX_OK);
    EXPECT_EQ(serialize.endElement(&strm), VORX_OK);
    EXPECT_EQ(serialize.endDocument(&strm), VORX_OK);
    EXPECT_EQ(serialize.closeEXIStream(&strm), VORX_OK);
    return out;
}

TEST(StaticSource, CompiledTablesEncodeAndDecodeLikeTheRecordTheyWereWrittenFrom)
{
    VORXSchema dynamic;
    ASSERT_EQ(buildFixtureSchema(&dynamic), VORX_OK);
    const std::vector<unsigned char> want = encodeSample(&dynamic);
    ASSERT_FALSE(want.empty());

    EXIOptions opts;
    makeDefaultOpts(&opts);
    DecodeSetup setup(opts);
    setup.schema = &dynamic;
    const DecodeOutcome fromDynamic = decodeStream(want, setup);
    EXPECT_EQ(fromDynamic.result, VORX_PARSING_COMPLETE) << fromDynamic.where;

    // Twice each way: what a stream adds to the borrowed static record is
    // gone when it ends.
    setup.schema = &fx_schema;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(encodeSample(&fx_schema), want);
        const DecodeOutcome fromStatic = decodeStream(want, setup);
        EXPECT_EQ(fromStatic.result, VORX_PARSING_COMPLETE) << fromStatic.where;
        EXPECT_EQ(fromStatic.events, fromDynamic.events);
        EXPECT_EQ(fx_schema.uriTable.count, 5u);
        EXPECT_EQ(fx_schema.grammarTable.count, 47u);
    }
    releaseSchema(&dynamic);
}

} // namespace
