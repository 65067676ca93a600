/* Build-time tool, not one of the programs: encodes an XML Schema document
 * given as XML text into the form the schema loader reads, an EXI stream
 * with Preserve.prefixes stated in its header's options document.
 *
 *     xsdToExi <in.xsd> <out.xsd.exi>
 *
 * Exit status 0 when the file is written. While the library writes no
 * options document (VORX_NOT_IMPLEMENTED_YET), no file is written, a note
 * says so and the status is 0, so that the build goes on without the
 * schema-informed road; every other failure gives status 1. */

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "traceReplayer.h"
#include "xmlFixture.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xsdToExi <in.xsd> <out.xsd.exi>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || text.fail()) {
        std::fprintf(stderr, "xsdToExi: unable to read %s\n", argv[1]);
        return 1;
    }

    std::vector<TraceEvent> events;
    std::string why;
    if (!xmlToTrace(text.str(), events, &why)) {
        std::fprintf(stderr, "xsdToExi: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::vector<unsigned char> exi;
    ReplayHeader header;
    header.optionsDocument = true;
    const errorCode err = replayTrace(events, schemaDocumentOptions(), exi, false, &why, nullptr, header);
    std::remove(argv[2]); // never leave a stale stream beside a failure
    if (err != VORX_OK) {
        std::fprintf(stderr, "\nxsdToExi: %s not encoded: %s\n", argv[1], why.c_str());
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(exi.data()), static_cast<std::streamsize>(exi.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "xsdToExi: unable to write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
