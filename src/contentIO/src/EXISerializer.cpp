#include "EXISerializer.h"

#include <cstring>

#include "bodyEncode.h"
#include "contentCommon.h"
#include "dynamicArray.h"
#include "errorTrail.h"
#include "grammars.h"
#include "hashtable.h"
#include "headerEncode.h"
#include "initSchemaInstance.h"
#include "ioUtil.h"
#include "memManagement.h"
#include "sTables.h"
#include "streamEncode.h"
#include "stringManipulate.h"

/* Slots of a stream's value hash table at its start. */
#define VALUE_HASH_FIRST_SLOTS 1024

namespace {

/* Every field closeEXIStream reads, in a state it can release: set before
 * any check, so a stream refused by initStream closes cleanly. */
void clearStreamState(EXIStream* strm)
{
    strm->context.bufferIndx = 0;
    strm->context.bitPointer = 0;
    strm->context.currAttr.uriId = URI_MAX;
    strm->context.currAttr.lnId = LN_MAX;
    strm->context.expectATData = 0;
    strm->context.isNilType = FALSE;
    strm->context.attrTypeId = INDEX_MAX;
    strm->context.attrCodeDeferred = FALSE;
    strm->valueTable.value = nullptr;
    strm->valueTable.count = 0;
    strm->valueTable.hashTbl = nullptr;
    strm->valueTable.globalId = 0;
    strm->valueTable.dynArray.arrayEntries = 0;
    strm->gStack = nullptr;
    strm->memList.firstBlock = nullptr;
    strm->memList.lastBlock = nullptr;
    strm->memList.currAllocSlot = 0;
    strm->schema = nullptr;
    strm->spareNodes = nullptr;
    strm->nameIndex = nullptr;
    strm->deferredAttr = nullptr;
    strm->ownsSchema = FALSE;
    strm->pendingLearning.active = FALSE;
    strm->writeBroken = FALSE;
}

/* A pending attribute value or list item must be coded before any other
 * event, or the decoder would read the event as that value. */
bool valuePending(const EXIStream* strm)
{
    // The count is 1 after an attribute and the number of items after a list, and each value
    // committed takes one off. An empty list leaves 0, so the next event may follow at once.
    return strm->context.expectATData > 0;
}

/* The bytes written so far, a partly filled last byte included. */
Index bytesInUse(const EXIStream* strm)
{
    // With bufferIndx 5 and bitPointer 3 this gives 6; with bitPointer 0 the byte at index 5 is
    // still unused and the result is 5.
    return strm->context.bufferIndx + (strm->context.bitPointer != 0 ? 1 : 0);
}

/* Text is written as code points, so it must be well-formed UTF-8; it is
 * checked before any bit of the event is written. */
errorCode checkText(const String* text)
{
    Index chars = 0;
    // A null text passes, since a QName may lack a part such as its prefix. The count is thrown
    // away; only the verdict on the text matters.
    return text == nullptr ? VORX_OK : utf8CharCount(text, &chars);
}

errorCode checkQNameText(const QName* qname)
{
    if (qname == nullptr)
        return VORX_OK;
    errorCode err = checkText(qname->uri);
    if (err == VORX_OK)
        err = checkText(qname->localName);
    if (err == VORX_OK)
        err = checkText(qname->prefix);
    return err;
}

// The value of xsi:type is a QName that may replace the element's grammar, so it is kept apart
// from other pending values: resolveValueTarget refuses it and opQnameData accepts nothing else.
bool xsiTypePending(const EXIStream* strm)
{
    return valuePending(strm) && IS_XSI_TYPE(strm->context.currAttr);
}

/* ------------------------------------------------------------ values */

/* Where a value goes: a pending attribute value or list item, or character
 * data under a CH production not yet written. An attribute whose code is
 * still to be written takes its deferred production, or `choice` when the
 * value has been sent to an untyped one. */
struct ValueTarget
{
    bool pending;
    bool untypedAttribute;
    Index typeId;
    QNameID qnameId;
    // Set only when pending is false; a pending value has its event code out already and needs no
    // production.
    ProductionChoice choice;
};

errorCode resolveValueTarget(EXIStream* strm, EXITypeClass valueClass, ValueTarget* t)
{
    if (strm->gStack == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    t->untypedAttribute = false;
    if (valuePending(strm)) {
        if (IS_XSI_TYPE(strm->context.currAttr))
            return VORX_INCONSISTENT_PROC_STATE;
        t->pending = true;
        t->typeId = strm->context.attrTypeId;
        t->qnameId = strm->context.currAttr;
        return VORX_OK;
    }
    t->pending = false;
    FORWARD_IF_ERROR(chooseProduction(strm, EVENT_CH_CLASS, TRUE, nullptr, valueClass, &t->choice));
    t->typeId = t->choice.prod.typeId;
    t->qnameId = strm->gStack->currQNameID;
    return VORX_OK;
}

/* Writes an attribute's chosen code and what its production leaves open of
 * its name; currAttr becomes the attribute's QName ids. */
errorCode commitAttribute(EXIStream* strm, const ProductionChoice* choice, const ResolvedName* name)
{
    TRY(commitProduction(strm, choice));
    QName* qname = const_cast<QName*>(name->qname);
    const EventType type = GET_PROD_EXI_EVENT(choice->prod.content);
    if (type == EVENT_AT_ALL) {
        TRY(encodeResolvedQName(strm, name, EVENT_AT_ALL, &strm->context.currAttr));
    } else if (type == EVENT_AT_URI) {
        TRY(encodeUriWildcardQName(strm, *qname, EVENT_AT_URI, choice->prod.qnameId.uriId, &strm->context.currAttr));
    } else {
        strm->context.currAttr = choice->prod.qnameId;
        TRY(encodePfxQName(strm, qname, EVENT_AT_QNAME, choice->prod.qnameId.uriId));
    }
    return VORX_OK;
}

/* The deferred attribute's name as the string tables hold it: the caller's
 * strings are gone by the time its value comes, and every part of the name
 * was found in the tables when the attribute was deferred. */
void deferredAttributeName(EXIStream* strm, QName* qname, ResolvedName* name)
{
    const QNameID id = strm->context.currAttr;
    UriEntry* uri = &strm->schema->uriTable.uri[id.uriId];
    qname->uri = &uri->uriStr;
    qname->localName = &uri->lnTable.ln[id.lnId].lnStr;
    qname->prefix = strm->deferredAttr->prefixBits != 0 ? &uri->pfxTable.pfx[strm->deferredAttr->prefixId] : nullptr;
    name->qname = qname;
    name->uriId = id.uriId;
    name->lnId = id.lnId;
}

/* Takes the value's place in the stream: consumes the pending value, after
 * writing the code of an attribute that waited for it, or writes the CH
 * event code. */
errorCode commitValueTarget(EXIStream* strm, const ValueTarget* t)
{
    if (t->pending) {
        if (strm->context.attrCodeDeferred) {
            QName qname;
            ResolvedName name;
            deferredAttributeName(strm, &qname, &name);
            TRY(commitAttribute(strm, t->untypedAttribute ? &t->choice : &strm->deferredAttr->choice, &name));
            strm->context.attrCodeDeferred = FALSE;
        }
        strm->context.expectATData--;
        return VORX_OK;
    }
    TRY(commitProduction(strm, &t->choice));
    return VORX_OK;
}

// VALUE_TYPE_NONE also covers ids outside the type table, INDEX_MAX among them, so a value without
// a known type is written as a string. Callers that go on to index sType directly rely on having
// left through this test or a stricter one first.
bool isStringForm(EXIType type)
{
    return type == VALUE_TYPE_NONE || type == VALUE_TYPE_STRING || type == VALUE_TYPE_UNTYPED;
}

/* A string that the target's type cannot carry (EXI 1.0 §8.5.4.4): in a
 * non-strict grammar it goes as an untyped value instead, through
 * CH [untyped value], or AT(qname) [untyped value] or AT(*) [untyped value]
 * for an attribute whose code waited for it. Strict grammars have no
 * untyped productions, and a list item or an attribute already written
 * cannot change its production: VORX_INVALID_EXI_INPUT. Nothing is
 * written. */
errorCode retargetUntyped(EXIStream* strm, ValueTarget* t)
{
    if (IS_STRICT(strm->header.opts.enumOpt))
        return VORX_INVALID_EXI_INPUT;
    if (t->pending) {
        if (!strm->context.attrCodeDeferred)
            return VORX_INVALID_EXI_INPUT;
        QName qname;
        ResolvedName name;
        deferredAttributeName(strm, &qname, &name);
        FORWARD_IF_ERROR(chooseProduction(strm, EVENT_AT_CLASS, FALSE, &name, VALUE_TYPE_NONE_CLASS, &t->choice));
        if (!t->choice.untypedValue)
            return VORX_INCONSISTENT_PROC_STATE;
        t->untypedAttribute = true;
    } else {
        FORWARD_IF_ERROR(chooseProduction(strm, EVENT_CH_CLASS, FALSE, nullptr, VALUE_TYPE_STRING_CLASS, &t->choice));
    }
    t->typeId = INDEX_MAX;
    return VORX_OK;
}

/* A typed value written as text: the conversion runs before anything is
 * written, so a value that cannot be converted leaves no event code. */
template <typename ConvertFn>
errorCode encodeStringForm(EXIStream* strm, const ValueTarget* t, ConvertFn convert)
{
    String text;
    getEmptyString(&text);
    TRY(convert(&text));
    // From here on errors are collected in err instead of returned, so that the converted text is
    // freed on each path, whether a check, the event code or the value itself fails.
    errorCode err = checkText(&text);
    if (err == VORX_OK)
        err = checkStringValue(strm, &text, t->typeId);
    if (err == VORX_OK)
        err = commitValueTarget(strm, t);
    if (err == VORX_OK)
        err = encodeStringData(strm, text, t->qnameId, t->typeId);
    memFree(text.str);
    TRY(err);
    return VORX_OK;
}

/* ------------------------------------------------------------ events */

errorCode opStartDocument(EXIStream* strm)
{
    (void)strm;
    return VORX_OK;
}

errorCode opEndDocument(EXIStream* strm)
{
    if (strm->gStack == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    Production prodHit;
    errorCode err = encodeProduction(strm, EVENT_ED_CLASS, TRUE, nullptr, VALUE_TYPE_NONE_CLASS, &prodHit);
    // Records how much of the buffer holds data, the last partial byte included. This is done even
    // when the ED event is refused, and the error is returned afterwards.
    strm->buffer.bufContent = bytesInUse(strm);
    return err;
}

// Tells the caller of opStartElement which class of value the new element's content expects. It
// looks only at the production with code 0 in rule 0, and anything other than a CH there gives
// VALUE_TYPE_NONE_CLASS.
EXITypeClass contentValueClass(EXIStream* strm, Index grammarIndex)
{
    EXIGrammar* g = &strm->schema->grammarTable.grammar[grammarIndex];
    if (HAS_GRAMMAR_PROP(g->props, GR_PROP_BUILT_IN_ELEMENT) || g->count == 0 || g->rule[0].pCount == 0)
        return VALUE_TYPE_NONE_CLASS;
    // Productions are stored in reverse order of their codes: with pCount 3, code 0 is at index 2.
    // The test above has ruled out an empty rule, for which pCount - 1 would not be a valid index.
    const Production* first = &g->rule[0].production[g->rule[0].pCount - 1];
    if (GET_PROD_EXI_EVENT(first->content) != EVENT_CH)
        return VALUE_TYPE_NONE_CLASS;
    // A CH production without a type is mixed or untyped content, reported apart from an element
    // that has no leading CH at all.
    if (first->typeId == INDEX_MAX)
        return VALUE_TYPE_UNTYPED_CLASS;
    return GET_VALUE_TYPE_CLASS(valueTypeOf(strm->schema, first->typeId));
}

/* Codes what an SE production leaves open and pushes the element's grammar;
 * for SE(qname) that grammar is `qnameGrammar`, found before the event code
 * was written. */
errorCode startChosenElement(EXIStream* strm, const Production* p, Index qnameGrammar, const ResolvedName* name,
                             Index* pushed)
{
    QNameID id;
    Index grammar = qnameGrammar;
    // The coding functions take a non-const QName pointer, while the resolved name holds a const
    // one.
    QName* qname = const_cast<QName*>(name->qname);

    const EventType type = GET_PROD_EXI_EVENT(p->content);
    if (type == EVENT_SE_ALL || type == EVENT_SE_URI) {
        // A wildcard production does not carry the full name, so the caller must supply it. For
        // SE(qname) the production has the ids and qname may be null.
        if (qname == nullptr)
            return VORX_NULL_POINTER_REF;
        if (type == EVENT_SE_ALL)
            TRY(encodeResolvedQName(strm, name, EVENT_SE_ALL, &id));
        else
            TRY(encodeUriWildcardQName(strm, *qname, EVENT_SE_URI, p->qnameId.uriId, &id));
        // This has to follow the writing of the name: the ids that select the grammar are known
        // only once the name has been coded, and a new name has no recorded grammar yet.
        TRY(grammarForElementName(strm->schema, id, &grammar));
    } else {
        TRY(encodePfxQName(strm, qname, EVENT_SE_QNAME, p->qnameId.uriId));
        id = p->qnameId;
    }
    TRY(pushElementGrammar(strm, id, grammar));
    *pushed = grammar;
    return VORX_OK;
}

errorCode opStartElement(EXIStream* strm, QName qname, EXITypeClass* valueType)
{
    if (strm->gStack == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    *valueType = VALUE_TYPE_NONE_CLASS;
    ResolvedName name;
    resolveEventQName(strm, &qname, &name);
    // Parts of the name that the tables lack will be written out as text, so they are checked
    // while nothing has been written.
    FORWARD_IF_ERROR(checkNewNameText(&name));
    ProductionChoice choice;
    FORWARD_IF_ERROR(chooseProduction(strm, EVENT_SE_CLASS, TRUE, &name, VALUE_TYPE_NONE_CLASS, &choice));
    const EventType type = GET_PROD_EXI_EVENT(choice.prod.content);
    if (type != EVENT_SE_ALL && type != EVENT_SE_QNAME && type != EVENT_SE_URI)
        return VORX_NOT_IMPLEMENTED_YET;
    // Stays INDEX_MAX for the wildcard productions, whose grammar startChosenElement finds from
    // the coded name.
    Index grammar = INDEX_MAX;
    if (type == EVENT_SE_QNAME) {
        const EXIGrammar* parent = getGrammarByIndex(strm->schema, strm->gStack->grammar);
        FORWARD_IF_ERROR(grammarForElementProduction(strm->schema, parent, &choice.prod, &grammar));
    }
    // Must come before the child's grammar is pushed, because it moves the grammar on top of the
    // stack. The parent then already stands at its next rule when opEndElement uncovers it.
    TRY(commitProduction(strm, &choice));
    Index pushed = 0;
    TRY(startChosenElement(strm, &choice.prod, grammar, &name, &pushed));
    *valueType = contentValueClass(strm, pushed);
    return VORX_OK;
}

errorCode opEndElement(EXIStream* strm)
{
    if (strm->gStack == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    Production prodHit;
    TRY(encodeProduction(strm, EVENT_EE_CLASS, TRUE, nullptr, VALUE_TYPE_NONE_CLASS, &prodHit));
    // EE has to lead to the void rule, which marks a finished grammar. Only then is the grammar
    // popped, and the parent goes on from the rule its SE event left it in.
    if (strm->gStack->currNonTermID != GR_VOID_NON_TERMINAL)
        return VORX_INCONSISTENT_PROC_STATE;
    popElementGrammar(strm);
    return VORX_OK;
}

/* The type of an attribute's value, known before its code is written: the
 * AT(qname) production's; for a wildcard of a schema-informed grammar, that
 * of the name's global declaration (EXI 1.0 §8.5.4.1.3.2), which a name the
 * tables lack has not. */
Index attributeValueType(const EXIStream* strm, const Production* prod, bool untypedValue, QNameID name)
{
    const EXIGrammar* grammar = &strm->schema->grammarTable.grammar[strm->gStack->grammar];
    if (GET_PROD_EXI_EVENT(prod->content) == EVENT_AT_QNAME || untypedValue ||
        !HAS_GRAMMAR_PROP(grammar->props, GR_PROP_SCHEMA_INFORMED))
        return prod->typeId;
    if (name.uriId == URI_MAX || name.lnId == LN_MAX)
        return INDEX_MAX;
    return globalAttributeType(strm->schema, name);
}

/* Whether an attribute's code waits for its value: in a non-strict
 * schema-informed grammar, a typed attribute whose type some strings do
 * not fit, so that such a string can still go untyped (EXI 1.0 §8.5.4.4.1).
 * xsi:type is always a QName. */
bool defersAttributeCode(const EXIStream* strm, const ProductionChoice* choice, const ResolvedName* name,
                         Index typeId)
{
    if (typeId >= strm->schema->simpleTypeTable.count || IS_STRICT(strm->header.opts.enumOpt) ||
        choice->untypedValue || isXsiAttributeName(name->qname, "type"))
        return false;
    const EXIGrammar* grammar = &strm->schema->grammarTable.grammar[strm->gStack->grammar];
    if (!HAS_GRAMMAR_PROP(grammar->props, GR_PROP_SCHEMA_INFORMED))
        return false;
    const SimpleType* type = &strm->schema->simpleTypeTable.sType[typeId];
    return !isStringForm(valueTypeOf(strm->schema, typeId)) || HAS_TYPE_FACET(type->content, TYPE_FACET_ENUMERATION);
}

/* Keeps the attribute's production, and its prefix as found while the
 * caller's strings are there, for its value to decide on. */
errorCode deferAttributeCode(EXIStream* strm, const ProductionChoice* choice, QNameID id, unsigned char prefixBits,
                             uint32_t prefixId)
{
    if (strm->deferredAttr == nullptr) {
        strm->deferredAttr =
            static_cast<DeferredAttribute*>(memManagedAllocate(&strm->memList, sizeof(DeferredAttribute)));
        if (strm->deferredAttr == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
    }
    strm->deferredAttr->choice = *choice;
    strm->deferredAttr->prefixBits = prefixBits;
    strm->deferredAttr->prefixId = prefixId;
    strm->context.attrCodeDeferred = TRUE;
    strm->context.currAttr = id;
    return VORX_OK;
}

errorCode opAttribute(EXIStream* strm, QName qname, boolean isSchemaType, EXITypeClass* valueType)
{
    if (qname.uri == nullptr || qname.localName == nullptr)
        return VORX_NULL_POINTER_REF;
    if (strm->gStack == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    ResolvedName name;
    resolveEventQName(strm, &qname, &name);
    FORWARD_IF_ERROR(checkNewNameText(&name));
    ProductionChoice choice;
    FORWARD_IF_ERROR(chooseProduction(strm, EVENT_AT_CLASS, isSchemaType, &name, VALUE_TYPE_NONE_CLASS, &choice));
    const EventType type = GET_PROD_EXI_EVENT(choice.prod.content);
    if (type != EVENT_AT_ALL && type != EVENT_AT_QNAME && type != EVENT_AT_URI)
        return VORX_NOT_IMPLEMENTED_YET;
    const Index typeId = attributeValueType(strm, &choice.prod, choice.untypedValue, QNameID{name.uriId, name.lnId});
    const bool deferred = defersAttributeCode(strm, &choice, &name, typeId);
    /* A prefix the URI does not know cannot be written for an attribute. A
     * deferred attribute's name is in the tables. */
    const QNameID id = type == EVENT_AT_QNAME ? choice.prod.qnameId : QNameID{name.uriId, name.lnId};
    unsigned char pfxBits = 0;
    uint32_t pfxId = 0;
    if (type != EVENT_AT_ALL || deferred)
        FORWARD_IF_ERROR(choosePfxQName(strm, &qname, EVENT_AT_QNAME, id.uriId, &pfxBits, &pfxId));

    if (deferred)
        FORWARD_IF_ERROR(deferAttributeCode(strm, &choice, id, pfxBits, pfxId));
    else
        TRY(commitAttribute(strm, &choice, &name));
    strm->context.expectATData = 1;
    strm->context.attrTypeId = typeId;
    *valueType = GET_VALUE_TYPE_CLASS(valueTypeOf(strm->schema, strm->context.attrTypeId));
    return VORX_OK;
}

errorCode opNamespaceDeclaration(EXIStream* strm, const String ns, const String prefix, boolean isLocalElementNS)
{
    if (!IS_PRESERVED(strm->header.opts.preserve, PRESERVE_PREFIXES))
        return VORX_INVALID_EXI_INPUT;
    if (strm->gStack == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    errorCode err = checkText(&ns);
    if (err == VORX_OK)
        err = checkText(&prefix);
    if (err != VORX_OK)
        return err;
    Production prodHit;
    TRY(encodeProduction(strm, EVENT_NS_CLASS, FALSE, nullptr, VALUE_TYPE_NONE_CLASS, &prodHit));
    TRY(encodeNamespaceFields(strm, &ns, &prefix, isLocalElementNS));
    return VORX_OK;
}

errorCode opProcessingInstruction(EXIStream* strm)
{
    (void)strm;
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode opSelfContained(EXIStream* strm)
{
    (void)strm;
    return VORX_NOT_IMPLEMENTED_YET;
}

/* ------------------------------------------------------------ values */

errorCode opIntData(EXIStream* strm, Integer int_val)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_INTEGER_CLASS, &t));
    const EXIType type = valueTypeOf(strm->schema, t.typeId);
    if (isStringForm(type))
        return encodeStringForm(strm, &t, [&](String* s) { return integerToString(int_val, s); });
    // Several integer types share one class, and dividing the type by ten gives that class. Which
    // of them applies is left to encodeIntData, which receives the type id.
    if (type / 10 != VALUE_TYPE_INTEGER_CLASS)
        return VORX_INCONSISTENT_PROC_STATE;
    // Bounds and enumeration are checked before the commit; a value refused afterwards would leave
    // an event code with no value behind it.
    FORWARD_IF_ERROR(checkIntValue(strm, int_val, t.typeId));
    TRY(commitValueTarget(strm, &t));
    return encodeIntData(strm, int_val, t.qnameId, t.typeId);
}

errorCode opBooleanData(EXIStream* strm, boolean bool_val)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_BOOLEAN_CLASS, &t));
    const EXIType type = valueTypeOf(strm->schema, t.typeId);
    if (isStringForm(type))
        return encodeStringForm(strm, &t, [&](String* s) { return booleanToString(bool_val, s); });
    // Past this test the id is known to lie inside the type table, as valueTypeOf gives
    // VALUE_TYPE_NONE for others. The direct use of sType below depends on it.
    if (type != VALUE_TYPE_BOOLEAN)
        return VORX_INCONSISTENT_PROC_STATE;
    SmallIndex position = 0, count = 0;
    FORWARD_IF_ERROR(booleanEnumPosition(strm->schema, t.typeId, bool_val, &position, &count));
    TRY(commitValueTarget(strm, &t));
    // The forms are tried in order: an enumerated type writes the position, a type with a pattern
    // two bits (0 for false, 2 for true), and any other type a plain boolean. The decoder must
    // pick the same form from the same type.
    if (count > 0)
        TRY(encodeEnumPosition(strm, position, count));
    else if (HAS_TYPE_FACET(strm->schema->simpleTypeTable.sType[t.typeId].content, TYPE_FACET_PATTERN))
        TRY(encodeNBitUnsignedInteger(strm, 2, bool_val ? PATTERNED_TRUE : PATTERNED_FALSE));
    else
        FORWARD_IF_ERROR(encodeBoolean(strm, bool_val));
    /* xsi:nil="true" in a schema-informed element: nil mode until its EE. */
    const EXIGrammar* grammar = getGrammarByIndex(strm->schema, strm->gStack->grammar);
    // The check on t.pending keeps this to the attribute's own value, as currQNameID of an element
    // could not mean xsi:nil here. xsi:nil="false" changes nothing.
    if (t.pending && IS_XSI_NIL(t.qnameId) && bool_val && HAS_GRAMMAR_PROP(grammar->props, GR_PROP_SCHEMA_INFORMED)) {
        strm->context.isNilType = TRUE;
        // Sends the element back to its first rule, from which nil mode offers the remaining
        // attributes and EE in place of the usual content.
        strm->gStack->currNonTermID = 0;
    }
    return VORX_OK;
}

/* The xs:boolean lexical forms, white space collapsed (XML Schema
 * Datatypes §3.2.2): "true" and "1", "false" and "0". */
bool booleanLexical(const String& text, boolean* value)
{
    const String t = trimXmlWhiteSpace(text);
    if (stringEqualToAscii(t, "true") || stringEqualToAscii(t, "1"))
        *value = TRUE;
    else if (stringEqualToAscii(t, "false") || stringEqualToAscii(t, "0"))
        *value = FALSE;
    else
        return false;
    return true;
}

errorCode opStringData(EXIStream* strm, const String str_val)
{
    /* The one pass over the text: its check, and the hash and length the
     * value coder takes. */
    ValueText scanned;
    FORWARD_IF_ERROR(scanValueText(&str_val, &scanned));
    /* The table is far larger than the caches: its slot loads while the
     * event code is chosen. */
    if (strm->valueTable.hashTbl != nullptr)
        hashtable_prefetch(strm->valueTable.hashTbl, scanned.hash);
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_STRING_CLASS, &t));
    /* xsi:nil given as text: a Boolean takes the Boolean representation and
     * its nil mode (EXI 1.0 §8.5.4.4.1); only other text goes untyped. */
    boolean nil = FALSE;
    if (t.pending && IS_XSI_NIL(t.qnameId) && valueTypeOf(strm->schema, t.typeId) == VALUE_TYPE_BOOLEAN &&
        booleanLexical(str_val, &nil))
        return opBooleanData(strm, nil);
    const errorCode fits = isStringForm(valueTypeOf(strm->schema, t.typeId))
                               ? checkStringValue(strm, &str_val, t.typeId)
                               : VORX_INVALID_EXI_INPUT;
    if (fits == VORX_INVALID_EXI_INPUT)
        FORWARD_IF_ERROR(retargetUntyped(strm, &t));
    else
        FORWARD_IF_ERROR(fits);
    /* By now the slot is near: the entry it names loads while the event
     * code is written. */
    if (strm->valueTable.hashTbl != nullptr)
        prefetchValueEntry(&strm->valueTable, scanned.hash);
    TRY(commitValueTarget(strm, &t));
    return encodeScannedStringData(strm, &str_val, &scanned, t.qnameId, t.typeId);
}

errorCode opFloatData(EXIStream* strm, Float float_val)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_FLOAT_CLASS, &t));
    const EXIType type = valueTypeOf(strm->schema, t.typeId);
    if (isStringForm(type))
        return encodeStringForm(strm, &t, [&](String* s) { return floatToString(float_val, s); });
    if (type != VALUE_TYPE_FLOAT)
        return VORX_INCONSISTENT_PROC_STATE;
    SmallIndex position = 0, count = 0;
    // A count of 0 means the type has no enumeration and the value is written in full. A value
    // missing from an existing enumeration is refused here, before the event code.
    FORWARD_IF_ERROR(floatEnumPosition(strm->schema, t.typeId, float_val, &position, &count));
    TRY(commitValueTarget(strm, &t));
    if (count > 0)
        return encodeEnumPosition(strm, position, count);
    return encodeFloatValue(strm, float_val);
}

