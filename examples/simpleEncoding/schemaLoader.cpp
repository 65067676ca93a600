#include "schemaLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "grammarGenerator.h"

namespace {

[[noreturn]] void failLoading(const char* format, const char* what)
{
    fprintf(stderr, format, what);
    exit(1);
}

/* The whole file, then one zero byte, which the buffer counts too. Every
 * read is checked: a document cut short by a read error is refused rather
 * than handed to the generator as if it were whole. */
std::vector<char> readDocument(const std::string& name)
{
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

void parseSchema(const char* xsdList, VORXSchema* schema)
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
    const errorCode err = generateSchemaInformedGrammars(buffers, (unsigned int)documents.size(),
                                                         SCHEMA_FORMAT_XSD_EXI, nullptr, schema, nullptr);
    documents.clear(); // the buffers are needed only while generating
    if (err != VORX_OK) {
        // Standard error: the programs' standard output carries their data.
        fprintf(stderr, "\nGrammar generation error occurred: %d", (int)err);
        exit(1);
    }
}
