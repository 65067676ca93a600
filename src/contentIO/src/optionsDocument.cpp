/* The EXI options document of a header (EXI 1.0 §5.4): written and read
 * with the strict grammars of the options schema, the static `ops_schema`,
 * by a stream of its own over the outer stream's buffer. */
#include "optionsDocument.h"

#include <climits>
#include <cstring>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "contentCommon.h"
#include "grammars.h"
#include "memManagement.h"
#include "sTables.h"
#include "staticEXIOptions.h"
#include "stringManipulate.h"

namespace {

/* URI and local-name ids of the options schema (EXI 1.0 Appendix C). */
const SmallIndex OPS_URI = 4;
// The values are positions in the local-name table of ops_schema: the writer compares them with a
// production's lnId, the reader with the result of lookupLn. They must agree with that table, and
// the gaps are names this code has no case for.
enum OpsName : Index
{
    OPS_ALIGNMENT = 0,
    OPS_BLOCK_SIZE = 2,
    OPS_BYTE = 4,
    OPS_COMMENTS = 5,
    OPS_COMMON = 6,
    OPS_COMPRESSION = 7,
    OPS_DTRM = 8,
    OPS_DTD = 13,
    OPS_FRAGMENT = 14,
    OPS_HEADER = 20,
    OPS_LESSCOMMON = 25,
    OPS_LEXICAL_VALUES = 26,
    OPS_PIS = 27,
    OPS_PRE_COMPRESS = 28,
    OPS_PREFIXES = 29,
    OPS_PRESERVE = 30,
    OPS_SCHEMA_ID = 31,
    OPS_SELF_CONTAINED = 32,
    OPS_STRICT = 33,
    OPS_UNCOMMON = 36,
    OPS_VALUE_MAX_LENGTH = 37,
    OPS_VALUE_PARTITION_CAPACITY = 38
};

// A block size equal to this is left out of the document, so an absent blockSize element stands
// for 1000000.
const uint32_t DEFAULT_BLOCK_SIZE = 1000000;

/* ------------------------------------------------------------ writer */

/* The SE(qname) of an options element (its local-name id) or, with
 * EVENT_EE, the EE of the current element: one part, the production's
 * place in the current rule. */
errorCode writeOptionsEvent(EXIStream* o, EventType type, Index ln)
{
    // The current rule is found through the top stack node, so without a node there is no place to
    // look for the event.
    if (o->gStack == nullptr)
        return VORX_INCONSISTENT_PROC_STATE;
    const EXIGrammar* grammar = getGrammarByIndex(o->schema, o->gStack->grammar);
    const SmallIndex r = o->gStack->currNonTermID;
    // getGrammarByIndex gives null for an index past the grammar table, and a stored state need
    // not be a plain rule index, so both are tested before rule[r] is read.
    if (grammar == nullptr || r >= grammar->count)
        return VORX_INCONSISTENT_PROC_STATE;
    const GrammarRule* rule = &grammar->rule[r];
    for (Index code = 0; code < rule->pCount; code++) {
        // Productions lie in reverse code order: with pCount 3, code 0 is production[2] and code 2
        // is production[0]. Walking by code lets the loop variable serve as the event code.
        const Production* p = &rule->production[rule->pCount - 1 - code];
        if (GET_PROD_EXI_EVENT(p->content) != type)
            continue;
        // A rule may offer several elements, so an SE has to match by name too. EE and ED carry no
        // name, which is why their callers pass 0 for ln and it goes unread.
        if (type == EVENT_SE_QNAME && (p->qnameId.uriId != OPS_URI || p->qnameId.lnId != ln))
            continue;
        // The width counts the escape code where the rule has a second level: one production plus
        // the escape gives codes 0 and 1, hence 1 bit, while one production alone takes 0 bits.
        EventCode ec = {{code, 0, 0}, {getBitsFirstPartCode(o, rule->pCount, r), 0, 0}, 1};
        TRY(serializeEvent(o, ec, nullptr));
        return VORX_OK;
    }
    // The grammar does not admit the event in this state, for instance because an element comes
    // out of schema order. The functions below rely on their own call order to stay clear of this.
    return VORX_INCONSISTENT_PROC_STATE;
}

// The presence of such an element is the whole message, so a flag that is off is expressed by not
// writing the element.
errorCode writeEmptyElement(EXIStream* o, Index ln)
{
    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, ln));
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    return VORX_OK;
}

