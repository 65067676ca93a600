/* vorxg: generates the schema-informed grammars of EXI-encoded XML Schema
 * documents and writes them as a readable listing or as static source. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "createGrammars.h"
#include "grammarGenerator.h"
#include "programSupport.h"

namespace {

enum OutputFormat : unsigned char
{
    OUT_VORX = 0,
    OUT_TEXT = 1,
    OUT_DYNAMIC = 2,
    OUT_STATIC = 3
};

// The stream is a parameter because help that was asked for goes to standard output, while
// usageError sends the same text to standard error.
void printHelpTo(FILE* out)
{
    fprintf(out, "\n");
    fprintf(out, "  vorxg: the vorx schema grammar tool, version %s\n", VORX_VERSION);
    fprintf(out, "  Usage:   vorxg [options] -schema=<xsd_in> [grammar_out] \n\n");
    fprintf(out, "           Options: [-help | [[-vorx | -text | -dynamic | -static[=<deviations>]] [-pfx=<prefix>] "
           "[-ops=<ops_mask>]] ] \n");
    fprintf(out, "           -help        :   Prints this help message\n");
    fprintf(out, "           -vorx        :   Format the output schema definitions in VORX-specific format (Default)\n");
    fprintf(out, "           -text        :   Format the output schema definitions in human readable text format\n");
    fprintf(out, "           -dynamic     :   Creates source code for the defined grammars, as a function that builds them "
           "at run time\n");
    fprintf(out, "           -static      :   Creates source code for the defined grammars, as constant tables that "
           "describe them\n");
    fprintf(out, "           deviations   :   When static source is chosen as output, this defines a static size of the "
           "possible extensions\n");
    fprintf(out, "                            for URI, Local names, prefixes, and build-in grammars. The format is: "
           "<uri>:<ln>:<pfx>:<grammars>\n");
    fprintf(out, "                            For example deviations -static=2:5:1:10 will allow for two non-schema "
           "namespaces, 5 new local names\n");
    fprintf(out, "                            per each schema namespace, 1 additional prefix per namespace, and 10 new "
           "built-in grammars.\n");
    fprintf(out, "                            The larger deviations the more memory is required.\n");
    fprintf(out, "           -pfx         :   When in -dynamic or -static mode, this option allows you to specify a unique "
           "prefix for the\n");
    fprintf(out, "                            generated global types. The default is \"prfx_\"\n");
    fprintf(out, "           ops_mask     :   The format is: "
           "<STRICT><SELF_CONTAINED><dtd><prefixes><lexicalValues><comments><pis> := "
           "<0|1><0|1><0|1><0|1><0|1><0|1><0|1>\n");
    fprintf(out, "                            Use this argument only for specifying out-of-band options. That is if no "
           "options are specified in the header of the <xsd_in>\n");
    fprintf(out, "                            EXI encoded schema files but some options are used during encoding.\n");
    fprintf(out, "                            This argument is useful for generating the \"EXI Options\" grammar where "
           "STRICT is set and the rest are default options. \n");
    fprintf(out, "                            In this way the bootstrapping of the code is easier. The mask to use for "
           "EXIOptions-xsd.exi is -ops=0001000 \n");
    fprintf(out, "           -schema      :   The source schema definitions - all referenced schema files should be "
           "included in <xsd_in>\n");
    fprintf(out, "           xsd_in       :   Comma-separated list of schema documents encoded in EXI with "
           "Preserve.prefixes. The first schema is the main one and\n");
    fprintf(out, "                            the rest are schemas that are referenced from the main one through the "
           "<xs:import> statement.\n");
    fprintf(out, "           grammar_out  :   Destination file for the grammar output (Default is the standard output) \n\n");
    fprintf(out, "  Purpose: Manipulation of VORX schemas\n");
    fprintf(out, "\n");
}

void printfHelp()
{
    printHelpTo(stdout);
}

bool startsWith(const char* arg, const char* head)
{
    // An argument shorter than head compares unequal at its terminator, so nothing is read past
    // its end.
    return strncmp(arg, head, strlen(head)) == 0;
}

/* The tool's loader: the programs' shared one, with the options bit mask
 * as out-of-band options. Returns only on success. */
