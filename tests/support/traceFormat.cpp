/*
 * Turns event traces from text into TraceEvent records and back, and reads the manifest that lists
 * conformance cases. One table, kindLayouts, gives the fields of an event kind in line order;
 * formatting, parsing and comparison walk it, so they agree on which fields count. Text goes
 * through splitLines, then splitTabs, then unescaping, which works because escaped fields hold no
 * raw tab or LF. The load functions read a file and hand its text to the matching parse function,
 * and an error gains its field, line and path on the way up. NamespaceScopes and parseTypeQName
 * resolve prefixes apart from this path.
 */
#include "traceFormat.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#ifndef VORX_SHARED_DIR
#define VORX_SHARED_DIR ""
#endif

namespace {

const char* const XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";

enum class Slot
{
    URI,
    LOCAL,
    PREFIX,
    VALUE,
    LOCAL_NS,
    PUBLIC_ID,
    SYSTEM_ID
};

/* The fields of each kind, in line order. */
struct KindLayout
{
    TraceKind kind;
    const char* name;
    std::vector<Slot> slots;
};

// Built once on first use and kept, so the references and pointers that layoutOf and
// parseTraceLine take into it stay valid.
const std::array<KindLayout, 11>& kindLayouts()
{
    static const std::array<KindLayout, 11> layouts = {{
        {TraceKind::SD, "SD", {}},
        {TraceKind::ED, "ED", {}},
        {TraceKind::SE, "SE", {Slot::URI, Slot::LOCAL, Slot::PREFIX}},
        {TraceKind::EE, "EE", {}},
        {TraceKind::AT, "AT", {Slot::URI, Slot::LOCAL, Slot::PREFIX, Slot::VALUE}},
        {TraceKind::NS, "NS", {Slot::URI, Slot::PREFIX, Slot::LOCAL_NS}},
        {TraceKind::CH, "CH", {Slot::VALUE}},
        {TraceKind::CM, "CM", {Slot::VALUE}},
        {TraceKind::PI, "PI", {Slot::LOCAL, Slot::VALUE}},
        {TraceKind::DT, "DT", {Slot::LOCAL, Slot::PUBLIC_ID, Slot::SYSTEM_ID, Slot::VALUE}},
        {TraceKind::ER, "ER", {Slot::LOCAL}},
    }};
    return layouts;
}

const KindLayout& layoutOf(TraceKind kind)
{
    for (const KindLayout& l : kindLayouts())
        if (l.kind == kind)
            return l;
    return kindLayouts()[0]; // unreachable: every kind has a layout
}

// A null result stands for LOCAL_NS, whose field is a flag and not a string; callers handle that
// slot before they dereference.
std::string* textSlot(TraceEvent& ev, Slot slot)
{
    switch (slot) {
    case Slot::URI: return &ev.uri;
    case Slot::LOCAL: return &ev.local;
    case Slot::PREFIX: return &ev.prefix;
    case Slot::VALUE: return &ev.value;
    case Slot::PUBLIC_ID: return &ev.publicId;
    case Slot::SYSTEM_ID: return &ev.systemId;
    case Slot::LOCAL_NS: break;
    }
    return nullptr;
}

const std::string* textSlot(const TraceEvent& ev, Slot slot)
{
    // The cast lets both overloads share one switch; nothing is written through it, and the
    // pointer goes back as const.
    return textSlot(const_cast<TraceEvent&>(ev), slot);
}

void setError(std::string* error, const std::string& msg)
{
    if (error)
        *error = msg;
}

// Gives at least one field, so fields[0] exists even for an empty line. Empty fields are kept: a,
// two tabs and b give three fields, the middle one empty.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

/* The lines of an LF-terminated text, without their LFs. */
bool splitLines(const std::string& text, std::vector<std::string>& lines, std::string* error)
{
    lines.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        // Text after the last LF is refused, so a file cut short inside its last line is noticed.
        // Empty text passes with no lines.
        if (lf == std::string::npos) {
            setError(error, "line " + std::to_string(lines.size() + 1) + ": no LF at the end of the text");
            return false;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return true;
}

// Uppercase digits give -1, because escapeTraceField writes lowercase ones and a parsed line must
// format back to the same bytes.
int lowerHexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes 0x or 0X with one or two hex digits, so the value fits a byte: 0x4f gives 4 * 16 + 15 =
// 79. On failure `out` keeps its value.
bool parseHexByte(const std::string& s, unsigned char& out)
{
    if (s.size() < 3 || s.size() > 4 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return false;
    unsigned v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
        int d = hexDigitValue(s[i]);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    out = static_cast<unsigned char>(v);
    return true;
}

/* A decimal number, or `unbounded` for all ones. */
bool parseBound(const std::string& s, Index& out)
{
    if (s == "unbounded") {
        out = INDEX_MAX;
        return true;
    }
    if (s.empty())
        return false;
    Index v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        Index d = static_cast<Index>(c - '0');
        // Tested before the multiplication, so that v * 10 + d cannot pass INDEX_MAX. Were that
        // 4294967295, v = 429496729 would be accepted with d = 5 and refused with d = 6. INDEX_MAX
        // written as a number is accepted and equals `unbounded`.
        if (v > (INDEX_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// An empty directory leaves `rel` as it is; a slash in front would make it an absolute path.
std::string joinPath(const std::string& dir, const std::string& rel)
{
    return dir.empty() ? rel : dir + "/" + rel;
}

} // namespace

// Compares just the fields in the kind's layout, so text left in a field that the kind does not
// use, such as `uri` in a CH event, makes no difference.
bool TraceEvent::operator==(const TraceEvent& other) const
{
    if (kind != other.kind)
        return false;
    for (Slot slot : layoutOf(kind).slots) {
        if (slot == Slot::LOCAL_NS) {
            if (localElementNs != other.localElementNs)
                return false;
        } else if (*textSlot(*this, slot) != *textSlot(other, slot)) {
            return false;
        }
    }
    return true;
}

// Gives each control character a single form and leaves bytes from 0x20 up alone, except the
// backslash. 0x1f becomes \x1f: the high digit is 0x1f >> 4 = 1, the low one 0x1f & 0x0F = 15.
std::string escapeTraceField(const std::string& raw)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20 without this conversion.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

/* Accepts exactly what escapeTraceField writes, so that formatting a parsed
 * line gives back its bytes. */
bool unescapeTraceField(const std::string& escaped, std::string& raw, std::string* error)
{
    raw.clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (static_cast<unsigned char>(c) < 0x20) {
            setError(error, "unescaped control character at offset " + std::to_string(i));
            return false;
        }
        if (c != '\\') {
            raw += c;
            continue;
        }
        if (i + 1 >= escaped.size()) {
            setError(error, "backslash at the end of a field");
            return false;
        }
        char e = escaped[++i];
        switch (e) {
        case '\\': raw += '\\'; break;
        case 't': raw += '\t'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 'x': {
            // With i on the x, the second digit is at i + 2, which must still lie inside the
            // field.
            if (i + 2 >= escaped.size()) {
                setError(error, "truncated \\x escape");
                return false;
            }
            int hi = lowerHexDigitValue(escaped[i + 1]);
            int lo = lowerHexDigitValue(escaped[i + 2]);
            if (hi < 0 || lo < 0) {
                setError(error, "\\x escape without two lowercase hex digits");
                return false;
            }
            char v = static_cast<char>(hi * 16 + lo);
            // A high digit of 2 or more means 0x20 or above, which is never written as \x, and
            // tab, LF and CR have letter escapes. So \x01 is accepted, while \x41 and \x09 are
            // refused.
            if (hi >= 2 || v == '\t' || v == '\n' || v == '\r') {
                setError(error, "\\x" + escaped.substr(i + 1, 2) + " escapes a character that has another form");
                return false;
            }
            raw += v;
            // Passes the two digits; the loop's own step then moves to the character after them.
            i += 2;
            break;
        }
        default:
            setError(error, std::string("unknown escape \\") + e);
            return false;
        }
    }
    return true;
}

// An empty field still gets its tab, so the number of fields depends on the kind alone. An SE
// event with local name a and neither URI nor prefix gives SE, two tabs, a and one tab.
std::string formatTraceEvent(const TraceEvent& ev)
{
    const KindLayout& layout = layoutOf(ev.kind);
    std::string line = layout.name;
    for (Slot slot : layout.slots) {
        line += '\t';
        if (slot == Slot::LOCAL_NS)
            line += ev.localElementNs ? '1' : '0';
        else
            line += escapeTraceField(*textSlot(ev, slot));
    }
    return line;
}

// GoogleTest calls this to show an event in a failure message, which then reads as a trace line.
void PrintTo(const TraceEvent& ev, std::ostream* os)
{
    *os << formatTraceEvent(ev);
}

std::string formatTrace(const std::vector<TraceEvent>& events)
{
    std::string out;
    for (const TraceEvent& ev : events) {
        out += formatTraceEvent(ev);
        out += '\n';
    }
    return out;
}

// On failure `ev` may be untouched or partly filled, depending on how far the line was read, so
// use it only after a true result.
bool parseTraceLine(const std::string& line, TraceEvent& ev, std::string* error)
{
    std::vector<std::string> fields = splitTabs(line);
    const KindLayout* layout = nullptr;
    for (const KindLayout& l : kindLayouts())
        if (fields[0] == l.name)
            layout = &l;
    if (!layout) {
        setError(error, "unknown event kind '" + escapeTraceField(fields[0]) + "'");
        return false;
    }
    // The kind name is a field too: CH has one slot and needs two fields, SD has none and needs
    // one.
    if (fields.size() != layout->slots.size() + 1) {
        setError(error, std::string(layout->name) + " takes " + std::to_string(layout->slots.size()) +
                            " fields, found " + std::to_string(fields.size() - 1));
        return false;
    }
    // Drops what an earlier line left behind, since the loop sets only the fields of this kind.
    ev = TraceEvent{};
    ev.kind = layout->kind;
    for (size_t i = 0; i < layout->slots.size(); ++i) {
        const std::string& field = fields[i + 1];
        Slot slot = layout->slots[i];
        if (slot == Slot::LOCAL_NS) {
            if (field != "0" && field != "1") {
                setError(error, "local-element-ns must be 0 or 1, found '" + escapeTraceField(field) + "'");
                return false;
            }
            ev.localElementNs = field == "1";
            continue;
        }
        std::string why;
        if (!unescapeTraceField(field, *textSlot(ev, slot), &why)) {
            setError(error, "field " + std::to_string(i + 1) + ": " + why);
            return false;
        }
    }
    return true;
}

// Stops at the first bad line; `events` then holds the events parsed before it. Line numbers in
// errors count from 1.
bool parseTrace(const std::string& text, std::vector<TraceEvent>& events, std::string* error)
{
    events.clear();
    std::vector<std::string> lines;
    if (!splitLines(text, lines, error))
        return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        TraceEvent ev;
        std::string why;
        if (!parseTraceLine(lines[i], ev, &why)) {
            setError(error, "line " + std::to_string(i + 1) + ": " + why);
            return false;
        }
        events.push_back(std::move(ev));
    }
    return true;
}

void NamespaceScopes::declare(const std::string& prefix, const std::string& uri)
{
    // back() needs a frame to exist, so the first declaration opens one if none is there.
    if (frames_.empty())
        frames_.emplace_back();
    frames_.back().emplace_back(prefix, uri);
}

// Searches from the last frame to the first, and within a frame from the newest declaration back,
// so an inner or later declaration hides the others. The fixed meanings of `xml` and the empty
// prefix apply only when no frame declares them.
bool NamespaceScopes::resolve(const std::string& prefix, std::string& uri) const
{
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
        for (auto decl = frame->rbegin(); decl != frame->rend(); ++decl) {
            if (decl->first == prefix) {
                uri = decl->second;
                return true;
            }
        }
    }
    if (prefix == "xml") {
        uri = XML_NAMESPACE;
        return true;
    }
    if (prefix.empty()) {
        uri.clear();
        return true;
    }
    return false;
}

// Reads two forms. With braces the URI is in the text and the scopes are not consulted; otherwise
// the part before the first colon is a prefix to resolve. Only an opening brace without a closing
// one fails.
bool parseTypeQName(const std::string& value, const NamespaceScopes& scopes, TypeQName& qname, std::string* error)
{
    qname = TypeQName{};
    if (!value.empty() && value[0] == '{') {
        size_t close = value.find('}');
        if (close == std::string::npos) {
            if (error)
                *error = "xsi:type value '" + value + "' has no '}'";
            return false;
        }
        // The length leaves out both braces: in `{urn:a}t` the closing one is at 6, so 5
        // characters are taken from position 1.
        qname.uri = value.substr(1, close - 1);
        qname.local = value.substr(close + 1);
        return true;
    }
    size_t colon = value.find(':');
    if (colon != std::string::npos) {
        qname.prefix = value.substr(0, colon);
        qname.local = value.substr(colon + 1);
    } else {
        qname.local = value;
    }
    // Tells that the value came without braces, not that `prefix` has text: it is also set for a
    // name without a colon.
    qname.hasPrefix = true;
    // The empty prefix resolves in any case, so only a value with a colon can get into this
    // branch.
    if (!scopes.resolve(qname.prefix, qname.uri)) {
        // An undeclared prefix makes the whole text the local name in no
        // namespace: the corpus streams code `test2:complex` so, and their
        // traces without prefixes give it as `{}test2:complex`.
        qname.uri.clear();
        qname.local = value;
        qname.prefix.clear();
    }
    return true;
}

// An empty file is a success with no bytes: inserting nothing marks `ss` as failed, but only the
// state of `in` is looked at.
bool readFileBytes(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return !in.bad();
}

// Gives an empty string both for an empty file and for one that cannot be read; use readFileBytes
// where the difference matters.
std::string fileBytes(const std::string& path)
{
    std::string bytes;
    return readFileBytes(path, bytes) ? bytes : std::string();
}

// If the file cannot be read, `events` keeps its old content, as parseTrace is what clears it.
bool loadTrace(const std::string& path, std::vector<TraceEvent>& events, std::string* error)
{
    std::string text;
    if (!readFileBytes(path, text)) {
        setError(error, "cannot read " + path);
        return false;
    }
    std::string why;
    if (!parseTrace(text, events, &why)) {
        setError(error, path + ": " + why);
        return false;
    }
    return true;
}

// Finds columns by their header names, so their order is free and unknown ones are ignored. Each
// line after the header becomes one row; a bad line ends the parse and leaves the earlier rows in
// `rows`.
bool parseManifest(const std::string& text, const std::string& baseDir, std::vector<ConformanceRow>& rows,
                   std::string* error)
{
    rows.clear();
    std::vector<std::string> lines;
    if (!splitLines(text, lines, error))
        return false;
    if (lines.empty()) {
        setError(error, "no header line");
        return false;
    }
    std::vector<std::string> header = splitTabs(lines[0]);
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    // The event file column may have either name, and `events` wins if both are present. With
    // neither, the check below reports `trace` as missing.
    const char* eventsColumn = column.count("events") ? "events" : "trace";
    for (const char* name :
         {"case", "optionset", "enumOpt", "preserve", "valueMaxLength", "valuePartitionCapacity", "exi", eventsColumn}) {
        // Checked before any row is read, because column[...] would insert a missing name with
        // index 0 and the row would silently take the first column's text.
        if (!column.count(name)) {
            setError(error, std::string("no column '") + name + "'");
            return false;
        }
    }
    // This column is optional; without it the row keeps its default schemaSet and schemaIDMode.
    bool hasSchemaSet = column.count("schemaset") != 0;

    for (size_t li = 1; li < lines.size(); ++li) {
        std::vector<std::string> f = splitTabs(lines[li]);
        std::string where = "line " + std::to_string(li + 1) + ": ";
        // Equal counts make every index taken from the header valid in `f`.
        if (f.size() != header.size()) {
            setError(error, where + std::to_string(f.size()) + " columns, the header has " +
                                std::to_string(header.size()));
            return false;
        }
        ConformanceRow row;
        row.caseName = f[column["case"]];
        row.optionSet = f[column["optionset"]];
        if (!parseHexByte(f[column["enumOpt"]], row.enumOpt) || !parseHexByte(f[column["preserve"]], row.preserve)) {
            setError(error, where + "enumOpt and preserve must be hex bytes such as 0x40");
            return false;
        }
        if (!parseBound(f[column["valueMaxLength"]], row.valueMaxLength) ||
            !parseBound(f[column["valuePartitionCapacity"]], row.valuePartitionCapacity)) {
            setError(error, where + "value bounds must be numbers or 'unbounded'");
            return false;
        }
        if (hasSchemaSet) {
            row.schemaSet = f[column["schemaset"]];
            // A lone `-` selects the empty schema ID mode, and schemaSet keeps the `-` itself.
            if (row.schemaSet == "-")
                row.schemaIDMode = SCHEMA_ID_EMPTY;
        }
        row.exiPath = joinPath(baseDir, f[column["exi"]]);
        row.eventsPath = joinPath(baseDir, f[column[eventsColumn]]);
        rows.push_back(std::move(row));
    }
    return true;
}

bool loadManifest(const std::string& path, std::vector<ConformanceRow>& rows, std::string* error)
{
    std::string text;
    if (!readFileBytes(path, text)) {
        setError(error, "cannot read " + path);
        return false;
    }
    // File names in a manifest are relative to its own directory: `a/b/m.tsv` gives the base
    // `a/b`, and a bare file name gives an empty base.
    size_t slash = path.rfind('/');
    std::string baseDir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string why;
    if (!parseManifest(text, baseDir, rows, &why)) {
        setError(error, path + ": " + why);
        return false;
    }
    return true;
}

EXIOptions rowOptions(const ConformanceRow& row)
{
    EXIOptions opts;
    // Must come before the assignments, which replace some of the defaults it sets.
    makeDefaultOpts(&opts);
    opts.enumOpt = row.enumOpt;
    opts.preserve = row.preserve;
    opts.valueMaxLength = row.valueMaxLength;
    opts.valuePartitionCapacity = row.valuePartitionCapacity;
    opts.schemaIDMode = row.schemaIDMode;
    return opts;
}

std::string conformanceDir()
{
    return std::string(VORX_SHARED_DIR) + "/conformance";
}

bool conformanceCorpusPresent()
{
    std::ifstream in(conformanceDir() + "/manifest.tsv");
    return static_cast<bool>(in);
}

// Collects .tsv files exactly one directory below each part, passing over `schemas`. A part that
// does not exist adds nothing, so the list may be empty.
std::vector<std::string> conformanceTraceFiles()
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* part : {"schemaless", "schema-informed"}) {
        fs::path dir = fs::path(conformanceDir()) / part;
        if (!fs::is_directory(dir, ec))
            continue;
        for (const fs::directory_entry& caseDir : fs::directory_iterator(dir, ec)) {
            if (!caseDir.is_directory(ec) || caseDir.path().filename() == "schemas")
                continue;
            for (const fs::directory_entry& f : fs::directory_iterator(caseDir.path(), ec))
                if (f.is_regular_file(ec) && f.path().extension() == ".tsv")
                    files.push_back(f.path().string());
        }
    }
    // Directory iteration has no specified order; sorting makes the list the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}
