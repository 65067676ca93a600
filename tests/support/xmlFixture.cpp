/*
 * Reads an XML document with expat and turns its callbacks into trace events, which are then
 * replayed into an EXI stream. `xmlToTrace` parses the whole text in one call while a
 * `TraceBuilder`, reached through expat's user data pointer, collects events. The builder holds
 * back two things until the next tag: namespace declarations, which expat reports before their
 * element, and text, which may arrive in pieces. Events reach the caller only after a successful
 * parse, framed by SD and ED.
 */
#include "xmlFixture.h"

#include <expat.h>

#include <algorithm>
#include <climits>

#include "traceReplayer.h"

namespace {

/* Expat joins the parts of a name with this character: "uri\nlocal\nprefix".
 * A name never holds a line feed. */
constexpr char NAME_SEPARATOR = '\n';

const char* const XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

struct SplitName
{
    std::string uri;
    std::string local;
    std::string prefix;
};

// The number of separators decides the form: "y" gives only a local name, "urn:c\ns" gives a URI
// and a local name with an empty prefix, and "urn:a\nr\na" gives URI "urn:a", local "r" and prefix
// "a".
SplitName splitName(const XML_Char* name)
{
    const std::string s(name);
    SplitName n;
    const size_t first = s.find(NAME_SEPARATOR);
    if (first == std::string::npos) {
        n.local = s; // no namespace
        return n;
    }
    n.uri = s.substr(0, first);
    const size_t second = s.find(NAME_SEPARATOR, first + 1);
    if (second == std::string::npos) {
        n.local = s.substr(first + 1); // the default namespace
        return n;
    }
    n.local = s.substr(first + 1, second - first - 1);
    n.prefix = s.substr(second + 1);
    return n;
}

bool isWhiteSpaceOnly(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

class TraceBuilder
{
public:
    explicit TraceBuilder(XML_Parser parser) : parser_(parser) {}

    std::vector<TraceEvent> events;
    std::string error;

    void namespaceDeclaration(const XML_Char* prefix, const XML_Char* uri)
    {
        // Expat passes a null prefix for the default namespace and a null URI when xmlns=''
        // undeclares it. Both become empty strings, since a std::string must not be built from
        // null.
        pendingNs_.push_back({prefix ? prefix : "", uri ? uri : ""});
    }

    void startElement(const XML_Char* name, const XML_Char** atts)
    {
        // Pending text belongs before this tag, so it is flushed before the SE event is added.
        // With a child following, it cannot be the parent's whole content, hence false.
        flushText(false);
        const SplitName n = splitName(name);
        events.push_back(event(TraceKind::SE, n));
        for (const auto& ns : pendingNs_) {
            TraceEvent ev;
            ev.kind = TraceKind::NS;
            ev.prefix = ns.first;
            ev.uri = ns.second;
            // Prefix and URI must both match. For <s xmlns=''/> all four strings are empty, so the
            // undeclaration counts as the element's own.
            ev.localElementNs = ns.first == n.prefix && ns.second == n.uri;
            events.push_back(ev);
        }
        pendingNs_.clear();

        // The two xsi attributes are set apart so that only they are sorted. Descending order of
        // local names puts "type" before "nil", because 't' is greater than 'n'.
        std::vector<TraceEvent> xsi, others;
        // Expat hands over names and values alternately, ended by a null name, hence the step of
        // two.
        for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
            TraceEvent ev = event(TraceKind::AT, splitName(a[0]));
            ev.value = a[1];
            if (ev.uri == XSI_NAMESPACE && (ev.local == "type" || ev.local == "nil"))
                xsi.push_back(ev);
            else
                others.push_back(ev);
        }
        // xsi:type first, then xsi:nil (EXI 1.0 §8.5.4.4), then document order.
        std::stable_sort(xsi.begin(), xsi.end(),
                         [](const TraceEvent& a, const TraceEvent& b) { return a.local > b.local; });
        events.insert(events.end(), xsi.begin(), xsi.end());
        events.insert(events.end(), others.begin(), others.end());
        // Set last, because flushText resets it. It stays true only until the next tag of either
        // kind.
        justStarted_ = true;
    }

    void endElement()
    {
        // The flag is passed by value before flushText resets it. In <s>  </s> it is still true,
        // so the two blanks are kept; after a child's end tag it is false and blanks are dropped.
        flushText(justStarted_);
        events.push_back(event(TraceKind::EE, SplitName{}));
        justStarted_ = false;
    }

    // Expat may split one run over several calls, and the data has no terminating null, so the
    // pieces are appended by length.
    void characterData(const XML_Char* s, int len) { text_.append(s, static_cast<size_t>(len)); }

    // Expat reports an unknown entity here, rather than as an error, when declarations may sit in
    // a DTD part it has not read. Stopping the parser for good makes XML_Parse fail, so the
    // reference is not lost from the text.
    void skippedEntity(const XML_Char* name)
    {
        error = std::string("entity '") + name + "' is not declared in the document";
        XML_StopParser(parser_, XML_FALSE);
    }

    void externalEntity(const XML_Char* systemId)
    {
        error = std::string("external entity '") + (systemId ? systemId : "") + "' is not fetched";
    }

private:
    static TraceEvent event(TraceKind kind, const SplitName& n)
    {
        TraceEvent ev;
        ev.kind = kind;
        ev.uri = n.uri;
        ev.local = n.local;
        ev.prefix = n.prefix;
        return ev;
    }

    /* Text before a tag; white space alone survives only as the whole
     * content of an element. */
    void flushText(bool wholeContent)
    {
        if (!text_.empty() && (wholeContent || !isWhiteSpaceOnly(text_))) {
            TraceEvent ev;
            ev.kind = TraceKind::CH;
            ev.value = text_;
            events.push_back(ev);
        }
        // Cleared even when the run was dropped, or its white space would be put in front of later
        // text.
        text_.clear();
        justStarted_ = false;
    }

    XML_Parser parser_;
    std::vector<std::pair<std::string, std::string>> pendingNs_;
    std::string text_;
    bool justStarted_ = false;
};

TraceBuilder* builderOf(void* userData)
{
    return static_cast<TraceBuilder*>(userData);
}

} // namespace

