#ifndef VORX_PROCTYPES_H
#define VORX_PROCTYPES_H

/* The shared types of the vorx library: plain records in a fixed field
 * order. Generated static tables are written against this layout. */

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "errorHandle.h"

/* ---------------------------------------------------------------- basics */

typedef unsigned char boolean;
#define FALSE 0
#define TRUE 1

typedef char CharType;
typedef size_t Index;
typedef size_t SmallIndex;
typedef int64_t Integer;
typedef uint64_t UnsignedInteger;

#define INDEX_MAX SIZE_MAX
#define SMALL_INDEX_MAX SIZE_MAX
#define URI_MAX SMALL_INDEX_MAX
#define LN_MAX INDEX_MAX

/* A character pointer and a length, never terminated. The empty String has
 * a null pointer and length 0. A String never owns its characters. */
struct StringType
{
    CharType* str;
    Index length;
};
typedef StringType String;

/* Names as the application gives them; any part may be null where the
 * operation says so. */
struct QName
{
    const String* uri;
    const String* localName;
    const String* prefix;
};

/* A name as ids into the string tables. */
struct QNameID
{
    SmallIndex uriId;
    Index lnId;
};

/* ------------------------------------------------------ memory containers */

#define ALLOCATION_ARRAY_SIZE 100

struct allocBlock
{
    void* allocation[ALLOCATION_ARRAY_SIZE];
    allocBlock* nextBlock;
};

struct allocList
{
    allocBlock* firstBlock;
    allocBlock* lastBlock;
    SmallIndex currAllocSlot;
};
typedef allocList AllocList;

/* Header of every growable table. A table record is this header followed
 * directly by its entry pointer and an Index-wide count. */
struct dynArray
{
    size_t entrySize;
    Index chunkEntries;
    Index arrayEntries;
    /* TRUE for a table whose entries lie in static storage (generated
     * tables): it is never resized or freed, and takes new entries only in
     * the spare capacity its header reserves. */
    boolean staticStorage;
    /* A static table that a stream filled beyond its spare capacity has
     * its entries in a heap copy for the rest of that stream: here are its
     * static entries and capacity, which teardown gives back. Null for
     * every other table. */
    void* staticBase = nullptr;
    Index staticCapacity = 0;
};
typedef dynArray DynArray;

/* The generic view of a table record, used to reach the entry pointer and
 * count of any table through its header. */
struct GenericDynTable
{
    DynArray dynArray;
    void* base;
    Index count;
};
static_assert(offsetof(GenericDynTable, dynArray) == 0, "header first");
static_assert(offsetof(GenericDynTable, base) == sizeof(DynArray), "entry pointer after header");
static_assert(sizeof(((GenericDynTable*)0)->count) == sizeof(Index), "Index-wide count");

struct stackNode
{
    void* item;
    stackNode* nextInStack;
};
typedef stackNode GenericStack;

/* ------------------------------------------------------------- options */

#define ENUM_OPT_COMPRESSION 0x01
#define ENUM_OPT_STRICT 0x02
#define ENUM_OPT_FRAGMENT 0x04
#define ENUM_OPT_SELF_CONTAINED 0x08
#define ENUM_OPT_ALIGNMENT 0xC0
#define ENUM_OPT_BYTE_ALIGNMENT 0x40
#define ENUM_OPT_PRE_COMPRESSION 0x80

#define PRESERVE_COMMENTS 0x01
#define PRESERVE_PIS 0x02
#define PRESERVE_DTD 0x04
#define PRESERVE_PREFIXES 0x08
#define PRESERVE_LEXVALUES 0x10

#define IS_COMPRESSED(enumOpt) (((enumOpt) & ENUM_OPT_COMPRESSION) != 0)
#define IS_STRICT(enumOpt) (((enumOpt) & ENUM_OPT_STRICT) != 0)
#define IS_FRAGMENT(enumOpt) (((enumOpt) & ENUM_OPT_FRAGMENT) != 0)
#define IS_SELF_CONTAINED(enumOpt) (((enumOpt) & ENUM_OPT_SELF_CONTAINED) != 0)
#define GET_ALIGNMENT(enumOpt) ((enumOpt) & ENUM_OPT_ALIGNMENT)
/* n-bit fields are whole bytes with compression or any alignment bit. */
#define IS_BYTE_ALIGNED_FORM(enumOpt) (((enumOpt) & (ENUM_OPT_COMPRESSION | ENUM_OPT_ALIGNMENT)) != 0)
#define IS_PRESERVED(preserve, mask) (((preserve) & (mask)) != 0)

enum SchemaIdMode
{
    SCHEMA_ID_ABSENT = 0,
    SCHEMA_ID_SET = 1,
    SCHEMA_ID_NIL = 2,
    SCHEMA_ID_EMPTY = 3
};

struct DatatypeRepresentationMap
{
    void* TODO;
};

struct EXIOptions
{
    unsigned char enumOpt;
    unsigned char preserve;
    SchemaIdMode schemaIDMode;
    String schemaID;
    DatatypeRepresentationMap* drMap;
    uint32_t blockSize;
    Index valueMaxLength;
    Index valuePartitionCapacity;
    void* user_defined_data;
};

struct EXIheader
{
    boolean has_cookie;
    boolean has_options;
    boolean is_preview_version;
    int16_t version_number;
    EXIOptions opts;
};

/* ----------------------------------------------------- values and types */

struct EXIFloat
{
    int64_t mantissa;
    int16_t exponent;
};
typedef EXIFloat Float;
/* The exponent of INF (mantissa 1), -INF (-1) and NaN (0), EXI 1.0 §7.1.4. */
#define EXI_FLOAT_SPECIAL_EXPONENT (-16384)
typedef EXIFloat Decimal;

struct FractionalSecs
{
    unsigned char offset;
    unsigned int value;
};

#define TZONE_PRESENCE 0x01
#define FRACT_PRESENCE 0x02

struct VORXDateTime
{
    struct tm dateTime;
    FractionalSecs fSecs;
    int16_t TimeZone;
    unsigned char presenceMask;
};

/* A date-time record from its components, for generated static tables,
 * which cannot rely on the platform's order of the members of struct tm. */
constexpr VORXDateTime makeDateTime(int year, int mon, int mday, int hour, int min, int sec, unsigned char fOffset,
                                    unsigned int fValue, int16_t zone, unsigned char mask)
{
    VORXDateTime v{};
    v.dateTime.tm_year = year;
    v.dateTime.tm_mon = mon;
    v.dateTime.tm_mday = mday;
    v.dateTime.tm_hour = hour;
    v.dateTime.tm_min = min;
    v.dateTime.tm_sec = sec;
    v.fSecs.offset = fOffset;
    v.fSecs.value = fValue;
    v.TimeZone = zone;
    v.presenceMask = mask;
    return v;
}

struct EventCode
{
    Index part[3];
    Index bits[3];
    unsigned char length;
};

typedef unsigned char EventType;
typedef unsigned char EventTypeClass;

#define EVENT_SD 0
#define EVENT_ED 10
#define EVENT_AT_QNAME 20
#define EVENT_AT_URI 21
#define EVENT_AT_ALL 22
#define EVENT_SE_QNAME 30
#define EVENT_SE_URI 31
#define EVENT_SE_ALL 32
#define EVENT_EE 40
#define EVENT_CH 50
#define EVENT_NS 60
#define EVENT_CM 70
#define EVENT_PI 80
#define EVENT_DT 90
#define EVENT_ER 100
#define EVENT_SC 110
#define EVENT_VOID 255

#define EVENT_SD_CLASS 0
#define EVENT_ED_CLASS 1
#define EVENT_AT_CLASS 2
#define EVENT_SE_CLASS 3
#define EVENT_EE_CLASS 4
#define EVENT_CH_CLASS 5
#define EVENT_NS_CLASS 6
#define EVENT_CM_CLASS 7
#define EVENT_PI_CLASS 8
#define EVENT_DT_CLASS 9
#define EVENT_ER_CLASS 10
#define EVENT_SC_CLASS 11
#define EVENT_VOID_CLASS 25

typedef unsigned char EXIType;
typedef unsigned char EXITypeClass;

#define VALUE_TYPE_NONE 0
#define VALUE_TYPE_STRING 10
#define VALUE_TYPE_FLOAT 20
#define VALUE_TYPE_DECIMAL 30
#define VALUE_TYPE_DATE_TIME 40
#define VALUE_TYPE_YEAR 41
#define VALUE_TYPE_DATE 42
#define VALUE_TYPE_MONTH 43
#define VALUE_TYPE_TIME 44
#define VALUE_TYPE_BOOLEAN 50
#define VALUE_TYPE_BINARY 60
#define VALUE_TYPE_LIST 70
#define VALUE_TYPE_QNAME 80
#define VALUE_TYPE_INTEGER 90
#define VALUE_TYPE_SMALL_INTEGER 91
#define VALUE_TYPE_NON_NEGATIVE_INT 92
#define VALUE_TYPE_UNTYPED 255

#define VALUE_TYPE_NONE_CLASS 0
#define VALUE_TYPE_STRING_CLASS 1
#define VALUE_TYPE_FLOAT_CLASS 2
#define VALUE_TYPE_DECIMAL_CLASS 3
#define VALUE_TYPE_DATE_TIME_CLASS 4
#define VALUE_TYPE_BOOLEAN_CLASS 5
#define VALUE_TYPE_BINARY_CLASS 6
#define VALUE_TYPE_LIST_CLASS 7
#define VALUE_TYPE_QNAME_CLASS 8
#define VALUE_TYPE_INTEGER_CLASS 9
#define VALUE_TYPE_UNTYPED_CLASS 25

/* ------------------------------------------------------- string tables */

struct VxEntry
{
    Index globalId;
};

struct VxTable
{
    DynArray dynArray;
    VxEntry* vx;
    Index count;
};

/* Every local-name entry carries its local value partition; static tables
 * written by vorxg test this to lay out their entries alike. */
#define VALUE_CROSSTABLE_USE 1

struct LnEntry
{
    VxTable* vxTable;
    String lnStr;
    Index elemGrammar;
    Index typeGrammar;
};

struct LnTable
{
    DynArray dynArray;
    LnEntry* ln;
    Index count;
};

struct PfxTable
{
    DynArray dynArray;
    String* pfx;
    Index count;
};

struct UriEntry
{
    LnTable lnTable;
    PfxTable pfxTable;
    String uriStr;
};

struct UriTable
{
    DynArray dynArray;
    UriEntry* uri;
    SmallIndex count;
};

struct hashtable;

struct ValueLocalPartition
{
    QNameID forQNameId;
    Index vxEntryId;
};

struct ValueEntry
{
    ValueLocalPartition locValuePartition;
    String valueStr;
};

struct ValueTable
{
    DynArray dynArray;
    ValueEntry* value;
    Index count;
    hashtable* hashTbl;
    Index globalId;
};

/* ------------------------------------------------------------- grammars */

#define GR_VOID_NON_TERMINAL 0xFFFFFF
#define GR_CONTENT2_NON_TERMINAL 0xFFFFFE

/* Production.content: event type in bits 24-31, target rule in bits 0-23. */
#define PROD_NON_TERM_MASK 0xFFFFFF
#define GET_PROD_EXI_EVENT(content) ((EventType)((content) >> 24))
#define GET_PROD_NON_TERM(content) ((content) & PROD_NON_TERM_MASK)
#define MAKE_PROD_CONTENT(eventType, nonTerm) \
    ((((uint32_t)(eventType)) << 24) | (((uint32_t)(nonTerm)) & PROD_NON_TERM_MASK))
#define GET_EVENT_CLASS(eventType) ((EventTypeClass)((eventType) / 10))

struct Production
{
    uint32_t content;
    Index typeId;
    QNameID qnameId;
};

#define RULE_CONTAIN_EE 0x01
#define RULE_GET_AT_COUNT(meta) ((meta) >> 1)
#define RULE_SET_AT_COUNT(meta, n) ((uint16_t)(((meta) & RULE_CONTAIN_EE) | ((n) << 1)))

struct GrammarRule
{
    Production* production;
    Index pCount;
    uint16_t meta;
};

struct DynGrammarRule
{
    Production* production;
    Index pCount;
    uint16_t meta;
    Index prodDim;
};

#define GR_PROP_BUILT_IN_ELEMENT 0x01000000
#define GR_PROP_SCHEMA_INFORMED 0x02000000
#define GR_PROP_DOCUMENT 0x04000000
#define GR_PROP_FRAGMENT 0x08000000
#define GR_PROP_NILLABLE 0x10000000
#define GR_PROP_NAMED_SUBTYPE_OR_UNION 0x20000000
#define GR_PROP_CONTENT2 0x40000000
#define GR_CONTENT_INDEX_MASK 0xFFFFFF
#define GET_CONTENT_INDEX(props) ((props) & GR_CONTENT_INDEX_MASK)
#define HAS_GRAMMAR_PROP(props, flag) (((props) & (flag)) != 0)

