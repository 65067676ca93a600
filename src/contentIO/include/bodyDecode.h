#ifndef VORX_BODYDECODE_H
#define VORX_BODYDECODE_H

#include "contentHandler.h"
#include "procTypes.h"

/* One body step (one production with its QName and values) is decoded in
 * two phases, so that a step that runs out of input without a read callback
 * (VORX_BUFFER_END_REACHED) can be repeated from its first bit with nothing
 * else to undo:
 *
 * - the decode* operations read every bit of the step into a DecodedStep.
 *   They look the string tables and grammars up but change nothing outside
 *   the read position; the ids that new names and values will get are
 *   foreseen exactly as the tables will give them.
 * - handleProduction then carries the step out: string-table additions,
 *   learned productions, grammar-stack changes and the callbacks, in the
 *   order the encoder makes the same changes. It reads nothing, except the
 *   items of a long list when a read callback feeds the stream (such a
 *   stream never repeats a step, and the list need not be held whole).
 *
 * Hits borrow the tables' characters; new names and new values are heap
 * blocks of the step until a table takes them or the step releases them. */

/* A URI, local name or prefix as the stream gave it: a hit, or a new entry
 * with the id the table will give it. */
struct DecodedName
{
    Index id;
    boolean isNew;
    String str; /* a new entry's characters */
};

struct DecodedQName
{
    DecodedName uri;
    DecodedName ln;
    boolean hasPrefix;
    SmallIndex pfxId;
};

enum ValueForm : unsigned char
{
    VALUE_FORM_STRING,
    VALUE_FORM_INTEGER,
    VALUE_FORM_BOOLEAN,
    VALUE_FORM_FLOAT,
    VALUE_FORM_DECIMAL,
    VALUE_FORM_DATE_TIME,
    VALUE_FORM_BINARY
};

enum StringSource : unsigned char
{
    STRING_BORROWED,  /* an enumeration value of the schema */
    STRING_TABLE_HIT, /* a value-table entry, looked up when the value is handed over */
    STRING_NEW        /* read from the stream: a heap block of the step */
};

struct DecodedValue
{
    ValueForm form;
    StringSource source;
    boolean entersTable; /* a new string value that the value table takes */
    boolean entersNil;   /* xsi:nil TRUE in a schema-informed grammar */
    Index typeId;        /* the simple type it is read in; INDEX_MAX untyped */
    union {
        Integer intVal;
        boolean boolVal;
        Float floatVal;
        VORXDateTime dtVal;
        String str;     /* STRING_BORROWED, STRING_NEW */
        Index globalId; /* STRING_TABLE_HIT */
        struct
        {
            char* bytes;
            Index count;
        } binary;
    } v;
};

/* A list value: its items as read so far. */
struct DecodedList
{
    unsigned int count; /* items the stream announces */
    unsigned int done;  /* items already handed over */
    EXITypeClass itemClass;
    Index typeId; /* the list's own simple type */
    Index itemType;
    DecodedValue* items;
    unsigned int held;   /* items read and not yet handed over */
    Index capacity;
    boolean repeatsOne;  /* the item type takes no bits: one item stands for all */
};

/* What the values read so far in the step will add to the value table. */
struct ValuePreview
{
    Index added;
    QNameID forQName;
};

enum StepAction : unsigned char
{
    STEP_EE,
    STEP_ED,
    STEP_SC,
    STEP_AT,
    STEP_SE,
    STEP_CH,
    STEP_NS
};

enum StepValue : unsigned char
{
    STEP_VALUE_NONE,
    STEP_VALUE_ONE,
    STEP_VALUE_LIST,
    STEP_VALUE_QNAME /* the value of xsi:type */
};

struct DecodedStep
{
    StepAction action;
    /* The rule the top grammar goes to; for an element start the parent's. */
    SmallIndex nextRule;
    boolean endsNilMode;

    /* A production the top grammar learns at code 0 of `learnRule`. */
    boolean learn;
    EventType learnType;
    SmallIndex learnRule;
    SmallIndex learnTarget;
    boolean learnNamed; /* the learned production carries `name`'s ids */
    boolean setXsiTypeLearned;

    /* The element or attribute; for SE(qname) and AT(qname) the ids come
     * from the production and only the prefix is read. */
    DecodedQName name;
    boolean elementByWildcard;
    Index elementGrammar; /* SE(qname) */

    StepValue valueKind;
    QNameID valueQName;
    DecodedValue value;
    DecodedList list;
    DecodedQName typeName;
    ValuePreview preview;

    DecodedName nsUri;
    DecodedName nsPfx;
    boolean localElementNs;
};

/* One step: decodes the production that the current rule of the grammar on
 * top of the stack selects and carries it out. *nonTermID_out receives the
 * rule the top grammar goes to (0 for a new element, whose node is then on
 * top), or keeps GR_VOID_NON_TERMINAL when the top grammar ends. The
 * events most documents are made of (EE, SE(qname), and AT(qname) and CH
 * with plain string values, at the first level, prefixes not preserved)
 * keep the two phases without a DecodedStep. */
errorCode processNextProduction(EXIStream* strm, SmallIndex* nonTermID_out, ContentHandler* handler,
                                void* app_data);

void initDecodedStep(DecodedStep* step);
void releaseDecodedStep(DecodedStep* step);

/* Phase one: reading. */
errorCode decodeStep(EXIStream* strm, DecodedStep* step);
/* The second (and third) event-code part of the top grammar's rule. */
errorCode stateMachineProdDecode(EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule,
                                 DecodedStep* step);
/* The content of a first-level production. */
errorCode decodeEventContent(EXIStream* strm, const Production* prod, DecodedStep* step);
/* uriId: the URI an AT(uri:*) or SE(uri:*) production names; URI_MAX for
 * AT(*) and SE(*), whose QName carries its URI. */
errorCode decodeATWildcardEvent(EXIStream* strm, Index typeId, DecodedStep* step, SmallIndex uriId = URI_MAX);
errorCode decodeSEWildcardEvent(EXIStream* strm, DecodedStep* step, SmallIndex uriId = URI_MAX);
errorCode decodeNSEvent(EXIStream* strm, DecodedStep* step);
errorCode decodeQName(EXIStream* strm, const DecodedStep* step, DecodedQName* qname);
errorCode decodeUri(EXIStream* strm, const DecodedStep* step, DecodedName* uri);
errorCode decodeLn(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedName* ln);
errorCode decodePfxQname(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedQName* qname);
errorCode decodePfx(EXIStream* strm, const DecodedStep* step, SmallIndex uriId, DecodedName* pfx);
/* The value of an attribute (isAttribute TRUE) or of character data, by
 * its simple type (INDEX_MAX: untyped). */
errorCode decodeValueItem(EXIStream* strm, DecodedStep* step, Index typeId, QNameID qnameId, boolean isAttribute);
/* `type`, when not null, is the value's simple type, whose restricted
 * character set a literal is coded in. */
errorCode decodeStringValue(EXIStream* strm, ValuePreview* preview, QNameID qnameId, DecodedValue* value,
                            const SimpleType* type = nullptr);
errorCode decodeQNameValue(EXIStream* strm, DecodedStep* step);

/* Phase two: carries a decoded step out and makes its callbacks. */
errorCode handleProduction(EXIStream* strm, DecodedStep* step, SmallIndex* nonTermID_out, ContentHandler* handler,
                           void* app_data);

#endif
