/* The library's static tables are the grammar tool's output for their
 * schema documents: regenerated here from the shared EXI-encoded schemas and
 * compared with the committed sources, the time stamp of line 1 aside, so
 * that they never drift. Needs ../shared (skips without it). */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "createGrammars.h"
#include "grammarGenerator.h"
#include "schemaFixture.h"
#include "traceFormat.h"

namespace {

std::string withoutFirstLine(const std::string& text)
{
    const size_t nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

struct Generated
{
    VORXSchema schema{};
    errorCode result = VORX_UNEXPECTED_ERROR;
    bool present = true;

    /* Schema documents with their options out of band: Preserve.prefixes. */
    explicit Generated(const std::vector<std::string>& names)
    {
        std::vector<std::string> bytes;
        for (const std::string& name : names) {
            bytes.push_back(fileBytes(std::string(VORX_SHARED_DIR) + "/data/xsd/exi/" + name));
            present = present && !bytes.back().empty();
        }
        if (!present)
            return;
        std::vector<BinaryBuffer> buffers;
        for (std::string& b : bytes)
            buffers.push_back(BinaryBuffer{&b[0], b.size(), b.size(), {nullptr, nullptr}});
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.preserve = PRESERVE_PREFIXES;
        result = generateSchemaInformedGrammars(buffers.data(), (unsigned)buffers.size(), SCHEMA_FORMAT_XSD_EXI, &opts,
                                                &schema, nullptr);
    }
    ~Generated() { destroySchema(&schema); }

    Index localNames() const
    {
        Index n = 0;
        for (SmallIndex u = 0; u < schema.uriTable.count; u++)
            n += schema.uriTable.uri[u].lnTable.count;
        return n;
    }
};

struct TableSet
{
    const char* name;
    std::vector<std::string> documents;
    const char* prefix;
    Deviations dvis;
    const char* committed; // below the source tree
    SmallIndex uris;
    Index localNames;
    Index grammars;
    Index simpleTypes;
    Index enumerations;
};

class GeneratedTables : public testing::TestWithParam<TableSet>
{
};

TEST_P(GeneratedTables, CommittedSourceIsTheToolsOutput)
{
    const TableSet& set = GetParam();
    Generated g(set.documents);
    if (!g.present)
        GTEST_SKIP() << "shared schema documents not found in " << VORX_SHARED_DIR;
    ASSERT_EQ(g.result, VORX_OK);
    EXPECT_EQ(g.schema.uriTable.count, set.uris);
    EXPECT_EQ(g.localNames(), set.localNames);
    EXPECT_EQ(g.schema.grammarTable.count, set.grammars);
    EXPECT_EQ(g.schema.simpleTypeTable.count, set.simpleTypes);
    EXPECT_EQ(g.schema.enumTable.count, set.enumerations);

    const std::string generated =
        captured([&](FILE* f) { EXPECT_EQ(toStaticSrc(&g.schema, set.prefix, f, set.dvis), VORX_OK); });
    const std::string committed = fileBytes(std::string(VORX_SOURCE_DIR) + "/" + set.committed);
    ASSERT_FALSE(committed.empty()) << set.committed;
    EXPECT_TRUE(withoutFirstLine(generated) == withoutFirstLine(committed))
        << set.committed << " is not what the tool writes for " << set.name << "; regenerate it with vorxg";
}

void PrintTo(const TableSet& set, std::ostream* os)
{
    *os << set.name;
}

/* 76 grammars: the built-in 46, one for each element and type of the
 * options schema, and schemaId twice: the nillable flag belongs to the
 * declaration, so the nillable schemaId has a grammar record of its own
 * beside the one of its type (EXI 1.0 §8.5.4.4.2). */
const TableSet SETS[] = {
    {"options", {"EXIOptions.xsd.oob.exi"}, "ops_", {0, 0, 0, 0}, "src/staticData/src/staticEXIOptionsTables.inc",
     5, 4 + 2 + 46 + 39, 76, 67, 0},
    {"xmlSchema", {"XMLSchema.xsd.oob.exi", "xml.xsd.oob.exi"}, "xmlscm_", {10, 0, 5, 1},
     "src/staticData/src/staticXmlSchemaTables.inc", 4, 34 + 4 + 2 + 126, 112, 72, 11},
};

INSTANTIATE_TEST_SUITE_P(Library, GeneratedTables, testing::ValuesIn(SETS),
                         [](const testing::TestParamInfo<TableSet>& info) { return std::string(info.param.name); });

} // namespace
