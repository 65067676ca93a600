/* The readable grammar listing: one block per grammar, every rule with its
 * productions in event-code order. */
#include <vector>

#include "schemaOutputUtils.h"

namespace {

// Exactly length bytes are written, so the text needs no terminator and may hold any byte. An
// empty string never has its pointer read.
void writeString(const String* s, FILE* out)
{
    if (s->length != 0)
        fwrite(s->str, 1, s->length, out);
}

/* "[u:l]uri:local" of a QName of the schema's string tables; ids that name
 * no entry print only the brackets. */
void writeQName(QNameID id, const VORXSchema* schema, FILE* out)
{
    // The brackets come first so that a production can be identified even when its name cannot be
    // looked up. A known URI without such a local name still prints the URI and the colon.
    fprintf(out, "[%d:%d]", (int)id.uriId, (int)id.lnId);
    if (id.uriId >= schema->uriTable.count)
        return;
    const UriEntry* uri = &schema->uriTable.uri[id.uriId];
    writeString(&uri->uriStr, out);
    fputc(':', out);
    if (id.lnId < uri->lnTable.count)
        writeString(&uri->lnTable.ln[id.lnId].lnStr, out);
}

// In an SE(qname) production typeId is the index of a grammar, as descend uses it, and not of a
// simple type. Looking it up in simpleTypeTable would print an unrelated type.
EXIType valueTypeOf(const Production* p, const VORXSchema* schema)
{
    if (GET_PROD_EXI_EVENT(p->content) == EVENT_SE_QNAME || p->typeId == INDEX_MAX ||
        p->typeId >= schema->simpleTypeTable.count)
        return VALUE_TYPE_NONE;
    return GET_EXI_TYPE(schema->simpleTypeTable.sType[p->typeId].content);
}

/* The event tag of a production; FALSE for an event type no grammar has. */
bool writeEventTag(const Production* p, const VORXSchema* schema, FILE* out)
{
    // Only the two qname events carry a name worth looking up. On an unknown event nothing is
    // written, and textGrammarOutput stops with an error.
    switch (GET_PROD_EXI_EVENT(p->content)) {
    case EVENT_SD: fprintf(out, "\tSD "); return true;
    case EVENT_ED: fprintf(out, "\tED "); return true;
    case EVENT_AT_QNAME:
        fprintf(out, "\tAT (");
        writeQName(p->qnameId, schema, out);
        fprintf(out, ") ");
        return true;
    case EVENT_AT_URI: fprintf(out, "\tAT (uri) "); return true;
    case EVENT_AT_ALL: fprintf(out, "\tAT (*) "); return true;
    case EVENT_SE_QNAME:
        fprintf(out, "\tSE (");
        writeQName(p->qnameId, schema, out);
        fprintf(out, ") ");
        return true;
    case EVENT_SE_URI: fprintf(out, "\tSE (uri) "); return true;
    case EVENT_SE_ALL: fprintf(out, "\tSE (*) "); return true;
    case EVENT_EE: fprintf(out, "\tEE "); return true;
    case EVENT_CH: fprintf(out, "\tCH "); return true;
    case EVENT_NS: fprintf(out, "\tNS "); return true;
    case EVENT_CM: fprintf(out, "\tCM "); return true;
    case EVENT_PI: fprintf(out, "\tPI "); return true;
    case EVENT_DT: fprintf(out, "\tDT "); return true;
    case EVENT_ER: fprintf(out, "\tER "); return true;
    case EVENT_SC: fprintf(out, "\tSC "); return true;
    case EVENT_VOID: fprintf(out, " "); return true;
    default: return false;
    }
}

bool hasValueType(EventType type)
{
    return type == EVENT_AT_QNAME || type == EVENT_AT_ALL || type == EVENT_CH;
}

/* A grammar is listed each time a path of SE(qname) productions reaches
 * it; a path stops only where it would enter a grammar already on it (a
 * recursive content model). The paths of a schema can be exponentially
 * many (every optional particle of a sequence is offered by several rules),
 * so the repetitions are bounded: after `blockLimit` blocks, a grammar
 * already listed is not listed again, and one line says so where that
 * first happens. Every grammar reached is still listed at least once. */
struct Descent
{
    std::vector<bool> onPath;
    std::vector<bool> listed;
    size_t blocksWritten = 0;
    size_t blockLimit;
    // Keeps the notice to one line for each Descent, however many repetitions are left out.
    bool limitWritten = false;

