/* The vorxg command line: usage, refusals, messages and exit statuses,
 * run as a program. Cases that read schema documents need ../shared. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programRunner.h"

namespace {

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "vorxg_" + std::to_string(getpid()) + "_" + name;
}

/* Runs vorxg with the arguments (each single-quoted for the shell). */
ToolRun vorxg(const std::vector<std::string>& args)
{
    std::string cmd = "'" VORXG_PROGRAM "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    const std::string out = tempPath("out"), err = tempPath("err");
    cmd += " >'" + out + "' 2>'" + err + "'";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

const std::string SHARED = VORX_SHARED_DIR;
const std::string OPTIONS_SCHEMA = SHARED + "/data/xsd/exi/EXIOptions.xsd.oob.exi";

bool sharedPresent()
{
    return !slurp(OPTIONS_SCHEMA).empty();
}

TEST(Vorxg, UsageOnRequestAndUsageErrors)
{
    const ToolRun none = vorxg({});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("  Usage:   vorxg [options] -schema=<xsd_in> [grammar_out] \n"), std::string::npos);
    // The banner names the version of the project, as vorxe's and vorxd's do.
    EXPECT_NE(none.out.find("  vorxg: the vorx schema grammar tool, version " VORX_VERSION "\n"), std::string::npos)
        << none.out;
    EXPECT_TRUE(none.err.empty());
    const ToolRun help = vorxg({"-help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, none.out);

    // Arguments that make no command: usage on standard error, status 1.
    const std::vector<std::vector<std::string>> wrong = {
        {"-text"},                     // ends before the schema list
        {"-text", "schema.exi"},       // the list argument without -schema
        {"-pfx=p_", "-text", "-schema=x"}, // a form not in first place
        {"-static=1:2", "-schema=x"},  // deviations not four numbers
        {"-static=1:2:3:x", "-schema=x"},
        {"-static=1:2:3:4:5", "-schema=x"},
        {"-static=99999999:0:0:0", "-schema=x"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.back());
        const ToolRun r = vorxg(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("  Usage:   vorxg"), std::string::npos);
    }
}

/* An option name without its "=<value>" is a usage error wherever it
 * stands: it is neither a schema list nor the output file's name. */
TEST(Vorxg, OptionNamesWithoutValuesAreUsageErrors)
{
    const std::string out = tempPath("never-written");
    struct Case
    {
        std::vector<std::string> args;
        std::string option;
    };
    const Case cases[] = {
        {{"-text", "-schema"}, "-schema"},
        {{"-text", "-ops", "-schema=" + OPTIONS_SCHEMA}, "-ops"},
        {{"-static", "-pfx", "-ops=0001000", "-schema=" + OPTIONS_SCHEMA, out}, "-pfx"},
        {{"-text", "-ops=0001000", "-schema=" + OPTIONS_SCHEMA, "-ops"}, "-ops"}, // the output's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ToolRun r = vorxg(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind("The option " + c.option + " needs a value: " + c.option + "=...\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("  Usage:   vorxg"), std::string::npos);
        EXPECT_TRUE(slurp(out).empty());
    }
}

/* What cannot be written to standard output fails: the usage text, and a
 * listing without an output file. */
TEST(Vorxg, LostStandardOutputEndsWithStatusOne)
{
    const std::string full = fullDevice();
    if (full.empty())
        GTEST_SKIP() << "no /dev/full device here";
    const ProgramRun help = runProgram({VORXG_PROGRAM, "-help"}, "/dev/null", full);
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "\nUnable to write to standard output: No space left on device\n");

    if (!sharedPresent())
        GTEST_SKIP() << "shared schema documents not found in " << SHARED;
    const ProgramRun listing =
        runProgram({VORXG_PROGRAM, "-text", "-ops=0001000", "-schema=" + OPTIONS_SCHEMA}, "/dev/null", full);
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.err, "\nUnable to write to standard output: No space left on device\n"
                           "Unable to write the grammar output\nError during grammar output!");

    // A form that writes nothing says so on standard error, and standard
    // output, never written, loses nothing.
    const ProgramRun vorxForm =
        runProgram({VORXG_PROGRAM, "-ops=0001000", "-schema=" + OPTIONS_SCHEMA}, "/dev/null", full);
    EXPECT_EQ(vorxForm.status, 1);
    EXPECT_EQ(vorxForm.err, "\nError during grammar output!");
}

