#ifndef VORX_TEST_LEXICALVALUES_H
#define VORX_TEST_LEXICALVALUES_H

/* Lexical forms of XML Schema values back to the records the serializer
 * takes: the inverse of the trace writer's formatting, and lenient enough
 * for the forms schema documents and fixtures write (signs, leading zeros,
 * fractions, surrounding white space). Each returns false for a text that
 * is not a value of its type. */

#include <string>
#include <vector>

#include "procTypes.h"
#include "traceWriter.h"

bool parseIntegerLexical(const std::string& text, Integer* value);
bool parseBooleanLexical(const std::string& text, boolean* value);
bool parseDecimalLexical(const std::string& text, Decimal* value);
bool parseFloatLexical(const std::string& text, Float* value);
/* kind: the date-time value type (VALUE_TYPE_DATE_TIME ... VALUE_TYPE_TIME),
 * which fixes the components the text must have. */
bool parseDateTimeLexical(const std::string& text, EXIType kind, VORXDateTime* value);
bool parseBinaryLexical(const std::string& text, BinaryForm form, std::vector<unsigned char>* bytes);
/* XML white-space separated items of a list value. */
std::vector<std::string> splitListItems(const std::string& text);

#endif
