#ifndef VORX_EXIPARSER_H
#define VORX_EXIPARSER_H

#include "contentHandler.h"
#include "procTypes.h"

/* One stream being decoded, the application's callbacks and the data
 * handed to each of them. */
struct Parser
{
    EXIStream strm;
    ContentHandler handler;
    void* app_data;
    /* Steps in a row that read no bit (see parseNext). */
    Index idleSteps;
    /* Whether parseHeader has succeeded: the options it read choose the
     * schema, so setSchema waits for it. */
    boolean headerRead;
};

struct EXIParser
{
    errorCode (*initParser)(Parser* parser, BinaryBuffer buffer, void* app_data);
    errorCode (*parseHeader)(Parser* parser, boolean outOfBandOpts);
    errorCode (*setSchema)(Parser* parser, VORXSchema* schema);
    errorCode (*parseNext)(Parser* parser);
    errorCode (*pushEXIData)(char* inBuf, unsigned int bufSize, unsigned int* bytesRead, Parser* parser);
    void (*destroyParser)(Parser* parser);
};

extern const EXIParser parse;

/* Inside a value callback of `parser` (stringData, intData, booleanData,
 * floatData, decimalData, dateTimeData, binaryData; listData gives the
 * list's type, each item its item type): the simple type the value is
 * coded in, a record of parser->strm.schema->simpleTypeTable, or null for
 * an untyped value. A callback reaches the parser through its app_data.
 * xs:hexBinary and the types derived from it carry TYPE_FACET_HEX_BINARY,
 * which tells the two binary types apart. */
const SimpleType* currentValueType(const Parser* parser);

#endif
