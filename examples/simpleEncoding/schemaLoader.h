#ifndef VORX_EXAMPLES_SCHEMALOADER_H
#define VORX_EXAMPLES_SCHEMALOADER_H

#include "procTypes.h"
#include "programSupport.h"

/* The schema loader of vorxe and vorxd. `xsdList` holds file names of
 * EXI-encoded schema documents, each carrying its options (with
 * Preserve.prefixes) in its header, separated by '=' and ',' (empty pieces
 * are skipped): the main document first, then those it imports. Fills
 * `schema` and returns only on success; otherwise it says why on standard
 * error and ends the program with status 1. */
void parseSchema(const char* xsdList, VORXSchema* schema);

#endif
