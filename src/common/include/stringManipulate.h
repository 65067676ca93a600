#ifndef VORX_STRINGMANIPULATE_H
#define VORX_STRINGMANIPULATE_H

#include "procTypes.h"

errorCode allocateStringMemory(CharType** str, Index UCSchars);
errorCode allocateStringMemoryManaged(CharType** str, Index UCSchars, AllocList* memList);
errorCode writeCharToString(String* str, uint32_t code_point, Index* writerPosition);
uint32_t readCharFromString(const String* str, Index* readerPosition);
void getEmptyString(String* emptyStr);
boolean isStringEmpty(const String* str);
boolean stringEqual(const String str1, const String str2);
boolean stringEqualToAscii(const String str1, const char* str2);
int stringCompare(const String str1, const String str2);
errorCode cloneString(const String* src, String* newStr);
errorCode cloneStringManaged(const String* src, String* newStr, AllocList* memList);
Index getIndexOfChar(const String* src, CharType sCh);
errorCode stringToInteger(const String* src, int* number);
errorCode stringToInt64(const String* src, int64_t* number);
errorCode integerToString(Integer number, String* outStr);
errorCode booleanToString(boolean b, String* outStr);
errorCode floatToString(Float f, String* outStr);
errorCode decimalToString(Decimal d, String* outStr);
errorCode dateTimeToString(VORXDateTime dt, String* outStr);
void printString(const String* inStr);

#endif
