/* Grammar generation from schema documents given as EXI streams (options
 * out of band): time per schema set, and the heap the finished schema
 * record holds. The sets are those of the conformance corpus, the largest
 * first, and DocBook 5.0 (362 global elements whose content models refer
 * to one another) when the build found it installed. */
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammarGenerator.h"

namespace {

// Times the generation of grammars from whole sets of schema documents and measures the heap each
// finished schema occupies. loadSet reads a set into memory before timing starts, generate wraps
// the bytes in buffers and passes them all to the generator in one call per iteration, and each
// schema is measured and then destroyed before the next is built.
std::string schemaSetDir(const std::string& set)
{
    return std::string(VORX_SHARED_DIR) + "/conformance/schema-informed/schemas/" + set;
}

std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    return std::vector<char>(bytes.begin(), bytes.end());
}

/* The set's documents in order.txt order, as their .xsd.oob.exi files;
 * empty when the corpus is absent. */
std::vector<std::vector<char>> loadSet(const std::string& set)
{
    std::vector<std::vector<char>> docs;
    std::ifstream order(schemaSetDir(set) + "/order.txt");
    std::string line;
    while (std::getline(order, line)) {
        if (line.size() < 4)
            continue;
        docs.push_back(fileBytes(schemaSetDir(set) + "/" + line.substr(0, line.size() - 4) + ".oob.exi"));
    }
    return docs;
}

void generateDocuments(benchmark::State& state, std::vector<std::vector<char>> docs)
{
    std::vector<BinaryBuffer> buffers;
    size_t bytes = 0;
    for (std::vector<char>& d : docs) {
        BinaryBuffer b{};
        b.buf = d.data();
        b.bufLen = d.size();
        b.bufContent = d.size();
        buffers.push_back(b);
        bytes += d.size();
    }
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    size_t grammars = 0, held = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        VORXSchema schema{};
        const errorCode err = generateSchemaInformedGrammars(buffers.data(), (unsigned int)buffers.size(),
                                                             SCHEMA_FORMAT_XSD_EXI, &opts, &schema, nullptr);
        if (err != VORX_OK) {
            state.SkipWithError("generation failed");
            return;
        }
        held = std::max(held, mallinfo2().uordblks - before);
        grammars = schema.grammarTable.count;
        destroySchema(&schema);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    state.counters["grammars"] = (double)grammars;
    state.counters["schemaKB"] = (double)held / 1024.0;
}

void generate(benchmark::State& state, const std::string& set)
{
    std::vector<std::vector<char>> docs = loadSet(set);
    if (docs.empty()) {
        state.SkipWithError("conformance corpus not found");
        return;
    }
    generateDocuments(state, std::move(docs));
}

/* docbook.xsd with the two documents it imports, encoded at build time. */
void generateDocBook(benchmark::State& state)
{
    std::vector<std::vector<char>> docs;
#ifdef VORX_DOCBOOK_EXI_DIR
    for (const char* name : {"docbook", "xlink", "xml"}) {
        docs.push_back(fileBytes(std::string(VORX_DOCBOOK_EXI_DIR) + "/" + name + ".xsd.exi"));
        if (docs.back().empty())
            docs.clear();
        if (docs.empty())
            break;
    }
#endif
    if (docs.empty()) {
        state.SkipWithError("DocBook 5.0 schema not found (package docbook5-xml)");
        return;
    }
    generateDocuments(state, std::move(docs));
}

} // namespace

BENCHMARK_CAPTURE(generate, nistPatterns, std::string("datatypes_rcs_xmlschema_NISTXMLSchemaDatatypes.testSet.patterns"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, acceptanceFiveDocuments, std::string("schemaInformedGrammar_acceptance"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(generateDocBook)->Name("generate/docBook5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, particle, std::string("schemaInformedGrammar_declaredProductions_particle"))
    ->Unit(benchmark::kMillisecond);