struct EXIGrammar
{
    GrammarRule* rule;
    uint32_t props;
    SmallIndex count;
};

/* The grammar of a stack node is named by its place, not its address: the
 * grammar table moves when a stream appends learned grammars while
 * ancestors are still on the stack. */
#define GRAMMAR_ID_DOCUMENT INDEX_MAX

struct GrammarStackNode
{
    Index grammar;
    SmallIndex currNonTermID;
    QNameID currQNameID;
    GrammarStackNode* nextInStack;
    /* xsi:type has switched the element to a type grammar, which has no
     * xsi:type or xsi:nil entries of its own in strict mode
     * (EXI 1.0 §8.5.4.4.2 adds them to element grammars). */
    boolean typeSwitched;
    /* Nil mode is the element's own: a child of a nil element (an
     * undeclared one, EXI 1.0 §8.5.4.4.1) starts outside it, and the
     * parent's comes back at the child's end. */
    boolean parentNil;
};
typedef GrammarStackNode EXIGrammarStack;

/* ------------------------------------------------------------ schema */

#define TYPE_FACET_LENGTH 0x001
#define TYPE_FACET_MIN_LENGTH 0x002
#define TYPE_FACET_MAX_LENGTH 0x004
#define TYPE_FACET_PATTERN 0x008
#define TYPE_FACET_ENUMERATION 0x010
#define TYPE_FACET_WHITE_SPACE 0x020
#define TYPE_FACET_MAX_INCLUSIVE 0x040
#define TYPE_FACET_MAX_EXCLUSIVE 0x080
#define TYPE_FACET_MIN_EXCLUSIVE 0x100
#define TYPE_FACET_MIN_INCLUSIVE 0x200
#define TYPE_FACET_TOTAL_DIGITS 0x400
#define TYPE_FACET_FRACTION_DIGITS 0x800
#define TYPE_FACET_NAMED_SUBTYPE_UNION 0x1000
/* The string type has a restricted character set (EXI 1.0 §7.1.10.1):
 * charSet holds its charSetSize characters in code-point order. */
#define TYPE_FACET_RESTRICTED_CHARSET 0x2000
/* Not a facet: the type is xs:hexBinary or derived from it, whose lexical
 * form is hex digits (XML Schema Datatypes §3.2.15); the other binary
 * type, xs:base64Binary, is written in base64. Both are coded alike. */
#define TYPE_FACET_HEX_BINARY 0x4000

/* A restricted character set has fewer than this many characters, all in
 * the Basic Multilingual Plane. */
#define RESTRICTED_CHARSET_LIMIT 256

#define GET_EXI_TYPE(content) ((EXIType)((content) >> 24))
#define GET_VALUE_TYPE_CLASS(exiType) ((EXITypeClass)((exiType) == VALUE_TYPE_UNTYPED ? VALUE_TYPE_UNTYPED_CLASS : (exiType) / 10))
#define HAS_TYPE_FACET(content, facet) (((content) & (facet)) != 0)

struct SimpleType
{
    uint32_t content;
    uint32_t length;
    int64_t max;
    int64_t min;
    const uint16_t* charSet;
    uint32_t charSetSize;
};

struct SimpleTypeTable
{
    DynArray dynArray;
    SimpleType* sType;
    Index count;
};

struct SchemaGrammarTable
{
    DynArray dynArray;
    EXIGrammar* grammar;
    Index count;
};

struct EnumDefinition
{
    Index typeId;
    void* values;
    SmallIndex count;
};

/* One value of an enumerated binary type. */
struct EnumBinary
{
    const char* bytes;
    Index count;
};

struct EnumTable
{
    DynArray dynArray;
    EnumDefinition* enumDef;
    Index count;
};

#define SIMPLE_TYPE_COUNT 46

/* The simple type of a global attribute declaration: an attribute that an
 * AT(*) production takes is coded in that type when it has one (EXI 1.0
 * §8.5.4.1.3.2). */
struct GlobalAttribute
{
    QNameID qnameId;
    Index typeId;
};

/* Sorted by URI id, then local-name id. */
struct GlobalAttributeTable
{
    DynArray dynArray;
    GlobalAttribute* attr;
    Index count;
};