errorCode opBinaryData(EXIStream* strm, const char* binary_val, Index nbytes)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_BINARY_CLASS, &t));
    if (valueTypeOf(strm->schema, t.typeId) != VALUE_TYPE_BINARY)
        return VORX_INCONSISTENT_PROC_STATE;
    // A null pointer with length 0 stands for an empty binary value and is accepted.
    if (binary_val == nullptr && nbytes != 0)
        return VORX_NULL_POINTER_REF;
    SmallIndex position = 0, count = 0;
    FORWARD_IF_ERROR(binaryEnumPosition(strm->schema, t.typeId, binary_val, nbytes, &position, &count));
    TRY(commitValueTarget(strm, &t));
    if (count > 0)
        return encodeEnumPosition(strm, position, count);
    return encodeBinary(strm, const_cast<char*>(binary_val), nbytes);
}

errorCode opDateTimeData(EXIStream* strm, VORXDateTime dt_val)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_DATE_TIME_CLASS, &t));
    const EXIType type = valueTypeOf(strm->schema, t.typeId);
    if (isStringForm(type))
        return encodeStringForm(strm, &t, [&](String* s) { return dateTimeToString(dt_val, s); });
    // As with integers, the class covers several kinds. The exact kind is passed on below, since
    // it decides which components are compared and written.
    if (type / 10 != VALUE_TYPE_DATE_TIME_CLASS)
        return VORX_INCONSISTENT_PROC_STATE;
    SmallIndex position = 0, count = 0;
    FORWARD_IF_ERROR(dateTimeEnumPosition(strm->schema, t.typeId, type, &dt_val, &position, &count));
    TRY(commitValueTarget(strm, &t));
    if (count > 0)
        return encodeEnumPosition(strm, position, count);
    return encodeDateTimeValue(strm, type, dt_val);
}

