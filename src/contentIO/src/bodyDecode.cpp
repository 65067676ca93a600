#include "bodyDecode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "contentCommon.h"
#include "grammars.h"
#include "ioUtil.h"
#include "memManagement.h"
#include "sTables.h"
#include "secondLevel.h"
#include "streamDecode.h"
#include "stringManipulate.h"

/* Calls a content-handler slot when it is set; a non-zero result ends the
 * step with a trail line. */
#define CALL_HANDLER(slot, ...)                      \
    do {                                             \
        if (handler->slot != nullptr)                \
            TRY(handler->slot(__VA_ARGS__));         \
    } while (0)

namespace {

/* List items held at once when a read callback feeds the stream, which
 * never repeats a step: the items go out in chunks of this many. */
constexpr unsigned int LIST_CHUNK = 256;
constexpr Index FIRST_LIST_BLOCK = 16;

/* ------------------------------------------------------------ reading */

/* An n-bit field of a width the tables give. No table holds 2^32 entries,
 * so a wider field means a broken grammar, not a broken stream. */
inline __attribute__((always_inline)) errorCode readIndex(EXIStream* strm, unsigned int bits, Index* value)
{
    if (bits > 32)
        return VORX_UNEXPECTED_ERROR;
    uint32_t field = 0;
    const errorCode err = decodeNBitUnsignedInteger(strm, (unsigned char)bits, &field);
    *value = field;
    return err;
}

/* An id into a table of `count` entries, in the bits that count - 1 needs
 * (EXI 1.0 §7.3): a hit on an empty table, or an id the table does not
 * hold, is a broken stream. */
inline errorCode readTableId(EXIStream* strm, Index count, Index* id)
{
    if (count == 0)
        return VORX_INVALID_EXI_INPUT;
    TRY(readIndex(strm, getBitsNumber(count - 1), id));
    return *id < count ? VORX_OK : VORX_INVALID_EXI_INPUT;
}

/* A length, then that many characters (EXI 1.0 §7.1.10). */
errorCode readLengthString(EXIStream* strm, String* out)
{
    UnsignedInteger length = 0;
    TRY(decodeUnsignedInteger(strm, &length));
    return decodeStringOnlyToHeap(strm, (Index)length, out);
}

/* A URI or a namespace prefix (EXI 1.0 §7.3.2): id + 1 in the bits of the
 * table's count, or 0 and the new string, whose id is that count. */
errorCode decodeCountedName(EXIStream* strm, Index count, DecodedName* name)
{
    Index v = 0;
    TRY(readIndex(strm, getBitsNumber(count), &v));
    if (v == 0) {
        TRY(readLengthString(strm, &name->str));
        name->id = count;
        name->isNew = TRUE;
        return VORX_OK;
    }
    if (v - 1 >= count)
        return VORX_INVALID_EXI_INPUT;
    name->id = v - 1;
    return VORX_OK;
}

QNameID idsOf(const DecodedQName* q)
{
    return QNameID{q->uri.id, q->ln.id};
}

EXIGrammar* topGrammar(const EXIStream* strm)
{
    return getGrammarByIndex(strm->schema, strm->gStack->grammar);
}

/* ------------------------------------------- foreseen string-table state */

/* The counts a table will have when the names read so far in the step have
 * been added: new names are counted from the step, not the tables. */
SmallIndex uriCountOf(const EXIStream* strm, const DecodedStep* step)
{
    return nextEntryId(&strm->schema->uriTable.dynArray) + step->name.uri.isNew + step->typeName.uri.isNew +
           step->nsUri.isNew;
}

Index lnCountOf(const EXIStream* strm, const DecodedStep* step, SmallIndex uriId)
{
    const UriTable* uris = &strm->schema->uriTable;
    Index count = uriId < uris->count ? nextEntryId(&uris->uri[uriId].lnTable.dynArray) : 0;
    if (step->name.ln.isNew && step->name.uri.id == uriId)
        count++;
    if (step->typeName.ln.isNew && step->typeName.uri.id == uriId)
        count++;
    return count;
}

SmallIndex pfxCountOf(const EXIStream* strm, const DecodedStep* step, SmallIndex uriId)
{
    const UriTable* uris = &strm->schema->uriTable;
    SmallIndex count = uriId < uris->count ? nextEntryId(&uris->uri[uriId].pfxTable.dynArray) : 0;
    if (step->nsPfx.isNew && step->nsUri.id == uriId)
        count++;
    return count;
}

/* The local value partition of an existing name; null for a name without
 * one or a name the step is still to add. */
const VxTable* partitionOf(const EXIStream* strm, QNameID q)
{
    if (!qnameIdExists(strm->schema, q))
        return nullptr;
    const VxTable* vx = strm->schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId].vxTable;
    return vx != nullptr && vx->vx != nullptr ? vx : nullptr;
}

/* The value table as the values read so far in the step will leave it
 * (EXI 1.0 §7.3.3): global ids are given in turn from `globalId`, wrapping
 * at the capacity, and each new value replaces the one whose id it takes. */
struct ValueTableView
{
    Index capacity;
    Index nextId;  /* the table's next global id before the step */
    Index count0;  /* entries before the step */
    Index pending; /* values the step adds before the one being read */

    Index count() const
    {
        /* While the table is not full the next id is its count. */
        if (count0 >= capacity)
            return count0;
        return pending >= capacity - count0 ? capacity : count0 + pending;
    }

    /* The global id of the step's k-th new value. */
    Index idOfPending(Index k) const
    {
        const Index id = nextId + k % capacity;
        return id >= capacity ? id - capacity : id;
    }

    /* Whether one of the step's new values takes global id g. */
    bool takenByPending(Index g) const
    {
        if (pending >= capacity)
            return true;
        const Index distance = g >= nextId ? g - nextId : g + (capacity - nextId);
        return distance < pending;
    }
};

ValueTableView valueTableView(const EXIStream* strm, const ValuePreview* preview)
{
    ValueTableView view;
    view.capacity = strm->header.opts.valuePartitionCapacity;
    view.nextId = strm->valueTable.globalId;
    view.count0 = strm->valueTable.value != nullptr ? strm->valueTable.count : 0;
    view.pending = preview->added;
    return view;
}

/* ------------------------------------------------------------ values */

/* A local hit (EXI 1.0 §7.3.3): a slot of the name's partition, whose value
 * must still be the one the slot was made for. */
inline errorCode decodeLocalHit(EXIStream* strm, const ValuePreview* preview, QNameID qnameId, DecodedValue* value)
{
    const ValueTableView view = valueTableView(strm, preview);
    const VxTable* partition = partitionOf(strm, qnameId);
    const Index existing = partition != nullptr ? partition->count : 0;
    const bool samePartition =
        preview->forQName.uriId == qnameId.uriId && preview->forQName.lnId == qnameId.lnId;
    const Index added = samePartition ? view.pending : 0;
    Index slot = 0;
    FORWARD_IF_ERROR(readTableId(strm, existing + added, &slot));

    Index globalId;
    if (slot < existing) {
        globalId = localValueGlobalId(partition, slot);
        if (globalId == INDEX_MAX || globalId >= view.count0 || view.takenByPending(globalId))
            return VORX_INVALID_EXI_INPUT; /* the value was replaced */
    } else {
        const Index k = slot - existing;
        if (view.pending - k > view.capacity)
            return VORX_INVALID_EXI_INPUT; /* a later value of the step took its id */
        globalId = view.idOfPending(k);
    }
    value->form = VALUE_FORM_STRING;
    value->source = STRING_TABLE_HIT;
    value->v.globalId = globalId;
    return VORX_OK;
}

