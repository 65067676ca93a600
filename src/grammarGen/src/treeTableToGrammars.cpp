/* Conversion of resolved schema tree tables into the grammars, simple types
 * and enumerations of a schema record (EXI 1.0 §8.5.4.1 for the grammars,
 * §7.1 and §7.2 for the types). */

#include <algorithm>
#include <iterator>
#include <cstring>

#include "dynamicArray.h"
#include "grammars.h"
#include "lexicalFacets.h"
#include "memManagement.h"
#include "patternCharSet.h"
#include "protoGrammars.h"
#include "sTables.h"
#include "stringManipulate.h"
#include "treeTableSchema.h"

namespace {

/* Built-in type ids (equal to their local-name ids under URI 3). */
constexpr Index TYPE_NOTATION = 8;
constexpr Index TYPE_QNAME = 10;
constexpr Index TYPE_ANY_SIMPLE_TYPE = 11;
constexpr Index TYPE_ANY_TYPE = 12;
constexpr Index TYPE_STRING = 39;

/* Builds call each other for nested definitions (types inside types,
 * model groups inside model groups, bases built on demand); a hostile
 * schema must not turn that into unbounded recursion. Definitions reached
 * through a reference are built from a work list, so only the nesting of
 * one definition counts; real schemas stay far below this. */
constexpr unsigned MAX_BUILD_DEPTH = 256;

/* Occurrence bounds beyond this give grammars no content model needs; the
 * grammar constructors refuse results beyond their own rule bound too. */
constexpr int MAX_OCCURS_BOUND = 65535;

/* totalDigits and fractionDigits share the 32-bit length field, 16 bits
 * each. */
constexpr int64_t MAX_DIGITS_FACET = 0xFFFF;

/* ------------------------------------------------------------- tables */

struct GlobalElemQNameTable
{
    DynArray dynArray;
    QNameID* qname;
    Index count;
};

/* A grammar record that shares the rules of another grammar but carries
 * flags of its own (the nillable flag of a declaration, the named-subtype
 * flag of a type whose grammar is the shared empty one). */
struct GrammarVariant
{
    Index base;
    Index variant;
    uint32_t flags;
    Index item; /* its build record */
};

struct GrammarVariantTable
{
    DynArray dynArray;
    GrammarVariant* variant;
    Index count;
};

struct EntryTable
{
    DynArray dynArray;
    const TreeTableEntry** entry;
    Index count;
};

/* Types whose values EXI 1.0 §7.2 never codes as enumerations: unions,
 * lists, QName and NOTATION, and everything derived from them. */
constexpr unsigned char KIND_PLAIN = 0;
constexpr unsigned char KIND_NO_ENUMERATION = 1;
/* A flag beside the kind: the type derives from xs:string, the only types
 * a pattern gives a restricted character set (EXI 1.0 §7.1.10.1). */
constexpr unsigned char KIND_FROM_STRING = 2;
/* A flag beside the kind: the type is a union, or a restriction of one,
 * which keeps the variety union (XML Schema Datatypes §4.1.2). */
constexpr unsigned char KIND_UNION = 8;

struct TypeKindTable
{
    DynArray dynArray;
    unsigned char* kind;
    Index count;
};

struct QNameGrTable
{
    DynArray dynArray;
    QNameIDGrIndx* sGroupSet;
    Index count;
};

struct UriIdTable
{
    DynArray dynArray;
    SmallIndex* uri;
    Index count;
};

struct localAttrNames
{
    DynArray dynArray;
    QNameID* attrNames;
    Index count;
};

/* Build order. Grammars and simple types take their indices in the order
 * of a build that descends into each declaration and named type where it
 * is first met: a referenced element, or the type of an element, is built
 * inside the definition that refers to it. Descending so would make the
 * build as deep as the longest chain of references, so the complex types
 * that a reference reaches (named ones, and those of global elements) are
 * built from a work list instead, a slot in the grammar table standing for
 * each until it is built. Every build records, in order, what it appends
 * and which declarations and definitions it meets; replaying the records
 * as the descending build would meet them gives every grammar and simple
 * type its index (renumberInBuildOrder). */
enum : unsigned char
{
    ITEM_ROOT,    /* the driver */
    ITEM_ELEMENT, /* a global element declaration */
    ITEM_COMPLEX, /* a complex type definition */
    ITEM_SIMPLE,  /* a named simple type definition */
    ITEM_EMPTY,   /* the shared empty grammar */
    ITEM_VARIANT  /* a flagged copy of a grammar */
};

struct BuildItem
{
    unsigned char kind;
    unsigned char building; /* an element whose build has begun */
    unsigned char early;    /* a simple type's state in buildSimpleTypesFirst */
    /* The grammar that holds a complex type's grammar (its slot when it
     * has one), the shared empty grammar, a variant. */
    Index grammar;
    Index base;     /* of a variant */
    uint32_t flags; /* of a variant; of a complex type built later */
    QualifiedTreeTableEntry def; /* of a complex type built later */
};

struct BuildItemTable
{
    DynArray dynArray;
    BuildItem* item;
    Index count;
};

enum : unsigned char
{
    RECORD_GRAMMAR_STORED, /* a: grammar index */
    RECORD_TYPE_STORED,    /* a: simple type id */
    RECORD_MET,            /* a: build item */
    RECORD_SLOT_AS         /* the slot a stands for the grammar b */
};

struct BuildRecord
{
    Index owner; /* the build item whose build recorded it */
    Index a;
    Index b;
    unsigned char kind;
};

struct BuildRecordTable
{
    DynArray dynArray;
    BuildRecord* entry;
    Index count;
};

struct IndexTable
{
    DynArray dynArray;
    Index* index;
    Index count;
};

struct BuildContext
{
    VORXSchema* schema;
    GlobalElemQNameTable gElTbl;
    Index emptyGrIndex;
    AllocList tmpMemList;
    SubstituteTable* subsTbl;
    /* Additions of this implementation. */
    unsigned depth;
    GrammarVariantTable variants;
    EntryTable subtypeBases; /* sorted by address */
    TypeKindTable typeKinds; /* per simple type appended after the built-in ones */
    BuildItemTable items;    /* item 0 is the driver */
    BuildRecordTable records;
    IndexTable later;        /* complex types to build, by build item */
    Index owner;             /* the build item being built */
    unsigned building;       /* complex type builds in progress */
    Index emptyItem;
    Index firstGrammar;      /* the grammar count before the conversion */
    Index firstSimpleType;   /* likewise for simple types */
};

/* An attribute wildcard: any namespace, or a set of URI ids. */
struct AttrWildcard
{
    bool present;
    bool any;
    UriIdTable uris;
};

/* ------------------------------------------------------------- helpers */

/* Increments the build depth for the life of a build step. */
struct DepthGuard
{
    BuildContext* ctx;
    explicit DepthGuard(BuildContext* c) : ctx(c) { ctx->depth++; }
    ~DepthGuard() { ctx->depth--; }
    bool exceeded() const { return ctx->depth > MAX_BUILD_DEPTH; }
};

/* --------------------------------------------------------- build order */

errorCode addItem(BuildContext* ctx, unsigned char kind, Index* id)
{
    BuildItem it{};
    it.kind = kind;
    it.grammar = INDEX_MAX;
    it.base = INDEX_MAX;
    TRY(addDynEntry(&ctx->items.dynArray, &it, id));
    return VORX_OK;
}

/* The build record of a global element declaration or a type definition,
 * made when it is first asked for. */
errorCode itemOf(BuildContext* ctx, TreeTableEntry* e, Index* id)
{
    if (e->buildItem == 0) {
        const unsigned char kind = e->element == ELEMENT_ELEMENT        ? ITEM_ELEMENT
                                   : e->element == ELEMENT_COMPLEX_TYPE ? ITEM_COMPLEX
                                                                        : ITEM_SIMPLE;
        TRY(addItem(ctx, kind, &e->buildItem));
    }
    *id = e->buildItem;
    return VORX_OK;
}

errorCode record(BuildContext* ctx, unsigned char kind, Index a, Index b = INDEX_MAX)
{
    BuildRecord ev{ctx->owner, a, b, kind};
    Index unused;
    TRY(addDynEntry(&ctx->records.dynArray, &ev, &unused));
    return VORX_OK;
}

errorCode meet(BuildContext* ctx, Index item)
{
    return record(ctx, RECORD_MET, item);
}

/* Records the build of `item` as its own for the life of the scope. */
struct OwnerScope
{
    BuildContext* ctx;
    Index saved;
    OwnerScope(BuildContext* c, Index item) : ctx(c), saved(c->owner) { ctx->owner = item; }
    ~OwnerScope() { ctx->owner = saved; }
};

struct BuildingScope
{
    BuildContext* ctx;
    explicit BuildingScope(BuildContext* c) : ctx(c) { ctx->building++; }
    ~BuildingScope() { ctx->building--; }
};

/* A proto-grammar record from the conversion's list, released with it;
 * only its tables need destroyProtoGrammar. */
errorCode newProtoGrammar(BuildContext* ctx, ProtoGrammar** pg)
{
    *pg = static_cast<ProtoGrammar*>(memManagedAllocate(&ctx->tmpMemList, sizeof(ProtoGrammar)));
    if (*pg == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    /* A zero-filled record is safe to destroy whatever a constructor got
     * to before failing. */
    **pg = ProtoGrammar{};
    return VORX_OK;
}

/* Runs a constructor into a new record; on failure its tables are
 * released. */
template <typename Build>
errorCode constructInto(BuildContext* ctx, ProtoGrammar** out, Build build)
{
    ProtoGrammar* pg = nullptr;
    TRY(newProtoGrammar(ctx, &pg));
    const errorCode err = build(pg);
    if (err != VORX_OK) {
        destroyProtoGrammar(pg);
        return err;
    }
    *out = pg;
    return VORX_OK;
}

/* Destroys the proto-grammars a table holds and the table. */
void releaseProtoGrammarArray(ProtoGrammarArray* arr)
{
    for (Index i = 0; i < arr->count; i++) {
        if (arr->pg[i] != nullptr)
            destroyProtoGrammar(arr->pg[i]);
    }
    destroyDynArray(&arr->dynArray);
}

struct ProtoArrayGuard
{
    ProtoGrammarArray* arr;
    ~ProtoArrayGuard() { releaseProtoGrammarArray(arr); }
};

struct ProtoGuard
{
    ProtoGrammar* pg;
    ~ProtoGuard()
    {
        if (pg != nullptr)
            destroyProtoGrammar(pg);
    }
    ProtoGrammar* release()
    {
        ProtoGrammar* p = pg;
        pg = nullptr;
        return p;
    }
};

struct DynArrayGuard
{
    DynArray* arr;
    ~DynArrayGuard() { destroyDynArray(arr); }
};

const String& attr(const TreeTableEntry* e, AttrEnum a)
{
    return e->attributePointers[a];
}

bool hasAttr(const TreeTableEntry* e, AttrEnum a)
{
    return e->attributePointers[a].length != 0;
}

/* The lexical space of xs:boolean; "true" and "1" are true. */
bool isTrue(const String& s)
{
    return stringEqualToAscii(s, "true") || stringEqualToAscii(s, "1");
}

bool isTypeDefinition(const TreeTableEntry* e)
{
    return e->element == ELEMENT_SIMPLE_TYPE || e->element == ELEMENT_COMPLEX_TYPE;
}

QualifiedTreeTableEntry firstChild(const QualifiedTreeTableEntry* q)
{
    return q->entry->child;
}

/* The next sibling, in the tree table of the entry (children of one
 * entry lie in one document). */
QualifiedTreeTableEntry nextSibling(const QualifiedTreeTableEntry* q)
{
    return QualifiedTreeTableEntry{q->entry->next == nullptr ? nullptr : q->treeT, q->entry->next};
}

LnEntry* lnEntryOf(VORXSchema* schema, QNameID q)
{
    return &schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId];
}

bool qnameIdValid(const VORXSchema* schema, QNameID q)
{
    return q.uriId < schema->uriTable.count && q.lnId < schema->uriTable.uri[q.uriId].lnTable.count;
}

bool isBuiltInType(QNameID q)
{
    return q.uriId == XML_SCHEMA_NAMESPACE_ID && q.lnId < SIMPLE_TYPE_COUNT;
}

/* The QName of a named global definition or declaration: its document's
 * target namespace, or the empty namespace for a local one that is not
 * qualified. */
errorCode declarationQName(BuildContext* ctx, const QualifiedTreeTableEntry* q, bool isGlobal, QNameID* out)
{
    const TreeTable* t = q->treeT;
    SmallIndex uri = 0;
    if (isGlobal || isLocalDeclarationQualified(t, q->entry))
        uri = t->globalDefs.targetNsId;
    RETURN_IF(uri >= ctx->schema->uriTable.count, VORX_UNEXPECTED_ERROR);
    Index ln = 0;
    RETURN_IF(!lookupLn(&ctx->schema->uriTable.uri[uri].lnTable, attr(q->entry, ATTRIBUTE_NAME), &ln),
              VORX_UNEXPECTED_ERROR);
    *out = QNameID{uri, ln};
    return VORX_OK;
}

errorCode typeQNameOf(BuildContext* ctx, const QualifiedTreeTableEntry* q, AttrEnum a, QNameID* out)
{
    TRY(getTypeQName(ctx->schema, q->treeT, q->entry, attr(q->entry, a), out));
    RETURN_IF(!qnameIdValid(ctx->schema, *out), VORX_UNEXPECTED_ERROR);
    return VORX_OK;
}

/* -------------------------------------------------- occurrence bounds */

errorCode parseOccuranceAttribute(const String occurance, int* outInt)
{
    if (occurance.length == 0) {
        *outInt = 1;
        return VORX_OK;
    }
    if (stringEqualToAscii(occurance, "unbounded")) {
        *outInt = -1;
        return VORX_OK;
    }
    return stringToInteger(&occurance, outInt);
}

errorCode readOccurrences(const TreeTableEntry* e, int* minOccurs, int* maxOccurs)
{
    TRY(parseOccuranceAttribute(attr(e, ATTRIBUTE_MIN_OCCURS), minOccurs));
    TRY(parseOccuranceAttribute(attr(e, ATTRIBUTE_MAX_OCCURS), maxOccurs));
    RETURN_IF(*minOccurs < 0 || *maxOccurs < -1, VORX_INVALID_EXI_INPUT);
    RETURN_IF(*minOccurs > MAX_OCCURS_BOUND || *maxOccurs > MAX_OCCURS_BOUND, VORX_OUT_OF_BOUND_BUFFER);
    return VORX_OK;
}

/* Applies a particle's bounds to a term grammar, which it destroys. */
errorCode makeParticle(BuildContext* ctx, int minOccurs, int maxOccurs, ProtoGrammar* term, ProtoGrammar** out)
{
    ProtoGuard termGuard{term};
    return constructInto(ctx, out,
                         [&](ProtoGrammar* pg) { return createParticleGrammar(minOccurs, maxOccurs, term, pg); });
}

/* ------------------------------------------------------- grammar table */

errorCode appendGrammar(BuildContext* ctx, const EXIGrammar* g, Index* index)
{
    EXIGrammar copy = *g;
    TRY(addDynEntry(&ctx->schema->grammarTable.dynArray, &copy, index));
    return VORX_OK;
}

errorCode sharedEmptyGrammar(BuildContext* ctx, Index* index)
{
    if (ctx->emptyGrIndex == INDEX_MAX) {
        Index g = 0;
        TRY(appendGrammar(ctx, &static_grammar_empty, &g));
        TRY(addItem(ctx, ITEM_EMPTY, &ctx->emptyItem));
        ctx->items.item[ctx->emptyItem].grammar = g;
        ctx->emptyGrIndex = g;
    }
    TRY(meet(ctx, ctx->emptyItem));
    *index = ctx->emptyGrIndex;
    return VORX_OK;
}

/* A grammar with the rules of `base` and `flags` added to its props: base
 * itself when it has them already and is not the shared empty grammar,
 * else one record per (base, flags), kept in step with base at the end of
 * the conversion (base may be a slot that a recursive build fills later). */
errorCode flaggedGrammar(BuildContext* ctx, Index base, uint32_t flags, Index* out)
{
    const EXIGrammar* g = &ctx->schema->grammarTable.grammar[base];
    if (flags == 0 || ((g->props & flags) == flags && base != ctx->emptyGrIndex)) {
        *out = base;
        return VORX_OK;
    }
    for (Index i = 0; i < ctx->variants.count; i++) {
        const GrammarVariant& v = ctx->variants.variant[i];
        if (v.base == base && v.flags == flags) {
            TRY(meet(ctx, v.item));
            *out = v.variant;
            return VORX_OK;
        }
    }
    EXIGrammar copy = *g;
    copy.props |= flags;
    Index index = 0;
    TRY(appendGrammar(ctx, &copy, &index));
    GrammarVariant v{base, index, flags, 0};
    TRY(addItem(ctx, ITEM_VARIANT, &v.item));
    BuildItem* it = &ctx->items.item[v.item];
    it->grammar = index;
    it->base = base;
    it->flags = flags;
    Index unused;
    TRY(addDynEntry(&ctx->variants.dynArray, &v, &unused));
    TRY(meet(ctx, v.item));
    *out = index;
    return VORX_OK;
}

void syncVariants(BuildContext* ctx)
{
    EXIGrammar* grammars = ctx->schema->grammarTable.grammar;
    for (Index i = 0; i < ctx->variants.count; i++) {
        const GrammarVariant& v = ctx->variants.variant[i];
        grammars[v.variant] = grammars[v.base];
        grammars[v.variant].props |= v.flags;
    }
}

/* storeGrammar: a complete proto-grammar (or none: the shared empty
 * grammar) into the grammar table, with flags of the type it stands for. */
errorCode storeGrammar(BuildContext* ctx, ProtoGrammar* pGrammar, uint32_t flags, Index* grIndex)
{
    if (pGrammar == nullptr) {
        Index empty = 0;
        TRY(sharedEmptyGrammar(ctx, &empty));
        return flaggedGrammar(ctx, empty, flags, grIndex);
    }
    ProtoGuard guard{pGrammar};
    EXIGrammar g;
    TRY(buildEXIGrammar(&ctx->schema->memList, &ctx->schema->uriTable, pGrammar, FALSE, &g));
    g.props |= flags;
    TRY(appendGrammar(ctx, &g, grIndex));
    return record(ctx, RECORD_GRAMMAR_STORED, *grIndex);
}

/* Fills a slot reserved for a type met again while being built. */
errorCode fillReservedSlot(BuildContext* ctx, Index slot, ProtoGrammar* pGrammar, uint32_t flags)
{
    ProtoGuard guard{pGrammar};
    EXIGrammar g;
    TRY(buildEXIGrammar(&ctx->schema->memList, &ctx->schema->uriTable, pGrammar, FALSE, &g));
    g.props |= flags;
    ctx->schema->grammarTable.grammar[slot] = g;
    return record(ctx, RECORD_GRAMMAR_STORED, slot);
}

/* Whether a named type is the base of a derivation by another named type:
 * EXI 1.0 §8.5.4.4.2 then allows xsi:type on its elements in strict
 * mode. */
bool hasNamedSubtypes(const BuildContext* ctx, const TreeTableEntry* e)
{
    const TreeTableEntry** first = ctx->subtypeBases.entry;
    const TreeTableEntry** last = first + ctx->subtypeBases.count;
    return std::binary_search(first, last, e);
}

/* Stores the grammar of the type definition `def` built into pGrammar
 * (none for an empty type, or for one met again inside its own build),
 * honouring a reserved slot, and records the index on complex types so
 * that meeting the definition again outside recursion reuses it. */
errorCode storeTypeGrammar(BuildContext* ctx, TreeTableEntry* def, ProtoGrammar* pGrammar, uint32_t flags,
                           Index* grIndex)
{
    const Index mark = def->loopDetection;
    if (mark != 0 && mark != INDEX_MAX) {
        if (pGrammar != nullptr)
            TRY(fillReservedSlot(ctx, mark, pGrammar, flags));
        else
            TRY(record(ctx, RECORD_GRAMMAR_STORED, mark)); /* the slot keeps its placeholder */
        *grIndex = mark;
        return VORX_OK;
    }
    TRY(storeGrammar(ctx, pGrammar, flags, grIndex));
    if (def->element == ELEMENT_COMPLEX_TYPE)
        def->loopDetection = *grIndex;
    return VORX_OK;
}

/* ----------------------------------------------------- forward decls */

errorCode handleElementEl(BuildContext* ctx, QualifiedTreeTableEntry* treeTEntry, boolean isGlobal,
                          QNameIDGrIndx* qNmGrIndex);
errorCode handleSimpleTypeEl(BuildContext* ctx, QualifiedTreeTableEntry* stEntry);
errorCode handleComplexTypeEl(BuildContext* ctx, QualifiedTreeTableEntry* ctEntry);
errorCode getSimpleTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* simpleEntry,
                                    ProtoGrammar** simplType);
