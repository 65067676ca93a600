#include "contentHandler.h"

void initContentHandler(ContentHandler* handler)
{
    /* Value-initialisation sets every callback slot to null. */
    *handler = ContentHandler{};
}
