/* Schema-informed streams of the conformance corpus against grammars
 * generated from their schema sets: decoding each stream gives its trace,
 * encoding the trace gives the stream byte for byte, and so does encoding
 * the decoded events again (transcoding). Rows whose schema sets need the
 * datatype representations that are not built yet are listed below by
 * name with the reason; they must fail, and every other row must pass. */

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "corpusEvents.h"
#include "generatedSchema.h"
#include "knownGaps.h"
#include "lexicalValues.h"
#include "traceFormat.h"
#include "traceReplayer.h"

namespace {


std::string schemaSetDir(const std::string& set)
{
    return conformanceDir() + "/schema-informed/schemas/" + set;
}

/* The schema set's documents in order.txt order, options out of band. */
bool loadSchemaSet(const std::string& set, std::vector<std::vector<unsigned char>>& docs, std::string* error)
{
    std::ifstream order(schemaSetDir(set) + "/order.txt");
    if (!order) {
        *error = "no order.txt";
        return false;
    }
    std::string line;
    while (std::getline(order, line)) {
        if (line.empty())
            continue;
        const std::string oob = line.substr(0, line.size() - 4) + ".oob.exi"; // NN-x.xsd.exi -> NN-x.xsd.oob.exi
        std::string bytes;
        if (!readFileBytes(schemaSetDir(set) + "/" + oob, bytes)) {
            *error = "cannot read " + oob;
            return false;
        }
        docs.push_back(toBytes(bytes));
    }
    return true;
}

struct SchemaSet
{
    GeneratedSchema schema;
    errorCode result = VORX_OK;
    std::string error;
};

class SchemaSets
{
public:
    SchemaSet& get(const std::string& name)
    {
        auto it = sets_.find(name);
        if (it != sets_.end())
            return *it->second;
        auto s = std::make_unique<SchemaSet>();
        std::vector<std::vector<unsigned char>> docs;
        if (!loadSchemaSet(name, docs, &s->error))
            s->result = VORX_UNEXPECTED_ERROR;
        else
            s->result = s->schema.generate(docs);
        SchemaSet& ref = *s;
        sets_[name] = std::move(s);
        return ref;
    }

private:
    std::map<std::string, std::unique_ptr<SchemaSet>> sets_;
};

struct RowOutcome
{
    std::string failure; // empty when the row passes all three checks
};

/* Encodes events against the schema, reading binary values in either
 * lexical form: the trace does not say which the type had. */
errorCode encodeEvents(const std::vector<TraceEvent>& events, const ConformanceRow& row, VORXSchema* schema,
                       const std::vector<unsigned char>& want, std::vector<unsigned char>& out, std::string* message)
{
    errorCode err = VORX_OK;
    for (BinaryForm form : {BinaryForm::BASE64, BinaryForm::HEX}) {
        QuietStdout quiet;
        err = replayTrace(events, rowOptions(row), schema, form, out, true, message);
        if (err == VORX_OK && out == want)
            return err;
    }
    return err;
}

RowOutcome checkRow(const ConformanceRow& row, VORXSchema* schema)
{
    RowOutcome r;
    std::string bytes, error;
    std::vector<TraceEvent> expected;
    if (!readFileBytes(row.exiPath, bytes) || !loadTrace(row.eventsPath, expected, &error)) {
        r.failure = "cannot read the row's files " + error;
        return r;
    }
    const std::vector<unsigned char> exi = toBytes(bytes);

    DecodeSetup setup(rowOptions(row));
    setup.schema = schema;
    const DecodeOutcome decoded = decodeStream(exi, setup);
    if (decoded.result != VORX_PARSING_COMPLETE) {
        r.failure = "decoding: " + decoded.where + " gave " + errorCodeName(decoded.result) + " after " +
                    std::to_string(decoded.events.size()) + " events";
        return r;
    }
    const std::string difference = firstCorpusDifference(decoded.events, expected);
    if (!difference.empty()) {
        r.failure = "decoding: " + difference;
        return r;
    }

    std::vector<unsigned char> replayed;
    std::string message;
    if (encodeEvents(expected, row, schema, exi, replayed, &message) != VORX_OK) {
        r.failure = "encoding the trace: " + message;
        return r;
    }
    if (replayed != exi) {
        r.failure = "encoding the trace: " + std::to_string(replayed.size()) + " bytes instead of " +
                    std::to_string(exi.size());
        return r;
    }
    /* Binary values as the decoder gave them, in base64, go back in the
     * form their type is read in. */
    const std::vector<TraceEvent> again = inTraceForms(decoded.events, expected);
    std::vector<unsigned char> transcoded;
    if (encodeEvents(again, row, schema, exi, transcoded, &message) != VORX_OK || transcoded != exi)
        r.failure = "transcoding: " + message;
    return r;
}

TEST(ConformanceSchemaInformed, EveryRowDecodesEncodesAndTranscodes)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found in " << conformanceDir();
    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(loadManifest(conformanceDir() + "/schema-informed/schema-informed.tsv", rows, &error)) << error;

    SchemaSets sets;
    size_t total = 0, passed = 0, gapsFailing = 0;
    std::vector<std::string> failures, gapsPassing;
    for (const ConformanceRow& row : rows) {
        if (row.schemaSet == "-")
            continue; // the built-in types, tested with the codec
        total++;
        const std::string name = row.caseName + "/" + row.optionSet;
        SchemaSet& set = sets.get(row.schemaSet);
        RowOutcome out;
        if (set.result != VORX_OK)
            out.failure = "schema set " + row.schemaSet + ": " + errorCodeName(set.result) + " " + set.error;
        else
            out = checkRow(row, set.schema.get());
        const std::string gap = knownGap(row.caseName, row.optionSet);
        if (out.failure.empty()) {
            passed++;
            if (!gap.empty())
                gapsPassing.push_back(name);
        } else if (!gap.empty()) {
            gapsFailing++;
        } else {
            failures.push_back(name + ": " + out.failure);
        }
    }
    std::string list;
    for (const std::string& f : failures)
        list += "\n  " + f;
    std::printf("[ corpus   ] %zu of %zu schema-informed streams pass; %zu known gaps fail as listed\n", passed,
                total, gapsFailing);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:" << list;
    std::string passing;
    for (const std::string& p : gapsPassing)
        passing += "\n  " + p;
    EXPECT_TRUE(gapsPassing.empty()) << "rows listed as known gaps pass now:" << passing;
}

} // namespace