errorCode getComplexTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* complEntry,
                                     ProtoGrammar** complType);
errorCode getContentTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* contEntry, ProtoGrammar** content);
errorCode getSequenceProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* seqEntry, ProtoGrammar** seq);
errorCode getChoiceProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* chEntry, ProtoGrammar** choice);
errorCode getAllProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* allEntry, ProtoGrammar** all);
errorCode getGroupProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* grEntry, ProtoGrammar** group);
errorCode getTypeId(BuildContext* ctx, const QNameID typeQnameId, QualifiedTreeTableEntry* typeEntry, Index* typeId);
errorCode getAnonymousTypeId(BuildContext* ctx, QualifiedTreeTableEntry* typeEntry, Index* typeId);

/* --------------------------------------------------- simple types */

unsigned char typeKind(const BuildContext* ctx, Index typeId)
{
    if (typeId == TYPE_QNAME || typeId == TYPE_NOTATION)
        return KIND_NO_ENUMERATION;
    if (typeId < SIMPLE_TYPE_COUNT) {
        /* ENTITY, ID, IDREF, NCName, NMTOKEN, Name, language,
         * normalizedString, string, token */
        static const Index FROM_STRING[] = {1, 2, 3, 5, 6, 9, 31, 36, TYPE_STRING, 41};
        if (std::find(std::begin(FROM_STRING), std::end(FROM_STRING), typeId) != std::end(FROM_STRING))
            return KIND_PLAIN | KIND_FROM_STRING;
        return GET_EXI_TYPE(ctx->schema->simpleTypeTable.sType[typeId].content) == VALUE_TYPE_LIST
                   ? KIND_NO_ENUMERATION
                   : KIND_PLAIN;
    }
    const Index k = typeId - SIMPLE_TYPE_COUNT;
    return k < ctx->typeKinds.count ? ctx->typeKinds.kind[k] : KIND_PLAIN;
}

errorCode appendSimpleType(BuildContext* ctx, const SimpleType* t, unsigned char kind, Index* typeId)
{
    SimpleType copy = *t;
    TRY(addDynEntry(&ctx->schema->simpleTypeTable.dynArray, &copy, typeId));
    TRY(record(ctx, RECORD_TYPE_STORED, *typeId));
    /* Kinds are kept for every generated type, in id order. */
    while (ctx->typeKinds.count + SIMPLE_TYPE_COUNT <= *typeId) {
        unsigned char k = KIND_PLAIN;
        Index unused;
        TRY(addDynEntry(&ctx->typeKinds.dynArray, &k, &unused));
    }
    ctx->typeKinds.kind[*typeId - SIMPLE_TYPE_COUNT] = kind;
    return VORX_OK;
}

/* The type id of a simple type's grammar: its CH production. */
errorCode typeIdOfGrammar(BuildContext* ctx, Index grIndex, Index* typeId)
{
    RETURN_IF(grIndex >= ctx->schema->grammarTable.count, VORX_UNEXPECTED_ERROR);
    const EXIGrammar* g = &ctx->schema->grammarTable.grammar[grIndex];
    RETURN_IF(g->count == 0, VORX_UNEXPECTED_ERROR);
    const GrammarRule* r0 = &g->rule[0];
    for (Index i = 0; i < r0->pCount; i++) {
        const Production* p = &r0->production[i];
        if (GET_PROD_EXI_EVENT(p->content) == EVENT_CH && p->typeId != INDEX_MAX) {
            *typeId = p->typeId;
            return VORX_OK;
        }
    }
    /* A named simple type without restriction, list or union, whose
     * grammar is the shared empty one, has no value type to give. */
    return VORX_INVALID_EXI_INPUT;
}

/* A facet value of an integer type: XML white space around an optional
 * sign and decimal digits. *side is 0 within 64 bits, else the sign of the
 * overflow. */
errorCode parseFacetInteger(const String& facet, int64_t* value, int* side)
{
    const String s = trimXmlWhiteSpace(facet);
    Index i = 0;
    const Index end = s.length;
    bool negative = false;
    if (i < end && (s.str[i] == '+' || s.str[i] == '-')) {
        negative = s.str[i] == '-';
        i++;
    }
    RETURN_IF(i == end, VORX_INVALID_STRING_OPERATION);
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < end; i++) {
        const char c = s.str[i];
        RETURN_IF(c < '0' || c > '9', VORX_INVALID_STRING_OPERATION);
        const uint64_t digit = (uint64_t)(c - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    *side = 0;
    if (negative) {
        if (overflow || magnitude > (uint64_t)INT64_MAX + 1)
            *side = -1;
        else
            *value = magnitude == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)magnitude;
    } else {
        if (overflow || magnitude > (uint64_t)INT64_MAX)
            *side = 1;
        else
            *value = (int64_t)magnitude;
    }
    return VORX_OK;
}

errorCode parseNonNegativeFacet(const String& s, int64_t limit, int64_t* value)
{
    int side = 0;
    TRY(parseFacetInteger(s, value, &side));
    RETURN_IF(side < 0 || *value < 0, VORX_INVALID_EXI_INPUT);
    RETURN_IF(side > 0 || *value > limit, VORX_OUT_OF_BOUND_BUFFER);
    return VORX_OK;
}

bool isIntegerValueType(EXIType t)
{
    return t == VALUE_TYPE_INTEGER || t == VALUE_TYPE_SMALL_INTEGER || t == VALUE_TYPE_NON_NEGATIVE_INT;
}

/* A bound facet of an integer type, made inclusive (an exclusive bound v
 * is the inclusive bound v + 1 or v - 1), replacing the bound the type had
 * on that side. A bound beyond 64 bits leaves its side open: the values
 * the codec exchanges are 64-bit, and a range out there cannot be coded as
 * an offset from its minimum. */
errorCode applyIntegerBound(SimpleType* t, const TreeTableEntry* facet)
{
    const bool isMin = facet->element == ELEMENT_MIN_INCLUSIVE || facet->element == ELEMENT_MIN_EXCLUSIVE;
    const bool exclusive = facet->element == ELEMENT_MIN_EXCLUSIVE || facet->element == ELEMENT_MAX_EXCLUSIVE;
    int64_t v = 0;
    int side = 0;
    TRY(parseFacetInteger(attr(facet, ATTRIBUTE_VALUE), &v, &side));
    const uint32_t incFlag = isMin ? TYPE_FACET_MIN_INCLUSIVE : TYPE_FACET_MAX_INCLUSIVE;
    const uint32_t excFlag = isMin ? TYPE_FACET_MIN_EXCLUSIVE : TYPE_FACET_MAX_EXCLUSIVE;
    t->content &= ~(incFlag | excFlag);
    if (side != 0)
        return VORX_OK;
    if (exclusive) {
        if (isMin) {
            RETURN_IF(v == INT64_MAX, VORX_INVALID_EXI_INPUT);
            v++;
        } else {
            RETURN_IF(v == INT64_MIN, VORX_INVALID_EXI_INPUT);
            v--;
        }
    }
    t->content |= incFlag;
    if (isMin)
        t->min = v;
    else
        t->max = v;
    return VORX_OK;
}

/* EXI 1.0 §7.1.5: a range of at most 4096 values is an n-bit unsigned
 * integer, a lower bound of at least 0 an unsigned integer. */
void narrowIntegerType(SimpleType* t)
{
    const EXIType vt = GET_EXI_TYPE(t->content);
    if (!isIntegerValueType(vt))
        return;
    const bool hasMin = HAS_TYPE_FACET(t->content, TYPE_FACET_MIN_INCLUSIVE);
    const bool hasMax = HAS_TYPE_FACET(t->content, TYPE_FACET_MAX_INCLUSIVE);
    EXIType result = vt == VALUE_TYPE_SMALL_INTEGER ? VALUE_TYPE_INTEGER : vt;
    if (hasMin && t->min >= 0)
        result = VALUE_TYPE_NON_NEGATIVE_INT;
    if (hasMin && hasMax && (uint64_t)t->max - (uint64_t)t->min < 4096)
        result = VALUE_TYPE_SMALL_INTEGER;
    t->content = (t->content & 0x00FFFFFF) | ((uint32_t)result << 24);
}

errorCode copyEnumValues(BuildContext* ctx, Index newTypeId, Index baseTypeId)
{
    const EnumTable* et = &ctx->schema->enumTable;
    for (Index i = 0; i < et->count; i++) {
        if (et->enumDef[i].typeId == baseTypeId) {
            EnumDefinition def = et->enumDef[i];
            def.typeId = newTypeId;
            Index unused;
            TRY(addDynEntry(&ctx->schema->enumTable.dynArray, &def, &unused));
            return VORX_OK;
        }
    }
    return VORX_OK;
}

/* The values of a restriction's enumeration facets, in document order
 * (EXI 1.0 §7.2: the position is the code), each read by `read` into a
 * record of type T. */
