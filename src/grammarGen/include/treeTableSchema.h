#ifndef VORX_TREETABLESCHEMA_H
#define VORX_TREETABLESCHEMA_H

/* Schema documents as tree tables: one compact tree of XML Schema elements
 * per document, with the attribute values grammar generation needs, the
 * document's target namespace, form defaults and namespace declarations,
 * and hash tables from the names of its global definitions to their
 * entries. Reading also enters the document's names and namespaces into the
 * schema's string tables (the names of declarations and type definitions,
 * not those of groups); resolution then links references between the
 * tree tables of one generation. */

#include "grammarGenerator.h"
#include "procTypes.h"

/* The kinds of XML Schema element kept, in the order of elemStrings. */
enum ElemEnum
{
    ELEMENT_ELEMENT = 0,
    ELEMENT_ATTRIBUTE = 1,
    ELEMENT_CHOICE = 2,
    ELEMENT_COMPLEX_TYPE = 3,
    ELEMENT_COMPLEX_CONTENT = 4,
    ELEMENT_GROUP = 5,
    ELEMENT_IMPORT = 6,
    ELEMENT_SEQUENCE = 7,
    ELEMENT_ALL = 8,
    ELEMENT_EXTENSION = 9,
    ELEMENT_RESTRICTION = 10,
    ELEMENT_SIMPLE_CONTENT = 11,
    ELEMENT_ANY = 12,
    ELEMENT_SIMPLE_TYPE = 13,
    ELEMENT_MIN_INCLUSIVE = 14,
    ELEMENT_ANNOTATION = 15,
    ELEMENT_DOCUMENTATION = 16,
    ELEMENT_MAX_LENGTH = 17,
    ELEMENT_MAX_INCLUSIVE = 18,
    ELEMENT_LIST = 19,
    ELEMENT_UNION = 20,
    ELEMENT_ATTRIBUTE_GROUP = 21,
    ELEMENT_ANY_ATTRIBUTE = 22,
    ELEMENT_ENUMERATION = 23,
    ELEMENT_KEY = 24,
    ELEMENT_SELECTOR = 25,
    ELEMENT_FIELD = 26,
    ELEMENT_NOTATION = 27,
    ELEMENT_INCLUDE = 28,
    ELEMENT_REDEFINE = 29,
    ELEMENT_MIN_EXCLUSIVE = 30,
    ELEMENT_MAX_EXCLUSIVE = 31,
    ELEMENT_TOTAL_DIGITS = 32,
    ELEMENT_FRACTION_DIGITS = 33,
    ELEMENT_LENGTH = 34,
    ELEMENT_MIN_LENGTH = 35,
    ELEMENT_WHITE_SPACE = 36,
    ELEMENT_PATTERN = 37,
    ELEMENT_APPINFO = 38,
    ELEMENT_VOID = 39
};

#define ELEMENT_KIND_COUNT 39

/* The attributes kept, as indexes into TreeTableEntry.attributePointers, in
 * the order of attrStrings. */
enum AttrEnum
{
    ATTRIBUTE_NAME = 0,
    ATTRIBUTE_TYPE = 1,
    ATTRIBUTE_REF = 2,
    ATTRIBUTE_MIN_OCCURS = 3,
    ATTRIBUTE_MAX_OCCURS = 4,
    ATTRIBUTE_FORM = 5,
    ATTRIBUTE_BASE = 6,
    ATTRIBUTE_USE = 7,
    ATTRIBUTE_NAMESPACE = 8,
    ATTRIBUTE_PROC_CONTENTS = 9,
    ATTRIBUTE_VALUE = 10,
    ATTRIBUTE_NILLABLE = 11,
    ATTRIBUTE_ITEM_TYPE = 12,
    ATTRIBUTE_MEMBER_TYPES = 13,
    ATTRIBUTE_MIXED = 14,
    ATTRIBUTE_SCHEMA_LOCATION = 15,
    ATTRIBUTE_SUBSTITUTION_GROUP = 16,
    ATTRIBUTE_ABSTRACT = 17
};

#define ATTRIBUTE_CONTEXT_ARRAY_SIZE 18

/* Local names of the kinds and of the attributes, in enumeration order. */
extern const char* const elemStrings[ELEMENT_KIND_COUNT];
extern const char* const attrStrings[ATTRIBUTE_CONTEXT_ARRAY_SIZE];

enum FormType
{
    QUALIFIED = 0,
    UNQUALIFIED = 1
};

struct TreeTable;
struct TreeTableEntry;

/* An entry together with the tree table that holds it; both null when no
 * entry is linked. */
