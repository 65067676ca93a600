#ifndef VORX_LEXICALFACETS_H
#define VORX_LEXICALFACETS_H

/* Facet values of a schema document (enumerations) read into the records
 * the codec exchanges. Each gives VORX_INVALID_EXI_INPUT for a text that is
 * no value of its type; XML white space around it is dropped. */

#include "procTypes.h"

errorCode parseBooleanFacet(const String* s, boolean* value);
/* A decimal or a float (EXI 1.0 §7.1.3, §7.1.4): mantissa and
 * power-of-ten exponent, the fraction's trailing zeros dropped (equal
 * values can still differ in their records: the codec compares them as
 * numbers). */
errorCode parseDecimalFacet(const String* s, Decimal* value);
errorCode parseFloatFacet(const String* s, Float* value);
/* kind: VALUE_TYPE_DATE_TIME ... VALUE_TYPE_TIME, the components the text
 * must have. */
errorCode parseDateTimeFacet(const String* s, EXIType kind, VORXDateTime* value);

/* hexBinary (hex TRUE) or base64Binary text: its bytes into a block from
 * `mem`. */
errorCode parseBinaryFacet(const String* s, boolean hex, AllocList* mem, EnumBinary* value);

#endif
