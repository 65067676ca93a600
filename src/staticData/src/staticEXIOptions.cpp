/* The options-document tables. The tables themselves are generated into
 * staticEXIOptionsTables.inc; including them after the declarations the
 * library uses makes the compiler check that the two agree. */
#include "staticEXIOptions.h"

#include "staticEXIOptionsTables.inc"
