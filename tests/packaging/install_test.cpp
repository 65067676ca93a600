/*
 * Checks the install step from the outside: CMake installs into a prefix in a scratch directory,
 * and the tests run what arrived there. One test looks at the installed files and builds a
 * separate CMake project against the package. The other, compiled only with VORX_INSTALLS_VORXS,
 * hands files from tool to tool until a sample has been encoded and decoded. Each test makes its
 * own prefix, so neither relies on the other. Steps that later ones need use ASSERT and stop the
 * test at the first failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "programRunner.h"

namespace {

bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

/* `make install` into a fresh prefix, then a program of a user's own found
 * through find_package(vorx) encodes and decodes; the programs and the
 * public headers are there, the private ones are not. */
TEST(Install, PackageServesAProgramOfItsOwn)
{
    ScratchDir dir;
    const std::string prefix = dir.file("prefix");
    // cmake --install copies from a build tree and compiles nothing, so VORX_BUILD_DIR must be
    // built before this test runs.
    const ProgramRun install = runProgram({CMAKE_COMMAND, "--install", VORX_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    EXPECT_TRUE(exists(prefix + "/bin/vorxe"));
    EXPECT_TRUE(exists(prefix + "/bin/vorxd"));
#ifdef VORX_INSTALLS_VORXG
    EXPECT_TRUE(exists(prefix + "/bin/vorxg"));
#endif
    EXPECT_TRUE(exists(prefix + "/include/vorx/EXISerializer.h"));
    EXPECT_TRUE(exists(prefix + "/include/vorx/grammarGenerator.h"));
    EXPECT_FALSE(exists(prefix + "/include/vorx/stringManipulate.h"));

    const ProgramRun help = runProgram({prefix + "/bin/vorxd", "-help"});
    EXPECT_EQ(help.status, 0);

    const std::string build = dir.file("consumer-build");
    // CMAKE_PREFIX_PATH is what leads find_package to the scratch prefix. VORX_CONSUMER_FLAGS is
    // joined to the text before it by the compiler, so it must be a string literal; it goes to
    // both the compile and the link step.
    const ProgramRun configure =
        runProgram({CMAKE_COMMAND, "-S", std::string(VORX_SOURCE_DIR) + "/tests/packaging/consumer", "-B", build,
                    "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_CXX_FLAGS=" VORX_CONSUMER_FLAGS,
                    "-DCMAKE_EXE_LINKER_FLAGS=" VORX_CONSUMER_FLAGS});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const ProgramRun built = runProgram({CMAKE_COMMAND, "--build", build});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const ProgramRun run = runProgram({build + "/consumer"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The comparison is exact, down to the final newline.
    EXPECT_EQ(run.out, "<greeting>@lang=en;hello;\n");
}

#ifdef VORX_INSTALLS_VORXS
/* A user's own schema takes the installed road: vorxs turns the .xsd into
 * its EXI schema document, vorxg generates the grammars from it, and vorxe
 * and vorxd code the sample with the example schemas so encoded. */
TEST(Install, SchemaDocumentToolServesTheInstalledPrograms)
{
    ScratchDir dir;
    const std::string prefix = dir.file("prefix");
    const ProgramRun install = runProgram({CMAKE_COMMAND, "--install", VORX_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string bin = prefix + "/bin/";
    ASSERT_TRUE(exists(bin + "vorxs"));
    EXPECT_EQ(runProgram({bin + "vorxs", "-help"}).status, 0);

    ASSERT_TRUE(writeFile(dir.file("note.xsd"),
                          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:note'>"
                          "<xs:element name='note'><xs:complexType><xs:sequence>"
                          "<xs:element name='to' type='xs:string'/><xs:element name='priority' type='xs:int'/>"
                          "</xs:sequence></xs:complexType></xs:element></xs:schema>"));
    const ProgramRun encoded = runProgram({bin + "vorxs", dir.file("note.xsd"), dir.file("note.xsd.exi")});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const ProgramRun listing = runProgram({bin + "vorxg", "-text", "-schema=" + dir.file("note.xsd.exi")});
    EXPECT_EQ(listing.status, 0) << listing.err;
    // The namespace urn:note and the element name note, joined by a colon, give urn:note:note.
    EXPECT_NE(listing.out.find("urn:note:note"), std::string::npos) << listing.out;

    std::string schemas;
    for (const char* name : {"sample.xsd", "sample-nested.xsd"}) {
        const std::string out = dir.file(std::string(name) + ".exi");
        ASSERT_EQ(runProgram({bin + "vorxs", std::string(VORX_EXAMPLE_XSD_DIR) + "/" + name, out}).status, 0);
        // Builds one argument, -schema=A,B: the first pass finds the string empty and writes the
        // option name, the second adds a comma.
        schemas += (schemas.empty() ? "-schema=" : ",") + out;
    }
    const std::string sample = dir.file("sample.exi");
    // Encoder and decoder get the same list in the same order, since a schema-informed stream can
    // be read only with the grammars it was written with.
    ASSERT_EQ(runProgram({bin + "vorxe", schemas, sample}).status, 0);
    const ProgramRun decoded = runProgram({bin + "vorxd", "-xml", schemas, sample});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // Typed values: the schema documents were read.
    EXPECT_NE(decoded.out.find("<dateTimeTest>2012-07-31T13:33:55.000839</dateTimeTest>"
                               "<binaryTest>Am0vpSDyYZzuDw==</binaryTest>"),
              std::string::npos)
        << decoded.out;
}
#endif

} // namespace
