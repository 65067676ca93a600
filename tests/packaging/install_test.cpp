/*
 * Installs the build tree into a scratch prefix and then uses that prefix the way an outside
 * project would. The stages run as child processes and build on one another, so a failed install,
 * configure or build ends the test and shows the child's output. The file checks in between merely
 * record their failures and let the test go on.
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
    // The prefix path leads find_package to the fresh install. The consumer flags go to compiler
    // and linker alike, since options such as sanitizers are needed at both steps.
    const ProgramRun configure =
        runProgram({CMAKE_COMMAND, "-S", std::string(VORX_SOURCE_DIR) + "/tests/packaging/consumer", "-B", build,
                    "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_CXX_FLAGS=" VORX_CONSUMER_FLAGS,
                    "-DCMAKE_EXE_LINKER_FLAGS=" VORX_CONSUMER_FLAGS});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const ProgramRun built = runProgram({CMAKE_COMMAND, "--build", build});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // Expects the executable directly in the build directory, where single-configuration
    // generators put it by default.
    const ProgramRun run = runProgram({build + "/consumer"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "<greeting>@lang=en;hello;\n");
}

} // namespace
