#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "programRunner.h"
#include "sampleDocument.h"
#include "traceFormat.h"

namespace {

const std::string XSD_TO_EXI = XSD_TO_EXI_PATH;

/* A document that is no XML, or cannot be read, fails the build. */
TEST(XsdToExi, RefusesWhatItCannotRead)
{
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("bad.xsd"), "<xs:schema"));
    const std::string out = dir.file("bad.xsd.exi");
    ProgramRun run = runProgram({XSD_TO_EXI, dir.file("bad.xsd"), out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.xsd: line 1"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));

    run = runProgram({XSD_TO_EXI, dir.file("missing.xsd"), out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unable to read"), std::string::npos) << run.err;

    run = runProgram({XSD_TO_EXI, dir.file("bad.xsd")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("usage: vorxs [-help] <in.xsd> <out.xsd.exi>\n", 0), 0u) << run.err;
}

/* -help prints the usage on standard output and succeeds. */
TEST(XsdToExi, Help)
{
    const ProgramRun run = runProgram({XSD_TO_EXI, "-help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: vorxs [-help] <in.xsd> <out.xsd.exi>\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("-schema="), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

/* The corpus's schema documents come out byte for byte as the independent
 * processor wrote them with Preserve.prefixes in the header. */
TEST(XsdToExi, CorpusSchemaDocumentsMatchTheirStreams)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found beside the checkout";
    ScratchDir dir;
    size_t compared = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(conformanceDir() + "/schema-informed/schemas")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".xsd")
            continue;
        SCOPED_TRACE(path);
        const std::string out = dir.file("out.xsd.exi");
        const ProgramRun run = runProgram({XSD_TO_EXI, path, out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readWholeFile(out), readWholeFile(path + ".exi"));
        compared++;
    }
    EXPECT_GT(compared, 0u);
}

/* What the build encoded is what the tool writes for the example schemas. */
TEST(XsdToExi, BuildEncodedTheExampleSchemas)
{
    ScratchDir dir;
    for (const char* name : {"sample.xsd", "sample-nested.xsd"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(std::string(name) + ".exi");
        ASSERT_EQ(runProgram({XSD_TO_EXI, std::string(VORX_EXAMPLE_XSD_DIR) + "/" + name, out}).status, 0);
        const std::string built = std::string(VORX_EXAMPLE_SCHEMA_DIR) + "/" + name + ".exi";
        ASSERT_TRUE(std::filesystem::exists(built)) << "rebuild: the build encodes the schemas";
        EXPECT_EQ(readWholeFile(built), readWholeFile(out));
    }
}

} // namespace
