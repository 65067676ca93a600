/* vorxe: writes the sample document as an EXI stream, schema-less or
 * informed by the schema documents given on the command line. */

#include <cstdio>
#include <cstring>
#include <string>

#include "encodeTestEXI.h"
#include "grammarGenerator.h"
#include "schemaLoader.h"

#define SCHEMA_OPTION "-schema="

static void printHelpTo(FILE* out)
{
    fprintf(out, "\n");
    fprintf(out, "  vorxe %s: the VORX example encoder\n", VORX_VERSION);
    fprintf(out, "  Usage:   vorxe [options] [exi_out]\n\n");
    fprintf(out, "           Options: [-help | -schema=<xsd_in>] \n");
    fprintf(out, "           -schema :   uses schema defined in <xsd_in> for encoding. All referenced schema files "
            "should be included in <xsd_in>\n");
    fprintf(out, "           <xsd_in>:   Comma-separated list of schema documents encoded in EXI with "
            "Preserve.prefixes. The first schema is the\n");
    fprintf(out, "                       main one and the rest are schemas that are referenced from the main one "
            "through the <xs:import> statement.\n");
    fprintf(out, "           -help   :   Prints this help message\n\n");
    fprintf(out, "           exi_out :   output file for the EXI stream (stdout if none specified)\n\n");
    fprintf(out, "  Purpose: This program tests the VORX encoding functionality\n");
    fprintf(out, "\n");
}

static void printfHelp()
{
    printHelpTo(stdout);
}

static size_t writeFileOutputStream(void* buf, size_t readSize, void* stream)
{
    return fwrite(buf, 1, readSize, static_cast<FILE*>(stream));
}

static bool hasPrefix(const char* arg, const char* prefix)
{
    return strncmp(arg, prefix, strlen(prefix)) == 0;
}

static int run(int argc, char* argv[])
{
    FILE* outfile = stdout;
    std::string outputName = "stdout";
    VORXSchema schema;
    VORXSchema* schemaPtr = nullptr;
    int argIndex = 1;

    if (argc > 1) {
        if (strcmp(argv[1], "-help") == 0) {
            printfHelp();
            return 0;
        }
        if (refuseOptionWithoutValue(argc, argv, {"-schema"})) {
            printHelpTo(stderr);
            return 1;
        }
        if (hasPrefix(argv[1], SCHEMA_OPTION)) {
            // From the '=' on: the loader splits at '=' and ','.
            parseSchema(argv[1] + strlen(SCHEMA_OPTION) - 1, &schema);
            schemaPtr = &schema;
            argIndex++;
        }
    }
    if (argIndex < argc) {
        outputName = argv[argIndex];
        outfile = fopen(outputName.c_str(), "wb");
        if (outfile == nullptr) {
            fprintf(stderr, "Unable to open file %s", outputName.c_str());
            if (schemaPtr != nullptr)
                destroySchema(schemaPtr);
            return 1;
        }
    }

    // When the EXI stream goes to standard output, the report may not.
    const bool toStdout = outfile == stdout;
    FILE* report = toStdout ? stderr : stdout;

    errorCode result = encode(schemaPtr, outfile, writeFileOutputStream);
    if (schemaPtr != nullptr)
        destroySchema(schemaPtr);

    // Bytes still held by the file stream are written now: a failure here
    // loses the end of the EXI stream just as a short write does.
    const bool closed = (toStdout ? fflush(outfile) : fclose(outfile)) == 0;
    if (result == VORX_OK && !closed)
        result = VORX_BUFFER_END_REACHED;

    if (result != VORX_OK) {
        fprintf(report, "\nError (code: %d) during encoding of: %s\n", (int)result, outputName.c_str());
        return 1;
    }
    fprintf(report, "\nSuccessful encoding in %s\n", outputName.c_str());
    return 0;
}

/* The result line after writing to a file goes to standard output: when it
 * cannot be written there, the status says so. */
int main(int argc, char* argv[])
{
    return closeStandardOutput(run(argc, argv));
}
