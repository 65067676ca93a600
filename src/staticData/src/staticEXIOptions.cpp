/* The options-document tables. The tables themselves are generated into
 * staticEXIOptionsTables.inc by
 *   vorxg -static -pfx=ops_ -ops=0001000 -schema=EXIOptions.xsd.oob.exi
 * (the EXI-encoded options schema of ../shared/data/xsd/exi); including them
 * after the declarations the library uses makes the compiler check that the
 * two agree. */
#include "staticEXIOptions.h"

#include "staticEXIOptionsTables.inc"