// The value is not range-checked here: serializeOptionsStream runs checkWritableOptions before it
// gets this far.
errorCode writeValueElement(EXIStream* o, Index ln, Integer value)
{
    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, ln));
    TRY(serialize.intData(o, value));
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    return VORX_OK;
}

// INDEX_MAX marks a limit that is not set. Such a limit is neither written nor measured against
// the 32-bit range.
bool bounded(Index limit)
{
    return limit != INDEX_MAX;
}

errorCode writeUncommon(EXIStream* o, const EXIOptions* opts)
{
    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_UNCOMMON));
    const unsigned char alignment = GET_ALIGNMENT(opts->enumOpt);
    // Alignment 0 is the default, bit-packed, and is expressed by leaving the element out.
    // Otherwise the choice is an empty child: byte alignment gives alignment containing byte.
    if (alignment != 0) {
        TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_ALIGNMENT));
        TRY(writeEmptyElement(o, alignment == ENUM_OPT_BYTE_ALIGNMENT ? OPS_BYTE : OPS_PRE_COMPRESS));
        TRY(writeOptionsEvent(o, EVENT_EE, 0));
    }
    if (IS_SELF_CONTAINED(opts->enumOpt))
        TRY(writeEmptyElement(o, OPS_SELF_CONTAINED));
    if (bounded(opts->valueMaxLength))
        TRY(writeValueElement(o, OPS_VALUE_MAX_LENGTH, (Integer)opts->valueMaxLength));
    if (bounded(opts->valuePartitionCapacity))
        TRY(writeValueElement(o, OPS_VALUE_PARTITION_CAPACITY, (Integer)opts->valuePartitionCapacity));
    if (opts->drMap != nullptr) {
        TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_DTRM));
        return VORX_NOT_IMPLEMENTED_YET;
    }
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    return VORX_OK;
}

errorCode writePreserve(EXIStream* o, unsigned char preserve)
{
    // The table order is the order of the children in the schema's preserve element. Reordering it
    // would make writeOptionsEvent miss the production when two flags are set; with comments and
    // PIs on, comments must go out before pis.
    static const struct
    {
        unsigned char bit;
        Index ln;
    } flags[] = {{PRESERVE_DTD, OPS_DTD},
                 {PRESERVE_PREFIXES, OPS_PREFIXES},
                 {PRESERVE_LEXVALUES, OPS_LEXICAL_VALUES},
                 {PRESERVE_COMMENTS, OPS_COMMENTS},
                 {PRESERVE_PIS, OPS_PIS}};
    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_PRESERVE));
    for (const auto& f : flags) {
        if (IS_PRESERVED(preserve, f.bit))
            TRY(writeEmptyElement(o, f.ln));
    }
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    return VORX_OK;
}

errorCode writeSchemaId(EXIStream* o, const EXIOptions* opts, const UriTable* uriTbl)
{
    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_SCHEMA_ID));
    switch (opts->schemaIDMode) {
    case SCHEMA_ID_EMPTY: {
        String empty;
        getEmptyString(&empty);
        TRY(serialize.stringData(o, empty));
        break;
    }
    case SCHEMA_ID_NIL: {
        /* xsi:nil="true" at the second level of the nillable schemaId; in
         * nil mode its EE takes no bits. */
        const UriEntry* xsi = &uriTbl->uri[2];
        QName nil = {&xsi->uriStr, &xsi->lnTable.ln[0].lnStr, &xsi->pfxTable.pfx[0]};
        EXITypeClass valueClass;
        TRY(serialize.attribute(o, nil, TRUE, &valueClass));
        TRY(serialize.booleanData(o, TRUE));
        TRY(serialize.endElement(o));
        return VORX_OK;
    }
    default:
        TRY(serialize.stringData(o, opts->schemaID));
        break;
    }
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    return VORX_OK;
}

