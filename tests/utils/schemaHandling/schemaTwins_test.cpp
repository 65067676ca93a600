/* A schema document whose header carries its options reads into the same
 * schema as its twin with the options out of band, and transcodes to its own
 * bytes: the shared schema documents and every schema set of the
 * schema-informed corpus. Needs ../shared (skips without it). */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "createGrammars.h"
#include "grammarGenerator.h"
#include "parserHarness.h"
#include "schemaFixture.h"
#include "traceFormat.h"
#include "staticXmlSchema.h"
#include "traceReplayer.h"
#include "xmlFixture.h"

namespace {

/* The static source of the schema generated from these streams (the
 * time-stamp line dropped), or the code that refused them. */
std::string schemaTextOf(std::vector<std::string> bytes, bool outOfBand, errorCode* result)
{
    // The buffers point into the strings of bytes, which is a copy of the caller's list and
    // outlives the generation. No reader function is given, so a buffer must hold its whole
    // document.
    std::vector<BinaryBuffer> buffers;
    for (std::string& b : bytes)
        buffers.push_back(BinaryBuffer{&b[0], b.size(), b.size(), {nullptr, nullptr}});
    // These options reach the generator only for out-of-band streams; otherwise it gets nullptr
    // and has to take them from the header. Prefixes matter because values in a schema document,
    // such as type="xs:int", are names written with a prefix.
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    VORXSchema schema;
    QuietStdout quiet;
    *result = generateSchemaInformedGrammars(buffers.data(), (unsigned)buffers.size(), SCHEMA_FORMAT_XSD_EXI,
                                             outOfBand ? &opts : nullptr, &schema, nullptr);
    // A refusal gives empty text, so two refused inputs compare equal by text; callers therefore
    // compare the codes as well.
    if (*result != VORX_OK)
        return std::string();
    // Writing the record out as source lets two schemas be compared as plain strings, covering
    // what the writer puts out rather than a few chosen fields.
    std::string text = captured([&](FILE* f) { toStaticSrc(&schema, "t_", f, {0, 0, 0, 0}); });
    destroySchema(&schema);
    // Drops the first line, which differs between runs. Without any newline, find gives npos, npos
    // + 1 wraps to 0 and the full text is returned.
    return text.substr(text.find('\n') + 1);
}

std::string schemaText(const std::vector<std::string>& documents, bool outOfBand, errorCode* result)
{
    std::vector<std::string> bytes;
    for (const std::string& path : documents)
        bytes.push_back(fileBytes(path));
    return schemaTextOf(bytes, outOfBand, result);
}

/* A schema document's XML text coded with the grammars of the XML Schema
 * language, the options (schemaId naming its namespace) in the header. */
std::string codedWithTheLanguage(const std::string& xsdPath)
{
    std::vector<TraceEvent> events;
    std::string error;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the run goes on.
    EXPECT_TRUE(xmlToTrace(fileBytes(xsdPath), events, &error)) << error;
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    opts.schemaIDMode = SCHEMA_ID_SET;
    std::string ns = "http://www.w3.org/2001/XMLSchema";
    // The option refers to the characters of ns, which must stay alive and unchanged until
    // replayTrace has returned.
    opts.schemaID = String{&ns[0], ns.size()};
    ReplayHeader header;
    // Puts the options into the stream itself, which is why the caller later generates from it
    // with outOfBand false.
    header.optionsDocument = true;
    std::vector<unsigned char> out;
    std::string message;
    EXPECT_EQ(replayTrace(events, opts, &xmlscm_schema, BinaryForm::BASE64, out, false, &message, header), VORX_OK)
        << message;
    return std::string(out.begin(), out.end());
}

struct SchemaSet
{
    std::string name;
    std::vector<std::string> documents; // paths without the .exi / .oob.exi ending
};

std::vector<SchemaSet> schemaSets()
{
    const std::string shared = VORX_SHARED_DIR;
    std::vector<SchemaSet> sets = {
        {"EXIOptions", {shared + "/data/xsd/exi/EXIOptions.xsd"}},
        {"XMLSchema", {shared + "/data/xsd/exi/XMLSchema.xsd", shared + "/data/xsd/exi/xml.xsd"}},
        {"xml", {shared + "/data/xsd/exi/xml.xsd"}},
    };
    const std::string corpus = shared + "/conformance/schema-informed/schemas";
    // A missing corpus folder is no error; the three shared sets are then the whole list.
    DIR* dir = opendir(corpus.c_str());
    if (dir == nullptr)
        return sets;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        // Skips the entries . and .. along with hidden ones.
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order, so sorting keeps the sequence of sets the same on each machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::ifstream order(corpus + "/" + name + "/order.txt");
        SchemaSet set{name, {}};
        std::string line;
        // The documents keep the order of order.txt. If that file cannot be opened, the loop does
        // not run, the set stays empty and is left out below.
        while (std::getline(order, line)) {
            // Cuts the ending so that callers can append .exi or .oob.exi: a.xsd.exi becomes
            // a.xsd. A line of just .exi is too short to be cut.
            if (line.size() > 4 && line.compare(line.size() - 4, 4, ".exi") == 0)
                line.resize(line.size() - 4);
            if (!line.empty())
                set.documents.push_back(corpus + "/" + name + "/" + line);
        }
        if (!set.documents.empty())
            sets.push_back(set);
    }
    return sets;
}