errorCode opDecimalData(EXIStream* strm, Decimal dec_val)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_DECIMAL_CLASS, &t));
    const EXIType type = valueTypeOf(strm->schema, t.typeId);
    if (isStringForm(type))
        return encodeStringForm(strm, &t, [&](String* s) { return decimalToString(dec_val, s); });
    if (type != VALUE_TYPE_DECIMAL)
        return VORX_INCONSISTENT_PROC_STATE;
    FORWARD_IF_ERROR(checkDecimalDigitFacets(&strm->schema->simpleTypeTable.sType[t.typeId], dec_val));
    SmallIndex position = 0, count = 0;
    // Decimals share the lookup for floats because both compare as numbers, so 1.0 finds an
    // enumerated 1.
    FORWARD_IF_ERROR(floatEnumPosition(strm->schema, t.typeId, dec_val, &position, &count));
    TRY(commitValueTarget(strm, &t));
    if (count > 0)
        return encodeEnumPosition(strm, position, count);
    return encodeDecimalValue(strm, dec_val);
}

errorCode opListData(EXIStream* strm, unsigned int itemCount)
{
    ValueTarget t;
    FORWARD_IF_ERROR(resolveValueTarget(strm, VALUE_TYPE_LIST_CLASS, &t));
    if (valueTypeOf(strm->schema, t.typeId) != VALUE_TYPE_LIST)
        return VORX_INCONSISTENT_PROC_STATE;
    // For a list type the length field holds the id of the item type.
    const Index itemType = strm->schema->simpleTypeTable.sType[t.typeId].length;
    // A list of lists is refused: the context has room for one count and one item type, and an
    // inner list would overwrite those of the outer one.
    if (itemType >= strm->schema->simpleTypeTable.count || valueTypeOf(strm->schema, itemType) == VALUE_TYPE_LIST)
        return VORX_INCONSISTENT_PROC_STATE;
    // Must run before the count is set. For an attribute it takes off the pending list value
    // itself; done after, it would turn a list of three items into two.
    TRY(commitValueTarget(strm, &t));
    strm->context.expectATData = itemCount;
    strm->context.attrTypeId = itemType;
    // Items are coded under the name of the list's attribute or element, which for character data
    // has to be copied here from the target.
    strm->context.currAttr = t.qnameId;
    return encodeUnsignedInteger(strm, itemCount);
}

