/* Output dispatch of vorxg: the grammar listing and the static grammar
 * source of a generated schema record. */
#include "createGrammars.h"

#include <cinttypes>
#include <ctime>

#include "schemaOutputUtils.h"

// Writes two sections: the grammars reached from the global elements, then those of the global
// types. The second calls textGrammarOutput directly and follows no references, so a type grammar
// that an element already led to is printed again there. A failure in either section ends the
// listing as VORX_UNEXPECTED_ERROR, with the text written so far left in outfile.
errorCode toText(VORXSchema* schemaPtr, FILE* outfile)
{
    fprintf(outfile, "\n/** GLOBAL ELEMENT GRAMMARS **/\n\n");
    errorCode err = listElementGrammars(schemaPtr, outfile);
    if (err == VORX_OK) {
        fprintf(outfile, "\n/** GLOBAL TYPE GRAMMARS **/\n\n");
        const UriTable* uris = &schemaPtr->uriTable;
        for (SmallIndex u = 0; u < uris->count && err == VORX_OK; u++) {
            const LnTable* lns = &uris->uri[u].lnTable;
            for (Index l = 0; l < lns->count && err == VORX_OK; l++) {
                const Index g = lns->ln[l].typeGrammar;
                // INDEX_MAX marks a name without a global type. It has to be skipped before the
                // range check below, which would take it for a bad index and end the listing.
                if (g == INDEX_MAX)
                    continue;
                // The index must lie below the table's count before the entry is used: with 10
                // grammars, 9 is listed and 10 is an error.
                err = g < schemaPtr->grammarTable.count
                          ? textGrammarOutput({u, l}, g, &schemaPtr->grammarTable.grammar[g], schemaPtr, outfile)
                          : VORX_UNEXPECTED_ERROR;
            }
        }
    }
    if (err != VORX_OK) {
        printf("\n ERROR: OUT_TEXT output format!");
        return VORX_UNEXPECTED_ERROR;
    }
    return VORX_OK;
}

static void writeSourceHead(Deviations dvis, FILE* out)
{
    const time_t now = time(nullptr);
    char stamp[32] = "";
    const struct tm* local = localtime(&now);
    if (local != nullptr)
        strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", local);
    fprintf(out, "/** AUTO-GENERATED: %.24s\n  * $Id$ */\n\n", stamp);
    fprintf(out, "/** Compilation parameters:\n");
    // The report names prefixes before grammars, while Deviations declares grammar before pfx, so
    // the fields are picked by name and not by position.
    if (dvis.url != 0 || dvis.ln != 0 || dvis.pfx != 0 || dvis.grammar != 0)
        fprintf(out,
                "  * Compiled for possible deviations from the schema:\n  * URLs: %d\n  * Local names: %d\n"
                "  * Prefixes: %d\n  * Built-in grammars: %d */\n\n",
                (int)dvis.url, (int)dvis.ln, (int)dvis.pfx, (int)dvis.grammar);
    else
        fprintf(out, "  * Compiled for no deviations from the schema! (lower memory usage) */\n\n");
    fprintf(out, "#include \"procTypes.h\"\n\n");
    // CONST expands to nothing in the written source, so its tables are plain writable objects and
    // a stream can fill the spare rows.
    fprintf(out, "#define CONST\n\n");
}

