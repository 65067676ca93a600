#include "bodyEncode.h"

#include <cstdlib>
#include <cstring>

#include "contentCommon.h"
#include "dateTimeLayout.h"
#include "grammars.h"
#include "hashtable.h"
#include "memManagement.h"
#include "nameIndex.h"
#include "ioUtil.h"
#include "sTables.h"
#include "secondLevel.h"
#include "stringManipulate.h"
#include "streamEncode.h"

namespace {

// Writes zeros to the unused second and third parts as well, so a ProductionChoice that is used
// again carries nothing over from an earlier, longer code.
void setOneLevelCode(EventCode* ec, Index code, Index bits)
{
    ec->part[0] = code;
    ec->bits[0] = bits;
    ec->part[1] = 0;
    ec->bits[1] = 0;
    ec->part[2] = 0;
    ec->bits[2] = 0;
    ec->length = 1;
}

/* The ids the QName coders will give a name: found ids, or the ids of the
 * entries they are about to add (EXI 1.0 §8.4.3 learns before coding). */
QNameID predictQNameID(VORXSchema* schema, const ResolvedName* name)
{
    QNameID id;
    // The prediction holds only until the name is added: it has to be made before the name is
    // encoded, and no other name may be added to the same table in between, or the learned
    // production would point at a different entry.
    if (name->uriId == URI_MAX) {
        id.uriId = nextEntryId(&schema->uriTable.dynArray);
        id.lnId = 0; /* the first name of the new URI */
        return id;
    }
    id.uriId = name->uriId;
    id.lnId = name->lnId != LN_MAX ? name->lnId : nextEntryId(&schema->uriTable.uri[name->uriId].lnTable.dynArray);
    return id;
}

/* First-level match of a production against an AT or SE event, by ids: a
 * production's name is a table entry, and the tables hold each string
 * once, so equal ids are equal names. */
bool matchesQName(const Production* p, const ResolvedName* name)
{
    // An unresolved event name carries URI_MAX or LN_MAX and so meets only wildcards. A production
    // with ids (4, LN_MAX) takes any name of URI 4, known or new, while (4, 7) takes just the name
    // with local id 7.
    if (p->qnameId.uriId == URI_MAX)
        return true;
    if (p->qnameId.uriId != name->uriId)
        return false;
    return p->qnameId.lnId == LN_MAX || p->qnameId.lnId == name->lnId;
}

bool chTypeMatches(VORXSchema* schema, const Production* p, EXITypeClass chTypeClass)
{
    // A production without a type accepts characters of any class.
    if (p->typeId == INDEX_MAX)
        return true;
    // The tens of a value type number give its class, so a type numbered 21 would be of class 2.
    // Types without a value type and untyped ones accept every class.
    EXIType t = valueTypeOf(schema, p->typeId);
    return t == VALUE_TYPE_NONE || t == VALUE_TYPE_UNTYPED || t / 10 == chTypeClass;
}

/* The second-level entry an event takes, or a refusal. */
errorCode pickSecondLevelEntry(const SecondLevelTable* table, EventTypeClass eventClass, const QName* qname,
                               int* position, ProductionChoice* choice)
{
    // The switch fills prod as it goes, before it is known whether the table has the entry, so
    // after a refusal the contents of choice are not to be used.
    SecondLevelKind kind;

    switch (eventClass) {
    case EVENT_EE_CLASS:
        kind = SL_EE;
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_EE, GR_VOID_NON_TERMINAL);
        break;
    case EVENT_SE_CLASS:
        kind = SL_SE_ALL;
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_SE_ALL, 0);
        break;
    case EVENT_CH_CLASS:
        kind = SL_CH;
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_CH, 0);
        break;
    case EVENT_NS_CLASS:
        kind = SL_NS;
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_NS, 0);
        break;
    case EVENT_AT_CLASS:
        // Built-in element grammars have no separate entries for xsi:type or xsi:nil here; those
        // two take AT(*) like any other attribute.
        if (table->grammarKind == SLG_BUILT_IN_ELEMENT) {
            kind = SL_AT_ALL;
            choice->prod.content = MAKE_PROD_CONTENT(EVENT_AT_ALL, 0);
            break;
        }
        if (table->grammarKind != SLG_STRICT && table->grammarKind != SLG_NON_STRICT)
            return VORX_INCONSISTENT_PROC_STATE;
        if (isXsiAttributeName(qname, "type")) {
            kind = SL_AT_XSI_TYPE;
            choice->prod.qnameId = XSI_TYPE_ID;
            /* Strict grammars leave the type QName untyped; non-strict ones
             * give it the QName type. */
            choice->prod.typeId = table->grammarKind == SLG_STRICT ? INDEX_MAX : SIMPLE_TYPE_QNAME;
        } else if (isXsiAttributeName(qname, "nil")) {
            kind = SL_AT_XSI_NIL;
            choice->prod.qnameId = XSI_NIL_ID;
            choice->prod.typeId = SIMPLE_TYPE_BOOLEAN;
        } else if (table->grammarKind == SLG_NON_STRICT) {
            /* An undeclared attribute: AT(*) (EXI 1.0 §8.5.4.4.1). */
            kind = SL_AT_ALL;
            choice->prod.content = MAKE_PROD_CONTENT(EVENT_AT_ALL, 0);
            break;
        } else {
            return VORX_INCONSISTENT_PROC_STATE;
        }
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_AT_QNAME, 0);
        break;
    default:
        return VORX_INCONSISTENT_PROC_STATE;
    }

    /* Only the built-in element and schema-informed tables have entries an
     * encoder event may take. */
    if (table->grammarKind == SLG_DOCUMENT || table->grammarKind == SLG_FRAGMENT)
        return VORX_INCONSISTENT_PROC_STATE;
    *position = findSecondLevelEntry(table, kind);
    // A negative position means this grammar's second level has no entry of the wanted kind, so
    // the event is not allowed at this point.
    if (*position < 0)
        return VORX_INCONSISTENT_PROC_STATE;
    return VORX_OK;
}

/* AT(qname)[untyped] or AT(*)[untyped]: the third level has one entry per
 * declared AT(qname) production of the rule, in code order, then AT(*)
 * (EXI 1.0 §8.5.4.4.1). */
errorCode chooseUntypedAttribute(const SecondLevelTable* table, const GrammarRule* rule, Index count, Index width,
                                 Index declared, Index match, ProductionChoice* choice)
{
    const int position = findSecondLevelEntry(table, SL_AT_ALL_UNTYPED);
    if (position < 0)
        return VORX_INCONSISTENT_PROC_STATE;
    choice->untypedValue = TRUE;
    // The first part is the escape value, one past the last first-level code. The second picks the
    // untyped entry and the third picks the attribute. With two declared attributes, third-level
    // values 0 and 1 name them and 2 is AT(*), so the part takes getBitsNumber(2), which is 2
    // bits.
    choice->ec.part[0] = count;
    choice->ec.bits[0] = width;
    choice->ec.part[1] = (Index)position;
    choice->ec.bits[1] = table->bits;
    choice->ec.part[2] = match == INDEX_MAX ? declared : match;
    choice->ec.bits[2] = getBitsNumber(declared);
    choice->ec.length = 3;
    // The wildcard has no production in the rule, so its next rule comes from the second-level
    // entry; a declared attribute below continues where its own production leads.
    if (match == INDEX_MAX) {
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_AT_ALL, 0);
        choice->nextRule = table->entry[position].nextRule;
        return VORX_OK;
    }
    Index seen = 0;
    for (Index k = 0; k < rule->pCount; k++) {
        // Productions are stored in reverse code order: with pCount 4, code 0 is at index 3 and
        // code 3 at index 0. Every scan by code in this file uses the same mapping.
        const Production* p = &rule->production[rule->pCount - 1 - k];
        // The short circuit means seen advances on AT(qname) productions alone, so it counts in
        // the same way as planUntypedAttribute, which supplied match.
        if (GET_PROD_EXI_EVENT(p->content) != EVENT_AT_QNAME || seen++ != match)
            continue;
        choice->prod = *p;
        // The production's declared type is dropped because the value is going to be coded as
        // untyped; keeping it would have the caller code the value by a type it may not fit.
        choice->prod.typeId = INDEX_MAX;
        choice->nextRule = GET_PROD_NON_TERM(p->content);
        return VORX_OK;
    }
    return VORX_INCONSISTENT_PROC_STATE;
}

