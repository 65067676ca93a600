/* Writers of the static grammar source: a schema record as constant table
 * definitions in the library's own table layout. Tables whose entries lie in
 * static storage carry TRUE as the last field of their header, so that no
 * stream ever resizes or frees them. */
#include <cinttypes>
#include <cstring>
#include <string>

#include "schemaOutputUtils.h"

namespace {

/* The text of a string for the trailing comment of its character array:
 * at most COMMENT_CHARS bytes, and never a comment terminator. */
const Index COMMENT_CHARS = 199;

void writeCommentText(const String* str, FILE* out)
{
    const Index n = str->length < COMMENT_CHARS ? str->length : COMMENT_CHARS;
    for (Index i = 0; i < n; i++) {
        const char c = str->str[i];
        fputc(c, out);
        if (c == '*' && i + 1 < n && str->str[i + 1] == '/')
            fputc(' ', out);
    }
}

/* ",\n" between rows; `last` after the last one. */
const char* rowEnd(bool isLast, const char* last)
{
    return isLast ? last : ",\n";
}

// The buffer must hold INDEX_STRING_SIZE bytes. INDEX_MAX marks an absent index whatever name is
// printed for it, so the caller picks the constant that suits the field.
void indexText(char* out, Index value, const char* absentName)
{
    if (value == INDEX_MAX)
        snprintf(out, INDEX_STRING_SIZE, "%s", absentName);
    else
        snprintf(out, INDEX_STRING_SIZE, "%" PRIu64, (uint64_t)value);
}

void productionRow(const Production* p, bool isLast, FILE* out)
{
    IndexStrings s;
    setProdStrings(&s, p);
    fprintf(out, "    {\n        %u, %s,\n        {%s, %s}}%s", (unsigned)p->content, s.typeIdStr, s.uriIdStr,
            s.lnIdStr, rowEnd(isLast, "\n};\n\n"));
}

// Rows keep their order in memory. Event codes count from the end of a rule's array, as
// textGrammarOutput shows, so another order here would change the codes.
void productionArray(const char* name, const Production* prods, Index count, FILE* out)
{
    fprintf(out, "static CONST Production %s[%u] =\n{\n", name, (unsigned)count);
    for (Index i = 0; i < count; i++)
        productionRow(&prods[i], i + 1 == count, out);
}

/* `<prefix>` followed by `kind` with its indexes filled in: the prefix
 * has any length, the kind is a short text with at most two numbers. */
std::string tableName(const char* prefix, const char* kind, unsigned a = 0, unsigned b = 0)
{
    // The kind is a format, and one with fewer than two numbers leaves the extra arguments unread,
    // which C allows. Prefix p_ with prod_%u_%u, 3 and 0 gives p_prod_3_0. Only the tail has a
    // fixed size.
    char tail[96];
    snprintf(tail, sizeof tail, kind, a, b);
    return std::string(prefix) + tail;
}

/* The character array of one string, named `<prefix><kind><indexes>`. */
void namedString(const String* str, FILE* out, const char* prefix, const char* kind, unsigned a, unsigned b = 0)
{
    staticStringDefOutput(str, tableName(prefix, kind, a, b).c_str(), out);
}

} // namespace

// An empty prefix passes, as the loop has nothing to refuse. The ranges are compared directly, so
// the locale has no influence and bytes outside ASCII are refused. _a1 passes, 1a and a-b do not.
bool isStaticPrefix(const char* prefix)
{
    if (prefix[0] >= '0' && prefix[0] <= '9')
        return false;
    for (const char* c = prefix; *c != '\0'; c++) {
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        if (!letter && *c != '_' && !(*c >= '0' && *c <= '9'))
            return false;
    }
    return true;
}

// The texts go straight into a row of productionRow. The URI index has its own absent value,
// URI_MAX, so it cannot use indexText, which tests for INDEX_MAX.
void setProdStrings(IndexStrings* indexStrings, const Production* prod)
{
    indexText(indexStrings->typeIdStr, prod->typeId, "INDEX_MAX");
    if (prod->qnameId.uriId == URI_MAX)
        snprintf(indexStrings->uriIdStr, INDEX_STRING_SIZE, "URI_MAX");
    else
        snprintf(indexStrings->uriIdStr, INDEX_STRING_SIZE, "%u", (unsigned)prod->qnameId.uriId);
    indexText(indexStrings->lnIdStr, prod->qnameId.lnId, "LN_MAX");
}