inline errorCode decodeGlobalHit(EXIStream* strm, const ValuePreview* preview, DecodedValue* value)
{
    Index globalId = 0;
    FORWARD_IF_ERROR(readTableId(strm, valueTableView(strm, preview).count(), &globalId));
    value->form = VALUE_FORM_STRING;
    value->source = STRING_TABLE_HIT;
    value->v.globalId = globalId;
    return VORX_OK;
}

/* The index of an enumerated value (EXI 1.0 §7.2), borrowed from the
 * schema. */
errorCode decodeEnumValue(EXIStream* strm, Index typeId, DecodedValue* value)
{
    const EnumDefinition* def = findEnumDefinition(strm->schema, typeId);
    if (def == nullptr || def->count == 0)
        return VORX_UNEXPECTED_ERROR;
    Index index = 0;
    FORWARD_IF_ERROR(readTableId(strm, def->count, &index));
    value->form = VALUE_FORM_STRING;
    value->source = STRING_BORROWED;
    value->v.str = static_cast<const String*>(def->values)[index];
    return VORX_OK;
}

bool hasEnumeration(const VORXSchema* schema, Index typeId)
{
    return typeId != INDEX_MAX && typeId < schema->simpleTypeTable.count &&
           HAS_TYPE_FACET(schema->simpleTypeTable.sType[typeId].content, TYPE_FACET_ENUMERATION);
}

/* An integer of a bounded range, as an offset from its minimum. */
errorCode decodeBoundedInteger(EXIStream* strm, const SimpleType* type, Integer* out)
{
    const uint32_t c = type->content;
    int64_t min = 0, max = 0;
    if (!HAS_TYPE_FACET(c, TYPE_FACET_MIN_INCLUSIVE | TYPE_FACET_MIN_EXCLUSIVE) ||
        !HAS_TYPE_FACET(c, TYPE_FACET_MAX_INCLUSIVE | TYPE_FACET_MAX_EXCLUSIVE) || !integerTypeRange(type, &min, &max))
        return VORX_INVALID_EXI_INPUT;
    const uint64_t range = (uint64_t)max - (uint64_t)min;
    Index offset = 0;
    TRY(readIndex(strm, getBitsNumber(range), &offset));
    if (offset > range)
        return VORX_INVALID_EXI_INPUT;
    /* min + offset lies in [min, max]: the unsigned sum is that value. */
    *out = (Integer)((uint64_t)min + offset);
    return VORX_OK;
}

/* An enumerated value of a type that is no string (EXI 1.0 §7.2): its
 * index, the value the schema holds at that position. */
