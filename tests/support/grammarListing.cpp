/*
 * Turns one grammar of a schema into lines of text and finds a global element's grammar by name. A
 * listing starts at rule 0 and follows production targets, naming each rule when it is first
 * reached, so rules that nothing leads to do not show. The text helpers render names and types
 * from the schema's tables and answer "?" for an index out of range. Elements started by SE(qname)
 * are handed back to the caller, since the walk itself stays within one grammar.
 */
#include "grammarListing.h"

#include <map>

namespace {

// Indexed by simple type id, so the order has to match the ids of the schema's first
// SIMPLE_TYPE_COUNT types; valueTypeText would otherwise mislabel date-time types.
const char* const BUILT_IN_NAMES[SIMPLE_TYPE_COUNT] = {
    "ENTITIES", "ENTITY", "ID", "IDREF", "IDREFS", "NCName", "NMTOKEN", "NMTOKENS", "NOTATION", "Name", "QName",
    "anySimpleType", "anyType", "anyURI", "base64Binary", "boolean", "byte", "date", "dateTime", "decimal", "double",
    "duration", "float", "gDay", "gMonth", "gMonthDay", "gYear", "gYearMonth", "hexBinary", "int", "integer",
    "language", "long", "negativeInteger", "nonNegativeInteger", "nonPositiveInteger", "normalizedString",
    "positiveInteger", "short", "string", "time", "token", "unsignedByte", "unsignedInt", "unsignedLong",
    "unsignedShort"};

std::string text(const String& s)
{
    return s.str == nullptr ? std::string() : std::string(s.str, s.length);
}

std::string uriText(const VORXSchema* schema, SmallIndex uri)
{
    return uri < schema->uriTable.count ? text(schema->uriTable.uri[uri].uriStr) : "?";
}

std::string qnameText(const VORXSchema* schema, QNameID q)
{
    if (q.uriId >= schema->uriTable.count || q.lnId >= schema->uriTable.uri[q.uriId].lnTable.count)
        return "?";
    const std::string local = text(schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId].lnStr);
    const std::string uri = uriText(schema, q.uriId);
    return uri.empty() ? local : uri + " " + local;
}

std::string dateTimeKind(EXIType t)
{
    switch (t) {
    case VALUE_TYPE_DATE_TIME:
        return "dateTime";
    case VALUE_TYPE_YEAR:
        return "gYear";
    case VALUE_TYPE_DATE:
        return "date";
    case VALUE_TYPE_MONTH:
        return "gMonthDay";
    case VALUE_TYPE_TIME:
        return "time";
    default:
        return "?";
    }
}

// Depth counts nested lists: a list keeps its item type in the length field, which a recursive
// call describes. The limit gives "?" after five levels, so a list that refers to itself still
// ends.
std::string valueTypeText(const VORXSchema* schema, Index typeId, int depth = 0)
{
    if (typeId == INDEX_MAX)
        return "untyped";
    if (typeId >= schema->simpleTypeTable.count || depth > 4)
        return "?";
    const SimpleType& t = schema->simpleTypeTable.sType[typeId];
    const EXIType vt = GET_EXI_TYPE(t.content);
    switch (vt) {
    case VALUE_TYPE_STRING:
    case VALUE_TYPE_NONE:
        return "string";
    case VALUE_TYPE_FLOAT:
        return "float";
    case VALUE_TYPE_DECIMAL:
        return "decimal";
    case VALUE_TYPE_BOOLEAN:
        return "boolean";
    case VALUE_TYPE_BINARY:
        // 28 is the position of hexBinary in BUILT_IN_NAMES; a binary type with another id reads
        // base64Binary.
        return typeId == 28 ? "hexBinary" : "base64Binary";
    case VALUE_TYPE_INTEGER:
        return "integer";
    case VALUE_TYPE_NON_NEGATIVE_INT:
        return "unsignedInteger";
    case VALUE_TYPE_SMALL_INTEGER:
        return "nbit(" + std::to_string(t.min) + ".." + std::to_string(t.max) + ")";
    case VALUE_TYPE_LIST:
        return "list(" + valueTypeText(schema, t.length, depth + 1) + ")";
    case VALUE_TYPE_QNAME:
        return "QName";
    default:
        break;
    }
    // Built-in date-time types can share a value type, so a built-in id is shown by its own name:
    // id 27 gives dateTime(gYearMonth). Ids past the table fall back on dateTimeKind.
    if (typeId < SIMPLE_TYPE_COUNT)
        return "dateTime(" + std::string(BUILT_IN_NAMES[typeId]) + ")";
    return "dateTime(" + dateTimeKind(vt) + ")";
}

} // namespace

