#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memManagement.h"
#include "procTypes.h"
#include "streamDecode.h"
#include "streamEncode.h"
#include "streamRead.h"
#include "streamWrite.h"

/* Throughput of the bit layer and the most used datatype coders. The stream
 * buffer is 64 KiB, so the callbacks run but rarely, as in a real encoder or
 * decoder; a bit-packed run starts at bit pointer 3 so that fields straddle
 * bytes, a byte-aligned one uses the byte-aligned options. */

namespace {

const size_t BUFFER_SIZE = 64 * 1024;
const size_t FIELDS_PER_BATCH = 1 << 16;

struct BenchStream
{
    std::vector<char> buffer = std::vector<char>(BUFFER_SIZE);
    std::vector<unsigned char> sink;   // everything written, when kept
    bool keepOutput = false;
    std::vector<unsigned char> source; // what the reader delivers
    size_t sourcePos = 0;
    EXIStream strm{};

    static size_t drain(void* buf, size_t size, void* stream)
    {
        BenchStream* b = static_cast<BenchStream*>(stream);
        if (b->keepOutput) {
            const unsigned char* p = static_cast<const unsigned char*>(buf);
            b->sink.insert(b->sink.end(), p, p + size);
        }
        benchmark::DoNotOptimize(buf);
        return size;
    }

    static size_t feed(void* buf, size_t size, void* stream)
    {
        BenchStream* b = static_cast<BenchStream*>(stream);
        size_t n = std::min(size, b->source.size() - b->sourcePos);
        std::memcpy(buf, b->source.data() + b->sourcePos, n);
        b->sourcePos += n;
        return n;
    }

    void startWriting(bool byteAligned)
    {
        strm = EXIStream{};
        makeDefaultOpts(&strm.header.opts);
        strm.header.opts.enumOpt = byteAligned ? ENUM_OPT_BYTE_ALIGNMENT : 0;
        strm.buffer = BinaryBuffer{buffer.data(), buffer.size(), 0, {&drain, this}};
    }

    /* Hands over what is still in the buffer, a partly written byte too. */
    void finishWriting()
    {
        size_t n = strm.context.bufferIndx + (strm.context.bitPointer ? 1 : 0);
        drain(buffer.data(), n, this);
        strm.context.bufferIndx = 0;
    }

