#include "grammarGenerator.h"

#include <cstdlib>

#include "dynamicArray.h"
#include "initSchemaInstance.h"
#include "memManagement.h"
#include "sTables.h"
#include "schemaDocuments.h"
#include "stringManipulate.h"

#define SUBSTITUTE_TABLE_CHUNK 5

/* URIs 0 to 3 and their initial local names keep their ids (EXI 1.0
 * Appendix D): everything added after them is sorted. */
#define FIXED_URI_COUNT 4

namespace {

int compareLn(const void* a, const void* b)
{
    return stringCompare(static_cast<const LnEntry*>(a)->lnStr, static_cast<const LnEntry*>(b)->lnStr);
}

int compareUri(const void* a, const void* b)
{
    return stringCompare(static_cast<const UriEntry*>(a)->uriStr, static_cast<const UriEntry*>(b)->uriStr);
}

Index initialLocalNames(SmallIndex uriId)
{
    switch (uriId) {
    case 1:
        return URI_1_LN_SIZE;
    case XML_SCHEMA_INSTANCE_ID:
        return URI_2_LN_SIZE;
    case XML_SCHEMA_NAMESPACE_ID:
        return URI_3_LN_SIZE;
    default:
        return 0;
    }
}

/* The names a schema adds, in the order EXI 1.0 §D.3 and §D.4 prescribe:
 * each URI's local names after its initial ones, and the URIs after the
 * first four, by stringCompare. Names within a URI, and URIs, are unique,
 * so the order is total. An entry moves whole, with its tables. */
void sortUriTable(UriTable* uriTable)
{
    for (SmallIndex u = 0; u < uriTable->count; u++) {
        LnTable* lnTable = &uriTable->uri[u].lnTable;
        const Index k = initialLocalNames(u);
        if (lnTable->ln != nullptr && lnTable->count > k + 1)
            std::qsort(lnTable->ln + k, lnTable->count - k, sizeof(LnEntry), compareLn);
    }
    if (uriTable->count > FIXED_URI_COUNT + 1)
        std::qsort(uriTable->uri + FIXED_URI_COUNT, uriTable->count - FIXED_URI_COUNT, sizeof(UriEntry), compareUri);
}

/* Each tree table learns the id of its target namespace after sorting. A
 * document that defines nothing may have no entry of its own for its
 * namespace: nothing refers to it, and it gets URI_MAX. */
errorCode assignTargetNamespaceIds(VORXSchema* schema, TreeTable** treeT, unsigned int count)
{
    for (unsigned int i = 0; i < count; i++) {
        GlobalDefs* defs = &treeT[i]->globalDefs;
        if (lookupUri(&schema->uriTable, defs->targetNs, &defs->targetNsId))
            continue;
        if (treeT[i]->count != 0)
            return VORX_UNEXPECTED_ERROR;
        defs->targetNsId = URI_MAX;
    }
    return VORX_OK;
}

void releaseSubstituteTable(SubstituteTable* subsTbl)
{
    for (Index h = 0; h < subsTbl->count; h++)
        destroyDynArray(&subsTbl->head[h].dynArray);
    destroyDynArray(&subsTbl->dynArray);
    *subsTbl = SubstituteTable{};
}

/* Steps 1 to 9 of generation; *schemaSetUp tells whether the schema record
 * holds anything to release. */
errorCode readAndResolve(BinaryBuffer* buffers, unsigned int bufCount, SchemaFormat schemaFormat, EXIOptions* opt,
                         VORXSchema* schema, loadSchemaHandler loadSchema, SchemaDocuments* docs,
                         boolean* schemaSetUp)
{
    /* The tree-table array with one set-up table per given document. */
    const errorCode err = appendTreeTables(&docs->treeT, &docs->count, bufCount);
    if (err == VORX_MEMORY_ALLOCATION_ERROR || err == VORX_OUT_OF_BOUND_BUFFER)
        return err;
    TRY(err);
    TRY(createDynArray(&docs->subsTbl.dynArray, sizeof(SubtGroupHead), SUBSTITUTE_TABLE_CHUNK));

    TRY(initSchema(schema, INIT_SCHEMA_SCHEMA_ENABLED));
    *schemaSetUp = TRUE;

    for (unsigned int i = 0; i < bufCount; i++)
        TRY(generateTreeTable(buffers[i], schemaFormat, opt, docs->treeT[i], schema));
    TRY(resolveIncludeImportReferences(schema, &docs->treeT, &docs->count, loadSchema));

    /* From here on no name is added: every id is an id after sorting. */
    sortUriTable(&schema->uriTable);
    const errorCode assigned = assignTargetNamespaceIds(schema, docs->treeT, docs->count);
    if (assigned != VORX_OK)
        return assigned;
    TRY(resolveTypeHierarchy(schema, docs->treeT, docs->count, &docs->subsTbl));
    return VORX_OK;
}

} // namespace

errorCode readSchemaDocuments(BinaryBuffer* buffers, unsigned int bufCount, SchemaFormat schemaFormat,
                              EXIOptions* opt, VORXSchema* schema, loadSchemaHandler loadSchema,
                              SchemaDocuments* docs)
{
    if (schema == nullptr || docs == nullptr)
        return VORX_NULL_POINTER_REF;
    /* An empty record first, so that releasing it after any failure, here
     * or by the caller, is harmless. */
    *schema = VORXSchema{};
    *docs = SchemaDocuments{};
    if (buffers == nullptr)
        return VORX_NULL_POINTER_REF;
    if (bufCount == 0)
        return VORX_INVALID_VORX_CONFIGURATION;

    boolean schemaSetUp = FALSE;
    const errorCode err = readAndResolve(buffers, bufCount, schemaFormat, opt, schema, loadSchema, docs, &schemaSetUp);
    if (err != VORX_OK) {
        releaseSchemaDocuments(docs);
        /* A failed set-up has released its own part already. */
        if (schemaSetUp)
            destroySchema(schema);
        *schema = VORXSchema{};
    }
    return err;
}

void releaseSchemaDocuments(SchemaDocuments* docs)
{
    releaseTreeTables(docs->treeT, docs->count);
    releaseSubstituteTable(&docs->subsTbl);
    *docs = SchemaDocuments{};
}

errorCode generateSchemaInformedGrammars(BinaryBuffer* buffers, unsigned int bufCount, SchemaFormat schemaFormat,
                                         EXIOptions* opt, VORXSchema* schema, loadSchemaHandler loadSchema)
{
    SchemaDocuments docs;
    const errorCode err = readSchemaDocuments(buffers, bufCount, schemaFormat, opt, schema, loadSchema, &docs);
    if (err != VORX_OK)
        return err;
    const errorCode converted = convertTreeTablesToVorxSchema(docs.treeT, docs.count, schema, &docs.subsTbl);
    releaseSchemaDocuments(&docs);
    if (converted != VORX_OK) {
        destroySchema(schema);
        TRY(converted);
    }
    return VORX_OK;
}

void destroySchema(VORXSchema* schema)
{
    if (schema == nullptr)
        return;
    freeSchemaTables(schema);
    *schema = VORXSchema{};
}
