#include <gtest/gtest.h>

#include <filesystem>

#include "programRunner.h"
#include "sampleDocument.h"
#include "traceFormat.h"

namespace {

const std::string VORXE = VORXE_PATH;
const std::string VORXD = VORXD_PATH;

// compare clamps the length to what s holds, so a string shorter than the prefix gives false and
// an empty s does not throw.
bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(Vorxe, HelpPrintsTheUsage)
{
    const ProgramRun run = runProgram({VORXE, "-help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  Usage:   vorxe [options] [exi_out]\n\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Purpose: This program tests the VORX encoding functionality\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

/* Failures before the sample is written: each message on standard error,
 * status 1, nothing on standard output. */
TEST(Vorxe, CommandLineFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("doc.xsd.exi"), std::string(1, '\xA0')));
    std::string tenDocuments;
    for (int i = 0; i < 10; i++)
        tenDocuments += dir.file("doc.xsd.exi") + ",";
    // Without options in its header a schema document cannot be read: the
    // loader gives no out-of-band options.
    const std::vector<unsigned char> noOptions =
        encodeSchemaFixture(readWholeFile(std::string(VORX_EXAMPLE_XSD_DIR) + "/sample-nested.xsd"));
    ASSERT_TRUE(writeFile(dir.file("oob.xsd.exi"), std::string(noOptions.begin(), noOptions.end())));

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"output file cannot be opened", {dir.file("no/such/dir/out.exi")},
         "Unable to open file " + dir.file("no/such/dir/out.exi")},
        {"schema document cannot be opened", {"-schema=" + dir.file("missing.xsd.exi"), dir.file("out.exi")},
         "Unable to open file " + dir.file("missing.xsd.exi")},
        {"eleven schema documents, stopped before the eleventh is opened",
         {"-schema=" + tenDocuments + dir.file("missing.xsd.exi")}, "Too many xsd files given as an input: 11"},
        {"schema document without options in its header", {"-schema=" + dir.file("oob.xsd.exi")},
         "\nGrammar generation error occurred: 15"},
        {"a directory as schema document", {"-schema=" + dir.path(), dir.file("out.exi")},
         "Unable to read file " + dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {VORXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The library's trail lines (standard error too) come first.
        ASSERT_GE(run.err.size(), c.err.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err) << run.err;
    }
}

/* The EXI stream on standard output is nothing but the stream: reports go to
 * standard error, success or not. */
TEST(Vorxe, StandardOutputCarriesOnlyTheStream)
{
    const ProgramRun run = runProgram({VORXE});
    EXPECT_TRUE(startsWith(run.out, "$EXI")) << run.out;
    EXPECT_EQ(run.out.find("encoding"), std::string::npos) << "a report inside the stream";
    EXPECT_EQ(run.out.find(">Error"), std::string::npos) << "a trail line inside the stream";
    // Either outcome is accepted here, because the subject is where the reports go. Success must
    // leave exactly one report line on standard error, while failure must give status 1 and an
    // error report naming stdout.
    if (run.status == 0) {
        EXPECT_EQ(run.err, "\nSuccessful encoding in stdout\n");
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("\nError (code: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(") during encoding of: stdout\n"), std::string::npos) << run.err;
    }
}

/* A failed encoding ends with status 1; the report names the output. A
 * full device refuses the stream's bytes. */
TEST(Vorxe, FailedEncodingEndsWithStatusOne)
{
    const std::string full = fullDevice();
    if (full.empty())
        GTEST_SKIP() << "no /dev/full device here";
    const ProgramRun run = runProgram({VORXE, full});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(startsWith(run.out, "\nError (code: ")) << run.out;
    EXPECT_NE(run.out.find(") during encoding of: " + full + "\n"), std::string::npos) << run.out;
}

/* A result line or usage text that cannot be written to standard output is
 * a failure too; the file written is whole all the same. */
TEST(Vorxe, LostReportEndsWithStatusOne)
{
    const std::string full = fullDevice();
    if (full.empty())
        GTEST_SKIP() << "no /dev/full device here";
    ScratchDir dir;
    ASSERT_EQ(runProgram({VORXE, dir.file("control.exi")}).status, 0);
    const ProgramRun run = runProgram({VORXE, dir.file("out.exi")}, "/dev/null", full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "\nUnable to write to standard output: No space left on device\n");
    EXPECT_EQ(readWholeFile(dir.file("out.exi")), readWholeFile(dir.file("control.exi")));

    // The file cannot be written either: the result line that says so is
    // lost, and standard error tells of that.
    const ProgramRun both = runProgram({VORXE, full}, "/dev/null", full);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "\nUnable to write to standard output: No space left on device\n");

    const ProgramRun help = runProgram({VORXE, "-help"}, "/dev/null", full);
    EXPECT_EQ(help.status, 1);
    EXPECT_NE(help.err.find("\nUnable to write to standard output"), std::string::npos) << help.err;
}

/* "-schema" without "=<list>" is refused: it names no file to write, and the
 * argument after it is not written either. */
TEST(Vorxe, SchemaOptionWithoutValueIsAUsageError)
{
    ScratchDir dir;
    for (const std::string& args : {std::string("-schema out.exi"), std::string("out.exi -schema")}) {
        SCOPED_TRACE(args);
        const ProgramRun run = runProgram({"/bin/sh", "-c", "cd '" + dir.path() + "' && '" + VORXE + "' " + args});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("The option -schema needs a value: -schema=...\n", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("  Usage:   vorxe [options] [exi_out]\n"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was written";
    }
}

/* Options are recognised by their prefix at their place: an argument that
 * merely contains "-schema" is the output file. */
TEST(Vorxe, OptionsAreRecognisedByTheirPrefix)
{
    ScratchDir dir;
    struct Case
    {
        std::vector<std::string> args;
        std::string output;
    };
    // In the second case the option follows the output file. Were it still recognised, the missing
    // schema would produce "Unable to open file", which the last check of the loop rules out.
    const Case cases[] = {
        {{dir.file("my-schema=a.exi")}, dir.file("my-schema=a.exi")},
        {{dir.file("out.exi"), "-schema=" + dir.file("missing.xsd.exi")}, dir.file("out.exi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {VORXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(args);
        // The report reads "encoding in" after success and "encoding of:" after failure. Both end
        // with the output name, so the test learns which argument was taken as the output whatever
        // the result.
        EXPECT_NE(run.out.find("encoding" + std::string(run.status == 0 ? " in " : " of: ") + c.output + "\n"),
                  std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(run.err.find("Unable to open file"), std::string::npos) << run.err;
    }
}

/* vorxe | vorxd and the file road give back the sample's events in order. */
TEST(Vorxe, SchemaLessSampleRoundTrips)
{
    ScratchDir dir;
    // The single quotes keep paths with spaces whole in the shell. The pipeline's status is that
    // of vorxd, its last command, so a failing vorxe shows only through what vorxd prints.
    const ProgramRun piped = runProgram({"/bin/sh", "-c", "'" + VORXE + "' | '" + VORXD + "'"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, sampleTrace(false) + "\nSuccessful parsing of the EXI stream: stdin\n");

    const std::string file = dir.file("sample.exi");
    const ProgramRun written = runProgram({VORXE, file});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, "\nSuccessful encoding in " + file + "\n");
    // With -xml the success report moves to standard error, leaving the XML alone on standard
    // output.
    const ProgramRun xml = runProgram({VORXD, "-xml", file});
    EXPECT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(xml.out, sampleXml(false));
    EXPECT_EQ(xml.err, "\nSuccessful parsing of the EXI stream: " + file + "\n");
}

TEST(Vorxe, SchemaInformedSampleRoundTrips)
{
    SKIP_UNLESS_SCHEMA_GENERATED();
    ScratchDir dir;
    const std::string schema = "-schema=" + exampleSchemaList();
    // Both ends of the pipe need the same schema list, because the event codes follow from the
    // grammars built from it.
    const ProgramRun piped =
        runProgram({"/bin/sh", "-c", "'" + VORXE + "' '" + schema + "' | '" + VORXD + "' '" + schema + "'"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, sampleTrace(true) + "\nSuccessful parsing of the EXI stream: stdin\n");

    const std::string file = dir.file("sample.exi");
    EXPECT_EQ(runProgram({VORXE, schema, file}).status, 0);
    const ProgramRun xml = runProgram({VORXD, "-xml", schema, file});
    EXPECT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(xml.out, sampleXml(true));
}

} // namespace
