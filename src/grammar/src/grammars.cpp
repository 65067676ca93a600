/*
 * Builds the document, fragment and built-in element grammars, keeps the stack of grammars in use
 * and computes the width of the first event-code part. Productions are stored against code order,
 * so a learned one can be appended and still take code 0. Document and fragment grammars draw on
 * the schema's allocation list, while built-in grammars and stack nodes come from the heap. A node
 * holds a grammar index, resolved through the schema when a width is asked for, and that width
 * follows the same second-level rules as encoder and decoder.
 */
#include "grammars.h"

#include <cstdio>
#include "ioUtil.h"
#include "memManagement.h"
#include "secondLevel.h"
#include "stringManipulate.h"

// The event and the rule entered after it are packed into one content field. typeId is an element
// grammar for SE(qname) and a simple type for typed attributes and characters.
static Production makeProduction(EventType eventType, Index target, Index typeId, QNameID qnameId)
{
    return Production{MAKE_PROD_CONTENT(eventType, target), typeId, qnameId};
}

// INDEX_MAX and the URI_MAX, LN_MAX pair mean no type and no name; the printing code tests for
// them or finds them out of range.
static Production makePlainProduction(EventType eventType, Index target)
{
    return makeProduction(eventType, target, INDEX_MAX, QNameID{URI_MAX, LN_MAX});
}

/* Productions are stored in reverse event-code order: code k is element
 * pCount - 1 - k. */
static Production* productionOfCode(Production* prods, Index pCount, Index code)
{
    // With pCount 4, code 0 is element 3 and code 3 is element 0. The code must be below pCount,
    // or the unsigned index wraps.
    return &prods[pCount - 1 - code];
}

/* Takes ruleBytes of rules and one array of listed + extra productions from
 * the schema's allocation list, refusing counts whose size would wrap. */