errorCode decodeTypedEnumValue(EXIStream* strm, EXIType kind, Index typeId, DecodedValue* value)
{
    const EnumDefinition* def = findEnumDefinition(strm->schema, typeId);
    if (def == nullptr || def->count == 0)
        return VORX_UNEXPECTED_ERROR;
    Index index = 0;
    TRY(readTableId(strm, def->count, &index));
    switch (kind) {
    case VALUE_TYPE_FLOAT:
    case VALUE_TYPE_DECIMAL:
        value->form = kind == VALUE_TYPE_FLOAT ? VALUE_FORM_FLOAT : VALUE_FORM_DECIMAL;
        value->v.floatVal = static_cast<const Float*>(def->values)[index];
        return VORX_OK;
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME:
        value->form = VALUE_FORM_DATE_TIME;
        value->v.dtVal = static_cast<const VORXDateTime*>(def->values)[index];
        return VORX_OK;
    case VALUE_TYPE_BOOLEAN:
        value->form = VALUE_FORM_BOOLEAN;
        value->v.boolVal = static_cast<const boolean*>(def->values)[index];
        return VORX_OK;
    case VALUE_TYPE_BINARY: {
        /* Decoded bytes are the value's own, as those of the stream are. */
        const EnumBinary& b = static_cast<const EnumBinary*>(def->values)[index];
        char* bytes = static_cast<char*>(memAllocate(b.count > 0 ? b.count : 1));
        if (bytes == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        if (b.count > 0)
            std::memcpy(bytes, b.bytes, b.count);
        value->form = VALUE_FORM_BINARY;
        value->v.binary.bytes = bytes;
        value->v.binary.count = b.count;
        return VORX_OK;
    }
    case VALUE_TYPE_INTEGER:
    case VALUE_TYPE_SMALL_INTEGER:
    case VALUE_TYPE_NON_NEGATIVE_INT:
        value->form = VALUE_FORM_INTEGER;
        value->v.intVal = static_cast<const int64_t*>(def->values)[index];
        return VORX_OK;
    default:
        return VORX_UNEXPECTED_ERROR;
    }
}

/* Whether values of a type take no bits at all: then every item of a list
 * of them is the same value. */
bool valueTakesNoBits(const VORXSchema* schema, Index typeId)
{
    const EXIType kind = valueTypeOf(schema, typeId);
    if (kind != VALUE_TYPE_LIST && hasEnumeration(schema, typeId)) {
        const EnumDefinition* def = findEnumDefinition(schema, typeId);
        return def != nullptr && def->count == 1;
    }
    if (kind == VALUE_TYPE_SMALL_INTEGER) {
        int64_t min = 0, max = 0;
        return integerTypeRange(&schema->simpleTypeTable.sType[typeId], &min, &max) && min == max;
    }
    if (kind == VALUE_TYPE_NONE || kind == VALUE_TYPE_STRING || kind == VALUE_TYPE_UNTYPED || kind == VALUE_TYPE_QNAME ||
        kind == VALUE_TYPE_NON_NEGATIVE_INT) {
        if (!hasEnumeration(schema, typeId))
            return false;
        const EnumDefinition* def = findEnumDefinition(schema, typeId);
        return def != nullptr && def->count == 1;
    }
    return false;
}

/* One value that is not a list, by the kind of its simple type. `pending`
 * is TRUE for an attribute value or a list item, which the nil rule looks
 * at. */
errorCode decodeScalarValue(EXIStream* strm, DecodedStep* step, Index typeId, QNameID qnameId, boolean pending,
                            DecodedValue* value)
{
    VORXSchema* schema = strm->schema;
    const EXIType kind = valueTypeOf(schema, typeId);
    value->typeId = typeId;
    /* Strings keep their enumerations below, as borrowed strings. */
    const EXITypeClass kindClass = GET_VALUE_TYPE_CLASS(kind);
    if ((kindClass == VALUE_TYPE_FLOAT_CLASS || kindClass == VALUE_TYPE_DECIMAL_CLASS ||
         kindClass == VALUE_TYPE_DATE_TIME_CLASS || kindClass == VALUE_TYPE_BOOLEAN_CLASS ||
         kindClass == VALUE_TYPE_BINARY_CLASS || kindClass == VALUE_TYPE_INTEGER_CLASS) &&
        hasEnumeration(schema, typeId))
        return decodeTypedEnumValue(strm, kind, typeId, value);
    switch (kind) {
    case VALUE_TYPE_FLOAT:
        value->form = VALUE_FORM_FLOAT;
        return decodeFloatValue(strm, &value->v.floatVal);
    case VALUE_TYPE_DECIMAL:
        value->form = VALUE_FORM_DECIMAL;
        TRY(decodeDecimalValue(strm, &value->v.floatVal));
        return checkDecimalDigitFacets(&schema->simpleTypeTable.sType[typeId], value->v.floatVal);
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME:
        value->form = VALUE_FORM_DATE_TIME;
        return decodeDateTimeValue(strm, kind, &value->v.dtVal);
    case VALUE_TYPE_BOOLEAN:
        value->form = VALUE_FORM_BOOLEAN;
        if (HAS_TYPE_FACET(schema->simpleTypeTable.sType[typeId].content, TYPE_FACET_PATTERN)) {
            uint32_t form = 0;
            TRY(decodeNBitUnsignedInteger(strm, 2, &form));
            value->v.boolVal = (boolean)(form >= PATTERNED_TRUE);
        } else {
            TRY(decodeBoolean(strm, &value->v.boolVal));
        }
        /* xsi:nil="true" in a schema-informed element: nil mode until its
         * EE (EXI 1.0 §8.5.4.4.2). */
        value->entersNil = (boolean)(pending && IS_XSI_NIL(qnameId) && value->v.boolVal &&
                                     HAS_GRAMMAR_PROP(topGrammar(strm)->props, GR_PROP_SCHEMA_INFORMED));
        return VORX_OK;
    case VALUE_TYPE_BINARY: {
        value->form = VALUE_FORM_BINARY;
        value->v.binary.bytes = nullptr;
        value->v.binary.count = 0;
        char* bytes = nullptr;
        Index count = 0;
        TRY(decodeBinary(strm, &bytes, &count));
        value->v.binary.bytes = bytes;
        value->v.binary.count = count;
        return VORX_OK;
    }
    case VALUE_TYPE_LIST:
        /* A list of lists is no simple type. */
        return VORX_UNEXPECTED_ERROR;
    case VALUE_TYPE_INTEGER:
        value->form = VALUE_FORM_INTEGER;
        return decodeIntegerValue(strm, &value->v.intVal);
    case VALUE_TYPE_SMALL_INTEGER:
        value->form = VALUE_FORM_INTEGER;
        return decodeBoundedInteger(strm, &schema->simpleTypeTable.sType[typeId], &value->v.intVal);
    case VALUE_TYPE_NON_NEGATIVE_INT: {
        UnsignedInteger u = 0;
        TRY(decodeUnsignedInteger(strm, &u));
        /* intData carries a signed 64-bit value. */
        if (u > (UnsignedInteger)INT64_MAX)
            return VORX_NOT_IMPLEMENTED_YET;
        value->form = VALUE_FORM_INTEGER;
        value->v.intVal = (Integer)u;
        return VORX_OK;
    }
    default:
        /* Strings, untyped values, and QName-typed values other than that
         * of xsi:type, which EXI 1.0 §7.1 codes as strings. */
        if (hasEnumeration(schema, typeId))
            return decodeEnumValue(strm, typeId, value);
        return decodeStringValue(strm, &step->preview, qnameId, value,
                                 typeId < schema->simpleTypeTable.count ? &schema->simpleTypeTable.sType[typeId]
                                                                       : nullptr);
    }
}

errorCode growListItems(DecodedList* list, unsigned int wanted)
{
    if (list->held < list->capacity)
        return VORX_OK;
    Index grown = list->capacity == 0 ? FIRST_LIST_BLOCK : list->capacity * 2;
    if (grown > wanted)
        grown = wanted;
    DecodedValue* bigger = static_cast<DecodedValue*>(memReallocate(list->items, grown * sizeof(DecodedValue)));
    if (bigger == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    list->items = bigger;
    list->capacity = grown;
    return VORX_OK;
}

/* Reads list items until `limit` are held or all are read; the array grows
 * as items arrive, never by the count the stream announces. */
errorCode decodeListItems(EXIStream* strm, DecodedStep* step, unsigned int limit)
{
    DecodedList* list = &step->list;
    const unsigned int toRead = list->repeatsOne ? 1 : list->count - list->done;
    const unsigned int wanted = toRead < limit ? toRead : limit;
    while (list->held < wanted) {
        TRY(growListItems(list, wanted));
        DecodedValue* item = &list->items[list->held];
        *item = DecodedValue{};
        TRY(decodeScalarValue(strm, step, list->itemType, step->valueQName, TRUE, item));
        list->held++;
    }
    return VORX_OK;
}

errorCode decodeListValue(EXIStream* strm, DecodedStep* step, Index typeId)
{
    VORXSchema* schema = strm->schema;
    UnsignedInteger count = 0;
    TRY(decodeUnsignedInteger(strm, &count));
    /* listData carries the count as an unsigned 32-bit number. */
    if (count > UINT_MAX)
        return VORX_INVALID_EXI_INPUT;
    const Index itemType = schema->simpleTypeTable.sType[typeId].length;
    if (itemType >= schema->simpleTypeTable.count || valueTypeOf(schema, itemType) == VALUE_TYPE_LIST)
        return VORX_UNEXPECTED_ERROR;

    DecodedList* list = &step->list;
    list->count = (unsigned int)count;
    list->typeId = typeId;
    list->itemType = itemType;
    list->itemClass = GET_VALUE_TYPE_CLASS(valueTypeOf(schema, itemType));
    list->repeatsOne = (boolean)(count > 0 && valueTakesNoBits(schema, itemType));
    step->valueKind = STEP_VALUE_LIST;
    /* Without a read callback a step must be read whole before anything
     * happens; the step then lies in the buffer, which bounds the items. */
    const bool pushMode = strm->buffer.ioStrm.readWriteToStream == nullptr;
    return decodeListItems(strm, step, pushMode ? UINT_MAX : LIST_CHUNK);
}

void releaseValue(DecodedValue* value)
{
    if (value->form == VALUE_FORM_STRING && value->source == STRING_NEW) {
        memFree(value->v.str.str);
        value->source = STRING_BORROWED;
        value->v.str.str = nullptr;
    } else if (value->form == VALUE_FORM_BINARY) {
        memFree(value->v.binary.bytes);
        value->v.binary.bytes = nullptr;
    }
}

void releaseListItems(DecodedList* list)
{
    for (unsigned int i = 0; i < list->held; i++)
        releaseValue(&list->items[i]);
    list->held = 0;
}

void releaseName(DecodedName* name)
{
    if (name->isNew)
        memFree(name->str.str);
    name->str.str = nullptr;
}

/* ------------------------------------------------------------ productions */

void planEndElement(DecodedStep* step, boolean endsNilMode)
{
    step->action = STEP_EE;
    step->nextRule = GR_VOID_NON_TERMINAL;
    step->endsNilMode = endsNilMode;
}

void planLearning(DecodedStep* step, EventType type, SmallIndex target, boolean named)
{
    step->learn = TRUE;
    step->learnType = type;
    step->learnTarget = target;
    step->learnNamed = named;
}

/* A name the grammar gives: ids in range of the tables. */
errorCode takeProductionName(EXIStream* strm, const Production* prod, DecodedStep* step)
{
    const QNameID q = prod->qnameId;
    if (!qnameIdExists(strm->schema, q))
        return VORX_INCONSISTENT_PROC_STATE;
    step->name.uri.id = q.uriId;
    step->name.ln.id = q.lnId;
    return decodePfxQname(strm, step, q.uriId, &step->name);
}

/* AT(xsi:type) and AT(xsi:nil) of the schema-informed second levels: the
 * names are the initial entries {2, 1} and {2, 0}, their prefix is read. */
errorCode decodeXsiAttribute(EXIStream* strm, Index lnId, Index typeId, DecodedStep* step)
{
    step->action = STEP_AT;
    step->name.uri.id = XML_SCHEMA_INSTANCE_ID;
    step->name.ln.id = lnId;
    TRY(decodePfxQname(strm, step, XML_SCHEMA_INSTANCE_ID, &step->name));
    return decodeValueItem(strm, step, typeId, idsOf(&step->name), TRUE);
}

/* ------------------------------------------------------------ carrying out */

/* A new name enters its table with a copy of its characters in the
 * stream's allocation list, at the id the step foresaw. */
template <typename Table>
errorCode addDecodedName(EXIStream* strm, const DecodedName* name, Table* table,
                         errorCode (*addEntry)(Table*, String, Index*))
{
    if (!name->isNew)
        return VORX_OK;
    String copy;
    TRY(cloneStringManaged(&name->str, &copy, &strm->memList));
    Index id = 0;
    TRY(addEntry(table, copy, &id));
    return id == name->id ? VORX_OK : VORX_INCONSISTENT_PROC_STATE;
}

errorCode addDecodedUri(EXIStream* strm, const DecodedName* uri)
{
    return addDecodedName(strm, uri, &strm->schema->uriTable, addUriEntry);
}

errorCode addDecodedLn(EXIStream* strm, SmallIndex uriId, const DecodedName* ln)
{
    return addDecodedName(strm, ln, &strm->schema->uriTable.uri[uriId].lnTable, addLnEntry);
}

errorCode addDecodedPfx(EXIStream* strm, SmallIndex uriId, const DecodedName* pfx)
{
    return addDecodedName(strm, pfx, &strm->schema->uriTable.uri[uriId].pfxTable, addPfxEntry);
}

errorCode addDecodedQName(EXIStream* strm, const DecodedQName* q)
{
    TRY(addDecodedUri(strm, &q->uri));
    TRY(addDecodedLn(strm, q->uri.id, &q->ln));
    return VORX_OK;
}

/* The callback's QName: pointers into the tables, good for the call. */
QName qnameOf(EXIStream* strm, const DecodedQName* q)
{
    UriEntry* uri = &strm->schema->uriTable.uri[q->uri.id];
    QName qname;
    qname.uri = &uri->uriStr;
    qname.localName = &uri->lnTable.ln[q->ln.id].lnStr;
    qname.prefix = q->hasPrefix ? &uri->pfxTable.pfx[q->pfxId] : nullptr;
    return qname;
}

errorCode learnStepProduction(EXIStream* strm, Index grammarIndex, const DecodedStep* step)
{
    const QNameID ids = step->learnNamed ? idsOf(&step->name) : QNameID{URI_MAX, LN_MAX};
    TRY(learnProduction(strm->schema, getGrammarByIndex(strm->schema, grammarIndex), step->learnRule, step->learnType,
                        step->learnTarget, ids, step->setXsiTypeLearned));
    return VORX_OK;
}

/* Hands a string value to its callback; a new value enters the value
 * table first when it qualifies. */
inline errorCode handOverString(EXIStream* strm, DecodedValue* value, QNameID qnameId, ContentHandler* handler,
                                void* app_data)
{
    String s;
    if (value->source == STRING_TABLE_HIT) {
        if (value->v.globalId >= strm->valueTable.count)
            return VORX_INCONSISTENT_PROC_STATE;
        s = strm->valueTable.value[value->v.globalId].valueStr;
    } else {
        s = value->v.str;
        if (value->source == STRING_NEW && value->entersTable) {
            if (!qnameIdExists(strm->schema, qnameId))
                return VORX_INCONSISTENT_PROC_STATE;
            TRY(addValueEntry(strm, s, qnameId));
        }
    }
    CALL_HANDLER(stringData, s, app_data);
    /* The step's own string (the table keeps a copy): free it now. */
    releaseValue(value);
    return VORX_OK;
}

/* Hands one value to its callback, its simple type kept for
 * currentValueType meanwhile. */
errorCode handOverValue(EXIStream* strm, DecodedValue* value, QNameID qnameId, SmallIndex* nonTermID_out,
                        ContentHandler* handler, void* app_data)
{
    strm->context.attrTypeId = value->typeId;
    switch (value->form) {
    case VALUE_FORM_STRING:
        return handOverString(strm, value, qnameId, handler, app_data);
    case VALUE_FORM_INTEGER:
        CALL_HANDLER(intData, value->v.intVal, app_data);
        return VORX_OK;
    case VALUE_FORM_BOOLEAN:
        CALL_HANDLER(booleanData, value->v.boolVal, app_data);
        if (value->entersNil) {
            strm->context.isNilType = TRUE;
            *nonTermID_out = 0;
        }
        return VORX_OK;
    case VALUE_FORM_FLOAT:
        CALL_HANDLER(floatData, value->v.floatVal, app_data);
        return VORX_OK;
    case VALUE_FORM_DECIMAL:
        CALL_HANDLER(decimalData, value->v.floatVal, app_data);
        return VORX_OK;
    case VALUE_FORM_DATE_TIME:
        CALL_HANDLER(dateTimeData, value->v.dtVal, app_data);
        return VORX_OK;
    case VALUE_FORM_BINARY: {
        const errorCode result = handler->binaryData != nullptr
                                     ? handler->binaryData(value->v.binary.bytes, value->v.binary.count, app_data)
                                     : VORX_OK;
        /* The bytes live only for the call, whatever it returns. */
        releaseValue(value);
        TRY(result);
        return VORX_OK;
    }
    }
    return VORX_UNEXPECTED_ERROR;
}

errorCode handOverList(EXIStream* strm, DecodedStep* step, SmallIndex* nonTermID_out, ContentHandler* handler,
                       void* app_data)
{
    DecodedList* list = &step->list;
    strm->context.attrTypeId = list->typeId;
    CALL_HANDLER(listData, list->itemClass, list->count, app_data);
    if (list->repeatsOne) {
        for (unsigned int i = 0; i < list->count; i++)
            TRY(handOverValue(strm, &list->items[0], step->valueQName, nonTermID_out, handler, app_data));
        return VORX_OK;
    }
    for (;;) {
        for (unsigned int i = 0; i < list->held; i++)
            TRY(handOverValue(strm, &list->items[i], step->valueQName, nonTermID_out, handler, app_data));
        list->done += list->held;
        releaseListItems(list);
        if (list->done >= list->count)
            return VORX_OK;
        /* Only a stream with a read callback gets here (see decodeListValue):
         * the rest of the list comes chunk by chunk against the tables as
         * the items before have left them. */
        step->preview.added = 0;
        TRY(decodeListItems(strm, step, LIST_CHUNK));
    }
}

/* The xsi:type value: the type's QName, then its grammar when it has one. */
errorCode handOverTypeName(EXIStream* strm, DecodedStep* step, SmallIndex* nonTermID_out, ContentHandler* handler,
                           void* app_data)
{
    TRY(addDecodedQName(strm, &step->typeName));
    CALL_HANDLER(qnameData, qnameOf(strm, &step->typeName), app_data);
    const QNameID t = idsOf(&step->typeName);
    const Index typeGrammar = strm->schema->uriTable.uri[t.uriId].lnTable.ln[t.lnId].typeGrammar;
    if (typeGrammar == INDEX_MAX)
        return VORX_OK;
    TRY(switchToTypeGrammar(strm, typeGrammar));
    *nonTermID_out = 0;
    return VORX_OK;
}

errorCode handOverStepValue(EXIStream* strm, DecodedStep* step, SmallIndex* nonTermID_out, ContentHandler* handler,
                            void* app_data)
{
    switch (step->valueKind) {
    case STEP_VALUE_NONE:
        return VORX_OK;
    case STEP_VALUE_ONE:
        return handOverValue(strm, &step->value, step->valueQName, nonTermID_out, handler, app_data);
    case STEP_VALUE_LIST:
        return handOverList(strm, step, nonTermID_out, handler, app_data);
    case STEP_VALUE_QNAME:
        return handOverTypeName(strm, step, nonTermID_out, handler, app_data);
    }
    return VORX_UNEXPECTED_ERROR;
}

errorCode startDecodedElement(EXIStream* strm, DecodedStep* step, ContentHandler* handler, void* app_data)
{
    const QNameID ids = idsOf(&step->name);
    if (step->elementByWildcard) {
        TRY(addDecodedQName(strm, &step->name));
        CALL_HANDLER(startElement, qnameOf(strm, &step->name), app_data);
        Index grammar = 0;
        TRY(grammarForElementName(strm->schema, ids, &grammar));
        TRY(pushElementGrammar(strm, ids, grammar));
        return VORX_OK;
    }
    TRY(pushElementGrammar(strm, ids, step->elementGrammar));
    CALL_HANDLER(startElement, qnameOf(strm, &step->name), app_data);
    return VORX_OK;
}

errorCode declareNamespace(EXIStream* strm, DecodedStep* step, ContentHandler* handler, void* app_data)
{
    TRY(addDecodedUri(strm, &step->nsUri));
    TRY(addDecodedPfx(strm, step->nsUri.id, &step->nsPfx));
    const UriEntry* uri = &strm->schema->uriTable.uri[step->nsUri.id];
    CALL_HANDLER(namespaceDeclaration, uri->uriStr, uri->pfxTable.pfx[step->nsPfx.id], step->localElementNs,
                 app_data);
    return VORX_OK;
}

} // namespace

/* ------------------------------------------------------------ QNames */

errorCode decodeUri(EXIStream* strm, const DecodedStep* step, DecodedName* uri)
{
    return decodeCountedName(strm, uriCountOf(strm, step), uri);
}

errorCode decodeLn(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedName* ln)
{
    UnsignedInteger length = 0;
    TRY(decodeUnsignedInteger(strm, &length));
    const Index count = lnCountOf(strm, step, uriId);
    if (length == 0)
        return readTableId(strm, count, &ln->id);
    /* Length + 1: the subtraction cannot wrap. */
    TRY(decodeStringOnlyToHeap(strm, (Index)(length - 1), &ln->str));
    ln->id = count;
    ln->isNew = TRUE;
    return VORX_OK;
}

errorCode decodePfxQname(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedQName* qname)
{
    qname->hasPrefix = FALSE;
    if (!IS_PRESERVED(strm->header.opts.preserve, PRESERVE_PREFIXES))
        return VORX_OK;
    const SmallIndex count = pfxCountOf(strm, step, uriId);
    if (count == 0)
        return VORX_OK;
    /* With one prefix no bits are read and that prefix is taken. */
    Index id = 0;
    FORWARD_IF_ERROR(readTableId(strm, count, &id));
    qname->hasPrefix = TRUE;
    qname->pfxId = id;
    return VORX_OK;
}

errorCode decodePfx(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedName* pfx)
{
    return decodeCountedName(strm, pfxCountOf(strm, step, uriId), pfx);
}

/* The QName of an AT(uri:*) or SE(uri:*) event: the production names the
 * URI (EXI 1.0 §8.5.4.1.3.2, §8.5.4.1.7). */
errorCode decodeUriWildcardQName(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedQName* qname)
{
    if (uriId >= strm->schema->uriTable.count)
        return VORX_INCONSISTENT_PROC_STATE;
    qname->uri.id = uriId;
    qname->uri.isNew = FALSE;
    qname->uri.str = String{nullptr, 0};
    TRY(decodeLn(strm, step, uriId, &qname->ln));
    return decodePfxQname(strm, step, uriId, qname);
}

errorCode decodeQName(EXIStream* strm, const DecodedStep* step, DecodedQName* qname)
{
    TRY(decodeUri(strm, step, &qname->uri));
    TRY(decodeLn(strm, step, qname->uri.id, &qname->ln));
    return decodePfxQname(strm, step, qname->uri.id, qname);
}

/* ------------------------------------------------------------ values */

namespace {

/* decodeStringValue, inline where the preview is known (the fast steps). */
inline __attribute__((always_inline)) errorCode readStringValue(EXIStream* strm, ValuePreview* preview,
                                                                 QNameID qnameId, DecodedValue* value,
                                                                 const SimpleType* type)
{
    const EXIOptions* opts = &strm->header.opts;
    UnsignedInteger flag = 0;
    TRY(decodeUnsignedInteger(strm, &flag));
    /* EXI 1.0 §7.3.3: 0 a local hit, 1 a global hit, else length + 2. */
    if (flag < 2) {
        if (opts->valuePartitionCapacity == 0)
            return VORX_INVALID_EXI_INPUT;
        return flag == 0 ? decodeLocalHit(strm, preview, qnameId, value) : decodeGlobalHit(strm, preview, value);
    }
    value->form = VALUE_FORM_STRING;
    /* Characters, not bytes, are what valueMaxLength bounds. */
    const Index length = (Index)(flag - 2);
    if (type != nullptr && HAS_TYPE_FACET(type->content, TYPE_FACET_RESTRICTED_CHARSET))
        TRY(decodeRestrictedStringOnlyToHeap(strm, length, type->charSet, type->charSetSize, &value->v.str));
    else
        TRY(decodeStringOnlyToHeap(strm, length, &value->v.str));
    value->source = STRING_NEW;
    value->entersTable =
        (boolean)(opts->valuePartitionCapacity != 0 && length >= 1 && length <= opts->valueMaxLength);
    if (value->entersTable) {
        /* Every value of a step belongs to the same name. */
        if (preview->added > 0 &&
            (preview->forQName.uriId != qnameId.uriId || preview->forQName.lnId != qnameId.lnId))
            return VORX_UNEXPECTED_ERROR;
        preview->forQName = qnameId;
        preview->added++;
    }
    return VORX_OK;
}

} // namespace

errorCode decodeStringValue(EXIStream* strm, ValuePreview* preview, QNameID qnameId, DecodedValue* value,
                            const SimpleType* type)
{
    return readStringValue(strm, preview, qnameId, value, type);
}

errorCode decodeQNameValue(EXIStream* strm, DecodedStep* step)
{
    step->valueKind = STEP_VALUE_QNAME;
    return decodeQName(strm, step, &step->typeName);
}

errorCode decodeValueItem(EXIStream* strm, DecodedStep* step, Index typeId, QNameID qnameId, boolean isAttribute)
{
    step->valueQName = qnameId;
    /* The value of xsi:type is a QName (EXI 1.0 §7.1.7), in built-in
     * grammars too; xsi:nil has no type of its own there. */
    if (isAttribute && IS_XSI_TYPE(qnameId))
        return decodeQNameValue(strm, step);
    if (valueTypeOf(strm->schema, typeId) == VALUE_TYPE_LIST)
        return decodeListValue(strm, step, typeId);
    step->valueKind = STEP_VALUE_ONE;
    return decodeScalarValue(strm, step, typeId, qnameId, isAttribute, &step->value);
}

/* ------------------------------------------------------------ events */

errorCode decodeATWildcardEvent(EXIStream* strm, Index typeId, DecodedStep* step, SmallIndex uriId)
{
    step->action = STEP_AT;
    if (uriId != URI_MAX)
        TRY(decodeUriWildcardQName(strm, step, uriId, &step->name));
    else
        TRY(decodeQName(strm, step, &step->name));
    const QNameID ids = idsOf(&step->name);
    const bool schemaInformed = HAS_GRAMMAR_PROP(topGrammar(strm)->props, GR_PROP_SCHEMA_INFORMED);
    /* Schema-informed grammars carry xsi:type and xsi:nil through their own
     * entries (EXI 1.0 §8.5.4.4). */
    if (schemaInformed && (IS_XSI_TYPE(ids) || IS_XSI_NIL(ids)))
        return VORX_INCONSISTENT_PROC_STATE;
    /* An attribute with a global declaration is coded in its type
     * (EXI 1.0 §8.5.4.1.3.2); a new name has none. */
    if (schemaInformed && typeId == INDEX_MAX && !step->name.uri.isNew && !step->name.ln.isNew)
        typeId = globalAttributeType(strm->schema, ids);
    return decodeValueItem(strm, step, typeId, ids, TRUE);
}

errorCode decodeSEWildcardEvent(EXIStream* strm, DecodedStep* step, SmallIndex uriId)
{
    step->action = STEP_SE;
    step->elementByWildcard = TRUE;
    if (uriId != URI_MAX)
        return decodeUriWildcardQName(strm, step, uriId, &step->name);
    return decodeQName(strm, step, &step->name);
}

errorCode decodeNSEvent(EXIStream* strm, DecodedStep* step)
{
    step->action = STEP_NS;
    step->nextRule = 0;
    TRY(decodeUri(strm, step, &step->nsUri));
    TRY(decodePfx(strm, step, step->nsUri.id, &step->nsPfx));
    return decodeBoolean(strm, &step->localElementNs);
}

errorCode decodeEventContent(EXIStream* strm, const Production* prod, DecodedStep* step)
{
    const EXIGrammar* grammar = topGrammar(strm);
    step->nextRule = GET_PROD_NON_TERM(prod->content);
    switch (GET_PROD_EXI_EVENT(prod->content)) {
    case EVENT_EE:
        /* The encoder leaves nil mode only through a second-level EE or the
         * nil-mode EE; a first-level EE production must not either. */
        planEndElement(step, FALSE);
        return VORX_OK;
    case EVENT_ED:
        step->action = STEP_ED;
        return VORX_OK;
    case EVENT_SC:
        step->action = STEP_SC;
        return VORX_OK;
    case EVENT_AT_QNAME:
        step->action = STEP_AT;
        TRY(takeProductionName(strm, prod, step));
        return decodeValueItem(strm, step, prod->typeId, prod->qnameId, TRUE);
    case EVENT_AT_ALL:
        return decodeATWildcardEvent(strm, prod->typeId, step);
    case EVENT_AT_URI:
        return decodeATWildcardEvent(strm, prod->typeId, step, prod->qnameId.uriId);
    case EVENT_SE_QNAME: {
        step->action = STEP_SE;
        FORWARD_IF_ERROR(grammarForElementProduction(strm->schema, grammar, prod, &step->elementGrammar));
        return takeProductionName(strm, prod, step);
    }
    case EVENT_SE_ALL:
        /* The fragment grammar learns each new top-level element
         * (EXI 1.0 §8.4.2). */
        if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_FRAGMENT))
            planLearning(step, EVENT_SE_QNAME, step->nextRule, TRUE);
        return decodeSEWildcardEvent(strm, step);
    case EVENT_SE_URI:
        return decodeSEWildcardEvent(strm, step, prod->qnameId.uriId);
    case EVENT_CH:
        step->action = STEP_CH;
        return decodeValueItem(strm, step, prod->typeId, strm->gStack->currQNameID, FALSE);
    case EVENT_NS:
        return decodeNSEvent(strm, step);
    default:
        return VORX_NOT_IMPLEMENTED_YET;
    }
}