/* The options document carries valueMaxLength and valuePartitionCapacity
 * as unsigned 32-bit numbers and blockSize as a positive one: a limit that
 * does not fit would be read back as another limit. */
errorCode checkWritableOptions(const EXIOptions* opts)
{
    // INDEX_MAX is exempt because it stands for no limit and is not written. A finite limit of
    // UINT32_MAX passes, one more is refused.
    if (bounded(opts->valueMaxLength) && opts->valueMaxLength > UINT32_MAX)
        return VORX_INVALID_VORX_CONFIGURATION;
    if (bounded(opts->valuePartitionCapacity) && opts->valuePartitionCapacity > UINT32_MAX)
        return VORX_INVALID_VORX_CONFIGURATION;
    if (opts->blockSize == 0)
        return VORX_INVALID_VORX_CONFIGURATION;
    return VORX_OK;
}

/* ------------------------------------------------------------ reader */

struct ops_AppData
{
    // Points at the outer stream's header options, filled in place. The parser has a separate set
    // of its own that governs how the options document itself is read.
    EXIOptions* parsed_ops;
    // The parser's stream, consulted for the id of the current attribute and for the element on
    // top of the grammar stack.
    EXIStream* o_strm;
    // The outer stream's allocation list, so that a schemaID cloned into it outlives the parser.
    AllocList* permanentAllocList;
    unsigned char prevElementUriID;
    // The last element recorded by ops_startElement, not the enclosing one: end tags do not reset
    // it, and containers other than uncommon, like the value elements, leave it as it was.
    unsigned char prevElementLnID;
};

/* The options-schema id of a decoded element or attribute name: FALSE for
 * a name outside the EXI namespace. */
bool opsNameId(const QName& qname, Index* ln)
{
    SmallIndex uri = 0;
    if (qname.uri == nullptr || qname.localName == nullptr)
        return false;
    // The name is looked up by its strings in the static schema, so the result can be compared
    // with the OpsName constants. The local name is searched under OPS_URI alone, and a foreign
    // element that happens to be called strict does not match.
    if (!lookupUri(&ops_schema.uriTable, *qname.uri, &uri) || uri != OPS_URI)
        return false;
    return lookupLn(&ops_schema.uriTable.uri[OPS_URI].lnTable, *qname.localName, ln);
}

/* The options element that SE(qname) of the options grammars just started,
 * as its local-name id: its own grammar is then on top of the stack, at its
 * first rule. An element that a wildcard took (SE(*)) is pushed after its
 * callback, so the top is still its parent, which has moved past its first
 * rule; and such an element, in a built-in grammar of its own, stays no
 * options element for its later occurrences either. */
bool startedOptionsElement(const ops_AppData* app, const QName& qname, Index* ln)
{
    const GrammarStackNode* top = app->o_strm->gStack;
    if (top == nullptr || top->currQNameID.uriId != OPS_URI || top->currNonTermID != 0 || !opsNameId(qname, ln) ||
        top->currQNameID.lnId != *ln)
        return false;
    const EXIGrammar* grammar = getGrammarByIndex(app->o_strm->schema, top->grammar);
    return grammar != nullptr && !HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT);
}

errorCode ops_startDocument(void*)
{
    return VORX_OK;
}

errorCode ops_endDocument(void*)
{
    return VORX_OK;
}

errorCode ops_endElement(void*)
{
    return VORX_OK;
}