errorCode opQnameData(EXIStream* strm, QName qname)
{
    if (!xsiTypePending(strm) || strm->gStack == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    if (qname.uri == nullptr || qname.localName == nullptr)
        return VORX_NULL_POINTER_REF;
    const errorCode err = checkQNameText(&qname);
    if (err != VORX_OK)
        return err;
    strm->context.expectATData--;
    QNameID typeId;
    TRY(encodeQName(strm, qname, EVENT_AT_ALL, &typeId));
    // INDEX_MAX means the name has no type grammar, for instance a type the schema does not know.
    // The value is written all the same and the element keeps its current grammar.
    const Index typeGrammar = strm->schema->uriTable.uri[typeId.uriId].lnTable.ln[typeId.lnId].typeGrammar;
    if (typeGrammar == INDEX_MAX)
        return VORX_OK;
    TRY(switchToTypeGrammar(strm, typeGrammar));
    return VORX_OK;
}

/* ------------------------------------------- refusal for a full buffer */

/* What an operation changes before its last bit is written: the position,
 * the pending-value context, the top grammar's rule (and, for endDocument,
 * bufContent). The tables learn a name or a value only after its last bit
 * and a learned production waits in pendingLearning, so these are all a
 * refused operation needs put back. */
struct RetryPoint
{
    StreamContext context;
    Index bufContent;
    GrammarStackNode* top;
    SmallIndex topRule;
};

RetryPoint retryPointOf(const EXIStream* strm)
{
    GrammarStackNode* top = strm->gStack;
    return RetryPoint{strm->context, strm->buffer.bufContent, top,
                      top != nullptr ? top->currNonTermID : GR_VOID_NON_TERMINAL};
}

/* The end of an operation on a stream without write callback. Refused for
 * a full buffer, it leaves the stream as it was, so that the caller drains
 * it with flushEXIData and calls it again; where nothing was there to
 * drain, the operation is longer than the buffer and draining cannot help. */
errorCode finishRetryable(EXIStream* strm, const RetryPoint& at, errorCode err)
{
    if (err == VORX_BUFFER_END_REACHED) {
        strm->context = at.context;
        strm->buffer.bufContent = at.bufContent;
        if (at.top != nullptr && strm->gStack == at.top)
            at.top->currNonTermID = at.topRule;
        strm->pendingLearning.active = FALSE;
        return at.context.bufferIndx == 0 ? VORX_OUT_OF_BOUND_BUFFER : err;
    }
    /* An operation that failed otherwise cannot be continued: what it
     * would have learned goes with it. */
    if (err == VORX_OK && strm->pendingLearning.active)
        TRY(applyPendingLearning(strm));
    strm->pendingLearning.active = FALSE;
    if (err != VORX_OK && (strm->context.bufferIndx != at.context.bufferIndx ||
                           strm->context.bitPointer != at.context.bitPointer))
        strm->writeBroken = TRUE;
    return err;
}

/* The header changes the position (and bufContent) alone: refused, also
 * by its options document (a stream of its own, whose refusals are its
 * own), it leaves them as they were. */
errorCode opExiHeader(EXIStream* strm)
{
    const StreamContext at = strm->context;
    const Index bufContent = strm->buffer.bufContent;
    const errorCode err = encodeHeader(strm);
    if (err != VORX_OK) {
        strm->context = at;
        strm->buffer.bufContent = bufContent;
        /* A callback that took less, met by the options document's own
         * stream over the same buffer, has lost this stream's bytes too;
         * a header refused before any write leaves the stream usable. */
        if (strm->buffer.ioStrm.readWriteToStream != nullptr &&
            (err == VORX_BUFFER_END_REACHED || err == VORX_UNEXPECTED_ERROR))
            strm->writeBroken = TRUE;
    }
    return err;
}

/* An operation of the table, run so that without a write callback a
 * refusal for a full buffer changes nothing and leaves no trail line. With
 * a callback the operation runs as it is, on a stream that lost no bytes. */
template <auto Op>
struct Retryable;

template <typename... Args, errorCode (*Op)(EXIStream*, Args...)>
struct Retryable<Op>
{
    static errorCode run(EXIStream* strm, Args... args)
    {
        if (__builtin_expect(strm->buffer.ioStrm.readWriteToStream != nullptr && !strm->writeBroken, 1))
            return Op(strm, args...);
        RETURN_IF(strm->writeBroken, VORX_INCONSISTENT_PROC_STATE);
        const RetryPoint at = retryPointOf(strm);
        BufferEndIsFlowControl flowControl(true);
        return finishRetryable(strm, at, Op(strm, args...));
    }
};

/* ------------------------------------------------------------ frame */

void opInitHeader(EXIStream* strm)
{
    strm->header.has_cookie = FALSE;
    strm->header.has_options = FALSE;
    strm->header.is_preview_version = FALSE;
    strm->header.version_number = 1;
    // Resets all options, so the caller must make its own settings after this call and before
    // opInitStream.
    makeDefaultOpts(&strm->header.opts);
}

errorCode opInitStream(EXIStream* strm, BinaryBuffer buffer, VORXSchema* schema)
{
    clearStreamState(strm);
    // Set before the checks as well, because opCloseEXIStream reads the buffer's output function
    // even on a stream that was refused. With both positions at 0 it then writes nothing.
    strm->buffer = buffer;

    TRY(checkOptionValues(&strm->header.opts));
    /* There is no compression stage: a header that promised one would make
     * the body unreadable to other processors. */
    const unsigned char enumOpt = strm->header.opts.enumOpt;
    if (IS_COMPRESSED(enumOpt) || (enumOpt & ENUM_OPT_PRE_COMPRESSION) != 0)
        return VORX_NOT_IMPLEMENTED_YET;
    TRY(checkStreamBuffer(&strm->buffer, TRUE));
    TRY(initAllocList(&strm->memList));

    // With a capacity of 0 no value can be kept, so the table is never created.
    if (strm->header.opts.valuePartitionCapacity != 0)
        TRY(createValueTable(&strm->valueTable));

    VORXSchema* chosen = nullptr;
    FORWARD_IF_ERROR(chooseStreamSchema(strm, schema, TRUE, &chosen));
    strm->schema = chosen;
    // The document grammar is the bottom of the stack, under no element name, which the two
    // maximum ids express.
    TRY(pushGrammar(&strm->gStack, QNameID{URI_MAX, LN_MAX}, GRAMMAR_ID_DOCUMENT));

    const EXIOptions* opts = &strm->header.opts;
    // For a capacity of 50 or less, or when no value is short enough to be kept, hashTbl stays
    // null and opStringData skips its prefetches.
    if (opts->valuePartitionCapacity > 50 && opts->valueMaxLength != 0) {
        /* Keyed by textHash, which the value coder takes in its one pass
         * over a value's text; the table doubles as values arrive. */
        strm->valueTable.hashTbl = createValueHash(&strm->valueTable, VALUE_HASH_FIRST_SLOTS);
        if (strm->valueTable.hashTbl == nullptr)
            return VORX_HASH_TABLE_ERROR;
    }
    return VORX_OK;
}

errorCode opCloseEXIStream(EXIStream* strm)
{
    /* A broken stream is released all the same, but its bytes are not
     * handed on as if they were a stream. */
    errorCode result = strm->writeBroken ? VORX_INCONSISTENT_PROC_STATE : VORX_OK;
    while (strm->gStack != nullptr)
        popGrammar(&strm->gStack);
    if (strm->buffer.ioStrm.readWriteToStream != nullptr && result == VORX_OK) {
        const Index inUse = bytesInUse(strm);
        if (inUse > 0 && strm->buffer.ioStrm.readWriteToStream(strm->buffer.buf, inUse, strm->buffer.ioStrm.stream) < inUse)
            result = VORX_BUFFER_END_REACHED;
    }
    freeAllMem(strm);
    return result;
}

errorCode opFlushEXIData(EXIStream* strm, char* outBuf, unsigned int bufSize, unsigned int* bytesFlush)
{
    // Only complete bytes are handed out. With bufferIndx 100 and bitPointer 3, 100 bytes are
    // copied, the byte at index 100 moves to index 0, and writing resumes there at bit 3, as
    // bitPointer is not changed.
    const Index full = strm->context.bufferIndx;
    if (bufSize < full)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (full > 0)
        std::memcpy(outBuf, strm->buffer.buf, full);
    /* Only a partly written byte is carried over; at bit pointer 0 the byte
     * at the write position is not data (and may lie past the buffer). */
    if (strm->context.bitPointer != 0)
        strm->buffer.buf[0] = strm->buffer.buf[full];
    *bytesFlush = (unsigned int)full;
    strm->context.bufferIndx = 0;
    return VORX_OK;
}

} // namespace