void parseSchema(const char* xsdList, VORXSchema* schema, bool mask, EXIOptions maskOpt)
{
    // The mask is passed by address only if -ops was given; a null pointer tells the loader that
    // there are no out-of-band options. On failure the process ends here with status 1, so run can
    // use the schema without a check.
    const errorCode err = loadSchemaDocuments(xsdList, mask ? &maskOpt : nullptr, schema);
    if (err != VORX_OK) {
        fprintf(stderr, "\nGrammar generation error occurred: %d", (int)err);
        exit(1);
    }
}

/* Spare rows of one kind beyond this many are a mistake, not a need: the
 * written arrays grow by each one. */
const unsigned long MAX_DEVIATION = 1000000;

/* -static or -static=<uri>:<ln>:<pfx>:<grammars>: exactly four decimal
 * numbers, one separator character between them and nothing after. */
bool parseDeviations(const char* arg, Deviations* d)
{
    *d = {0, 0, 0, 0};
    // Index 7 is the first character after -static, which the caller has already matched. An
    // argument such as -staticx is refused here.
    if (arg[7] == '\0')
        return true;
    if (arg[7] != '=')
        return false;
    const char* at = arg + 8;
    // The order is that of the command line, with pfx before grammar, and differs from the order
    // in the struct. -static=2:5:1:10 sets url 2, ln 5, pfx 1 and grammar 10.
    uint32_t* fields[] = {&d->url, &d->ln, &d->pfx, &d->grammar};
    for (int i = 0; i < 4; i++) {
        // strtoul would also accept leading blanks and a sign, and would turn -1 into a huge
        // number. Asking for a digit first rules that out.
        if (*at < '0' || *at > '9')
            return false;
        char* end = nullptr;
        const unsigned long v = strtoul(at, &end, 10);
        // A number too large for unsigned long comes back as ULONG_MAX, so this one test also
        // covers overflow.
        if (v > MAX_DEVIATION)
            return false;
        *fields[i] = (uint32_t)v;
        at = end;
        // Any character can separate two numbers, but the text must not end there: 2:5:1 stops
        // after its third number and is refused.
        if (i < 3) {
            if (*at == '\0')
                return false;
            at++;
        }
    }
    return *at == '\0';
}

/* Arguments that do not make a command: the usage text on standard error
 * and a failure status. */
int usageError()
{
    printHelpTo(stderr);
    return 1;
}

/* -ops=<7 digits>: a position past the end of a shorter mask reads as 0. */
void parseOpsMask(const char* mask, EXIOptions* opts)
{
    struct Bit
    {
        unsigned char* field;
        unsigned char value;
    };
    // The position in the mask selects both the option field and the bit. In 0001000 the fourth
    // digit is set, which adds PRESERVE_PREFIXES to preserve and leaves enumOpt alone.
    const Bit bits[7] = {{&opts->enumOpt, ENUM_OPT_STRICT},    {&opts->enumOpt, ENUM_OPT_SELF_CONTAINED},
                         {&opts->preserve, PRESERVE_DTD},      {&opts->preserve, PRESERVE_PREFIXES},
                         {&opts->preserve, PRESERVE_LEXVALUES}, {&opts->preserve, PRESERVE_COMMENTS},
                         {&opts->preserve, PRESERVE_PIS}};
    // Bits are only added to the default options, so a 0 cannot clear one that is already set.
    // Digits after the seventh are ignored.
    for (int i = 0; i < 7 && mask[i] != '\0'; i++) {
        if (mask[i] == '1')
            *bits[i].field |= bits[i].value;
    }
}

} // namespace