template <typename T, typename Read>
errorCode storeEnumRecords(BuildContext* ctx, const QualifiedTreeTableEntry* restriction, Index enumCount,
                           EnumDefinition* def, Read read)
{
    AllocList* mem = &ctx->schema->memList;
    RETURN_IF(enumCount > SIZE_MAX / sizeof(T), VORX_MEMORY_ALLOCATION_ERROR);
    T* values = static_cast<T*>(memManagedAllocate(mem, enumCount * sizeof(T)));
    RETURN_IF(values == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
    Index k = 0;
    for (const TreeTableEntry* c = restriction->entry->child.entry; c != nullptr; c = c->next) {
        if (c->element != ELEMENT_ENUMERATION)
            continue;
        TRY(read(attr(c, ATTRIBUTE_VALUE), &values[k]));
        k++;
    }
    def->values = values;
    return VORX_OK;
}

/* The values of an enumeration in the value kind of their type, which the
 * codec matches by value. */
errorCode storeEnumValues(BuildContext* ctx, const QualifiedTreeTableEntry* restriction, EXIType baseValueType,
                          boolean hex, Index enumCount, Index typeId)
{
    AllocList* mem = &ctx->schema->memList;
    EnumDefinition def{typeId, nullptr, enumCount};
    auto integer = [&](bool nonNegative) {
        return storeEnumRecords<int64_t>(ctx, restriction, enumCount, &def, [&](const String& s, int64_t* v) {
            int side = 0;
            TRY(parseFacetInteger(s, v, &side));
            /* Beyond 64 bits: more than the codec's integer records hold. */
            RETURN_IF(side != 0 || (nonNegative && *v < 0), VORX_NOT_IMPLEMENTED_YET);
            return VORX_OK;
        });
    };
    switch (baseValueType) {
    case VALUE_TYPE_STRING:
        TRY(storeEnumRecords<String>(ctx, restriction, enumCount, &def,
                                     [&](const String& s, String* v) { return cloneStringManaged(&s, v, mem); }));
        break;
    case VALUE_TYPE_NON_NEGATIVE_INT:
        TRY(integer(true));
        break;
    case VALUE_TYPE_INTEGER:
    case VALUE_TYPE_SMALL_INTEGER:
        TRY(integer(false));
        break;
    case VALUE_TYPE_BOOLEAN:
        TRY(storeEnumRecords<boolean>(ctx, restriction, enumCount, &def,
                                      [](const String& s, boolean* v) { return parseBooleanFacet(&s, v); }));
        break;
    case VALUE_TYPE_FLOAT:
        TRY(storeEnumRecords<Float>(ctx, restriction, enumCount, &def,
                                    [](const String& s, Float* v) { return parseFloatFacet(&s, v); }));
        break;
    case VALUE_TYPE_DECIMAL:
        TRY(storeEnumRecords<Decimal>(ctx, restriction, enumCount, &def,
                                      [](const String& s, Decimal* v) { return parseDecimalFacet(&s, v); }));
        break;
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME:
        TRY(storeEnumRecords<VORXDateTime>(ctx, restriction, enumCount, &def, [&](const String& s, VORXDateTime* v) {
            return parseDateTimeFacet(&s, baseValueType, v);
        }));
        break;
    case VALUE_TYPE_BINARY:
        TRY(storeEnumRecords<EnumBinary>(ctx, restriction, enumCount, &def, [&](const String& s, EnumBinary* v) {
            return parseBinaryFacet(&s, hex, mem, v);
        }));
        break;
    default:
        /* No value kind: an enumeration restricting xs:anyType, which is
         * no simple type. */
        return VORX_INVALID_EXI_INPUT;
    }
    Index unused;
    TRY(addDynEntry(&ctx->schema->enumTable.dynArray, &def, &unused));
    return VORX_OK;
}

/* The restricted character set of a string type from the pattern facets
 * of its restriction (EXI 1.0 §7.1.10.1): the union of the characters of
 * each, or none. */
errorCode restrictedCharSetOfPatterns(BuildContext* ctx, const QualifiedTreeTableEntry* restriction, SimpleType* t)
{
    t->content &= ~(uint32_t)TYPE_FACET_RESTRICTED_CHARSET;
    t->charSet = nullptr;
    t->charSetSize = 0;
    PatternCharSet* set = static_cast<PatternCharSet*>(memAllocateZeroed(1, sizeof(PatternCharSet)));
    RETURN_IF(set == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
    for (const TreeTableEntry* c = restriction->entry->child.entry; c != nullptr; c = c->next) {
        if (c->element == ELEMENT_PATTERN)
            TRY_CATCH(addPatternChars(&attr(c, ATTRIBUTE_VALUE), set), memFree(set));
    }
    uint16_t* chars = nullptr;
    uint32_t size = 0;
    TRY_CATCH(restrictedCharSetOf(set, &ctx->schema->memList, &chars, &size), memFree(set));
    memFree(set);
    if (chars != nullptr) {
        t->content |= TYPE_FACET_RESTRICTED_CHARSET;
        t->charSet = chars;
        t->charSetSize = size;
    }
    return VORX_OK;
}

/* A new simple type restricting baseId by the facet children of
 * `restriction` (a simple type's restriction, or a simple-content
 * restriction, whose other children are skipped). */
errorCode restrictSimpleType(BuildContext* ctx, QualifiedTreeTableEntry* restriction, Index baseId, Index* newId)
{
    RETURN_IF(baseId >= ctx->schema->simpleTypeTable.count, VORX_UNEXPECTED_ERROR);
    const SimpleType base = ctx->schema->simpleTypeTable.sType[baseId];
    const EXIType baseValueType = GET_EXI_TYPE(base.content);
    const bool integer = isIntegerValueType(baseValueType);
    const bool list = baseValueType == VALUE_TYPE_LIST;
    SimpleType t = base;
    t.content &= ~(uint32_t)TYPE_FACET_NAMED_SUBTYPE_UNION;
    Index enumCount = 0;
    bool ownPattern = false;

    for (const TreeTableEntry* c = restriction->entry->child.entry; c != nullptr; c = c->next) {
        switch (c->element) {
        case ELEMENT_MIN_INCLUSIVE:
        case ELEMENT_MIN_EXCLUSIVE:
        case ELEMENT_MAX_INCLUSIVE:
        case ELEMENT_MAX_EXCLUSIVE:
            /* Bounds of other types (decimals, floats, date-times) change
             * no EXI representation; their values are not integers. */
            if (integer)
                TRY(applyIntegerBound(&t, c));
            break;
        case ELEMENT_LENGTH:
        case ELEMENT_MIN_LENGTH:
        case ELEMENT_MAX_LENGTH: {
            int64_t v = 0;
            TRY(parseNonNegativeFacet(attr(c, ATTRIBUTE_VALUE), INT64_MAX, &v));
            if (integer)
                break; /* no length facets on numbers */
            if (c->element == ELEMENT_LENGTH) {
                t.content |= TYPE_FACET_LENGTH;
                /* A list's length field names its item type. */
                if (!list) {
                    RETURN_IF(v > (int64_t)UINT32_MAX, VORX_OUT_OF_BOUND_BUFFER);
                    t.length = (uint32_t)v;
                }
            } else if (c->element == ELEMENT_MIN_LENGTH) {
                t.content |= TYPE_FACET_MIN_LENGTH;
                t.min = v;
            } else {
                t.content |= TYPE_FACET_MAX_LENGTH;
                t.max = v;
            }
            break;
        }
        case ELEMENT_TOTAL_DIGITS:
        case ELEMENT_FRACTION_DIGITS: {
            int64_t v = 0;
            TRY(parseNonNegativeFacet(attr(c, ATTRIBUTE_VALUE), MAX_DIGITS_FACET, &v));
            if (baseValueType != VALUE_TYPE_DECIMAL)
                break;
            if (c->element == ELEMENT_TOTAL_DIGITS) {
                t.content |= TYPE_FACET_TOTAL_DIGITS;
                t.length = (t.length & 0xFFFF) | ((uint32_t)v << 16);
            } else {
                t.content |= TYPE_FACET_FRACTION_DIGITS;
                t.length = (t.length & 0xFFFF0000u) | (uint32_t)v;
            }
            break;
        }
        case ELEMENT_PATTERN:
            t.content |= TYPE_FACET_PATTERN;
            ownPattern = true;
            break;
        case ELEMENT_ENUMERATION:
            enumCount++;
            break;
        case ELEMENT_WHITE_SPACE:
            return VORX_NOT_IMPLEMENTED_YET;
        case ELEMENT_SIMPLE_TYPE:
        case ELEMENT_ATTRIBUTE:
        case ELEMENT_ATTRIBUTE_GROUP:
        case ELEMENT_ANY_ATTRIBUTE:
            break; /* the inline base, and the attributes of simple content */
        default:
            return VORX_INVALID_EXI_INPUT; /* no facet (XML Schema Datatypes §4.1.2) */
        }
    }
    if (integer)
        RETURN_IF(HAS_TYPE_FACET(t.content, TYPE_FACET_MIN_INCLUSIVE) &&
                      HAS_TYPE_FACET(t.content, TYPE_FACET_MAX_INCLUSIVE) && t.min > t.max,
                  VORX_INVALID_EXI_INPUT);

    const unsigned char kind = typeKind(ctx, baseId);
    /* The patterns of the most-derived type that has any decide the set;
     * a type without its own keeps its base's. */
    if (ownPattern && (kind & KIND_FROM_STRING) != 0)
        TRY(restrictedCharSetOfPatterns(ctx, restriction, &t));
    const Index typeId = ctx->schema->simpleTypeTable.count;
    if (enumCount > 0 && (kind & KIND_NO_ENUMERATION) == 0) {
        t.content |= TYPE_FACET_ENUMERATION;
        /* Enumerated values of xs:hexBinary and its derivations are hex
         * digits, of the other binary type base64. */
        TRY(storeEnumValues(ctx, restriction, baseValueType,
                            (boolean)HAS_TYPE_FACET(t.content, TYPE_FACET_HEX_BINARY), enumCount, typeId));
    } else if (enumCount == 0 && HAS_TYPE_FACET(base.content, TYPE_FACET_ENUMERATION)) {
        /* A restriction without an enumeration of its own keeps the
         * base's values. */
        TRY(copyEnumValues(ctx, typeId, baseId));
    } else {
        t.content &= ~(uint32_t)TYPE_FACET_ENUMERATION;
    }
    /* An enumerated value is coded as its position whatever its range
     * (EXI 1.0 §7.2): the type keeps the representation its values are
     * stored in. */
    if (integer && !HAS_TYPE_FACET(t.content, TYPE_FACET_ENUMERATION))
        narrowIntegerType(&t);
    Index appended = 0;
    TRY(appendSimpleType(ctx, &t, kind, &appended));
    RETURN_IF(appended != typeId, VORX_UNEXPECTED_ERROR);
    *newId = typeId;
    return VORX_OK;
}

/* The simple type a union stands for: its values are strings
 * (EXI 1.0 §7.1), and no enumeration of it is coded as one. */
errorCode unionTypeId(BuildContext* ctx, Index* typeId)
{
    SimpleType t = ctx->schema->simpleTypeTable.sType[TYPE_STRING];
    t.content &= ~(uint32_t)(TYPE_FACET_NAMED_SUBTYPE_UNION | TYPE_FACET_ENUMERATION);
    return appendSimpleType(ctx, &t, KIND_NO_ENUMERATION | KIND_UNION, typeId);
}

/* The type id a base or item type name stands for. */
errorCode namedSimpleTypeId(BuildContext* ctx, QualifiedTreeTableEntry* q, AttrEnum a, Index* typeId)
{
    QNameID tq;
    TRY(typeQNameOf(ctx, q, a, &tq));
    QualifiedTreeTableEntry link = q->entry->supertype;
    return getTypeId(ctx, tq, &link, typeId);
}

errorCode firstChildOfKind(const QualifiedTreeTableEntry* q, ElemEnum kind, QualifiedTreeTableEntry* out)
{
    for (QualifiedTreeTableEntry c = firstChild(q); c.entry != nullptr; c = nextSibling(&c)) {
        if (c.entry->element == kind) {
            *out = c;
            return VORX_OK;
        }
    }
    out->treeT = nullptr;
    out->entry = nullptr;
    return VORX_OK;
}

errorCode getRestrictionSimpleTypeId(BuildContext* ctx, QualifiedTreeTableEntry* resEntry, Index* typeId)
{
    Index baseId = 0;
    if (!hasAttr(resEntry->entry, ATTRIBUTE_BASE)) {
        QualifiedTreeTableEntry inlineBase;
        TRY(firstChildOfKind(resEntry, ELEMENT_SIMPLE_TYPE, &inlineBase));
        RETURN_IF(inlineBase.entry == nullptr, VORX_INVALID_EXI_INPUT);
        TRY(getAnonymousTypeId(ctx, &inlineBase, &baseId));
    } else {
        TRY(namedSimpleTypeId(ctx, resEntry, ATTRIBUTE_BASE, &baseId));
    }
    return restrictSimpleType(ctx, resEntry, baseId, typeId);
}

errorCode simpleTypeGrammarOf(BuildContext* ctx, Index typeId, ProtoGrammar** out)
{
    return constructInto(ctx, out, [&](ProtoGrammar* pg) { return createSimpleTypeGrammar(typeId, pg); });
}

errorCode getListTypeId(BuildContext* ctx, QualifiedTreeTableEntry* listEntry, Index* typeId)
{
    Index itemId = 0;
    if (hasAttr(listEntry->entry, ATTRIBUTE_ITEM_TYPE)) {
        QualifiedTreeTableEntry inlineItem;
        TRY(firstChildOfKind(listEntry, ELEMENT_SIMPLE_TYPE, &inlineItem));
        RETURN_IF(inlineItem.entry != nullptr, VORX_INVALID_EXI_INPUT);
        TRY(namedSimpleTypeId(ctx, listEntry, ATTRIBUTE_ITEM_TYPE, &itemId));
    } else {
        QualifiedTreeTableEntry inlineItem;
        TRY(firstChildOfKind(listEntry, ELEMENT_SIMPLE_TYPE, &inlineItem));
        RETURN_IF(inlineItem.entry == nullptr, VORX_INVALID_EXI_INPUT);
        TRY(getAnonymousTypeId(ctx, &inlineItem, &itemId));
    }
    /* The item type of a list is not itself a list (XML Schema Datatypes,
     * list datatypes). */
    RETURN_IF(GET_EXI_TYPE(ctx->schema->simpleTypeTable.sType[itemId].content) == VALUE_TYPE_LIST,
              VORX_INVALID_EXI_INPUT);
    RETURN_IF(itemId > UINT32_MAX, VORX_OUT_OF_BOUND_BUFFER);
    SimpleType t{(uint32_t)VALUE_TYPE_LIST << 24, (uint32_t)itemId, 0, 0, nullptr, 0};
    return appendSimpleType(ctx, &t, KIND_NO_ENUMERATION, typeId);
}

/* The simple type id of a simple type definition; the definition must
 * have content. */
errorCode simpleTypeIdOfDefinition(BuildContext* ctx, QualifiedTreeTableEntry* simpleEntry, Index* typeId)
{
    QualifiedTreeTableEntry c = firstChild(simpleEntry);
    RETURN_IF(c.entry == nullptr, VORX_INVALID_EXI_INPUT);
    switch (c.entry->element) {
    case ELEMENT_RESTRICTION:
        return getRestrictionSimpleTypeId(ctx, &c, typeId);
    case ELEMENT_LIST:
        return getListTypeId(ctx, &c, typeId);
    case ELEMENT_UNION:
        return unionTypeId(ctx, typeId);
    default:
        return VORX_INVALID_EXI_INPUT;
    }
}

errorCode getSimpleTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* simpleEntry, ProtoGrammar** simplType)
{
    *simplType = nullptr;
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    if (firstChild(simpleEntry).entry == nullptr)
        return VORX_OK; /* no content: the shared empty grammar */
    Index typeId = 0;
    TRY(simpleTypeIdOfDefinition(ctx, simpleEntry, &typeId));
    return simpleTypeGrammarOf(ctx, typeId, simplType);
}

/* Builds and stores the grammar of a simple type definition, with `flags`
 * and the flag of its variety: the elements of a union, or of a restriction
 * of one, may name a member type by xsi:type in strict mode (EXI 1.0
 * §8.5.4.4.2). Having named sub-types is not inherited; being a union is. */
errorCode storeSimpleTypeGrammar(BuildContext* ctx, QualifiedTreeTableEntry* simpleEntry, uint32_t flags,
                                 Index* grIndex)
{
    ProtoGrammar* pg = nullptr;
    TRY(getSimpleTypeProtoGrammar(ctx, simpleEntry, &pg));
    if (pg != nullptr) {
        const ProtoRuleEntry* r0 = &pg->rule[0];
        for (Index i = 0; i < r0->count; i++) {
            const Production* p = &r0->prod[i];
            if (GET_PROD_EXI_EVENT(p->content) == EVENT_CH && (typeKind(ctx, p->typeId) & KIND_UNION) != 0)
                flags |= GR_PROP_NAMED_SUBTYPE_OR_UNION;
        }
    }
    return storeGrammar(ctx, pg, flags, grIndex);
}

errorCode getTypeId(BuildContext* ctx, const QNameID typeQnameId, QualifiedTreeTableEntry* typeEntry, Index* typeId)
{
    if (isBuiltInType(typeQnameId)) {
        *typeId = typeQnameId.lnId;
        return VORX_OK;
    }
    RETURN_IF(!qnameIdValid(ctx->schema, typeQnameId), VORX_UNEXPECTED_ERROR);
    /* Attributes, list items and simple-type bases take simple types only;
     * refused here whether or not the complex type is built yet. */
    RETURN_IF(typeEntry != nullptr && typeEntry->entry != nullptr &&
                  typeEntry->entry->element == ELEMENT_COMPLEX_TYPE,
              VORX_INVALID_EXI_INPUT);
    const bool linked = typeEntry != nullptr && typeEntry->entry != nullptr &&
                        typeEntry->entry->element == ELEMENT_SIMPLE_TYPE;
    if (lnEntryOf(ctx->schema, typeQnameId)->typeGrammar == INDEX_MAX) {
        RETURN_IF(!linked, VORX_INVALID_EXI_INPUT); /* a name in the XML Schema namespace that is no type */
        TRY(handleSimpleTypeEl(ctx, typeEntry));
    } else if (linked) {
        Index it = 0;
        TRY(itemOf(ctx, typeEntry->entry, &it));
        TRY(meet(ctx, it));
    }
    return typeIdOfGrammar(ctx, lnEntryOf(ctx->schema, typeQnameId)->typeGrammar, typeId);
}

errorCode getAnonymousTypeId(BuildContext* ctx, QualifiedTreeTableEntry* typeEntry, Index* typeId)
{
    RETURN_IF(typeEntry->entry->element != ELEMENT_SIMPLE_TYPE, VORX_INVALID_EXI_INPUT);
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    return simpleTypeIdOfDefinition(ctx, typeEntry, typeId);
}

errorCode handleSimpleTypeEl(BuildContext* ctx, QualifiedTreeTableEntry* stEntry)
{
    RETURN_IF(!hasAttr(stEntry->entry, ATTRIBUTE_NAME), VORX_INVALID_EXI_INPUT);
    QNameID q;
    TRY(declarationQName(ctx, stEntry, true, &q));
    Index it = 0;
    TRY(itemOf(ctx, stEntry->entry, &it));
    TRY(meet(ctx, it));
    LnEntry* ln = lnEntryOf(ctx->schema, q);
    if (ln->typeGrammar != INDEX_MAX)
        return VORX_OK;
    /* A simple type met again inside its own build derives from itself. */
    RETURN_IF(stEntry->entry->loopDetection == INDEX_MAX, VORX_INVALID_EXI_INPUT);
    OwnerScope owner(ctx, it);
    stEntry->entry->loopDetection = INDEX_MAX;
    const uint32_t flags = hasNamedSubtypes(ctx, stEntry->entry) ? GR_PROP_NAMED_SUBTYPE_OR_UNION : 0;
    Index gr = 0;
    const errorCode err = storeSimpleTypeGrammar(ctx, stEntry, flags, &gr);
    stEntry->entry->loopDetection = 0;
    TRY(err);
    lnEntryOf(ctx->schema, q)->typeGrammar = gr;
    return VORX_OK;
}

/* --------------------------------------------------- attribute uses */

void wildcardInit(AttrWildcard* w)
{
    w->present = false;
    w->any = false;
    w->uris = UriIdTable{};
}

errorCode wildcardAddUri(AttrWildcard* w, SmallIndex u)
{
    for (Index i = 0; i < w->uris.count; i++) {
        if (w->uris.uri[i] == u)
            return VORX_OK; /* a namespace listed twice gives one production */
    }
    if (w->uris.dynArray.entrySize == 0)
        TRY(createDynArray(&w->uris.dynArray, sizeof(SmallIndex), 5));
    Index unused;
    TRY(addDynEntry(&w->uris.dynArray, &u, &unused));
    return VORX_OK;
}

void wildcardRelease(AttrWildcard* w)
{
    if (w->uris.dynArray.entrySize != 0)
        destroyDynArray(&w->uris.dynArray);
    wildcardInit(w);
}

/* The namespace constraint of an anyAttribute entry. "##other" is the
 * pair of not and a namespace, which EXI 1.0 §8.5.4.1.3.2 gives AT(*). */
errorCode wildcardOfEntry(BuildContext* ctx, const QualifiedTreeTableEntry* q, AttrWildcard* w)
{
    NsTable ns{};
    TRY(createDynArray(&ns.dynArray, sizeof(String), 5));
    DynArrayGuard nsGuard{&ns.dynArray};
    TRY(getNsList(q->treeT, attr(q->entry, ATTRIBUTE_NAMESPACE), &ns));
    w->present = true;
    w->any = ns.count == 0;
    for (Index i = 0; i < ns.count; i++) {
        if (stringEqualToAscii(ns.ns[i], "##any") || stringEqualToAscii(ns.ns[i], "##other"))
            w->any = true;
    }
    if (w->any)
        return VORX_OK;
    for (Index i = 0; i < ns.count; i++) {
        SmallIndex u = 0;
        RETURN_IF(!lookupUri(&ctx->schema->uriTable, ns.ns[i], &u), VORX_UNEXPECTED_ERROR);
        TRY(wildcardAddUri(w, u));
    }
    return VORX_OK;
}

/* XML Schema Structures §3.10.6: union of two wildcards into `into`. */
errorCode wildcardUnion(AttrWildcard* into, const AttrWildcard* other)
{
    if (!other->present)
        return VORX_OK;
    if (!into->present || into->any || other->any) {
        const bool any = (into->present && into->any) || other->any;
        if (!into->present) {
            into->present = true;
            into->any = other->any;
            for (Index i = 0; !any && i < other->uris.count; i++)
                TRY(wildcardAddUri(into, other->uris.uri[i]));
            return VORX_OK;
        }
        into->any = any;
        return VORX_OK;
    }
    for (Index i = 0; i < other->uris.count; i++)
        TRY(wildcardAddUri(into, other->uris.uri[i]));
    return VORX_OK;
}

/* Intersection, for the wildcards of attribute groups (XML Schema
 * Structures §3.4.2, complete wildcard). */
void wildcardIntersect(AttrWildcard* into, const AttrWildcard* other)
{
    if (!other->present)
        return;
    if (!into->present || into->any) {
        /* other is the narrower one: take it whole. */
        const bool wasPresent = into->present;
        if (wasPresent && !other->any) {
            into->any = false;
            into->uris.count = 0;
        }
        into->present = true;
        into->any = other->any && (!wasPresent || into->any);
        for (Index i = 0; !into->any && i < other->uris.count; i++)
            (void)wildcardAddUri(into, other->uris.uri[i]);
        return;
    }
    if (other->any)
        return;
    Index kept = 0;
    for (Index i = 0; i < into->uris.count; i++) {
        bool inOther = false;
        for (Index j = 0; j < other->uris.count; j++)
            inOther = inOther || other->uris.uri[j] == into->uris.uri[i];
        if (inOther)
            into->uris.uri[kept++] = into->uris.uri[i];
    }
    into->uris.count = kept;
}

bool isAttrAlreadyPresent(QNameID aName, localAttrNames* lAttrTbl)
{
    for (Index i = 0; i < lAttrTbl->count; i++) {
        if (lAttrTbl->attrNames[i].uriId == aName.uriId && lAttrTbl->attrNames[i].lnId == aName.lnId)
            return true;
    }
    return false;
}

/* The global declaration that an element or attribute declaration without
 * a name refers to. A declaration needs a name or, when local, a ref
 * without a type (XML Schema Structures §3.2.3, §3.3.3). */
errorCode referencedDeclaration(const QualifiedTreeTableEntry* d, bool isGlobal, QualifiedTreeTableEntry* target)
{
    const TreeTableEntry* e = d->entry;
    RETURN_IF(isGlobal || !hasAttr(e, ATTRIBUTE_REF) || hasAttr(e, ATTRIBUTE_TYPE), VORX_INVALID_EXI_INPUT);
    *target = e->child;
    /* Resolution links a ref to a global declaration of its own kind, or
     * fails. */
    RETURN_IF(target->entry == nullptr || target->entry->element != e->element, VORX_UNEXPECTED_ERROR);
    return VORX_OK;
}

/* The QName an attribute declaration or reference declares. */
errorCode attributeUseQName(BuildContext* ctx, const QualifiedTreeTableEntry* a, QNameID* q)
{
    if (hasAttr(a->entry, ATTRIBUTE_NAME))
        return declarationQName(ctx, a, false, q);
    QualifiedTreeTableEntry target;
    FORWARD_IF_ERROR(referencedDeclaration(a, false, &target));
    return declarationQName(ctx, &target, true, q);
}

errorCode getAttributeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* attrEntry, boolean isGlobal,
                                   boolean isRequired, ProtoGrammar** out)
{
    const TreeTableEntry* a = attrEntry->entry;
    const boolean required = isGlobal ? isRequired : (boolean)stringEqualToAscii(attr(a, ATTRIBUTE_USE), "required");
    QNameID q;
    if (!hasAttr(a, ATTRIBUTE_NAME)) {
        QualifiedTreeTableEntry target;
        FORWARD_IF_ERROR(referencedDeclaration(attrEntry, isGlobal, &target));
        return getAttributeProtoGrammar(ctx, &target, TRUE, required, out);
    }
    TRY(declarationQName(ctx, attrEntry, isGlobal, &q));
    Index typeId = TYPE_ANY_SIMPLE_TYPE;
    QualifiedTreeTableEntry child = a->child;
    if (hasAttr(a, ATTRIBUTE_TYPE)) {
        QNameID tq;
        TRY(typeQNameOf(ctx, attrEntry, ATTRIBUTE_TYPE, &tq));
        TRY(getTypeId(ctx, tq, &child, &typeId));
    } else if (child.entry != nullptr) {
        TRY(getAnonymousTypeId(ctx, &child, &typeId));
    }
    return constructInto(ctx, out,
                         [&](ProtoGrammar* pg) { return createAttributeUseGrammar(required, typeId, pg, q); });
}

