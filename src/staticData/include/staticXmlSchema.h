#ifndef VORX_STATICXMLSCHEMA_H
#define VORX_STATICXMLSCHEMA_H

#include "procTypes.h"

/* The grammars and string tables of the XML Schema language (the schema
 * for schemas with the XML namespace's schema), with which schema
 * documents coded against them are read. Static, writable tables that each
 * such document's parser borrows; spare capacity for 10 URIs, 1 prefix per
 * URI and 5 grammars. */
extern VORXSchema xmlscm_schema;

#endif