struct QualifiedTreeTableEntry
{
    TreeTable* treeT;
    TreeTableEntry* entry;
};

/* One XML Schema element of a document. */
struct TreeTableEntry
{
    /* After reading the first child element. After resolution, for a
     * declaration (element, attribute, group, attribute group) that names a
     * `type` or a `ref`, the global definition named; such an entry has no
     * children. A type of the three standard namespaces that no document
     * defines (a built-in type) is not linked. */
    QualifiedTreeTableEntry child;
    /* The next sibling; global entries are not chained. */
    TreeTableEntry* next;
    /* After resolution, for an extension or restriction the global type
     * named by `base`, for a list the one named by `itemType`, when a
     * document defines it. */
    QualifiedTreeTableEntry supertype;
    ElemEnum element;
    /* Values of the kept attributes by AttrEnum; empty when absent. */
    String attributePointers[ATTRIBUTE_CONTEXT_ARRAY_SIZE];
    /* 0 after reading; for the conversion's own use. */
    Index loopDetection;
    /* 0 after reading; the conversion's build record of a declaration or
     * definition, numbered from 1. */
    Index buildItem;
    /* The innermost namespace declaration in scope at this element: an
     * index into the document's pfxNsTable, INDEX_MAX when none is. */
    Index nsScope;
};

/* One namespace declaration of a document. */
struct PfxNsEntry
{
    String pfx;
    String ns;
    /* The declaration that was innermost in scope where this one was made
     * (INDEX_MAX for none): following these links from an element's
     * nsScope visits exactly the declarations in scope there, innermost
     * first. */
    Index enclosing;
};

struct PfxNsTable
{
    DynArray dynArray;
    PfxNsEntry* pfxNs;
    Index count;
};

struct GlobalDefs
{
    /* The schema element's targetNamespace, empty when absent. */
    String targetNs;
    /* Its id in the sorted URI table, assigned after sorting; URI_MAX for
     * a document that defines nothing and whose namespace has therefore no
     * entry of its own. */
    SmallIndex targetNsId;
    FormType elemFormDefault;
    FormType attrFormDefault;
    /* Every namespace declaration outside annotations, in the order read. */
    PfxNsTable pfxNsTable;
};

/* One schema document. A tree table is referred to by address from the
 * entries of every document (QualifiedTreeTableEntry), so it never moves
 * once set up. A zero-filled record is safe to destroy. */
struct TreeTable
{
    DynArray dynArray;
    /* The global entries, in document order: one per child element of the
     * schema element (annotations excepted). */
    TreeTableEntry* tree;
    Index count;
    GlobalDefs globalDefs;
    /* Nested entries and every string copied into the tree table. */
    AllocList memList;
    /* From the local name of a global definition to its index in `tree`;
     * the keys borrow the characters of the entries' name attributes. */
    hashtable* typeTbl;      /* simple and complex types */
    hashtable* elemTbl;
    hashtable* attrTbl;
    hashtable* groupTbl;
    hashtable* attrGroupTbl;
};

/* The namespaces of one wildcard's namespace list. */
struct NsTable
{
    DynArray dynArray;
    String* ns;
    Index count;
};

/* One substitution-group head with its members: the global element
 * declarations whose substitutionGroup names it, in the order met. */
struct SubtGroupHead
{
    DynArray dynArray;
    QualifiedTreeTableEntry* substitutes;
    Index count;
    QNameID headId; /* ids after sorting */
};

struct SubstituteTable
{
    DynArray dynArray;
    SubtGroupHead* head;
    Index count;
};

/* What a name in an attribute value refers to. */
enum ElType
{
    EL_TYPE_TYPE = 0,               /* a `type` attribute */
    EL_TYPE_REF = 1,                /* a `ref` attribute */
    EL_TYPE_BASE = 2,               /* a `base` or `itemType` attribute */
    EL_TYPE_SUBSTITUTION_GROUP = 3  /* a `substitutionGroup` attribute */
};

/* Nesting below the schema element deeper than this is refused with
 * VORX_OUT_OF_BOUND_BUFFER: no real schema comes near it, and everything
 * that walks a tree table may then rely on a bounded depth. */
#define MAX_SCHEMA_NESTING_DEPTH 256

/* More includes than this in one document give VORX_OUT_OF_BOUND_BUFFER. */
#define MAX_INCLUDES_PER_DOCUMENT 50

/* ---------------------------------------------------------- reading */

errorCode initTreeTable(TreeTable* treeT);
/* Frees what the table holds, whatever state it is in (a zero-filled or
 * partly set-up table included); not the record itself. */
void destroyTreeTable(TreeTable* treeT);