struct AttributeUses
{
    ProtoGrammarArray uses;
    localAttrNames names; /* taken or prohibited, the derived type's first */
};

/* The attribute items among the children of `x`, with attribute groups
 * expanded in place; their wildcard (anyAttribute, intersected with those
 * of the groups) into *wc. */
errorCode collectAttributeItems(BuildContext* ctx, const QualifiedTreeTableEntry* x, AttributeUses* au,
                                AttrWildcard* wc)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    AttrWildcard own;
    wildcardInit(&own);
    AttrWildcard groups;
    wildcardInit(&groups);
    errorCode err = VORX_OK;
    for (QualifiedTreeTableEntry c = firstChild(x); err == VORX_OK && c.entry != nullptr; c = nextSibling(&c)) {
        switch (c.entry->element) {
        case ELEMENT_ATTRIBUTE: {
            QNameID q;
            err = attributeUseQName(ctx, &c, &q);
            if (err != VORX_OK || isAttrAlreadyPresent(q, &au->names))
                break;
            Index unused;
            err = addDynEntry(&au->names.dynArray, &q, &unused);
            if (err != VORX_OK || stringEqualToAscii(attr(c.entry, ATTRIBUTE_USE), "prohibited"))
                break;
            ProtoGrammar* pg = nullptr;
            err = getAttributeProtoGrammar(ctx, &c, FALSE, FALSE, &pg);
            if (err == VORX_OK) {
                err = addDynEntry(&au->uses.dynArray, &pg, &unused);
                if (err != VORX_OK)
                    destroyProtoGrammar(pg);
            }
            break;
        }
        case ELEMENT_ATTRIBUTE_GROUP: {
            const QualifiedTreeTableEntry def = c.entry->child;
            if (def.entry == nullptr || def.entry->element != ELEMENT_ATTRIBUTE_GROUP) {
                err = VORX_INVALID_EXI_INPUT;
                break;
            }
            AttrWildcard gw;
            wildcardInit(&gw);
            err = collectAttributeItems(ctx, &def, au, &gw);
            if (err == VORX_OK && gw.present) {
                if (!groups.present)
                    err = wildcardUnion(&groups, &gw);
                else
                    wildcardIntersect(&groups, &gw);
            }
            wildcardRelease(&gw);
            break;
        }
        case ELEMENT_ANY_ATTRIBUTE:
            wildcardRelease(&own);
            err = wildcardOfEntry(ctx, &c, &own);
            break;
        default:
            break; /* content, facets and inline types are not attribute items */
        }
    }
    if (err == VORX_OK) {
        err = wildcardUnion(wc, &own);
        if (err == VORX_OK && groups.present) {
            if (own.present)
                wildcardIntersect(wc, &groups);
            else
                err = wildcardUnion(wc, &groups);
        }
    }
    wildcardRelease(&own);
    wildcardRelease(&groups);
    return err;
}

/* The derivation (extension or restriction) of a complex type, or null. */
QualifiedTreeTableEntry derivationOf(const QualifiedTreeTableEntry* complexType)
{
    QualifiedTreeTableEntry c = firstChild(complexType);
    if (c.entry != nullptr &&
        (c.entry->element == ELEMENT_SIMPLE_CONTENT || c.entry->element == ELEMENT_COMPLEX_CONTENT)) {
        QualifiedTreeTableEntry d = firstChild(&c);
        if (d.entry != nullptr &&
            (d.entry->element == ELEMENT_EXTENSION || d.entry->element == ELEMENT_RESTRICTION))
            return d;
    }
    return QualifiedTreeTableEntry{nullptr, nullptr};
}

/* The base type of a derivation: its definition in the schema documents,
 * or none, which for the name xs:anyType is the built-in complex ur-type. */
struct DerivationBase
{
    QNameID name;
    QualifiedTreeTableEntry def;
    bool anyType;
};

errorCode baseOf(BuildContext* ctx, const QualifiedTreeTableEntry* d, DerivationBase* out)
{
    TRY(typeQNameOf(ctx, d, ATTRIBUTE_BASE, &out->name));
    out->def = d->entry->supertype;
    out->anyType = out->def.entry == nullptr && out->name.uriId == XML_SCHEMA_NAMESPACE_ID &&
                   out->name.lnId == TYPE_ANY_TYPE;
    return VORX_OK;
}

/* The attribute uses and wildcard of a complex type (XML Schema Structures
 * §3.4.2): its own, then those of its base type that it neither redeclares
 * nor prohibits; the wildcard of an extension is the union of its own and
 * its base's, that of a restriction its own. */
errorCode getAttributeUseProtoGrammars(BuildContext* ctx, QualifiedTreeTableEntry* complexType, AttributeUses* au,
                                       AttrWildcard* wc)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    QualifiedTreeTableEntry d = derivationOf(complexType);
    if (d.entry == nullptr)
        return collectAttributeItems(ctx, complexType, au, wc);

    TRY(collectAttributeItems(ctx, &d, au, wc));
    QualifiedTreeTableEntry base = d.entry->supertype;
    if (base.entry == nullptr && d.entry->element == ELEMENT_EXTENSION) {
        /* The complex ur-type has no attribute uses and a wildcard of any
         * namespace, which its extensions take. */
        DerivationBase b;
        TRY(baseOf(ctx, &d, &b));
        if (b.anyType) {
            AttrWildcard any;
            wildcardInit(&any);
            any.present = true;
            any.any = true;
            return wildcardUnion(wc, &any);
        }
    }
    if (base.entry == nullptr || base.entry->element != ELEMENT_COMPLEX_TYPE)
        return VORX_OK; /* a simple or built-in base has no attributes */
    AttrWildcard baseWc;
    wildcardInit(&baseWc);
    errorCode err = getAttributeUseProtoGrammars(ctx, &base, au, &baseWc);
    if (err == VORX_OK && d.entry->element == ELEMENT_EXTENSION)
        err = wildcardUnion(wc, &baseWc);
    wildcardRelease(&baseWc);
    return err;
}

/* The comparators take the URI table of the schema being generated from
 * their caller, so that generations on several threads do not meet. */
int compareAttrUse(const ProtoGrammar* a, const ProtoGrammar* b, UriTable* uris)
{
    const QNameID qa = a->rule[0].prod[0].qnameId;
    const QNameID qb = b->rule[0].prod[0].qnameId;
    return compareQNameID(&qa, &qb, uris);
}

void sortAttributeUseGrammars(ProtoGrammarArray* attrUseArray, UriTable* uris)
{
    std::stable_sort(attrUseArray->pg, attrUseArray->pg + attrUseArray->count,
                     [uris](const ProtoGrammar* a, const ProtoGrammar* b) { return compareAttrUse(a, b, uris) < 0; });
}

/* The attribute-use grammar of an attribute wildcard (EXI 1.0
 * §8.5.4.1.3.2), and AT(*) or AT(uri:*) in rule 0 of every attribute-use
 * grammar. */
