#include "treeTableSchema.h"

#include <initializer_list>

#include "dynamicArray.h"
#include "hashtable.h"
#include "sTables.h"
#include "stringManipulate.h"

#define SUBSTITUTES_CHUNK 5
#define WORK_LIST_CHUNK 16
/* Buckets of the table of schemaLocations met, which holds few. */
#define LOCATION_TABLE_SIZE 64

namespace {

/* ------------------------------------------------ includes and imports */

boolean someOtherTableHasNamespace(TreeTable** treeT, unsigned int count, unsigned int self, const String& ns)
{
    for (unsigned int j = 0; j < count; j++)
        if (j != self && stringEqual(treeT[j]->globalDefs.targetNs, ns))
            return TRUE;
    return FALSE;
}

/* The other tables with table self's target namespace, counted up to
 * `enough`. */
unsigned int countSameNamespace(TreeTable** treeT, unsigned int count, unsigned int self, unsigned int enough)
{
    unsigned int found = 0;
    for (unsigned int j = 0; j < count && found < enough; j++)
        if (j != self && stringEqual(treeT[j]->globalDefs.targetNs, treeT[self]->globalDefs.targetNs))
            found++;
    return found;
}

boolean hasTargetNamespace(const TreeTable* treeT)
{
    return !isStringEmpty(&treeT->globalDefs.targetNs);
}

/* Whether one of the tables from `first` to `end` (exclusive) has no
 * target namespace. */
boolean someWithoutTargetNamespace(TreeTable** treeT, unsigned int first, unsigned int end)
{
    for (unsigned int j = first; j < end; j++)
        if (!hasTargetNamespace(treeT[j]))
            return TRUE;
    return FALSE;
}

/* Includes, imports and redefines precede a document's definitions, with
 * annotations among them (XML Schema 1.0 Structures §3.15.2). */
boolean isCompositionEntry(ElemEnum kind)
{
    return kind == ELEMENT_INCLUDE || kind == ELEMENT_IMPORT || kind == ELEMENT_REDEFINE || kind == ELEMENT_ANNOTATION;
}

boolean includesDocument(const TreeTableEntry& e)
{
    return e.element == ELEMENT_INCLUDE || e.element == ELEMENT_REDEFINE;
}

/* Whether an entry may bring in a document without target namespace that
 * keeps that state: an import without namespace, or an include by a
 * document without one. */
boolean bringsInEmptyNamespace(const TreeTable* t, const TreeTableEntry& e)
{
    if (e.element == ELEMENT_IMPORT)
        return isStringEmpty(&e.attributePointers[ATTRIBUTE_NAMESPACE]);
    return includesDocument(e) && !hasTargetNamespace(t);
}

/* A table of the schemaLocations met; its keys borrow the tree tables'
 * copies. */
struct LocationSet
{
    hashtable* seen = nullptr;
    ~LocationSet()
    {
        if (seen != nullptr)
            hashtable_destroy(seen);
    }
    errorCode create()
    {
        seen = create_hashtable(LOCATION_TABLE_SIZE, djbHash, stringEqual);
        return seen == nullptr ? VORX_HASH_TABLE_ERROR : VORX_OK;
    }
    static String key(const TreeTableEntry& e)
    {
        return trimXmlWhiteSpace(e.attributePointers[ATTRIBUTE_SCHEMA_LOCATION]);
    }
    boolean holds(const TreeTableEntry& e) const { return hashtable_search(seen, key(e)) != INDEX_MAX; }
    errorCode add(const TreeTableEntry& e) { return holds(e) ? VORX_OK : hashtable_insert(seen, key(e), 0); }
    unsigned int count() const { return hashtable_count(seen); }
};

/* The documents without target namespace that the entries bringing such
 * documents in account for: one per distinct schemaLocation, none for an
 * import without one (it names no document) nor for a location that a
 * document with a target namespace includes (what it names may be a
 * chameleon). */
errorCode countEmptyNamespaceLocations(TreeTable** treeT, unsigned int count, unsigned int* accountedFor)
{
    LocationSet namespacedIncludes, accounted;
    TRY(namespacedIncludes.create());
    TRY(accounted.create());
    for (unsigned int i = 0; i < count; i++) {
        const TreeTable* t = treeT[i];
        for (Index g = 0; g < t->count && isCompositionEntry(t->tree[g].element); g++)
            if (hasTargetNamespace(t) && includesDocument(t->tree[g]))
                TRY(namespacedIncludes.add(t->tree[g]));
    }
    for (unsigned int i = 0; i < count; i++) {
        const TreeTable* t = treeT[i];
        for (Index g = 0; g < t->count && isCompositionEntry(t->tree[g].element); g++) {
            const TreeTableEntry& e = t->tree[g];
            if (bringsInEmptyNamespace(t, e) && !isStringEmpty(&e.attributePointers[ATTRIBUTE_SCHEMA_LOCATION]) &&
                !namespacedIncludes.holds(e))
                TRY(accounted.add(e));
        }
    }
    *accountedFor = accounted.count();
    return VORX_OK;
}

/* Whether the includes and redefines made by the documents of target
 * namespace `ns` may want a document that none of those of `ns` answers:
 * more distinct schemaLocations than there are documents of `ns` beside
 * those there for the main document or an import of `ns` (at least one).
 * Each spelling of a location counts as a document of its own, which can
 * only overstate the want. */
errorCode includesMayWantMore(TreeTable** treeT, unsigned int count, const String& ns, boolean* wantMore)
{
    LocationSet includes, imports;
    TRY(includes.create());
    TRY(imports.create());
    unsigned int documents = 0;
    for (unsigned int i = 0; i < count; i++) {
        const TreeTable* t = treeT[i];
        const boolean ofNs = stringEqual(t->globalDefs.targetNs, ns);
        if (ofNs)
            documents++;
        for (Index g = 0; g < t->count && isCompositionEntry(t->tree[g].element); g++) {
            const TreeTableEntry& e = t->tree[g];
            if (ofNs && includesDocument(e))
                TRY(includes.add(e));
            else if (e.element == ELEMENT_IMPORT && stringEqual(e.attributePointers[ATTRIBUTE_NAMESPACE], ns))
                TRY(imports.add(e));
        }
    }
    unsigned int roots = imports.count() + (stringEqual(treeT[0]->globalDefs.targetNs, ns) ? 1 : 0);
    if (roots == 0)
        roots = 1;
    *wantMore = includes.count() > 0 && includes.count() + roots > documents;
    return VORX_OK;
}

/* XML Schema 1.0 Structures §4.2.1: a document without a target namespace
 * that a document with one includes takes the includer's namespace (a
 * chameleon include), which vorx does not build. Nothing tells which of the
 * documents present answers which include, so such an include is known by
 * counting. One can be among the first `given` documents only where both
 * hold: a document without target namespace but the main one is not
 * accounted for by the imports without namespace and the includes by
 * documents without one, and the includes of the documents of some target
 * namespace may want more documents than that namespace has. Documents
 * that the callback delivered answer the request they were asked for. */
errorCode refuseChameleonIncludes(TreeTable** treeT, unsigned int count, unsigned int given)
{
    unsigned int withoutNamespace = 0;
    for (unsigned int i = 1; i < given; i++) /* the main document is there for itself */
        if (!hasTargetNamespace(treeT[i]))
            withoutNamespace++;
    if (withoutNamespace == 0)
        return VORX_OK;
    unsigned int accountedFor;
    TRY(countEmptyNamespaceLocations(treeT, count, &accountedFor));
    if (withoutNamespace <= accountedFor)
        return VORX_OK;
    for (unsigned int i = 0; i < count; i++) {
        const String& ns = treeT[i]->globalDefs.targetNs;
        if (isStringEmpty(&ns) || someOtherTableHasNamespace(treeT, i, i, ns)) /* each namespace once */
            continue;
        boolean wantMore;
        TRY(includesMayWantMore(treeT, count, ns, &wantMore));
        RETURN_IF(wantMore, VORX_NOT_IMPLEMENTED_YET);
    }
    return VORX_OK;
}

/* Asks the callback for the documents of one import (ns given) or include
 * (ns null) and reads what it delivers into new tree tables. */
errorCode fetchDocuments(VORXSchema* schema, TreeTable*** treeT, unsigned int* count, loadSchemaHandler loadSchema,
                         const String* ns, const String* schemaLocation)
{
    BinaryBuffer* buffers = nullptr;
    unsigned int delivered = 0;
    SchemaFormat format = SCHEMA_FORMAT_XSD_EXI;
    EXIOptions* opts = nullptr;
    TRY(loadSchema(ns, schemaLocation, &buffers, &delivered, &format, &opts));
    if (delivered == 0)
        return VORX_OK;
    if (buffers == nullptr)
        return VORX_NULL_POINTER_REF;
    const unsigned int first = *count;
    TRY(appendTreeTables(treeT, count, delivered));
    for (unsigned int k = 0; k < delivered; k++)
        TRY(generateTreeTable(buffers[k], format, opts, (*treeT)[first + k], schema));
    return VORX_OK;
}

/* ------------------------------------------------------ name look-up */

boolean isStandardNamespace(SmallIndex uriId)
{
    return uriId >= 1 && uriId <= XML_SCHEMA_NAMESPACE_ID;
}

/* The namespace bound to a prefix (the empty one: the default namespace)
 * by the declarations in scope from declaration `scope` outwards. */
boolean namespaceInScope(const TreeTable* treeT, Index scope, const String& pfx, String* ns)
{
    const PfxNsTable& decls = treeT->globalDefs.pfxNsTable;
    /* Each link points at an earlier declaration, so the walk ends. */
    while (scope != INDEX_MAX && scope < decls.count) {
        const PfxNsEntry& d = decls.pfxNs[scope];
        if (stringEqual(d.pfx, pfx)) {
            *ns = d.ns;
            return TRUE;
        }
        if (d.enclosing != INDEX_MAX && d.enclosing >= scope)
            return FALSE;
        scope = d.enclosing;
    }
    return FALSE;
}

hashtable* tableForLookup(TreeTable* treeT, ElType elType, ElemEnum referringKind)
{
    if (elType == EL_TYPE_TYPE || elType == EL_TYPE_BASE)
        return treeT->typeTbl;
    /* A ref or substitutionGroup names a definition of the referring kind. */
    return nameTableOf(treeT, referringKind);
}

/* The global definition that `name`, written in an attribute of `entry`
 * (held by `referring`), names: *hit is null for a type of a standard
 * namespace that no document defines. *qname is the name's QName ids, with
 * LN_MAX for a name that has no local-name entry (a group's). */
errorCode findGlobalDefinition(VORXSchema* schema, TreeTable** treeT, unsigned int count, TreeTable* referring,
                               TreeTableEntry* entry, const String& name, ElType elType, QNameID* qname,
                               QualifiedTreeTableEntry* hit)
{
    *hit = QualifiedTreeTableEntry{nullptr, nullptr};
    /* Model groups and attribute groups have no local-name entry: the
     * look-up goes by namespace and local name. */
    String local;
    TRY(resolveNameLiteral(schema, referring, entry, name, &qname->uriId, &local));
    const boolean inTables = lookupLn(&schema->uriTable.uri[qname->uriId].lnTable, local, &qname->lnId);
    if (!inTables)
        qname->lnId = LN_MAX;
    if (tableForLookup(referring, elType, entry->element) == nullptr)
        return VORX_UNEXPECTED_ERROR;
    for (unsigned int p = 0; p < count; p++) {
        TreeTable* candidate = treeT[p];
        if (candidate->globalDefs.targetNsId != qname->uriId)
            continue;
        const Index g = hashtable_search(tableForLookup(candidate, elType, entry->element), local);
        if (g != INDEX_MAX && g < candidate->count) {
            *hit = QualifiedTreeTableEntry{candidate, &candidate->tree[g]};
            return VORX_OK;
        }
    }
    if (!inTables)
        return VORX_INVALID_EXI_INPUT; /* a name that nothing declares */
    /* Only types of the standard namespaces (the built-in ones) may be
     * defined by no document. */
    if (!isStandardNamespace(qname->uriId) || elType == EL_TYPE_REF || elType == EL_TYPE_SUBSTITUTION_GROUP)
        return VORX_INVALID_EXI_INPUT;
    return VORX_OK;
}

errorCode addSubstitute(SubstituteTable* subsTbl, QNameID headId, QualifiedTreeTableEntry member)
{
    SubtGroupHead* head = nullptr;
    for (Index h = 0; h < subsTbl->count && head == nullptr; h++)
        if (subsTbl->head[h].headId.uriId == headId.uriId && subsTbl->head[h].headId.lnId == headId.lnId)
            head = &subsTbl->head[h];
    if (head == nullptr) {
        Index id;
        TRY(addEmptyDynEntry(&subsTbl->dynArray, (void**)&head, &id));
        *head = SubtGroupHead{};
        head->headId = headId;
        TRY(createDynArray(&head->dynArray, sizeof(QualifiedTreeTableEntry), SUBSTITUTES_CHUNK));
    }
    TRY(addDynEntry(&head->dynArray, &member, nullptr));
    return VORX_OK;
}

/* ---------------------------------------------------------- walking */

/* Visits `first`, its following siblings and, where descend(entry) holds,
 * their descendants, with an explicit stack: the reader bounds the nesting,
 * and a chain of siblings costs no depth at all. An entry's first child is
 * taken before the entry is visited, so a visit may turn `child` into a
 * link without the walk following it. */
template <typename Descend, typename Visit>
errorCode walkEntries(TreeTableEntry* first, Descend descend, Visit visit)
{
    /* At most one pending sibling per level, plus one child. */
    TreeTableEntry* pending[MAX_SCHEMA_NESTING_DEPTH + 2];
    Index top = 0;
    if (first != nullptr)
        pending[top++] = first;
    while (top > 0) {
        TreeTableEntry* e = pending[--top];
        TreeTableEntry* child = descend(e) ? e->child.entry : nullptr;
        if (top + 2 > sizeof pending / sizeof pending[0])
            return VORX_UNEXPECTED_ERROR; /* nesting beyond what the reader allows */
        if (e->next != nullptr)
            pending[top++] = e->next;
        if (child != nullptr)
            pending[top++] = child;
        TRY(visit(e));
    }
    return VORX_OK;
}

errorCode resolveOneEntry(VORXSchema* schema, TreeTable** treeT, unsigned int count, unsigned int currTreeT,
                          TreeTableEntry* entry)
{
    String* attrs = entry->attributePointers;
    switch (entry->element) {
    case ELEMENT_ELEMENT:
    case ELEMENT_ATTRIBUTE:
    case ELEMENT_GROUP:
    case ELEMENT_ATTRIBUTE_GROUP: {
        String* name;
        ElType elType;
        if (!isStringEmpty(&attrs[ATTRIBUTE_TYPE])) {
            name = &attrs[ATTRIBUTE_TYPE];
            elType = EL_TYPE_TYPE;
        } else if (!isStringEmpty(&attrs[ATTRIBUTE_REF])) {
            name = &attrs[ATTRIBUTE_REF];
            elType = EL_TYPE_REF;
        } else {
            return VORX_OK;
        }
        /* A declaration that names its type or target has no type of its own. */
        if (entry->child.entry != nullptr)
            return VORX_INVALID_EXI_INPUT;
        TRY(lookupGlobalDefinition(schema, treeT, count, currTreeT, name, elType, entry, nullptr));
        return VORX_OK;
    }
    case ELEMENT_EXTENSION:
    case ELEMENT_RESTRICTION:
    case ELEMENT_LIST: {
        String* name = entry->element == ELEMENT_LIST ? &attrs[ATTRIBUTE_ITEM_TYPE] : &attrs[ATTRIBUTE_BASE];
        if (isStringEmpty(name))
            return VORX_OK;
        if (entry->supertype.entry != nullptr)
            return VORX_UNEXPECTED_ERROR;
        TRY(lookupGlobalDefinition(schema, treeT, count, currTreeT, name, EL_TYPE_BASE, entry, nullptr));
        return VORX_OK;
    }
    default:
        return VORX_OK;
    }
}

/* Resolves an entry, the subtree of its first child and its following
 * siblings, each once. */
errorCode resolveEntry(VORXSchema* schema, TreeTable** treeT, unsigned int count, unsigned int currTreeT,
                       TreeTableEntry* entry)
{
    return walkEntries(
        entry, [](const TreeTableEntry*) { return true; },
        [&](TreeTableEntry* e) { return resolveOneEntry(schema, treeT, count, currTreeT, e); });
}

/* ---------------------------------------------------------- cycles */

/* A step along a chain with at most one successor per entry. */
struct ChainContext
{
    VORXSchema* schema;
    TreeTable** treeT;
    unsigned int count;
};
typedef errorCode (*ChainStep)(const ChainContext* ctx, QualifiedTreeTableEntry from, QualifiedTreeTableEntry* to);

/* The definition a type derives from within the documents: the global type
 * that its base or itemType names, else the anonymous simple type given
 * inline as base or item type. Nothing for a built-in base or a union. */
errorCode derivationBase(const ChainContext*, QualifiedTreeTableEntry from, QualifiedTreeTableEntry* to)
{
    *to = QualifiedTreeTableEntry{nullptr, nullptr};
    TreeTableEntry* d = from.entry->child.entry;
    if (d != nullptr && (d->element == ELEMENT_COMPLEX_CONTENT || d->element == ELEMENT_SIMPLE_CONTENT))
        d = d->child.entry;
    if (d == nullptr ||
        (d->element != ELEMENT_EXTENSION && d->element != ELEMENT_RESTRICTION && d->element != ELEMENT_LIST))
        return VORX_OK;
    if (d->supertype.entry != nullptr) {
        *to = d->supertype;
        return VORX_OK;
    }
    for (TreeTableEntry* c = d->child.entry; c != nullptr; c = c->next) {
        if (c->element == ELEMENT_SIMPLE_TYPE) {
            *to = QualifiedTreeTableEntry{from.treeT, c};
            return VORX_OK;
        }
    }
    return VORX_OK;
}

/* The head of a global element's substitution group. */
errorCode substitutionHead(const ChainContext* ctx, QualifiedTreeTableEntry from, QualifiedTreeTableEntry* to)
{
    *to = QualifiedTreeTableEntry{nullptr, nullptr};
    const String& head = from.entry->attributePointers[ATTRIBUTE_SUBSTITUTION_GROUP];
    if (isStringEmpty(&head))
        return VORX_OK;
    QNameID qname;
    TRY(findGlobalDefinition(ctx->schema, ctx->treeT, ctx->count, from.treeT, from.entry, head,
                             EL_TYPE_SUBSTITUTION_GROUP, &qname, to));
    return VORX_OK;
}

/* Whether the chain from `start` runs into a loop (Brent's method: no
 * marks, a bounded number of steps per element of the chain). */
errorCode chainLoops(const ChainContext* ctx, QualifiedTreeTableEntry start, ChainStep step, boolean* loops)
{
    *loops = FALSE;
    QualifiedTreeTableEntry tortoise = start;
    QualifiedTreeTableEntry hare;
    TRY(step(ctx, start, &hare));
    Index power = 1, length = 1;
    while (hare.entry != nullptr) {
        if (hare.entry == tortoise.entry) {
            *loops = TRUE;
            return VORX_OK;
        }
        if (power == length) {
            tortoise = hare;
            power *= 2;
            length = 0;
        }
        TRY(step(ctx, hare, &hare));
        length++;
    }
    return VORX_OK;
}

struct EntryList
{
    DynArray dynArray;
    TreeTableEntry** entry;
    Index count;
};

/* The model groups (or attribute groups) that a definition of that kind
 * uses directly: its group references, looked for through nested
 * sequences, choices and alls (attribute groups hold their references at
 * the first level); element declarations start a new content and are not
 * looked into. */
template <typename Found>
errorCode forEachUse(TreeTableEntry* definition, Found found)
{
    const ElemEnum kind = definition->element;
    return walkEntries(
        definition->child.entry,
        [kind](const TreeTableEntry* e) {
            return kind == ELEMENT_GROUP &&
                   (e->element == ELEMENT_SEQUENCE || e->element == ELEMENT_CHOICE || e->element == ELEMENT_ALL);
        },
        [&](TreeTableEntry* e) {
            if (e->element != kind || isStringEmpty(&e->attributePointers[ATTRIBUTE_REF]) || e->child.entry == nullptr)
                return VORX_OK;
            return found(e->child.entry);
        });
}

/* Whether some global definition of `kind` (model group or attribute
 * group) uses itself, directly or through others. loopDetection marks what
 * one search has reached and is 0 again afterwards. */
errorCode findSelfUse(TreeTable** treeT, unsigned int count, ElemEnum kind, boolean* found)
{
    *found = FALSE;
    EntryList work;
    TRY(createDynArray(&work.dynArray, sizeof(TreeTableEntry*), WORK_LIST_CHUNK));
    errorCode err = VORX_OK;
    Index stamp = 0;
    for (unsigned int p = 0; p < count && err == VORX_OK && !*found; p++) {
        for (Index g = 0; g < treeT[p]->count && err == VORX_OK && !*found; g++) {
            TreeTableEntry* start = &treeT[p]->tree[g];
            if (start->element != kind)
                continue;
            stamp++;
            work.count = 0;
            auto reach = [&](TreeTableEntry* used) {
                if (used == start) {
                    *found = TRUE;
                    return VORX_OK;
                }
                if (used->loopDetection == stamp)
                    return VORX_OK;
                used->loopDetection = stamp;
                return addDynEntry(&work.dynArray, &used, nullptr);
            };
            err = forEachUse(start, reach);
            while (err == VORX_OK && !*found && work.count > 0)
                err = forEachUse(work.entry[--work.count], reach);
        }
    }
    for (unsigned int p = 0; p < count; p++)
        for (Index g = 0; g < treeT[p]->count; g++)
            if (treeT[p]->tree[g].element == kind)
                treeT[p]->tree[g].loopDetection = 0;
    destroyDynArray(&work.dynArray);
    TRY(err);
    return VORX_OK;
}

/* Definitions that contain or derive from themselves would send every walk
 * of the conversion round in circles: a type whose base chain returns to
 * it, a model group or attribute group that uses itself, a substitution
 * group whose heads lead back to a member. Recursion through an element
 * declaration (a type whose content holds an element of that type) is
 * legitimate and not looked at. */
errorCode checkDefinitionCycles(VORXSchema* schema, TreeTable** treeT, unsigned int count)
{
    const ChainContext ctx{schema, treeT, count};
    for (unsigned int p = 0; p < count; p++) {
        for (Index g = 0; g < treeT[p]->count; g++) {
            TreeTableEntry* e = &treeT[p]->tree[g];
            ChainStep step = nullptr;
            if (e->element == ELEMENT_COMPLEX_TYPE || e->element == ELEMENT_SIMPLE_TYPE)
                step = derivationBase;
            else if (e->element == ELEMENT_ELEMENT)
                step = substitutionHead;
            if (step == nullptr)
                continue;
            boolean loops;
            TRY(chainLoops(&ctx, QualifiedTreeTableEntry{treeT[p], e}, step, &loops));
            if (loops)
                return VORX_INVALID_EXI_INPUT;
        }
    }
    for (ElemEnum kind : {ELEMENT_GROUP, ELEMENT_ATTRIBUTE_GROUP}) {
        boolean found;
        TRY(findSelfUse(treeT, count, kind, &found));
        if (found)
            return VORX_INVALID_EXI_INPUT;
    }
    return VORX_OK;
}

/* Whether the document imports `ns`: its imports come before its first
 * definition (includes, redefines and annotations may stand among them). */
boolean checkForImportWithNs(TreeTable* treeT, const String& ns)
{
    for (Index g = 0; g < treeT->count; g++) {
        const TreeTableEntry& e = treeT->tree[g];
        if (e.element == ELEMENT_INCLUDE || e.element == ELEMENT_REDEFINE || e.element == ELEMENT_ANNOTATION)
            continue;
        if (e.element != ELEMENT_IMPORT)
            return FALSE;
        if (stringEqual(e.attributePointers[ATTRIBUTE_NAMESPACE], ns))
            return TRUE;
    }
    return FALSE;
}

boolean mayReferToNamespace(TreeTable* treeT, SmallIndex uriId, const String& ns)
{
    if (isStringEmpty(&ns))
        return treeT->globalDefs.targetNsId == 0 || checkForImportWithNs(treeT, ns);
    if (uriId == XML_SCHEMA_NAMESPACE_ID || uriId == XML_SCHEMA_INSTANCE_ID || uriId == treeT->globalDefs.targetNsId)
        return TRUE;
    return checkForImportWithNs(treeT, ns);
}

} // namespace