/* Appends n set-up tree tables to the array *treeT of *count tables (a
 * null array for none), each a heap record of its own that never moves.
 * *count counts every table as soon as it is allocated, also when its
 * set-up fails, so that releaseTreeTables frees it. More than
 * MAX_SCHEMA_DOCUMENTS tables give VORX_OUT_OF_BOUND_BUFFER. */
errorCode appendTreeTables(TreeTable*** treeT, unsigned int* count, unsigned int n);
/* Destroys and frees every table of the array, then the array. */
void releaseTreeTables(TreeTable** treeT, unsigned int count);

/* Reads one document into a set-up tree table and its names into the
 * schema's string tables. `opt` gives out-of-band options or is null. */
errorCode generateTreeTable(BinaryBuffer buffer, SchemaFormat schemaFormat, EXIOptions* opt, TreeTable* treeT,
                            VORXSchema* schema);

/* Splits a wildcard's namespace list at runs of XML white space into
 * nsTable (created and released by the caller): "##targetNamespace" becomes
 * the document's target namespace, "##local" the empty namespace, every
 * other token (also "##any" and "##other") stays. The strings borrow the
 * characters of nsList or of targetNs. */
errorCode getNsList(TreeTable* treeT, String nsList, NsTable* nsTable);

/* The name table of a kind of global definition (types share one); null
 * for the kinds without one. */
hashtable* nameTableOf(TreeTable* treeT, ElemEnum kind);

/* Whether a local element or attribute declaration's name is in the target
 * namespace: its `form`, when given, decides; otherwise the document's
 * elementFormDefault or attributeFormDefault. */
boolean isLocalDeclarationQualified(const TreeTable* treeT, const TreeTableEntry* entry);

/* ------------------------------------------------------- resolution */

/* Makes the document set complete: every import and include that no tree
 * table satisfies is fetched through loadSchema (VORX_INVALID_VORX_
 * CONFIGURATION without one) and read into a new tree table. A redefine
 * counts as an include; one that redefines components, and a chameleon
 * include (a document without target namespace included by one with), give
 * VORX_NOT_IMPLEMENTED_YET. *treeT is an array of *count tree-table
 * pointers; it may be replaced by a larger one, the tables themselves never
 * move. */
errorCode resolveIncludeImportReferences(VORXSchema* schema, TreeTable*** treeT, unsigned int* count,
                                         loadSchemaHandler loadSchema);

/* Links every type, ref, base and itemType to the global definition it
 * names and records every substitution-group member with its head; then
 * refuses definitions that contain or derive from themselves (a type's
 * base chain, a model group or attribute group that uses itself, a
 * substitution-group chain) with VORX_INVALID_EXI_INPUT. Runs after the
 * string tables are sorted and the target namespace ids assigned. */
errorCode resolveTypeHierarchy(VORXSchema* schema, TreeTable** treeT, unsigned int count,
                               SubstituteTable* subsTbl);

/* Finds the global definition that a name in an attribute value of `entry`
 * (held by tree table currTreeT) refers to, and links it (see
 * resolveTypeHierarchy); for EL_TYPE_SUBSTITUTION_GROUP records the entry
 * as a member of the head instead. */
errorCode lookupGlobalDefinition(VORXSchema* schema, TreeTable** treeT, unsigned int count, unsigned int currTreeT,
                                 String* eName, ElType elType, TreeTableEntry* entry, SubstituteTable* subsTbl);

/* A prefixed name literal in an attribute value of `entry` to the id of
 * its namespace and its local name (borrowing the literal's characters):
 * the prefix resolves against the namespace declarations in scope at the
 * entry ("xml" is bound without one), no prefix against the default
 * namespace in scope. VORX_INVALID_EXI_INPUT for an undeclared prefix, a
 * namespace absent from the string tables, or one the document may not
 * refer to (one it neither defines nor imports; the XML Schema and XML
 * Schema instance namespaces are always allowed). */
errorCode resolveNameLiteral(VORXSchema* schema, TreeTable* treeT, const TreeTableEntry* entry,
                             const String nameLiteral, SmallIndex* uriId, String* localName);

/* The same to QName ids: VORX_INVALID_EXI_INPUT also for a local name
 * absent from the string tables. */
errorCode getTypeQName(VORXSchema* schema, TreeTable* treeT, const TreeTableEntry* entry, const String typeLiteral,
                       QNameID* qNameID);

/* ------------------------------------------------------- conversion */

/* Turns the resolved tree tables into the schema's grammars and records
 * its static part. */
errorCode convertTreeTablesToVorxSchema(TreeTable** treeT, unsigned int count, VORXSchema* schema,
                                        SubstituteTable* subsTbl);

#endif
