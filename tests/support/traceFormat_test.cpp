/*
 * Pins down the text formats of the test corpus in both directions: field escaping, single event
 * lines, whole event files, the two manifest layouts and the QName values of xsi:type. The literal
 * tables need no files, while the two corpus tests at the end run the same functions over the real
 * traces and manifests and skip when the corpus is absent. Parsers are checked by their results
 * and by a filled error on refusal, formatters by exact text, so a format change has to alter
 * parser, formatter and tables together. The tests share no state.
 */
#include "traceFormat.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each pair is checked in both directions, so the escaped text is what the formatter writes as
// well as something that reads back to the raw text.
TEST(TraceEscape, RoundTripsEveryEscapedCharacter)
{
    struct Case
    {
        std::string raw;
        std::string escaped;
    };
    // The NUL case passes an explicit length, because a std::string built from the plain literal
    // would end at the NUL and the case would only repeat the empty field.
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\\b", "a\\\\b"},
        {"\t", "\\t"},
        {"line\nnext", "line\\nnext"},
        {"\r\n", "\\r\\n"},
        {std::string("\x01", 1), "\\x01"},
        {std::string("\x00", 1), "\\x00"},
        {"\x1f", "\\x1f"},
        {"\x0b\x0c", "\\x0b\\x0c"},
        {"\x7f", "\x7f"}, // only characters below 0x20 are escaped
        {"\\t", "\\\\t"}, // a backslash before t stays two characters
        {" lead and trail ", " lead and trail "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escapeTraceField(c.raw), c.escaped);
        std::string raw, error;
        ASSERT_TRUE(unescapeTraceField(c.escaped, raw, &error)) << error;
        EXPECT_EQ(raw, c.raw);
    }
}

