/* vorxd: prints an EXI stream as an event trace or as XML text. */

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decodeTestEXI.h"
#include "grammarGenerator.h"
#include "programSupport.h"
#include "schemaLoader.h"

// Command-line decoder: run reads the arguments in a fixed order into an output form, an options
// record and a schema, then hands them with the input file to decode, which pulls its bytes
// through readFileInputStream. Options and schema reach decode as pointers that stay null when
// their argument is absent. A malformed mask or a failed schema load ends the process from inside
// the helpers, so run continues only with usable values. Its status goes through
// closeStandardOutput in main before the program ends.
#define OPS_OPTION "-ops="
#define SCHEMA_OPTION "-schema="

/* Fields of the options mask, in order. */
#define MASK_FIELDS 5

// Takes the stream as a parameter because help that was asked for goes to standard output, while
// help after a refused option goes to standard error.
static void printHelpTo(FILE* out)
{
    fprintf(out, "\n");
    fprintf(out, "  vorxd %s: the VORX example decoder\n", VORX_VERSION);
    fprintf(out, "  Usage:   vorxd [options] [exi_in]\n\n");
    fprintf(out, "           Options: [-help | [ -xml | -exi ] [-ops=<ops_mask>] -schema=<xsd_in>] \n");
    fprintf(out, "           -schema :   uses schema defined in <xsd_in> for decoding. All referenced schema files "
            "should be included in <xsd_in>\n");
    fprintf(out, "           <xsd_in>:   Comma-separated list of schema documents encoded in EXI with "
            "Preserve.prefixes. The first schema is the\n");
    fprintf(out, "                       main one and the rest are schemas that are referenced from the main one "
            "through the <xs:import> statement.\n");
    // Each doubled percent sign in these format strings prints as one, the delimiter that
    // parseOpsMask splits at.
    fprintf(out, "           ops_mask:   Specify out-of-band options used for encoding. Fields are delimited by %%.\n");
    fprintf(out, "                       Use this argument only for specifying out-of-band options. That is if no "
            "options are specified in the header of the <exi_in>\n");
    fprintf(out, "                       The format is: <1>%%<2>%%<3>%%<4>%%<5> where:\n");
    fprintf(out, "                       <1> - Preservation Options: c - comments, d - dtds, l - lexicalvalues, p - "
            "pis, x- prefixes. If none set then \"-\" \n");
    fprintf(out, "                       <2> - Other options: v - strict interpretation of schema, f - fragments\n");
    fprintf(out, "                       r - selfContained, c - compression, p - pre-compression, a - aligned to "
            "bytes. If none set then \"-\"\n");
    fprintf(out, "                       <3> - valuePartitionCapacity. If not set then \"-\"\n");
    fprintf(out, "                       <4> - valueMaxLength. If not set then \"-\"\n");
    fprintf(out, "                       <5> - blockSize. If not set then \"-\"\n");
    fprintf(out, "                       For example: cx%%v%%0%%-%%- sets the folowing options: Preservation of "
            "comments and prefixes, strict schema informed\n");
    fprintf(out, "                       and valuePartitionCapacity = 0\n");
    fprintf(out, "           -exi    :   EXI formated output [default]\n");
    fprintf(out, "           -xml    :   XML formated output\n");
    fprintf(out, "           -help   :   Prints this help message\n\n");
    fprintf(out, "           exi_in  :   input file containing the EXI stream (stdin if none specified)\n\n");
    fprintf(out, "  Purpose: This program tests the VORX decoding functionality. The result is printed on the "
            "stdout.\n");
    fprintf(out, "\n");
}

static void printfHelp()
{
    printHelpTo(stdout);
}

static size_t readFileInputStream(void* buf, size_t readSize, void* stream)
{
    // With an item size of 1, fread's result is a count of bytes. A short count can mean the end
    // of the file or a read error; run tells them apart afterwards with ferror.
    return fread(buf, 1, readSize, static_cast<FILE*>(stream));
}

