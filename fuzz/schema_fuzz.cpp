/* libFuzzer target: the input is one schema document as an EXI stream,
 * options out of band (Preserve.prefixes). Generation must succeed or fail
 * cleanly; a schema it builds is then used to decode the same bytes as an
 * instance, and released. */

#include <cstddef>
#include <cstdint>
#include <vector>

#include "grammarGenerator.h"
#include "parserHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    BinaryBuffer buffer{};
    buffer.buf = reinterpret_cast<char*>(bytes.data());
    buffer.bufLen = bytes.size();
    buffer.bufContent = bytes.size();
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;

    VORXSchema schema{};
    errorCode err;
    {
        QuietStdout quiet;
        err = generateSchemaInformedGrammars(&buffer, 1, SCHEMA_FORMAT_XSD_EXI, &opts, &schema, nullptr);
    }
    if (err == VORX_OK) {
        for (unsigned char enumOpt : {0x00, 0x02}) {
            DecodeSetup setup;
            setup.opts.enumOpt = enumOpt;
            setup.schema = &schema;
            (void)decodeStream(bytes, setup);
        }
    }
    destroySchema(&schema);
    return 0;
}