/* Learning of the built-in element grammar (EXI 1.0 §8.4.3). */
void planBuiltInLearning(VORXSchema* schema, GrammarRule* rule, SecondLevelKind kind, const ResolvedName* name,
                         ProductionChoice* choice)
{
    // Only fills in the plan; commitProduction carries it out. The targets are rule numbers: after
    // an attribute the element stays in rule 0, where more attributes may come, while a child
    // element or characters lead to rule 1.
    switch (kind) {
    case SL_EE:
        choice->learn = TRUE;
        choice->learnType = EVENT_EE;
        choice->learnTarget = GR_VOID_NON_TERMINAL;
        break;
    case SL_AT_ALL: {
        QNameID id = predictQNameID(schema, name);
        // When the rule already has RULE_CONTAIN_EE, xsi:type is still coded through the second
        // level but adds no production. Otherwise it is learned, and setXsiTypeLearned is passed
        // on to learnProduction with it.
        if (IS_XSI_TYPE(id)) {
            if (rule->meta & RULE_CONTAIN_EE)
                return;
            choice->setXsiTypeLearned = TRUE;
        }
        choice->learn = TRUE;
        choice->learnType = EVENT_AT_QNAME;
        choice->learnTarget = 0;
        choice->learnQName = id;
        break;
    }
    case SL_SE_ALL:
        choice->learn = TRUE;
        choice->learnType = EVENT_SE_QNAME;
        choice->learnTarget = 1;
        choice->learnQName = predictQNameID(schema, name);
        break;
    case SL_CH:
        choice->learn = TRUE;
        choice->learnType = EVENT_CH;
        choice->learnTarget = 1;
        break;
    default:
        break;
    }
}

} // namespace

/* String equality without a call for the short names and values that
 * most events carry. */
static inline bool sameText(const String& a, const String& b)
{
    if (a.length != b.length)
        return false;
    const Index n = a.length;
    // Zero length is settled before any byte is read, so an empty string may have a null pointer.
    if (n == 0 || a.str == b.str)
        return true;
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a.str);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b.str);
    // For n = 5 the loads cover bytes 0 to 3 and 1 to 4; for n = 8 they cover 0 to 3 and 4 to 7.
    // memcpy is used because the text need not be aligned for a 32-bit read.
    if (n >= 4 && n <= 8) {
        /* Two loads that overlap in the middle cover every byte. */
        uint32_t x0, x1, y0, y1;
        std::memcpy(&x0, x, 4);
        std::memcpy(&x1, x + n - 4, 4);
        std::memcpy(&y0, y, 4);
        std::memcpy(&y1, y + n - 4, 4);
        return x0 == y0 && x1 == y1;
    }
    // Three probes reach every byte of a length from 1 to 3: n = 1 reads index 0 three times, n =
    // 2 reads 0, 1, 1 and n = 3 reads 0, 1, 2.
    if (n < 4)
        return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
    return std::memcmp(x, y, n) == 0;
}

/* The ids of a name that a production of the rule names: the name an
 * event carries is nearly always one its rule expects. */
static bool nameOfProduction(const VORXSchema* schema, const GrammarRule* rule, const QName* qname,
                             ResolvedName* name)
{
    const UriTable* uris = &schema->uriTable;
    // Walks from the highest index down, which is code order, and compares text against the table
    // entries the productions point to. A miss leaves name's ids untouched and says nothing about
    // whether the tables hold the name.
    for (Index k = rule->pCount; k-- > 0;) {
        const QNameID id = rule->production[k].qnameId;
        // Wildcards and productions without a name, such as EE and CH, carry ids outside the
        // tables. This test skips them and also keeps the two array accesses below in range.
        if (id.uriId >= uris->count || id.lnId >= uris->uri[id.uriId].lnTable.count)
            continue;
        const UriEntry* uri = &uris->uri[id.uriId];
        if (sameText(uri->lnTable.ln[id.lnId].lnStr, *qname->localName) && sameText(uri->uriStr, *qname->uri)) {
            name->uriId = id.uriId;
            name->lnId = id.lnId;
            return true;
        }
    }
    return false;
}

/* lookupLn through the stream's index, for a large table. */
__attribute__((noinline)) static bool findIndexedLocalName(EXIStream* strm, LnTable* lnTable, SmallIndex uriId,
                                                           const String* ln, Index* lnId)
{
    const IndexAnswer answer = indexedLocalName(strm, uriId, ln, lnId);
    if (answer != INDEX_UNAVAILABLE)
        return answer == INDEX_FOUND;
    return lookupLn(lnTable, *ln, lnId);
}

/* lookupLn, through the stream's index once the table is large. */
static inline bool findLocalName(EXIStream* strm, SmallIndex uriId, const String* ln, Index* lnId)
{
    LnTable* lnTable = &strm->schema->uriTable.uri[uriId].lnTable;
    if (lnTable->ln == nullptr)
        return false;
    if (lnTable->count > NAME_INDEX_MIN_ENTRIES)
        return findIndexedLocalName(strm, lnTable, uriId, ln, lnId);
    return lookupLn(lnTable, *ln, lnId);
}

/* Out of line: the event's rule names most events' names. */
__attribute__((noinline)) void resolveQName(EXIStream* strm, const QName* qname, ResolvedName* name)
{
    name->qname = qname;
    name->uriId = URI_MAX;
    name->lnId = LN_MAX;
    if (qname == nullptr || qname->uri == nullptr || qname->localName == nullptr)
        return;
    SmallIndex uriId = 0;
    if (!lookupUri(&strm->schema->uriTable, *qname->uri, &uriId))
        return;
    name->uriId = uriId;
    Index lnId = 0;
    if (findLocalName(strm, uriId, qname->localName, &lnId))
        name->lnId = lnId;
}

void resolveEventQName(EXIStream* strm, const QName* qname, ResolvedName* name)
{
    EXIGrammar* grammar = nullptr;
    SmallIndex stored = 0, r = 0;
    /* A large rule is not scanned: the tables' index finds the name. */
    if (qname != nullptr && qname->uri != nullptr && qname->localName != nullptr &&
        currentGrammarRule(strm, &grammar, &stored, &r) == VORX_OK) {
        name->qname = qname;
        const GrammarRule* rule = grammarRuleAt(grammar, r);
        if (__builtin_expect(rule->pCount <= NAME_INDEX_MIN_ENTRIES, 1) &&
            nameOfProduction(strm->schema, rule, qname, name))
            return;
    }
    resolveQName(strm, qname, name);
}