errorCode ops_startElement(QName qname, void* app_data)
{
    ops_AppData* app = static_cast<ops_AppData*>(app_data);
    EXIOptions* opts = app->parsed_ops;
    Index ln = 0;
    if (!startedOptionsElement(app, qname, &ln)) {
        /* Elements of other namespaces, and elements of any name that a
         * wildcard took, are admitted only inside uncommon and
         * datatypeRepresentationMap, and set nothing. */
        const bool admitted = app->prevElementUriID == OPS_URI &&
                              (app->prevElementLnID == OPS_UNCOMMON || app->prevElementLnID == OPS_DTRM);
        return admitted ? VORX_OK : VORX_HANDLER_STOP;
    }
    app->prevElementUriID = OPS_URI;
    switch (ln) {
    case OPS_BYTE: opts->enumOpt |= ENUM_OPT_BYTE_ALIGNMENT; break;
    case OPS_COMMENTS: opts->preserve |= PRESERVE_COMMENTS; break;
    case OPS_COMPRESSION: opts->enumOpt |= ENUM_OPT_COMPRESSION; break;
    /* A representation map changes how values are read, which this codec
     * does not do: the stream cannot be read as it is. */
    case OPS_DTRM: return VORX_NOT_IMPLEMENTED_YET;
    case OPS_DTD: opts->preserve |= PRESERVE_DTD; break;
    case OPS_FRAGMENT: opts->enumOpt |= ENUM_OPT_FRAGMENT; break;
    case OPS_LEXICAL_VALUES: opts->preserve |= PRESERVE_LEXVALUES; break;
    case OPS_PIS: opts->preserve |= PRESERVE_PIS; break;
    case OPS_PRE_COMPRESS: opts->enumOpt |= ENUM_OPT_PRE_COMPRESSION; break;
    case OPS_PREFIXES: opts->preserve |= PRESERVE_PREFIXES; break;
    case OPS_SCHEMA_ID: opts->schemaIDMode = SCHEMA_ID_EMPTY; break;
    case OPS_SELF_CONTAINED: opts->enumOpt |= ENUM_OPT_SELF_CONTAINED; break;
    case OPS_STRICT: opts->enumOpt |= ENUM_OPT_STRICT; break;
    case OPS_UNCOMMON: break;
    default: return VORX_OK; // containers and value elements set nothing
    }
    app->prevElementLnID = (unsigned char)ln;
    return VORX_OK;
}

errorCode ops_attribute(QName qname, void* app_data)
{
    ops_AppData* app = static_cast<ops_AppData*>(app_data);
    if (app->prevElementUriID != OPS_URI)
        return VORX_OK;
    // The decoder's numeric id is compared in place of the strings in qname: URI 2 with local name
    // 0 is xsi:nil, the same entry writeSchemaId names.
    const QNameID at = app->o_strm->context.currAttr;
    (void)qname;
    if (app->prevElementLnID == OPS_SCHEMA_ID && at.uriId == 2 && at.lnId == 0) {
        app->parsed_ops->schemaIDMode = SCHEMA_ID_NIL;
        return VORX_OK;
    }
    return VORX_HANDLER_STOP;
}

errorCode ops_stringData(const String value, void* app_data)
{
    ops_AppData* app = static_cast<ops_AppData*>(app_data);
    if (app->prevElementUriID != OPS_URI)
        return VORX_OK;
    if (app->prevElementLnID != OPS_SCHEMA_ID)
        return VORX_HANDLER_STOP;
    EXIOptions* opts = app->parsed_ops;
    if (value.length == 0) {
        opts->schemaIDMode = SCHEMA_ID_EMPTY;
        return VORX_OK;
    }
    // The string has to be copied into the outer stream's list before the parser goes away. The
    // mode becomes SCHEMA_ID_SET after the copy has succeeded, so it does not announce a schemaID
    // that is missing.
    if (cloneStringManaged(&value, &opts->schemaID, app->permanentAllocList) != VORX_OK)
        return VORX_HANDLER_STOP;
    opts->schemaIDMode = SCHEMA_ID_SET;
    return VORX_OK;
}

