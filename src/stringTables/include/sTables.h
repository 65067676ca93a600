#ifndef VORX_STABLES_H
#define VORX_STABLES_H

#include "procTypes.h"
#include "stringTables.h"

/* Initial entries of URIs 1 to 3 (EXI 1.0 Appendix D), in id order. */
#define URI_1_LN_SIZE 4
#define URI_2_LN_SIZE 2
#define URI_3_LN_SIZE 46

extern const String URI_1_LN[URI_1_LN_SIZE];
extern const String URI_2_PFX;
extern const String URI_2_LN[URI_2_LN_SIZE];
extern const String URI_3_LN[URI_3_LN_SIZE];

/* Ids the codec relies on: xsi:nil is {2, 0}, xsi:type {2, 1}. */
#define XML_SCHEMA_INSTANCE_ID 2
#define XML_SCHEMA_INSTANCE_NIL_ID 0
#define XML_SCHEMA_INSTANCE_TYPE_ID 1
#define XML_SCHEMA_NAMESPACE_ID 3

/* Adds the initial entries to a created, empty URI table; URI 3 only with a
 * schema. */
errorCode createUriTableEntries(UriTable* uriTable, boolean withSchema);
errorCode createUriTableEntry(UriTable* uriTable, const String uri, int createPfx, const String pfx,
                              const String* lnBase, Index lnSize);

/* The tables borrow the characters of every String they are given. A
 * local-name table without storage (a URI of a borrowed schema that has no
 * local names) gets storage of its own at its first addition. */
errorCode addUriEntry(UriTable* uriTable, String uriStr, SmallIndex* uriEntryId);
errorCode addLnEntry(LnTable* lnTable, String lnStr, Index* lnEntryId);
errorCode addPfxEntry(PfxTable* pfxTable, String pfxStr, SmallIndex* pfxEntryId);

/* The id the next addition to a URI, local-name or prefix table gets: its
 * count, or 0 for a table without storage yet. The encoder and the decoder
 * foresee the ids of new names through this, before adding them. */
Index nextEntryId(const DynArray* table);

/* A local value partition (EXI 1.0 §7.3.3) as the value table keeps it.
 * Its local ids are never reused: `table.count` is the number of ids it has
 * given, and the width of a local hit follows it. A bounded global table
 * removes its oldest value each time it wraps, and that is always the
 * oldest live value of its own partition too; so the ids below some first
 * live id are all removed, and only the window from `firstId` is stored:
 * `table.vx[i]` holds local id firstId + i. Memory then follows the live
 * values, not the values ever seen. Every VxTable the tables hand out is
 * the first member of one of these. */
struct LocalValuePartition
{
    VxTable table;
    Index firstId;
};

/* The global id of a local value id; INDEX_MAX for an id that was removed
 * (its value was replaced) or never given. */
inline Index localValueGlobalId(const VxTable* partition, Index vxEntryId)
{
    const Index firstId = reinterpret_cast<const LocalValuePartition*>(partition)->firstId;
    if (vxEntryId < firstId || vxEntryId >= partition->count)
        return INDEX_MAX;
    return partition->vx[vxEntryId - firstId].globalId;
}

errorCode createValueTable(ValueTable* valueTable);
/* A value hash over the table's entries, keyed by textHash: its slots name
 * global value ids and the keys are the entries' strings, so a hit reads a
 * slot, then the entry. The table record must stay where it is while the
 * hash lives. Null when the heap refuses. */
hashtable* createValueHash(ValueTable* valueTable, unsigned int minsize);
/* Starts loading the entry a value hash search for that textHash will
 * likely read, once the hash's slot has had time to arrive. */
void prefetchValueEntry(const ValueTable* valueTable, uint32_t hash);
/* The value table keeps a copy of valueStr's characters in storage of its
 * own; the caller keeps valueStr. The QName must exist in the stream's
 * schema. */
errorCode addValueEntry(EXIStream* strm, String valueStr, QNameID qnameID);
/* addValueEntry of a value the stream's value hash has just been searched
 * for and does not hold; hash is its textHash, the hash's own function. */
errorCode addUnseenValueEntry(EXIStream* strm, String valueStr, QNameID qnameID, uint32_t hash);

/* Look-ups search in increasing id order and take the first match. */
boolean lookupUri(UriTable* uriTable, String uriStr, SmallIndex* uriEntryId);
boolean lookupLn(LnTable* lnTable, String lnStr, Index* lnEntryId);
boolean lookupPfx(PfxTable* pfxTable, String pfxStr, SmallIndex* pfxEntryId);
boolean lookupVx(ValueTable* valueTable, VxTable* vxTable, String valueStr, Index* vxEntryId);
boolean lookupValue(ValueTable* valueTable, String valueStr, Index* valueEntryId);

#endif