/* The third level of the untyped attributes (EXI 1.0 §8.5.4.4.1): one
 * entry per AT(qname) production of the rule, in code order, then AT(*);
 * every value is a string. */
errorCode decodeUntypedAttribute(EXIStream* strm, const EXIGrammar* grammar, DecodedStep* step)
{
    const GrammarRule* rule = grammarRuleAt(const_cast<EXIGrammar*>(grammar), step->learnRule);
    Index declared = 0;
    for (Index k = 0; k < rule->pCount; k++)
        if (GET_PROD_EXI_EVENT(rule->production[rule->pCount - 1 - k].content) == EVENT_AT_QNAME)
            declared++;
    Index third = 0;
    TRY(readIndex(strm, getBitsNumber(declared), &third));
    if (third > declared)
        return VORX_INVALID_EXI_INPUT;
    if (third == declared) {
        step->action = STEP_AT;
        TRY(decodeQName(strm, step, &step->name));
        if (IS_XSI_TYPE(idsOf(&step->name)))
            return VORX_INVALID_EXI_INPUT;
        return decodeValueItem(strm, step, INDEX_MAX, idsOf(&step->name), TRUE);
    }
    Index seen = 0;
    for (Index k = 0; k < rule->pCount; k++) {
        const Production* p = &rule->production[rule->pCount - 1 - k];
        if (GET_PROD_EXI_EVENT(p->content) != EVENT_AT_QNAME || seen++ != third)
            continue;
        step->action = STEP_AT;
        step->nextRule = GET_PROD_NON_TERM(p->content);
        TRY(takeProductionName(strm, p, step));
        return decodeValueItem(strm, step, INDEX_MAX, p->qnameId, TRUE);
    }
    return VORX_INCONSISTENT_PROC_STATE;
}