const EXISerializer serialize = {
    opStartDocument,
    Retryable<opEndDocument>::run,
    Retryable<opStartElement>::run,
    Retryable<opEndElement>::run,
    Retryable<opAttribute>::run,
    Retryable<opIntData>::run,
    Retryable<opBooleanData>::run,
    Retryable<opStringData>::run,
    Retryable<opFloatData>::run,
    Retryable<opBinaryData>::run,
    Retryable<opDateTimeData>::run,
    Retryable<opDecimalData>::run,
    Retryable<opListData>::run,
    Retryable<opQnameData>::run,
    opProcessingInstruction,
    Retryable<opNamespaceDeclaration>::run,
    Retryable<opExiHeader>::run,
    opSelfContained,
    opInitHeader,
    opInitStream,
    opCloseEXIStream,
    opFlushEXIData,
};

namespace {

errorCode serializeEventSteps(EXIStream* strm, EventCode ec, QName* qname)
{
    GrammarStackNode* node = strm->gStack;
    if (node == nullptr || valuePending(strm))
        return VORX_INCONSISTENT_PROC_STATE;
    EXIGrammar* grammar = getGrammarByIndex(strm->schema, node->grammar);
    const SmallIndex r = node->currNonTermID;
    if (grammar == nullptr || r >= grammar->count)
        return VORX_INCONSISTENT_PROC_STATE;
    GrammarRule* rule = grammarRuleAt(grammar, r);
    if (ec.length == 1 && ec.part[0] >= rule->pCount)
        return VORX_INCONSISTENT_PROC_STATE;
    const errorCode err = checkQNameText(qname);
    if (err != VORX_OK)
        return err;
    TRY(writeEventCode(strm, ec));
    if (ec.length != 1)
        return VORX_NOT_IMPLEMENTED_YET;

    const Production* p = &rule->production[rule->pCount - 1 - ec.part[0]];
    node->currNonTermID = GET_PROD_NON_TERM(p->content);
    Index pushed = 0;
    switch (GET_PROD_EXI_EVENT(p->content)) {
    case EVENT_SD:
    case EVENT_ED:
        return VORX_OK;
    case EVENT_AT_QNAME:
        strm->context.currAttr = p->qnameId;
        TRY(encodePfxQName(strm, qname, EVENT_AT_QNAME, p->qnameId.uriId));
        strm->context.expectATData = 1;
        strm->context.attrTypeId = p->typeId;
        return VORX_OK;
    case EVENT_AT_ALL:
    case EVENT_AT_URI:
        if (qname == nullptr)
            return VORX_NULL_POINTER_REF;
        if (GET_PROD_EXI_EVENT(p->content) == EVENT_AT_ALL)
            TRY(encodeQName(strm, *qname, EVENT_AT_ALL, &strm->context.currAttr));
        else
            TRY(encodeUriWildcardQName(strm, *qname, EVENT_AT_URI, p->qnameId.uriId, &strm->context.currAttr));
        strm->context.expectATData = 1;
        strm->context.attrTypeId = attributeValueType(strm, p, false, strm->context.currAttr);
        return VORX_OK;
    case EVENT_SE_QNAME:
    case EVENT_SE_URI:
    case EVENT_SE_ALL: {
        Index qnameGrammar = INDEX_MAX;
        if (GET_PROD_EXI_EVENT(p->content) == EVENT_SE_QNAME)
            TRY(grammarForElementProduction(strm->schema, grammar, p, &qnameGrammar));
        ResolvedName name;
        resolveQName(strm, qname, &name);
        TRY(startChosenElement(strm, p, qnameGrammar, &name, &pushed));
        return VORX_OK;
    }
    case EVENT_EE:
        popElementGrammar(strm);
        return VORX_OK;
    case EVENT_CH:
    case EVENT_NS:
    case EVENT_CM:
    case EVENT_PI:
    case EVENT_DT:
    case EVENT_ER:
    case EVENT_SC:
        return VORX_NOT_IMPLEMENTED_YET;
    default:
        return VORX_INCONSISTENT_PROC_STATE;
    }
}

} // namespace

errorCode serializeEvent(EXIStream* strm, EventCode ec, QName* qname)
{
    return Retryable<serializeEventSteps>::run(strm, ec, qname);
}