bool xmlToTrace(const std::string& xml, std::vector<TraceEvent>& events, std::string* error)
{
    events.clear();
    XML_Parser parser = XML_ParserCreateNS(nullptr, NAME_SEPARATOR);
    if (parser == nullptr) {
        if (error)
            *error = "expat parser not created";
        return false;
    }
    TraceBuilder builder(parser);
    XML_SetUserData(parser, &builder);
    // Without this, expat leaves the prefix out of names and splitName would find at most one
    // separator.
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    // Neither the external DTD subset nor any external entity is read:
    // parameter entities are not parsed, and a reference to an external
    // general entity is refused rather than silently dropped.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser, [](XML_Parser p, const XML_Char*, const XML_Char*,
                                               const XML_Char* systemId, const XML_Char*) -> int {
        builderOf(XML_GetUserData(p))->externalEntity(systemId);
        // XML_STATUS_ERROR is 0, the return value that tells expat to fail the parse.
        return static_cast<int>(XML_STATUS_ERROR);
    });
    XML_SetStartNamespaceDeclHandler(parser, [](void* u, const XML_Char* prefix, const XML_Char* uri) {
        builderOf(u)->namespaceDeclaration(prefix, uri);
    });
    XML_SetElementHandler(
        parser, [](void* u, const XML_Char* name, const XML_Char** atts) { builderOf(u)->startElement(name, atts); },
        [](void* u, const XML_Char*) { builderOf(u)->endElement(); });
    XML_SetCharacterDataHandler(parser,
                                [](void* u, const XML_Char* s, int len) { builderOf(u)->characterData(s, len); });
    XML_SetSkippedEntityHandler(parser,
                                [](void* u, const XML_Char* name, int) { builderOf(u)->skippedEntity(name); });

    bool ok = true;
    // XML_Parse takes its length as an int, so a larger size would not survive the cast below.
    if (xml.size() > static_cast<size_t>(INT_MAX)) {
        builder.error = "document too large";
        ok = false;
    } else if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        // A reason left by a callback is more precise than expat's general error text, so it is
        // kept.
        if (builder.error.empty())
            builder.error = std::string("line ") + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                            XML_ErrorString(XML_GetErrorCode(parser));
        ok = false;
    }
    // Freed only now, because the error text above still asks the parser for its line and error
    // code.
    XML_ParserFree(parser);
    if (!ok) {
        if (error)
            *error = builder.error;
        return false;
    }
    TraceEvent sd, ed;
    sd.kind = TraceKind::SD;
    ed.kind = TraceKind::ED;
    events.reserve(builder.events.size() + 2);
    events.push_back(sd);
    events.insert(events.end(), builder.events.begin(), builder.events.end());
    events.push_back(ed);
    return true;
}

errorCode encodeXmlFixture(const std::string& xml, const EXIOptions& opts, std::vector<unsigned char>& out,
                           std::string* message)
{
    out.clear();
    std::vector<TraceEvent> events;
    std::string why;
    if (!xmlToTrace(xml, events, &why)) {
        if (message)
            *message = "XML not read: " + why;
        return VORX_INVALID_EXI_INPUT;
    }
    return replayTrace(events, opts, out, false, message);
}

EXIOptions schemaDocumentOptions()
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    // Fixtures that declare namespaces produce NS events, which the encoder refuses without this
    // option.
    opts.preserve = PRESERVE_PREFIXES;
    return opts;
}