TEST(Vorxg, SchemaLoaderRefusals)
{
    const ToolRun missing = vorxg({"-text", "-schema=/nonexistent/s.exi"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Unable to open file /nonexistent/s.exi");

    // What is not a readable regular file is refused by name, a directory
    // and a pipe alike, before any allocation or read.
    const std::string dir = tempPath("dir");
    const std::string fifo = tempPath("fifo");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir, fifo}) {
        SCOPED_TRACE(path);
        const ToolRun notAFile = vorxg({"-text", "-ops=0001000", "-schema=" + path});
        EXPECT_EQ(notAFile.status, 1);
        EXPECT_EQ(notAFile.err, "Unable to read file " + path);
        EXPECT_TRUE(notAFile.out.empty()) << notAFile.out;
    }
    ::rmdir(dir.c_str());
    std::remove(fifo.c_str());

    if (!sharedPresent())
        GTEST_SKIP() << "shared schema documents not found in " << SHARED;
    // Eleven names: refused before the eleventh is opened (it need not exist).
    std::string eleven = "-schema=";
    for (int i = 0; i < 10; i++)
        eleven += OPTIONS_SCHEMA + ",";
    eleven += "/nonexistent/eleventh.exi";
    const ToolRun tooMany = vorxg({"-text", "-ops=0001000", eleven});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_EQ(tooMany.err, "Too many xsd files given as an input: 11");

    // Without the mask the document has no options at all.
    const ToolRun noOptions = vorxg({"-text", "-schema=" + OPTIONS_SCHEMA});
    EXPECT_EQ(noOptions.status, 1);
    EXPECT_EQ(noOptions.out, "");
    EXPECT_NE(noOptions.err.find("\nGrammar generation error occurred: 15"), std::string::npos) << noOptions.err;
}

TEST(Vorxg, OutputForms)
{
    if (!sharedPresent())
        GTEST_SKIP() << "shared schema documents not found in " << SHARED;
    const std::string schema = "-schema=" + OPTIONS_SCHEMA;

    const ToolRun text = vorxg({"-text", "-ops=0001000", schema});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out.rfind("\n/** GLOBAL ELEMENT GRAMMARS **/\n\n", 0), 0u);
    EXPECT_NE(text.out.find("http://www.w3.org/2009/exi:header\n"), std::string::npos);

    const std::string file = tempPath("tables.inc");
    const ToolRun staticRun = vorxg({"-static", "-pfx=ops_", "-ops=0001000", schema, file});
    EXPECT_EQ(staticRun.status, 0);
    EXPECT_TRUE(staticRun.out.empty());
    const std::string source = slurp(file);
    EXPECT_EQ(source.rfind("/** AUTO-GENERATED: ", 0), 0u);
    EXPECT_NE(source.find("CONST VORXSchema ops_schema =\n"), std::string::npos);

    // The forms that write nothing fail before the output is opened: an
    // existing file keeps its content.
    for (const char* form : {"-vorx", "-dynamic"}) {
        SCOPED_TRACE(form);
        const ToolRun r = vorxg({form, "-ops=0001000", schema, file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "\nError during grammar output!");
        EXPECT_EQ(slurp(file), source);
    }
    std::remove(file.c_str());

    const ToolRun unwritable = vorxg({"-text", "-ops=0001000", schema, "/nonexistent/dir/out.txt"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "Unable to open file /nonexistent/dir/out.txt");

    // A full device: the write fails, and standard error and the status
    // say so.
    if (!fullDevice().empty()) {
        const ToolRun full = vorxg({"-text", "-ops=0001000", schema, fullDevice()});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.out, "");
        EXPECT_EQ(full.err, "Unable to write the grammar output\nError during grammar output!");
    }
}

