/* libFuzzer target: the input is an EXI stream; its options come out of
 * band, so each input is decoded under every option set below. The oracle
 * beyond the sanitizers: for one option set a second decode fed one byte at
 * a time without a read callback, and a third through a read callback with
 * a small buffer and short deliveries, must make exactly the callbacks of
 * the one-piece decode and end with the same code. */

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parserHarness.h"

namespace {

struct OptionSet
{
    unsigned char enumOpt;
    unsigned char preserve;
    Index valueMaxLength;
    Index valuePartitionCapacity;
    SchemaIdMode mode;
};

constexpr Index UNBOUNDED = INDEX_MAX;

/* The corpus's option sets, and the built-in types for typed values. */
const OptionSet OPTION_SETS[] = {
    {0x00, 0x00, UNBOUNDED, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x40, 0x00, UNBOUNDED, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x00, 0x08, UNBOUNDED, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x40, 0x08, UNBOUNDED, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x04, 0x08, UNBOUNDED, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x00, 0x00, UNBOUNDED, 2, SCHEMA_ID_ABSENT},
    {0x00, 0x00, 3, UNBOUNDED, SCHEMA_ID_ABSENT},
    {0x00, 0x00, UNBOUNDED, 0, SCHEMA_ID_ABSENT},
    {0x00, 0x00, UNBOUNDED, UNBOUNDED, SCHEMA_ID_EMPTY},
    {0x40, 0x08, UNBOUNDED, UNBOUNDED, SCHEMA_ID_EMPTY},
    {0x02, 0x00, UNBOUNDED, 2, SCHEMA_ID_EMPTY},
};
constexpr size_t OPTION_SET_COUNT = sizeof(OPTION_SETS) / sizeof(OPTION_SETS[0]);

DecodeSetup setupFor(const OptionSet& set)
{
    DecodeSetup setup;
    setup.opts.enumOpt = set.enumOpt;
    setup.opts.preserve = set.preserve;
    setup.opts.valueMaxLength = set.valueMaxLength;
    setup.opts.valuePartitionCapacity = set.valuePartitionCapacity;
    setup.opts.schemaIDMode = set.mode;
    return setup;
}

void expectSame(const DecodeOutcome& whole, const DecodeOutcome& other, const char* feed)
{
    if (whole.result == other.result && whole.calls == other.calls)
        return;
    std::fprintf(stderr, "%s decode differs: %s after %zu calls, %s (%s) after %zu\n", feed,
                 errorCodeName(whole.result), whole.calls.size(), errorCodeName(other.result), other.where.c_str(),
                 other.calls.size());
    std::abort();
}

/* The bytes the header takes, its options document included (the partly
 * read last byte counts), as parseHeader reads them from the whole input;
 * the input's size when the header does not parse. */
size_t headerLength(const std::vector<unsigned char>& bytes, const DecodeSetup& setup)
{
    std::vector<char> buf(bytes.begin(), bytes.end());
    buf.resize(bytes.size() < 64 ? 64 : bytes.size());
    BinaryBuffer b = {buf.data(), buf.size(), bytes.size(), {nullptr, nullptr}};
    Parser p;
    size_t length = bytes.size();
    QuietStdout quiet;
    if (parse.initParser(&p, b, nullptr) == VORX_OK) {
        p.strm.header.opts = setup.opts;
        if (parse.parseHeader(&p, TRUE) == VORX_OK)
            length = p.strm.context.bufferIndx + (p.strm.context.bitPointer != 0 ? 1 : 0);
    }
    parse.destroyParser(&p);
    return length < 1 ? 1 : length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const std::vector<unsigned char> bytes(data, data + size);
    const size_t checked = size % OPTION_SET_COUNT;
    for (size_t i = 0; i < OPTION_SET_COUNT; i++) {
        DecodeSetup setup = setupFor(OPTION_SETS[i]);
        const DecodeOutcome whole = decodeStream(bytes, setup);
        if (i != checked)
            continue;
        /* The whole header, options document included, must be there
         * before parseHeader; then one byte a push. */
        setup.feed = Feed::BYTE_BY_BYTE;
        setup.headerBytes = headerLength(bytes, setup);
        expectSame(whole, decodeStream(bytes, setup), "byte-by-byte");
        /* A read callback makes the end of the input an error of its own,
         * and long lists go out in chunks: compare complete decodes only. */
        if (whole.result == VORX_PARSING_COMPLETE) {
            setup.feed = Feed::CALLBACK;
            setup.bufLen = 16;
            setup.maxChunk = 3;
            expectSame(whole, decodeStream(bytes, setup), "callback");
        }
    }
    return 0;
}
