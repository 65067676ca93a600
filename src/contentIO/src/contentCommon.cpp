/*
 * Chooses the schema a stream works against, keeps its stack of element grammars, and finds or
 * extends grammars, types and names in that schema. chooseStreamSchema has to run first, since the
 * rule lookup and the type switch read strm->schema. An element's grammar index comes from its
 * name or from a production; it is pushed as a stack node, may be swapped for a type's grammar,
 * and goes when the node is popped. The nil flag in the stream context ties these steps together:
 * a push saves and clears it, a pop restores it, and firstLevelCodes narrows the codes by it.
 */
#include "contentCommon.h"

#include <algorithm>
#include "dynamicArray.h"
#include "grammars.h"
#include "memManagement.h"
#include "secondLevel.h"
#include "sTables.h"
#include "staticEXIOptions.h"
#include "staticXmlSchema.h"
#include "stringManipulate.h"

// Built-in element grammars store DynGrammarRule records behind the rule pointer, so the index
// must be applied to that type before casting back. r is not checked here; currentGrammarRule does
// that for the rule it resolves.
GrammarRule* grammarRuleAt(EXIGrammar* grammar, SmallIndex r)
{
    if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT))
        return reinterpret_cast<GrammarRule*>(&reinterpret_cast<DynGrammarRule*>(grammar->rule)[r]);
    return &grammar->rule[r];
}

