/* libFuzzer target: the input is one XML Schema document as an EXI stream,
 * its options out of band (Preserve.prefixes). When grammars are generated
 * from it, the same bytes are then decoded as an instance with that schema,
 * so that hostile schemas also meet the codec's use of what they built. */

#include <cstddef>
#include <cstdint>
#include <vector>

#include "grammarGenerator.h"
#include "parserHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    BinaryBuffer buffer = {bytes.data(), bytes.size(), bytes.size(), {nullptr, nullptr}};
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    VORXSchema schema;
    QuietStdout quiet;
    if (generateSchemaInformedGrammars(&buffer, 1, SCHEMA_FORMAT_XSD_EXI, &opts, &schema, nullptr) != VORX_OK)
        return 0;
    const std::vector<unsigned char> instance(data, data + size);
    for (bool strict : {false, true}) {
        DecodeSetup setup;
        setup.schema = &schema;
        if (strict)
            setup.opts.enumOpt = ENUM_OPT_STRICT;
        decodeStream(instance, setup);
    }
    destroySchema(&schema);
    return 0;
}
