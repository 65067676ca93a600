#ifndef VORX_EXAMPLES_ENCODETESTEXI_H
#define VORX_EXAMPLES_ENCODETESTEXI_H

#include <cstdio>

#include "procTypes.h"

/* The sample's namespaces: its own, and the one of the elements that its
 * main schema imports. The third is declared with them for schemas that
 * share types; the sample itself does not use it. */
#define NS_STR "http://www.vorx.example/sample/multi"
#define NS_NESTED_STR "http://www.vorx.example/sample/nest"
#define NS_TYPES_STR "http://www.vorx.example/shared"
#define NS_EMPTY_STR ""

typedef size_t (*OutputCallback)(void* buf, size_t size, void* stream);

/* Writes the sample document as an EXI stream with the cookie and its
 * options in the header, through `outputStream` (given `outfile` as its
 * stream); typed with a schema, every value a string without one (null).
 * VORX_OK after a successful close, else the first failing operation's code,
 * after a trail line on standard error. */
errorCode encode(VORXSchema* schemaPtr, FILE* outfile, OutputCallback outputStream);

/* The same document; with optionsInHeader FALSE the header states no
 * options, and a reader is given them out of band: strict, valueMaxLength
 * 300 and valuePartitionCapacity 50. */
errorCode encodeWithHeader(VORXSchema* schemaPtr, FILE* outfile, OutputCallback outputStream, boolean optionsInHeader);

#endif