static errorCode allocateRulesAndProductions(VORXSchema* schema, size_t ruleBytes, Index listed, Index extra,
                                             void** rules, Production** prods)
{
    // Dividing first avoids the overflow that testing (listed + extra) * sizeof(Production) would
    // itself run into. extra is a small constant, 2 in both callers, so the subtraction does not
    // wrap.
    if (listed > SIZE_MAX / sizeof(Production) - extra)
        return VORX_MEMORY_ALLOCATION_ERROR;
    *rules = memManagedAllocate(&schema->memList, ruleBytes);
    if (*rules == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    *prods = (Production*)memManagedAllocate(&schema->memList, (listed + extra) * sizeof(Production));
    // The rule block obtained above is not released here: it belongs to the schema's allocation
    // list and goes with it.
    if (*prods == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    return VORX_OK;
}

/* Codes 0 to qnameCount - 1: SE(qname) of the listed elements in list order,
 * each typed with its element grammar; code qnameCount: SE(*). */
static void fillElementList(VORXSchema* schema, Production* prods, Index pCount, const QNameID* elQnameArr,
                            Index qnameCount, Index target)
{
    for (Index k = 0; k < qnameCount; k++) {
        const QNameID q = elQnameArr[k];
        // The grammar index is copied now, so the element grammars must be assigned in the string
        // table before this runs. The ids in the list are used as indexes unchecked.
        const Index elemGrammar = schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId].elemGrammar;
        *productionOfCode(prods, pCount, k) = makeProduction(EVENT_SE_QNAME, target, elemGrammar, q);
    }
    *productionOfCode(prods, pCount, qnameCount) = makePlainProduction(EVENT_SE_ALL, target);
}

errorCode createDocGrammar(VORXSchema* schema, QNameID* elQnameArr, Index qnameCount)
{
    // Without a list the count is ignored, and SE(*) is the one element production.
    const Index n = elQnameArr == nullptr ? 0 : qnameCount;
    void* block;
    Production* prods;
    /* One block for DocContent's productions and, after them, DocEnd's ED. */
    FORWARD_IF_ERROR(allocateRulesAndProductions(schema, 2 * sizeof(GrammarRule), n, 2, &block, &prods));
    GrammarRule* rules = static_cast<GrammarRule*>(block);
    const Index contentCount = n + 1; /* the listed elements and SE(*) */

    // For two listed elements contentCount is 3: they land in prods[2] and prods[1], and SE(*) in
    // prods[0]. Each leads to rule 1, DocEnd, so a second root element is not admitted.
    fillElementList(schema, prods, contentCount, elQnameArr, n, 1);
    // The slot just past DocContent's productions, prods[3] in that example, becomes the single
    // production of DocEnd.
    prods[contentCount] = makePlainProduction(EVENT_ED, GR_VOID_NON_TERMINAL);

    rules[0] = GrammarRule{prods, contentCount, 0};
    rules[1] = GrammarRule{&prods[contentCount], 1, 0};

    schema->docGrammar.rule = rules;
    // The test is on the pointer, not on n: a list that is present but empty still makes the
    // grammar schema-informed.
    schema->docGrammar.props = GR_PROP_DOCUMENT | (elQnameArr != nullptr ? GR_PROP_SCHEMA_INFORMED : 0);
    schema->docGrammar.count = 2;
    return VORX_OK;
}

errorCode createFragmentGrammar(VORXSchema* schema, QNameID* elQnameArr, Index qnameCount)
{
    const Index n = elQnameArr == nullptr ? 0 : qnameCount;
    void* block;
    Production* prods;
    FORWARD_IF_ERROR(allocateRulesAndProductions(schema, sizeof(DynGrammarRule), n, 2, &block, &prods));
    DynGrammarRule* rule = static_cast<DynGrammarRule*>(block);
    const Index pCount = n + 2; /* the listed elements, SE(*) and ED */

    // The target is rule 0 itself, so any number of top-level elements may follow one another.
    // With two listed elements pCount is 4: they take codes 0 and 1, SE(*) code 2, and ED code 3
    // in prods[0].
    fillElementList(schema, prods, pCount, elQnameArr, n, 0);
    *productionOfCode(prods, pCount, n + 1) = makePlainProduction(EVENT_ED, GR_VOID_NON_TERMINAL);

    /* FragmentContent learns SE(qname) productions (EXI 1.0 §8.4.2): its one
     * rule is a growable record; a grammar of one rule is indexed alike
     * whatever its rule record size. */
    *rule = DynGrammarRule{prods, pCount, 0, pCount};

    schema->docGrammar.rule = reinterpret_cast<GrammarRule*>(rule);
    schema->docGrammar.props = GR_PROP_FRAGMENT;
    schema->docGrammar.count = 1;
    return VORX_OK;
}

errorCode createBuiltInElementGrammar(EXIGrammar* elementGrammar)
{
    // DynGrammarRule records carry a capacity beside the count, which insertZeroProduction needs
    // in order to grow them.
    DynGrammarRule* rules = (DynGrammarRule*)memAllocate(2 * sizeof(DynGrammarRule));
    if (rules == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    Production* startTagProds = (Production*)memAllocate(DEFAULT_PROD_ARRAY_DIM * sizeof(Production));
    Production* contentProds = (Production*)memAllocate(DEFAULT_PROD_ARRAY_DIM * sizeof(Production));
    // Both arrays are tested together so that one path gives back whatever was obtained;
    // elementGrammar is untouched until everything has succeeded.
    if (startTagProds == nullptr || contentProds == nullptr) {
        memFree(startTagProds);
        memFree(contentProds);
        memFree(rules);
        return VORX_MEMORY_ALLOCATION_ERROR;
    }

    /* StartTagContent holds no first-level production and ElementContent
     * only EE: the rest of EXI 1.0 §8.4.3 lies at the second level. */
    rules[0] = DynGrammarRule{startTagProds, 0, 0, DEFAULT_PROD_ARRAY_DIM};
    // EE sits in element 0 and its code rises as the rule learns: after one insertion the new
    // production has code 0 and EE code 1.
    contentProds[0] = makePlainProduction(EVENT_EE, GR_VOID_NON_TERMINAL);
    rules[1] = DynGrammarRule{contentProds, 1, 0, DEFAULT_PROD_ARRAY_DIM};

    // The cast hides the larger record size. Code that steps to rule 1 must go by
    // GR_PROP_BUILT_IN_ELEMENT and index DynGrammarRule records, or it lands inside the first one.
    elementGrammar->rule = reinterpret_cast<GrammarRule*>(rules);
    elementGrammar->props = GR_PROP_BUILT_IN_ELEMENT;
    elementGrammar->count = 2;
    return VORX_OK;
}

errorCode insertZeroProduction(DynGrammarRule* rule, EventType eventType, SmallIndex nonTermID,
                               QNameID* qnameId)
{
    // A full array grows by a fixed step: 10 productions in a capacity of 10 lead to a capacity of
    // 20. Growth may move the array, so a Production pointer taken earlier must not be used after
    // this call.
    if (rule->pCount >= rule->prodDim) {
        if (rule->prodDim > SIZE_MAX / sizeof(Production) - DEFAULT_PROD_ARRAY_DIM)
            return VORX_MEMORY_ALLOCATION_ERROR;
        const Index newDim = rule->prodDim + DEFAULT_PROD_ARRAY_DIM;
        Production* grown = (Production*)memReallocate(rule->production, newDim * sizeof(Production));
        // The rule's pointer and capacity are still the old ones at this point, so the failure
        // leaves the record as it was.
        if (grown == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        rule->production = grown;
        rule->prodDim = newDim;
    }
    const QNameID q = qnameId != nullptr ? *qnameId : QNameID{URI_MAX, LN_MAX};
    /* Appended last, it takes code 0 and no older production moves. */
    rule->production[rule->pCount] = makeProduction(eventType, nonTermID, INDEX_MAX, q);
    rule->pCount++;
    return VORX_OK;
}

errorCode pushGrammar(EXIGrammarStack** gStack, QNameID currQNameID, Index grammar)
{
    // The node is linked into the stack as the last step, so a failed allocation leaves the stack
    // unchanged. The grammar index is stored without a check; a bad one shows up later as a null
    // from getGrammarByIndex.
    EXIGrammarStack* node = (EXIGrammarStack*)memAllocate(sizeof(EXIGrammarStack));
    if (node == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    node->grammar = grammar;
    node->currNonTermID = 0;
    node->currQNameID = currQNameID;
    node->nextInStack = *gStack;
    node->typeSwitched = FALSE;
    node->parentNil = FALSE;
    *gStack = node;
    return VORX_OK;
}

void popGrammar(EXIGrammarStack** gStack)
{
    EXIGrammarStack* node = *gStack;
    // Popping an empty stack does nothing. Otherwise the link is read before the node holding it
    // is freed.
    if (node == nullptr)
        return;
    *gStack = node->nextInStack;
    memFree(node);
}

unsigned int getBitsFirstPartCode(EXIStream* strm, Index prodCount, SmallIndex currentRuleIndx)
{
    // The stack must hold a node, since currentGrammar reads its top without a test;
    // writeOptionsEvent makes sure of that before calling.
    const EXIGrammar* grammar = currentGrammar(strm);
    if (grammar == nullptr)
        return 0; /* a node naming no grammar offers no event */
    return firstPartCodeBits(strm, grammar, prodCount, currentRuleIndx);
}

unsigned int firstPartCodeBits(const EXIStream* strm, const EXIGrammar* grammar, Index prodCount, SmallIndex rule)
{
    /* The escape code exists exactly where the second level the codec
     * walks has an entry. */
    const Index escape = hasSecondLevel(strm, grammar, rule) ? 1 : 0;
    /* Codes 0 to prodCount - 1 + escape; with no code at all, 0 bits. */
    if (prodCount == 0 && escape == 0)
        return 0;
    // The argument is the highest code: three productions with an escape give 3, hence 2 bits.
    // With no production but an escape, the unsigned subtraction wraps and the addition brings it
    // back to 0, so the lone escape takes 0 bits.
    return getBitsNumber((uint64_t)prodCount - 1 + escape);
}

void writeValueTypeString(EXIType exiType)
{
    const char* tag = nullptr;
    switch (exiType) {
    case VALUE_TYPE_NONE: tag = "[N/A]"; break;
    case VALUE_TYPE_STRING: tag = "[str]"; break;
    case VALUE_TYPE_FLOAT: tag = "[float]"; break;
    case VALUE_TYPE_DECIMAL: tag = "[dec]"; break;
    case VALUE_TYPE_DATE_TIME: tag = "[dateTime]"; break;
    case VALUE_TYPE_YEAR: tag = "[gYear]"; break;
    case VALUE_TYPE_DATE: tag = "[date]"; break;
    case VALUE_TYPE_MONTH: tag = "[month]"; break;
    case VALUE_TYPE_TIME: tag = "[time]"; break;
    case VALUE_TYPE_BOOLEAN: tag = "[bool]"; break;
    case VALUE_TYPE_BINARY: tag = "[bin]"; break;
    case VALUE_TYPE_LIST: tag = "[list]"; break;
    case VALUE_TYPE_QNAME: tag = "[qname]"; break;
    case VALUE_TYPE_INTEGER: tag = "[int]"; break;
    case VALUE_TYPE_SMALL_INTEGER: tag = "[short]"; break;
    case VALUE_TYPE_NON_NEGATIVE_INT: tag = "[uint]"; break;
    case VALUE_TYPE_UNTYPED: tag = "[untyped]"; break;
    // A type without a tag prints nothing, leaving the rest of the output line in place.
    default: break;
    }
    if (tag != nullptr)
        printf("%s", tag);
}

/* The value type a production carries: that of its simple type, none for
 * SE(qname) (whose typeId is a grammar) and for untyped productions. */
static EXIType productionValueType(const Production* prod, VORXSchema* schema)
{
    // SE(qname) has to be ruled out before the lookup: its grammar index could fall within the
    // simple type table and show an unrelated type. The range test keeps the table access below in
    // bounds.
    if (prod->typeId == INDEX_MAX || GET_PROD_EXI_EVENT(prod->content) == EVENT_SE_QNAME ||
        prod->typeId >= schema->simpleTypeTable.count)
        return VALUE_TYPE_NONE;
    return GET_EXI_TYPE(schema->simpleTypeTable.sType[prod->typeId].content);
}

static void printLocalName(QNameID q, VORXSchema* schema)
{
    // Ids outside the tables, such as the URI_MAX of a production without a name, print nothing.
    if (q.uriId >= schema->uriTable.count)
        return;
    const LnTable* lnTable = &schema->uriTable.uri[q.uriId].lnTable;
    if (q.lnId < lnTable->count)
        printString(&lnTable->ln[q.lnId].lnStr);
}

errorCode printGrammarRule(SmallIndex nonTermID, GrammarRule* rule, VORXSchema* schema)
{
    printf("\n>RULE\n");
    printf("NT-%u:\n", (unsigned int)nonTermID);

    for (Index code = 0; code < rule->pCount; code++) {
        // Going through the code order makes the printed number the event code, not the position
        // in the array.
        const Production* prod = productionOfCode(rule->production, rule->pCount, code);
        const EventType event = GET_PROD_EXI_EVENT(prod->content);
        const Index target = GET_PROD_NON_TERM(prod->content);
        const unsigned int uriId = (unsigned int)prod->qnameId.uriId;
        const unsigned int lnId = (unsigned int)prod->qnameId.lnId;

        printf("\t");
        switch (event) {
        case EVENT_SD: printf("SD "); break;
        case EVENT_ED: printf("ED "); break;
        case EVENT_SE_QNAME: printf("SE (qname: %u:%u) ", uriId, lnId); break;
        case EVENT_SE_URI: printf("SE (uri) "); break;
        case EVENT_SE_ALL: printf("SE (*) "); break;
        case EVENT_EE: printf("EE "); break;
        case EVENT_AT_QNAME:
            printf("AT (qname %u:%u) ", uriId, lnId);
            writeValueTypeString(productionValueType(prod, schema));
            break;
        case EVENT_AT_URI: printf("AT (uri) "); break;
        case EVENT_AT_ALL:
            printf("AT (*) ");
            writeValueTypeString(productionValueType(prod, schema));
            break;
        case EVENT_CH:
            printf("CH ");
            writeValueTypeString(productionValueType(prod, schema));
            break;
        case EVENT_NS: printf("NS "); break;
        case EVENT_CM: printf("CM "); break;
        case EVENT_PI: printf("PI "); break;
        case EVENT_DT: printf("DT "); break;
        case EVENT_ER: printf("ER "); break;
        case EVENT_SC: printf("SC "); break;
        case EVENT_VOID: printf(" "); break;
        // An unknown event ends the printing at once, with the current line left unfinished.
        default: return VORX_UNEXPECTED_ERROR;
        }
        // The target column stays empty for productions that lead to no further rule, such as EE
        // and ED; the tabs are printed all the same to keep the columns aligned.
        printf("\t");
        if (target != GR_VOID_NON_TERMINAL)
            printf("NT-%u", (unsigned int)target);
        printf("\t");
        printf("%u", (unsigned int)code);
        if (event == EVENT_SE_QNAME || event == EVENT_AT_QNAME) {
            printf("\t");
            printLocalName(prod->qnameId, schema);
        }
        printf("\n");
    }
    return VORX_OK;
}
