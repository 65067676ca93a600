/* The dynamic grammar source: a declared form that writes nothing. */
#include "schemaOutputUtils.h"

errorCode dynVorxSchemaOutput()
{
    return VORX_OK;
}