errorCode addAttributeWildcard(BuildContext* ctx, ProtoGrammarArray* uses, const AttrWildcard* wc)
{
    ProtoGrammar* pg = nullptr;
    TRY(constructInto(ctx, &pg, [](ProtoGrammar* g) {
        /* G(n-1): two rules holding EE, the case of no declared attribute. */
        TRY(createProtoGrammar(2, g));
        for (int r = 0; r < 2; r++) {
            ProtoRuleEntry* rule = nullptr;
            TRY(addProtoRule(g, 5, &rule));
            TRY(addEEProduction(rule));
        }
        return VORX_OK;
    }));
    Index unused;
    errorCode err = addDynEntry(&uses->dynArray, &pg, &unused);
    if (err != VORX_OK) {
        destroyProtoGrammar(pg);
        return err;
    }
    for (Index i = 0; i < uses->count; i++) {
        ProtoRuleEntry* r0 = &uses->pg[i]->rule[0];
        if (wc->any) {
            TRY(addProduction(r0, EVENT_AT_ALL, INDEX_MAX, QNameID{URI_MAX, LN_MAX}, 0));
            continue;
        }
        for (Index k = 0; k < wc->uris.count; k++)
            TRY(addProduction(r0, EVENT_AT_URI, INDEX_MAX, QNameID{wc->uris.uri[k], LN_MAX}, 0));
    }
    return VORX_OK;
}

/* ------------------------------------------------------ complex types */

/* mixed="true" on the complex type, or on its complexContent, which
 * overrides it (XML Schema Structures §3.4.2). */
bool isMixed(const QualifiedTreeTableEntry* complexType)
{
    const QualifiedTreeTableEntry c = firstChild(complexType);
    if (c.entry != nullptr && c.entry->element == ELEMENT_COMPLEX_CONTENT && hasAttr(c.entry, ATTRIBUTE_MIXED))
        return isTrue(attr(c.entry, ATTRIBUTE_MIXED));
    return isTrue(attr(complexType->entry, ATTRIBUTE_MIXED));
}

bool isModelGroup(const TreeTableEntry* e)
{
    return e->element == ELEMENT_SEQUENCE || e->element == ELEMENT_CHOICE || e->element == ELEMENT_ALL ||
           e->element == ELEMENT_GROUP;
}

/* The model group (or group reference) among the children of a complex
 * type or derivation, or none. */
QualifiedTreeTableEntry ownModelGroup(const QualifiedTreeTableEntry* x)
{
    for (QualifiedTreeTableEntry c = firstChild(x); c.entry != nullptr; c = nextSibling(&c)) {
        if (isModelGroup(c.entry))
            return c;
    }
    return QualifiedTreeTableEntry{nullptr, nullptr};
}

/* XML Schema Structures §3.4.2, complex content, clause 2: the effective
 * content of a derivation is empty when it is not mixed and its model
 * group is absent, an empty sequence or all, an empty choice that may
 * occur zero times, or one that occurs at most zero times. */
errorCode effectiveContentEmpty(const QualifiedTreeTableEntry* d, bool mixed, bool* empty)
{
    *empty = false;
    if (mixed)
        return VORX_OK;
    const QualifiedTreeTableEntry g = ownModelGroup(d);
    if (g.entry == nullptr) {
        *empty = true;
        return VORX_OK;
    }
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(g.entry, &minOccurs, &maxOccurs));
    const ElemEnum kind = g.entry->element;
    const bool childless = kind != ELEMENT_GROUP && g.entry->child.entry == nullptr;
    *empty = maxOccurs == 0 ||
             (childless && (kind == ELEMENT_SEQUENCE || kind == ELEMENT_ALL || (kind == ELEMENT_CHOICE && minOccurs == 0)));
    return VORX_OK;
}

/* The complex type whose own definition gives the {content type} of
 * `complexType`: itself, or the base of a complex-content extension with
 * empty effective content, which takes its base's content type (XML Schema
 * Structures §3.4.2, clause 3.2.1), followed through such extensions; or
 * the built-in ur-type (*anyType true). */
errorCode contentSource(BuildContext* ctx, const QualifiedTreeTableEntry* complexType,
                        QualifiedTreeTableEntry* source, bool* anyType)
{
    *source = *complexType;
    *anyType = false;
    /* A type that derives from itself must not loop. */
    for (unsigned steps = 0; steps <= MAX_BUILD_DEPTH; steps++) {
        const QualifiedTreeTableEntry c = firstChild(source);
        const QualifiedTreeTableEntry d = derivationOf(source);
        if (d.entry == nullptr || d.entry->element != ELEMENT_EXTENSION || c.entry->element != ELEMENT_COMPLEX_CONTENT)
            return VORX_OK;
        bool empty = false;
        TRY(effectiveContentEmpty(&d, isMixed(source), &empty));
        if (!empty)
            return VORX_OK;
        DerivationBase base;
        TRY(baseOf(ctx, &d, &base));
        if (base.anyType) {
            *anyType = true;
            return VORX_OK;
        }
        if (base.def.entry == nullptr || base.def.entry->element != ELEMENT_COMPLEX_TYPE)
            return VORX_OK; /* not a complex base: the content builders refuse it */
        *source = base.def;
    }
    return VORX_OUT_OF_BOUND_BUFFER;
}

/* Whether the {content type} of a complex type is mixed: as its own
 * definition says, or as that of the type it takes its content type
 * from; the ur-type's is. */
errorCode contentMixed(BuildContext* ctx, const QualifiedTreeTableEntry* complexType, bool* mixed)
{
    QualifiedTreeTableEntry source;
    bool anyType = false;
    TRY(contentSource(ctx, complexType, &source, &anyType));
    *mixed = anyType || isMixed(&source);
    return VORX_OK;
}

/* The visits one emptiability question may make: a model group used twice
 * by each of a chain of groups would otherwise cost a visit per path. */
constexpr uint32_t EMPTIABLE_VISIT_BUDGET = 1u << 20;

/* XML Schema Structures §3.9.6, Particle Emptiable, on the particle's
 * XML form: it may occur zero times, or its model group holds no member
 * that must occur (sequence, all) or one that need not (choice); a choice
 * without members has minimum 0 (§3.8.6). `budget` counts the visits left. */
errorCode particleEmptiable(BuildContext* ctx, const QualifiedTreeTableEntry* p, uint32_t* budget, bool* emptiable)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded() || *budget == 0, VORX_OUT_OF_BOUND_BUFFER);
    (*budget)--;
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(p->entry, &minOccurs, &maxOccurs));
    *emptiable = minOccurs == 0;
    if (*emptiable)
        return VORX_OK;
    switch (p->entry->element) {
    case ELEMENT_ELEMENT:
    case ELEMENT_ANY:
        return VORX_OK;
    case ELEMENT_GROUP: {
        const QualifiedTreeTableEntry def = p->entry->child;
        RETURN_IF(def.entry == nullptr || def.entry->element != ELEMENT_GROUP, VORX_INVALID_EXI_INPUT);
        const QualifiedTreeTableEntry body = ownModelGroup(&def);
        RETURN_IF(body.entry == nullptr || body.entry->element == ELEMENT_GROUP, VORX_INVALID_EXI_INPUT);
        return particleEmptiable(ctx, &body, budget, emptiable);
    }
    case ELEMENT_SEQUENCE:
    case ELEMENT_ALL:
    case ELEMENT_CHOICE: {
        const bool choice = p->entry->element == ELEMENT_CHOICE;
        QualifiedTreeTableEntry c = firstChild(p);
        *emptiable = !choice || c.entry == nullptr;
        for (; c.entry != nullptr; c = nextSibling(&c)) {
            bool member = false;
            TRY(particleEmptiable(ctx, &c, budget, &member));
            if (member == choice) {
                *emptiable = choice;
                break;
            }
        }
        return VORX_OK;
    }
    default:
        return VORX_INVALID_EXI_INPUT;
    }
}

/* Whether the particle of a complex type's {content type} is emptiable,
 * no particle counting as one. A complex-content extension's particle is
 * its base's followed by its own (XML Schema Structures §3.4.2, clause
 * 3.2.3); the ur-type's may be empty. */
errorCode contentEmptiable(BuildContext* ctx, const QualifiedTreeTableEntry* complexType, uint32_t* budget,
                           bool* emptiable)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    QualifiedTreeTableEntry source;
    bool anyType = false;
    TRY(contentSource(ctx, complexType, &source, &anyType));
    *emptiable = true;
    if (anyType)
        return VORX_OK;
    const QualifiedTreeTableEntry d = derivationOf(&source);
    const QualifiedTreeTableEntry g = ownModelGroup(d.entry != nullptr ? &d : &source);
    if (g.entry != nullptr)
        TRY(particleEmptiable(ctx, &g, budget, emptiable));
    if (!*emptiable || d.entry == nullptr || d.entry->element != ELEMENT_EXTENSION)
        return VORX_OK;
    DerivationBase base;
    TRY(baseOf(ctx, &d, &base));
    if (base.def.entry == nullptr || base.def.entry->element != ELEMENT_COMPLEX_TYPE)
        return VORX_OK;
    return contentEmptiable(ctx, &base.def, budget, emptiable);
}

errorCode buildComplexType(BuildContext* ctx, QualifiedTreeTableEntry* complEntry, ProtoGrammar** complType)
{
    ProtoGrammar* content = nullptr;
    TRY(getContentTypeProtoGrammar(ctx, complEntry, &content));
    ProtoGuard contentGuard{content};
    bool mixed = false;
    TRY(contentMixed(ctx, complEntry, &mixed));

    AttributeUses au{};
    TRY(createDynArray(&au.uses.dynArray, sizeof(ProtoGrammar*), 10));
    ProtoArrayGuard usesGuard{&au.uses};
    TRY(createDynArray(&au.names.dynArray, sizeof(QNameID), 20));
    DynArrayGuard namesGuard{&au.names.dynArray};
    AttrWildcard wc;
    wildcardInit(&wc);
    errorCode err = getAttributeUseProtoGrammars(ctx, complEntry, &au, &wc);
    if (err == VORX_OK) {
        sortAttributeUseGrammars(&au.uses, &ctx->schema->uriTable);
        if (wc.present)
            err = addAttributeWildcard(ctx, &au.uses, &wc);
    }
    wildcardRelease(&wc);
    TRY(err);

    if (content == nullptr && au.uses.count == 0 && !mixed)
        return VORX_OK; /* the shared empty grammar */
    return constructInto(ctx, complType, [&](ProtoGrammar* pg) {
        return createComplexTypeGrammar(&au.uses, content, mixed ? TRUE : FALSE, pg);
    });
}

errorCode getComplexTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* complEntry, ProtoGrammar** complType)
{
    *complType = nullptr;
    TreeTableEntry* c = complEntry->entry;
    if (c->loopDetection == INDEX_MAX) {
        /* Met again inside its own build: a slot that the outermost build
         * fills, holding the empty grammar until then. */
        Index slot = 0;
        TRY(appendGrammar(ctx, &static_grammar_empty, &slot));
        c->loopDetection = slot;
        return VORX_OK;
    }
    if (c->loopDetection != 0)
        return VORX_OK; /* built before, or a slot is reserved: its index serves */
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    c->loopDetection = INDEX_MAX;
    const errorCode err = buildComplexType(ctx, complEntry, complType);
    if (err != VORX_OK && c->loopDetection == INDEX_MAX)
        c->loopDetection = 0;
    return err;
}

/* A complex type reached through a reference while another is being
 * built: a slot stands for its grammar until the work list builds it. */
errorCode buildLater(BuildContext* ctx, QualifiedTreeTableEntry* def, Index item, uint32_t flags, Index* grIndex)
{
    Index slot = 0;
    TRY(appendGrammar(ctx, &static_grammar_empty, &slot));
    def->entry->loopDetection = slot;
    BuildItem* it = &ctx->items.item[item];
    it->grammar = slot;
    it->flags = flags;
    it->def = *def;
    Index unused;
    TRY(addDynEntry(&ctx->later.dynArray, &item, &unused));
    *grIndex = slot;
    return VORX_OK;
}

/* Builds a complex type that buildLater put on the work list into its
 * slot; an empty one stands for the shared empty grammar. */
errorCode buildFromWorkList(BuildContext* ctx, Index item)
{
    const BuildItem it = ctx->items.item[item];
    QualifiedTreeTableEntry def = it.def;
    OwnerScope owner(ctx, item);
    BuildingScope building(ctx);
    ProtoGrammar* pg = nullptr;
    TRY(buildComplexType(ctx, &def, &pg));
    if (pg != nullptr)
        return fillReservedSlot(ctx, it.grammar, pg, it.flags);
    Index empty = 0;
    TRY(storeGrammar(ctx, nullptr, it.flags, &empty));
    return record(ctx, RECORD_SLOT_AS, it.grammar, empty);
}

errorCode buildWorkList(BuildContext* ctx)
{
    while (ctx->later.count > 0) {
        const Index item = ctx->later.index[--ctx->later.count];
        TRY(buildFromWorkList(ctx, item));
    }
    return VORX_OK;
}

/* The grammar index of a complex type definition, built when needed;
 * one reached through a reference (a named type, the type of a global
 * element) while another is being built goes to the work list. */
errorCode complexTypeGrammar(BuildContext* ctx, QualifiedTreeTableEntry* def, uint32_t flags, bool byReference,
                             Index* grIndex)
{
    TreeTableEntry* c = def->entry;
    Index item = 0;
    TRY(itemOf(ctx, c, &item));
    TRY(meet(ctx, item));
    ProtoGrammar* pg = nullptr;
    if (c->loopDetection != 0) {
        /* Built, on the work list, or met again inside its own build. */
        TRY(getComplexTypeProtoGrammar(ctx, def, &pg));
        *grIndex = c->loopDetection;
        return VORX_OK;
    }
    if (byReference && ctx->building > 0)
        return buildLater(ctx, def, item, flags, grIndex);
    OwnerScope owner(ctx, item);
    {
        BuildingScope building(ctx);
        TRY(getComplexTypeProtoGrammar(ctx, def, &pg));
    }
    TRY(storeTypeGrammar(ctx, c, pg, flags, grIndex));
    ctx->items.item[item].grammar = *grIndex;
    return VORX_OK;
}

errorCode handleComplexTypeEl(BuildContext* ctx, QualifiedTreeTableEntry* ctEntry)
{
    RETURN_IF(!hasAttr(ctEntry->entry, ATTRIBUTE_NAME), VORX_INVALID_EXI_INPUT);
    QNameID q;
    TRY(declarationQName(ctx, ctEntry, true, &q));
    if (lnEntryOf(ctx->schema, q)->typeGrammar != INDEX_MAX) {
        Index item = 0;
        TRY(itemOf(ctx, ctEntry->entry, &item));
        return meet(ctx, item);
    }
    const uint32_t flags = hasNamedSubtypes(ctx, ctEntry->entry) ? GR_PROP_NAMED_SUBTYPE_OR_UNION : 0;
    Index gr = 0;
    TRY(complexTypeGrammar(ctx, ctEntry, flags, true, &gr));
    lnEntryOf(ctx->schema, q)->typeGrammar = gr;
    return VORX_OK;
}

/* The simple type of the content of a complex type with simple content,
 * given its derivation: an extension keeps its base's, a restriction
 * restricts it further. A restriction may instead give a simple type of
 * its own to a base whose content is mixed and emptiable (XML Schema
 * Structures §3.4.3, Complex Type Definition Representation OK, clause 2),
 * the ur-type included. */
