#include "treeTableSchema.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "EXIParser.h"
#include "dynamicArray.h"
#include "hashtable.h"
#include "memManagement.h"
#include "staticXmlSchema.h"
#include "sTables.h"
#include "stringManipulate.h"

const char* const elemStrings[ELEMENT_KIND_COUNT] = {
    "element",       "attribute",    "choice",       "complexType",  "complexContent", "group",
    "import",        "sequence",     "all",          "extension",    "restriction",    "simpleContent",
    "any",           "simpleType",   "minInclusive", "annotation",   "documentation",  "maxLength",
    "maxInclusive",  "list",         "union",        "attributeGroup", "anyAttribute", "enumeration",
    "key",           "selector",     "field",        "notation",     "include",        "redefine",
    "minExclusive",  "maxExclusive", "totalDigits",  "fractionDigits", "length",       "minLength",
    "whiteSpace",    "pattern",      "appinfo"};

const char* const attrStrings[ATTRIBUTE_CONTEXT_ARRAY_SIZE] = {
    "name",  "type",      "ref",      "minOccurs",   "maxOccurs",      "form",
    "base",  "use",       "namespace", "processContents", "value",     "nillable",
    "itemType", "memberTypes", "mixed", "schemaLocation", "substitutionGroup", "abstract"};

#define TREE_TABLE_CHUNK 200
#define PFX_NS_TABLE_CHUNK 10
#define NS_TABLE_CHUNK 5
#define NAME_TABLE_BUCKETS 6151

/* Wide enough for the decimal text of any 64-bit integer, sign included,
 * and the terminating zero. */
#define INTEGER_TEXT_SIZE 24

