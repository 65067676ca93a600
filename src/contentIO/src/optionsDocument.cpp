#include "optionsDocument.h"

/* The options document is written and read with the strict grammar of the
 * EXI options schema, which needs the static options tables; until they
 * exist, headers carrying options are refused here and nowhere else. */
errorCode serializeOptionsStream(EXIStream* strm)
{
    (void)strm;
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode decodeOptionsStream(EXIStream* strm)
{
    (void)strm;
    return VORX_NOT_IMPLEMENTED_YET;
}
