#ifndef VORX_TEST_SCHEMASETUP_H
#define VORX_TEST_SCHEMASETUP_H

#include "procTypes.h"

/* A schema record set up as a stream sets up its own: schema-less, or with
 * the 46 built-in simple types and their grammars; no document grammar.
 * For the tests of the layers below the one that owns schema set-up;
 * releaseSchema (schemaRelease.h) gives it back. */
errorCode setUpTestSchema(VORXSchema* schema, bool builtInTypes);

#endif