// Arguments are read from left to right in one fixed order: output form, -pfx, -ops, -schema,
// output file. Each step advances argi only when it matches, so -pfx placed after -ops is not
// recognised and ends in the usage text. Without arguments the help is printed and the status is
// 0.
static int run(int argc, char* argv[])
{
    int argi = 1;
    if (argc < 2 || strcmp(argv[1], "-help") == 0) {
        printfHelp();
        return 0;
    }
    if (refuseOptionWithoutValue(argc, argv, {"-schema", "-pfx", "-ops"}))
        return usageError();

    unsigned char outputFormat = OUT_VORX;
    Deviations dvis = {0, 0, 0, 0};
    if (strcmp(argv[argi], "-vorx") == 0) {
        outputFormat = OUT_VORX;
        argi++;
    } else if (strcmp(argv[argi], "-text") == 0) {
        outputFormat = OUT_TEXT;
        argi++;
    } else if (strcmp(argv[argi], "-dynamic") == 0) {
        outputFormat = OUT_DYNAMIC;
        // The other forms must match exactly, but -static may carry numbers, so it is compared by
        // its start and parseDeviations checks the rest.
        argi++;
    } else if (startsWith(argv[argi], "-static")) {
        outputFormat = OUT_STATIC;
        if (!parseDeviations(argv[argi], &dvis))
            return usageError();
        argi++;
    }

    std::string prefix = "prfx_";
    if (argi < argc && strlen(argv[argi]) > 4 && startsWith(argv[argi], "-pfx=")) {
        prefix = argv[argi] + 5;
        argi++;
    }

    /* A prefix that does not make C identifiers would give source that
     * does not compile. */
    if (!isStaticPrefix(prefix.c_str())) {
        fprintf(stderr, "Invalid prefix %s: letters, digits and '_' only, not a digit first", prefix.c_str());
        return usageError();
    }

    bool mask = false;
    EXIOptions maskOpt;
    // The defaults must be in place before parseOpsMask, which only adds bits to what it finds.
    makeDefaultOpts(&maskOpt);
    if (argi < argc && strlen(argv[argi]) > 4 && startsWith(argv[argi], "-ops=")) {
        mask = true;
        parseOpsMask(argv[argi] + 5, &maskOpt);
        argi++;
    }

    if (argi >= argc || !startsWith(argv[argi], "-schema"))
        return usageError();
    VORXSchema schema;
    // Loading comes before fopen, so a schema that cannot be read leaves an existing output file
    // untouched. From here on, each return path must call destroySchema.
    parseSchema(argv[argi] + 7, &schema, mask, maskOpt);
    argi++;

    /* The forms that write nothing fail before an output file is opened, so
     * an existing file is never truncated for them. */
    if (outputFormat == OUT_VORX || outputFormat == OUT_DYNAMIC) {
        const errorCode refused = outputFormat == OUT_VORX ? toVORX(&schema, stdout) : toDynSrc(&schema, stdout);
        destroySchema(&schema);
        if (refused != VORX_OK) {
            fprintf(stderr, "\nError during grammar output!");
            return 1;
        }
        return 0;
    }

    FILE* out = stdout;
    if (argi < argc) {
        // Binary mode keeps line ends and string bytes as they are written on platforms where text
        // mode would translate them.
        out = fopen(argv[argi], "wb");
        if (out == nullptr) {
            fprintf(stderr, "Unable to open file %s", argv[argi]);
            destroySchema(&schema);
            return 1;
        }
    }

    errorCode result = outputFormat == OUT_TEXT ? toText(&schema, out)
                                                : toStaticSrc(&schema, prefix.c_str(), out, dvis);
    destroySchema(&schema);
    /* A write that failed or fell short is a failed output. Standard
     * output stays open, and a failure of it is reported with its reason;
     * the program's end closes it. */
    const bool written = ferror(out) == 0;
    // ferror has to be read before this line, because the stream is gone after fclose. Closing can
    // fail as well, since buffered data may be written only then.
    const bool closed = out == stdout ? flushStandardOutput() : fclose(out) == 0;
    // The write message appears only if the grammar output itself succeeded. Setting result then
    // leads both kinds of failure to the same last message and status 1.
    if (result == VORX_OK && (!written || !closed)) {
        fprintf(stderr, "Unable to write the grammar output");
        result = VORX_UNEXPECTED_ERROR;
    }
    if (result != VORX_OK) {
        fprintf(stderr, "\nError during grammar output!");
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[])
{
    // The status of run passes through closeStandardOutput, so standard output is dealt with after
    // every return of run. The exit in parseSchema does not come this way.
    return closeStandardOutput(run(argc, argv));
}