errorCode stateMachineProdDecode(EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule,
                                 DecodedStep* step)
{
    SecondLevelTable table;
    getSecondLevelTable(strm, grammar, storedRule, &table);
    /* The escape code of a rule without a second level is no code at all. */
    if (table.count == 0)
        return VORX_INVALID_EXI_INPUT;
    if (table.grammarKind == SLG_FRAGMENT)
        return VORX_NOT_IMPLEMENTED_YET;
    Index position = 0;
    TRY(readIndex(strm, table.bits, &position));
    if (position >= table.count)
        return VORX_INCONSISTENT_PROC_STATE;
    const SecondLevelEntry* entry = &table.entry[position];
    const unsigned char preserve = strm->header.opts.preserve;

    if (table.grammarKind == SLG_DOCUMENT) {
        /* CM or PI is told apart by a third part when both are kept. */
        if (entry->kind == SL_CM_PI && IS_PRESERVED(preserve, PRESERVE_COMMENTS) &&
            IS_PRESERVED(preserve, PRESERVE_PIS)) {
            Index cmOrPi = 0;
            TRY(readIndex(strm, 1, &cmOrPi));
        }
        return VORX_NOT_IMPLEMENTED_YET;
    }

    const bool builtIn = table.grammarKind == SLG_BUILT_IN_ELEMENT;
    const bool strict = table.grammarKind == SLG_STRICT;
    step->nextRule = entry->nextRule;
    step->learnRule = resolveStoredRule(grammar, storedRule);

    /* Built-in element grammars learn at code 0 of the rule the code was read
     * in (EXI 1.0 §8.4.3). */
    switch (entry->kind) {
    case SL_EE:
        planEndElement(step, TRUE);
        if (builtIn)
            planLearning(step, EVENT_EE, GR_VOID_NON_TERMINAL, FALSE);
        return VORX_OK;
    case SL_AT_XSI_TYPE:
        /* Strict grammars leave the type QName untyped; non-strict ones give
         * it the QName type, as the encoder does. */
        return decodeXsiAttribute(strm, XML_SCHEMA_INSTANCE_TYPE_ID, strict ? INDEX_MAX : SIMPLE_TYPE_QNAME, step);
    case SL_AT_XSI_NIL:
        return decodeXsiAttribute(strm, XML_SCHEMA_INSTANCE_NIL_ID, SIMPLE_TYPE_BOOLEAN, step);
    case SL_AT_ALL: {
        TRY(decodeATWildcardEvent(strm, INDEX_MAX, step));
        if (!builtIn)
            return VORX_OK;
        const GrammarRule* rule = grammarRuleAt(const_cast<EXIGrammar*>(grammar), step->learnRule);
        if (IS_XSI_TYPE(idsOf(&step->name))) {
            /* xsi:type is learned once per rule; meta bit 0 records it. */
            if (rule->meta & RULE_CONTAIN_EE)
                return VORX_OK;
            step->setXsiTypeLearned = TRUE;
        }
        planLearning(step, EVENT_AT_QNAME, 0, TRUE);
        return VORX_OK;
    }
    case SL_AT_ALL_UNTYPED:
        return decodeUntypedAttribute(strm, grammar, step);
    case SL_NS:
        return decodeNSEvent(strm, step);
    case SL_SE_ALL:
        if (builtIn)
            planLearning(step, EVENT_SE_QNAME, 1, TRUE);
        return decodeSEWildcardEvent(strm, step);
    case SL_CH:
        step->action = STEP_CH;
        if (builtIn)
            planLearning(step, EVENT_CH, 1, FALSE);
        return decodeValueItem(strm, step, INDEX_MAX, strm->gStack->currQNameID, FALSE);
    default:
        /* SC, ER, CM and PI are not read further. */
        return VORX_NOT_IMPLEMENTED_YET;
    }
}