// The three outputs are written only on success. storedRule receives the node's raw value and rule
// the index it resolves to, which is the one to pass to grammarRuleAt.
errorCode currentGrammarRule(EXIStream* strm, EXIGrammar** grammar, SmallIndex* storedRule, SmallIndex* rule)
{
    const GrammarStackNode* node = strm->gStack;
    if (node == nullptr || strm->schema == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    EXIGrammar* g = getGrammarByIndex(strm->schema, node->grammar);
    if (g == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    const SmallIndex r = resolveStoredRule(g, node->currNonTermID);
    if (r >= g->count)
        return VORX_INCONSISTENT_PROC_STATE;
    *grammar = g;
    *storedRule = node->currNonTermID;
    *rule = r;
    return VORX_OK;
}

EXIType valueTypeOf(const VORXSchema* schema, Index typeId)
{
    if (typeId == INDEX_MAX || typeId >= schema->simpleTypeTable.count)
        return VALUE_TYPE_NONE;
    return GET_EXI_TYPE(schema->simpleTypeTable.sType[typeId].content);
}

// Yields inclusive bounds; a side without a facet keeps its int64 limit. Exclusive 0 with
// inclusive 10 gives 1 to 10. FALSE means no integer fits, and then min and max are left
// unwritten.
boolean integerTypeRange(const SimpleType* type, int64_t* min, int64_t* max)
{
    int64_t lo = INT64_MIN;
    int64_t hi = INT64_MAX;

    if (HAS_TYPE_FACET(type->content, TYPE_FACET_MIN_INCLUSIVE))
        lo = type->min;
    if (HAS_TYPE_FACET(type->content, TYPE_FACET_MIN_EXCLUSIVE)) {
        // Nothing lies above INT64_MAX, and adding 1 to it would overflow; the upper bound below
        // has the mirror case.
        if (type->min == INT64_MAX)
            return FALSE;
        lo = type->min + 1;
    }
    if (HAS_TYPE_FACET(type->content, TYPE_FACET_MAX_INCLUSIVE))
        hi = type->max;
    if (HAS_TYPE_FACET(type->content, TYPE_FACET_MAX_EXCLUSIVE)) {
        if (type->max == INT64_MIN)
            return FALSE;
        hi = type->max - 1;
    }
    // Exclusive bounds 4 and 5 arrive here as lo 5 and hi 4, an empty range.
    if (lo > hi)
        return FALSE;
    *min = lo;
    *max = hi;
    return TRUE;
}

// Binary search, so the table must stay sorted by URI id and then by local-name id: (1, 9) comes
// before (2, 0). An empty table or an absent name gives INDEX_MAX.
Index globalAttributeType(const VORXSchema* schema, QNameID qnameId)
{
    const GlobalAttribute* first = schema->globalAttrTable.attr;
    const GlobalAttribute* last = first + schema->globalAttrTable.count;
    if (first == nullptr)
        return INDEX_MAX;
    const GlobalAttribute* it = std::lower_bound(first, last, qnameId, [](const GlobalAttribute& a, QNameID q) {
        return a.qnameId.uriId < q.uriId || (a.qnameId.uriId == q.uriId && a.qnameId.lnId < q.lnId);
    });
    // lower_bound stops at the first entry not below the name, which may be a larger name or the
    // end, so equality still has to be tested, after the end check.
    if (it == last || it->qnameId.uriId != qnameId.uriId || it->qnameId.lnId != qnameId.lnId)
        return INDEX_MAX;
    return it->typeId;
}

// Needs the table in ascending typeId order. A null table is a normal case: initSchema creates one
// only in INIT_SCHEMA_SCHEMA_ENABLED mode. The result points into the table and is not the
// caller's to free.
const EnumDefinition* findEnumDefinition(const VORXSchema* schema, Index typeId)
{
    const EnumDefinition* first = schema->enumTable.enumDef;
    if (first == nullptr)
        return nullptr;
    const EnumDefinition* last = first + schema->enumTable.count;
    const EnumDefinition* it = std::lower_bound(
        first, last, typeId, [](const EnumDefinition& e, Index id) { return e.typeId < id; });
    if (it == last || it->typeId != typeId)
        return nullptr;
    return it;
}

boolean isXsiAttributeName(const QName* qname, const char* localName)
{
    return qname != nullptr && qname->uri != nullptr && qname->localName != nullptr &&
           stringEqual(*qname->uri, XML_SCHEMA_INSTANCE) && stringEqualToAscii(*qname->localName, localName);
}

static errorCode learnFragmentElement(VORXSchema* schema, EXIGrammar* grammar, QNameID element, SmallIndex target)
{
    /* The fragment grammar's one rule is a growable rule whose arrays come
     * from the schema's allocation list. */
    DynGrammarRule* rule = reinterpret_cast<DynGrammarRule*>(grammar->rule);
    if (rule->pCount == rule->prodDim) {
        // Capacity goes from 0 to 8, then 16, 32 and so on, so repeated learning rarely copies.
        const Index newDim = rule->prodDim < 4 ? 8 : rule->prodDim * 2;
        // Keeps the byte count of the allocation below from wrapping to a small number.
        if (newDim > SIZE_MAX / sizeof(Production))
            return VORX_MEMORY_ALLOCATION_ERROR;
        Production* grown = static_cast<Production*>(memManagedAllocate(&schema->memList, newDim * sizeof(Production)));
        if (grown == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        // The rule switches to the new array only after the copy, so a failed allocation leaves it
        // intact. The old array stays with the schema's allocation list.
        for (Index i = 0; i < rule->pCount; i++)
            grown[i] = rule->production[i];
        rule->production = grown;
        rule->prodDim = newDim;
    }
    Production* p = &rule->production[rule->pCount++];
    p->content = MAKE_PROD_CONTENT(EVENT_SE_QNAME, target);
    // INDEX_MAX makes grammarForElementProduction look the grammar up by the element's name.
    p->typeId = INDEX_MAX;
    p->qnameId = element;
    return VORX_OK;
}

// Takes a node from the spare list if there is one, so that nodes released by popElementGrammar
// are reused before new ones are made.
errorCode pushElementGrammar(EXIStream* strm, QNameID element, Index grammar)
{
    GrammarStackNode* node = strm->spareNodes;
    if (node == nullptr) {
        // A failure returns here, before the nil flag is saved or cleared.
        TRY(pushGrammar(&strm->gStack, element, grammar));
    } else {
        // One link field serves both lists, so the spare list must move on before nextInStack is
        // redirected to the stack.
        strm->spareNodes = node->nextInStack;
        node->grammar = grammar;
        node->currNonTermID = 0;
        node->currQNameID = element;
        node->nextInStack = strm->gStack;
        node->typeSwitched = FALSE;
        strm->gStack = node;
    }
    // Nil mode belongs to one element: the parent's flag waits in the child's node, and the child
    // starts without it.
    strm->gStack->parentNil = strm->context.isNilType;
    strm->context.isNilType = FALSE;
    return VORX_OK;
}

// Undoes one push and keeps the node for reuse instead of freeing it. An empty stack is left
// alone.
void popElementGrammar(EXIStream* strm)
{
    GrammarStackNode* node = strm->gStack;
    if (node == nullptr)
        return;
    strm->gStack = node->nextInStack;
    strm->context.isNilType = node->parentNil;
    node->nextInStack = strm->spareNodes;
    strm->spareNodes = node;
}

// Creates a built-in grammar the first time a name is met and records it on the name, so later
// elements of that name share what it has learned. The ids are used as indexes unchecked;
// qnameIdExists can test them beforehand.
errorCode grammarForElementName(VORXSchema* schema, QNameID element, Index* grammar)
{
    LnEntry* ln = &schema->uriTable.uri[element.uriId].lnTable.ln[element.lnId];
    if (ln->elemGrammar != INDEX_MAX) {
        *grammar = ln->elemGrammar;
        return VORX_OK;
    }
    EXIGrammar fresh;
    TRY(createBuiltInElementGrammar(&fresh));
    Index index = 0;
    const errorCode err = addDynEntry(&schema->grammarTable.dynArray, &fresh, &index);
    if (err != VORX_OK) {
        // The table did not take the grammar, so its memory is still held only here. Productions
        // go first because they are reached through the rules.
        DynGrammarRule* rules = reinterpret_cast<DynGrammarRule*>(fresh.rule);
        for (SmallIndex r = 0; r < fresh.count; r++)
            memFree(rules[r].production);
        memFree(rules);
        TRY(err);
    }
    /* Growing the grammar table does not move local-name entries. */
    ln->elemGrammar = index;
    *grammar = index;
    return VORX_OK;
}

// Only looks up, never creates: a production resolved by name needs a grammar already recorded on
// that name, as grammarForElementName does.
errorCode grammarForElementProduction(const VORXSchema* schema, const EXIGrammar* parent, const Production* p,
                                      Index* grammar)
{
    // typeId serves as a grammar index only outside built-in element grammars, and only when it is
    // not INDEX_MAX.
    const bool byName = HAS_GRAMMAR_PROP(parent->props, GR_PROP_BUILT_IN_ELEMENT) || p->typeId == INDEX_MAX;
    if (!byName) {
        if (p->typeId >= schema->grammarTable.count)
            return VORX_INCONSISTENT_PROC_STATE;
        *grammar = p->typeId;
        return VORX_OK;
    }
    if (p->qnameId.uriId >= schema->uriTable.count ||
        p->qnameId.lnId >= schema->uriTable.uri[p->qnameId.uriId].lnTable.count)
        return VORX_INCONSISTENT_PROC_STATE;
    const Index recorded = schema->uriTable.uri[p->qnameId.uriId].lnTable.ln[p->qnameId.lnId].elemGrammar;
    if (recorded == INDEX_MAX)
        return VORX_INCONSISTENT_PROC_STATE;
    *grammar = recorded;
    return VORX_OK;
}

// Replaces the grammar of the top node in place and restarts at rule 0. The element's name and the
// saved parent nil flag stay, so the later pop works as usual.
errorCode switchToTypeGrammar(EXIStream* strm, Index typeGrammar)
{
    if (strm->gStack == nullptr || typeGrammar >= strm->schema->grammarTable.count)
        return VORX_INCONSISTENT_PROC_STATE;
    strm->gStack->grammar = typeGrammar;
    strm->gStack->currNonTermID = 0;
    strm->gStack->typeSwitched = TRUE;
    return VORX_OK;
}

static unsigned int decimalDigitCount(uint64_t v)
{
    unsigned int n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

errorCode checkDecimalDigitFacets(const SimpleType* type, Decimal value)
{
    /* The facets count the digits of the value, not of the mantissa as
     * given (XML Schema 1.0 Datatypes §4.3.11, §4.3.12): the value is
     * i x 10^-n with the fewest fraction digits n, so trailing zeros of the
     * fraction and leading zeros count for nothing; 1.000 has one digit and
     * no fraction digit, 0.05 two of both. */
    if (!HAS_TYPE_FACET(type->content, TYPE_FACET_TOTAL_DIGITS | TYPE_FACET_FRACTION_DIGITS))
        return VORX_OK;
    // Negating in unsigned arithmetic also handles the lowest signed value, which has no positive
    // counterpart.
    uint64_t magnitude = value.mantissa < 0 ? (uint64_t)0 - (uint64_t)value.mantissa : (uint64_t)value.mantissa;
    int e = value.exponent;
    // Zero keeps these values whatever its exponent: one digit, no fraction digit.
    unsigned int total = 1;
    unsigned int fraction = 0;
    if (magnitude != 0) {
        // 1000 with exponent -3 becomes 1 with exponent 0. Stopping at exponent 0 keeps the zeros
        // of whole numbers: 100 still has three digits.
        while (e < 0 && magnitude % 10 == 0) {
            magnitude /= 10;
            e++;
        }
        const unsigned int digits = decimalDigitCount(magnitude);
        fraction = e < 0 ? (unsigned int)(-e) : 0;
        // 5 with exponent 2 is 500, so 1 + 2 = 3 digits. 5 with exponent -2 is 0.05, where the two
        // fraction digits outnumber the single mantissa digit. 1234 with exponent -2 has four.
        total = e >= 0 ? digits + (unsigned int)e : (digits > fraction ? digits : fraction);
    }
    // length packs both limits, total digits in the upper 16 bits and fraction digits in the
    // lower: 0x00050002 allows five and two.
    if (HAS_TYPE_FACET(type->content, TYPE_FACET_TOTAL_DIGITS) && total > (type->length >> 16))
        return VORX_INVALID_EXI_INPUT;
    if (HAS_TYPE_FACET(type->content, TYPE_FACET_FRACTION_DIGITS) && fraction > (type->length & 0xFFFF))
        return VORX_INVALID_EXI_INPUT;
    return VORX_OK;
}

errorCode createStreamSchema(EXIStream* strm, InitSchemaType mode, VORXSchema** schema)
{
    VORXSchema* own = static_cast<VORXSchema*>(memManagedAllocate(&strm->memList, sizeof(VORXSchema)));
    if (own == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    TRY(initSchema(own, mode));
    // Must follow initSchema, which resets the whole record and sets this flag to FALSE.
    own->ownedByStream = TRUE;
    // Attached before the grammar is created, so if that step fails the stream already holds the
    // schema and is marked as its owner.
    strm->schema = own;
    strm->ownsSchema = TRUE;
    if (IS_FRAGMENT(strm->header.opts.enumOpt))
        TRY(createFragmentGrammar(own, nullptr, 0));
    else
        TRY(createDocGrammar(own, nullptr, 0));
    *schema = own;
    return VORX_OK;
}

// Nil mode changes the result only for grammars that are not built-in element ones; otherwise each
// production of the rule has its code and nilEE is INDEX_MAX.
FirstLevelCodes firstLevelCodes(const EXIStream* strm, const EXIGrammar* grammar, const GrammarRule* rule,
                                SmallIndex r)
{
    FirstLevelCodes codes{rule->pCount, rule->pCount, INDEX_MAX, FALSE};
    if (!strm->context.isNilType || HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT))
        return codes;
    // From the content index on, no attributes are left, so the one code is EE, with value 0.
    if (r >= GET_CONTENT_INDEX(grammar->props))
        return FirstLevelCodes{1, 0, 0, TRUE};
    /* The rule stands for a state of TypeEmpty (EXI 1.0 §8.5.4.1.3.2), whose
     * content is EE alone: EE is there wherever the content could start,
     * that is wherever the rule has more than attribute productions. */
    const bool hasEE = rule->pCount > RULE_GET_AT_COUNT(rule->meta);
    // Rule 0 of the anyType grammar has four productions, one of them for attributes: matchable is
    // 1, count 2 and EE gets code 1. A rule with attribute productions alone gets no EE.
    codes.matchable = RULE_GET_AT_COUNT(rule->meta);
    codes.count = codes.matchable + (hasEE ? 1 : 0);
    codes.nilEE = hasEE ? codes.matchable : INDEX_MAX;
    return codes;
}

// Only built-in element grammars and, for EVENT_SE_QNAME, fragment grammars can grow; any other
// request is an inconsistent state. markXsiType has an effect only in the built-in case.
errorCode learnProduction(VORXSchema* schema, EXIGrammar* grammar, SmallIndex r, EventType type,
                          SmallIndex target, QNameID qnameId, boolean markXsiType)
{
    if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT)) {
        DynGrammarRule* rule = &reinterpret_cast<DynGrammarRule*>(grammar->rule)[r];
        TRY(insertZeroProduction(rule, type, target, &qnameId));
        if (markXsiType)
            rule->meta |= RULE_CONTAIN_EE;
        return VORX_OK;
    }
    if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_FRAGMENT) && type == EVENT_SE_QNAME) {
        TRY(learnFragmentElement(schema, grammar, qnameId, target));
        return VORX_OK;
    }
    return VORX_INCONSISTENT_PROC_STATE;
}

