#include "EXIParser.h"

#include <cstring>

#include "bodyDecode.h"
#include "contentCommon.h"
#include "errorTrail.h"
#include "grammars.h"
#include "headerDecode.h"
#include "initSchemaInstance.h"
#include "ioUtil.h"
#include "memManagement.h"
#include "sTables.h"

/* A grammar may offer a single production at no cost in bits, so a stream
 * could make steps forever without reading any input (a schema that
 * requires an element inside itself, or an unbounded repetition of such
 * events). No finite document needs this many of those steps in a row. */
#define MAX_IDLE_STEPS ((Index)1 << 16)

namespace {

Index bitPosition(const EXIStream* strm)
{
    return strm->context.bufferIndx * 8 + strm->context.bitPointer;
}

} // namespace

errorCode initParser(Parser* parser, BinaryBuffer buffer, void* app_data)
{
    EXIStream* strm = &parser->strm;
    /* Every field teardown reads is set before any check, so that a parser
     * refused here is still safe to destroy. */
    *strm = EXIStream{};
    strm->context.currAttr = QNameID{0, 0};
    strm->context.attrTypeId = INDEX_MAX;
    makeDefaultOpts(&strm->header.opts);
    initContentHandler(&parser->handler);
    parser->app_data = app_data;
    parser->idleSteps = 0;
    parser->headerRead = FALSE;

    TRY(checkStreamBuffer(&buffer, FALSE));
    strm->buffer = buffer;
    TRY(initAllocList(&strm->memList));
    return VORX_OK;
}

/* The decoder keeps the type of the value it hands over where the encoder
 * keeps that of the value it expects. */
const SimpleType* currentValueType(const Parser* parser)
{
    const VORXSchema* schema = parser->strm.schema;
    const Index typeId = parser->strm.context.attrTypeId;
    if (schema == nullptr || typeId >= schema->simpleTypeTable.count)
        return nullptr;
    return &schema->simpleTypeTable.sType[typeId];
}

errorCode parseHeader(Parser* parser, boolean outOfBandOpts)
{
    EXIStream* strm = &parser->strm;
    if (parser->headerRead || strm->valueTable.value != nullptr || strm->schema != nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    /* The header is read once: running dry in it is a failure. */
    BufferEndIsFailure headerFailure;
    TRY(decodeHeader(strm, outOfBandOpts));
    /* There is no compression stage: a body behind compression or
     * pre-compression cannot be read as it is. */
    const unsigned char enumOpt = strm->header.opts.enumOpt;
    if (IS_COMPRESSED(enumOpt) || (enumOpt & ENUM_OPT_PRE_COMPRESSION) != 0)
        return VORX_NOT_IMPLEMENTED_YET;
    if (strm->header.opts.valuePartitionCapacity != 0)
        TRY(createValueTable(&strm->valueTable));
    if (parser->handler.startDocument != nullptr)
        TRY(parser->handler.startDocument(parser->app_data));
    parser->headerRead = TRUE;
    return VORX_OK;
}

errorCode setSchema(Parser* parser, VORXSchema* schema)
{
    EXIStream* strm = &parser->strm;
    if (!parser->headerRead || strm->schema != nullptr || strm->gStack != nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    VORXSchema* chosen = nullptr;
    FORWARD_IF_ERROR(chooseStreamSchema(strm, schema, FALSE, &chosen));
    strm->schema = chosen;
    TRY(pushGrammar(&strm->gStack, QNameID{URI_MAX, LN_MAX}, GRAMMAR_ID_DOCUMENT));
    return VORX_OK;
}

errorCode parseNext(Parser* parser)
{
    EXIStream* strm = &parser->strm;
    /* Nothing is left to decode after the document grammar ended. */
    if (strm->gStack == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    SmallIndex nonTermID = GR_VOID_NON_TERMINAL;
    const Index start = bitPosition(strm);
    /* Without a read callback a step that runs dry changes nothing and is
     * repeated after pushEXIData: flow control, no trail. The step is
     * called in one place, so that it stays inlined here. */
    if (__builtin_expect(strm->buffer.ioStrm.readWriteToStream == nullptr, 0))
        markStepFlowControl();
    TRY_CATCH(processNextProduction(strm, &nonTermID, &parser->handler, parser->app_data), unmarkStepFlowControl());
    if (__builtin_expect(strm->buffer.ioStrm.readWriteToStream == nullptr, 0))
        unmarkStepFlowControl();
    /* After a refill an equal position may hide bits that were read; one
     * such coincidence is harmless, only a long run of idle steps counts. */
    if (bitPosition(strm) != start)
        parser->idleSteps = 0;
    else if (++parser->idleSteps > MAX_IDLE_STEPS)
        return VORX_INVALID_EXI_INPUT;
    if (nonTermID == GR_VOID_NON_TERMINAL) {
        popElementGrammar(strm);
        return strm->gStack == nullptr ? VORX_PARSING_COMPLETE : VORX_OK;
    }
    strm->gStack->currNonTermID = nonTermID;
    return VORX_OK;
}

/* Keeps the unread input (from the start of the step that ran dry) and
 * appends as much of inBuf as there is room for. A buffer filled by one
 * unfinished step cannot take more: that step is longer than the buffer,
 * and VORX_OUT_OF_BOUND_BUFFER says so. */
errorCode pushEXIData(char* inBuf, unsigned int bufSize, unsigned int* bytesRead, Parser* parser)
{
    if (bytesRead == nullptr || parser == nullptr || (inBuf == nullptr && bufSize > 0))
        return VORX_NULL_POINTER_REF;
    *bytesRead = 0;
    BinaryBuffer* buffer = &parser->strm.buffer;
    StreamContext* ctx = &parser->strm.context;
    if (buffer->buf == nullptr || ctx->bufferIndx > buffer->bufContent || buffer->bufContent > buffer->bufLen)
        return VORX_INCONSISTENT_PROC_STATE;
    const Index unread = buffer->bufContent - ctx->bufferIndx;
    const Index room = buffer->bufLen - unread;
    const Index taken = room < bufSize ? room : bufSize;
    if (taken == 0 && bufSize > 0)
        return VORX_OUT_OF_BOUND_BUFFER;
    /* The partly read byte moves with the tail; bitPointer stays. */
    if (unread > 0 && ctx->bufferIndx > 0)
        std::memmove(buffer->buf, buffer->buf + ctx->bufferIndx, unread);
    if (taken > 0)
        std::memcpy(buffer->buf + unread, inBuf, taken);
    ctx->bufferIndx = 0;
    buffer->bufContent = unread + taken;
    *bytesRead = (unsigned int)taken;
    return VORX_OK;
}

void destroyParser(Parser* parser)
{
    while (parser->strm.gStack != nullptr)
        popGrammar(&parser->strm.gStack);
    freeAllMem(&parser->strm);
}

const EXIParser parse = {initParser, parseHeader, setSchema, parseNext, pushEXIData, destroyParser};