static bool hasPrefix(const char* arg, const char* prefix)
{
    return strncmp(arg, prefix, strlen(prefix)) == 0;
}

// Callers rely on this not returning: maskNumber goes on to use its number, and parseOpsMask its
// fields, without a further check. The mask is parsed before a schema is loaded or a file opened,
// so run holds nothing to release at this exit.
[[noreturn]] static void wrongMask(const char* mask)
{
    fprintf(stderr, "Wrong options mask: %s", mask);
    exit(1);
}

/* A number field: base 10 from the field's start, no leading digits giving
 * 0. A value beyond what the option holds is refused rather than cut. */
static unsigned long long maskNumber(const std::string& field, unsigned long long max, const char* mask)
{
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look out of range.
    errno = 0;
    const unsigned long long n = strtoull(field.c_str(), nullptr, 10);
    // The minus sign needs its own test because strtoull accepts it and wraps the value: with 64
    // bits, -18446744073709551615 becomes 1 and would pass the comparison with max.
    if (field[0] == '-' || errno == ERANGE || n > max)
        wrongMask(mask);
    return n;
}

/* The letters of the mask's first two fields and the option bits they set;
 * other characters are ignored. */
struct MaskLetter
{
    char letter;
    unsigned char flag;
};
// The entry with letter 0 ends the table; setFlags has no other bound.
static const MaskLetter PRESERVATION_LETTERS[] = {{'c', PRESERVE_COMMENTS}, {'d', PRESERVE_DTD},
                                                  {'l', PRESERVE_LEXVALUES}, {'p', PRESERVE_PIS},
                                                  {'x', PRESERVE_PREFIXES}, {0, 0}};
// The letters p and a are left out here, since parseOpsMask sets at most one of the two.
static const MaskLetter OTHER_LETTERS[] = {{'v', ENUM_OPT_STRICT}, {'f', ENUM_OPT_FRAGMENT},
                                           {'r', ENUM_OPT_SELF_CONTAINED}, {'c', ENUM_OPT_COMPRESSION}, {0, 0}};

// Bits are only added, so those already in flags stay, and the order or repetition of letters does
// not matter: cx and xcx give the same result.
static void setFlags(const std::string& field, const MaskLetter* letters, unsigned char* flags)
{
    for (const MaskLetter* l = letters; l->letter != 0; l++) {
        if (field.find(l->letter) != std::string::npos)
            *flags |= l->flag;
    }
}

/* Reads the mask (the text from its leading '=') into opts; returns only on
 * success. */
static void parseOpsMask(const char* mask, EXIOptions* opts)
{
    // A field's meaning comes from its position. For =cx%v%0%-%- the first field sets the comments
    // and prefixes bits, the second sets strict, the third makes valuePartitionCapacity 0, and the
    // last two leave their defaults.
    const std::vector<std::string> fields = splitArgument(mask, "=%");
    // Fewer fields than the maximum are accepted, and the options without a field keep their
    // values. This bound also means that the default case below can only be the fifth field.
    if (fields.size() > MASK_FIELDS)
        wrongMask(mask);

    for (size_t i = 0; i < fields.size(); i++) {
        const std::string& f = fields[i];
        if (f == "-")
            continue; // the field is left unset
        switch (i) {
        case 0: setFlags(f, PRESERVATION_LETTERS, &opts->preserve); break;
        case 1:
            // When both p and a are present, p wins.
            setFlags(f, OTHER_LETTERS, &opts->enumOpt);
            // Pre-compression and byte alignment share the alignment bits.
            if (f.find('p') != std::string::npos)
                opts->enumOpt |= ENUM_OPT_PRE_COMPRESSION;
            else if (f.find('a') != std::string::npos)
                opts->enumOpt |= ENUM_OPT_BYTE_ALIGNMENT;
            break;
        // The casts here and below lose nothing, since maskNumber refuses values above the given
        // maximum.
        case 2: opts->valuePartitionCapacity = (Index)maskNumber(f, INDEX_MAX, mask); break;
        case 3: opts->valueMaxLength = (Index)maskNumber(f, INDEX_MAX, mask); break;
        default: opts->blockSize = (uint32_t)maskNumber(f, UINT32_MAX, mask); break;
        }
    }
}