// The URI id is checked before it indexes the table, and a URI without local-name storage counts
// as having no names.
boolean qnameIdExists(const VORXSchema* schema, QNameID q)
{
    const UriTable* uris = &schema->uriTable;
    return q.uriId < uris->count && uris->uri[q.uriId].lnTable.ln != nullptr &&
           q.lnId < uris->uri[q.uriId].lnTable.count;
}

/* The library's own static records (the options document's and the XML
 * Schema language's) serve any number of streams at once, on any threads. */
static bool isLibrarySchema(const VORXSchema* schema)
{
    return schema == &ops_schema || schema == &xmlscm_schema;
}

/* Every table a stream adds to, as the stream's own heap copy; the rest
 * (grammars' rules and productions, simple types, enumerations, global
 * attributes, strings) stays shared and is only read. */
static errorCode copyGrowingTables(VORXSchema* copy)
{
    TRY(copyDynArrayEntries(&copy->grammarTable.dynArray));
    TRY(copyDynArrayEntries(&copy->uriTable.dynArray));
    for (SmallIndex u = 0; u < copy->uriTable.count; u++) {
        TRY(copyDynArrayEntries(&copy->uriTable.uri[u].lnTable.dynArray));
        TRY(copyDynArrayEntries(&copy->uriTable.uri[u].pfxTable.dynArray));
    }
    return VORX_OK;
}