errorCode simpleContentTypeId(BuildContext* ctx, QualifiedTreeTableEntry* d, Index* typeId)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    DerivationBase base;
    TRY(baseOf(ctx, d, &base));
    const bool restriction = d->entry->element == ELEMENT_RESTRICTION;
    QualifiedTreeTableEntry inlineType;
    TRY(firstChildOfKind(d, ELEMENT_SIMPLE_TYPE, &inlineType));
    Index baseId = 0;
    if (base.def.entry != nullptr && base.def.entry->element == ELEMENT_COMPLEX_TYPE) {
        QualifiedTreeTableEntry source;
        bool anyType = false;
        TRY(contentSource(ctx, &base.def, &source, &anyType));
        const QualifiedTreeTableEntry bc = firstChild(&source);
        if (!anyType && bc.entry != nullptr && bc.entry->element == ELEMENT_SIMPLE_CONTENT) {
            QualifiedTreeTableEntry bd = derivationOf(&source);
            RETURN_IF(bd.entry == nullptr, VORX_INVALID_EXI_INPUT);
            TRY(simpleContentTypeId(ctx, &bd, &baseId));
        } else {
            RETURN_IF(!restriction || inlineType.entry == nullptr, VORX_INVALID_EXI_INPUT);
            bool mixed = false, emptiable = false;
            TRY(contentMixed(ctx, &base.def, &mixed));
            uint32_t budget = EMPTIABLE_VISIT_BUDGET;
            if (mixed)
                TRY(contentEmptiable(ctx, &base.def, &budget, &emptiable));
            RETURN_IF(!emptiable, VORX_INVALID_EXI_INPUT);
        }
    } else if (base.anyType) {
        RETURN_IF(!restriction || inlineType.entry == nullptr, VORX_INVALID_EXI_INPUT);
    } else {
        TRY(getTypeId(ctx, base.name, &base.def, &baseId));
    }
    if (!restriction) {
        *typeId = baseId;
        return VORX_OK;
    }
    if (inlineType.entry != nullptr)
        TRY(getAnonymousTypeId(ctx, &inlineType, &baseId));
    return restrictSimpleType(ctx, d, baseId, typeId);
}

errorCode getSimpleContentProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* sContEntry, ProtoGrammar** sCont)
{
    QualifiedTreeTableEntry d = firstChild(sContEntry);
    RETURN_IF(d.entry == nullptr ||
                  (d.entry->element != ELEMENT_EXTENSION && d.entry->element != ELEMENT_RESTRICTION),
              VORX_INVALID_EXI_INPUT);
    Index typeId = 0;
    TRY(simpleContentTypeId(ctx, &d, &typeId));
    return simpleTypeGrammarOf(ctx, typeId, sCont);
}

/* Complex-content extension: the base's content followed by the
 * extension's own (XML Schema Structures §3.4.2). */
errorCode getExtensionComplexProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* extEntry, ProtoGrammar** ext)
{
    *ext = nullptr;
    DerivationBase base;
    TRY(baseOf(ctx, extEntry, &base));
    RETURN_IF(!base.anyType && (base.def.entry == nullptr || base.def.entry->element != ELEMENT_COMPLEX_TYPE),
              VORX_INVALID_EXI_INPUT);
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);

    ProtoGrammar* parts[2] = {nullptr, nullptr};
    if (base.anyType)
        TRY(constructInto(ctx, &parts[0], createUrTypeContentGrammar));
    else
        TRY(getContentTypeProtoGrammar(ctx, &base.def, &parts[0]));
    ProtoGuard baseGuard{parts[0]};
    TRY(getContentTypeProtoGrammar(ctx, extEntry, &parts[1]));
    ProtoGuard ownGuard{parts[1]};
    if (parts[0] == nullptr && parts[1] == nullptr)
        return VORX_OK;
    if (parts[0] == nullptr || parts[1] == nullptr) {
        *ext = parts[0] != nullptr ? baseGuard.release() : ownGuard.release();
        return VORX_OK;
    }
    return constructInto(ctx, ext, [&](ProtoGrammar* pg) { return createSequenceModelGroupsGrammar(parts, 2, pg); });
}

/* Complex-content restriction: its own content only. */
errorCode getRestrictionComplexProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* resEntry, ProtoGrammar** restr)
{
    *restr = nullptr;
    QNameID bq;
    TRY(typeQNameOf(ctx, resEntry, ATTRIBUTE_BASE, &bq));
    const bool anyType = bq.uriId == XML_SCHEMA_NAMESPACE_ID && bq.lnId == TYPE_ANY_TYPE;
    const QualifiedTreeTableEntry base = resEntry->entry->supertype;
    RETURN_IF(!anyType && (base.entry == nullptr || base.entry->element != ELEMENT_COMPLEX_TYPE),
              VORX_INVALID_EXI_INPUT);
    return getContentTypeProtoGrammar(ctx, resEntry, restr);
}

errorCode getComplexContentProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* cConEntry, ProtoGrammar** cCont)
{
    QualifiedTreeTableEntry d = firstChild(cConEntry);
    RETURN_IF(d.entry == nullptr, VORX_INVALID_EXI_INPUT);
    if (d.entry->element == ELEMENT_EXTENSION)
        return getExtensionComplexProtoGrammar(ctx, &d, cCont);
    if (d.entry->element == ELEMENT_RESTRICTION)
        return getRestrictionComplexProtoGrammar(ctx, &d, cCont);
    return VORX_INVALID_EXI_INPUT;
}

errorCode getContentTypeProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* contEntry, ProtoGrammar** content)
{
    *content = nullptr;
    QualifiedTreeTableEntry f = firstChild(contEntry);
    if (f.entry == nullptr)
        return VORX_OK;
    const bool isType = contEntry->entry->element == ELEMENT_COMPLEX_TYPE;
    switch (f.entry->element) {
    case ELEMENT_SIMPLE_CONTENT:
        RETURN_IF(!isType, VORX_INVALID_EXI_INPUT);
        return getSimpleContentProtoGrammar(ctx, &f, content);
    case ELEMENT_COMPLEX_CONTENT:
        RETURN_IF(!isType, VORX_INVALID_EXI_INPUT);
        return getComplexContentProtoGrammar(ctx, &f, content);
    case ELEMENT_SEQUENCE:
        return getSequenceProtoGrammar(ctx, &f, content);
    case ELEMENT_GROUP:
        return getGroupProtoGrammar(ctx, &f, content);
    case ELEMENT_ALL:
        return getAllProtoGrammar(ctx, &f, content);
    case ELEMENT_CHOICE:
        return getChoiceProtoGrammar(ctx, &f, content);
    case ELEMENT_ATTRIBUTE:
    case ELEMENT_ATTRIBUTE_GROUP:
    case ELEMENT_ANY_ATTRIBUTE:
        return VORX_OK;
    default:
        /* Nothing else starts the content of a complex type or of a
         * complex-content derivation (XML Schema Structures §3.4.2); a
         * simple type stands only in a simple-content restriction. */
        return VORX_INVALID_EXI_INPUT;
    }
}

/* ------------------------------------------------------ model groups */

errorCode recursiveSubsitutionGroupAdd(BuildContext* ctx, QNameIDGrIndx headQGrIndex, QNameGrTable* subsElGrTbl)
{
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    for (Index i = 0; i < subsElGrTbl->count; i++) {
        const QNameID q = subsElGrTbl->sGroupSet[i].qnameId;
        if (q.uriId == headQGrIndex.qnameId.uriId && q.lnId == headQGrIndex.qnameId.lnId)
            return VORX_OK; /* listed already: a chain that meets itself */
    }
    Index unused;
    TRY(addDynEntry(&subsElGrTbl->dynArray, &headQGrIndex, &unused));
    const SubstituteTable* st = ctx->subsTbl;
    if (st == nullptr)
        return VORX_OK;
    for (Index h = 0; h < st->count; h++) {
        const SubtGroupHead* head = &st->head[h];
        if (head->headId.uriId != headQGrIndex.qnameId.uriId || head->headId.lnId != headQGrIndex.qnameId.lnId)
            continue;
        for (Index m = 0; m < head->count; m++) {
            QualifiedTreeTableEntry member = head->substitutes[m];
            QNameIDGrIndx memberResult;
            TRY(handleElementEl(ctx, &member, TRUE, &memberResult));
            TRY(recursiveSubsitutionGroupAdd(ctx, memberResult, subsElGrTbl));
        }
        return VORX_OK;
    }
    return VORX_OK;
}

errorCode getElementTermProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* elementEntry, QNameIDGrIndx qGrIndex,
                                     ProtoGrammar** elTerm)
{
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(elementEntry->entry, &minOccurs, &maxOccurs));
    QNameGrTable set{};
    TRY(createDynArray(&set.dynArray, sizeof(QNameIDGrIndx), 10));
    DynArrayGuard setGuard{&set.dynArray};
    TRY(recursiveSubsitutionGroupAdd(ctx, qGrIndex, &set));
    ProtoGrammar* term = nullptr;
    TRY(constructInto(ctx, &term, [&](ProtoGrammar* pg) {
        return createElementTermGrammar(pg, set.sGroupSet, set.count, &ctx->schema->uriTable);
    }));
    return makeParticle(ctx, minOccurs, maxOccurs, term, elTerm);
}

errorCode getAnyProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* anyEntry, ProtoGrammar** any)
{
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(anyEntry->entry, &minOccurs, &maxOccurs));
    NsTable ns{};
    TRY(createDynArray(&ns.dynArray, sizeof(String), 5));
    DynArrayGuard nsGuard{&ns.dynArray};
    TRY(getNsList(anyEntry->treeT, attr(anyEntry->entry, ATTRIBUTE_NAMESPACE), &ns));
    /* "##other" is the pair of not and a namespace: SE(*) (EXI 1.0
     * §8.5.4.1.7), whatever else the list holds. */
    Index count = ns.count;
    for (Index i = 0; i < ns.count; i++) {
        if (stringEqualToAscii(ns.ns[i], "##any") || stringEqualToAscii(ns.ns[i], "##other"))
            count = 0;
    }
    ProtoGrammar* term = nullptr;
    TRY(constructInto(ctx, &term, [&](ProtoGrammar* pg) {
        return createWildcardTermGrammar(ns.ns, count, &ctx->schema->uriTable, pg);
    }));
    return makeParticle(ctx, minOccurs, maxOccurs, term, any);
}

/* The member grammars of a model group, one per particle child, in
 * document order. */
errorCode buildGroupMembers(BuildContext* ctx, QualifiedTreeTableEntry* group, ProtoGrammarArray* members)
{
    for (QualifiedTreeTableEntry c = firstChild(group); c.entry != nullptr; c = nextSibling(&c)) {
        ProtoGrammar* member = nullptr;
        switch (c.entry->element) {
        case ELEMENT_ELEMENT: {
            QNameIDGrIndx q;
            TRY(handleElementEl(ctx, &c, FALSE, &q));
            TRY(getElementTermProtoGrammar(ctx, &c, q, &member));
            break;
        }
        case ELEMENT_GROUP:
            TRY(getGroupProtoGrammar(ctx, &c, &member));
            break;
        case ELEMENT_CHOICE:
            TRY(getChoiceProtoGrammar(ctx, &c, &member));
            break;
        case ELEMENT_SEQUENCE:
            TRY(getSequenceProtoGrammar(ctx, &c, &member));
            break;
        case ELEMENT_ALL:
            TRY(getAllProtoGrammar(ctx, &c, &member));
            break;
        case ELEMENT_ANY:
            TRY(getAnyProtoGrammar(ctx, &c, &member));
            break;
        default:
            return VORX_INVALID_EXI_INPUT;
        }
        Index unused;
        errorCode err = addDynEntry(&members->dynArray, &member, &unused);
        if (err != VORX_OK) {
            if (member != nullptr)
                destroyProtoGrammar(member);
            return err;
        }
    }
    return VORX_OK;
}

enum class Compositor
{
    SEQUENCE,
    CHOICE,
    ALL
};

errorCode getModelGroupProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* entry, Compositor kind,
                                    ProtoGrammar** out)
{
    *out = nullptr;
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(entry->entry, &minOccurs, &maxOccurs));
    ProtoGrammarArray members{};
    TRY(createDynArray(&members.dynArray, sizeof(ProtoGrammar*), kind == Compositor::SEQUENCE ? 30 : 15));
    ProtoArrayGuard membersGuard{&members};
    TRY(buildGroupMembers(ctx, entry, &members));
    RETURN_IF(members.count > UINT32_MAX, VORX_OUT_OF_BOUND_BUFFER);
    ProtoGrammar* group = nullptr;
    TRY(constructInto(ctx, &group, [&](ProtoGrammar* pg) {
        switch (kind) {
        case Compositor::SEQUENCE:
            return createSequenceModelGroupsGrammar(members.pg, (unsigned int)members.count, pg);
        case Compositor::CHOICE:
            return createChoiceModelGroupsGrammar(&members, pg);
        case Compositor::ALL:
            return createAllModelGroupsGrammar(&members, pg);
        }
        return VORX_UNEXPECTED_ERROR;
    }));
    return makeParticle(ctx, minOccurs, maxOccurs, group, out);
}

errorCode getSequenceProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* seqEntry, ProtoGrammar** seq)
{
    return getModelGroupProtoGrammar(ctx, seqEntry, Compositor::SEQUENCE, seq);
}

errorCode getChoiceProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* chEntry, ProtoGrammar** choice)
{
    return getModelGroupProtoGrammar(ctx, chEntry, Compositor::CHOICE, choice);
}

errorCode getAllProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* allEntry, ProtoGrammar** all)
{
    return getModelGroupProtoGrammar(ctx, allEntry, Compositor::ALL, all);
}

errorCode getGroupProtoGrammar(BuildContext* ctx, QualifiedTreeTableEntry* grEntry, ProtoGrammar** group)
{
    *group = nullptr;
    int minOccurs = 1, maxOccurs = 1;
    TRY(readOccurrences(grEntry->entry, &minOccurs, &maxOccurs));
    QualifiedTreeTableEntry def = grEntry->entry->child;
    RETURN_IF(def.entry == nullptr || def.entry->element != ELEMENT_GROUP, VORX_INVALID_EXI_INPUT);
    QualifiedTreeTableEntry body = firstChild(&def);
    RETURN_IF(body.entry == nullptr, VORX_INVALID_EXI_INPUT);
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    ProtoGrammar* inner = nullptr;
    switch (body.entry->element) {
    case ELEMENT_SEQUENCE:
        TRY(getSequenceProtoGrammar(ctx, &body, &inner));
        break;
    case ELEMENT_CHOICE:
        TRY(getChoiceProtoGrammar(ctx, &body, &inner));
        break;
    case ELEMENT_ALL:
        TRY(getAllProtoGrammar(ctx, &body, &inner));
        break;
    default:
        return VORX_INVALID_EXI_INPUT;
    }
    return makeParticle(ctx, minOccurs, maxOccurs, inner, group);
}

/* --------------------------------------------------- element declarations */

/* The type definition among an element declaration's children (after
 * resolution the definition its type names); identity constraints
 * (key, unique, keyref) beside it are not part of its grammar. */
QualifiedTreeTableEntry typeDefinitionChild(const QualifiedTreeTableEntry* e)
{
    for (QualifiedTreeTableEntry c = firstChild(e); c.entry != nullptr; c = nextSibling(&c)) {
        if (isTypeDefinition(c.entry))
            return c;
    }
    return QualifiedTreeTableEntry{nullptr, nullptr};
}

errorCode anyTypeGrammar(BuildContext* ctx, Index* grIndex)
{
    *grIndex = ctx->schema->uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable.ln[TYPE_ANY_TYPE].typeGrammar;
    RETURN_IF(*grIndex == INDEX_MAX, VORX_UNEXPECTED_ERROR);
    return VORX_OK;
}

