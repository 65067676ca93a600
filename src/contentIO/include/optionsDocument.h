#ifndef VORX_OPTIONSDOCUMENT_H
#define VORX_OPTIONSDOCUMENT_H

#include "procTypes.h"

/* The EXI options document inside the header. Writing and reading it is
 * the one place the header codec hands over to the options grammar. */
errorCode serializeOptionsStream(EXIStream* strm);
errorCode decodeOptionsStream(EXIStream* strm);

#endif