// Checks the UTF-8 of the texts that would be written as literals; a URI or local name that has an
// id is written as a number and is skipped. The prefix is checked whenever present, because
// ResolvedName keeps no prefix id. Counts are discarded and the first error is returned.
errorCode checkNewNameText(const ResolvedName* name)
{
    const QName* qname = name->qname;
    if (qname == nullptr)
        return VORX_OK;
    Index chars = 0;
    errorCode err = VORX_OK;
    if (qname->uri != nullptr && name->uriId == URI_MAX)
        err = utf8CharCount(qname->uri, &chars);
    if (err == VORX_OK && qname->localName != nullptr && name->lnId == LN_MAX)
        err = utf8CharCount(qname->localName, &chars);
    if (err == VORX_OK && qname->prefix != nullptr)
        err = utf8CharCount(qname->prefix, &chars);
    return err;
}

namespace {

/* Where an attribute of a schema-informed grammar that is not known to
 * hold its type's value goes (EXI 1.0 §8.5.4.4.1): the untyped entries
 * when the rule declares it or a global declaration types it, with the
 * count of the rule's AT(qname) productions and the declared one's place
 * among them; else its value is a string anyway, AT(*) takes it, and it is
 * matched as schema-typed. */
struct UntypedAttribute
{
    bool untyped;
    Index declared;
    // INDEX_MAX when no AT(qname) production of the rule has this name.
    Index match;
};

// Walks the rule in code order. With codes AT(a), AT(b), SE(c) and the event attribute b, the
// result is declared = 2 and match = 1; an attribute d gives declared = 2 and match = INDEX_MAX.
__attribute__((noinline)) UntypedAttribute planUntypedAttribute(VORXSchema* schema, const GrammarRule* rule,
                                                                Index matchable, const ResolvedName* name)
{
    UntypedAttribute plan{false, 0, INDEX_MAX};
    for (Index k = 0; k < matchable; k++) {
        const Production* p = &rule->production[rule->pCount - 1 - k];
        if (GET_PROD_EXI_EVENT(p->content) != EVENT_AT_QNAME)
            continue;
        // The match is recorded before the count goes up, which makes it a zero-based place; a
        // second match of the same name doesn't replace the first.
        if (plan.match == INDEX_MAX && matchesQName(p, name))
            plan.match = plan.declared;
        plan.declared++;
    }
    // For a name the tables lack, this is the id it would get next, so qnameIdExists has to
    // confirm it before globalAttributeType is asked about it.
    const QNameID id = predictQNameID(schema, name);
    const bool typedGlobally = qnameIdExists(schema, id) && globalAttributeType(schema, id) != INDEX_MAX;
    // xsi:nil counts as untyped even if neither the rule nor a global declaration types it, so a
    // value not known to be boolean avoids the typed xsi:nil entry.
    plan.untyped = plan.match != INDEX_MAX || typedGlobally || isXsiAttributeName(name->qname, "nil");
    return plan;
}

/* The choice of an event no first-level production takes: its second-level
 * entry, or the third level of an untyped attribute. */
__attribute__((noinline)) errorCode chooseSecondLevel(EXIStream* strm, EXIGrammar* grammar, SmallIndex stored,
                                                      GrammarRule* rule, Index count, Index width,
                                                      EventTypeClass eventClass, const ResolvedName* name,
                                                      const UntypedAttribute* untyped, ProductionChoice* choice)
{
    SecondLevelTable table;
    getSecondLevelTable(strm, grammar, stored, &table);
    // An empty table means the rule has no second level at all, so an event that missed the first
    // level is refused.
    if (table.count == 0)
        return VORX_INCONSISTENT_PROC_STATE;
    // An untyped attribute uses a three-part code of its own and must be handled before
    // pickSecondLevelEntry, which knows only the typed entries.
    if (untyped->untyped)
        return chooseUntypedAttribute(&table, rule, count, width, untyped->declared, untyped->match, choice);
    int position = -1;
    const QName* qname = name != nullptr ? name->qname : nullptr;
    FORWARD_IF_ERROR(pickSecondLevelEntry(&table, eventClass, qname, &position, choice));

    // Part 0 is the escape value: with three first-level codes 0 to 2 it is 3, which tells the
    // decoder to read a second part. The position within the table follows in table.bits bits.
    choice->ec.part[0] = count;
    choice->ec.bits[0] = width;
    choice->ec.part[1] = (Index)position;
    choice->ec.bits[1] = table.bits;
    choice->ec.part[2] = 0;
    choice->ec.bits[2] = 0;
    choice->ec.length = 2;
    choice->nextRule = table.entry[position].nextRule;
    if (table.entry[position].kind == SL_EE)
        choice->endsNilMode = TRUE;
    // Of the events that reach the second level, only those of built-in element grammars are
    // learned, which gives the next such event a one-part code. Schema-informed rules stay as they
    // are.
    if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT))
        planBuiltInLearning(strm->schema, rule, table.entry[position].kind, name, choice);
    return VORX_OK;
}

/* First-level production p, at code k of codes `width` bits wide, takes the
 * event. */
void takeFirstLevel(VORXSchema* schema, const EXIGrammar* grammar, const Production* p, Index k, Index width,
                    const ResolvedName* name, ProductionChoice* choice)
{
    choice->prod = *p;
    choice->nextRule = GET_PROD_NON_TERM(p->content);
    setOneLevelCode(&choice->ec, k, width);
    // A fragment grammar learns an element name the first time it goes through SE(*), with the
    // same next rule as the wildcard, so a repeat of the name can match by name at the first
    // level.
    if (GET_PROD_EXI_EVENT(p->content) == EVENT_SE_ALL && HAS_GRAMMAR_PROP(grammar->props, GR_PROP_FRAGMENT)) {
        choice->learn = TRUE;
        choice->learnType = EVENT_SE_QNAME;
        choice->learnTarget = choice->nextRule;
        choice->learnQName = predictQNameID(schema, name);
    }
}

/* For a large built-in rule, the event code from which the scan for the
 * event's production starts, found in the stream's index so that it does
 * not grow with the names the rule has learned: the code of the first
 * production of the event's class (and, for AT and SE, name), pCount for
 * none, 0 (a full scan) when there is no index. */
Index indexedScanStart(EXIStream* strm, const GrammarRule* rule, SmallIndex r, EventTypeClass eventClass,
                       const ResolvedName* name)
{
    const bool named = eventClass == EVENT_AT_CLASS || eventClass == EVENT_SE_CLASS;
    const QNameID id{named ? name->uriId : URI_MAX, named ? name->lnId : LN_MAX};
    Index position = 0;
    switch (indexedProduction(strm, strm->gStack->grammar, r, eventClass, id, &position)) {
    case INDEX_FOUND:
        return rule->pCount - 1 - position;
    case INDEX_ABSENT:
        return rule->pCount;
    case INDEX_UNAVAILABLE:
        break;
    }
    return 0;
}

/* A built-in element grammar's first level holds only the productions it
 * has learned, of names, CH and EE (EXI 1.0 §8.4.3), and knows no nil mode
 * or attribute wildcards: the event takes the first of its class and name,
 * else the second level. The scan starts at code `first`. */