    // Both vectors have one flag per grammar of the schema, so grammarTable must be complete
    // before this runs and must not grow during the listing. With 30 grammars the limit is 300
    // blocks.
    explicit Descent(const VORXSchema* schema)
        : onPath(schema->grammarTable.count, false), listed(schema->grammarTable.count, false),
          blockLimit(LISTING_BLOCKS_PER_GRAMMAR * (size_t)schema->grammarTable.count)
    {
    }
};

// Writes the block of gr, then follows its SE(qname) productions depth first. If A leads to B and
// B back to A, the second A is skipped because it is on the path. If A leads to B and C and both
// lead to D, D is listed twice. The limit never holds back a grammar not yet listed, so the final
// count can exceed it.
errorCode descend(QNameID qnameid, Index grIndex, EXIGrammar* gr, VORXSchema* schema, FILE* out, Descent& d)
{
    // A grIndex outside the table is still listed, but it has no flags to read or set.
    const bool known = grIndex < d.listed.size();
    if (known && d.listed[grIndex] && d.blocksWritten >= d.blockLimit) {
        if (!d.limitWritten)
            fprintf(out,
                    "\n/** LISTING LIMIT: after %zu grammar blocks, a grammar already listed is not listed "
                    "again **/\n\n",
                    d.blocksWritten);
        d.limitWritten = true;
        return VORX_OK;
    }
    errorCode err = textGrammarOutput(qnameid, grIndex, gr, schema, out);
    d.blocksWritten++;
    // The mark is set before the productions are followed, so a grammar that contains itself
    // directly is not entered again.
    if (known)
        d.listed[grIndex] = d.onPath[grIndex] = true;
    for (SmallIndex r = 0; r < gr->count && err == VORX_OK; r++) {
        const GrammarRule* rule = &gr->rule[r];
        for (Index i = 0; i < rule->pCount && err == VORX_OK; i++) {
            const Production* p = &rule->production[i];
            // Here an absent typeId means that the element has no grammar to follow. An index past
            // the table, by contrast, ends the listing with an error.
            if (GET_PROD_EXI_EVENT(p->content) != EVENT_SE_QNAME || p->typeId == INDEX_MAX)
                continue;
            if (p->typeId >= schema->grammarTable.count)
                err = VORX_UNEXPECTED_ERROR;
            else if (!d.onPath[p->typeId])
                err = descend(p->qnameId, p->typeId, &schema->grammarTable.grammar[p->typeId], schema, out, d);
        }
    }
    // The mark is taken off on errors too. Without this step a grammar could not be listed again
    // on a sibling path, and onPath would act like listed.
    if (known)
        d.onPath[grIndex] = false;
    return err;
}

} // namespace

void writeValueTypeString(FILE* out, EXIType exiType)
{
    switch (exiType) {
    case VALUE_TYPE_NONE: fprintf(out, "[N/A] "); break;
    case VALUE_TYPE_STRING: fprintf(out, "[str] "); break;
    case VALUE_TYPE_FLOAT: fprintf(out, "[float] "); break;
    case VALUE_TYPE_DECIMAL: fprintf(out, "[dec] "); break;
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_YEAR:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_MONTH:
    case VALUE_TYPE_TIME: fprintf(out, "[dateTime] "); break;
    case VALUE_TYPE_BOOLEAN: fprintf(out, "[bool] "); break;
    case VALUE_TYPE_BINARY: fprintf(out, "[bin] "); break;
    case VALUE_TYPE_LIST: fprintf(out, "[list] "); break;
    case VALUE_TYPE_QNAME: fprintf(out, "[qname] "); break;
    case VALUE_TYPE_INTEGER: fprintf(out, "[int] "); break;
    case VALUE_TYPE_SMALL_INTEGER: fprintf(out, "[short] "); break;
    case VALUE_TYPE_NON_NEGATIVE_INT: fprintf(out, "[uint] "); break;
    case VALUE_TYPE_UNTYPED: fprintf(out, "[untyped] "); break;
    // A type without a tag here prints nothing, so the listing goes on without it.
    default: break;
    }
}

errorCode textGrammarOutput(QNameID qnameid, Index grIndex, EXIGrammar* gr, VORXSchema* schema, FILE* out)
{
    fprintf(out, "Grammar %d [%d:%d] ", (int)grIndex, (int)qnameid.uriId, (int)qnameid.lnId);
    if (qnameid.uriId < schema->uriTable.count) {
        const UriEntry* uri = &schema->uriTable.uri[qnameid.uriId];
        writeString(&uri->uriStr, out);
        fputc(':', out);
        if (qnameid.lnId < uri->lnTable.count)
            writeString(&uri->lnTable.ln[qnameid.lnId].lnStr, out);
    }
    fputc('\n', out);
    for (SmallIndex r = 0; r < gr->count; r++) {
        const GrammarRule* rule = &gr->rule[r];
        fprintf(out, "NT-%d: \n", (int)r);
        for (Index k = 0; k < rule->pCount; k++) {
            // Productions are stored in reverse event-code order. With three productions, code 0
            // is production[2] and code 2 is production[0], and k is the code printed at the end
            // of the line.
            const Production* p = &rule->production[rule->pCount - 1 - k];
            if (!writeEventTag(p, schema, out))
                return VORX_UNEXPECTED_ERROR;
            if (hasValueType(GET_PROD_EXI_EVENT(p->content)))
                writeValueTypeString(out, valueTypeOf(p, schema));
            // A production that leads to no further rule has the void marker, and the line then
            // shows just its event and code.
            if (GET_PROD_NON_TERM(p->content) != GR_VOID_NON_TERMINAL)
                fprintf(out, "\tNT-%u\t", (unsigned)GET_PROD_NON_TERM(p->content));
            fprintf(out, "%d\n", (int)k);
        }
        fputc('\n', out);
    }
    return VORX_OK;
}

errorCode recursiveTextGrammarOutput(QNameID qnameid, Index grIndex, EXIGrammar* gr, VORXSchema* schema, FILE* out)
{
    Descent d(schema);
    return descend(qnameid, grIndex, gr, schema, out, d);
}

// One Descent serves all elements, so the block limit and the record of listed grammars cover the
// whole output. A new one for each element would list shared grammars again after the limit.
errorCode listElementGrammars(VORXSchema* schema, FILE* out)
{
    Descent d(schema);
    const UriTable* uris = &schema->uriTable;
    for (SmallIndex u = 0; u < uris->count; u++) {
        const LnTable* lns = &uris->uri[u].lnTable;
        for (Index l = 0; l < lns->count; l++) {
            const Index g = lns->ln[l].elemGrammar;
            // Local names that are not global elements, such as those of attributes, have no
            // element grammar and are passed over.
            if (g == INDEX_MAX)
                continue;
            if (g >= schema->grammarTable.count)
                return VORX_UNEXPECTED_ERROR;
            const errorCode err = descend({u, l}, g, &schema->grammarTable.grammar[g], schema, out, d);
            if (err != VORX_OK)
                return err;
        }
    }
    return VORX_OK;
}