// Strictness keeps one escaped form per raw field, which the byte-for-byte round trip of the
// corpus files relies on. If \x41 were read as A, for example, it would be written back as a plain
// A and the file would no longer match.
TEST(TraceEscape, RefusesWhatTheFormatterNeverWrites)
{
    const std::string bad[] = {
        "\\",      // lone backslash at the end
        "a\\q",    // unknown escape
        "\\x0",    // truncated
        "\\x",     // truncated
        "\\x0A",   // uppercase hex digit
        "\\x41",   // printable character
        "\\x09",   // TAB has its own form
        "\\x0a",   // LF has its own form
        "a\x01",   // raw control character
        "value\r", // raw CR, as a CRLF file leaves it
    };
    for (const std::string& field : bad) {
        // The bad field is escaped for the failure message, so that a raw CR or control character
        // shows up as readable text.
        SCOPED_TRACE(escapeTraceField(field));
        std::string raw, error;
        EXPECT_FALSE(unescapeTraceField(field, raw, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Takes the fields in the order uri, local, prefix, value, not in the order of a trace line: NS,
// for one, puts its prefix second on the line but third here. publicId and systemId stay empty, so
// a DT event needs them set afterwards.
TraceEvent makeEvent(TraceKind kind, std::string uri = "", std::string local = "", std::string prefix = "",
                     std::string value = "", bool localNs = false)
{
    TraceEvent ev;
    ev.kind = kind;
    ev.uri = std::move(uri);
    ev.local = std::move(local);
    ev.prefix = std::move(prefix);
    ev.value = std::move(value);
    ev.localElementNs = localNs;
    return ev;
}

TEST(TraceLine, ParsesAndFormatsEveryKind)
{
    // For DT the name goes into local and the text into value; only the two identifiers have
    // members of their own.
    TraceEvent dt = makeEvent(TraceKind::DT, "", "html", "", "[<!ENTITY a 'b'>]");
    dt.publicId = "-//W3C//DTD XHTML 1.0//EN";
    dt.systemId = "xhtml1.dtd";
    struct Case
    {
        std::string line;
        TraceEvent ev;
    };
    // Empty fields keep their TABs. An SE without uri and prefix is SE, TAB, TAB, root, TAB, and a
    // CH with an empty value is CH and one TAB, which differs from a bare CH. Leading and trailing
    // spaces belong to the value and must survive.
    const Case cases[] = {
        {"SD", makeEvent(TraceKind::SD)},
        {"ED", makeEvent(TraceKind::ED)},
        {"EE", makeEvent(TraceKind::EE)},
        {"SE\t\troot\t", makeEvent(TraceKind::SE, "", "root", "")},
        {"SE\turn:a\tb\tp", makeEvent(TraceKind::SE, "urn:a", "b", "p")},
        {"AT\t\tattr\t\tval", makeEvent(TraceKind::AT, "", "attr", "", "val")},
        {"AT\t\tempty\t\t", makeEvent(TraceKind::AT, "", "empty", "", "")},
        {"AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\txsi\txs:list",
         makeEvent(TraceKind::AT, "http://www.w3.org/2001/XMLSchema-instance", "type", "xsi", "xs:list")},
        {"NS\turn:a\tp\t1", makeEvent(TraceKind::NS, "urn:a", "", "p", "", true)},
        {"NS\t\t\t0", makeEvent(TraceKind::NS, "", "", "", "", false)},
        {"CH\t a\\tb\\n ", makeEvent(TraceKind::CH, "", "", "", " a\tb\n ")},
        {"CH\t", makeEvent(TraceKind::CH, "", "", "", "")},
        {"CM\t comment ", makeEvent(TraceKind::CM, "", "", "", " comment ")},
        {"PI\ttarget\tdata", makeEvent(TraceKind::PI, "", "target", "", "data")},
        {"DT\thtml\t-//W3C//DTD XHTML 1.0//EN\txhtml1.dtd\t[<!ENTITY a 'b'>]", dt},
        {"ER\tamp", makeEvent(TraceKind::ER, "", "amp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TraceEvent parsed;
        std::string error;
        ASSERT_TRUE(parseTraceLine(c.line, parsed, &error)) << error;
        EXPECT_EQ(parsed, c.ev);
        // Checked for every kind: outside DT both identifiers are expected to be empty after
        // parsing.
        EXPECT_EQ(parsed.publicId, c.ev.publicId);
        EXPECT_EQ(parsed.systemId, c.ev.systemId);
        // Formats the expected event rather than the parsed one, so that a parser and a formatter
        // with the same mistake cannot cancel each other out.
        EXPECT_EQ(formatTraceEvent(c.ev), c.line);
    }
}

// The number of fields is exact for a kind. SE takes three, so the lines with two and with four
// are both refused, and SD followed by a TAB already counts as having one empty field.
TEST(TraceLine, RefusesMalformedLines)
{
    const std::string bad[] = {
        "",                 // empty line
        "XX",               // unknown kind
        "SE\t\troot",       // a field short
        "SE\t\troot\t\t",   // a field too many
        "SD\t",             // SD takes none
        "NS\turn:a\tp\t2",  // flag neither 0 nor 1
        "NS\turn:a\tp\t",   // flag missing
        "CH\tbad\\escape",  // unknown escape in a value
        "sd",               // kinds are upper case
    };
    for (const std::string& line : bad) {
        SCOPED_TRACE(escapeTraceField(line));
        TraceEvent ev;
        std::string error;
        EXPECT_FALSE(parseTraceLine(line, ev, &error));
        EXPECT_FALSE(error.empty());
    }
}

// TraceEvent has members for every kind, and those a kind doesn't use may hold leftovers.
// Comparing them would report differences that no trace line can express.
TEST(TraceLine, EqualityLooksOnlyAtTheKindsFields)
{
    TraceEvent a = makeEvent(TraceKind::CH, "", "", "", "v");
    TraceEvent b = a;
    b.uri = "ignored for CH";
    EXPECT_EQ(a, b);
    b.value = "w";
    EXPECT_NE(a, b);
    // For NS the flag is part of the event; these two differ in nothing else.
    TraceEvent ns1 = makeEvent(TraceKind::NS, "u", "", "p", "", true);
    TraceEvent ns0 = makeEvent(TraceKind::NS, "u", "", "p", "", false);
    EXPECT_NE(ns1, ns0);
}

TEST(TraceFile, ParsesLinesAndNamesTheFailingOne)
{
    std::vector<TraceEvent> events;
    std::string error;
    // The trace holds one event of five kinds, and formatting the result must give back the same
    // text, final LF included.
    ASSERT_TRUE(parseTrace("SD\nSE\t\tr\t\nCH\tx\nEE\nED\n", events, &error)) << error;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2], makeEvent(TraceKind::CH, "", "", "", "x"));
    EXPECT_EQ(formatTrace(events), "SD\nSE\t\tr\t\nCH\tx\nEE\nED\n");

    // The vector still holds the five events from above, so the parser must replace its contents
    // and not append. A text without lines is a valid trace of no events.
    ASSERT_TRUE(parseTrace("", events, &error));
    EXPECT_TRUE(events.empty());

    EXPECT_FALSE(parseTrace("SD\nED", events, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // Only the LF ends a line, so the CR stays attached to SD and the first line already fails.
    EXPECT_FALSE(parseTrace("SD\r\nED\r\n", events, &error)); // CRLF line ends
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(parseTrace("SD\nSE\troot\nED\n", events, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// The second row has values different from the defaults in all four option columns, so a column
// that was skipped or swapped shows up.
TEST(Manifest, ParsesTheSchemaLessColumns)
{
    const std::string text =
        "case\toptionset\tenumOpt\tpreserve\tvalueMaxLength\tvaluePartitionCapacity\texi\tevents\n"
        "c1\tbitpacked\t0x00\t0x00\tunbounded\tunbounded\tschemaless/c1/bitpacked.exi\tschemaless/c1/events.tsv\n"
        "c1\tbytealigned-prefixes\t0x40\t0x08\t3\t0\tschemaless/c1/ba.exi\tschemaless/c1/events-prefixes.tsv\n";
    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(parseManifest(text, "/corpus", rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].caseName, "c1");
    EXPECT_EQ(rows[0].optionSet, "bitpacked");
    EXPECT_EQ(rows[0].enumOpt, 0x00);
    EXPECT_EQ(rows[0].valueMaxLength, INDEX_MAX);
    EXPECT_EQ(rows[0].valuePartitionCapacity, INDEX_MAX);
    // Without a schemaset column the set stays empty and the mode absent. An empty set is thus
    // distinct from the dash of the schema-informed index.
    EXPECT_EQ(rows[0].schemaSet, "");
    EXPECT_EQ(rows[0].schemaIDMode, SCHEMA_ID_ABSENT);
    EXPECT_EQ(rows[0].exiPath, "/corpus/schemaless/c1/bitpacked.exi");
    EXPECT_EQ(rows[1].enumOpt, 0x40);
    EXPECT_EQ(rows[1].preserve, 0x08);
    EXPECT_EQ(rows[1].valueMaxLength, 3u);
    // Zero is a real bound and must not be taken for unbounded, which is INDEX_MAX.
    EXPECT_EQ(rows[1].valuePartitionCapacity, 0u);
    EXPECT_EQ(rows[1].eventsPath, "/corpus/schemaless/c1/events-prefixes.tsv");

    // The first four checks are the row's own values; blockSize and drMap have no column and show
    // that the defaults remain underneath.
    EXIOptions opts = rowOptions(rows[1]);
    EXPECT_EQ(opts.enumOpt, 0x40);
    EXPECT_EQ(opts.preserve, 0x08);
    EXPECT_EQ(opts.valueMaxLength, 3u);
    EXPECT_EQ(opts.valuePartitionCapacity, 0u);
    EXPECT_EQ(opts.blockSize, 1000000u);
    EXPECT_EQ(opts.drMap, nullptr);
}

// Here the trace column fills eventsPath, and the xml column, for which a row has no member, must
// not disturb the others.
TEST(Manifest, SchemaInformedIndexMarksBuiltInTypeRows)
{
    // columns in another order than the schema-less manifest's
    const std::string text =
        "case\toptionset\tenumOpt\tpreserve\tvalueMaxLength\tvaluePartitionCapacity\tschemaset\texi\txml\ttrace\n"
        "x\tstrict\t0x02\t0x00\tunbounded\tunbounded\t-\tx/strict.exi\tx/strict.xml\tx/strict.tsv\n"
        "y\tbitpacked\t0x00\t0x00\tunbounded\tunbounded\tdatatypes_float_float\ty/b.exi\ty/b.xml\ty/b.tsv\n";
    std::vector<ConformanceRow> rows;
    std::string error;
    ASSERT_TRUE(parseManifest(text, "si", rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].schemaSet, "-");
    EXPECT_EQ(rows[0].schemaIDMode, SCHEMA_ID_EMPTY);
    // The mode has to reach the options as well, because replayTrace takes it from there and never
    // sees the row.
    EXPECT_EQ(rowOptions(rows[0]).schemaIDMode, SCHEMA_ID_EMPTY);
    EXPECT_EQ(rows[0].enumOpt, 0x02);
    EXPECT_EQ(rows[0].eventsPath, "si/x/strict.tsv");
    EXPECT_EQ(rows[1].schemaSet, "datatypes_float_float");
    EXPECT_EQ(rows[1].schemaIDMode, SCHEMA_ID_ABSENT);
}

// Every case spoils one thing in a text that is otherwise well formed. An empty manifest is
// refused for want of a header, unlike an empty trace.
TEST(Manifest, RefusesMalformedRows)
{
    const std::string head = "case\toptionset\tenumOpt\tpreserve\tvalueMaxLength\tvaluePartitionCapacity\texi\tevents\n";
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The option bytes need the 0x prefix and must fit in eight bits: 40 fails the first rule and
    // 0x100, which is 256, the second. The last row is complete and fails only because its LF is
    // missing.
    const Case cases[] = {
        {"no header", ""},
        {"missing column", "case\toptionset\tenumOpt\tpreserve\tvalueMaxLength\texi\tevents\n"},
        {"short row", head + "c\to\t0x00\t0x00\tunbounded\tunbounded\ta.exi\n"},
        {"enumOpt not hex", head + "c\to\t40\t0x00\tunbounded\tunbounded\ta.exi\te.tsv\n"},
        {"enumOpt too wide", head + "c\to\t0x100\t0x00\tunbounded\tunbounded\ta.exi\te.tsv\n"},
        {"bound not a number", head + "c\to\t0x00\t0x00\tmany\tunbounded\ta.exi\te.tsv\n"},
        {"bound overflows", head + "c\to\t0x00\t0x00\t99999999999999999999999\tunbounded\ta.exi\te.tsv\n"},
        {"no LF at the end", head + "c\to\t0x00\t0x00\tunbounded\tunbounded\ta.exi\te.tsv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ConformanceRow> rows;
        std::string error;
        EXPECT_FALSE(parseManifest(c.text, "", rows, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Two elements are open at first: the outer one binds xs and t, the inner one rebinds t and adds a
// default namespace.
TEST(TypeQNameValue, ResolvesBothFormsThroughTheScopes)
{
    NamespaceScopes scopes;
    scopes.startElement();
    scopes.declare("xs", "http://www.w3.org/2001/XMLSchema");
    scopes.declare("t", "urn:outer");
    scopes.startElement();
    scopes.declare("t", "urn:inner"); // the inner declaration wins
    scopes.declare("", "urn:default");

    struct Case
    {
        std::string value;
        std::string uri, local, prefix;
        bool hasPrefix;
    };
    // hasPrefix tells the two forms apart, not whether a prefix is present. The plain name boolean
    // has it set with an empty prefix, while the brace form has it clear.
    const Case cases[] = {
        {"{http://www.w3.org/2001/XMLSchema}string", "http://www.w3.org/2001/XMLSchema", "string", "", false},
        {"{}test", "", "test", "", false},
        {"{}test2:complex", "", "test2:complex", "", false}, // the local part may hold a colon
        {"xs:list", "http://www.w3.org/2001/XMLSchema", "list", "xs", true},
        {"t:simple", "urn:inner", "simple", "t", true},
        {"boolean", "urn:default", "boolean", "", true},
        {"xml:lang", "http://www.w3.org/XML/1998/namespace", "lang", "xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TypeQName q;
        std::string error;
        ASSERT_TRUE(parseTypeQName(c.value, scopes, q, &error)) << error;
        EXPECT_EQ(q.uri, c.uri);
        EXPECT_EQ(q.local, c.local);
        EXPECT_EQ(q.prefix, c.prefix);
        EXPECT_EQ(q.hasPrefix, c.hasPrefix);
    }

    // Closing the inner element drops its frame, so t means urn:outer again.
    scopes.endElement();
    TypeQName q;
    std::string error;
    ASSERT_TRUE(parseTypeQName("t:simple", scopes, q, &error)) << error;
    EXPECT_EQ(q.uri, "urn:outer");
    ASSERT_TRUE(parseTypeQName("boolean", scopes, q, &error)) << error;
    EXPECT_EQ(q.uri, ""); // no default namespace declared out here

    // undeclared: the whole text is a local name in no namespace
    ASSERT_TRUE(parseTypeQName("test2:complex", scopes, q, &error)) << error;
    EXPECT_EQ(q.uri, "");
    EXPECT_EQ(q.local, "test2:complex");
    EXPECT_EQ(q.prefix, "");
    // Still the lexical form, so the flag is set although no prefix was split off.
    EXPECT_TRUE(q.hasPrefix);
    EXPECT_FALSE(parseTypeQName("{urn:unclosed", scopes, q, &error));
}

// Comparing bytes asks more than comparing events: it also shows that the corpus uses the
// formatter's own spelling throughout.
TEST(TraceCorpus, EveryTraceFormatsBackToItsBytes)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found at " << conformanceDir();
    std::vector<std::string> files = conformanceTraceFiles();
    // With an empty list the loop would pass without having checked a single trace.
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::string bytes, error;
        ASSERT_TRUE(readFileBytes(path, bytes));
        std::vector<TraceEvent> events;
        ASSERT_TRUE(parseTrace(bytes, events, &error)) << error;
        // An empty file parses without error, so it needs a check of its own.
        EXPECT_FALSE(events.empty());
        EXPECT_EQ(formatTrace(events), bytes);
    }
}

TEST(TraceCorpus, ManifestsNameExistingFiles)
{
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found at " << conformanceDir();
    // The braced list of strings lives as long as the loop, so the reference stays valid although
    // the paths are temporaries.
    for (const std::string& manifest :
         {conformanceDir() + "/manifest.tsv", conformanceDir() + "/schema-informed/schema-informed.tsv"}) {
        SCOPED_TRACE(manifest);
        std::vector<ConformanceRow> rows;
        std::string error;
        ASSERT_TRUE(loadManifest(manifest, rows, &error)) << error;
        EXPECT_FALSE(rows.empty());
        for (const ConformanceRow& row : rows) {
            SCOPED_TRACE(row.caseName + " " + row.optionSet);
            // A missing file doesn't end the test, so one run reports all of them.
            EXPECT_TRUE(std::filesystem::is_regular_file(row.exiPath)) << row.exiPath;
            EXPECT_TRUE(std::filesystem::is_regular_file(row.eventsPath)) << row.eventsPath;
        }
    }
}

} // namespace
