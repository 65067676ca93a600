/* Every schema set of the schema-informed corpus, compiled from the static
 * source vorxg writes for it (at build time), encodes the set's rows as the
 * schema generated at run time does: byte for byte the same stream, and so
 * the corpus stream wherever the generated schema gives it, and decodes
 * the corpus stream to the same events. Twice each, so
 * that what a stream adds to the borrowed static record is gone after it.
 * Needs ../shared (skips without it). */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpusStatic.h"
#include "generatedSchema.h"
#include "parserHarness.h"
#include "traceFormat.h"
#include "traceReplayer.h"

namespace {

/* The set's grammars generated from its documents with options out of band. */
struct DynamicSet
{
    GeneratedSchema generated;
    errorCode result = VORX_UNEXPECTED_ERROR;
    VORXSchema* schema = nullptr;

    explicit DynamicSet(const std::string& name)
    {
        const std::string dir = conformanceDir() + "/schema-informed/schemas/" + name;
        std::ifstream order(dir + "/order.txt");
        std::vector<std::vector<unsigned char>> documents;
        std::string line;
        while (std::getline(order, line)) {
            if (line.size() > 4 && line.compare(line.size() - 4, 4, ".exi") == 0)
                line.replace(line.size() - 4, 4, ".oob.exi");
            if (line.empty())
                continue;
            const std::string bytes = fileBytes(dir + "/" + line);
            documents.emplace_back(bytes.begin(), bytes.end());
        }
        result = generated.generate(documents);
        schema = generated.get();
    }
};

TEST(CorpusStatic, EverySetEncodesItsRowsAsItsGeneratedSchemaDoes)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found at " << conformanceDir();
    std::map<std::string, const StaticSet*> byName;
    size_t generatedSets = 0;
    for (const StaticSet* s = STATIC_SETS; s->name != nullptr; s++) {
        byName[s->name] = s;
        generatedSets += *s->generated;
    }
    ASSERT_GT(byName.size(), 20u) << "the corpus's schema sets were not compiled in";

    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(loadManifest(conformanceDir() + "/schema-informed/schema-informed.tsv", rows, &error)) << error;
    std::map<std::string, std::unique_ptr<DynamicSet>> dynamic;
    size_t rowsChecked = 0, rowsAsCorpus = 0;
    for (const ConformanceRow& row : rows) {
        auto found = byName.find(row.schemaSet);
        if (found == byName.end() || !*found->second->generated)
            continue;
        SCOPED_TRACE(row.caseName + " " + row.optionSet);
        auto& dyn = dynamic[row.schemaSet];
        if (!dyn)
            dyn.reset(new DynamicSet(row.schemaSet));
        ASSERT_EQ(dyn->result, VORX_OK) << "vorxg generated the set, the library does not";

        std::vector<TraceEvent> events;
        ASSERT_TRUE(loadTrace(row.eventsPath, events, &error)) << error;
        const std::string raw = fileBytes(row.exiPath);
        const std::vector<unsigned char> corpus(raw.begin(), raw.end());
        bool asCorpus = false;
        for (BinaryForm form : {BinaryForm::BASE64, BinaryForm::HEX}) {
            QuietStdout quiet;
            std::vector<unsigned char> fromDynamic, fromStatic;
            std::string dynMessage, staticMessage;
            const errorCode d = replayTrace(events, rowOptions(row), dyn->schema, form, fromDynamic, true, &dynMessage);
            for (int round = 0; round < 2; round++) {
                const errorCode s =
                    replayTrace(events, rowOptions(row), found->second->schema, form, fromStatic, true, &staticMessage);
                EXPECT_EQ(s, d) << staticMessage << " / " << dynMessage;
                EXPECT_TRUE(fromStatic == fromDynamic) << "round " << round;
            }
            asCorpus = asCorpus || (d == VORX_OK && fromStatic == corpus);
        }
        // Decoding the corpus stream with either gives the same events.
        DecodeSetup setup(rowOptions(row));
        setup.schema = dyn->schema;
        const DecodeOutcome withDynamic = decodeStream(corpus, setup);
        setup.schema = found->second->schema;
        const DecodeOutcome withStatic = decodeStream(corpus, setup);
        EXPECT_EQ(withStatic.result, withDynamic.result);
        EXPECT_EQ(withStatic.events, withDynamic.events);
        rowsChecked++;
        rowsAsCorpus += asCorpus;
    }
    EXPECT_GT(rowsChecked, 300u);
    EXPECT_GT(rowsAsCorpus, rowsChecked / 2);
    RecordProperty("sets", (int)generatedSets);
    RecordProperty("rowsAsCorpus", (int)rowsAsCorpus);
}

} // namespace