// Gives the stream a private copy that can grow while others read the shared one. The parts not
// copied still point into shared, so it must outlive the stream. strm->schema is set only once
// every copy has succeeded.
errorCode useSharedSchema(EXIStream* strm, const VORXSchema* shared)
{
    VORXSchema* copy = static_cast<VORXSchema*>(memManagedAllocate(&strm->memList, sizeof(VORXSchema)));
    if (copy == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    *copy = *shared;
    copy->ownedByStream = TRUE;
    // The assignment above also copied the shared record's allocation list; the copy needs its own
    // before anything is allocated from it.
    TRY(initAllocList(&copy->memList));
    /* A refused copy leaves each table either the stream's, empty, or
     * still the shared static one, which teardown does not free. */
    const errorCode err = copyGrowingTables(copy);
    if (err != VORX_OK) {
        freeSchemaTables(copy);
        return err;
    }
    strm->schema = copy;
    strm->ownsSchema = TRUE;
    return VORX_OK;
}

/* Preserve.lexicalValues codes every typed value as a string of its type's
 * restricted character set (EXI 1.0 §7), which this codec does not do: a
 * stream with types, a schema's or the built-in ones, would be read into
 * other values than it holds. Schema-less streams have no typed values. */
static errorCode refuseLexicalTypedValues(const EXIOptions* opts)
{
    return IS_PRESERVED(opts->preserve, PRESERVE_LEXVALUES) ? VORX_NOT_IMPLEMENTED_YET : VORX_OK;
}

// given is ignored in the NIL and EMPTY modes, required for SET and optional for ABSENT, which
// without it falls back to a schema-less stream.
errorCode chooseStreamSchema(EXIStream* strm, VORXSchema* given, boolean requireSchemaId, VORXSchema** chosen)
{
    const EXIOptions* opts = &strm->header.opts;
    switch (opts->schemaIDMode) {
    case SCHEMA_ID_NIL:
        return createStreamSchema(strm, INIT_SCHEMA_SCHEMA_LESS_MODE, chosen);
    case SCHEMA_ID_EMPTY:
        FORWARD_IF_ERROR(refuseLexicalTypedValues(opts));
        return createStreamSchema(strm, INIT_SCHEMA_BUILD_IN_TYPES, chosen);
    case SCHEMA_ID_SET:
        if (given == nullptr || (requireSchemaId && isStringEmpty(&opts->schemaID)))
            return VORX_INVALID_VORX_CONFIGURATION;
        break;
    case SCHEMA_ID_ABSENT:
        if (given == nullptr)
            return createStreamSchema(strm, INIT_SCHEMA_SCHEMA_LESS_MODE, chosen);
        break;
    default:
        return VORX_INVALID_VORX_CONFIGURATION;
    }
    // Reached only with a given schema. The fragment refusal below therefore does not touch
    // schemas built by createStreamSchema, which makes fragment grammars itself.
    FORWARD_IF_ERROR(refuseLexicalTypedValues(opts));
    if (IS_FRAGMENT(opts->enumOpt))
        return VORX_NOT_IMPLEMENTED_YET;
    // Recognised by address. The caller then gets the stream's copy in chosen, not the record it
    // passed in.
    if (isLibrarySchema(given)) {
        TRY(useSharedSchema(strm, given));
        *chosen = strm->schema;
        return VORX_OK;
    }
    /* Borrowed: teardown cuts it back to its static part. The record
     * itself is not written: whose it is, is the stream's fact. */
    strm->ownsSchema = FALSE;
    *chosen = given;
    return VORX_OK;
}
