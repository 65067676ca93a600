#include "initSchemaInstance.h"

#include "dynamicArray.h"
#include "memManagement.h"
#include "sTables.h"

#define URI_TABLE_CHUNK 4
#define ENUM_TABLE_CHUNK 5
#define GRAMMAR_TABLE_CHUNK 300
#define SIMPLE_TYPE_TABLE_CHUNK 75

/* Built-in type ids that the type grammars single out. */
#define ANY_TYPE_ID 12

namespace {

struct BuiltInType
{
    EXIType valueType;
    uint32_t facets;
    uint32_t length; /* for a list, its item type */
    int64_t max;
    int64_t min;
};

constexpr uint32_t SUB = TYPE_FACET_NAMED_SUBTYPE_UNION;
constexpr uint32_t MAX_INC = TYPE_FACET_MAX_INCLUSIVE;
constexpr uint32_t MIN_INC = TYPE_FACET_MIN_INCLUSIVE;
constexpr uint32_t HEX = TYPE_FACET_HEX_BINARY;

/* The built-in datatypes of XML Schema as EXI 1.0 §7.1 codes them, in the
 * order of their names under URI 3 (the id is at once the type id, the
 * local-name id and the type grammar's index). */
constexpr BuiltInType BUILT_IN_TYPES[SIMPLE_TYPE_COUNT] = {
    {VALUE_TYPE_LIST, 0, 1, 0, 0},                                 /* ENTITIES */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* ENTITY */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* ID */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* IDREF */
    {VALUE_TYPE_LIST, 0, 3, 0, 0},                                 /* IDREFS */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* NCName */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* NMTOKEN */
    {VALUE_TYPE_LIST, 0, 6, 0, 0},                                 /* NMTOKENS */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* NOTATION */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* Name */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* QName */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* anySimpleType */
    {VALUE_TYPE_NONE, SUB, 0, 0, 0},                               /* anyType */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* anyURI */
    {VALUE_TYPE_BINARY, 0, 0, 0, 0},                               /* base64Binary */
    {VALUE_TYPE_BOOLEAN, 0, 0, 0, 0},                              /* boolean */
    {VALUE_TYPE_SMALL_INTEGER, MIN_INC | MAX_INC, 0, 127, -128},   /* byte */
    {VALUE_TYPE_DATE, 0, 0, 0, 0},                                 /* date */
    {VALUE_TYPE_DATE_TIME, 0, 0, 0, 0},                            /* dateTime */
    {VALUE_TYPE_DECIMAL, SUB, 0, 0, 0},                            /* decimal */
    {VALUE_TYPE_FLOAT, 0, 0, 0, 0},                                /* double */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* duration */
    {VALUE_TYPE_FLOAT, 0, 0, 0, 0},                                /* float */
    {VALUE_TYPE_MONTH, 0, 0, 0, 0},                                /* gDay */
    {VALUE_TYPE_MONTH, 0, 0, 0, 0},                                /* gMonth */
    {VALUE_TYPE_MONTH, 0, 0, 0, 0},                                /* gMonthDay */
    {VALUE_TYPE_YEAR, 0, 0, 0, 0},                                 /* gYear */
    {VALUE_TYPE_DATE, 0, 0, 0, 0},                                 /* gYearMonth */
    {VALUE_TYPE_BINARY, HEX, 0, 0, 0},                             /* hexBinary */
    {VALUE_TYPE_INTEGER, SUB, 0, 0, 0},                            /* int */
    {VALUE_TYPE_INTEGER, SUB, 0, 0, 0},                            /* integer */
    {VALUE_TYPE_STRING, 0, 0, 0, 0},                               /* language */
    {VALUE_TYPE_INTEGER, SUB, 0, 0, 0},                            /* long */
    {VALUE_TYPE_INTEGER, MAX_INC, 0, -1, 0},                       /* negativeInteger */
    {VALUE_TYPE_NON_NEGATIVE_INT, SUB | MIN_INC, 0, 0, 0},         /* nonNegativeInteger */
    {VALUE_TYPE_INTEGER, SUB | MAX_INC, 0, 0, 0},                  /* nonPositiveInteger */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* normalizedString */
    {VALUE_TYPE_NON_NEGATIVE_INT, MIN_INC, 0, 0, 1},               /* positiveInteger */
    {VALUE_TYPE_INTEGER, SUB | MIN_INC | MAX_INC, 0, 32767, -32768}, /* short */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* string */
    {VALUE_TYPE_TIME, 0, 0, 0, 0},                                 /* time */
    {VALUE_TYPE_STRING, SUB, 0, 0, 0},                             /* token */
    {VALUE_TYPE_SMALL_INTEGER, MIN_INC | MAX_INC, 0, 255, 0},      /* unsignedByte */
    {VALUE_TYPE_NON_NEGATIVE_INT, SUB | MIN_INC, 0, 0, 0},         /* unsignedInt */
    {VALUE_TYPE_NON_NEGATIVE_INT, SUB | MIN_INC, 0, 0, 0},         /* unsignedLong */
    {VALUE_TYPE_NON_NEGATIVE_INT, SUB | MIN_INC | MAX_INC, 0, 65535, 0}, /* unsignedShort */
};

constexpr Production plainProduction(EventType eventType, Index target, Index typeId = INDEX_MAX)
{
    return Production{MAKE_PROD_CONTENT(eventType, target), typeId, QNameID{URI_MAX, LN_MAX}};
}

/* The ur-type grammar of EXI 1.0 §8.5.4.1.3.2, productions in reverse code
 * order (code 0 last). */
constexpr Production ANY_TYPE_START_TAG[4] = {
    plainProduction(EVENT_CH, 1),                     /* code 3 */
    plainProduction(EVENT_EE, GR_VOID_NON_TERMINAL),  /* code 2 */
    plainProduction(EVENT_SE_ALL, 1),                 /* code 1 */
    plainProduction(EVENT_AT_ALL, 0),                 /* code 0 */
};
constexpr Production ANY_TYPE_CONTENT[3] = {
    plainProduction(EVENT_CH, 1),                     /* code 2 */
    plainProduction(EVENT_EE, GR_VOID_NON_TERMINAL),  /* code 1 */
    plainProduction(EVENT_SE_ALL, 1),                 /* code 0 */
};
constexpr Index ANY_TYPE_PROD_COUNT = 4 + 3;

/* Every other type grammar: CH of the type, then EE. */
constexpr Index SIMPLE_TYPE_PROD_COUNT = 1 + 1;

/* Builds type grammar typeId into *grammar from the schema's allocation
 * list. */
errorCode buildTypeGrammar(VORXSchema* schema, Index typeId, EXIGrammar* grammar)
{
    const bool anyType = typeId == ANY_TYPE_ID;
    const Index prodCount = anyType ? ANY_TYPE_PROD_COUNT : SIMPLE_TYPE_PROD_COUNT;

    GrammarRule* rules = (GrammarRule*)memManagedAllocate(&schema->memList, 2 * sizeof(GrammarRule));
    Production* prods = (Production*)memManagedAllocate(&schema->memList, prodCount * sizeof(Production));
    if (rules == nullptr || prods == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;

    uint32_t props = GR_PROP_SCHEMA_INFORMED;
    if (HAS_TYPE_FACET(schema->simpleTypeTable.sType[typeId].content, TYPE_FACET_NAMED_SUBTYPE_UNION))
        props |= GR_PROP_NAMED_SUBTYPE_OR_UNION;

    if (anyType) {
        for (Index i = 0; i < 4; i++)
            prods[i] = ANY_TYPE_START_TAG[i];
        for (Index i = 0; i < 3; i++)
            prods[4 + i] = ANY_TYPE_CONTENT[i];
        /* Rule 0 holds AT(*): it counts as its one attribute production, so
         * that nil mode gives EE a code of its own, not AT(*)'s code 0. */
        rules[0] = GrammarRule{prods, 4, RULE_SET_AT_COUNT(RULE_CONTAIN_EE, 1)};
        rules[1] = GrammarRule{&prods[4], 3, RULE_CONTAIN_EE};
        props |= 1; /* the content index: rule 1 */
    } else {
        prods[0] = plainProduction(EVENT_CH, 1, typeId);
        prods[1] = plainProduction(EVENT_EE, GR_VOID_NON_TERMINAL);
        rules[0] = GrammarRule{&prods[0], 1, 0};
        rules[1] = GrammarRule{&prods[1], 1, RULE_CONTAIN_EE};
    }

    grammar->rule = rules;
    grammar->props = props;
    grammar->count = 2;
    return VORX_OK;
}

} // namespace

errorCode createBuiltInTypesDefinitions(SimpleTypeTable* simpleTypeTable, AllocList* memList)
{
    (void)memList; /* the records are copied into the table's storage */
    for (const BuiltInType& t : BUILT_IN_TYPES) {
        SimpleType sType{((uint32_t)t.valueType << 24) | t.facets, t.length, t.max, t.min, nullptr, 0};
        Index typeId;
        TRY(addDynEntry(&simpleTypeTable->dynArray, &sType, &typeId));
    }
    return VORX_OK;
}

errorCode generateBuiltInTypesGrammars(VORXSchema* schema)
{
    /* The names and the types must both be there: grammar i reads type i
     * and is recorded on name i. */
    if (schema->uriTable.count <= XML_SCHEMA_NAMESPACE_ID ||
        schema->uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable.count < SIMPLE_TYPE_COUNT ||
        schema->simpleTypeTable.count < SIMPLE_TYPE_COUNT)
        return VORX_INCONSISTENT_PROC_STATE;

    for (Index typeId = 0; typeId < SIMPLE_TYPE_COUNT; typeId++) {
        EXIGrammar grammar;
        TRY(buildTypeGrammar(schema, typeId, &grammar));
        Index grammarId;
        TRY(addDynEntry(&schema->grammarTable.dynArray, &grammar, &grammarId));
        schema->uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable.ln[typeId].typeGrammar = grammarId;
    }
    return VORX_OK;
}

errorCode initSchema(VORXSchema* schema, InitSchemaType initializationType)
{
    /* Every table without storage and count 0, so that a release after a
     * failure at any step frees only what exists. */
    *schema = VORXSchema{};
    schema->ownedByStream = FALSE;
    TRY(initAllocList(&schema->memList));

    TRY_CATCH(createDynArray(&schema->uriTable.dynArray, sizeof(UriEntry), URI_TABLE_CHUNK),
              freeSchemaTables(schema));
    TRY_CATCH(createUriTableEntries(&schema->uriTable, initializationType != INIT_SCHEMA_SCHEMA_LESS_MODE),
              freeSchemaTables(schema));

    if (initializationType == INIT_SCHEMA_SCHEMA_ENABLED)
        TRY_CATCH(createDynArray(&schema->enumTable.dynArray, sizeof(EnumDefinition), ENUM_TABLE_CHUNK),
                  freeSchemaTables(schema));

    TRY_CATCH(createDynArray(&schema->grammarTable.dynArray, sizeof(EXIGrammar), GRAMMAR_TABLE_CHUNK),
              freeSchemaTables(schema));

    if (initializationType == INIT_SCHEMA_SCHEMA_LESS_MODE)
        return VORX_OK;

    TRY_CATCH(createDynArray(&schema->simpleTypeTable.dynArray, sizeof(SimpleType), SIMPLE_TYPE_TABLE_CHUNK),
              freeSchemaTables(schema));
    TRY_CATCH(createBuiltInTypesDefinitions(&schema->simpleTypeTable, &schema->memList),
              freeSchemaTables(schema));
    TRY_CATCH(generateBuiltInTypesGrammars(schema), freeSchemaTables(schema));

    schema->staticGrCount = SIMPLE_TYPE_COUNT;
    return VORX_OK;
}
