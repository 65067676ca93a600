#include "procTypes.h"

#include <cstdio>
#include "errorTrail.h"
#include "memManagement.h"

const char* const errorCodeStrings[VORX_ERROR_CODE_COUNT] = {
    "VORX_OK",
    "VORX_NOT_IMPLEMENTED_YET",
    "VORX_UNEXPECTED_ERROR",
    "VORX_HASH_TABLE_ERROR",
    "VORX_OUT_OF_BOUND_BUFFER",
    "VORX_NULL_POINTER_REF",
    "VORX_MEMORY_ALLOCATION_ERROR",
    "VORX_INVALID_EXI_HEADER",
    "VORX_INCONSISTENT_PROC_STATE",
    "VORX_INVALID_EXI_INPUT",
    "VORX_BUFFER_END_REACHED",
    "VORX_PARSING_COMPLETE",
    "VORX_INVALID_VORX_CONFIGURATION",
    "VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA",
    "VORX_INVALID_STRING_OPERATION",
    "VORX_HEADER_OPTIONS_MISMATCH",
    "VORX_HANDLER_STOP",
};

const char* errorCodeName(errorCode code)
{
    if (code < 0 || code >= VORX_ERROR_CODE_COUNT)
        return "UNKNOWN";
    return errorCodeStrings[code];
}

__thread signed char bufferEndTrailMode = 0;

void printErrorTrail(errorCode code, const char* unit, int line)
{
    if (code == VORX_BUFFER_END_REACHED && bufferEndTrailMode > 0)
        return;
    // Standard error: the programs' standard output carries their data (an
    // EXI stream, XML text), which a trail line would corrupt.
    fprintf(stderr, "\n>Error %s:%d at %s, line %d", errorCodeName(code), (int)code, unit, line);
}

void makeDefaultOpts(EXIOptions* opts)
{
    opts->enumOpt = 0;
    opts->preserve = 0;
    opts->schemaIDMode = SCHEMA_ID_ABSENT;
    opts->schemaID.str = nullptr;
    opts->schemaID.length = 0;
    opts->drMap = nullptr;
    opts->blockSize = 1000000;
    opts->valueMaxLength = INDEX_MAX;
    opts->valuePartitionCapacity = INDEX_MAX;
    opts->user_defined_data = nullptr;
}

errorCode checkOptionValues(EXIOptions* opts)
{
    const unsigned char e = opts->enumOpt;
    const unsigned char p = opts->preserve;

    /* EXI 1.0 §5.4: compression already implies byte alignment, so the
     * alignment option must not be given with it. */
    if (GET_ALIGNMENT(e) != 0 && IS_COMPRESSED(e))
        return VORX_HEADER_OPTIONS_MISMATCH;

    /* EXI 1.0 §5.4: strict grammars have no room for DTD, prefixes,
     * comments, PIs or self-contained elements. */
    if (IS_STRICT(e) &&
        (IS_PRESERVED(p, PRESERVE_DTD | PRESERVE_PREFIXES | PRESERVE_COMMENTS | PRESERVE_PIS) ||
         IS_SELF_CONTAINED(e)))
        return VORX_HEADER_OPTIONS_MISMATCH;

    /* EXI 1.0 §5.4: self-contained elements cannot be read on their own
     * from a compressed or pre-compressed stream. */
    if (IS_SELF_CONTAINED(e) && (IS_COMPRESSED(e) || GET_ALIGNMENT(e) == ENUM_OPT_PRE_COMPRESSION))
        return VORX_HEADER_OPTIONS_MISMATCH;

    return VORX_OK;
}

int compareEnumDefs(const void* enum1, const void* enum2)
{
    const Index a = static_cast<const EnumDefinition*>(enum1)->typeId;
    const Index b = static_cast<const EnumDefinition*>(enum2)->typeId;
    if (a < b)
        return -1;
    return a > b ? 1 : 0;
}

/* Puts a freshly taken node on top; a null node is a refused allocation. */
static errorCode pushNode(GenericStack** stack, void* item, void* node)
{
    if (node == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    GenericStack* top = static_cast<GenericStack*>(node);
    top->item = item;
    top->nextInStack = *stack;
    *stack = top;
    return VORX_OK;
}

static void* unlinkTop(GenericStack** stack, GenericStack** node)
{
    *node = *stack;
    if (*node == nullptr)
        return nullptr;
    *stack = (*node)->nextInStack;
    return (*node)->item;
}

errorCode pushOnStack(GenericStack** stack, void* item)
{
    return pushNode(stack, item, memAllocate(sizeof(GenericStack)));
}

void popFromStack(GenericStack** stack, void** item)
{
    GenericStack* node;
    *item = unlinkTop(stack, &node);
    memFree(node);
}

errorCode pushOnStackPersistent(GenericStack** stack, void* item, AllocList* memList)
{
    return pushNode(stack, item, memManagedAllocate(memList, sizeof(GenericStack)));
}

void popFromStackPersistent(GenericStack** stack, void** item)
{
    /* The node belongs to its allocation list and goes with it. */
    GenericStack* node;
    *item = unlinkTop(stack, &node);
}