void staticStringDefOutput(const String* str, const char* varName, FILE* out)
{
    // An empty string gets no array, since an empty braced list gives an array no size. A writer
    // that names the array must test the length too and write {NULL, 0} in its place.
    if (str->length == 0)
        return;
    fprintf(out, "CONST CharType %s[] = {", varName);
    /* A byte from 0x80 up is cast: as a plain constant it would not fit a
     * char, and the braced initialiser would not compile. */
    for (Index i = 0; i < str->length; i++) {
        // Going through unsigned char keeps the value between 0 and 255. Where char is signed, the
        // byte 0xC3 would otherwise widen to 0xffffffc3.
        const unsigned byte = static_cast<unsigned char>(str->str[i]);
        fprintf(out, byte < 0x80 ? "%s0x%x" : "%s(CharType)0x%x", i == 0 ? "" : ", ", byte);
    }
    fprintf(out, "}; /* ");
    writeCommentText(str, out);
    fprintf(out, " */\n");
}

// These arrays must stand above the prefix, local-name and URI tables in the generated source,
// whose rows name them. The numbers are table positions, so the third local name of URI 1 is
// LN_1_2. Those writers spell the same patterns themselves, and the spellings must stay equal.
void staticStringTblDefsOutput(const UriTable* uriTbl, const char* prefix, FILE* out)
{
    fprintf(out, "/** START_STRINGS_DEFINITONS */\n\n");
    for (SmallIndex u = 0; u < uriTbl->count; u++) {
        const UriEntry* uri = &uriTbl->uri[u];
        namedString(&uri->uriStr, out, prefix, "URI_%u", (unsigned)u);
        for (Index j = 0; j < uri->pfxTable.count; j++)
            namedString(&uri->pfxTable.pfx[j], out, prefix, "PFX_%u_%u", (unsigned)u, (unsigned)j);
        for (Index j = 0; j < uri->lnTable.count; j++)
            namedString(&uri->lnTable.ln[j].lnStr, out, prefix, "LN_%u_%u", (unsigned)u, (unsigned)j);
    }
    fprintf(out, "\n/** END_STRINGS_DEFINITONS */\n\n");
}

void staticProductionsOutput(const EXIGrammar* gr, const char* prefix, Index grId, FILE* out)
{
    for (SmallIndex r = 0; r < gr->count; r++) {
        const GrammarRule* rule = &gr->rule[r];
        // staticRulesOutput makes the same test and writes NULL for such a rule, so the two
        // conditions must change together.
        if (rule->pCount == 0)
            continue;
        productionArray(tableName(prefix, "prod_%u_%u", (unsigned)grId, (unsigned)r).c_str(), rule->production,
                        rule->pCount, out);
    }
}

// Each row names the array that staticProductionsOutput wrote for the same grId and rule number,
// so that output must come first. Two productions in rule 1 of grammar 4 give prod_4_1 and the
// count 2.
void staticRulesOutput(const EXIGrammar* gr, const char* prefix, Index grId, FILE* out)
{
    fprintf(out, "static CONST GrammarRule %srule_%u[%u] =\n{", prefix, (unsigned)grId, (unsigned)gr->count);
    for (SmallIndex r = 0; r < gr->count; r++) {
        const GrammarRule* rule = &gr->rule[r];
        fprintf(out, "\n    {");
        if (rule->pCount != 0)
            fprintf(out, "%sprod_%u_%u, ", prefix, (unsigned)grId, (unsigned)r);
        else
            fprintf(out, "NULL, ");
        fprintf(out, "%u, ", (unsigned)rule->pCount);
        fprintf(out, "%u", (unsigned)rule->meta);
        fprintf(out, "}%s", r + 1 == gr->count ? "" : ",");
    }
    fprintf(out, "\n};\n\n");
}