namespace {

/* The first event-code part of the top grammar's current rule (EXI 1.0
 * §6.2), with what the step needs to go on from it. */
struct FirstPart
{
    EXIGrammar* grammar;
    SmallIndex storedRule;
    SmallIndex rule;
    const GrammarRule* ruleRecord;
    FirstLevelCodes codes;
    Index code;
};

errorCode readFirstPart(EXIStream* strm, FirstPart* fp)
{
    FORWARD_IF_ERROR(currentGrammarRule(strm, &fp->grammar, &fp->storedRule, &fp->rule));
    fp->ruleRecord = grammarRuleAt(fp->grammar, fp->rule);
    fp->codes = firstLevelCodes(strm, fp->grammar, fp->ruleRecord, fp->rule);
    fp->code = 0;
    TRY(readIndex(strm, firstPartCodeBits(strm, fp->grammar, fp->codes.count, fp->rule), &fp->code));
    return VORX_OK;
}

/* The production a first-level code below `matchable` names. */
const Production* codedProduction(const FirstPart* fp)
{
    return &fp->ruleRecord->production[fp->ruleRecord->pCount - 1 - fp->code];
}

/* Phase one after the first part. */
errorCode decodeCodedStep(EXIStream* strm, const FirstPart* fp, DecodedStep* step)
{
    const FirstLevelCodes& codes = fp->codes;
    const Index code = fp->code;
    step->learnRule = fp->rule;
    /* Nil mode at or after the content index: whatever the code, EE. */
    if (code == codes.nilEE || (codes.onlyEE && code < codes.count)) {
        planEndElement(step, TRUE);
        return VORX_OK;
    }
    if (code > codes.count)
        return VORX_INVALID_EXI_INPUT;
    if (code == codes.count)
        return stateMachineProdDecode(strm, fp->grammar, fp->storedRule, step);
    if (code >= codes.matchable)
        return VORX_INCONSISTENT_PROC_STATE;
    return decodeEventContent(strm, codedProduction(fp), step);
}

} // namespace