errorCode resolveIncludeImportReferences(VORXSchema* schema, TreeTable*** treeT, unsigned int* count,
                                         loadSchemaHandler loadSchema)
{
    /* Without a callback the given documents are all there will be: a
     * chameleon include among them is named as such, not as a missing
     * include. */
    const unsigned int given = *count;
    if (loadSchema == nullptr)
        TRY(refuseChameleonIncludes(*treeT, *count, given));
    /* Documents delivered on the way are examined in their turn. */
    for (unsigned int i = 0; i < *count; i++) {
        /* The table itself never moves when the array grows. */
        TreeTable* table = (*treeT)[i];
        uint32_t includes[MAX_INCLUDES_PER_DOCUMENT];
        unsigned int includeCount = 0;
        for (Index g = 0; g < table->count; g++) {
            TreeTableEntry* e = &table->tree[g];
            if (e->element == ELEMENT_ANNOTATION)
                continue;
            if (e->element == ELEMENT_INCLUDE || e->element == ELEMENT_REDEFINE) {
                /* XML Schema 1.0 Structures §4.2.2: a redefine's children
                 * other than annotations redefine components of the document
                 * it names, which vorx does not build; one without them
                 * includes that document. */
                RETURN_IF(e->child.entry != nullptr, VORX_NOT_IMPLEMENTED_YET);
                if (includeCount == MAX_INCLUDES_PER_DOCUMENT)
                    return VORX_OUT_OF_BOUND_BUFFER;
                includes[includeCount++] = static_cast<uint32_t>(g);
                continue;
            }
            if (e->element != ELEMENT_IMPORT)
                break; /* includes and imports precede the definitions */
            const String* ns = &e->attributePointers[ATTRIBUTE_NAMESPACE];
            if (someOtherTableHasNamespace(*treeT, *count, i, *ns))
                continue;
            if (loadSchema == nullptr)
                return VORX_INVALID_VORX_CONFIGURATION;
            TRY(fetchDocuments(schema, treeT, count, loadSchema, ns, &e->attributePointers[ATTRIBUTE_SCHEMA_LOCATION]));
        }
        if (includeCount == 0)
            continue;
        /* Included documents share the includer's target namespace: as many
         * of those as there are includes satisfy them all. */
        const unsigned int satisfied = countSameNamespace(*treeT, *count, i, includeCount);
        if (satisfied == includeCount)
            continue;
        if (loadSchema == nullptr)
            return VORX_INVALID_VORX_CONFIGURATION;
        for (unsigned int k = satisfied; k < includeCount; k++) {
            const unsigned int first = *count;
            TRY(fetchDocuments(schema, treeT, count, loadSchema, nullptr,
                               &table->tree[includes[k]].attributePointers[ATTRIBUTE_SCHEMA_LOCATION]));
            RETURN_IF(hasTargetNamespace(table) && someWithoutTargetNamespace(*treeT, first, *count),
                      VORX_NOT_IMPLEMENTED_YET);
        }
    }
    if (loadSchema != nullptr)
        TRY(refuseChameleonIncludes(*treeT, *count, given));
    return VORX_OK;
}