static int run(int argc, char* argv[])
{
    unsigned char outFlag = OUT_EXI;
    boolean outOfBandOpts = FALSE;
    EXIOptions maskOpt;
    EXIOptions* opts = nullptr;
    FILE* infile = stdin;
    std::string sourceFileName = "stdin";
    VORXSchema schema;
    VORXSchema* schemaPtr = nullptr;
    int argIndex = 1;

    // The defaults must be in place before the mask is parsed, because parseOpsMask changes only
    // the options that the mask names.
    makeDefaultOpts(&maskOpt);

    if (argc > 1) {
        if (strcmp(argv[1], "-help") == 0) {
            printfHelp();
            return 0;
        }
        if (refuseOptionWithoutValue(argc, argv, {"-ops", "-schema"})) {
            printHelpTo(stderr);
            return 1;
        }
        if (strcmp(argv[1], "-exi") == 0 || strcmp(argv[1], "-xml") == 0) {
            outFlag = strcmp(argv[1], "-xml") == 0 ? OUT_XML : OUT_EXI;
            // An output form with nothing after it prints the help; with no arguments at all, the
            // stream is read from standard input.
            if (argc == 2) {
                printfHelp();
                return 0;
            }
            argIndex++;
        }
    }
    // Each option at its place, recognised by its prefix: a file named
    // my-ops.exi is a file.
    if (argIndex < argc && hasPrefix(argv[argIndex], OPS_OPTION)) {
        // Stepping back one character keeps the equals sign: -ops=cx%v is passed on as =cx%v.
        parseOpsMask(argv[argIndex] + strlen(OPS_OPTION) - 1, &maskOpt);
        outOfBandOpts = TRUE;
        opts = &maskOpt;
        argIndex++;
    }
    // Tested after the mask, so an -ops= argument that follows the schema is taken as the input
    // file name.
    if (argIndex < argc && hasPrefix(argv[argIndex], SCHEMA_OPTION)) {
        parseSchema(argv[argIndex] + strlen(SCHEMA_OPTION) - 1, &schema);
        // A non-null schemaPtr also records that destroySchema is due on each later way out.
        schemaPtr = &schema;
        argIndex++;
    }
    if (argIndex < argc) {
        sourceFileName = argv[argIndex];
        infile = fopen(sourceFileName.c_str(), "rb");
        if (infile == nullptr) {
            fprintf(stderr, "Unable to open file %s\n", sourceFileName.c_str());
            if (schemaPtr != nullptr)
                destroySchema(schemaPtr);
            return 1;
        }
    }

    errorCode result = decode(schemaPtr, outFlag, infile, outOfBandOpts, opts, readFileInputStream);
    // Must come before fclose, after which the stream's error indicator can no longer be read. A
    // failing code from decode is kept.
    if (ferror(infile) && result == VORX_OK)
        result = VORX_BUFFER_END_REACHED; // a read error is not the end of the stream
    if (schemaPtr != nullptr)
        destroySchema(schemaPtr);
    fclose(infile);

    // Output that did not reach standard output is a failure whatever the
    // stream held: no result line claims success for it.
    if (!flushStandardOutput())
        return 1;

    // The XML form's standard output is the document: the result line after
    // its root element would make it ill-formed.
    FILE* report = outFlag == OUT_XML ? stderr : stdout;
    if (result != VORX_OK) {
        fprintf(report, "\nError (code: %d) during parsing of the EXI stream: %s\n", (int)result,
                sourceFileName.c_str());
        return 1;
    }
    fprintf(report, "\nSuccessful parsing of the EXI stream: %s\n", sourceFileName.c_str());
    return 0;
}

int main(int argc, char* argv[])
{
    // The result line may be written after run's own flush, so standard output is checked once
    // more here.
    return closeStandardOutput(run(argc, argv));
}
