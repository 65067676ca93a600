/*
 * Declares the table of function pointers through which a decoder hands events and typed values to
 * the application. Each Parser holds its own table by value beside its app_data pointer, so
 * parsers can differ in both.
 */
#ifndef VORX_CONTENTHANDLER_H
#define VORX_CONTENTHANDLER_H

#include "procTypes.h"

/* The 20 parser callbacks. Each returns an errorCode (non-zero asks the
 * parser to stop) and takes the application data last; any slot may be
 * null. */
struct ContentHandler
{
    errorCode (*startDocument)(void* app_data);
    errorCode (*endDocument)(void* app_data);
    /* Passing a QName by value copies three pointers, not the characters behind them. */
    errorCode (*startElement)(QName qname, void* app_data);
    errorCode (*endElement)(void* app_data);
    errorCode (*attribute)(QName qname, void* app_data);
    errorCode (*intData)(Integer int_val, void* app_data);
    errorCode (*booleanData)(boolean bool_val, void* app_data);
    /* The text is not terminated, so read exactly value.length characters. */
    errorCode (*stringData)(const String value, void* app_data);
    /* Test for exponent -16384 before scaling: mantissa 1 then means INF, -1 means -INF and 0
       means NaN. */
    errorCode (*floatData)(Float fl_val, void* app_data);
    errorCode (*binaryData)(const char* binary_val, Index nbytes, void* app_data);
    /* presenceMask tells which optional parts count: 0x01 for TimeZone, 0x02 for fSecs. */
    errorCode (*dateTimeData)(VORXDateTime dt_val, void* app_data);
    errorCode (*decimalData)(Decimal value, void* app_data);
    errorCode (*listData)(EXITypeClass exiType, unsigned int itemCount, void* app_data);
    errorCode (*qnameData)(const QName qname, void* app_data);
    errorCode (*processingInstruction)(void* app_data);
    errorCode (*namespaceDeclaration)(const String ns, const String pfx, boolean isLocalElementNS, void* app_data);
    /* Unlike String arguments, msg comes without a length. */
    errorCode (*warning)(const errorCode code, const char* msg, void* app_data);
    errorCode (*error)(const errorCode code, const char* msg, void* app_data);
    errorCode (*fatalError)(const errorCode code, const char* msg, void* app_data);
    errorCode (*selfContained)(void* app_data);
};

void initContentHandler(ContentHandler* handler);

#endif
