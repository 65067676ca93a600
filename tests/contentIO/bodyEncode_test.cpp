#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "allocationFailures.h"
#include "documentWriter.h"
#include "nameIndex.h"
#include "parserHarness.h"

namespace {

/* Rules and local-name tables past NAME_INDEX_MIN_ENTRIES are searched
 * through the stream's index, smaller ones by a scan: both must choose the
 * same productions. Every event code the decoder reads names a production
 * by its position, so a wrong choice shows as other events or tables. */
TEST(BodyEncode, LargeLearnedRulesCodeAsSmallOnes)
{
    const int names = 3 * NAME_INDEX_MIN_ENTRIES;
    const std::string ns = "urn:many";
    struct Case
    {
        const char* what;
        unsigned char enumOpt;
        unsigned char preserve;
        /* The names' first characters: the index keys names by their
         * UTF-8 bytes. */
        const char* stem;
        Index valuePartitionCapacity;
    };
    const Case cases[] = {
        {"bit-packed", 0, 0, "c", INDEX_MAX},
        {"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, 0, "c", INDEX_MAX},
        {"prefixes", 0, PRESERVE_PREFIXES, "c", INDEX_MAX},
        {"multi-byte names, values wrapping at 3", 0, 0, "\u00e7\u65e5\U0001F600", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.enumOpt = c.enumOpt;
        opts.preserve = c.preserve;
        opts.valuePartitionCapacity = c.valuePartitionCapacity;
        const std::string stem = c.stem;
        const char* pfx = c.preserve != 0 ? "m" : nullptr;
        const char* none = c.preserve != 0 ? "" : nullptr; /* the empty namespace's prefix */
        Document doc(opts);
        /* The root's prefix is declared after it: the decoder reports none. */
        doc.se(ns, "root", pfx, nullptr);
        if (c.preserve != 0)
            doc.ns(ns, "m", true);
        /* Children first learned, then met again in another order, with
         * text between them once the content rule is large. */
        for (int i = 0; i < names; i++)
            doc.se(ns, stem + std::to_string(i), pfx).ee();
        for (int i = names; i-- > 0;) {
            doc.se(ns, stem + std::to_string(i), pfx).ee();
            if (i % 5 == 0)
                doc.str("t" + std::to_string(i % 2));
        }
        /* Attributes in a start tag: learned, met again, one of them coded
         * as not schema-typed, which learns its name once more. */
        for (int round = 0; round < 2; round++) {
            doc.se("", "holder", none);
            for (int i = 0; i < names; i++)
                doc.at("", stem + "a" + std::to_string(round == 0 ? i : names - 1 - i), none).str("v");
            doc.at("", stem + "a3", none, FALSE).str("w");
            doc.at("", stem + "a3", none).str("x");
            doc.se("", "inner", none).ee().ee();
        }
        doc.ee();
        expectRoundTrip(doc, opts);
    }
}

size_t appendBytes(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    out->insert(out->end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* Children past the index threshold, learned and met again, and an
 * attribute of each. */
errorCode encodeManyChildren(std::vector<unsigned char>& out)
{
    out.clear();
    EXIStream strm{};
    char buffer[64];
    BinaryBuffer b{buffer, sizeof buffer, 0, {appendBytes, &out}};
    serialize.initHeader(&strm);
    errorCode err = serialize.initStream(&strm, b, nullptr);
    const int names = NAME_INDEX_MIN_ENTRIES + 4;
    std::vector<std::string> text;
    for (int i = 0; i < names; i++)
        text.push_back("n" + std::to_string(i));
    auto string = [](const std::string& t) { return String{const_cast<CharType*>(t.c_str()), (Index)t.size()}; };
    String empty{nullptr, 0};
    const std::string rootText = "root", value = "v";
    String root = string(rootText), v = string(value);
    EXITypeClass vt;
    if (err == VORX_OK)
        err = serialize.exiHeader(&strm);
    if (err == VORX_OK)
        err = serialize.startDocument(&strm);
    if (err == VORX_OK)
        err = serialize.startElement(&strm, QName{&empty, &root, nullptr}, &vt);
    for (int round = 0; round < 2; round++) {
        for (int i = 0; err == VORX_OK && i < names; i++) {
            String n = string(text[round == 0 ? i : names - 1 - i]);
            err = serialize.startElement(&strm, QName{&empty, &n, nullptr}, &vt);
            if (err == VORX_OK)
                err = serialize.attribute(&strm, QName{&empty, &n, nullptr}, TRUE, &vt);
            if (err == VORX_OK)
                err = serialize.stringData(&strm, v);
            if (err == VORX_OK)
                err = serialize.endElement(&strm);
        }
    }
    if (err == VORX_OK)
        err = serialize.endElement(&strm);
    if (err == VORX_OK)
        err = serialize.endDocument(&strm);
    const errorCode closed = serialize.closeEXIStream(&strm);
    return err != VORX_OK ? err : closed;
}

/* An index the heap refuses is no index: the encoder scans instead, and the
 * bytes stay the same; a refusal anywhere else fails the encoding. */
TEST(BodyEncode, RefusedIndexesFallBackToTheScan)
{
    std::vector<unsigned char> reference, out;
    ASSERT_EQ(VORX_OK, encodeManyChildren(reference));
    unsigned long succeeded = 0;
    refuseEachRequest(
        [&] {
            QuietStdout quiet;
            return encodeManyChildren(out);
        },
                      [&](unsigned long nth, errorCode result) {
                          if (result == VORX_OK) {
                              succeeded++;
                              EXPECT_EQ(reference, out) << "after refusing request " << nth;
                          }
                      });
    EXPECT_GT(succeeded, 0u) << "no refusal fell on an index";
}

} // namespace
