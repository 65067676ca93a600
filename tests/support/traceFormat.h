#ifndef VORX_TEST_TRACEFORMAT_H
#define VORX_TEST_TRACEFORMAT_H

/* Event traces and conformance manifests of the shared test corpus.
 *
 * A trace is one event a line, LF-terminated, fields separated by TAB; every
 * field after the kind is escaped (backslash, TAB, LF, CR as \\ \t \n \r, any
 * other character below 0x20 as \xHH with lowercase hex digits):
 *
 *   SD | ED | EE
 *   SE <uri> <local> <prefix>
 *   AT <uri> <local> <prefix> <value>
 *   NS <uri> <prefix> <local-element-ns: 1 or 0>
 *   CH <value>
 *   CM <text>                       (text in `value`)
 *   PI <target> <data>              (target in `local`, data in `value`)
 *   DT <name> <public> <system> <text>
 *   ER <name>                       (name in `local`) */

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "procTypes.h"

enum class TraceKind
{
    SD,
    ED,
    SE,
    EE,
    AT,
    NS,
    CH,
    CM,
    PI,
    DT,
    ER
};

struct TraceEvent
{
    TraceKind kind = TraceKind::SD;
    std::string uri;
    std::string local;
    std::string prefix;
    std::string value;
    bool localElementNs = false;
    std::string publicId; // DT only
    std::string systemId; // DT only

    bool operator==(const TraceEvent& other) const;
    bool operator!=(const TraceEvent& other) const { return !(*this == other); }
};

/* The event's line without its LF; googletest prints events with it. */
std::string formatTraceEvent(const TraceEvent& ev);
void PrintTo(const TraceEvent& ev, std::ostream* os);

/* Every event as a line with its LF: the exact bytes of an events file. */
std::string formatTrace(const std::vector<TraceEvent>& events);

std::string escapeTraceField(const std::string& raw);
/* False (with the reason in *error) on an unknown escape, a truncated \xHH
 * or an unescaped control character. */
bool unescapeTraceField(const std::string& escaped, std::string& raw, std::string* error);

/* One line without its LF. */
bool parseTraceLine(const std::string& line, TraceEvent& ev, std::string* error);
/* A whole events file; every line must end in LF. Errors name the line. */
bool parseTrace(const std::string& text, std::vector<TraceEvent>& events, std::string* error);
bool loadTrace(const std::string& path, std::vector<TraceEvent>& events, std::string* error);

/* The QName that an AT(xsi:type) value names. */
struct TypeQName
{
    std::string uri;
    std::string local;
    std::string prefix;
    bool hasPrefix = false; // the lexical form names a prefix ("" for `local`)
};

/* The namespace declarations in scope at a point of a trace: one frame per
 * open element, holding the NS events that follow its SE. */
class NamespaceScopes
{
public:
    void startElement() { frames_.emplace_back(); }
    void endElement()
    {
        if (!frames_.empty())
            frames_.pop_back();
    }
    void declare(const std::string& prefix, const std::string& uri);
    /* "xml" is always bound; the empty prefix without a declaration is the
     * empty namespace. */
    bool resolve(const std::string& prefix, std::string& uri) const;

private:
    std::vector<std::vector<std::pair<std::string, std::string>>> frames_;
};

/* `{uri}local` (the form without Preserve.prefixes; no prefix), or the
 * lexical `pfx:local` / `local` resolved through scopes; with a prefix not
 * in scope the whole text is the local name, in no namespace and with the
 * empty prefix. False only for a `{` without `}`. */
bool parseTypeQName(const std::string& value, const NamespaceScopes& scopes, TypeQName& qname,
                    std::string* error);

bool readFileBytes(const std::string& path, std::string& bytes);
/* The file's bytes, or nothing when it cannot be read. */
std::string fileBytes(const std::string& path);

/* One EXI stream of the corpus with the options it was written under. */
struct ConformanceRow
{
    std::string caseName;
    std::string optionSet;
    unsigned char enumOpt = 0;
    unsigned char preserve = 0;
    Index valueMaxLength = INDEX_MAX;         // `unbounded` is all ones
    Index valuePartitionCapacity = INDEX_MAX; // likewise
    /* Empty for the schema-less manifest; `-` (built-in types only) or a
     * schema-set directory in the schema-informed index. */
    std::string schemaSet;
    /* SCHEMA_ID_EMPTY for schema set `-` (as for schemaId "" in an options
     * document); SCHEMA_ID_ABSENT otherwise. */
    SchemaIdMode schemaIDMode = SCHEMA_ID_ABSENT;
    std::string exiPath;    // joined with the manifest's directory
    std::string eventsPath; // likewise
};

/* A manifest with its header line: manifest.tsv (column `events`) or the
 * schema-informed index (columns `schemaset` and `trace`). Columns are found
 * by name; paths are joined with baseDir. */
bool parseManifest(const std::string& text, const std::string& baseDir, std::vector<ConformanceRow>& rows,
                   std::string* error);
bool loadManifest(const std::string& path, std::vector<ConformanceRow>& rows, std::string* error);

/* The row's options over the defaults of makeDefaultOpts. */
EXIOptions rowOptions(const ConformanceRow& row);

/* The corpus root (VORX_SHARED_DIR/conformance), and whether it exists. */
std::string conformanceDir();
bool conformanceCorpusPresent();
/* Every trace of the corpus (`<part>/<case>/<name>.tsv`), sorted; empty when
 * the corpus is absent. */
std::vector<std::string> conformanceTraceFiles();

#endif
