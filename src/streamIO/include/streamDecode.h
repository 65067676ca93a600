#ifndef VORX_STREAMDECODE_H
#define VORX_STREAMDECODE_H

#include "procTypes.h"

errorCode decodeNBitUnsignedInteger(EXIStream* strm, unsigned char n, uint32_t* int_val);
errorCode decodeBoolean(EXIStream* strm, boolean* bool_val);
errorCode decodeUnsignedInteger(EXIStream* strm, UnsignedInteger* int_val);
errorCode decodeString(EXIStream* strm, String* string_val);
errorCode decodeStringOnly(EXIStream* strm, Index str_length, String* string_val);
/* str_length characters into a new heap block the caller frees (a null
 * pointer for length 0); storage grows as the characters arrive. */
errorCode decodeStringOnlyToHeap(EXIStream* strm, Index str_length, String* string_val);
errorCode decodeBinary(EXIStream* strm, char** binary_val, Index* nbytes);
errorCode decodeIntegerValue(EXIStream* strm, Integer* sint_val);
errorCode decodeDecimalValue(EXIStream* strm, Decimal* dec_val);
errorCode decodeFloatValue(EXIStream* strm, Float* fl_val);
errorCode decodeDateTimeValue(EXIStream* strm, EXIType dtType, VORXDateTime* dt_val);

#endif