errorCode ops_intData(Integer int_val, void* app_data)
{
    ops_AppData* app = static_cast<ops_AppData*>(app_data);
    // Value elements do not record themselves in prevElementLnID, so the element a number belongs
    // to is taken from the top of the grammar stack.
    const GrammarStackNode* top = app->o_strm->gStack;
    if (top == nullptr || top->currQNameID.uriId != OPS_URI)
        return VORX_OK;
    /* All three are unsigned 32-bit numbers in the options schema, and a
     * block holds at least one value: anything else is a broken header. */
    if (int_val < 0 || int_val > (Integer)UINT32_MAX)
        return VORX_HANDLER_STOP;
    EXIOptions* opts = app->parsed_ops;
    switch (top->currQNameID.lnId) {
    case OPS_VALUE_MAX_LENGTH: opts->valueMaxLength = (Index)int_val; break;
    case OPS_VALUE_PARTITION_CAPACITY: opts->valuePartitionCapacity = (Index)int_val; break;
    case OPS_BLOCK_SIZE:
        if (int_val == 0)
            return VORX_HANDLER_STOP;
        opts->blockSize = (uint32_t)int_val;
        break;
    default: break;
    }
    return VORX_OK;
}

errorCode ops_boolData(boolean bool_val, void* app_data)
{
    ops_AppData* app = static_cast<ops_AppData*>(app_data);
    // The boolean follows the attribute that set the nil mode. With xsi:nil="false" the element is
    // an ordinary one again: empty for now, and set if ops_stringData then receives text.
    if (app->parsed_ops->schemaIDMode == SCHEMA_ID_NIL && !bool_val)
        app->parsed_ops->schemaIDMode = SCHEMA_ID_EMPTY;
    return VORX_OK;
}

errorCode ops_fatalError(errorCode, const char*, void*)
{
    return VORX_HANDLER_STOP;
}

} // namespace

errorCode serializeOptionsStream(EXIStream* options_strm, const EXIOptions* opts, const UriTable* uriTbl)
{
    EXIStream* o = options_strm;
    // Runs before the first event, so options that cannot be represented are refused with nothing
    // written.
    TRY(checkWritableOptions(opts));
    // The three flags decide which containers are opened, and an inner one forces the outer: a
    // valueMaxLength of 64 alone makes uncommon true and thereby lesscommon. With default options
    // and no schema id mode the document is just an empty header element.
    const bool uncommon = GET_ALIGNMENT(opts->enumOpt) != 0 || IS_SELF_CONTAINED(opts->enumOpt) ||
                          bounded(opts->valueMaxLength) || bounded(opts->valuePartitionCapacity) ||
                          opts->drMap != nullptr;
    const bool lesscommon = uncommon || opts->preserve != 0 || opts->blockSize != DEFAULT_BLOCK_SIZE;
    const bool common = IS_COMPRESSED(opts->enumOpt) || IS_FRAGMENT(opts->enumOpt) ||
                        opts->schemaIDMode != SCHEMA_ID_ABSENT;

    TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_HEADER));
    if (lesscommon) {
        TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_LESSCOMMON));
        if (uncommon) {
            const errorCode err = writeUncommon(o, opts);
            if (err != VORX_OK)
                return err;
        }
        if (opts->preserve != 0)
            TRY(writePreserve(o, opts->preserve));
        if (opts->blockSize != DEFAULT_BLOCK_SIZE)
            TRY(writeValueElement(o, OPS_BLOCK_SIZE, opts->blockSize));
        TRY(writeOptionsEvent(o, EVENT_EE, 0));
    }
    if (common) {
        TRY(writeOptionsEvent(o, EVENT_SE_QNAME, OPS_COMMON));
        if (IS_COMPRESSED(opts->enumOpt))
            TRY(writeEmptyElement(o, OPS_COMPRESSION));
        if (IS_FRAGMENT(opts->enumOpt))
            TRY(writeEmptyElement(o, OPS_FRAGMENT));
        if (opts->schemaIDMode != SCHEMA_ID_ABSENT)
            TRY(writeSchemaId(o, opts, uriTbl));
        TRY(writeOptionsEvent(o, EVENT_EE, 0));
    }
    // strict is the last child of header in the schema, so it follows lesscommon and common.
    if (IS_STRICT(opts->enumOpt))
        TRY(writeEmptyElement(o, OPS_STRICT));
    TRY(writeOptionsEvent(o, EVENT_EE, 0));
    TRY(writeOptionsEvent(o, EVENT_ED, 0));
    return VORX_OK;
}

