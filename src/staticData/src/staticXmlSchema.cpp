/* The XML Schema tables. The tables themselves are generated into
 * staticXmlSchemaTables.inc by
 *   vorxg -static=10:0:1:5 -pfx=xmlscm_ -ops=0001000 -schema=XMLSchema.xsd.oob.exi,xml.xsd.oob.exi
 * (the EXI-encoded schema documents of ../shared/data/xsd/exi); including
 * them after the declaration the library uses makes the compiler check that
 * the two agree. */
#include "staticXmlSchema.h"

#include "staticXmlSchemaTables.inc"
