#include "schemaFixture.h"

#include <cstring>
#include <initializer_list>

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

Index builtInType(VORXSchema* schema, const char* name)
{
    String s{const_cast<CharType*>(name), strlen(name)};
    Index id = INDEX_MAX;
    lookupLn(&schema->uriTable.uri[3].lnTable, s, &id);
    return id;
}

Production prod(EventType type, SmallIndex target, Index typeId = INDEX_MAX, SmallIndex uri = URI_MAX,
                Index ln = LN_MAX)
{
    return Production{MAKE_PROD_CONTENT(type, target), typeId, {uri, ln}};
}

/* Productions given in event-code order, stored in reverse. */
errorCode rule(VORXSchema* schema, GrammarRule* r, std::initializer_list<Production> prods, unsigned atCount)
{
    r->pCount = prods.size();
    r->production = static_cast<Production*>(memManagedAllocate(&schema->memList, sizeof(Production) * prods.size()));
    if (r->production == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    Index i = prods.size();
    bool hasEE = false;
    for (const Production& p : prods) {
        r->production[--i] = p;
        hasEE = hasEE || GET_PROD_EXI_EVENT(p.content) == EVENT_EE;
    }
    r->meta = RULE_SET_AT_COUNT(hasEE ? RULE_CONTAIN_EE : 0, atCount);
    return VORX_OK;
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
    TRY(addLnEntry(&schema->uriTable.uri[0].lnTable, text, &a));
    TRY(managedString(schema, "e", &text));
    TRY(addLnEntry(&schema->uriTable.uri[0].lnTable, text, &e));

    /* Simple type 46: a string enumeration. */
    SimpleType enumType = {((uint32_t)VALUE_TYPE_STRING << 24) | TYPE_FACET_ENUMERATION, 0, 0, 0};
    Index typeId = 0;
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
    const Index g = schema->grammarTable.count;
    TRY((rule(schema, &rules[0],
             {prod(EVENT_AT_QNAME, 1, builtInType(schema, "int"), 0, a), prod(EVENT_AT_QNAME, 1, typeId, 0, e),
              prod(EVENT_SE_QNAME, 2, g, uri, root), prod(EVENT_EE, GR_VOID_NON_TERMINAL)},
             2)));
    TRY((rule(schema, &rules[1],
             {prod(EVENT_SE_QNAME, 2, g, uri, root), prod(EVENT_CH, 2, builtInType(schema, "string")),
              prod(EVENT_EE, GR_VOID_NON_TERMINAL)},
             0)));
    TRY((rule(schema, &rules[2], {prod(EVENT_EE, GR_VOID_NON_TERMINAL)}, 0)));
    EXIGrammar grammar = {rules, GR_PROP_SCHEMA_INFORMED | 1, 3};
    Index added = 0;
    TRY(addDynEntry(&schema->grammarTable.dynArray, &grammar, &added));
    schema->uriTable.uri[uri].lnTable.ln[root].elemGrammar = added;

    GrammarRule* doc = static_cast<GrammarRule*>(memManagedAllocate(&schema->memList, 2 * sizeof(GrammarRule)));
    if (doc == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY((rule(schema, &doc[0], {prod(EVENT_SE_QNAME, 1, g, uri, root), prod(EVENT_SE_ALL, 1)}, 0)));
    TRY((rule(schema, &doc[1], {prod(EVENT_ED, GR_VOID_NON_TERMINAL)}, 0)));
    schema->docGrammar = EXIGrammar{doc, GR_PROP_SCHEMA_INFORMED | GR_PROP_DOCUMENT, 2};

    /* The whole record is its static part. */
    schema->staticGrCount = schema->grammarTable.count;
    UriTable* uris = &schema->uriTable;
    uris->dynArray.chunkEntries = uris->count;
    for (SmallIndex u = 0; u < uris->count; u++) {
        uris->uri[u].lnTable.dynArray.chunkEntries = uris->uri[u].lnTable.count;
        uris->uri[u].pfxTable.dynArray.chunkEntries = uris->uri[u].pfxTable.count;
    }
    return VORX_OK;
}