/* Whether a static source compiles, with the compiler of this build. */
bool compiles(const std::string& source, std::string* errors)
{
    const std::string err = tempPath("cc_err");
    const std::string cmd = "'" VORX_CXX_COMPILER "' -std=c++17 -fsyntax-only -x c++ -I'" VORX_PUBLIC_INCLUDE "' '" +
                            source + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    *errors = slurp(err);
    std::remove(err.c_str());
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

TEST(Vorxg, StaticSourceOfALongPrefixCompiles)
{
    if (!sharedPresent())
        GTEST_SKIP() << "shared schema documents not found in " << SHARED;
    // Longer than any name buffer the writer could hold a prefix in.
    for (size_t length : {130, 300}) {
        const std::string prefix = "p" + std::string(length - 2, 'x') + "_";
        SCOPED_TRACE(length);
        const std::string file = tempPath("long.c");
        const ToolRun r = vorxg({"-static", "-pfx=" + prefix, "-ops=0001000", "-schema=" + OPTIONS_SCHEMA, file});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::string source = slurp(file);
        EXPECT_NE(source.find("static CONST Production " + prefix + "prod_46_0["), std::string::npos);
        EXPECT_NE(source.find("CONST CharType " + prefix + "LN_4_0[] = "), std::string::npos);
        EXPECT_NE(source.find("CONST VORXSchema " + prefix + "schema =\n"), std::string::npos);
        std::string errors;
        EXPECT_TRUE(compiles(file, &errors)) << errors.substr(0, 2000);
        std::remove(file.c_str());
    }
}

TEST(Vorxg, APrefixThatMakesNoIdentifiersIsAUsageError)
{
    // Refused before the schema is read and before the output is opened.
    for (const char* prefix : {"1st_", "a-b_", "a b", "p$", "\xc3\xa9_"}) {
        SCOPED_TRACE(prefix);
        const std::string file = tempPath("refused.c");
        const ToolRun r = vorxg({"-static", std::string("-pfx=") + prefix, "-ops=0001000", "-schema=" + OPTIONS_SCHEMA,
                                 file});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind(std::string("Invalid prefix ") + prefix + ": letters, digits and '_' only, "
                              "not a digit first\n  vorxg: ", 0), 0u) << r.err.substr(0, 200);
        EXPECT_NE(r.err.find("  Usage:   vorxg"), std::string::npos);
        struct ::stat st;
        EXPECT_NE(::stat(file.c_str(), &st), 0) << "the output was opened";
        std::remove(file.c_str());
    }
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(Vorxg, TextListsAGrammarEachTimeAPathReachesIt)
{
    if (!sharedPresent())
        GTEST_SKIP() << "shared schema documents not found in " << SHARED;
    // pis is offered by 5 rules of preserve, which 2 rules of lesscommon
    // offer: 10 paths from header, the only global element.
    const ToolRun options = vorxg({"-text", "-ops=0001000", "-schema=" + OPTIONS_SCHEMA});
    EXPECT_EQ(options.status, 0);
    EXPECT_TRUE(options.err.empty()) << options.err;
    EXPECT_EQ(occurrences(options.out, "Grammar 46 [4:27] http://www.w3.org/2009/exi:pis\n"), 10u);
    EXPECT_EQ(occurrences(options.out, "Grammar 58 [4:20] http://www.w3.org/2009/exi:header\n"), 1u);
    EXPECT_EQ(options.out.find("LISTING LIMIT"), std::string::npos);

    // The XML Schema for schemas has too many paths to list: the listing
    // stops repeating at its bound (10 blocks for each of its 112 grammars)
    // and says so once, in the element section.
    const std::string xsd = SHARED + "/data/xsd/exi/";
    const ToolRun schemas =
        vorxg({"-text", "-ops=0001000", "-schema=" + xsd + "XMLSchema.xsd.oob.exi," + xsd + "xml.xsd.oob.exi"});
    EXPECT_EQ(schemas.status, 0);
    EXPECT_TRUE(schemas.err.empty()) << schemas.err;
    const std::string line =
        "\n/** LISTING LIMIT: after 1120 grammar blocks, a grammar already listed is not listed again **/\n\n";
    const size_t limit = schemas.out.find(line);
    EXPECT_NE(limit, std::string::npos);
    EXPECT_EQ(occurrences(schemas.out, "LISTING LIMIT"), 1u);
    EXPECT_LT(limit, schemas.out.find("\n/** GLOBAL TYPE GRAMMARS **/\n\n"));
    EXPECT_LT(schemas.out.size(), 2000000u);
}

} // namespace
