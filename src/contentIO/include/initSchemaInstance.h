#ifndef VORX_INITSCHEMAINSTANCE_H
#define VORX_INITSCHEMAINSTANCE_H

#include "procTypes.h"

enum InitSchemaType
{
    INIT_SCHEMA_SCHEMA_LESS_MODE = 0,
    INIT_SCHEMA_BUILD_IN_TYPES = 1,
    INIT_SCHEMA_SCHEMA_ENABLED = 2
};

/* Sets a schema record up: its allocation list, the URI table with its
 * initial entries and, unless schema-less, the 46 built-in simple types with
 * their type grammars (INIT_SCHEMA_SCHEMA_ENABLED adds an empty enumeration
 * table for grammar generation). The document grammar is left empty for the
 * caller. The record is not owned by a stream (ownedByStream FALSE). On
 * failure everything set up so far is released. */
errorCode initSchema(VORXSchema* schema, InitSchemaType initializationType);

/* Appends the 46 built-in simple types in id order. */
errorCode createBuiltInTypesDefinitions(SimpleTypeTable* simpleTypeTable, AllocList* memList);

/* Appends one type grammar per built-in type, in id order, and records each
 * one's index as the typeGrammar of the type's name under URI 3. */
errorCode generateBuiltInTypesGrammars(VORXSchema* schema);

#endif
