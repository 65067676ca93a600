#ifndef VORX_TEST_PROGRAMRUNNER_H
#define VORX_TEST_PROGRAMRUNNER_H

/* Runs a program of the build as a user would, for the tests of its command
 * line and output. */

#include <string>
#include <vector>

struct ProgramRun
{
    /* The exit status, or -1 when the program did not exit normally (a
     * signal, a sanitizer abort). */
    int status = -1;
    std::string out;
    std::string err;
};

/* Runs args[0] with the arguments after it, standard input read from
 * `stdinPath`, standard output and standard error captured; with
 * `stdoutPath` given, standard output goes there instead (a device such as
 * /dev/full) and `out` stays empty. No shell is involved, so arguments pass
 * as they are. */
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                      const std::string& stdoutPath = "");

/* A device that refuses every write as a full disk does, or "" when this
 * machine has none. */
std::string fullDevice();

/* A directory of its own for one test's files, removed with the object. */
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool writeFile(const std::string& path, const std::string& bytes);
std::string readWholeFile(const std::string& path);

#endif
