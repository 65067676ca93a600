/*
 * Sets up a schema record through initSchema, choosing its mode by one flag.
 */
#include "schemaSetUp.h"

#include "initSchemaInstance.h"

errorCode setUpTestSchema(VORXSchema* schema, bool builtInTypes)
{
    return initSchema(schema, builtInTypes ? INIT_SCHEMA_BUILD_IN_TYPES : INIT_SCHEMA_SCHEMA_LESS_MODE);
}
