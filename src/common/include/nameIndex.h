#ifndef VORX_NAMEINDEX_H
#define VORX_NAMEINDEX_H

#include "procTypes.h"

/* The encoder's indexes over its stream: a local-name table's ids by text,
 * and a learned rule's productions by event class and QName id, so that
 * finding a name's entry or production does not grow with the table or the
 * rule. An index is built for a table or rule once it holds more than
 * NAME_INDEX_MIN_ENTRIES entries (below that a scan is quicker) and catches
 * up with the entries added since its last use when it is asked: tables and
 * learned rules only grow while a stream lasts. The indexes belong to the
 * stream (strm->nameIndex, null until the first one) and go with it. */
#define NAME_INDEX_MIN_ENTRIES 16

enum IndexAnswer
{
    INDEX_FOUND,
    INDEX_ABSENT,
    /* No index could be had (the heap refused, or the rule holds a
     * production no index key names): the caller scans. */
    INDEX_UNAVAILABLE
};

/* The id of local name ln in the table of URI uriId of strm->schema; the
 * first of equal names, as lookupLn finds it. */
IndexAnswer indexedLocalName(EXIStream* strm, SmallIndex uriId, const String* ln, Index* lnId);

/* In rule r of the built-in element grammar `grammar` (its index in the
 * schema's grammar table), the array position of the newest production of
 * eventClass: for AT and SE the one of QName id qnameId (a part URI_MAX or
 * LN_MAX names no learned production). The newest comes first in code
 * order: its event code is pCount - 1 - position. */
IndexAnswer indexedProduction(EXIStream* strm, Index grammar, SmallIndex r, EventTypeClass eventClass,
                              QNameID qnameId, Index* position);

void releaseNameIndex(EXIStream* strm);

#endif
