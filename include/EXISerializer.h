#ifndef VORX_EXISERIALIZER_H
#define VORX_EXISERIALIZER_H

#include "procTypes.h"

/* The encoder's operations. Every operation takes the stream first; records
 * are passed by value and only read during the call. */
struct EXISerializer
{
    errorCode (*startDocument)(EXIStream* strm);
    errorCode (*endDocument)(EXIStream* strm);
    errorCode (*startElement)(EXIStream* strm, QName qname, EXITypeClass* valueType);
    errorCode (*endElement)(EXIStream* strm);
    errorCode (*attribute)(EXIStream* strm, QName qname, boolean isSchemaType, EXITypeClass* valueType);
    errorCode (*intData)(EXIStream* strm, Integer int_val);
    errorCode (*booleanData)(EXIStream* strm, boolean bool_val);
    errorCode (*stringData)(EXIStream* strm, const String str_val);
    errorCode (*floatData)(EXIStream* strm, Float float_val);
    errorCode (*binaryData)(EXIStream* strm, const char* binary_val, Index nbytes);
    errorCode (*dateTimeData)(EXIStream* strm, VORXDateTime dt_val);
    errorCode (*decimalData)(EXIStream* strm, Decimal dec_val);
    errorCode (*listData)(EXIStream* strm, unsigned int itemCount);
    errorCode (*qnameData)(EXIStream* strm, QName qname);
    errorCode (*processingInstruction)(EXIStream* strm);
    errorCode (*namespaceDeclaration)(EXIStream* strm, const String ns, const String prefix, boolean isLocalElementNS);
    errorCode (*exiHeader)(EXIStream* strm);
    errorCode (*selfContained)(EXIStream* strm);
    void (*initHeader)(EXIStream* strm);
    errorCode (*initStream)(EXIStream* strm, BinaryBuffer buffer, VORXSchema* schema);
    errorCode (*closeEXIStream)(EXIStream* strm);
    errorCode (*flushEXIData)(EXIStream* strm, char* outBuf, unsigned int bufSize, unsigned int* bytesFlush);
};

extern const EXISerializer serialize;

/* Writes an event code the caller chose in the current rule, then acts on
 * the production it selects. */
errorCode serializeEvent(EXIStream* strm, EventCode ec, QName* qname);

#endif