errorCode resolveTypeHierarchy(VORXSchema* schema, TreeTable** treeT, unsigned int count, SubstituteTable* subsTbl)
{
    for (unsigned int i = 0; i < count; i++) {
        for (Index g = 0; g < treeT[i]->count; g++) {
            TreeTableEntry* e = &treeT[i]->tree[g];
            String* head = &e->attributePointers[ATTRIBUTE_SUBSTITUTION_GROUP];
            if (e->element == ELEMENT_ELEMENT && !isStringEmpty(head))
                TRY(lookupGlobalDefinition(schema, treeT, count, i, head, EL_TYPE_SUBSTITUTION_GROUP, e, subsTbl));
            TRY(resolveEntry(schema, treeT, count, i, e));
        }
    }
    TRY(checkDefinitionCycles(schema, treeT, count));
    return VORX_OK;
}

errorCode lookupGlobalDefinition(VORXSchema* schema, TreeTable** treeT, unsigned int count, unsigned int currTreeT,
                                 String* eName, ElType elType, TreeTableEntry* entry, SubstituteTable* subsTbl)
{
    if (currTreeT >= count || eName == nullptr || entry == nullptr)
        return VORX_NULL_POINTER_REF;
    if (elType == EL_TYPE_SUBSTITUTION_GROUP && subsTbl == nullptr)
        return VORX_NULL_POINTER_REF;
    QNameID qname;
    QualifiedTreeTableEntry hit;
    const errorCode err = findGlobalDefinition(schema, treeT, count, treeT[currTreeT], entry, *eName, elType, &qname, &hit);
    if (err != VORX_OK || hit.entry == nullptr)
        return err;
    switch (elType) {
    case EL_TYPE_BASE:
        entry->supertype = hit;
        break;
    case EL_TYPE_TYPE:
    case EL_TYPE_REF:
        entry->child = hit;
        break;
    case EL_TYPE_SUBSTITUTION_GROUP:
        TRY(addSubstitute(subsTbl, qname, QualifiedTreeTableEntry{treeT[currTreeT], entry}));
        break;
    }
    return VORX_OK;
}