inline errorCode chooseBuiltInProduction(EXIStream* strm, EXIGrammar* grammar, SmallIndex stored, GrammarRule* rule,
                                         SmallIndex r, EventTypeClass eventClass, boolean isSchemaType,
                                         const ResolvedName* name, EXITypeClass chTypeClass, Index first,
                                         ProductionChoice* choice)
{
    const Index pCount = rule->pCount;
    const Index width = firstPartCodeBits(strm, grammar, pCount, r);
    const bool named = eventClass == EVENT_AT_CLASS || eventClass == EVENT_SE_CLASS;
    for (Index k = first; isSchemaType && k < pCount; k++) {
        const Production* p = &rule->production[pCount - 1 - k];
        if (GET_EVENT_CLASS(GET_PROD_EXI_EVENT(p->content)) != eventClass)
            continue;
        if (named && !matchesQName(p, name))
            continue;
        if (eventClass == EVENT_CH_CLASS && !chTypeMatches(strm->schema, p, chTypeClass))
            break;
        takeFirstLevel(strm->schema, grammar, p, k, width, name, choice);
        return VORX_OK;
    }
    const UntypedAttribute none{false, 0, INDEX_MAX};
    return chooseSecondLevel(strm, grammar, stored, rule, pCount, width, eventClass, name, &none, choice);
}

/* chooseBuiltInProduction in a large rule, from the code the index gives;
 * out of the per-event path of the small rules most elements have. */
__attribute__((noinline)) errorCode chooseInLargeBuiltInRule(EXIStream* strm, EXIGrammar* grammar, SmallIndex stored,
                                                             GrammarRule* rule, SmallIndex r, EventTypeClass eventClass,
                                                             const ResolvedName* name, EXITypeClass chTypeClass,
                                                             ProductionChoice* choice)
{
    const Index first = indexedScanStart(strm, rule, r, eventClass, name);
    return chooseBuiltInProduction(strm, grammar, stored, rule, r, eventClass, TRUE, name, chTypeClass, first,
                                   choice);
}

} // namespace

errorCode chooseProduction(EXIStream* strm, EventTypeClass eventClass, boolean isSchemaType, const ResolvedName* name,
                           EXITypeClass chTypeClass, ProductionChoice* choice)
{
    const QName* qname = name != nullptr ? name->qname : nullptr;
    EXIGrammar* grammar = nullptr;
    SmallIndex stored = 0, r = 0;
    FORWARD_IF_ERROR(currentGrammarRule(strm, &grammar, &stored, &r));
    VORXSchema* schema = strm->schema;
    if ((eventClass == EVENT_AT_CLASS || eventClass == EVENT_SE_CLASS) &&
        (qname == nullptr || qname->uri == nullptr || qname->localName == nullptr))
        return VORX_NULL_POINTER_REF;

    const bool builtIn = HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT);
    const bool schemaInformed = HAS_GRAMMAR_PROP(grammar->props, GR_PROP_SCHEMA_INFORMED);
    GrammarRule* rule = grammarRuleAt(grammar, r);
    const Index pCount = rule->pCount;

    choice->rule = r;
    choice->prod.content = 0;
    choice->prod.typeId = INDEX_MAX;
    choice->prod.qnameId.uriId = URI_MAX;
    choice->prod.qnameId.lnId = LN_MAX;
    choice->endsNilMode = FALSE;
    choice->learn = FALSE;
    choice->learnType = EVENT_VOID;
    choice->learnTarget = GR_VOID_NON_TERMINAL;
    choice->learnQName.uriId = URI_MAX;
    choice->learnQName.lnId = LN_MAX;
    choice->setXsiTypeLearned = FALSE;
    choice->untypedValue = FALSE;
    if (builtIn) {
        if (__builtin_expect(isSchemaType && pCount > NAME_INDEX_MIN_ENTRIES, 0))
            return chooseInLargeBuiltInRule(strm, grammar, stored, rule, r, eventClass, name, chTypeClass, choice);
        return chooseBuiltInProduction(strm, grammar, stored, rule, r, eventClass, isSchemaType, name, chTypeClass, 0,
                                       choice);
    }

    const FirstLevelCodes codes = firstLevelCodes(strm, grammar, rule, r);
    const Index count = codes.count;
    const Index width = firstPartCodeBits(strm, grammar, count, r);
    if (eventClass == EVENT_EE_CLASS && codes.nilEE != INDEX_MAX) {
        setOneLevelCode(&choice->ec, codes.nilEE, width);
        choice->prod.content = MAKE_PROD_CONTENT(EVENT_EE, GR_VOID_NON_TERMINAL);
        choice->nextRule = GR_VOID_NON_TERMINAL;
        choice->endsNilMode = TRUE;
        return VORX_OK;
    }

    /* Schema-informed grammars code xsi:type and xsi:nil only through their
     * own second-level entries, never through an attribute wildcard
     * (EXI 1.0 §8.5.4.4.1). */
    const bool xsiAttribute = eventClass == EVENT_AT_CLASS && !builtIn && schemaInformed &&
                              (isXsiAttributeName(qname, "type") || isXsiAttributeName(qname, "nil"));

    UntypedAttribute untyped{false, 0, INDEX_MAX};
    if (eventClass == EVENT_AT_CLASS && !isSchemaType && !builtIn && schemaInformed &&
        !isXsiAttributeName(qname, "type")) {
        untyped = planUntypedAttribute(schema, rule, codes.matchable, name);
        if (!untyped.untyped)
            isSchemaType = TRUE;
    }

    if (isSchemaType) {
        for (Index k = 0; k < codes.matchable; k++) {
            const Production* p = &rule->production[pCount - 1 - k];
            const EventType type = GET_PROD_EXI_EVENT(p->content);
            if (GET_EVENT_CLASS(type) != eventClass)
                continue;
            bool match;
            if (xsiAttribute && (type == EVENT_AT_ALL || type == EVENT_AT_URI))
                match = false;
            else if (eventClass == EVENT_AT_CLASS || eventClass == EVENT_SE_CLASS)
                match = matchesQName(p, name);
            else if (eventClass == EVENT_CH_CLASS) {
                if (!chTypeMatches(schema, p, chTypeClass)) {
                    /* Text its type cannot carry goes to the untyped CH of
                     * the second level, which strict grammars do not have
                     * (EXI 1.0 §8.5.4.4). */
                    if (chTypeClass == VALUE_TYPE_STRING_CLASS && IS_STRICT(strm->header.opts.enumOpt))
                        return VORX_INVALID_EXI_INPUT;
                    break;
                }
                match = true;
            } else
                match = true;
            if (!match)
                continue;
            takeFirstLevel(schema, grammar, p, k, width, name, choice);
            return VORX_OK;
        }
    }
    return chooseSecondLevel(strm, grammar, stored, rule, count, width, eventClass, name, &untyped, choice);
}

/* Bit-packed, the parts of an event code are one field of the same bits;
 * where the buffer might be short, the parts go one by one, so that a
 * buffer without a write callback ends where it always did. */
__attribute__((noinline)) static errorCode writeMultiPartCode(EXIStream* strm, const EventCode* ec)
{
    if (!IS_BYTE_ALIGNED_FORM(strm->header.opts.enumOpt) && ec->length <= 3 &&
        strm->context.bufferIndx + 8 <= strm->buffer.bufLen) {
        uint64_t field = 0;
        Index total = 0;
        for (unsigned int i = 0; i < ec->length; i++) {
            if (ec->bits[i] > 32)
                return VORX_OUT_OF_BOUND_BUFFER;
            // Appends each part below the previous ones, masked to its own width. Parts 3 in 2
            // bits and 1 in 3 bits give binary 11001, which is 25 in 5 bits, the same bits as two
            // separate writes.
            field = (field << ec->bits[i]) | (ec->part[i] & ((UINT64_C(1) << ec->bits[i]) - 1));
            total += ec->bits[i];
        }
        // Three wide parts can push high bits out of the 64-bit field, but their total is then
        // above 32 and the field is dropped in favour of the part-by-part write.
        if (total <= 32)
            return writeNBits(strm, (unsigned char)total, (uint32_t)field);
    }
    return writeEventCode(strm, *ec);
}

