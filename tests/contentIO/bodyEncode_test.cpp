#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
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
    };
    const Case cases[] = {
        {"bit-packed", 0, 0},
        {"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, 0},
        {"prefixes", 0, PRESERVE_PREFIXES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.enumOpt = c.enumOpt;
        opts.preserve = c.preserve;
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
            doc.se(ns, "c" + std::to_string(i), pfx).ee();
        for (int i = names; i-- > 0;) {
            doc.se(ns, "c" + std::to_string(i), pfx).ee();
            if (i % 5 == 0)
                doc.str("t" + std::to_string(i % 2));
        }
        /* Attributes in a start tag: learned, met again, one of them coded
         * as not schema-typed, which learns its name once more. */
        for (int round = 0; round < 2; round++) {
            doc.se("", "holder", none);
            for (int i = 0; i < names; i++)
                doc.at("", "a" + std::to_string(round == 0 ? i : names - 1 - i), none).str("v");
            doc.at("", "a3", none, FALSE).str("w");
            doc.at("", "a3", none).str("x");
            doc.se("", "inner", none).ee().ee();
        }
        doc.ee();
        expectRoundTrip(doc, opts);
    }
}

} // namespace