    void startReading(bool byteAligned)
    {
        unsigned char enumOpt = byteAligned ? ENUM_OPT_BYTE_ALIGNMENT : 0;
        AllocList memList = strm.memList; // kept across restarts
        strm = EXIStream{};
        strm.memList = memList;
        makeDefaultOpts(&strm.header.opts);
        strm.header.opts.enumOpt = enumOpt;
        strm.buffer = BinaryBuffer{buffer.data(), buffer.size(), 0, {&feed, this}};
        sourcePos = 0;
    }
};

/* A mixed-width bit-field workload: widths like those of event codes and
 * table indexes, with a few wide fields. */
const unsigned char WIDTHS[16] = {1, 2, 3, 5, 8, 1, 13, 4, 32, 2, 17, 6, 24, 3, 9, 7};

size_t mixedWidthBits()
{
    size_t bits = 0;
    for (size_t i = 0; i < FIELDS_PER_BATCH; i++)
        bits += WIDTHS[i % 16];
    return bits;
}

void prefixBitPointer(BenchStream& b, bool byteAligned)
{
    if (!byteAligned)
        writeNBits(&b.strm, 3, 5);
}

void skipPrefix(BenchStream& b, bool byteAligned)
{
    uint32_t ignored;
    if (!byteAligned)
        readBits(&b.strm, 3, &ignored);
}

void BM_WriteNBits(benchmark::State& state)
{
    BenchStream b;
    b.startWriting(false);
    prefixBitPointer(b, false);
    uint32_t value = 0x9E3779B9;
    for (auto _ : state) {
        for (size_t i = 0; i < FIELDS_PER_BATCH; i++) {
            unsigned char n = WIDTHS[i % 16];
            value = value * 1664525u + 1013904223u;
            if (writeNBits(&b.strm, n, n == 32 ? value : value & ((1u << n) - 1)) != VORX_OK)
                state.SkipWithError("write failed");
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * mixedWidthBits() / 8));
}
BENCHMARK(BM_WriteNBits);

void BM_ReadBits(benchmark::State& state)
{
    BenchStream b;
    b.source.resize(mixedWidthBits() / 8 + 16);
    std::mt19937 rng(1);
    for (auto& byte : b.source)
        byte = (unsigned char)rng();
    for (auto _ : state) {
        b.startReading(false);
        uint32_t sum = 0;
        for (size_t i = 0; i < FIELDS_PER_BATCH; i++) {
            uint32_t v;
            if (readBits(&b.strm, WIDTHS[i % 16], &v) != VORX_OK)
                state.SkipWithError("read failed");
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * mixedWidthBits() / 8));
}
BENCHMARK(BM_ReadBits);

/* Unsigned integers of mixed sizes: mostly one or two octets, as string
 * lengths and table ids are, with some wide values. */
std::vector<UnsignedInteger> unsignedWorkload()
{
    std::vector<UnsignedInteger> values(FIELDS_PER_BATCH);
    std::mt19937_64 rng(2);
    for (size_t i = 0; i < values.size(); i++) {
        unsigned int bits = (i % 8 == 7) ? 40 + (unsigned int)(rng() % 24) : 1 + (unsigned int)(rng() % 14);
        values[i] = rng() & ((UINT64_C(1) << bits) - 1);
    }
    return values;
}

/* The bytes a whole workload takes, written once with the coder under test. */
template <typename Write>
std::vector<unsigned char> encodeOnce(bool byteAligned, Write write)
{
    BenchStream b;
    b.keepOutput = true;
    b.startWriting(byteAligned);
    prefixBitPointer(b, byteAligned);
    write(b.strm);
    b.finishWriting();
    return b.sink;
}

void BM_EncodeUnsigned(benchmark::State& state)
{
    bool byteAligned = state.range(0) != 0;
    std::vector<UnsignedInteger> values = unsignedWorkload();
    size_t bytes = encodeOnce(byteAligned, [&](EXIStream& s) {
                       for (UnsignedInteger v : values)
                           encodeUnsignedInteger(&s, v);
                   }).size();
    BenchStream b;
    b.startWriting(byteAligned);
    prefixBitPointer(b, byteAligned);
    for (auto _ : state) {
        for (UnsignedInteger v : values) {
            if (encodeUnsignedInteger(&b.strm, v) != VORX_OK)
                state.SkipWithError("encode failed");
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeUnsigned)->ArgName("byteAligned")->Arg(0)->Arg(1);

void BM_DecodeUnsigned(benchmark::State& state)
{
    bool byteAligned = state.range(0) != 0;
    std::vector<UnsignedInteger> values = unsignedWorkload();
    BenchStream b;
    b.source = encodeOnce(byteAligned, [&](EXIStream& s) {
        for (UnsignedInteger v : values)
            encodeUnsignedInteger(&s, v);
    });
    for (auto _ : state) {
        b.startReading(byteAligned);
        skipPrefix(b, byteAligned);
        UnsignedInteger sum = 0;
        for (size_t i = 0; i < values.size(); i++) {
            UnsignedInteger v;
            if (decodeUnsignedInteger(&b.strm, &v) != VORX_OK)
                state.SkipWithError("decode failed");
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * b.source.size()));
}
BENCHMARK(BM_DecodeUnsigned)->ArgName("byteAligned")->Arg(0)->Arg(1);

/* Values of 4 to 60 characters, as element text and attribute values:
 * printable ASCII, or (nonAscii) one character in four taken from 2-, 3-
 * and 4-byte UTF-8 sequences, as in text of most European and Asian
 * languages. */
const size_t STRINGS_PER_BATCH = 4096;

std::vector<std::string> stringWorkload(bool nonAscii)
{
    static const char* const wide[] = {"\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE5\x90\x8D",
                                       "\xF0\x9F\x98\x80"};
    std::vector<std::string> values(STRINGS_PER_BATCH);
    std::mt19937 rng(3);
    for (std::string& s : values) {
        const size_t chars = 4 + rng() % 57;
        for (size_t i = 0; i < chars; i++) {
            if (nonAscii && rng() % 4 == 0)
                s += wide[rng() % 5];
            else
                s += (char)(' ' + rng() % 95);
        }
    }
    return values;
}

void encodeStrings(EXIStream& s, const std::vector<std::string>& values)
{
    for (const std::string& v : values) {
        String str{const_cast<CharType*>(v.data()), v.size()};
        if (encodeString(&s, &str) != VORX_OK)
            return;
    }
}

void BM_EncodeString(benchmark::State& state)
{
    bool byteAligned = state.range(0) != 0;
    std::vector<std::string> values = stringWorkload(state.range(1) != 0);
    size_t bytes = encodeOnce(byteAligned, [&](EXIStream& s) { encodeStrings(s, values); }).size();
    BenchStream b;
    b.startWriting(byteAligned);
    prefixBitPointer(b, byteAligned);
    for (auto _ : state)
        encodeStrings(b.strm, values);
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeString)->ArgNames({"byteAligned", "nonAscii"})->ArgsProduct({{0, 1}, {0, 1}});

/* Decoded strings live in the stream's allocation list; it is emptied after
 * every batch, and that release is part of what is measured. */
void BM_DecodeString(benchmark::State& state)
{
    bool byteAligned = state.range(0) != 0;
    std::vector<std::string> values = stringWorkload(state.range(1) != 0);
    BenchStream b;
    b.source = encodeOnce(byteAligned, [&](EXIStream& s) { encodeStrings(s, values); });
    initAllocList(&b.strm.memList);
    for (auto _ : state) {
        b.startReading(byteAligned);
        skipPrefix(b, byteAligned);
        size_t chars = 0;
        for (size_t i = 0; i < values.size(); i++) {
            String s;
            if (decodeString(&b.strm, &s) != VORX_OK)
                state.SkipWithError("decode failed");
            chars += s.length;
        }
        benchmark::DoNotOptimize(chars);
        freeAllocList(&b.strm.memList);
        initAllocList(&b.strm.memList);
    }
    freeAllocList(&b.strm.memList);
    state.SetBytesProcessed((int64_t)(state.iterations() * b.source.size()));
}
BENCHMARK(BM_DecodeString)->ArgNames({"byteAligned", "nonAscii"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace
