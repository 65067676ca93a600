#ifndef VORX_BODYENCODE_H
#define VORX_BODYENCODE_H

#include "procTypes.h"

/* The encoder's choice of a production for one event, made before anything
 * is written: the caller can still check the event's value against the
 * chosen production and refuse it with nothing half-written. */
struct ProductionChoice
{
    EventCode ec;
    Production prod;      /* the production chosen; for a second-level entry only
                             the event type and, for xsi:type and xsi:nil, the
                             QNameID and type are meaningful */
    SmallIndex rule;      /* the current rule the event arrived in */
    SmallIndex nextRule;  /* rule of the top grammar after the event */
    boolean endsNilMode;
    /* A production the top grammar learns, at code 0 of the current rule. */
    boolean learn;
    EventType learnType;
    SmallIndex learnTarget;
    QNameID learnQName;
    boolean setXsiTypeLearned;
    /* An attribute taken by an untyped entry (EXI 1.0 §8.5.4.4.1): its
     * value is a string whatever its declaration says. */
    boolean untypedValue;
};

/* An attribute whose event code waits for its value: the production chosen
 * for it, typed, and the id of its prefix among its URI's prefixes when a
 * prefix field is written (prefixBits not 0). Its QName ids are
 * context.currAttr. */
struct DeferredAttribute
{
    ProductionChoice choice;
    unsigned char prefixBits;
    uint32_t prefixId;
};

/* A QName's place in the string tables, looked up once per event and
 * shared by the production choice, the learning and the writing: the ids
 * of its URI and local name, URI_MAX and LN_MAX for a part the tables do
 * not have (a new URI has no local names). qname null, or a part of it
 * null, leaves both unknown. */
struct ResolvedName
{
    const QName* qname;
    SmallIndex uriId;
    Index lnId;
};
void resolveQName(EXIStream* strm, const QName* qname, ResolvedName* name);
/* resolveQName for an event in the current rule, which it tries first. */
void resolveEventQName(EXIStream* strm, const QName* qname, ResolvedName* name);
/* A name's text is written as code points: its parts the tables do not
 * have (found ones are well-formed) and its prefix must be well-formed
 * UTF-8. */
errorCode checkNewNameText(const ResolvedName* name);

/* name is null for events without a QName. */
errorCode chooseProduction(EXIStream* strm, EventTypeClass eventClass, boolean isSchemaType,
                           const ResolvedName* name, EXITypeClass chTypeClass, ProductionChoice* choice);
/* Moves the top grammar to the chosen rule, learns, and writes the code;
 * without a write callback the learning waits in strm->pendingLearning
 * for the serializer's operation to end. */
errorCode commitProduction(EXIStream* strm, const ProductionChoice* choice);
/* Learns the production commitProduction left pending. */
errorCode applyPendingLearning(EXIStream* strm);

/* Chooses, commits and copies the production to *prodHit. */
errorCode encodeProduction(EXIStream* strm, EventTypeClass eventClass, boolean isSchemaType, QName* qname,
                           EXITypeClass chTypeClass, Production* prodHit);

/* The QName of an SE(*) or AT(*) event as resolved (EXI 1.0 §7.3.2). */
errorCode encodeResolvedQName(EXIStream* strm, const ResolvedName* name, EventType eventT, QNameID* qnameID);

errorCode encodeQName(EXIStream* strm, QName qname, EventType eventT, QNameID* qnameID);
/* The QName of an AT(uri:*) or SE(uri:*) event: the production names the
 * URI, so only the local name and the prefix are written (EXI 1.0
 * §8.5.4.1.3.2, §8.5.4.1.7). */
errorCode encodeUriWildcardQName(EXIStream* strm, QName qname, EventType eventT, SmallIndex uriId, QNameID* qnameID);
errorCode encodePfxQName(EXIStream* strm, QName* qname, EventType eventT, SmallIndex uriId);
/* The prefix field encodePfxQName writes (0 bits for none), or its refusal,
 * without writing anything. */
errorCode choosePfxQName(EXIStream* strm, const QName* qname, EventType eventT, SmallIndex uriId,
                         unsigned char* bits, uint32_t* pfxId);
/* What an NS event writes after its code: the URI, the prefix in that
 * URI's table and the local-element-ns flag. */
errorCode encodeNamespaceFields(EXIStream* strm, const String* ns, const String* prefix, boolean isLocalElementNS);
errorCode encodeStringData(EXIStream* strm, String strng, QNameID qnameID, Index typeId);
/* A value's text scanned once: the value table's hash of it and its
 * character count (scanned text is well-formed UTF-8). */
struct ValueText
{
    uint32_t hash;
    Index chars;
};
errorCode scanValueText(const String* text, ValueText* scanned);
/* encodeStringData of a text scanValueText has passed. */
errorCode encodeScannedStringData(EXIStream* strm, const String* strng, const ValueText* scanned, QNameID qnameID,
                                  Index typeId);
errorCode encodeIntData(EXIStream* strm, Integer int_val, QNameID qnameID, Index typeId);

/* Whether a value can be coded for the type without a refusal found only
 * after its event code is out: enumeration membership and integer bounds.
 * VORX_INVALID_EXI_INPUT for a value the type cannot carry. */
errorCode checkStringValue(EXIStream* strm, const String* strng, Index typeId);
errorCode checkIntValue(EXIStream* strm, Integer int_val, Index typeId);
/* Position of a value in its type's enumeration (EXI 1.0 §7.2), compared
 * by value: *count 0 for a type without one, VORX_INVALID_EXI_INPUT for a
 * value it does not hold. Floats and decimals compare as numbers (1.0 is
 * 1), date-times by the components their kind has. */
errorCode floatEnumPosition(const VORXSchema* schema, Index typeId, Float value, SmallIndex* position,
                            SmallIndex* count);
errorCode booleanEnumPosition(const VORXSchema* schema, Index typeId, boolean value, SmallIndex* position,
                              SmallIndex* count);
errorCode dateTimeEnumPosition(const VORXSchema* schema, Index typeId, EXIType kind, const VORXDateTime* value,
                               SmallIndex* position, SmallIndex* count);
errorCode binaryEnumPosition(const VORXSchema* schema, Index typeId, const char* bytes, Index count,
                             SmallIndex* position, SmallIndex* valueCount);
/* The position as the n-bit index among `count` values. */
errorCode encodeEnumPosition(EXIStream* strm, SmallIndex position, SmallIndex count);

#endif
