/*
 * Builds two schema records by hand, without reading a schema document. Both builders start from
 * initSchema's built-in tables, append names, simple types and grammars, set the document grammar
 * and end with markStaticPart, which must see the final counts. Entries refer to one another by
 * table index, and many of those indices are written as literals, so the order of the append calls
 * is part of the data: inserting one entry shifts the numbers of those after it. Memory for
 * strings, rules and productions is tied to the schema's memList, so the error paths free nothing
 * themselves.
 */
#include "schemaFixture.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dynamicArray.h"
#include "errorHandle.h"
#include "initSchemaInstance.h"
#include "memManagement.h"
#include "sTables.h"
#include "stringManipulate.h"

namespace {

errorCode managedString(VORXSchema* schema, const char* text, String* out)
{
    return asciiToString(text, out, &schema->memList, TRUE);
}

// Uses a name's position in the local-name table of URI 3 as its type id, which relies on the
// built-in simple types standing in the same order as those names. The start value INDEX_MAX is
// also what prod uses for no type.
Index builtInType(VORXSchema* schema, const char* name)
{
    String s{const_cast<CharType*>(name), strlen(name)};
    Index id = INDEX_MAX;
    lookupLn(&schema->uriTable.uri[3].lnTable, s, &id);
    return id;
}

// The typeId slot has two uses: for AT and CH it is a simple type index, for SE of a named element
// it is the index of that element's grammar. The defaults stand for productions that have no type
// or no name, such as EE, ED and SE_ALL.
Production prod(EventType type, SmallIndex target, Index typeId = INDEX_MAX, SmallIndex uri = URI_MAX,
                Index ln = LN_MAX)
{
    return Production{MAKE_PROD_CONTENT(type, target), typeId, {uri, ln}};
}

/* Productions given in event-code order, stored in reverse. */
errorCode ruleOf(VORXSchema* schema, GrammarRule* r, const std::vector<Production>& prods, unsigned atCount)
{
    r->pCount = prods.size();
    r->production = static_cast<Production*>(memManagedAllocate(&schema->memList, sizeof(Production) * prods.size()));
    if (r->production == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    Index i = prods.size();
    bool hasEE = false;
    for (const Production& p : prods) {
        // The index drops before the store: of four productions the first given lands in slot 3
        // and the last in slot 0, so event code c is found at pCount - 1 - c.
        r->production[--i] = p;
        hasEE = hasEE || GET_PROD_EXI_EVENT(p.content) == EVENT_EE;
    }
    // The EE flag is worked out from the productions, but the attribute count is taken on trust
    // from the caller and must equal the number of AT productions passed.
    r->meta = RULE_SET_AT_COUNT(hasEE ? RULE_CONTAIN_EE : 0, atCount);
    return VORX_OK;
}

/* The whole record is its static part. */
void markStaticPart(VORXSchema* schema)
{
    // Takes the counts as they are now, so this has to run after the last append: 47 grammars for
    // the fixture schema, 75 for the options schema.
    schema->staticGrCount = schema->grammarTable.count;
    UriTable* uris = &schema->uriTable;
    uris->dynArray.chunkEntries = uris->count;
    for (SmallIndex u = 0; u < uris->count; u++) {
        uris->uri[u].lnTable.dynArray.chunkEntries = uris->uri[u].lnTable.count;
        uris->uri[u].pfxTable.dynArray.chunkEntries = uris->uri[u].pfxTable.count;
    }
}

} // namespace

errorCode buildFixtureSchema(VORXSchema* schema)
{
    TRY(initSchema(schema, INIT_SCHEMA_SCHEMA_ENABLED));
    String text;
    SmallIndex uri = 0;
    Index root = 0, a = 0, e = 0;
    TRY(managedString(schema, "urn:t", &text));
    TRY(addUriEntry(&schema->uriTable, text, &uri));
    TRY(managedString(schema, "root", &text));
    TRY(addLnEntry(&schema->uriTable.uri[uri].lnTable, text, &root));
    TRY(managedString(schema, "a", &text));
    // The attributes are unqualified, so their names go into URI 0, and a and e receive the
    // indices that the productions below need.
    TRY(addLnEntry(&schema->uriTable.uri[0].lnTable, text, &a));
    TRY(managedString(schema, "e", &text));
    TRY(addLnEntry(&schema->uriTable.uri[0].lnTable, text, &e));

    /* Simple type 46: a string enumeration. */
    SimpleType enumType = {((uint32_t)VALUE_TYPE_STRING << 24) | TYPE_FACET_ENUMERATION, 0, 0, 0, nullptr, 0};
    Index typeId = 0;
    // The returned index ties the enumeration below to this type and types attribute e, so the
    // simple type has to be added first.
    TRY(addDynEntry(&schema->simpleTypeTable.dynArray, &enumType, &typeId));
    String* values = static_cast<String*>(memManagedAllocate(&schema->memList, 2 * sizeof(String)));
    if (values == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY(managedString(schema, "x", &values[0]));
    TRY(managedString(schema, "y", &values[1]));
    EnumDefinition def = {typeId, values, 2};
    TRY(addDynEntry(&schema->enumTable.dynArray, &def, nullptr));

    GrammarRule* rules = static_cast<GrammarRule*>(memManagedAllocate(&schema->memList, 3 * sizeof(GrammarRule)));
    if (rules == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    // The grammar refers to itself through SE of root, so its index is needed before it exists.
    // The next append lands at the present count, hence no other grammar may be added between here
    // and addDynEntry.
    const Index g = schema->grammarTable.count;
    // Both attributes lead to rule 1, which offers none, so these productions allow a or e but not
    // both. The nested root skips straight to rule 2, where only EE is left.
    TRY((ruleOf(schema, &rules[0],
             {prod(EVENT_AT_QNAME, 1, builtInType(schema, "int"), 0, a), prod(EVENT_AT_QNAME, 1, typeId, 0, e),
              prod(EVENT_SE_QNAME, 2, g, uri, root), prod(EVENT_EE, GR_VOID_NON_TERMINAL)},
             2)));
    TRY((ruleOf(schema, &rules[1],
             {prod(EVENT_SE_QNAME, 2, g, uri, root), prod(EVENT_CH, 2, builtInType(schema, "string")),
              prod(EVENT_EE, GR_VOID_NON_TERMINAL)},
             0)));
    TRY((ruleOf(schema, &rules[2], {prod(EVENT_EE, GR_VOID_NON_TERMINAL)}, 0)));
    EXIGrammar grammar = {rules, GR_PROP_SCHEMA_INFORMED | 1, 3};
    Index added = 0;
    TRY(addDynEntry(&schema->grammarTable.dynArray, &grammar, &added));
    // Links the name to its grammar, which makes root a global element.
    schema->uriTable.uri[uri].lnTable.ln[root].elemGrammar = added;

    GrammarRule* doc = static_cast<GrammarRule*>(memManagedAllocate(&schema->memList, 2 * sizeof(GrammarRule)));
    if (doc == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((ruleOf(schema, &doc[0], {prod(EVENT_SE_QNAME, 1, g, uri, root), prod(EVENT_SE_ALL, 1)}, 0)));
    TRY((ruleOf(schema, &doc[1], {prod(EVENT_ED, GR_VOID_NON_TERMINAL)}, 0)));
    // The document grammar sits in the record itself and not in grammarTable, so it takes no
    // grammar index.
    schema->docGrammar = EXIGrammar{doc, GR_PROP_SCHEMA_INFORMED | GR_PROP_DOCUMENT, 2};

    markStaticPart(schema);
    return VORX_OK;
}

namespace {

// The position here becomes the local name id, because the builder adds the names in this order.
// ExiName, and the typeNames list further down, repeat these positions as numbers and must change
// with it.
const char* const EXI_NAMES[39] = {
    "alignment", "base64Binary", "blockSize", "boolean", "byte", "comments", "common", "compression",
    "datatypeRepresentationMap", "date", "dateTime", "decimal", "double", "dtd", "fragment", "gDay", "gMonth",
    "gMonthDay", "gYear", "gYearMonth", "header", "hexBinary", "ieeeBinary32", "ieeeBinary64", "integer",
    "lesscommon", "lexicalValues", "pis", "pre-compress", "prefixes", "preserve", "schemaId", "selfContained",
    "strict", "string", "time", "uncommon", "valueMaxLength", "valuePartitionCapacity"};

enum ExiName : Index
{
    N_ALIGNMENT = 0, N_BLOCK_SIZE = 2, N_BYTE = 4, N_COMMENTS = 5, N_COMMON = 6, N_COMPRESSION = 7, N_DTRM = 8,
    N_DTD = 13, N_FRAGMENT = 14, N_HEADER = 20, N_LESSCOMMON = 25, N_LEXICAL = 26, N_PIS = 27, N_PRECOMPRESS = 28,
    N_PREFIXES = 29, N_PRESERVE = 30, N_SCHEMA_ID = 31, N_SELF_CONTAINED = 32, N_STRICT = 33, N_UNCOMMON = 36,
    N_VML = 37, N_VPC = 38
};

// Has to equal the index that addUriEntry gives the EXI namespace: the names are stored under the
// returned index, while se writes this constant into the productions.
const SmallIndex EXI_URI = 4;

// The numbers must match the order in which buildOptionsSchemaFromTables adds its grammars. An
// element missing from the switch silently gets grammar 46 and so would allow no content.
Index grammarOfElement(Index ln)
{
    switch (ln) {
    case N_ALIGNMENT: return 47;
    case N_VML: return 48;
    case N_VPC: return 49;
    case N_DTRM: return 50;
    case N_UNCOMMON: return 51;
    case N_PRESERVE: return 52;
    case N_BLOCK_SIZE: return 53;
    case N_LESSCOMMON: return 54;
    case N_SCHEMA_ID: return 55;
    case N_COMMON: return 56;
    case N_HEADER: return 57;
    default: return 46; // the empty elements
    }
}

// Here target is a rule of the parent's grammar, entered once the child has ended, while the
// child's own content follows grammarOfElement.
Production se(Index ln, SmallIndex target)
{
    return prod(EVENT_SE_QNAME, target, grammarOfElement(ln), EXI_URI, ln);
}

Production ee()
{
    return prod(EVENT_EE, GR_VOID_NON_TERMINAL);
}

/* A sequence of optional elements: rule k offers the elements from the
 * (k+1)-th on, each leading to the rule after it, then EE. */
errorCode optionalSequence(VORXSchema* schema, GrammarRule* rules, std::initializer_list<Index> names)
{
    const std::vector<Index> list(names);
    // The bound is inclusive because n names need n + 1 rules, the last holding only EE; the
    // caller must have allocated that many. For compression, fragment, schemaId, rule 0 offers
    // them with targets 1, 2 and 3, rule 1 offers the last two, rule 2 only schemaId and rule 3
    // just EE.
    for (size_t k = 0; k <= list.size(); k++) {
        std::vector<Production> prods;
        for (size_t i = k; i < list.size(); i++)
            prods.push_back(se(list[i], (SmallIndex)(i + 1)));
        prods.push_back(ee());
        TRY(ruleOf(schema, &rules[k], prods, 0));
    }
    return VORX_OK;
}

// Discards the new index, so callers depend on the order of their calls. The count must be the
// number of rules allocated and filled.
errorCode addGrammar(VORXSchema* schema, GrammarRule* rules, SmallIndex count, uint32_t extraProps = 0)
{
    EXIGrammar g = {rules, GR_PROP_SCHEMA_INFORMED | GR_PROP_CONTENT2 | extraProps, count};
    TRY(addDynEntry(&schema->grammarTable.dynArray, &g, nullptr));
    return VORX_OK;
}

// Gives room only: each rule has to be filled by ruleOf before the grammar is used, and callers
// check for nullptr.
GrammarRule* newRules(VORXSchema* schema, size_t n)
{
    return static_cast<GrammarRule*>(memManagedAllocate(&schema->memList, n * sizeof(GrammarRule)));
}

} // namespace

errorCode buildOptionsSchemaFromTables(VORXSchema* schema)
{
    TRY(initSchema(schema, INIT_SCHEMA_SCHEMA_ENABLED));
    String text;
    SmallIndex uri = 0;
    TRY(managedString(schema, "http://www.w3.org/2009/exi", &text));
    TRY(addUriEntry(&schema->uriTable, text, &uri));
    for (const char* name : EXI_NAMES) {
        Index id = 0;
        TRY(managedString(schema, name, &text));
        TRY(addLnEntry(&schema->uriTable.uri[uri].lnTable, text, &id));
    }

    /* Simple types 46 to 66. */
    const std::pair<EXIType, int64_t> types[] = {
        {VALUE_TYPE_NON_NEGATIVE_INT, 0}, {VALUE_TYPE_NON_NEGATIVE_INT, 0}, {VALUE_TYPE_NON_NEGATIVE_INT, 1},
        {VALUE_TYPE_STRING, -1},   {VALUE_TYPE_BINARY, -1},    {VALUE_TYPE_BINARY, -1},  {VALUE_TYPE_BOOLEAN, -1},
        {VALUE_TYPE_DECIMAL, -1},  {VALUE_TYPE_FLOAT, -1},     {VALUE_TYPE_INTEGER, -1}, {VALUE_TYPE_STRING, -1},
        {VALUE_TYPE_DATE_TIME, -1}, {VALUE_TYPE_DATE, -1},     {VALUE_TYPE_TIME, -1},    {VALUE_TYPE_DATE, -1},
        {VALUE_TYPE_MONTH, -1},    {VALUE_TYPE_YEAR, -1},      {VALUE_TYPE_MONTH, -1},   {VALUE_TYPE_MONTH, -1},
        {VALUE_TYPE_FLOAT, -1},    {VALUE_TYPE_FLOAT, -1}};
    for (const auto& t : types) {
        SimpleType st = {(uint32_t)t.first << 24, 0, 0, 0, nullptr, 0};
        // Zero is a real lower bound, so -1 marks a type without one. Type 46 gets the facet with
        // minimum 0, type 48 with minimum 1, and type 49 gets no facet.
        if (t.second >= 0) {
            st.content |= TYPE_FACET_MIN_INCLUSIVE;
            st.min = t.second;
        }
        TRY(addDynEntry(&schema->simpleTypeTable.dynArray, &st, nullptr));
    }

    GrammarRule* r = newRules(schema, 1); // 46: the empty elements
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((ruleOf(schema, &r[0], {ee()}, 0)));
    TRY(addGrammar(schema, r, 1));

    r = newRules(schema, 3); // 47: alignment
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    // There is no EE in this rule, so exactly one of the two children must appear; either way the
    // next rule only ends the element.
    TRY((ruleOf(schema, &r[0], {se(N_BYTE, 1), se(N_PRECOMPRESS, 2)}, 0)));
    TRY((ruleOf(schema, &r[1], {ee()}, 0)));
    TRY((ruleOf(schema, &r[2], {ee()}, 0)));
    TRY(addGrammar(schema, r, 3));

    /* A value element: CH of its type, then EE. */
    auto valueGrammar = [&](Index typeId, uint32_t extraProps) -> errorCode {
        GrammarRule* v = newRules(schema, 2);
        if (v == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        // Without an EE here the value cannot be left out.
        TRY((ruleOf(schema, &v[0], {prod(EVENT_CH, 1, typeId)}, 0)));
        TRY((ruleOf(schema, &v[1], {ee()}, 0)));
        return addGrammar(schema, v, 2, extraProps);
    };
    // The argument is a simple type, not a grammar: simple type 46 is used by grammar 48.
    TRY(valueGrammar(46, 0)); // 48: valueMaxLength
    TRY(valueGrammar(47, 0)); // 49: valuePartitionCapacity

    r = newRules(schema, 3); // 50: datatypeRepresentationMap
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    // Two wildcards in a row and no EE before rule 2 demand exactly two child elements, of
    // whatever name.
    TRY((ruleOf(schema, &r[0], {prod(EVENT_SE_ALL, 1)}, 0)));
    TRY((ruleOf(schema, &r[1], {prod(EVENT_SE_ALL, 2)}, 0)));
    TRY((ruleOf(schema, &r[2], {ee()}, 0)));
    TRY(addGrammar(schema, r, 3));

    r = newRules(schema, 7); // 51: uncommon
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    // Rules 0 and 1 are alike, and SE_ALL leads to rule 1, so foreign elements may repeat ahead of
    // the named ones. A named element leaves for rule 2 or later, where the wildcard is no longer
    // offered.
    for (int k = 0; k < 2; k++)
        TRY((ruleOf(schema, &r[k],
                    {se(N_ALIGNMENT, 2), se(N_SELF_CONTAINED, 3), se(N_VML, 4), se(N_VPC, 5), se(N_DTRM, 6),
                     prod(EVENT_SE_ALL, 1), ee()},
                    0)));
    TRY((ruleOf(schema, &r[2], {se(N_SELF_CONTAINED, 3), se(N_VML, 4), se(N_VPC, 5), se(N_DTRM, 6), ee()}, 0)));
    TRY((ruleOf(schema, &r[3], {se(N_VML, 4), se(N_VPC, 5), se(N_DTRM, 6), ee()}, 0)));
    TRY((ruleOf(schema, &r[4], {se(N_VPC, 5), se(N_DTRM, 6), ee()}, 0)));
    // Rule 6 offers datatypeRepresentationMap with itself as target, so that element may repeat
    // without limit. Rule 5 follows valuePartitionCapacity and offers the same choice.
    for (int k = 5; k < 7; k++)
        TRY((ruleOf(schema, &r[k], {se(N_DTRM, 6), ee()}, 0)));
    TRY(addGrammar(schema, r, 7));

    r = newRules(schema, 6); // 52: preserve
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((optionalSequence(schema, r, {N_DTD, N_PREFIXES, N_LEXICAL, N_COMMENTS, N_PIS})));
    TRY(addGrammar(schema, r, 6));

    TRY(valueGrammar(48, 0)); // 53: blockSize

    r = newRules(schema, 4); // 54: lesscommon
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((optionalSequence(schema, r, {N_UNCOMMON, N_PRESERVE, N_BLOCK_SIZE})));
    TRY(addGrammar(schema, r, 4));

    TRY(valueGrammar(49, GR_PROP_NILLABLE)); // 55: schemaId

    r = newRules(schema, 4); // 56: common
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((optionalSequence(schema, r, {N_COMPRESSION, N_FRAGMENT, N_SCHEMA_ID})));
    TRY(addGrammar(schema, r, 4));

    r = newRules(schema, 4); // 57: header
    if (r == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((optionalSequence(schema, r, {N_LESSCOMMON, N_COMMON, N_STRICT})));
    TRY(addGrammar(schema, r, 4));

    /* 58 to 74: the datatype-representation types, each typed as the
     * simple type eight below its grammar. */
    const Index typeNames[17] = {1, 21, 3, 11, 12, 24, 34, 10, 9, 35, 19, 17, 18, 16, 15, 22, 23};
    for (Index i = 0; i < 17; i++) {
        // For i = 0 this adds grammar 58 on simple type 50 for base64Binary (name 1); for i = 16
        // grammar 74 on type 66 for ieeeBinary64 (name 23). The sum 58 + i holds only while
        // grammars 46 to 57 precede the loop.
        TRY(valueGrammar(50 + i, 0));
        schema->uriTable.uri[uri].lnTable.ln[typeNames[i]].typeGrammar = 58 + i;
    }
    for (Index ln = 0; ln < 39; ln++) {
        // Of the 39 names only header is a global element; the other elements are reached through
        // the productions that se writes.
        if (ln == N_HEADER)
            schema->uriTable.uri[uri].lnTable.ln[ln].elemGrammar = 57;
    }

    GrammarRule* doc = newRules(schema, 2);
    if (doc == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((ruleOf(schema, &doc[0], {se(N_HEADER, 1), prod(EVENT_SE_ALL, 1)}, 0)));
    TRY((ruleOf(schema, &doc[1], {prod(EVENT_ED, GR_VOID_NON_TERMINAL)}, 0)));
    schema->docGrammar = EXIGrammar{doc, GR_PROP_SCHEMA_INFORMED | GR_PROP_DOCUMENT, 2};
    markStaticPart(schema);
    return VORX_OK;
}