errorCode resolveNameLiteral(VORXSchema* schema, TreeTable* treeT, const TreeTableEntry* entry,
                             const String nameLiteral, SmallIndex* uriId, String* localName)
{
    if (schema == nullptr || treeT == nullptr || entry == nullptr || uriId == nullptr || localName == nullptr)
        return VORX_NULL_POINTER_REF;
    /* A QName value's white space collapses (XML Schema Part 2 §3.2.18). */
    const String literal = trimXmlWhiteSpace(nameLiteral);
    const Index colon = getIndexOfChar(&literal, ':');
    String pfx, local;
    getEmptyString(&pfx);
    if (colon == INDEX_MAX) {
        local = literal;
    } else {
        pfx = String{literal.str, colon};
        local = String{literal.str + colon + 1, literal.length - colon - 1};
        if (colon == 0)
            return VORX_INVALID_EXI_INPUT;
    }
    if (isStringEmpty(&local))
        return VORX_INVALID_EXI_INPUT;

    String ns;
    getEmptyString(&ns);
    const boolean declared = namespaceInScope(treeT, entry->nsScope, pfx, &ns);
    if (colon != INDEX_MAX) {
        if (!declared) {
            /* "xml" is bound by definition (Namespaces in XML §3). */
            if (!stringEqual(pfx, URI_1_PFX))
                return VORX_INVALID_EXI_INPUT;
            ns = XML_NAMESPACE;
        } else if (isStringEmpty(&ns)) {
            return VORX_INVALID_EXI_INPUT; /* a prefix cannot be bound to no namespace */
        }
    }

    if (!lookupUri(&schema->uriTable, ns, uriId) || !mayReferToNamespace(treeT, *uriId, ns))
        return VORX_INVALID_EXI_INPUT;
    *localName = local;
    return VORX_OK;
}

errorCode getTypeQName(VORXSchema* schema, TreeTable* treeT, const TreeTableEntry* entry, const String typeLiteral,
                       QNameID* qNameID)
{
    if (qNameID == nullptr)
        return VORX_NULL_POINTER_REF;
    SmallIndex uriId;
    String local;
    TRY(resolveNameLiteral(schema, treeT, entry, typeLiteral, &uriId, &local));
    Index lnId;
    if (!lookupLn(&schema->uriTable.uri[uriId].lnTable, local, &lnId))
        return VORX_INVALID_EXI_INPUT;
    *qNameID = QNameID{uriId, lnId};
    return VORX_OK;
}
