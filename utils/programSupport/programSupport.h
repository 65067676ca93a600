#ifndef VORX_UTILS_PROGRAMSUPPORT_H
#define VORX_UTILS_PROGRAMSUPPORT_H

/* What the three programs (vorxg, vorxe, vorxd) share: the rule by which
 * they read schema documents, how their command lines are cut up and
 * checked, and how they finish standard output. */

#include <initializer_list>
#include <string>
#include <vector>

#include "procTypes.h"

/* At most this many schema documents are read for one schema. */
#define MAX_XSD_FILES_COUNT 10

/* The pieces of `text` between any of the `delimiters`, empty ones
 * skipped: how the programs cut up their list and mask arguments. */
std::vector<std::string> splitArgument(const char* text, const char* delimiters);

/* An argument equal to one of `names` (options such as "-schema" that take
 * "=<value>") is an option whose value was left out: it is refused with a
 * line on standard error, never taken as a file name. TRUE when one was
 * found; the caller then shows its usage and ends with status 1. */
bool refuseOptionWithoutValue(int argc, char* argv[], std::initializer_list<const char*> names);

/* Generates `schema` from the EXI-encoded schema documents that `xsdList`
 * names, separated by '=' and ',' (empty pieces skipped), the main document
 * first; `outOfBandOpts` (or null) serves a document whose header states no
 * options. Each name must be a readable regular file: otherwise, and beyond
 * MAX_XSD_FILES_COUNT names, the program ends with status 1 after a line on
 * standard error. Returns the generator's code; the documents are freed. */
errorCode loadSchemaDocuments(const char* xsdList, EXIOptions* outOfBandOpts, VORXSchema* schema);

/* Flushes standard output. FALSE, after a line on standard error, when this
 * or an earlier write to it failed: what the program printed is lost. */
bool flushStandardOutput();

/* The programs' last step: standard output flushed and closed. A failure
 * there, or an earlier one, gives status 1 and a line on standard error
 * (unless flushStandardOutput gave it already); otherwise `status` is
 * returned as it is. */
int closeStandardOutput(int status);

#endif