void closeOptionsStream(EXIStream* strm)
{
    // pushGrammar takes nodes from the heap, not from the stream's allocation list, so they are
    // released one by one. An empty stack is fine, which lets the early failure paths of
    // encodeOptionsDocument come here too.
    while (strm->gStack != nullptr)
        popGrammar(&strm->gStack);
    freeAllMem(strm);
}

errorCode encodeOptionsDocument(EXIStream* strm)
{
    /* The options stream writes into the outer stream's buffer from the
     * outer position, strict and otherwise with default options. */
    EXIStream o{};
    makeDefaultOpts(&o.header.opts);
    o.header.opts.enumOpt = ENUM_OPT_STRICT;
    o.buffer = strm->buffer;
    o.context.bufferIndx = strm->context.bufferIndx;
    o.context.bitPointer = strm->context.bitPointer;
    o.context.currAttr = QNameID{URI_MAX, LN_MAX};
    o.context.attrTypeId = INDEX_MAX;
    TRY_CATCH(initAllocList(&o.memList), closeOptionsStream(&o));
    TRY_CATCH(useSharedSchema(&o, &ops_schema), closeOptionsStream(&o));
    TRY_CATCH(createValueTable(&o.valueTable), closeOptionsStream(&o));
    TRY_CATCH(pushGrammar(&o.gStack, QNameID{URI_MAX, LN_MAX}, GRAMMAR_ID_DOCUMENT), closeOptionsStream(&o));
    /* xsi:nil is named from the outer stream's string tables; a stream
     * writing only its header may have none yet, and the options schema
     * holds the same initial entries. */
    const UriTable* names = strm->schema != nullptr ? &strm->schema->uriTable : &ops_schema.uriTable;
    TRY_CATCH(serializeOptionsStream(&o, &strm->header.opts, names), closeOptionsStream(&o));
    /* What the options stream flushed through the callback has left the
     * buffer; the position says where the body goes on. */
    strm->buffer.bufContent = o.buffer.bufContent;
    strm->context.bufferIndx = o.context.bufferIndx;
    strm->context.bitPointer = o.context.bitPointer;
    closeOptionsStream(&o);
    return VORX_OK;
}

errorCode decodeOptionsStream(EXIStream* strm)
{
    Parser p;
    ops_AppData app = {&strm->header.opts, &p.strm, &strm->memList, 0, 0};
    TRY_CATCH(parse.initParser(&p, strm->buffer, &app), parse.destroyParser(&p));
    p.strm.context.bitPointer = strm->context.bitPointer;
    p.strm.context.bufferIndx = strm->context.bufferIndx;
    makeDefaultOpts(&p.strm.header.opts);
    p.strm.header.opts.enumOpt = ENUM_OPT_STRICT;

    ContentHandler* h = &p.handler;
    h->startDocument = ops_startDocument;
    h->endDocument = ops_endDocument;
    h->startElement = ops_startElement;
    h->endElement = ops_endElement;
    h->attribute = ops_attribute;
    h->stringData = ops_stringData;
    h->intData = ops_intData;
    h->booleanData = ops_boolData;
    h->error = ops_fatalError;
    h->fatalError = ops_fatalError;

    /* The options document has no header of its own: the outer one is
     * being read. */
    p.headerRead = TRUE;
    TRY_CATCH(parse.setSchema(&p, &ops_schema), parse.destroyParser(&p));
    TRY_CATCH(createValueTable(&p.strm.valueTable), parse.destroyParser(&p));
    errorCode err = VORX_OK;
    do {
        err = parse.parseNext(&p);
    } while (err == VORX_OK);
    if (err == VORX_PARSING_COMPLETE) {
        strm->buffer.bufContent = p.strm.buffer.bufContent;
        strm->context.bitPointer = p.strm.context.bitPointer;
        strm->context.bufferIndx = p.strm.context.bufferIndx;
    }
    parse.destroyParser(&p);
    return err == VORX_PARSING_COMPLETE ? VORX_OK : err;
}