namespace {

enum ReaderState : unsigned char
{
    BEFORE_SCHEMA = 0,     /* waiting for the schema element */
    SCHEMA_ATTRIBUTES = 1, /* the schema element's attributes arrive */
    SCHEMA_CONTENT = 2     /* from its first child element on */
};

/* The state of one document being read: the application data of the
 * reader's callbacks. */
struct TreeTableParsingData
{
    unsigned char propsStat;
    boolean expectingAttr;  /* between an attribute and its value */
    String* charDataPtr;    /* where that value goes; null when not kept */
    /* That value is a token, Boolean or number, whose white space
     * collapses (XML Schema Datatypes §4.3.6): it is kept without white
     * space at its ends. */
    boolean collapseValue;
    uint32_t ignoredElement; /* depth inside a skipped subtree, 0 outside */
    /* The open kept elements, innermost last, each with its last child so
     * far (so that a long run of siblings is appended in constant time). */
    TreeTableEntry* contextStack[MAX_SCHEMA_NESTING_DEPTH];
    TreeTableEntry* lastChild[MAX_SCHEMA_NESTING_DEPTH];
    Index contextDepth;
    String attributeFormDefault;
    String elementFormDefault;
    SmallIndex targetNsId; /* the target namespace's URI id while reading */
    TreeTable* treeT;
    VORXSchema* schema;
    /* Every open element, the schema element and skipped ones included, and
     * for each the innermost namespace declaration in scope in it. */
    Index depth;
    Index nsScope[MAX_SCHEMA_NESTING_DEPTH + 1];
};

TreeTableParsingData* dataOf(void* app_data)
{
    return static_cast<TreeTableParsingData*>(app_data);
}

/* A copy of `src` in `memList`; the empty string stays a null pointer. */
errorCode copyString(const String& src, String* dst, AllocList* memList)
{
    if (isStringEmpty(&src)) {
        getEmptyString(dst);
        return VORX_OK;
    }
    return cloneStringManaged(&src, dst, memList);
}

errorCode enterUri(VORXSchema* schema, const String& ns, SmallIndex* uriId)
{
    if (lookupUri(&schema->uriTable, ns, uriId))
        return VORX_OK;
    String copy;
    TRY(copyString(ns, &copy, &schema->memList));
    TRY(addUriEntry(&schema->uriTable, copy, uriId));
    return VORX_OK;
}

errorCode enterLocalName(VORXSchema* schema, SmallIndex uriId, const String& name, Index* lnId)
{
    LnTable* lnTable = &schema->uriTable.uri[uriId].lnTable;
    if (lookupLn(lnTable, name, lnId))
        return VORX_OK;
    String copy;
    TRY(copyString(name, &copy, &schema->memList));
    TRY(addLnEntry(lnTable, copy, lnId));
    return VORX_OK;
}

boolean isSchemaElement(const QName& qname, const char* localName)
{
    return stringEqual(*qname.uri, XML_SCHEMA_NAMESPACE) && stringEqualToAscii(*qname.localName, localName);
}

/* Subtrees read past whole: annotations (whatever they hold), and identity
 * constraints, which give no EXI grammar and whose presence must not keep
 * a declaration from naming its type. */
boolean startsSkippedSubtree(const String& localName)
{
    static const char* const skipped[] = {"annotation", "documentation", "appinfo", "key", "unique", "keyref"};
    for (const char* name : skipped)
        if (stringEqualToAscii(localName, name))
            return TRUE;
    return FALSE;
}

ElemEnum kindOf(const String& localName)
{
    for (int k = 0; k < ELEMENT_KIND_COUNT; k++)
        if (stringEqualToAscii(localName, elemStrings[k]))
            return static_cast<ElemEnum>(k);
    return ELEMENT_VOID;
}

void initEntryContext(TreeTableEntry* entry)
{
    *entry = TreeTableEntry{};
    entry->element = ELEMENT_VOID;
    entry->nsScope = INDEX_MAX;
}

/* An element starts: it inherits the declarations in scope in its parent. */
errorCode openElement(TreeTableParsingData* pd)
{
    if (pd->depth > MAX_SCHEMA_NESTING_DEPTH)
        return VORX_OUT_OF_BOUND_BUFFER;
    pd->nsScope[pd->depth] = pd->depth > 0 ? pd->nsScope[pd->depth - 1] : INDEX_MAX;
    pd->depth++;
    return VORX_OK;
}

/* The schema element's attributes are complete: its target namespace
 * enters the URI table and the form defaults take effect. */
errorCode beginSchemaContent(TreeTableParsingData* pd)
{
    TreeTable* treeT = pd->treeT;
    TRY(enterUri(pd->schema, treeT->globalDefs.targetNs, &pd->targetNsId));
    treeT->globalDefs.elemFormDefault = stringEqualToAscii(pd->elementFormDefault, "qualified") ? QUALIFIED : UNQUALIFIED;
    treeT->globalDefs.attrFormDefault =
        stringEqualToAscii(pd->attributeFormDefault, "qualified") ? QUALIFIED : UNQUALIFIED;
    pd->propsStat = SCHEMA_CONTENT;
    return VORX_OK;
}

/* A new entry: global (in the table's array) or the last child of the
 * innermost open entry. */
errorCode newEntry(TreeTableParsingData* pd, TreeTableEntry** entry)
{
    TreeTable* treeT = pd->treeT;
    if (pd->contextDepth == 0) {
        Index id;
        TRY(addEmptyDynEntry(&treeT->dynArray, (void**)entry, &id));
        initEntryContext(*entry);
        return VORX_OK;
    }
    TreeTableEntry* e = static_cast<TreeTableEntry*>(memManagedAllocate(&treeT->memList, sizeof(TreeTableEntry)));
    if (e == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    initEntryContext(e);
    const Index top = pd->contextDepth - 1;
    if (pd->lastChild[top] == nullptr)
        pd->contextStack[top]->child = QualifiedTreeTableEntry{treeT, e};
    else
        pd->lastChild[top]->next = e;
    pd->lastChild[top] = e;
    *entry = e;
    return VORX_OK;
}

errorCode xsd_startDocument(void*)
{
    return VORX_OK;
}

errorCode xsd_endDocument(void*)
{
    return VORX_OK;
}

errorCode xsd_startElement(QName qname, void* app_data)
{
    TreeTableParsingData* pd = dataOf(app_data);
    if (qname.uri == nullptr || qname.localName == nullptr)
        return VORX_HANDLER_STOP;
    if (pd->propsStat == BEFORE_SCHEMA) {
        if (!isSchemaElement(qname, "schema"))
            return VORX_HANDLER_STOP;
        pd->propsStat = SCHEMA_ATTRIBUTES;
        return openElement(pd);
    }
    errorCode err = openElement(pd);
    if (err != VORX_OK)
        return err;
    if (pd->propsStat == SCHEMA_ATTRIBUTES)
        TRY(beginSchemaContent(pd));
    if (pd->ignoredElement != 0) {
        pd->ignoredElement++;
        return VORX_OK;
    }
    if (!stringEqual(*qname.uri, XML_SCHEMA_NAMESPACE))
        return VORX_HANDLER_STOP;
    if (startsSkippedSubtree(*qname.localName)) {
        pd->ignoredElement = 1;
        return VORX_OK;
    }
    const ElemEnum kind = kindOf(*qname.localName);
    if (kind == ELEMENT_VOID)
        return VORX_HANDLER_STOP;

    TreeTableEntry* entry;
    err = newEntry(pd, &entry);
    if (err == VORX_HANDLER_STOP)
        return err;
    TRY(err);
    entry->element = kind;
    pd->contextStack[pd->contextDepth] = entry;
    pd->lastChild[pd->contextDepth] = nullptr;
    pd->contextDepth++;
    return VORX_OK;
}

/* The kept attributes whose values are enumerated tokens, Booleans or
 * numbers. */
bool isTokenAttribute(AttrEnum a)
{
    switch (a) {
    case ATTRIBUTE_MIN_OCCURS:
    case ATTRIBUTE_MAX_OCCURS:
    case ATTRIBUTE_FORM:
    case ATTRIBUTE_USE:
    case ATTRIBUTE_PROC_CONTENTS:
    case ATTRIBUTE_NILLABLE:
    case ATTRIBUTE_MIXED:
    case ATTRIBUTE_ABSTRACT:
        return true;
    default:
        return false;
    }
}

errorCode xsd_attribute(QName qname, void* app_data)
{
    TreeTableParsingData* pd = dataOf(app_data);
    if (pd->ignoredElement != 0)
        return VORX_OK;
    pd->expectingAttr = TRUE;
    pd->charDataPtr = nullptr;
    pd->collapseValue = FALSE;
    /* The schema vocabulary's attributes are in no namespace; a foreign
     * attribute of the same local name (allowed on every XML Schema
     * element) is not one of them. */
    if (qname.uri == nullptr || qname.localName == nullptr || !isStringEmpty(qname.uri))
        return VORX_OK;
    const String& local = *qname.localName;
    if (pd->propsStat == SCHEMA_ATTRIBUTES) {
        if (stringEqualToAscii(local, "targetNamespace"))
            pd->charDataPtr = &pd->treeT->globalDefs.targetNs;
        else if (stringEqualToAscii(local, "elementFormDefault"))
            pd->charDataPtr = &pd->elementFormDefault;
        else if (stringEqualToAscii(local, "attributeFormDefault"))
            pd->charDataPtr = &pd->attributeFormDefault;
        pd->collapseValue = pd->charDataPtr == &pd->elementFormDefault || pd->charDataPtr == &pd->attributeFormDefault;
    } else if (pd->propsStat == SCHEMA_CONTENT && pd->contextDepth > 0) {
        TreeTableEntry* top = pd->contextStack[pd->contextDepth - 1];
        for (int a = 0; a < ATTRIBUTE_CONTEXT_ARRAY_SIZE; a++) {
            if (stringEqualToAscii(local, attrStrings[a])) {
                pd->charDataPtr = &top->attributePointers[a];
                pd->collapseValue = isTokenAttribute(static_cast<AttrEnum>(a));
                break;
            }
        }
    }
    return VORX_OK;
}

/* An attribute's value, whatever its type, as text in its slot. Character
 * data (no attribute pending) is dropped. */
errorCode storeValue(TreeTableParsingData* pd, const String& value)
{
    if (pd->ignoredElement != 0 || !pd->expectingAttr)
        return VORX_OK;
    pd->expectingAttr = FALSE;
    if (pd->charDataPtr == nullptr)
        return VORX_OK;
    String* slot = pd->charDataPtr;
    pd->charDataPtr = nullptr;
    TRY(copyString(pd->collapseValue ? trimXmlWhiteSpace(value) : value, slot, &pd->treeT->memList));
    return VORX_OK;
}

errorCode xsd_stringData(const String value, void* app_data)
{
    return storeValue(dataOf(app_data), value);
}

errorCode xsd_boolData(boolean bool_val, void* app_data)
{
    String text;
    TRY(asciiToString(bool_val ? "true" : "false", &text, nullptr, FALSE));
    return storeValue(dataOf(app_data), text);
}

errorCode xsd_intData(Integer int_val, void* app_data)
{
    char digits[INTEGER_TEXT_SIZE];
    const int n = std::snprintf(digits, sizeof digits, "%" PRId64, int_val);
    if (n < 0 || static_cast<size_t>(n) >= sizeof digits)
        return VORX_UNEXPECTED_ERROR;
    const String text{digits, static_cast<Index>(n)};
    return storeValue(dataOf(app_data), text);
}

errorCode xsd_namespaceDeclaration(const String ns, const String pfx, boolean, void* app_data)
{
    TreeTableParsingData* pd = dataOf(app_data);
    if (pd->ignoredElement != 0)
        return VORX_OK;
    if (pd->depth == 0)
        return VORX_HANDLER_STOP;
    TreeTable* treeT = pd->treeT;
    PfxNsEntry decl;
    TRY(copyString(pfx, &decl.pfx, &treeT->memList));
    TRY(copyString(ns, &decl.ns, &treeT->memList));
    decl.enclosing = pd->nsScope[pd->depth - 1];
    Index id;
    TRY(addDynEntry(&treeT->globalDefs.pfxNsTable.dynArray, &decl, &id));
    pd->nsScope[pd->depth - 1] = id;
    return VORX_OK;
}

/* The URI under which a named entry's name enters the string tables. */
SmallIndex nameUriOf(const TreeTableParsingData* pd, const TreeTableEntry* entry, boolean global)
{
    if (global)
        return pd->targetNsId;
    if (entry->element == ELEMENT_ELEMENT || entry->element == ELEMENT_ATTRIBUTE)
        return isLocalDeclarationQualified(pd->treeT, entry) ? pd->targetNsId : 0;
    return 0;
}

/* Every namespace a wildcard names, but "##any" and "##other", enters the
 * URI table. */
errorCode enterWildcardNamespaces(TreeTableParsingData* pd, const TreeTableEntry* entry)
{
    NsTable nsTable;
    TRY(createDynArray(&nsTable.dynArray, sizeof(String), NS_TABLE_CHUNK));
    /* The list only fails to be made when its storage is refused: that is
     * the code to give, not a rejection of the document. */
    errorCode err = getNsList(pd->treeT, entry->attributePointers[ATTRIBUTE_NAMESPACE], &nsTable);
    if (err != VORX_OK) {
        destroyDynArray(&nsTable.dynArray);
        TRY(err);
    }
    for (Index i = 0; i < nsTable.count && err == VORX_OK; i++) {
        const String& ns = nsTable.ns[i];
        if (stringEqualToAscii(ns, "##any") || stringEqualToAscii(ns, "##other"))
            continue;
        SmallIndex uriId;
        err = enterUri(pd->schema, ns, &uriId);
    }
    destroyDynArray(&nsTable.dynArray);
    TRY(err);
    return VORX_OK;
}

/* Whether the name of an entry of this kind pre-populates the string
 * tables: only those of attribute and element declarations and of type
 * definitions do (EXI 1.0 §7.3.1, D.3), not those of model groups,
 * attribute groups, notations or identity constraints. */
boolean nameEntersStringTables(ElemEnum kind)
{
    return kind == ELEMENT_ELEMENT || kind == ELEMENT_ATTRIBUTE || kind == ELEMENT_COMPLEX_TYPE ||
           kind == ELEMENT_SIMPLE_TYPE;
}

/* An entry is complete: the name of a declaration or type definition
 * enters the string tables and, for a global definition, every name enters
 * the name table of its kind. */
errorCode finishEntry(TreeTableParsingData* pd, TreeTableEntry* entry, boolean global)
{
    TreeTable* treeT = pd->treeT;
    const String& name = entry->attributePointers[ATTRIBUTE_NAME];
    const boolean named = !isStringEmpty(&name);
    if (named && nameEntersStringTables(entry->element)) {
        Index lnId;
        TRY(enterLocalName(pd->schema, nameUriOf(pd, entry, global), name, &lnId));
    }
    if (entry->element == ELEMENT_ANY || entry->element == ELEMENT_ANY_ATTRIBUTE) {
        const errorCode err = enterWildcardNamespaces(pd, entry);
        if (err == VORX_HANDLER_STOP)
            return err;
        TRY(err);
    }
    if (!global || !named)
        return VORX_OK;
    hashtable* table = nameTableOf(treeT, entry->element);
    if (table == nullptr)
        return VORX_OK; /* imports, includes, notations and the like */
    /* The key borrows the name's copy in the tree table's allocation list,
     * released with the name tables. */
    if (hashtable_search(table, name) != INDEX_MAX)
        return VORX_HANDLER_STOP; /* a second global definition of the name */
    TRY(hashtable_insert(table, name, treeT->count - 1));
    return VORX_OK;
}

errorCode xsd_endElement(void* app_data)
{
    TreeTableParsingData* pd = dataOf(app_data);
    if (pd->depth == 0)
        return VORX_HANDLER_STOP;
    if (pd->ignoredElement != 0) {
        pd->ignoredElement--;
        pd->depth--;
        return VORX_OK;
    }
    if (pd->contextDepth == 0) { /* the end of the schema element */
        pd->depth--;
        return VORX_OK;
    }
    TreeTableEntry* entry = pd->contextStack[--pd->contextDepth];
    entry->nsScope = pd->nsScope[pd->depth - 1];
    pd->depth--;
    const errorCode err = finishEntry(pd, entry, pd->contextDepth == 0);
    if (err == VORX_HANDLER_STOP)
        return err;
    TRY(err);
    return VORX_OK;
}

errorCode xsd_fatalError(const errorCode, const char*, void*)
{
    return VORX_HANDLER_STOP;
}

void setReaderCallbacks(ContentHandler* handler)
{
    handler->startDocument = xsd_startDocument;
    handler->endDocument = xsd_endDocument;
    handler->startElement = xsd_startElement;
    handler->endElement = xsd_endElement;
    handler->attribute = xsd_attribute;
    handler->intData = xsd_intData;
    handler->booleanData = xsd_boolData;
    handler->stringData = xsd_stringData;
    handler->namespaceDeclaration = xsd_namespaceDeclaration;
    handler->error = xsd_fatalError;
    handler->fatalError = xsd_fatalError;
}

} // namespace

hashtable* nameTableOf(TreeTable* treeT, ElemEnum kind)
{
    switch (kind) {
    case ELEMENT_ELEMENT:
        return treeT->elemTbl;
    case ELEMENT_COMPLEX_TYPE:
    case ELEMENT_SIMPLE_TYPE:
        return treeT->typeTbl;
    case ELEMENT_ATTRIBUTE:
        return treeT->attrTbl;
    case ELEMENT_GROUP:
        return treeT->groupTbl;
    case ELEMENT_ATTRIBUTE_GROUP:
        return treeT->attrGroupTbl;
    default:
        return nullptr;
    }
}

errorCode initTreeTable(TreeTable* treeT)
{
    *treeT = TreeTable{};
    TRY(initAllocList(&treeT->memList));
    TRY(createDynArray(&treeT->dynArray, sizeof(TreeTableEntry), TREE_TABLE_CHUNK));
    TRY(createDynArray(&treeT->globalDefs.pfxNsTable.dynArray, sizeof(PfxNsEntry), PFX_NS_TABLE_CHUNK));
    treeT->globalDefs.elemFormDefault = UNQUALIFIED;
    treeT->globalDefs.attrFormDefault = UNQUALIFIED;
    hashtable** tables[] = {&treeT->typeTbl, &treeT->elemTbl, &treeT->attrTbl, &treeT->groupTbl,
                            &treeT->attrGroupTbl};
    for (hashtable** t : tables) {
        *t = create_hashtable(NAME_TABLE_BUCKETS, djbHash, stringEqual);
        if (*t == nullptr)
            return VORX_HASH_TABLE_ERROR;
    }
    return VORX_OK;
}

void destroyTreeTable(TreeTable* treeT)
{
    destroyDynArray(&treeT->dynArray);
    destroyDynArray(&treeT->globalDefs.pfxNsTable.dynArray);
    for (hashtable* t : {treeT->typeTbl, treeT->elemTbl, treeT->attrTbl, treeT->groupTbl, treeT->attrGroupTbl})
        if (t != nullptr)
            hashtable_destroy(t);
    if (treeT->memList.firstBlock != nullptr)
        freeAllocList(&treeT->memList);
    *treeT = TreeTable{};
}

errorCode appendTreeTables(TreeTable*** treeT, unsigned int* count, unsigned int n)
{
    if (n > MAX_SCHEMA_DOCUMENTS || *count > MAX_SCHEMA_DOCUMENTS - n)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (n == 0)
        return VORX_OK;
    TreeTable** grown = static_cast<TreeTable**>(memReallocate(*treeT, (*count + n) * sizeof(TreeTable*)));
    if (grown == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    *treeT = grown;
    for (unsigned int k = *count; k < *count + n; k++)
        grown[k] = nullptr;
    const unsigned int end = *count + n;
    while (*count < end) {
        /* Counted as soon as it exists, so that a release after a failed
         * set-up frees it; zero-filled, so that such a release is safe. */
        TreeTable* table = static_cast<TreeTable*>(memAllocateZeroed(1, sizeof(TreeTable)));
        if (table == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        grown[(*count)++] = table;
        TRY(initTreeTable(table));
    }
    return VORX_OK;
}

void releaseTreeTables(TreeTable** treeT, unsigned int count)
{
    if (treeT == nullptr)
        return;
    for (unsigned int i = 0; i < count; i++) {
        if (treeT[i] != nullptr) {
            destroyTreeTable(treeT[i]);
            memFree(treeT[i]);
        }
    }
    memFree(treeT);
}

errorCode generateTreeTable(BinaryBuffer buffer, SchemaFormat schemaFormat, EXIOptions* opt, TreeTable* treeT,
                            VORXSchema* schema)
{
    if (schemaFormat != SCHEMA_FORMAT_XSD_EXI)
        return VORX_NOT_IMPLEMENTED_YET;
    if (treeT == nullptr || schema == nullptr)
        return VORX_NULL_POINTER_REF;

    TreeTableParsingData pd{};
    pd.propsStat = BEFORE_SCHEMA;
    pd.treeT = treeT;
    pd.schema = schema;
    getEmptyString(&treeT->globalDefs.targetNs);

    Parser parser;
    TRY_CATCH(parse.initParser(&parser, buffer, &pd), parse.destroyParser(&parser));
    setReaderCallbacks(&parser.handler);
    if (opt != nullptr)
        parser.strm.header.opts = *opt;
    TRY_CATCH(parse.parseHeader(&parser, opt != nullptr ? TRUE : FALSE), parse.destroyParser(&parser));

    const EXIOptions& opts = parser.strm.header.opts;
    /* Names in attribute values (type, ref, base, ...) resolve through the
     * document's namespace declarations, which only this option keeps. */
    if (!IS_PRESERVED(opts.preserve, PRESERVE_PREFIXES)) {
        parse.destroyParser(&parser);
        return VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA;
    }
    /* A document coded with the grammars of the XML Schema language is read
     * with their static tables; any other is read as the schema choice of
     * its options says. */
    VORXSchema* language = nullptr;
    if (opts.schemaIDMode == SCHEMA_ID_SET && stringEqual(opts.schemaID, XML_SCHEMA_NAMESPACE))
        language = &xmlscm_schema;
    TRY_CATCH(parse.setSchema(&parser, language), parse.destroyParser(&parser));

    errorCode err;
    while ((err = parse.parseNext(&parser)) == VORX_OK)
        ;
    parse.destroyParser(&parser);
    return err == VORX_PARSING_COMPLETE ? VORX_OK : err;
}

errorCode getNsList(TreeTable* treeT, String nsList, NsTable* nsTable)
{
    Index i = 0;
    while (i < nsList.length) {
        while (i < nsList.length && isXmlWhiteSpace(nsList.str[i]))
            i++;
        const Index start = i;
        while (i < nsList.length && !isXmlWhiteSpace(nsList.str[i]))
            i++;
        if (i == start)
            break; /* white space up to the end */
        String token{nsList.str + start, i - start};
        if (stringEqualToAscii(token, "##targetNamespace"))
            token = treeT->globalDefs.targetNs;
        else if (stringEqualToAscii(token, "##local"))
            getEmptyString(&token);
        TRY(addDynEntry(&nsTable->dynArray, &token, nullptr));
    }
    return VORX_OK;
}

boolean isLocalDeclarationQualified(const TreeTable* treeT, const TreeTableEntry* entry)
{
    const String& form = entry->attributePointers[ATTRIBUTE_FORM];
    if (stringEqualToAscii(form, "qualified"))
        return TRUE;
    if (stringEqualToAscii(form, "unqualified"))
        return FALSE;
    const FormType byDefault =
        entry->element == ELEMENT_ATTRIBUTE ? treeT->globalDefs.attrFormDefault : treeT->globalDefs.elemFormDefault;
    return byDefault == QUALIFIED ? TRUE : FALSE;
}