std::string describeGrammarFlags(const VORXSchema* schema, Index grammar)
{
    const uint32_t props = schema->grammarTable.grammar[grammar].props;
    std::string s = "nillable=";
    s += HAS_GRAMMAR_PROP(props, GR_PROP_NILLABLE) ? "yes" : "no";
    s += " type-castable=";
    s += HAS_GRAMMAR_PROP(props, GR_PROP_NAMED_SUBTYPE_OR_UNION) ? "yes" : "no";
    return s;
}

std::vector<std::string> describeGrammarStates(const VORXSchema* schema, Index grammar,
                                               std::vector<ReachedElement>* reached)
{
    const EXIGrammar& g = schema->grammarTable.grammar[grammar];
    // Rules 1 up to this index are marked "(tag)": with content 2, rules 1 and 2 carry the mark
    // and rule 3 does not. Rule 0 is never marked.
    const Index content = GET_CONTENT_INDEX(g.props);
    std::map<Index, std::string> names;
    std::vector<Index> order;
    // Names a rule on first sight and queues it in order; later calls return the same name. The
    // number is the queue length before the rule joins, so the second rule met is s1 whatever its
    // index.
    auto nameOf = [&](Index rule) {
        auto it = names.find(rule);
        if (it != names.end())
            return it->second;
        const std::string n = order.empty() ? "start" : "s" + std::to_string(order.size());
        names[rule] = n;
        order.push_back(rule);
        return n;
    };
    nameOf(0);
    std::vector<std::string> lines;
    // nameOf appends to order while this loop runs, so the loop goes by index and reads the size
    // afresh each round; iterators could be invalidated.
    for (size_t k = 0; k < order.size(); k++) {
        const Index r = order[k];
        std::string line = names[r];
        if (r != 0 && r <= content)
            line += " (tag)";
        line += ":";
        if (r >= g.count) {
            lines.push_back(line + " ?");
            continue;
        }
        const GrammarRule& rule = g.rule[r];
        for (Index code = 0; code < rule.pCount; code++) {
            // The production with event code 0 is stored last: with pCount 3, code 0 is
            // production[2] and code 2 is production[0].
            const Production& p = rule.production[rule.pCount - 1 - code];
            const EventType e = GET_PROD_EXI_EVENT(p.content);
            const Index target = GET_PROD_NON_TERM(p.content);
            std::string ps;
            switch (e) {
            case EVENT_AT_QNAME:
                ps = "AT(" + qnameText(schema, p.qnameId) + ")[" + valueTypeText(schema, p.typeId) + "]";
                break;
            case EVENT_AT_URI:
                ps = "AT(" + (uriText(schema, p.qnameId.uriId).empty() ? std::string("\"\"")
                                                                      : uriText(schema, p.qnameId.uriId)) +
                     " *)";
                break;
            case EVENT_AT_ALL:
                ps = "AT(*)";
                break;
            case EVENT_SE_QNAME:
                ps = "SE(" + qnameText(schema, p.qnameId) + ")";
                // For SE(qname) the typeId holds the element's grammar, not a simple type. An
                // element started by several productions is appended once for each.
                if (reached != nullptr)
                    reached->push_back(ReachedElement{p.qnameId, p.typeId});
                break;
            case EVENT_SE_URI:
                ps = "SE(" + (uriText(schema, p.qnameId.uriId).empty() ? std::string("\"\"")
                                                                      : uriText(schema, p.qnameId.uriId)) +
                     " *)";
                break;
            case EVENT_SE_ALL:
                ps = "SE(*)";
                break;
            case EVENT_EE:
                ps = "EE";
                break;
            case EVENT_CH:
                ps = "CH[" + valueTypeText(schema, p.typeId) + "]";
                break;
            default:
                ps = "event" + std::to_string(e);
                break;
            }
            // EE leads to no further state, so its target is neither shown nor named; naming it
            // would add a state to the listing.
            if (e != EVENT_EE)
                ps += "->" + nameOf(target);
            line += (code == 0 ? " " : " | ") + std::to_string(code) + " " + ps;
        }
        lines.push_back(line);
    }
    return lines;
}

// Compares both names exactly, an empty uri matching an entry with empty text, and returns
// elemGrammar of the first match as it stands.
Index globalElementGrammar(const VORXSchema* schema, const std::string& uri, const std::string& local)
{
    for (SmallIndex u = 0; u < schema->uriTable.count; u++) {
        if (text(schema->uriTable.uri[u].uriStr) != uri)
            continue;
        const LnTable& t = schema->uriTable.uri[u].lnTable;
        for (Index l = 0; l < t.count; l++) {
            if (text(t.ln[l].lnStr) == local)
                return t.ln[l].elemGrammar;
        }
    }
    return INDEX_MAX;
}
