/*
 * Runs a program as a child process and collects its exit status and output. The child's streams
 * are redirected to files in a scratch directory, which are read once the child has ended and
 * removed with the directory on return. Files rather than pipes mean that much output can't block
 * the child.
 */
#include "programRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vorx-test-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

// Writes to this device fail as on a full disk; empty where the system has none.
std::string fullDevice()
{
    struct stat st;
    return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode) ? "/dev/full" : "";
}

ProgramRun runProgram(const std::vector<std::string>& args, const std::string& stdinPath,
                      const std::string& stdoutPath)
{
    ProgramRun run;
    ScratchDir dir;
    const bool captured = stdoutPath.empty();
    const std::string outPath = captured ? dir.file("stdout") : stdoutPath;
    const std::string errPath = dir.file("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    // A caller's stdoutPath must already exist: it is neither created nor truncated.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | (captured ? O_CREAT | O_TRUNC : 0),
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
    // posix_spawn doesn't search PATH, so args[0] must be a path to the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int wstatus = 0;
    // A child ended by a signal leaves run.status at its initial value.
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    if (captured)
        run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}