TEST(SchemaTwins, DocumentsCodedWithTheXmlSchemaGrammarsGiveTheSameSchema)
{
    if (fileBytes(std::string(VORX_SHARED_DIR) + "/data/xsd/exi/xml.xsd.exi").empty())
        GTEST_SKIP() << "shared schema documents not found in " << VORX_SHARED_DIR;
    size_t generated = 0;
    for (const SchemaSet& set : schemaSets()) {
        SCOPED_TRACE(set.name);
        std::vector<std::string> coded, outOfBand;
        for (const std::string& d : set.documents) {
            /* The XML text beside the EXI streams: the corpus keeps it in the
             * set's folder, the shared documents one folder up. */
            std::string xsd = d;
            const std::string exiFolder = "/data/xsd/exi/";
            const size_t at = xsd.find(exiFolder);
            // For example, /data/xsd/exi/xml.xsd turns into /data/xsd/xml.xsd; a path without that
            // folder is left as it is.
            if (at != std::string::npos)
                xsd.replace(at, exiFolder.size(), "/data/xsd/");
            coded.push_back(codedWithTheLanguage(xsd));
            outOfBand.push_back(fileBytes(d + ".oob.exi"));
        }
        errorCode a = VORX_OK, b = VORX_OK;
        const std::string fromCoded = schemaTextOf(coded, false, &a);
        const std::string fromTwin = schemaTextOf(outOfBand, true, &b);
        EXPECT_EQ(a, b);
        EXPECT_TRUE(fromCoded == fromTwin) << "the two codings give different schemas";
        // Counts the sets that really produced a schema. Without this number the test would also
        // pass if both codings failed alike for all of them.
        generated += a == VORX_OK;
    }
    /* All but the sets that need datatypes not built yet. */
    EXPECT_GE(generated, schemaSets().size() - 2);
}

TEST(SchemaTwins, HeaderOptionsGiveTheSameSchemaAndTranscode)
{
    if (fileBytes(std::string(VORX_SHARED_DIR) + "/data/xsd/exi/xml.xsd.exi").empty())
        GTEST_SKIP() << "shared schema documents not found in " << VORX_SHARED_DIR;
    for (const SchemaSet& set : schemaSets()) {
        SCOPED_TRACE(set.name);
        std::vector<std::string> inHeader, outOfBand;
        for (const std::string& d : set.documents) {
            inHeader.push_back(d + ".exi");
            outOfBand.push_back(d + ".oob.exi");
        }
        errorCode a = VORX_OK, b = VORX_OK;
        const std::string fromHeader = schemaText(inHeader, false, &a);
        const std::string fromTwin = schemaText(outOfBand, true, &b);
        EXPECT_EQ(a, b);
        EXPECT_TRUE(fromHeader == fromTwin) << "the two encodings give different schemas";
        // Equal codes could also mean equal failures, so the three shared sets must succeed
        // outright.
        if (set.name == "EXIOptions" || set.name == "XMLSchema" || set.name == "xml") {
            EXPECT_EQ(a, VORX_OK);
        }

        for (const std::string& path : inHeader) {
            SCOPED_TRACE(path);
            const std::string raw = fileBytes(path);
            const std::vector<unsigned char> bytes(raw.begin(), raw.end());
            DecodeSetup setup;
            setup.outOfBand = false;
            DecodeOutcome out;
            EXIOptions opts;
            {
                // Keeps the options the decoder found in the header, because the stream can only
                // come out byte for byte if it is written again under the same options.
                setup.inspect = [&](Parser& p) { opts = p.strm.header.opts; };
                out = decodeStream(bytes, setup);
            }
            // Ends the whole test on failure, since an incomplete event list could not reproduce
            // the stream.
            ASSERT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
            ReplayHeader header;
            header.optionsDocument = true;
            // The $EXI cookie is optional in an EXI header, so it is written again only if the
            // original starts with it. Input shorter than four bytes compares unequal and counts
            // as having none.
            header.cookie = raw.compare(0, 4, "$EXI") == 0;
            std::vector<unsigned char> again;
            std::string message;
            ASSERT_EQ(replayTrace(out.events, opts, again, true, &message, nullptr, header), VORX_OK) << message;
            EXPECT_TRUE(again == bytes) << "transcoding changed the stream";
        }
    }
}

} // namespace
