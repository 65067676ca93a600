/* vorxs, the schema document tool: encodes an XML Schema document given as
 * XML text into the form that the programs' -schema= and
 * generateSchemaInformedGrammars read, an EXI stream with Preserve.prefixes
 * stated in its header's options document.
 *
 *     vorxs [-help] <in.xsd> <out.xsd.exi>
 *
 * The build encodes the example schemas with it, and `make install` installs
 * it beside the programs. Exit status 0 when the file is written, 1 on any
 * failure, which leaves no output file behind. */

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "traceReplayer.h"
#include "xmlFixture.h"

namespace {

void printUsage(FILE* out)
{
    std::fprintf(out, "usage: vorxs [-help] <in.xsd> <out.xsd.exi>\n"
                      "  Encodes the XML Schema document <in.xsd> as the EXI schema document that\n"
                      "  vorxe, vorxd and vorxg read with -schema= and generateSchemaInformedGrammars\n"
                      "  takes (Preserve.prefixes stated in its header). Each document is encoded on\n"
                      "  its own: the documents it imports follow it in the -schema= list.\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "-help") {
        printUsage(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc != 3) {
        printUsage(stderr);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || text.fail()) {
        std::fprintf(stderr, "vorxs: unable to read %s\n", argv[1]);
        return 1;
    }

    std::vector<TraceEvent> events;
    std::string why;
    if (!xmlToTrace(text.str(), events, &why)) {
        std::fprintf(stderr, "vorxs: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::vector<unsigned char> exi;
    ReplayHeader header;
    header.optionsDocument = true;
    const errorCode err = replayTrace(events, schemaDocumentOptions(), exi, false, &why, nullptr, header);
    std::remove(argv[2]); // never leave a stale stream beside a failure
    if (err != VORX_OK) {
        std::fprintf(stderr, "\nvorxs: %s not encoded: %s\n", argv[1], why.c_str());
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(exi.data()), static_cast<std::streamsize>(exi.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vorxs: unable to write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
