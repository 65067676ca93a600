/* Reading the schema for schemas (XMLSchema.xsd with the xml.xsd it
 * imports, both as EXI streams with Preserve.prefixes) into tree tables:
 * decoding, the names entering the string tables, sorting and reference
 * resolution, up to where conversion into grammars would start. Reports
 * the time per reading and, through a counting heap, the peak of the bytes
 * it holds in the heap and the bytes still held when it is done (the tree
 * tables and the schema record) before they are released. */
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "schemaDocuments.h"

/* A counting heap: every block's usable size is added when it is handed
 * out and taken off when it comes back, so `heapInUse` follows the live
 * bytes and `heapPeak` their highest value since it was last reset. */
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

long long heapInUse = 0;
long long heapPeak = 0;

void noteGrowth(void* p)
{
    if (p == nullptr)
        return;
    heapInUse += static_cast<long long>(malloc_usable_size(p));
    if (heapInUse > heapPeak)
        heapPeak = heapInUse;
}

long long sizeOf(void* p)
{
    return p == nullptr ? 0 : static_cast<long long>(malloc_usable_size(p));
}

} // namespace

extern "C" void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    noteGrowth(p);
    return p;
}

extern "C" void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    noteGrowth(p);
    return p;
}

extern "C" void* realloc(void* old, size_t n)
{
    const long long oldSize = sizeOf(old);
    void* p = __libc_realloc(old, n);
    if (p != nullptr || n == 0) {
        heapInUse -= oldSize;
        noteGrowth(p);
    }
    return p;
}

extern "C" void free(void* p)
{
    heapInUse -= sizeOf(p);
    __libc_free(p);
}

namespace {

std::vector<unsigned char> readShared(const char* relative)
{
    std::ifstream in(std::string(VORX_SHARED_DIR) + "/" + relative, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BinaryBuffer bufferOver(std::vector<unsigned char>& bytes)
{
    return BinaryBuffer{reinterpret_cast<char*>(bytes.data()), bytes.size(), bytes.size(), {nullptr, nullptr}};
}

void BM_ReadSchemaForSchemas(benchmark::State& state)
{
    std::vector<unsigned char> xmlSchema = readShared("data/xsd/exi/XMLSchema.xsd.oob.exi");
    std::vector<unsigned char> xml = readShared("data/xsd/exi/xml.xsd.oob.exi");
    if (xmlSchema.empty() || xml.empty()) {
        state.SkipWithError("shared schema streams absent");
        return;
    }
    BinaryBuffer buffers[] = {bufferOver(xmlSchema), bufferOver(xml)};
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;

    long long peak = 0, held = 0;
    for (auto _ : state) {
        const long long base = heapInUse;
        heapPeak = heapInUse;
        VORXSchema schema;
        SchemaDocuments docs;
        if (readSchemaDocuments(buffers, 2, SCHEMA_FORMAT_XSD_EXI, &opts, &schema, nullptr, &docs) != VORX_OK) {
            state.SkipWithError("reading failed");
            return;
        }
        held = heapInUse - base;
        peak = heapPeak - base;
        benchmark::DoNotOptimize(docs.treeT);
        releaseSchemaDocuments(&docs);
        destroySchema(&schema);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(xmlSchema.size() + xml.size()));
    state.counters["peakHeapBytes"] = static_cast<double>(peak);
    state.counters["heldHeapBytes"] = static_cast<double>(held);
}

} // namespace

BENCHMARK(BM_ReadSchemaForSchemas)->Unit(benchmark::kMicrosecond);