/* The grammar of an element declaration's type, before its own flags. */
errorCode elementTypeGrammar(BuildContext* ctx, QualifiedTreeTableEntry* e, bool isGlobal, Index* grIndex)
{
    if (hasAttr(e->entry, ATTRIBUTE_TYPE)) {
        QNameID tq;
        TRY(typeQNameOf(ctx, e, ATTRIBUTE_TYPE, &tq));
        QualifiedTreeTableEntry def = e->entry->child;
        const Index known = lnEntryOf(ctx->schema, tq)->typeGrammar;
        if (known != INDEX_MAX) {
            if (def.entry != nullptr && isTypeDefinition(def.entry)) {
                Index item = 0;
                TRY(itemOf(ctx, def.entry, &item));
                TRY(meet(ctx, item));
            }
            *grIndex = known;
            return VORX_OK;
        }
        RETURN_IF(def.entry == nullptr, VORX_INVALID_EXI_INPUT);
        if (def.entry->element == ELEMENT_SIMPLE_TYPE)
            TRY(handleSimpleTypeEl(ctx, &def));
        else if (def.entry->element == ELEMENT_COMPLEX_TYPE)
            TRY(handleComplexTypeEl(ctx, &def));
        else
            return VORX_UNEXPECTED_ERROR;
        *grIndex = lnEntryOf(ctx->schema, tq)->typeGrammar;
        RETURN_IF(*grIndex == INDEX_MAX, VORX_UNEXPECTED_ERROR);
        return VORX_OK;
    }
    QualifiedTreeTableEntry def = typeDefinitionChild(e);
    if (def.entry == nullptr)
        return anyTypeGrammar(ctx, grIndex);
    if (def.entry->element == ELEMENT_SIMPLE_TYPE)
        return storeSimpleTypeGrammar(ctx, &def, 0, grIndex);
    return complexTypeGrammar(ctx, &def, 0, isGlobal, grIndex);
}

errorCode handleElementEl(BuildContext* ctx, QualifiedTreeTableEntry* treeTEntry, boolean isGlobal,
                          QNameIDGrIndx* qNmGrIndex)
{
    TreeTableEntry* e = treeTEntry->entry;
    DepthGuard depth(ctx);
    RETURN_IF(depth.exceeded(), VORX_OUT_OF_BOUND_BUFFER);
    if (!hasAttr(e, ATTRIBUTE_NAME)) {
        QualifiedTreeTableEntry target;
        FORWARD_IF_ERROR(referencedDeclaration(treeTEntry, isGlobal, &target));
        return handleElementEl(ctx, &target, TRUE, qNmGrIndex);
    }
    QNameID q;
    TRY(declarationQName(ctx, treeTEntry, isGlobal, &q));
    qNmGrIndex->qnameId = q;
    Index item = ctx->owner;
    if (isGlobal) {
        TRY(itemOf(ctx, e, &item));
        TRY(meet(ctx, item));
        if (lnEntryOf(ctx->schema, q)->elemGrammar != INDEX_MAX) {
            qNmGrIndex->grIndex = lnEntryOf(ctx->schema, q)->elemGrammar;
            return VORX_OK;
        }
        /* Met again inside its own build: what it meets now belongs to
         * the build that met it. */
        if (ctx->items.item[item].building)
            item = ctx->owner;
        else
            ctx->items.item[item].building = 1;
    }
    OwnerScope owner(ctx, item);

    Index typeGr = 0;
    TRY(elementTypeGrammar(ctx, treeTEntry, isGlobal, &typeGr));
    /* The nillable flag belongs to the declaration (EXI 1.0 §8.5.4.4.2). */
    const bool nillable = isTrue(attr(e, ATTRIBUTE_NILLABLE));
    Index gr = typeGr;
    if (nillable)
        TRY(flaggedGrammar(ctx, typeGr, GR_PROP_NILLABLE, &gr));
    qNmGrIndex->grIndex = gr;
    if (isGlobal) {
        lnEntryOf(ctx->schema, q)->elemGrammar = gr;
        if (e->loopDetection == 0) {
            Index unused;
            TRY(addDynEntry(&ctx->gElTbl.dynArray, &q, &unused));
            e->loopDetection = INDEX_MAX;
        }
    }
    return VORX_OK;
}

/* ------------------------------------------------- build order replay */

enum : unsigned char
{
    REPLAY_NOT_MET,
    REPLAY_BUILDING,
    REPLAY_MET_AGAIN, /* an element met again inside its own build */
    REPLAY_DONE
};

struct ReplayFrame
{
    Index item;
    Index next; /* position in `order` */
    Index end;
};

/* Working tables of the replay, all freed together. */
struct Replay
{
    Index* gmap = nullptr;        /* build index - firstGrammar -> final index */
    unsigned char* dropped = nullptr; /* a slot that stood for another grammar */
    Index* smap = nullptr;        /* likewise for simple types */
    Index* start = nullptr;       /* per item, its first record in `order` */
    Index* order = nullptr;       /* records grouped by owner, in build order */
    unsigned char* state = nullptr;
    ReplayFrame* frames = nullptr;
    Index* variantKeys = nullptr; /* final base, flags, final index */
    ~Replay()
    {
        memFree(gmap);
        memFree(dropped);
        memFree(smap);
        memFree(start);
        memFree(order);
        memFree(state);
        memFree(frames);
        memFree(variantKeys);
    }
};