static inline errorCode writeChosenCode(EXIStream* strm, const EventCode* ec)
{
    /* Most events have a one-part code. */
    if (ec->length == 1 && ec->bits[0] <= 32 && !IS_BYTE_ALIGNED_FORM(strm->header.opts.enumOpt))
        return writeNBits(strm, (unsigned char)ec->bits[0], (uint32_t)ec->part[0]);
    // A one-part code this short gets here in byte-aligned form only, where it needs whole octets
    // instead of loose bits.
    if (ec->length == 1 && ec->bits[0] <= 8)
        return encodeNBitUnsignedInteger(strm, (unsigned char)ec->bits[0], (uint32_t)ec->part[0]);
    return writeMultiPartCode(strm, ec);
}

/* Learning happens once per new name or content kind of an element:
 * out of the per-event path. Without a write callback the operation may
 * still be refused for a full buffer after its event code, so the
 * production waits for the operation's end (applyPendingLearning). */
__attribute__((noinline)) static errorCode learnChosen(EXIStream* strm, const ProductionChoice* choice)
{
    if (strm->buffer.ioStrm.readWriteToStream == nullptr) {
        PendingLearning* pending = &strm->pendingLearning;
        pending->active = TRUE;
        pending->grammar = strm->gStack->grammar;
        pending->rule = choice->rule;
        pending->type = choice->learnType;
        pending->target = choice->learnTarget;
        pending->qnameId = choice->learnQName;
        pending->markXsiType = choice->setXsiTypeLearned;
        return VORX_OK;
    }
    EXIGrammar* grammar = getGrammarByIndex(strm->schema, strm->gStack->grammar);
    TRY(learnProduction(strm->schema, grammar, choice->rule, choice->learnType, choice->learnTarget,
                        choice->learnQName, choice->setXsiTypeLearned));
    return VORX_OK;
}