errorCode decodeStep(EXIStream* strm, DecodedStep* step)
{
    FirstPart fp;
    FORWARD_IF_ERROR(readFirstPart(strm, &fp));
    return decodeCodedStep(strm, &fp, step);
}

/* ------------------------------------------------------------ phase two */

errorCode handleProduction(EXIStream* strm, DecodedStep* step, SmallIndex* nonTermID_out, ContentHandler* handler,
                           void* app_data)
{
    GrammarStackNode* node = strm->gStack;
    const Index grammarIndex = node->grammar;

    /* The top grammar moves on before anything else happens; an element
     * start moves the parent, and the new element begins at rule 0. */
    if (step->action == STEP_SE) {
        node->currNonTermID = step->nextRule;
        *nonTermID_out = 0;
    } else {
        *nonTermID_out = step->nextRule;
    }
    if (step->endsNilMode)
        strm->context.isNilType = FALSE;
    if (step->learn)
        TRY(learnStepProduction(strm, grammarIndex, step));

    switch (step->action) {
    case STEP_EE:
        CALL_HANDLER(endElement, app_data);
        return VORX_OK;
    case STEP_ED:
        CALL_HANDLER(endDocument, app_data);
        return VORX_OK;
    case STEP_SC:
        CALL_HANDLER(selfContained, app_data);
        return VORX_OK;
    case STEP_NS:
        return declareNamespace(strm, step, handler, app_data);
    case STEP_CH:
        return handOverStepValue(strm, step, nonTermID_out, handler, app_data);
    case STEP_AT:
        TRY(addDecodedQName(strm, &step->name));
        /* The attribute's callbacks may ask which attribute it is. */
        strm->context.currAttr = idsOf(&step->name);
        CALL_HANDLER(attribute, qnameOf(strm, &step->name), app_data);
        TRY(handOverStepValue(strm, step, nonTermID_out, handler, app_data));
        return VORX_OK;
    case STEP_SE:
        return startDecodedElement(strm, step, handler, app_data);
    }
    return VORX_UNEXPECTED_ERROR;
}

namespace {

void clearName(DecodedName* name)
{
    name->id = 0;
    name->isNew = FALSE;
    name->str = String{nullptr, 0};
}

void clearQName(DecodedQName* q)
{
    clearName(&q->uri);
    clearName(&q->ln);
    q->hasPrefix = FALSE;
    q->pfxId = 0;
}

} // namespace

void initDecodedStep(DecodedStep* step)
{
    /* Every field a phase may read before it writes it, and no more: a
     * step is set up per event, and clearing the whole record costs more
     * than decoding a small one. */
    step->nextRule = GR_VOID_NON_TERMINAL;
    step->endsNilMode = FALSE;
    step->learn = FALSE;
    step->learnRule = 0;
    step->setXsiTypeLearned = FALSE;
    clearQName(&step->name);
    step->elementByWildcard = FALSE;
    step->elementGrammar = INDEX_MAX;
    step->valueKind = STEP_VALUE_NONE;
    step->valueQName = QNameID{URI_MAX, LN_MAX};
    step->value.form = VALUE_FORM_STRING;
    step->value.source = STRING_BORROWED;
    step->value.entersTable = FALSE;
    step->value.entersNil = FALSE;
    step->value.typeId = INDEX_MAX;
    step->list.count = 0;
    step->list.done = 0;
    step->list.items = nullptr;
    step->list.held = 0;
    step->list.capacity = 0;
    step->list.repeatsOne = FALSE;
    clearQName(&step->typeName);
    step->preview.added = 0;
    step->preview.forQName = QNameID{URI_MAX, LN_MAX};
    clearName(&step->nsUri);
    clearName(&step->nsPfx);
    step->localElementNs = FALSE;
}

void releaseDecodedStep(DecodedStep* step)
{
    releaseName(&step->name.uri);
    releaseName(&step->name.ln);
    releaseName(&step->typeName.uri);
    releaseName(&step->typeName.ln);
    releaseName(&step->nsUri);
    releaseName(&step->nsPfx);
    releaseValue(&step->value);
    /* Most steps hold no list: no call into the allocator for them. */
    if (step->list.items != nullptr) {
        releaseListItems(&step->list);
        memFree(step->list.items);
        step->list.items = nullptr;
    }
    step->list.capacity = 0;
}