template <typename T>
errorCode allocArray(T** out, Index n)
{
    RETURN_IF(n > SIZE_MAX / sizeof(T) - 1, VORX_MEMORY_ALLOCATION_ERROR);
    *out = static_cast<T*>(memAllocateZeroed(n + 1, sizeof(T)));
    RETURN_IF(*out == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
    return VORX_OK;
}

struct ReplayState
{
    BuildContext* ctx;
    Replay* r;
    Index firstG;
    Index nextG;
    Index firstS;
    Index nextS;
    Index frameCount;
    Index variantCount;
};

/* An index as it stands after the replay: below first it was there before
 * this build, else the map gives it; an index the replay did not place is
 * an internal fault, never handed on. */
errorCode finalIndex(Index i, Index first, Index count, const Index* map, Index* out)
{
    if (i < first) {
        *out = i;
        return VORX_OK;
    }
    RETURN_IF(i - first >= count - first, VORX_UNEXPECTED_ERROR);
    *out = map[i - first];
    RETURN_IF(*out == INDEX_MAX, VORX_UNEXPECTED_ERROR);
    return VORX_OK;
}

errorCode finalGrammar(const ReplayState* rs, Index g, Index* out)
{
    return finalIndex(g, rs->firstG, rs->ctx->schema->grammarTable.count, rs->r->gmap, out);
}

errorCode finalType(const ReplayState* rs, Index t, Index* out)
{
    return finalIndex(t, rs->firstS, rs->ctx->schema->simpleTypeTable.count, rs->r->smap, out);
}

void pushFrame(ReplayState* rs, Index item)
{
    rs->r->frames[rs->frameCount++] = ReplayFrame{item, rs->r->start[item], rs->r->start[item + 1]};
}

/* What the descending build does where it meets `item`. */
errorCode replayMeeting(ReplayState* rs, Index item)
{
    const BuildItem& it = rs->ctx->items.item[item];
    unsigned char& state = rs->r->state[item];
    Index* gmap = rs->r->gmap;
    switch (it.kind) {
    case ITEM_EMPTY:
        if (state == REPLAY_NOT_MET)
            gmap[it.grammar - rs->firstG] = rs->nextG++;
        state = REPLAY_DONE;
        return VORX_OK;
    case ITEM_VARIANT: {
        if (state != REPLAY_NOT_MET)
            return VORX_OK;
        state = REPLAY_DONE;
        /* Variants of two slots that both stand for one grammar are one. */
        Index base = 0;
        TRY(finalGrammar(rs, it.base, &base));
        Index* keys = rs->r->variantKeys;
        for (Index v = 0; v < rs->variantCount; v++) {
            if (keys[3 * v] == base && keys[3 * v + 1] == it.flags) {
                gmap[it.grammar - rs->firstG] = keys[3 * v + 2];
                rs->r->dropped[it.grammar - rs->firstG] = 1;
                return VORX_OK;
            }
        }
        const Index v = rs->variantCount++;
        keys[3 * v] = base;
        keys[3 * v + 1] = it.flags;
        keys[3 * v + 2] = gmap[it.grammar - rs->firstG] = rs->nextG++;
        return VORX_OK;
    }
    default:
        break;
    }
    if (state == REPLAY_NOT_MET) {
        state = REPLAY_BUILDING;
        pushFrame(rs, item);
    } else if (state == REPLAY_BUILDING && it.kind == ITEM_COMPLEX) {
        /* Met again inside its own build: its slot takes the next index. */
        RETURN_IF(it.grammar < rs->firstG || it.grammar == INDEX_MAX, VORX_UNEXPECTED_ERROR);
        Index& g = gmap[it.grammar - rs->firstG];
        if (g == INDEX_MAX)
            g = rs->nextG++;
    } else if (state == REPLAY_BUILDING && it.kind == ITEM_ELEMENT) {
        /* Met again inside its own build: it is declared there, with the
         * slot of its type. */
        state = REPLAY_MET_AGAIN;
        pushFrame(rs, item);
    }
    return VORX_OK;
}

errorCode replayRecords(ReplayState* rs)
{
    const BuildRecordTable& records = rs->ctx->records;
    Replay* r = rs->r;
    pushFrame(rs, 0);
    while (rs->frameCount > 0) {
        ReplayFrame& f = r->frames[rs->frameCount - 1];
        if (f.next == f.end) {
            r->state[f.item] = REPLAY_DONE;
            rs->frameCount--;
            continue;
        }
        const BuildRecord& ev = records.entry[r->order[f.next++]];
        switch (ev.kind) {
        case RECORD_GRAMMAR_STORED:
            if (r->gmap[ev.a - rs->firstG] == INDEX_MAX)
                r->gmap[ev.a - rs->firstG] = rs->nextG++;
            break;
        case RECORD_TYPE_STORED:
            r->smap[ev.a - rs->firstS] = rs->nextS++;
            break;
        case RECORD_SLOT_AS: {
            Index g = 0;
            TRY(finalGrammar(rs, ev.b, &g));
            r->gmap[ev.a - rs->firstG] = g;
            r->dropped[ev.a - rs->firstG] = 1;
            break;
        }
        case RECORD_MET:
            TRY(replayMeeting(rs, ev.a));
            break;
        default:
            return VORX_UNEXPECTED_ERROR;
        }
    }
    return VORX_OK;
}

/* Every grammar and simple type built has one final index, and the final
 * indices follow on from the first ones without a gap. */
errorCode checkReplay(const ReplayState* rs, Index builtG, Index builtS)
{
    Replay* r = rs->r;
    unsigned char* seen = nullptr;
    const Index finalG = rs->nextG - rs->firstG;
    TRY(allocArray(&seen, finalG > builtS ? finalG : builtS));
    errorCode err = VORX_OK;
    Index kept = 0;
    for (Index k = 0; err == VORX_OK && k < builtG; k++) {
        const Index g = r->gmap[k];
        if (g == INDEX_MAX || g < rs->firstG || g >= rs->nextG)
            err = VORX_UNEXPECTED_ERROR;
        else if (!r->dropped[k] && seen[g - rs->firstG]++ != 0)
            err = VORX_UNEXPECTED_ERROR;
        kept += r->dropped[k] ? 0 : 1;
    }
    if (err == VORX_OK && kept != finalG)
        err = VORX_UNEXPECTED_ERROR;
    std::memset(seen, 0, (finalG > builtS ? finalG : builtS) + 1);
    for (Index k = 0; err == VORX_OK && k < builtS; k++) {
        const Index t = r->smap[k];
        if (t == INDEX_MAX || t < rs->firstS || t - rs->firstS >= builtS || seen[t - rs->firstS]++ != 0)
            err = VORX_UNEXPECTED_ERROR;
    }
    memFree(seen);
    return err;
}

/* Grammar indices in productions: SE(qname) names an element's grammar,
 * a typed AT(qname) or CH a simple type. */
errorCode renumberProductions(const ReplayState* rs, EXIGrammar* g)
{
    for (Index i = 0; i < g->count; i++) {
        GrammarRule* rule = &g->rule[i];
        for (Index k = 0; k < rule->pCount; k++) {
            Production* p = &rule->production[k];
            if (p->typeId == INDEX_MAX)
                continue;
            const EventType ev = GET_PROD_EXI_EVENT(p->content);
            if (ev == EVENT_SE_QNAME)
                TRY(finalGrammar(rs, p->typeId, &p->typeId));
            else if (ev == EVENT_AT_QNAME || ev == EVENT_CH)
                TRY(finalType(rs, p->typeId, &p->typeId));
        }
    }
    return VORX_OK;
}

/* Moves entries [first, first + built) of an array to their final places
 * by map (entries whose `skip` is set are left out). */
template <typename T>
errorCode permute(T* entries, Index first, Index built, Index finalCount, const Index* map,
                  const unsigned char* skip)
{
    T* moved = nullptr;
    TRY(allocArray(&moved, finalCount));
    for (Index k = 0; k < built; k++) {
        if (skip == nullptr || !skip[k])
            moved[map[k] - first] = entries[first + k];
    }
    std::memcpy(static_cast<void*>(entries + first), moved, finalCount * sizeof(T));
    memFree(moved);
    return VORX_OK;
}

errorCode applyReplay(ReplayState* rs, Index builtG, Index builtS)
{
    BuildContext* ctx = rs->ctx;
    VORXSchema* schema = ctx->schema;
    Replay* r = rs->r;
    /* Productions first, once per rule array: a variant shares its
     * base's. */
    unsigned char* variant = nullptr;
    TRY(allocArray(&variant, builtG));
    for (Index v = 0; v < ctx->variants.count; v++)
        variant[ctx->variants.variant[v].variant - rs->firstG] = 1;
    errorCode err = VORX_OK;
    for (Index k = 0; err == VORX_OK && k < builtG; k++) {
        EXIGrammar* g = &schema->grammarTable.grammar[rs->firstG + k];
        if (!variant[k] && !r->dropped[k] && g->rule != static_grammar_empty.rule)
            err = renumberProductions(rs, g);
    }
    memFree(variant);
    TRY(err);

    SimpleType* types = schema->simpleTypeTable.sType;
    for (Index k = 0; k < builtS; k++) {
        SimpleType* t = &types[rs->firstS + k];
        if (GET_EXI_TYPE(t->content) == VALUE_TYPE_LIST) {
            Index item = 0;
            TRY(finalType(rs, t->length, &item));
            t->length = (uint32_t)item;
        }
    }
    for (Index i = 0; i < schema->enumTable.count; i++)
        TRY(finalType(rs, schema->enumTable.enumDef[i].typeId, &schema->enumTable.enumDef[i].typeId));
    for (Index i = 0; i < schema->globalAttrTable.count; i++)
        TRY(finalType(rs, schema->globalAttrTable.attr[i].typeId, &schema->globalAttrTable.attr[i].typeId));
    for (SmallIndex u = 0; u < schema->uriTable.count; u++) {
        LnTable* lt = &schema->uriTable.uri[u].lnTable;
        for (Index l = 0; l < lt->count; l++) {
            if (lt->ln[l].elemGrammar != INDEX_MAX)
                TRY(finalGrammar(rs, lt->ln[l].elemGrammar, &lt->ln[l].elemGrammar));
            if (lt->ln[l].typeGrammar != INDEX_MAX)
                TRY(finalGrammar(rs, lt->ln[l].typeGrammar, &lt->ln[l].typeGrammar));
        }
    }
    for (Index v = 0; v < ctx->variants.count; v++) {
        GrammarVariant* gv = &ctx->variants.variant[v];
        TRY(finalGrammar(rs, gv->base, &gv->base));
        TRY(finalGrammar(rs, gv->variant, &gv->variant));
    }
    if (ctx->emptyGrIndex != INDEX_MAX)
        TRY(finalGrammar(rs, ctx->emptyGrIndex, &ctx->emptyGrIndex));

    const Index finalG = rs->nextG - rs->firstG;
    TRY(permute(schema->grammarTable.grammar, rs->firstG, builtG, finalG, r->gmap, r->dropped));
    schema->grammarTable.count = rs->nextG;
    TRY(permute(types, rs->firstS, builtS, builtS, r->smap, nullptr));
    return VORX_OK;
}

/* Gives every grammar and simple type of the conversion the index that a
 * build descending into each reference where it is first met would give
 * it (see BuildContext), and drops the slots that stood for the shared
 * empty grammar. */
errorCode renumberInBuildOrder(BuildContext* ctx)
{
    VORXSchema* schema = ctx->schema;
    const Index builtG = schema->grammarTable.count - ctx->firstGrammar;
    const Index builtS = schema->simpleTypeTable.count - ctx->firstSimpleType;
    const Index items = ctx->items.count;
    const Index records = ctx->records.count;
    Replay r;
    TRY(allocArray(&r.gmap, builtG));
    TRY(allocArray(&r.dropped, builtG));
    TRY(allocArray(&r.smap, builtS));
    TRY(allocArray(&r.start, items + 1));
    TRY(allocArray(&r.order, records));
    TRY(allocArray(&r.state, items));
    RETURN_IF(items > (INDEX_MAX - 1) / 2, VORX_MEMORY_ALLOCATION_ERROR);
    TRY(allocArray(&r.frames, 2 * items + 1));
    RETURN_IF(ctx->variants.count > INDEX_MAX / 3, VORX_MEMORY_ALLOCATION_ERROR);
    TRY(allocArray(&r.variantKeys, 3 * ctx->variants.count));
    for (Index k = 0; k < builtG; k++)
        r.gmap[k] = INDEX_MAX;
    for (Index k = 0; k < builtS; k++)
        r.smap[k] = INDEX_MAX;
    /* Records grouped by owner, each group in build order. */
    for (Index e = 0; e < records; e++)
        r.start[ctx->records.entry[e].owner + 1]++;
    for (Index i = 0; i < items; i++)
        r.start[i + 1] += r.start[i];
    for (Index e = 0; e < records; e++) {
        const BuildRecord& ev = ctx->records.entry[e];
        const bool grammarEvent = ev.kind == RECORD_GRAMMAR_STORED || ev.kind == RECORD_SLOT_AS;
        RETURN_IF(grammarEvent && (ev.a < ctx->firstGrammar || ev.a - ctx->firstGrammar >= builtG),
                  VORX_UNEXPECTED_ERROR);
        RETURN_IF(ev.kind == RECORD_TYPE_STORED &&
                      (ev.a < ctx->firstSimpleType || ev.a - ctx->firstSimpleType >= builtS),
                  VORX_UNEXPECTED_ERROR);
        RETURN_IF(ev.kind == RECORD_MET && ev.a >= items, VORX_UNEXPECTED_ERROR);
        r.order[r.start[ev.owner]++] = e;
    }
    for (Index i = items; i > 0; i--)
        r.start[i] = r.start[i - 1];
    r.start[0] = 0;

    ReplayState rs{ctx, &r, ctx->firstGrammar, ctx->firstGrammar, ctx->firstSimpleType, ctx->firstSimpleType, 0, 0};
    TRY(replayRecords(&rs));
    TRY(checkReplay(&rs, builtG, builtS));
    return applyReplay(&rs, builtG, builtS);
}

/* ------------------------------------------------------------- driver */

errorCode addSubtypeBase(BuildContext* ctx, const TreeTableEntry* e)
{
    Index unused;
    TRY(addDynEntry(&ctx->subtypeBases.dynArray, &e, &unused));
    return VORX_OK;
}

/* Marks every type that a named type derives from: before anything is
 * built, so that each grammar is stored with its flag and every element
 * that shares it sees the flag. */
errorCode markNamedSubtypeBases(BuildContext* ctx, TreeTable** treeT, unsigned count)
{
    for (unsigned t = 0; t < count; t++) {
        for (Index i = 0; i < treeT[t]->count; i++) {
            QualifiedTreeTableEntry def{treeT[t], &treeT[t]->tree[i]};
            if (!isTypeDefinition(def.entry) || !hasAttr(def.entry, ATTRIBUTE_NAME))
                continue;
            QualifiedTreeTableEntry d{nullptr, nullptr};
            if (def.entry->element == ELEMENT_SIMPLE_TYPE) {
                const QualifiedTreeTableEntry c = firstChild(&def);
                if (c.entry != nullptr && c.entry->element == ELEMENT_RESTRICTION)
                    d = c;
            } else {
                d = derivationOf(&def);
            }
            if (d.entry == nullptr || !hasAttr(d.entry, ATTRIBUTE_BASE))
                continue;
            if (d.entry->supertype.entry != nullptr) {
                TRY(addSubtypeBase(ctx, d.entry->supertype.entry));
                continue;
            }
            QNameID bq;
            TRY(typeQNameOf(ctx, &d, ATTRIBUTE_BASE, &bq));
            if (isBuiltInType(bq)) {
                const Index g = lnEntryOf(ctx->schema, bq)->typeGrammar;
                if (g < ctx->schema->grammarTable.count)
                    ctx->schema->grammarTable.grammar[g].props |= GR_PROP_NAMED_SUBTYPE_OR_UNION;
            }
        }
    }
    std::sort(ctx->subtypeBases.entry, ctx->subtypeBases.entry + ctx->subtypeBases.count);
    return VORX_OK;
}

/* A global attribute declaration types the attributes that wildcards take
 * (EXI 1.0 §8.5.4.1.3.2). */
errorCode recordGlobalAttribute(BuildContext* ctx, QualifiedTreeTableEntry* a)
{
    RETURN_IF(!hasAttr(a->entry, ATTRIBUTE_NAME), VORX_INVALID_EXI_INPUT);
    GlobalAttribute g{};
    TRY(declarationQName(ctx, a, true, &g.qnameId));
    g.typeId = TYPE_ANY_SIMPLE_TYPE;
    QualifiedTreeTableEntry child = a->entry->child;
    if (hasAttr(a->entry, ATTRIBUTE_TYPE)) {
        QNameID tq;
        TRY(typeQNameOf(ctx, a, ATTRIBUTE_TYPE, &tq));
        TRY(getTypeId(ctx, tq, &child, &g.typeId));
    } else if (child.entry != nullptr) {
        TRY(getAnonymousTypeId(ctx, &child, &g.typeId));
    }
    Index unused;
    TRY(addDynEntry(&ctx->schema->globalAttrTable.dynArray, &g, &unused));
    return VORX_OK;
}

void sortGlobalAttributes(VORXSchema* schema)
{
    GlobalAttribute* first = schema->globalAttrTable.attr;
    std::stable_sort(first, first + schema->globalAttrTable.count, [](const GlobalAttribute& a, const GlobalAttribute& b) {
        return a.qnameId.uriId < b.qnameId.uriId || (a.qnameId.uriId == b.qnameId.uriId && a.qnameId.lnId < b.qnameId.lnId);
    });
}

enum : unsigned char
{
    EARLY_NOT_YET,
    EARLY_WAITING, /* for the simple types it derives from */
    EARLY_BUILT,
    EARLY_LEFT     /* in a cycle of derivations, which the driver refuses */
};

bool isDeclaration(const TreeTableEntry* e)
{
    return e->element == ELEMENT_ELEMENT || e->element == ELEMENT_ATTRIBUTE || e->element == ELEMENT_GROUP ||
           e->element == ELEMENT_ATTRIBUTE_GROUP;
}

/* The first named simple type that the definitions below `e` derive
 * from or list and that buildSimpleTypesFirst has not built. */
errorCode firstUnbuiltBase(BuildContext* ctx, const TreeTableEntry* e, unsigned depth, QualifiedTreeTableEntry* out)
{
    for (QualifiedTreeTableEntry c = e->child; c.entry != nullptr && out->entry == nullptr; c = nextSibling(&c)) {
        const QualifiedTreeTableEntry base = c.entry->supertype;
        if (base.entry != nullptr && base.entry->element == ELEMENT_SIMPLE_TYPE) {
            Index item = 0;
            TRY(itemOf(ctx, base.entry, &item));
            if (ctx->items.item[item].early != EARLY_BUILT) {
                *out = base;
                return VORX_OK;
            }
        }
        if (!isDeclaration(c.entry) && depth < MAX_BUILD_DEPTH)
            TRY(firstUnbuiltBase(ctx, c.entry, depth + 1, out));
    }
    return VORX_OK;
}

/* Builds every named simple type after the named simple types it derives
 * from or lists, so that none is built inside another and a chain of
 * derivations adds nothing to the depth of a build; the build records
 * keep the order of the descending build. Types whose bases form a cycle
 * are left to the driver, which refuses them where it meets them. */
errorCode buildSimpleTypesFirst(BuildContext* ctx, TreeTable** treeT, unsigned count)
{
    struct Waiting
    {
        DynArray dynArray;
        QualifiedTreeTableEntry* entry;
        Index count;
    } waiting{};
    TRY(createDynArray(&waiting.dynArray, sizeof(QualifiedTreeTableEntry), 50));
    DynArrayGuard guard{&waiting.dynArray};
    auto leaveAll = [&]() {
        for (Index i = 0; i < waiting.count; i++)
            ctx->items.item[waiting.entry[i].entry->buildItem].early = EARLY_LEFT;
        waiting.count = 0;
    };
    for (unsigned t = 0; t < count; t++) {
        for (Index i = 0; i < treeT[t]->count; i++) {
            QualifiedTreeTableEntry s{treeT[t], &treeT[t]->tree[i]};
            if (s.entry->element != ELEMENT_SIMPLE_TYPE || !hasAttr(s.entry, ATTRIBUTE_NAME))
                continue;
            Index item = 0;
            TRY(itemOf(ctx, s.entry, &item));
            if (ctx->items.item[item].early != EARLY_NOT_YET)
                continue;
            ctx->items.item[item].early = EARLY_WAITING;
            Index unused;
            TRY(addDynEntry(&waiting.dynArray, &s, &unused));
            while (waiting.count > 0) {
                QualifiedTreeTableEntry x = waiting.entry[waiting.count - 1];
                QualifiedTreeTableEntry base{nullptr, nullptr};
                TRY(firstUnbuiltBase(ctx, x.entry, 0, &base));
                if (base.entry != nullptr) {
                    BuildItem* b = &ctx->items.item[base.entry->buildItem];
                    if (b->early != EARLY_NOT_YET) {
                        leaveAll();
                        break;
                    }
                    b->early = EARLY_WAITING;
                    TRY(addDynEntry(&waiting.dynArray, &base, &unused));
                    continue;
                }
                const Index xItem = x.entry->buildItem;
                {
                    /* It meets itself first, which replays as nothing. */
                    OwnerScope owner(ctx, xItem);
                    TRY(handleSimpleTypeEl(ctx, &x));
                }
                ctx->items.item[xItem].early = EARLY_BUILT;
                waiting.count--;
            }
        }
    }
    return VORX_OK;
}

errorCode convertGlobalEntries(BuildContext* ctx, TreeTable** treeT, unsigned count)
{
    for (unsigned t = 0; t < count; t++) {
        for (Index i = 0; i < treeT[t]->count; i++) {
            QualifiedTreeTableEntry q{treeT[t], &treeT[t]->tree[i]};
            switch (q.entry->element) {
            case ELEMENT_ELEMENT: {
                QNameIDGrIndx unused;
                TRY(handleElementEl(ctx, &q, TRUE, &unused));
                break;
            }
            case ELEMENT_COMPLEX_TYPE:
                TRY(handleComplexTypeEl(ctx, &q));
                break;
            case ELEMENT_SIMPLE_TYPE:
                TRY(handleSimpleTypeEl(ctx, &q));
                break;
            case ELEMENT_ATTRIBUTE:
                TRY(recordGlobalAttribute(ctx, &q));
                break;
            case ELEMENT_GROUP:
            case ELEMENT_IMPORT:
            case ELEMENT_ATTRIBUTE_GROUP:
            case ELEMENT_NOTATION:
            case ELEMENT_INCLUDE:
            case ELEMENT_REDEFINE:
                break; /* converted where they are used */
            default:
                return VORX_INVALID_EXI_INPUT;
            }
            TRY(buildWorkList(ctx));
        }
    }
    return VORX_OK;
}

void sortGlobalElemQnameTable(GlobalElemQNameTable* gElTbl, UriTable* uris)
{
    std::stable_sort(gElTbl->qname, gElTbl->qname + gElTbl->count,
                     [uris](const QNameID& a, const QNameID& b) { return compareQNameID(&a, &b, uris) < 0; });
}

void sortEnumTable(VORXSchema* schema)
{
    EnumDefinition* first = schema->enumTable.enumDef;
    std::stable_sort(first, first + schema->enumTable.count,
                     [](const EnumDefinition& a, const EnumDefinition& b) { return a.typeId < b.typeId; });
}

void recordStaticPart(VORXSchema* schema)
{
    schema->staticGrCount = schema->grammarTable.count;
    UriTable* u = &schema->uriTable;
    u->dynArray.chunkEntries = u->count;
    for (SmallIndex i = 0; i < u->count; i++) {
        u->uri[i].lnTable.dynArray.chunkEntries = u->uri[i].lnTable.count;
        u->uri[i].pfxTable.dynArray.chunkEntries = u->uri[i].pfxTable.count;
    }
}

errorCode initBuildContext(BuildContext* ctx, VORXSchema* schema, SubstituteTable* subsTbl)
{
    *ctx = BuildContext{};
    ctx->schema = schema;
    ctx->subsTbl = subsTbl;
    ctx->emptyGrIndex = INDEX_MAX;
    TRY(initAllocList(&ctx->tmpMemList));
    TRY(createDynArray(&ctx->gElTbl.dynArray, sizeof(QNameID), 200));
    TRY(createDynArray(&ctx->variants.dynArray, sizeof(GrammarVariant), 20));
    TRY(createDynArray(&ctx->subtypeBases.dynArray, sizeof(const TreeTableEntry*), 20));
    TRY(createDynArray(&ctx->typeKinds.dynArray, sizeof(unsigned char), 50));
    TRY(createDynArray(&ctx->items.dynArray, sizeof(BuildItem), 1000));
    TRY(createDynArray(&ctx->records.dynArray, sizeof(BuildRecord), 4000));
    TRY(createDynArray(&ctx->later.dynArray, sizeof(Index), 200));
    Index root = 0;
    TRY(addItem(ctx, ITEM_ROOT, &root));
    ctx->owner = root;
    ctx->firstGrammar = schema->grammarTable.count;
    ctx->firstSimpleType = schema->simpleTypeTable.count;
    if (schema->globalAttrTable.dynArray.entrySize == 0)
        TRY(createDynArray(&schema->globalAttrTable.dynArray, sizeof(GlobalAttribute), 10));
    return VORX_OK;
}

void releaseBuildContext(BuildContext* ctx)
{
    destroyDynArray(&ctx->gElTbl.dynArray);
    destroyDynArray(&ctx->variants.dynArray);
    destroyDynArray(&ctx->subtypeBases.dynArray);
    destroyDynArray(&ctx->typeKinds.dynArray);
    destroyDynArray(&ctx->items.dynArray);
    destroyDynArray(&ctx->records.dynArray);
    destroyDynArray(&ctx->later.dynArray);
    freeAllocList(&ctx->tmpMemList);
}

errorCode convertAll(BuildContext* ctx, TreeTable** treeT, unsigned count)
{
    TRY(markNamedSubtypeBases(ctx, treeT, count));
    TRY(buildSimpleTypesFirst(ctx, treeT, count));
    TRY(convertGlobalEntries(ctx, treeT, count));
    TRY(renumberInBuildOrder(ctx));
    syncVariants(ctx);
    sortGlobalElemQnameTable(&ctx->gElTbl, &ctx->schema->uriTable);
    TRY(createDocGrammar(ctx->schema, ctx->gElTbl.qname, ctx->gElTbl.count));
    sortEnumTable(ctx->schema);
    sortGlobalAttributes(ctx->schema);
    recordStaticPart(ctx->schema);
    return VORX_OK;
}

} // namespace

errorCode convertTreeTablesToVorxSchema(TreeTable** treeT, unsigned int count, VORXSchema* schema,
                                        SubstituteTable* subsTbl)
{
    BuildContext ctx;
    errorCode err = initBuildContext(&ctx, schema, subsTbl);
    if (err == VORX_OK)
        err = convertAll(&ctx, treeT, count);
    releaseBuildContext(&ctx);
    return err;
}