// With two prefixes and a pfx deviation of 1 the array has three rows, the last one {NULL, 0}. A
// URI without prefixes gets no array, not even for spare rows, and staticUriTableOutput writes
// NULL for it.
void staticPrefixOutput(const PfxTable* pfxTbl, const char* prefix, Index uriId, Deviations dvis, FILE* out)
{
    if (pfxTbl->count == 0)
        return;
    const Index rows = pfxTbl->count + dvis.pfx;
    fprintf(out, "static CONST String %sPfxEntry_%u[%u] =\n{\n", prefix, (unsigned)uriId, (unsigned)rows);
    for (Index j = 0; j < rows; j++) {
        const char* end = rowEnd(j + 1 == rows, "\n};\n\n");
        // The position is tested first because spare rows lie past the end of pfx and must not be
        // read from it.
        if (j < pfxTbl->count && pfxTbl->pfx[j].length != 0)
            fprintf(out, "    {%sPFX_%u_%u, %u}%s", prefix, (unsigned)uriId, (unsigned)j,
                    (unsigned)pfxTbl->pfx[j].length, end);
        else
            fprintf(out, "    {NULL, 0}%s", end);
    }
}

void staticLnEntriesOutput(const LnTable* lnTbl, const char* prefix, Index uriId, Deviations dvis, FILE* out)
{
    const Index rows = lnTbl->count + dvis.ln;
    if (rows == 0)
        return;
    fprintf(out, "static CONST LnEntry %sLnEntry_%u[%u] =\n{\n", prefix, (unsigned)uriId, (unsigned)rows);
    for (Index j = 0; j < rows; j++) {
        // The condition is copied into the generated source, not decided here, so the same output
        // compiles with the value cross table switched on or off.
        fprintf(out, "    {\n#if VALUE_CROSSTABLE_USE\n         NULL,\n#endif\n");
        char elem[INDEX_STRING_SIZE] = "INDEX_MAX", type[INDEX_STRING_SIZE] = "INDEX_MAX";
        if (j < lnTbl->count) {
            const LnEntry* ln = &lnTbl->ln[j];
            indexText(elem, ln->elemGrammar, "INDEX_MAX");
            indexText(type, ln->typeGrammar, "INDEX_MAX");
            if (ln->lnStr.length != 0)
                fprintf(out, "        {%sLN_%u_%u, %u},\n        %s, %s\n", prefix, (unsigned)uriId, (unsigned)j,
                        (unsigned)ln->lnStr.length, elem, type);
            else
                fprintf(out, "        {NULL, 0},\n        %s, %s\n", elem, type);
        } else {
            fprintf(out, "        {NULL, 0},\n        %s, %s\n", elem, type);
        }
        fprintf(out, j + 1 == rows ? "    }\n};\n\n" : "    },\n");
    }
}

// This table comes after the strings and the entry arrays, because its rows name both. With 4 URIs
// and a url deviation of 2 it has 6 rows.
void staticUriTableOutput(const UriTable* uriTbl, const char* prefix, Deviations dvis, FILE* out)
{
    const unsigned rows = (unsigned)uriTbl->count + dvis.url;
    fprintf(out, "static CONST UriEntry %suriEntry[%u] =\n{\n", prefix, rows);
    for (unsigned u = 0; u < rows; u++) {
        const char* end = u + 1 == rows ? "\n    }\n};\n\n" : "\n    },\n";
        // Spare rows lie past the end of uri, so nothing may be read from it. Their tables are
        // NULL and marked FALSE, as they have no static entries.
        if (u >= uriTbl->count) {
            fprintf(out, "    {\n        {{sizeof(LnEntry), %d, %d, FALSE}, NULL, 0},\n", (int)dvis.ln, (int)dvis.ln);
            fprintf(out, "        {{sizeof(String), %d, %d, FALSE}, NULL, 0},\n", 0, 0);
            fprintf(out, "        {NULL, 0}%s", end);
            continue;
        }
        const UriEntry* uri = &uriTbl->uri[u];
        const unsigned lnCount = (unsigned)uri->lnTable.count;
        const unsigned pfxCount = (unsigned)uri->pfxTable.count;
        // For 7 local names and an ln deviation of 5 the header holds 7 and 12. The 12 must equal
        // the number of rows staticLnEntriesOutput gave the array, because the table is declared
        // static and has just that much room.
        if (lnCount != 0)
            fprintf(out, "    {\n        {{sizeof(LnEntry), %u, %u, TRUE}, %sLnEntry_%u, %u},\n", lnCount,
                    lnCount + dvis.ln, prefix, u, lnCount);
        else
            fprintf(out, "    {\n        {{sizeof(LnEntry), %d, %d, FALSE}, NULL, 0},\n", 0, 0);
        if (pfxCount != 0)
            fprintf(out, "        {{sizeof(String), %u, %u, TRUE}, %sPfxEntry_%u, %u},\n", pfxCount,
                    pfxCount + dvis.pfx, prefix, u, pfxCount);
        else
            fprintf(out, "        {{sizeof(String), %d, %d, FALSE}, NULL, 0},\n", 0, 0);
        if (uri->uriStr.length != 0)
            fprintf(out, "        {%sURI_%u, %u}%s", prefix, u, (unsigned)uri->uriStr.length, end);
        else
            fprintf(out, "        {NULL, 0}%s", end);
    }
}

// The result has two rules. The first takes its productions from rule 0 of the given grammar, and
// the second holds one fixed production without type or name. Later rules of the given grammar are
// not read, and both meta values are written as 0.
void staticDocGrammarOutput(const EXIGrammar* docGr, const char* prefix, FILE* out)
{
    const std::string content = tableName(prefix, "prod_doc_content");
    const std::string end = tableName(prefix, "prod_doc_end");
    const Index pCount = docGr->count > 0 ? docGr->rule[0].pCount : 0;
    productionArray(content.c_str(), docGr->count > 0 ? docGr->rule[0].production : nullptr, pCount, out);
    fprintf(out, "static CONST Production %s[%u] =\n{\n", end.c_str(), 1u);
    fprintf(out, "    {\n        0xAFFFFFF, INDEX_MAX,\n        {URI_MAX, LN_MAX}}\n};\n\n");
    fprintf(out, "static CONST GrammarRule %sdocGrammarRule[2] =\n{\n", prefix);
    fprintf(out, "    {%s, %u, 0},\n    {%s, 1, 0}\n};\n\n", content.c_str(), (unsigned)pCount, end.c_str());
}

void staticEnumTableOutput(const VORXSchema* schema, const char* prefix, FILE* out)
{
    const EnumTable* table = &schema->enumTable;
    if (table->count == 0)
        return;
    for (Index e = 0; e < table->count; e++) {
        const EnumDefinition* def = &table->enumDef[e];
        // The simple type decides how the untyped values pointer is read. typeId must be a row of
        // simpleTypeTable, and each cast below must match the type in which the values were
        // stored.
        const EXIType type = GET_EXI_TYPE(schema->simpleTypeTable.sType[def->typeId].content);
        auto rows = [&](const char* recordType, auto writeRow) {
            fprintf(out, "\nstatic CONST %s %senumValues_%u[%u] = { \n", recordType, prefix, (unsigned)e,
                    (unsigned)def->count);
            for (SmallIndex j = 0; j < def->count; j++) {
                fprintf(out, "   ");
                writeRow(j);
                fprintf(out, "%s", rowEnd(j + 1 == def->count, "\n};\n\n"));
            }
        };
        // The continue in a case goes on to the next enumeration of the outer loop. Only the
        // default case reaches the string form below, so a new case ending in break would have its
        // values read as strings as well.
        switch (type) {
        case VALUE_TYPE_NON_NEGATIVE_INT:
            rows("UnsignedInteger", [&](SmallIndex j) {
                fprintf(out, "0x%016" PRIX64, (uint64_t) static_cast<const UnsignedInteger*>(def->values)[j]);
            });
            continue;
        case VALUE_TYPE_INTEGER:
        case VALUE_TYPE_SMALL_INTEGER:
            // The bit pattern is written because the decimal digits of the smallest int64_t do not
            // fit that type before the minus sign applies. The value -1 becomes
            // (int64_t)0xFFFFFFFFFFFFFFFF.
            rows("int64_t", [&](SmallIndex j) {
                fprintf(out, "(int64_t)0x%016" PRIX64, (uint64_t) static_cast<const int64_t*>(def->values)[j]);
            });
            continue;
        case VALUE_TYPE_BOOLEAN:
            rows("boolean", [&](SmallIndex j) {
                fprintf(out, "%s", static_cast<const boolean*>(def->values)[j] ? "TRUE" : "FALSE");
            });
            continue;
        case VALUE_TYPE_FLOAT:
        case VALUE_TYPE_DECIMAL:
            rows("EXIFloat", [&](SmallIndex j) {
                const EXIFloat& f = static_cast<const EXIFloat*>(def->values)[j];
                fprintf(out, "{(int64_t)0x%016" PRIX64 ", %d}", (uint64_t)f.mantissa, (int)f.exponent);
            });
            continue;
        case VALUE_TYPE_DATE_TIME:
        case VALUE_TYPE_YEAR:
        case VALUE_TYPE_DATE:
        case VALUE_TYPE_MONTH:
        case VALUE_TYPE_TIME:
            // Each row is a call, so the generated source needs makeDateTime in scope and a
            // language that allows calls in static initialisers. The tm fields go out as stored,
            // without converting year or month.
            rows("VORXDateTime", [&](SmallIndex j) {
                const VORXDateTime& d = static_cast<const VORXDateTime*>(def->values)[j];
                const tm& t = d.dateTime;
                fprintf(out, "makeDateTime(%d, %d, %d, %d, %d, %d, %u, %u, %d, %u)", t.tm_year, t.tm_mon, t.tm_mday,
                        t.tm_hour, t.tm_min, t.tm_sec, (unsigned)d.fSecs.offset, (unsigned)d.fSecs.value,
                        (int)d.TimeZone, (unsigned)d.presenceMask);
            });
            continue;
        case VALUE_TYPE_BINARY: {
            const EnumBinary* values = static_cast<const EnumBinary*>(def->values);
            // The byte arrays must precede the records that point to them. A value without bytes
            // gets no array, and its record is {NULL, 0}.
            for (SmallIndex j = 0; j < def->count; j++) {
                if (values[j].count == 0)
                    continue;
                fprintf(out, "static CONST char %sENUMBIN_%u_%u[%u] = {", prefix, (unsigned)e, (unsigned)j,
                        (unsigned)values[j].count);
                for (Index b = 0; b < values[j].count; b++)
                    fprintf(out, "%s(char)0x%02X", b == 0 ? "" : ", ", (unsigned)(unsigned char)values[j].bytes[b]);
                fprintf(out, "};\n");
            }
            rows("EnumBinary", [&](SmallIndex j) {
                if (values[j].count == 0)
                    fprintf(out, "{NULL, 0}");
                else
                    fprintf(out, "{%sENUMBIN_%u_%u, %u}", prefix, (unsigned)e, (unsigned)j, (unsigned)values[j].count);
            });
            continue;
        }
        default:
            break;
        }
        /* Every other enumeration holds its values as strings. */
        const String* values = static_cast<const String*>(def->values);
        for (SmallIndex j = 0; j < def->count; j++)
            namedString(&values[j], out, prefix, "ENUM_%u_%u", (unsigned)e, (unsigned)j);
        fprintf(out, "\nstatic CONST String %senumValues_%u[%u] = { \n", prefix, (unsigned)e, (unsigned)def->count);
        for (SmallIndex j = 0; j < def->count; j++) {
            const char* end = rowEnd(j + 1 == def->count, "\n};\n\n");
            if (values[j].length != 0)
                fprintf(out, "   {%sENUM_%u_%u, %u}%s", prefix, (unsigned)e, (unsigned)j, (unsigned)values[j].length,
                        end);
            else
                fprintf(out, "   {NULL, 0}%s", end);
        }
    }
    // The row number is also the number in the array's name. Enumeration 2 of simple type 40 with
    // 3 values gives 40, enumValues_2 and 3, with the prefix before the name.
    fprintf(out, "static CONST EnumDefinition %senumTable[%u] = { \n", prefix, (unsigned)table->count);
    for (Index e = 0; e < table->count; e++) {
        const EnumDefinition* def = &table->enumDef[e];
        fprintf(out, "   {%u, %senumValues_%u, %u}%s", (unsigned)def->typeId, prefix, (unsigned)e, (unsigned)def->count,
                rowEnd(e + 1 == table->count, "\n};\n\n"));
    }
}
