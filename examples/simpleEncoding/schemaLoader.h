#ifndef VORX_EXAMPLES_SCHEMALOADER_H
#define VORX_EXAMPLES_SCHEMALOADER_H

#include <string>
#include <vector>

#include "procTypes.h"

/* At most this many schema documents are read for one schema. */
#define MAX_XSD_FILES_COUNT 10

/* The schema loader of vorxe and vorxd. `xsdList` holds file names of
 * EXI-encoded schema documents, each carrying its options (with
 * Preserve.prefixes) in its header, separated by '=' and ',' (empty pieces
 * are skipped): the main document first, then those it imports. Fills
 * `schema` and returns only on success; otherwise it says why on standard
 * error and ends the program with status 1. */
void parseSchema(const char* xsdList, VORXSchema* schema);

/* The pieces of `text` between any of the `delimiters`, empty ones
 * skipped: how the programs cut up their list and mask arguments. */
std::vector<std::string> splitArgument(const char* text, const char* delimiters);

#endif