namespace {

/* Where a step began: the read position is all phase one moves. */
struct StepStart
{
    Index bufferIndx;
    unsigned char bitPointer;
};

/* A step that ran dry leaves the stream at its first bit with nothing
 * changed, so that it can be read again once more input is there. */
errorCode rewindIfDry(EXIStream* strm, StepStart start, errorCode err)
{
    if (err == VORX_BUFFER_END_REACHED) {
        strm->context.bufferIndx = start.bufferIndx;
        strm->context.bitPointer = start.bitPointer;
    }
    return err;
}

/* The simple type a production's value is read in when it is a plain
 * string (EXI 1.0 §7.1.10), coded by decodeStringValue alone: untyped, or a
 * string type without enumeration. False for every other kind, which the
 * general step reads. */
bool plainStringValue(const VORXSchema* schema, Index typeId, const SimpleType** type)
{
    *type = nullptr;
    if (typeId == INDEX_MAX)
        return true;
    const EXIType kind = valueTypeOf(schema, typeId);
    if ((kind != VALUE_TYPE_STRING && kind != VALUE_TYPE_UNTYPED && kind != VALUE_TYPE_NONE) ||
        hasEnumeration(schema, typeId))
        return false;
    if (typeId < schema->simpleTypeTable.count)
        *type = &schema->simpleTypeTable.sType[typeId];
    return true;
}

/* AT(qname) or CH with a plain string value, both phases without a
 * DecodedStep: what the general step does for them, in the same order. */
errorCode plainValueStep(EXIStream* strm, StepStart start, const Production* prod, const SimpleType* type,
                         boolean isAttribute, SmallIndex* nonTermID_out, ContentHandler* handler, void* app_data)
{
    const QNameID valueQName = isAttribute ? prod->qnameId : strm->gStack->currQNameID;
    if (isAttribute && !qnameIdExists(strm->schema, valueQName))
        return VORX_INCONSISTENT_PROC_STATE;
    ValuePreview preview{0, QNameID{URI_MAX, LN_MAX}};
    DecodedValue value;
    value.form = VALUE_FORM_STRING;
    value.source = STRING_BORROWED;
    value.entersTable = FALSE;
    value.entersNil = FALSE;
    errorCode err = readStringValue(strm, &preview, valueQName, &value, type);
    if (err != VORX_OK) {
        releaseValue(&value);
        TRY(rewindIfDry(strm, start, err));
    }

    *nonTermID_out = GET_PROD_NON_TERM(prod->content);
    if (isAttribute)
        strm->context.currAttr = valueQName;
    if (isAttribute && handler->attribute != nullptr) {
        const UriEntry* uri = &strm->schema->uriTable.uri[valueQName.uriId];
        err = handler->attribute(QName{&uri->uriStr, &uri->lnTable.ln[valueQName.lnId].lnStr, nullptr}, app_data);
    }
    strm->context.attrTypeId = prod->typeId;
    if (err == VORX_OK)
        err = handOverString(strm, &value, valueQName, handler, app_data);
    /* The value table keeps its own copy: the read string goes, also when
     * the attribute callback stopped before the hand-over. */
    releaseValue(&value);
    TRY(err);
    return VORX_OK;
}

/* SE(qname) at the first level: the element's grammar, then its start. */
errorCode listedElementStep(EXIStream* strm, StepStart start, const FirstPart* fp, const Production* prod,
                            SmallIndex* nonTermID_out, ContentHandler* handler, void* app_data)
{
    Index elementGrammar = INDEX_MAX;
    errorCode err = grammarForElementProduction(strm->schema, fp->grammar, prod, &elementGrammar);
    if (err == VORX_OK && !qnameIdExists(strm->schema, prod->qnameId))
        err = VORX_INCONSISTENT_PROC_STATE;
    if (err != VORX_OK)
        TRY(rewindIfDry(strm, start, err));
    strm->gStack->currNonTermID = GET_PROD_NON_TERM(prod->content);
    *nonTermID_out = 0;
    const QNameID ids = prod->qnameId;
    TRY(pushElementGrammar(strm, ids, elementGrammar));
    if (handler->startElement != nullptr) {
        const UriEntry* uri = &strm->schema->uriTable.uri[ids.uriId];
        TRY(handler->startElement(QName{&uri->uriStr, &uri->lnTable.ln[ids.lnId].lnStr, nullptr}, app_data));
    }
    return VORX_OK;
}

/* The events most of a document is made of, once a built-in grammar has
 * learned them or a schema gives them: EE, SE(qname), and AT(qname) and CH
 * with plain string values, at the first level. They read exactly what the
 * general step reads and make the same changes; *handled tells whether the
 * step was one of them. Prefixes take the general way. */
errorCode firstLevelFastStep(EXIStream* strm, StepStart start, const FirstPart* fp, SmallIndex* nonTermID_out,
                             ContentHandler* handler, void* app_data, bool* handled)
{
    *handled = false;
    if (fp->code >= fp->codes.matchable || IS_PRESERVED(strm->header.opts.preserve, PRESERVE_PREFIXES))
        return VORX_OK;
    const Production* prod = codedProduction(fp);
    const SimpleType* type = nullptr;
    switch (GET_PROD_EXI_EVENT(prod->content)) {
    case EVENT_EE:
        /* A first-level EE leaves nil mode as it finds it. */
        *handled = true;
        *nonTermID_out = GR_VOID_NON_TERMINAL;
        CALL_HANDLER(endElement, app_data);
        return VORX_OK;
    case EVENT_SE_QNAME:
        *handled = true;
        return listedElementStep(strm, start, fp, prod, nonTermID_out, handler, app_data);
    case EVENT_AT_QNAME:
        /* xsi:type carries a QName (EXI 1.0 §7.1.7). */
        if (IS_XSI_TYPE(prod->qnameId) || !plainStringValue(strm->schema, prod->typeId, &type))
            return VORX_OK;
        *handled = true;
        return plainValueStep(strm, start, prod, type, TRUE, nonTermID_out, handler, app_data);
    case EVENT_CH:
        if (!plainStringValue(strm->schema, prod->typeId, &type))
            return VORX_OK;
        *handled = true;
        return plainValueStep(strm, start, prod, type, FALSE, nonTermID_out, handler, app_data);
    default:
        return VORX_OK;
    }
}

/* Every other step, through a DecodedStep: out of line, so that the fast
 * steps do not set up its frame. */
__attribute__((noinline)) errorCode generalStep(EXIStream* strm, StepStart start, const FirstPart* fp,
                                                SmallIndex* nonTermID_out, ContentHandler* handler, void* app_data)
{
    DecodedStep step;
    initDecodedStep(&step);
    errorCode err = decodeCodedStep(strm, fp, &step);
    if (err != VORX_OK) {
        releaseDecodedStep(&step);
        TRY(rewindIfDry(strm, start, err));
    }
    err = handleProduction(strm, &step, nonTermID_out, handler, app_data);
    releaseDecodedStep(&step);
    TRY(err);
    return VORX_OK;
}

} // namespace

errorCode processNextProduction(EXIStream* strm, SmallIndex* nonTermID_out, ContentHandler* handler,
                                void* app_data)
{
    const StepStart start{strm->context.bufferIndx, strm->context.bitPointer};
    FirstPart fp;
    const errorCode err = readFirstPart(strm, &fp);
    if (err != VORX_OK)
        TRY(rewindIfDry(strm, start, err));
    bool handled = false;
    FORWARD_IF_ERROR(firstLevelFastStep(strm, start, &fp, nonTermID_out, handler, app_data, &handled));
    if (handled)
        return VORX_OK;
    FORWARD_IF_ERROR(generalStep(strm, start, &fp, nonTermID_out, handler, app_data));
    return VORX_OK;
}