errorCode applyPendingLearning(EXIStream* strm)
{
    PendingLearning* pending = &strm->pendingLearning;
    pending->active = FALSE;
    EXIGrammar* grammar = getGrammarByIndex(strm->schema, pending->grammar);
    if (grammar == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    TRY(learnProduction(strm->schema, grammar, pending->rule, pending->type, pending->target, pending->qnameId,
                        pending->markXsiType));
    return VORX_OK;
}

/* Without a write callback a refused write is undone by the serializer's
 * operation, which puts the rule and the nil mode back; the learning
 * waits until then. */
errorCode commitProduction(EXIStream* strm, const ProductionChoice* choice)
{
    GrammarStackNode* node = strm->gStack;
    node->currNonTermID = choice->nextRule;
    if (choice->endsNilMode)
        strm->context.isNilType = FALSE;
    if (choice->learn)
        TRY(learnChosen(strm, choice));
    return writeChosenCode(strm, &choice->ec);
}

errorCode encodeProduction(EXIStream* strm, EventTypeClass eventClass, boolean isSchemaType, QName* qname,
                           EXITypeClass chTypeClass, Production* prodHit)
{
    ResolvedName name;
    resolveQName(strm, qname, &name);
    ProductionChoice choice;
    FORWARD_IF_ERROR(chooseProduction(strm, eventClass, isSchemaType, qname != nullptr ? &name : nullptr,
                                      chTypeClass, &choice));
    TRY(commitProduction(strm, &choice));
    *prodHit = choice.prod;
    return VORX_OK;
}

/* ------------------------------------------------------------ QNames */

/* Every field of a name or an NS event is written before its tables learn
 * anything: a write refused for a full buffer then leaves the tables as
 * they were. A new part changes none of the fields after it (a new URI has
 * no local names and no prefixes yet). */

/* The URI field of a name: the id where the table has the URI (uriId),
 * else the literal (EXI 1.0 §7.3.2). */
static errorCode writeUriField(EXIStream* strm, const String* uri, SmallIndex uriId)
{
    const unsigned char bits = getBitsNumber(strm->schema->uriTable.count);
    if (uriId != URI_MAX)
        return encodeNBitUnsignedInteger(strm, bits, (uint32_t)(uriId + 1));
    TRY(encodeNBitUnsignedInteger(strm, bits, 0));
    TRY(encodeString(strm, uri));
    return VORX_OK;
}

/* The id of a URI, learning it when uriId says the table lacks it. */
static errorCode learnUri(EXIStream* strm, const String* uri, SmallIndex uriId, SmallIndex* learned)
{
    if (uriId != URI_MAX) {
        *learned = uriId;
        return VORX_OK;
    }
    String copy;
    TRY(cloneStringManaged(uri, &copy, &strm->memList));
    TRY(addUriEntry(&strm->schema->uriTable, copy, learned));
    return VORX_OK;
}

/* The local-name field of a name of URI uriId: the id where the table has
 * the name (lnId), else the literal. */
static errorCode writeLnField(EXIStream* strm, const String* ln, SmallIndex uriId, Index lnId)
{
    if (lnId != LN_MAX) {
        const LnTable* lnTable = &strm->schema->uriTable.uri[uriId].lnTable;
        TRY(encodeUnsignedInteger(strm, 0));
        TRY(encodeNBitUnsignedInteger(strm, getBitsNumber((uint32_t)(lnTable->count - 1)), (uint32_t)lnId));
        return VORX_OK;
    }
    Index chars = 0;
    TRY(utf8CharCount(ln, &chars));
    TRY(encodeUnsignedInteger(strm, (UnsignedInteger)chars + 1));
    TRY(encodeStringOnly(strm, ln));
    return VORX_OK;
}

/* The QName id of a name once its URI is learned, learning the local name
 * when lnId says the table lacks it. */
static errorCode learnLn(EXIStream* strm, const String* ln, Index lnId, QNameID* qnameID)
{
    if (lnId != LN_MAX) {
        qnameID->lnId = lnId;
        return VORX_OK;
    }
    String copy;
    TRY(cloneStringManaged(ln, &copy, &strm->memList));
    TRY(addLnEntry(&strm->schema->uriTable.uri[qnameID->uriId].lnTable, copy, &qnameID->lnId));
    return VORX_OK;
}

// Decides the prefix field without writing it. *bits of 0 with VORX_OK means there is no field.
// Otherwise the field is an index from 0 to count - 1, so 3 prefixes take 2 bits, and no value is
// set aside for a prefix that is missing.
errorCode choosePfxQName(EXIStream* strm, const QName* qname, EventType eventT, SmallIndex uriId,
                         unsigned char* bits, uint32_t* pfxId)
{
    *bits = 0;
    *pfxId = 0;
    if (!IS_PRESERVED(strm->header.opts.preserve, PRESERVE_PREFIXES))
        return VORX_OK;
    PfxTable* pfxTable = &strm->schema->uriTable.uri[uriId].pfxTable;
    // With at most one prefix for the URI there is nothing to choose between, so no field is coded
    // and the name's own prefix isn't looked at.
    if (pfxTable->count <= 1)
        return VORX_OK;
    if (qname == nullptr || qname->prefix == nullptr)
        return VORX_NULL_POINTER_REF;
    *bits = getBitsNumber(pfxTable->count - 1);
    SmallIndex found = 0;
    if (lookupPfx(pfxTable, *qname->prefix, &found)) {
        *pfxId = (uint32_t)found;
        return VORX_OK;
    }
    /* An element's prefix may be declared by the NS events that follow it
     * (EXI 1.0 §7.1.7); any other QName's prefix must be known. */
    if (eventT != EVENT_SE_ALL && eventT != EVENT_SE_QNAME && eventT != EVENT_SE_URI)
        return VORX_INCONSISTENT_PROC_STATE;
    // An element whose prefix is not in the table goes out with *pfxId still 0.
    return VORX_OK;
}

__attribute__((noinline)) static errorCode encodePreservedPfx(EXIStream* strm, QName* qname, EventType eventT,
                                                              SmallIndex uriId)
{
    unsigned char bits = 0;
    uint32_t pfxId = 0;
    FORWARD_IF_ERROR(choosePfxQName(strm, qname, eventT, uriId, &bits, &pfxId));
    // Zero bits is the signal from choosePfxQName that the name has no prefix field.
    if (bits == 0)
        return VORX_OK;
    return encodeNBitUnsignedInteger(strm, bits, pfxId);
}

errorCode encodePfxQName(EXIStream* strm, QName* qname, EventType eventT, SmallIndex uriId)
{
    /* Without preserved prefixes a QName has no prefix field: most streams;
     * nor has the name of a URI the table does not have yet. */
    if (!IS_PRESERVED(strm->header.opts.preserve, PRESERVE_PREFIXES) || uriId == URI_MAX)
        return VORX_OK;
    return encodePreservedPfx(strm, qname, eventT, uriId);
}

errorCode encodeNamespaceFields(EXIStream* strm, const String* ns, const String* prefix, boolean isLocalElementNS)
{
    SmallIndex uriId = 0;
    if (!lookupUri(&strm->schema->uriTable, *ns, &uriId))
        uriId = URI_MAX;
    TRY(writeUriField(strm, ns, uriId));
    /* A new URI has no prefixes: a 0-bit miss. */
    PfxTable* pfxTable = uriId != URI_MAX ? &strm->schema->uriTable.uri[uriId].pfxTable : nullptr;
    const unsigned char bits = getBitsNumber(pfxTable != nullptr ? pfxTable->count : 0);
    SmallIndex pfxId = 0;
    const bool knownPfx = pfxTable != nullptr && lookupPfx(pfxTable, *prefix, &pfxId);
    if (knownPfx) {
        TRY(encodeNBitUnsignedInteger(strm, bits, (uint32_t)(pfxId + 1)));
    } else {
        TRY(encodeNBitUnsignedInteger(strm, bits, 0));
        TRY(encodeString(strm, prefix));
    }
    TRY(encodeBoolean(strm, isLocalElementNS));

    TRY(learnUri(strm, ns, uriId, &uriId));
    if (knownPfx)
        return VORX_OK;
    String copy;
    TRY(cloneStringManaged(prefix, &copy, &strm->memList));
    TRY(addPfxEntry(&strm->schema->uriTable.uri[uriId].pfxTable, copy, &pfxId));
    return VORX_OK;
}

errorCode encodeUriWildcardQName(EXIStream* strm, QName qname, EventType eventT, SmallIndex uriId, QNameID* qnameID)
{
    Index lnId = 0;
    if (!findLocalName(strm, uriId, qname.localName, &lnId))
        lnId = LN_MAX;
    TRY(writeLnField(strm, qname.localName, uriId, lnId));
    TRY(encodePfxQName(strm, &qname, eventT, uriId));
    qnameID->uriId = uriId;
    TRY(learnLn(strm, qname.localName, lnId, qnameID));
    return VORX_OK;
}

errorCode encodeResolvedQName(EXIStream* strm, const ResolvedName* name, EventType eventT, QNameID* qnameID)
{
    const QName* qname = name->qname;
    const Index lnId = name->uriId == URI_MAX ? LN_MAX : name->lnId;
    TRY(writeUriField(strm, qname->uri, name->uriId));
    TRY(writeLnField(strm, qname->localName, name->uriId, lnId));
    TRY(encodePfxQName(strm, const_cast<QName*>(qname), eventT, name->uriId));
    TRY(learnUri(strm, qname->uri, name->uriId, &qnameID->uriId));
    TRY(learnLn(strm, qname->localName, lnId, qnameID));
    return VORX_OK;
}

errorCode encodeQName(EXIStream* strm, QName qname, EventType eventT, QNameID* qnameID)
{
    ResolvedName name;
    resolveQName(strm, &qname, &name);
    return encodeResolvedQName(strm, &name, eventT, qnameID);
}

/* ------------------------------------------------------------ values */

/* Position of a value in its type's enumeration. VORX_OK with *isEnum FALSE
 * for a type without one. */
static errorCode findEnumValue(VORXSchema* schema, const String* strng, Index typeId, boolean* isEnum,
                               SmallIndex* position, SmallIndex* count)
{
    *isEnum = FALSE;
    if (typeId == INDEX_MAX || typeId >= schema->simpleTypeTable.count)
        return VORX_OK;
    if (!HAS_TYPE_FACET(schema->simpleTypeTable.sType[typeId].content, TYPE_FACET_ENUMERATION))
        return VORX_OK;
    *isEnum = TRUE;
    const EnumDefinition* def = findEnumDefinition(schema, typeId);
    if (def == nullptr)
        return VORX_UNEXPECTED_ERROR;
    const String* values = static_cast<const String*>(def->values);
    for (SmallIndex i = 0; i < def->count; i++) {
        if (stringEqual(values[i], *strng)) {
            *position = i;
            *count = def->count;
            return VORX_OK;
        }
    }
    /* A value the enumeration does not hold: the type cannot carry it. */
    return VORX_INVALID_EXI_INPUT;
}

// Runs the enumeration search for its error alone and writes nothing. A type without an
// enumeration passes.
errorCode checkStringValue(EXIStream* strm, const String* strng, Index typeId)
{
    boolean isEnum = FALSE;
    SmallIndex position = 0, count = 0;
    return findEnumValue(strm->schema, strng, typeId, &isEnum, &position, &count);
}

// One pass yields both figures that encodeTableOrLiteral needs: the hash for the value table and
// the character count for the length field.
errorCode scanValueText(const String* text, ValueText* scanned)
{
    return hashUtf8Text(text, &scanned->hash, &scanned->chars);
}

/* An 8-bit-wide Unsigned Integer below 128 (one octet) and an n-bit index
 * after it: bit-packed, one field of the same bits. */
static errorCode encodeTagAndIndex(EXIStream* strm, unsigned char tag, unsigned char bits, uint32_t index)
{
    // Tag 0 marks a local hit and tag 1 a global one. Tag 1 with index 9 in 5 bits becomes 1 * 32
    // + 9 = 41 in 13 bits. The limit of 24 keeps the joined field within 32 bits, and index must
    // fit in its own bits.
    if (!IS_BYTE_ALIGNED_FORM(strm->header.opts.enumOpt) && bits <= 24)
        return writeNBits(strm, (unsigned char)(8 + bits), ((uint32_t)tag << bits) | index);
    TRY(encodeUnsignedInteger(strm, tag));
    return encodeNBitUnsignedInteger(strm, bits, index);
}

/* The value of an enumerated type is its position and never enters the
 * value tables: *written TRUE when it was one. */
static errorCode encodeEnumValue(EXIStream* strm, const String* strng, Index typeId, boolean* written)
{
    boolean isEnum = FALSE;
    SmallIndex position = 0, enumCount = 0;
    *written = FALSE;
    FORWARD_IF_ERROR(findEnumValue(strm->schema, strng, typeId, &isEnum, &position, &enumCount));
    if (!isEnum)
        return VORX_OK;
    *written = TRUE;
    // Positions start at 0, so 5 enumerated values take getBitsNumber(4), which is 3 bits.
    return encodeNBitUnsignedInteger(strm, getBitsNumber(enumCount - 1), (uint32_t)position);
}

/* A string value that is not an enumeration's: a hit in its local or the
 * global value partition, else its literal, which the partitions then
 * learn (EXI 1.0 §7.3.3). */
static errorCode encodeTableOrLiteral(EXIStream* strm, const String* strng, const ValueText* scanned,
                                      const QNameID& qnameID, Index typeId)
{
    VORXSchema* schema = strm->schema;
    const EXIOptions* opts = &strm->header.opts;
    const bool hasValueTable = opts->valuePartitionCapacity != 0;
    if (hasValueTable) {
        // Indexes the tables directly, so the name must already have been encoded and qnameID must
        // hold its real ids.
        LnEntry* ln = &schema->uriTable.uri[qnameID.uriId].lnTable.ln[qnameID.lnId];
        Index id = 0;
        if (strm->valueTable.hashTbl != nullptr) {
            /* A string is in the global table at most once, and its entry
             * names the local partition it is in: one hash look-up answers
             * both the local and the global question. */
            const Index g = hashtable_search_hashed(strm->valueTable.hashTbl, *strng, scanned->hash);
            if (g != INDEX_MAX) {
                const ValueEntry* entry = &strm->valueTable.value[g];
                // A value belongs to the local partition of the name it was first stored under. If
                // "x" was stored under name a, a repeat under a is a local hit, while under b it
                // is a global hit. A hit adds nothing, so later repeats under b stay global.
                if (entry->locValuePartition.forQNameId.uriId == qnameID.uriId &&
                    entry->locValuePartition.forQNameId.lnId == qnameID.lnId)
                    return encodeTagAndIndex(strm, 0, getBitsNumber(ln->vxTable->count - 1),
                                             (uint32_t)entry->locValuePartition.vxEntryId);
                return encodeTagAndIndex(strm, 1, getBitsNumber((uint32_t)(strm->valueTable.count - 1)), (uint32_t)g);
            }
        } else if (lookupVx(&strm->valueTable, ln->vxTable, *strng, &id)) {
            // Without a hash the two partitions are searched in turn, the local one first.
            return encodeTagAndIndex(strm, 0, getBitsNumber(ln->vxTable->count - 1), (uint32_t)id);
        } else if (lookupValue(&strm->valueTable, *strng, &id)) {
            return encodeTagAndIndex(strm, 1, getBitsNumber((uint32_t)(strm->valueTable.count - 1)), (uint32_t)id);
        }
    }

    /* Value lengths, valueMaxLength among them, count characters. */
    const Index chars = scanned->chars;
    // 0 and 1 are taken by the hit tags, so a literal's length is shifted by two: "abc" starts
    // with 5 and an empty string with 2.
    TRY(encodeUnsignedInteger(strm, (UnsignedInteger)chars + 2));
    // An untyped value has typeId INDEX_MAX, which fails the range test and leaves type null, so
    // no character set applies.
    const SimpleType* type = typeId < schema->simpleTypeTable.count ? &schema->simpleTypeTable.sType[typeId] : nullptr;
    if (type != nullptr && HAS_TYPE_FACET(type->content, TYPE_FACET_RESTRICTED_CHARSET))
        TRY(encodeRestrictedStringOnly(strm, strng, type->charSet, type->charSetSize));
    else if (chars == strng->length)
        TRY(encodeAsciiOnly(strm, strng)); /* as many characters as bytes: ASCII */
    else
        TRY(encodeStringOnly(strm, strng));

    // Empty strings and strings longer than valueMaxLength stay out of the tables. The decoder
    // applies the same rule, and a difference here would shift the ids and widths of later hits.
    if (hasValueTable && chars >= 1 && chars <= opts->valueMaxLength) {
        /* The hash, searched above, holds no equal value. */
        if (strm->valueTable.hashTbl != nullptr)
            TRY(addUnseenValueEntry(strm, *strng, qnameID, scanned->hash));
        else
            TRY(addValueEntry(strm, *strng, qnameID));
    }
    return VORX_OK;
}

// For callers that have already run scanValueText on this very string; hash and count from another
// text would corrupt the look-up and the length field.
errorCode encodeScannedStringData(EXIStream* strm, const String* strng, const ValueText* scanned, QNameID qnameID,
                                  Index typeId)
{
    boolean written = FALSE;
    FORWARD_IF_ERROR(encodeEnumValue(strm, strng, typeId, &written));
    if (written)
        return VORX_OK;
    return encodeTableOrLiteral(strm, strng, scanned, qnameID, typeId);
}

errorCode encodeStringData(EXIStream* strm, String strng, QNameID qnameID, Index typeId)
{
    boolean written = FALSE;
    FORWARD_IF_ERROR(encodeEnumValue(strm, &strng, typeId, &written));
    if (written)
        return VORX_OK;
    // The scan waits until the enumeration is ruled out, since an enumerated value needs neither
    // hash nor length.
    ValueText scanned;
    TRY(scanValueText(&strng, &scanned));
    return encodeTableOrLiteral(strm, &strng, &scanned, qnameID, typeId);
}

/* Position of a value in its type's enumeration (EXI 1.0 §7.2), the
 * enumeration's values records of type T compared by `same`; count 0 for a
 * type without one, VORX_INVALID_EXI_INPUT for a value it does not hold. */
template <typename T, typename Same>
errorCode enumPosition(const VORXSchema* schema, Index typeId, Same same, SmallIndex* position, SmallIndex* count)
{
    *count = 0;
    if (typeId >= schema->simpleTypeTable.count ||
        !HAS_TYPE_FACET(schema->simpleTypeTable.sType[typeId].content, TYPE_FACET_ENUMERATION))
        return VORX_OK;
    const EnumDefinition* def = findEnumDefinition(schema, typeId);
    if (def == nullptr)
        return VORX_UNEXPECTED_ERROR;
    // The cast is unchecked: T has to be the record type in which this type's enumeration is
    // stored.
    const T* values = static_cast<const T*>(def->values);
    for (SmallIndex i = 0; i < def->count; i++) {
        if (same(values[i])) {
            *position = i;
            *count = def->count;
            return VORX_OK;
        }
    }
    return VORX_INVALID_EXI_INPUT;
}

static errorCode integerEnumPosition(VORXSchema* schema, Integer int_val, Index typeId, SmallIndex* position,
                                      SmallIndex* count)
{
    // Leaves count at 0 for a type without an enumeration, which encodeIntData uses to tell the
    // two cases apart.
    return enumPosition<int64_t>(schema, typeId, [&](int64_t v) { return v == int_val; }, position, count);
}

/* A float or decimal with the mantissa's trailing zeros in the exponent:
 * equal values, equal records. */
static Float normalFloat(Float f)
{
    // Zero needs its own case: 0 % 10 is 0, so the loop below would raise its exponent up to
    // INT16_MAX. Any ordinary zero becomes mantissa 0, exponent 0, while the special exponent is
    // kept.
    if (f.mantissa == 0)
        return Float{0, f.exponent == EXI_FLOAT_SPECIAL_EXPONENT ? f.exponent : (int16_t)0};
    // Mantissa 1500 with exponent -2 becomes 150 and -1, then 15 and 0. Special values are left
    // alone because their mantissa is no number to scale, and the last test stops the exponent
    // from overflowing.
    while (f.exponent != EXI_FLOAT_SPECIAL_EXPONENT && f.mantissa % 10 == 0 && f.exponent < INT16_MAX) {
        f.mantissa /= 10;
        f.exponent++;
    }
    return f;
}

errorCode floatEnumPosition(const VORXSchema* schema, Index typeId, Float value, SmallIndex* position,
                            SmallIndex* count)
{
    // Both sides are normalized, so 150 with exponent -2 finds an enumerated 15 with exponent -1.
    const Float want = normalFloat(value);
    return enumPosition<Float>(
        schema, typeId,
        [&](const Float& v) {
            const Float n = normalFloat(v);
            return n.mantissa == want.mantissa && n.exponent == want.exponent;
        },
        position, count);
}

errorCode booleanEnumPosition(const VORXSchema* schema, Index typeId, boolean value, SmallIndex* position,
                              SmallIndex* count)
{
    // The negations compare truth values, so any two nonzero booleans are equal.
    return enumPosition<boolean>(schema, typeId, [&](boolean v) { return !v == !value; }, position, count);
}

errorCode dateTimeEnumPosition(const VORXSchema* schema, Index typeId, EXIType kind, const VORXDateTime* value,
                               SmallIndex* position, SmallIndex* count)
{
    // The kind decides which fields count. Fields outside it are left out of the comparison, since
    // they may hold anything; a kind that dateTimePartsOf doesn't accept is refused.
    DateTimeParts parts{false, false, false};
    if (!dateTimePartsOf(kind, &parts))
        return VORX_INCONSISTENT_PROC_STATE;
    const tm& w = value->dateTime;
    const bool fraction = (value->presenceMask & FRACT_PRESENCE) != 0;
    const bool zone = (value->presenceMask & TZONE_PRESENCE) != 0;
    return enumPosition<VORXDateTime>(
        schema, typeId,
        [&](const VORXDateTime& v) {
            const tm& d = v.dateTime;
            if (parts.year && d.tm_year != w.tm_year)
                return false;
            if (parts.monthDay && (d.tm_mon != w.tm_mon || d.tm_mday != w.tm_mday))
                return false;
            if (parts.time && (d.tm_hour != w.tm_hour || d.tm_min != w.tm_min || d.tm_sec != w.tm_sec))
                return false;
            const bool vFraction = (v.presenceMask & FRACT_PRESENCE) != 0;
            // Fractions are compared only for kinds with a time, first by presence and then by
            // stored value and offset, so a time without a fraction doesn't equal one with it.
            if (parts.time && (vFraction != fraction ||
                               (fraction && (v.fSecs.value != value->fSecs.value || v.fSecs.offset != value->fSecs.offset))))
                return false;
            const bool vZone = (v.presenceMask & TZONE_PRESENCE) != 0;
            // A value without a time zone never equals one that has a zone. The zone itself is
            // read only when both have it.
            return vZone == zone && (!zone || v.TimeZone == value->TimeZone);
        },
        position, count);
}

errorCode binaryEnumPosition(const VORXSchema* schema, Index typeId, const char* bytes, Index count,
                             SmallIndex* position, SmallIndex* valueCount)
{
    // Lengths are compared first, so memcmp stays within both buffers, and count 0 avoids calling
    // it with pointers that may be null.
    return enumPosition<EnumBinary>(
        schema, typeId,
        [&](const EnumBinary& v) { return v.count == count && (count == 0 || std::memcmp(v.bytes, bytes, count) == 0); },
        position, valueCount);
}

errorCode encodeEnumPosition(EXIStream* strm, SmallIndex position, SmallIndex count)
{
    // count must be at least 1, as reported by the search functions for an enumerated type. A
    // single-value enumeration takes 0 bits.
    return encodeNBitUnsignedInteger(strm, getBitsNumber(count - 1), (uint32_t)position);
}

// Refuses an integer its type can't hold and writes nothing, so it can run ahead of any output.
// The positions found along the way are discarded.
errorCode checkIntValue(EXIStream* strm, Integer int_val, Index typeId)
{
    VORXSchema* schema = strm->schema;
    switch (valueTypeOf(schema, typeId)) {
    case VALUE_TYPE_SMALL_INTEGER: {
        int64_t min = 0, max = 0;
        if (!integerTypeRange(&schema->simpleTypeTable.sType[typeId], &min, &max))
            return VORX_INCONSISTENT_PROC_STATE;
        // Both ends of the range are allowed values.
        if (int_val < min || int_val > max)
            return VORX_INVALID_EXI_INPUT;
        SmallIndex position = 0, count = 0;
        return integerEnumPosition(schema, int_val, typeId, &position, &count);
    }
    case VALUE_TYPE_NON_NEGATIVE_INT: {
        /* An unsigned coding of a negative value would decode as another
         * number. */
        if (int_val < 0)
            return VORX_INVALID_EXI_INPUT;
        SmallIndex position = 0, count = 0;
        return integerEnumPosition(schema, int_val, typeId, &position, &count);
    }
    case VALUE_TYPE_INTEGER: {
        SmallIndex position = 0, count = 0;
        return integerEnumPosition(schema, int_val, typeId, &position, &count);
    }
    // Other types have no integer rule to check. encodeIntData codes the value as text for the
    // string types and refuses the rest itself.
    default:
        return VORX_OK;
    }
}

errorCode encodeIntData(EXIStream* strm, Integer int_val, QNameID qnameID, Index typeId)
{
    VORXSchema* schema = strm->schema;
    const EXIType type = valueTypeOf(schema, typeId);

    switch (type) {
    case VALUE_TYPE_NONE:
    case VALUE_TYPE_STRING:
    case VALUE_TYPE_UNTYPED: {
        // A string type takes the integer as its decimal text, which then goes through the
        // enumeration and the value tables like any string. The error is held in err so that the
        // text is freed on failure too.
        String text;
        TRY(integerToString(int_val, &text));
        errorCode err = encodeStringData(strm, text, qnameID, typeId);
        memFree(text.str);
        return err;
    }
    case VALUE_TYPE_INTEGER:
    case VALUE_TYPE_SMALL_INTEGER: {
        // The check comes before the first write, so a value out of range leaves the stream
        // untouched.
        FORWARD_IF_ERROR(checkIntValue(strm, int_val, typeId));
        SmallIndex position = 0, count = 0;
        TRY(integerEnumPosition(schema, int_val, typeId, &position, &count));
        // A count above 0 means the type is enumerated, and the position replaces the number in
        // the stream.
        if (count > 0)
            return encodeEnumPosition(strm, position, count);
        if (type == VALUE_TYPE_INTEGER)
            return encodeIntegerValue(strm, int_val);
        int64_t min = 0, max = 0;
        // The result needs no test: checkIntValue has already obtained the range of this type.
        integerTypeRange(&schema->simpleTypeTable.sType[typeId], &min, &max);
        // The stream holds the distance from the minimum. In a range of -5 to 10 the value 3
        // becomes 8, in getBitsNumber(15), which is 4 bits. The subtraction is unsigned because
        // the signed one could overflow with bounds far apart.
        const uint64_t offset = (uint64_t)int_val - (uint64_t)min;
        return encodeNBitUnsignedInteger(strm, getBitsNumber((uint64_t)max - (uint64_t)min), (uint32_t)offset);
    }
    case VALUE_TYPE_NON_NEGATIVE_INT: {
        FORWARD_IF_ERROR(checkIntValue(strm, int_val, typeId));
        SmallIndex position = 0, count = 0;
        TRY(integerEnumPosition(schema, int_val, typeId, &position, &count));
        if (count > 0)
            return encodeEnumPosition(strm, position, count);
        return encodeUnsignedInteger(strm, (UnsignedInteger)int_val);
    }
    default:
        // Booleans, floats, dates and other types that are neither integer nor string can't take
        // an integer value here.
        return VORX_INCONSISTENT_PROC_STATE;
    }
}
