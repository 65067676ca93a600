#ifndef VORX_STRINGTABLES_H
#define VORX_STRINGTABLES_H

#include "procTypes.h"

/* Namespace names and the "xml" prefix of the initial string-table entries
 * (EXI 1.0 Appendix D). The characters are shared constants: never write
 * through these Strings. */
extern const String XML_NAMESPACE;        /* URI 1 */
extern const String XML_SCHEMA_INSTANCE;  /* URI 2 */
extern const String XML_SCHEMA_NAMESPACE; /* URI 3, only with a schema */
extern const String URI_1_PFX;            /* "xml" */

#endif
