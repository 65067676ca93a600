#include "programSupport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "grammarGenerator.h"

namespace {

[[noreturn]] void failLoading(const char* format, const char* what)
{
    fprintf(stderr, format, what);
    exit(1);
}

/* The whole file, then one zero byte, which the buffer counts too. A name
 * that is not a regular file (a directory, a device, a pipe) is refused
 * before it is opened: its size means nothing and a pipe could block or
 * never end. Every read is checked, so a document cut short by a read
 * error is refused rather than handed to the generator as if it were
 * whole. */
std::vector<char> readDocument(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        failLoading("Unable to read file %s", name.c_str());
    FILE* file = fopen(name.c_str(), "rb");
    if (file == nullptr)
        failLoading("Unable to open file %s", name.c_str());
    std::vector<char> content;
    try {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            content.insert(content.end(), chunk, chunk + n);
        content.push_back(0);
    } catch (const std::bad_alloc&) {
        fclose(file);
        failLoading("%s", "Memory allocation error!");
    }
    const bool readError = ferror(file) != 0;
    fclose(file);
    if (readError)
        failLoading("Unable to read file %s", name.c_str());
    return content;
}

/* Set once the loss of standard output has been reported. */
bool lostOutputReported = false;

void reportLostOutput(int lastErrno)
{
    lostOutputReported = true;
    if (lastErrno != 0)
        fprintf(stderr, "\nUnable to write to standard output: %s\n", strerror(lastErrno));
    else
        fprintf(stderr, "\nUnable to write to standard output\n");
}

} // namespace

std::vector<std::string> splitArgument(const char* text, const char* delimiters)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || strchr(delimiters, *p) != nullptr) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
            if (*p == '\0')
                break;
        } else {
            piece += *p;
        }
    }
    return pieces;
}

bool refuseOptionWithoutValue(int argc, char* argv[], std::initializer_list<const char*> names)
{
    for (int i = 1; i < argc; i++) {
        for (const char* name : names) {
            if (strcmp(argv[i], name) == 0) {
                fprintf(stderr, "The option %s needs a value: %s=...\n", name, name);
                return true;
            }
        }
    }
    return false;
}

errorCode loadSchemaDocuments(const char* xsdList, EXIOptions* outOfBandOpts, VORXSchema* schema)
{
    std::vector<std::vector<char>> documents;
    unsigned int count = 0;
    for (const std::string& name : splitArgument(xsdList, "=,")) {
        count++;
        if (count > MAX_XSD_FILES_COUNT) {
            fprintf(stderr, "Too many xsd files given as an input: %u", count);
            exit(1);
        }
        documents.push_back(readDocument(name));
    }

    BinaryBuffer buffers[MAX_XSD_FILES_COUNT];
    for (unsigned int i = 0; i < documents.size(); i++) {
        buffers[i].buf = documents[i].data();
        buffers[i].bufLen = documents[i].size();
        buffers[i].bufContent = documents[i].size();
        buffers[i].ioStrm.readWriteToStream = nullptr;
        buffers[i].ioStrm.stream = nullptr;
    }
    return generateSchemaInformedGrammars(buffers, (unsigned int)documents.size(), SCHEMA_FORMAT_XSD_EXI,
                                          outOfBandOpts, schema, nullptr);
}

bool flushStandardOutput()
{
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    const int flushErrno = flushed ? 0 : errno;
    if (flushed && ferror(stdout) == 0)
        return true;
    reportLostOutput(flushErrno);
    return false;
}

int closeStandardOutput(int status)
{
    const bool failedBefore = ferror(stdout) != 0;
    errno = 0;
    const bool closed = fclose(stdout) == 0;
    if (!failedBefore && closed)
        return status;
    /* A failing program whose report went to standard output says so here
     * too, or a user would see nothing but the status. */
    if (!lostOutputReported)
        reportLostOutput(closed ? 0 : errno);
    return 1;
}