struct VORXSchema
{
    AllocList memList;
    UriTable uriTable;
    EXIGrammar docGrammar;
    SimpleTypeTable simpleTypeTable;
    SchemaGrammarTable grammarTable;
    Index staticGrCount;
    EnumTable enumTable;
    /* TRUE in a record a stream built for itself. Teardown goes by the
     * stream's own ownsSchema, and no stream writes this field of a record
     * it borrows, which other streams may be reading. */
    boolean ownedByStream;
    GlobalAttributeTable globalAttrTable;
};

/* ------------------------------------------------------------ streams */

struct IOStream
{
    size_t (*readWriteToStream)(void* buf, size_t size, void* stream);
    void* stream;
};

struct BinaryBuffer
{
    char* buf;
    Index bufLen;
    Index bufContent;
    IOStream ioStrm;
};

struct StreamContext
{
    Index bufferIndx;
    unsigned char bitPointer;
    QNameID currAttr;
    unsigned int expectATData;
    boolean isNilType;
    /* The simple type of the value the encoder expects next (an
     * attribute's, a list's items), or of the value the decoder is handing
     * to a callback (currentValueType); INDEX_MAX untyped. */
    Index attrTypeId;
    /* The encoder holds back the event code of an attribute whose type may
     * not carry the value to come, which decides between its typed and its
     * untyped production (EXI 1.0 §8.5.4.4.1); the production chosen for
     * the typed case waits in EXIStream.deferredAttr. */
    boolean attrCodeDeferred;
};

/* A production an encoder operation learns on a stream without write
 * callback, held until the operation's last bit is in the buffer: an
 * operation refused for a full buffer must leave the grammars as they were,
 * and a learned production cannot be taken back. */
struct PendingLearning
{
    boolean active;
    Index grammar;
    SmallIndex rule;
    EventType type;
    SmallIndex target;
    QNameID qnameId;
    boolean markXsiType;
};

struct EXIStream
{
    BinaryBuffer buffer;
    EXIheader header;
    StreamContext context;
    ValueTable valueTable;
    EXIGrammarStack* gStack;
    AllocList memList;
    VORXSchema* schema;
    /* Popped grammar-stack nodes kept for the next element start, so that
     * elements cost no heap allocation once the stack has been deep. */
    GrammarStackNode* spareNodes;
    /* The encoder's indexes of names and learned productions, null until a
     * table or rule is large enough to need one. */
    struct NameIndex* nameIndex;
    /* The encoder's attribute whose code waits for its value (see
     * StreamContext.attrCodeDeferred); taken from memList when an attribute
     * first needs it, null until then. */
    struct DeferredAttribute* deferredAttr;
    /* Whether the stream built its schema record for itself and frees it
     * whole at its end; a schema it borrowed is cut back to its static
     * part instead. The stream's own fact, never written into a schema
     * that other streams may use. */
    boolean ownsSchema;
    PendingLearning pendingLearning;
    /* Set when bytes of the stream are lost (a write callback took fewer
     * than it was given) or, without a callback, an operation failed after
     * writing part of its bits: what is written is no longer a stream, so
     * every later operation, closeEXIStream included, is refused. */
    boolean writeBroken;
};

/* Smallest buffers the bit layer can work in: a writer must hold the widest
 * field (five bytes); a reader refills only while at most half of the buffer
 * is unread, so it needs room for two such fields. */
#define MIN_WRITE_BUFFER_SIZE 5
#define MIN_READ_BUFFER_SIZE 8

/* ---------------------------------------------------------- operations */

/* A String over a terminated text, so that names and values given as C
 * strings need no cast: without clone it points at the text itself, which
 * must outlive it and is never written through; with clone at a copy taken
 * from memList. The empty text gives the empty String and allocates
 * nothing. */
errorCode asciiToString(const char* inStr, String* outStr, AllocList* memList, boolean clone);

void makeDefaultOpts(EXIOptions* opts);
errorCode checkOptionValues(EXIOptions* opts);
int compareEnumDefs(const void* enum1, const void* enum2);

errorCode pushOnStack(GenericStack** stack, void* item);
void popFromStack(GenericStack** stack, void** item);
errorCode pushOnStackPersistent(GenericStack** stack, void* item, AllocList* memList);
void popFromStackPersistent(GenericStack** stack, void** item);

#endif