// The order of the calls follows from the written source, where a name must be defined before
// another table refers to it: strings, productions, rules and the grammar table, then prefix and
// local-name rows before the URI table, and the schema record last. The writers must all get the
// same prefix, since names are rebuilt from prefix and indexes and not passed along.
errorCode toStaticSrc(VORXSchema* schemaPtr, const char* prefix, FILE* outfile, Deviations dvis)
{
    writeSourceHead(dvis, outfile);
    staticStringTblDefsOutput(&schemaPtr->uriTable, prefix, outfile);

    const SchemaGrammarTable* grammars = &schemaPtr->grammarTable;
    for (Index g = 0; g < grammars->count; g++) {
        staticProductionsOutput(&grammars->grammar[g], prefix, g, outfile);
        staticRulesOutput(&grammars->grammar[g], prefix, g, outfile);
    }
    // The array includes the spare slots: 12 grammars with a grammar deviation of 3 give 15 rows,
    // the last three empty. The schema record below still states 12 as the count.
    fprintf(outfile, "static CONST EXIGrammar %sgrammarTable[%u] =\n{\n", prefix,
            (unsigned)(grammars->count + dvis.grammar));
    for (Index g = 0; g < grammars->count; g++)
        fprintf(outfile, "   {%srule_%u, %u, %u},\n", prefix, (unsigned)g, (unsigned)grammars->grammar[g].props,
                (unsigned)grammars->grammar[g].count);
    for (uint32_t i = 0; i < dvis.grammar; i++)
        fprintf(outfile, "   {NULL, 0, 0},\n");
    fprintf(outfile, "};\n\n");

    const UriTable* uris = &schemaPtr->uriTable;
    for (SmallIndex u = 0; u < uris->count; u++) {
        staticPrefixOutput(&uris->uri[u].pfxTable, prefix, u, dvis, outfile);
        staticLnEntriesOutput(&uris->uri[u].lnTable, prefix, u, dvis, outfile);
    }
    staticUriTableOutput(uris, prefix, dvis, outfile);
    staticDocGrammarOutput(&schemaPtr->docGrammar, prefix, outfile);

    /* content and length are unsigned and min and max signed 64-bit
     * words: written so that braced initialisers take them unnarrowed. */
    const SimpleTypeTable* types = &schemaPtr->simpleTypeTable;
    /* The restricted character sets, each in code-point order. */
    for (Index t = 0; t < types->count; t++) {
        const SimpleType* st = &types->sType[t];
        if (st->charSet == nullptr)
            continue;
        // A set that is present but empty still needs an array for its type row to name, and C++
        // has no zero-sized arrays. It gets the single element 0, while the type row keeps the
        // size 0.
        fprintf(outfile, "static CONST uint16_t %scharSet_%u[%u] = {", prefix, (unsigned)t,
                (unsigned)(st->charSetSize > 0 ? st->charSetSize : 1));
        for (uint32_t c = 0; c < st->charSetSize; c++)
            fprintf(outfile, "%s0x%04X", c == 0 ? "" : (c % 12 == 0 ? ",\n    " : ", "), (unsigned)st->charSet[c]);
        fprintf(outfile, "%s};\n\n", st->charSetSize == 0 ? "0" : "");
    }
    fprintf(outfile, "static CONST SimpleType %ssimpleTypes[%u] =\n{\n", prefix, (unsigned)types->count);
    for (Index t = 0; t < types->count; t++) {
        const SimpleType* st = &types->sType[t];
        // The row is a positional initialiser, so max goes out before min. Both are written as
        // 64-bit patterns: -1 becomes (int64_t)0xFFFFFFFFFFFFFFFF.
        fprintf(outfile, "    {%u, %u, (int64_t)0x%016" PRIX64 ", (int64_t)0x%016" PRIX64 ", ", (unsigned)st->content,
                (unsigned)st->length, (uint64_t)st->max, (uint64_t)st->min);
        if (st->charSet != nullptr)
            fprintf(outfile, "%scharSet_%u", prefix, (unsigned)t);
        else
            fprintf(outfile, "NULL");
        fprintf(outfile, ", %u}%s", (unsigned)st->charSetSize, t + 1 == types->count ? "\n};\n\n" : ",\n");
    }
    staticEnumTableOutput(schemaPtr, prefix, outfile);

    /* The types of the global attribute declarations, which attributes that
     * a wildcard takes are coded in. */
    const GlobalAttributeTable* attrs = &schemaPtr->globalAttrTable;
    // The closing brace comes with the last row, so an empty table is left out altogether and the
    // schema record writes NULL for it.
    if (attrs->count != 0) {
        fprintf(outfile, "static CONST GlobalAttribute %sglobalAttributes[%u] =\n{\n", prefix, (unsigned)attrs->count);
        for (Index a = 0; a < attrs->count; a++) {
            const GlobalAttribute* g = &attrs->attr[a];
            char type[24] = "INDEX_MAX";
            if (g->typeId != INDEX_MAX)
                snprintf(type, sizeof type, "%u", (unsigned)g->typeId);
            fprintf(outfile, "    {{%u, %u}, %s}%s", (unsigned)g->qnameId.uriId, (unsigned)g->qnameId.lnId, type,
                    a + 1 == attrs->count ? "\n};\n\n" : ",\n");
        }
    }

    const unsigned uriCount = (unsigned)uris->count;
    const unsigned typeCount = (unsigned)types->count;
    const unsigned grCount = (unsigned)grammars->count;
    const unsigned enumCount = (unsigned)schemaPtr->enumTable.count;
    fprintf(outfile, "CONST VORXSchema %sschema =\n{\n", prefix);
    fprintf(outfile, "    {NULL, NULL, 0},\n");
    // The header holds the used rows and then the rows with spares: 4 URIs and a url deviation of
    // 2 give 4, 6, and the count after the array name stays 4.
    fprintf(outfile, "    {{sizeof(UriEntry), %u, %u, TRUE}, %suriEntry, %u},\n", uriCount, uriCount + dvis.url, prefix,
            uriCount);
    fprintf(outfile, "    {%sdocGrammarRule, %u, %u},\n", prefix, (unsigned)schemaPtr->docGrammar.props,
            (unsigned)schemaPtr->docGrammar.count);
    fprintf(outfile, "    {{sizeof(SimpleType), %u, %u, TRUE}, %ssimpleTypes, %u},\n", typeCount, typeCount, prefix,
            typeCount);
    fprintf(outfile, "    {{sizeof(EXIGrammar), %u, %u, TRUE}, %sgrammarTable, %u},\n    %u,\n", grCount,
            grCount + dvis.grammar, prefix, grCount, grCount);
    // staticEnumTableOutput defines no table for a schema without enumerations, so the name must
    // not appear here and NULL takes its place.
    if (enumCount != 0)
        fprintf(outfile, "    {{sizeof(EnumDefinition), %u, %u, TRUE}, %s%s, %u},\n", enumCount, enumCount, prefix,
                "enumTable", enumCount);
    else
        fprintf(outfile, "    {{sizeof(EnumDefinition), %u, %u, FALSE}, %s%s, %u},\n", 0u, 0u, "", "NULL", 0u);
    fprintf(outfile, "    FALSE,\n");
    const unsigned attrCount = (unsigned)schemaPtr->globalAttrTable.count;
    if (attrCount != 0)
        fprintf(outfile, "    {{sizeof(GlobalAttribute), %u, %u, TRUE}, %sglobalAttributes, %u}\n};\n\n", attrCount,
                attrCount, prefix, attrCount);
    else
        fprintf(outfile, "    {{sizeof(GlobalAttribute), 0, 0, FALSE}, NULL, 0}\n};\n\n");
    return VORX_OK;
}

errorCode toDynSrc(VORXSchema* schemaPtr, FILE* outfile)
{
    (void)schemaPtr;
    (void)outfile;
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode toVORX(VORXSchema* schemaPtr, FILE* outfile)
{
    (void)schemaPtr;
    (void)outfile;
    return VORX_NOT_IMPLEMENTED_YET;
}
