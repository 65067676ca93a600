#ifndef VORX_CONTENTCOMMON_H
#define VORX_CONTENTCOMMON_H

#include "initSchemaInstance.h"
#include "procTypes.h"

/* Helpers both coding directions share, so the two read a schema alike. */

/* The rule record at index r of a grammar; built-in element grammars keep
 * growable rules of a larger record size. */
GrammarRule* grammarRuleAt(EXIGrammar* grammar, SmallIndex r);

/* The grammar on top of the stream's stack, the rule its node stores and
 * the rule index that stands for (GR_CONTENT2_NON_TERMINAL resolved to the
 * content index). VORX_INCONSISTENT_PROC_STATE when no event is possible:
 * an empty stack, or a rule beyond the grammar (GR_VOID_NON_TERMINAL too). */
errorCode currentGrammarRule(EXIStream* strm, EXIGrammar** grammar, SmallIndex* storedRule, SmallIndex* rule);

/* The first-level codes of rule r. Outside nil mode every production has
 * its code. In nil mode (schema-informed grammars only) a rule before the
 * content index offers its attribute codes, then EE when it has more than
 * attribute productions (as TypeEmpty, whose content is EE alone); a rule
 * at or after it offers EE alone, which takes any value of its code. */
struct FirstLevelCodes
{
    Index count;     /* codes below the escape */
    Index matchable; /* codes 0 to matchable - 1 name production[pCount - 1 - k] */
    Index nilEE;     /* the code of the nil-mode EE, INDEX_MAX when none */
    boolean onlyEE;  /* nil mode at or after the content index */
};
FirstLevelCodes firstLevelCodes(const EXIStream* strm, const EXIGrammar* grammar, const GrammarRule* rule,
                                SmallIndex r);

/* Learns a production at code 0 of rule r: built-in element grammars
 * (EXI 1.0 §8.4.3; markXsiType records a learned xsi:type in the rule's
 * meta bit 0) and the fragment grammar (EXI 1.0 §8.4.2). */
errorCode learnProduction(VORXSchema* schema, EXIGrammar* grammar, SmallIndex r, EventType type,
                          SmallIndex target, QNameID qnameId, boolean markXsiType);

/* Whether a QName's ids name an entry of the schema's tables. */
boolean qnameIdExists(const VORXSchema* schema, QNameID q);

/* Value type of a simple-type id; VALUE_TYPE_NONE for INDEX_MAX or an id
 * outside the table. */
EXIType valueTypeOf(const VORXSchema* schema, Index typeId);

/* The inclusive range of an integer type, exclusive facets turned into
 * inclusive bounds. FALSE when a bound cannot be made inclusive within 64
 * bits, or when the range is empty. */
boolean integerTypeRange(const SimpleType* type, int64_t* min, int64_t* max);

/* The type of a global attribute declaration of that name, INDEX_MAX when
 * there is none. */
Index globalAttributeType(const VORXSchema* schema, QNameID qnameId);

/* The enumeration of a type, found by binary search; null when none. */
const EnumDefinition* findEnumDefinition(const VORXSchema* schema, Index typeId);


/* Pushes an element's grammar (rule 0) on the stream's stack, reusing a
 * node popped before; pops into the spare list. */
errorCode pushElementGrammar(EXIStream* strm, QNameID element, Index grammar);
void popElementGrammar(EXIStream* strm);

/* The grammar of an element started through SE(*): the one recorded on its
 * local-name entry, else a new built-in element grammar (EXI 1.0 §8.4.3)
 * appended to the schema's grammar table and recorded there. */
errorCode grammarForElementName(VORXSchema* schema, QNameID element, Index* grammar);

/* The grammar an SE(qname) production of `parent` leads to: by the element's
 * name in built-in grammars and for untyped productions, else the grammar
 * the production names. VORX_INCONSISTENT_PROC_STATE when there is none. */
errorCode grammarForElementProduction(const VORXSchema* schema, const EXIGrammar* parent, const Production* p,
                                      Index* grammar);

/* A schema record a stream builds for itself (schema-less, or the built-in
 * types), taken from the stream's allocation list and owned by the stream,
 * with the fragment grammar under the fragment option and the document
 * grammar otherwise. Once set up it is recorded in strm->schema, also when
 * its grammar fails, so that teardown releases it. */
errorCode createStreamSchema(EXIStream* strm, InitSchemaType mode, VORXSchema** schema);

/* A stream's own record over one of the library's static schema records,
 * which serve any number of streams at once: the tables the stream adds to
 * (URIs, local names, prefixes, grammars) are its heap copies, the rest is
 * read from the shared record, which the stream never writes. Recorded in
 * strm->schema and owned by the stream. */
errorCode useSharedSchema(EXIStream* strm, const VORXSchema* shared);

/* The schema a stream codes against, by the schemaId option: an own
 * schema-less or built-in-types schema, or the given one, borrowed (one of
 * the library's static records through useSharedSchema). requireSchemaId
 * refuses SCHEMA_ID_SET with an empty schemaID; any choice but a
 * schema-less one refuses Preserve.lexicalValues. */
errorCode chooseStreamSchema(EXIStream* strm, VORXSchema* given, boolean requireSchemaId, VORXSchema** chosen);

/* xsi:type named a type with a grammar: the element continues under it,
 * keeping its QName ids (EXI 1.0 §8.5.4.4.1). */
errorCode switchToTypeGrammar(EXIStream* strm, Index typeGrammar);

/* totalDigits and fractionDigits of a decimal type, counted on the value
 * alike on both sides: VORX_INVALID_EXI_INPUT when it exceeds either. */
errorCode checkDecimalDigitFacets(const SimpleType* type, Decimal value);

/* Whether a QName is the XML Schema instance attribute of that local name. */
boolean isXsiAttributeName(const QName* qname, const char* localName);

#define XSI_NIL_ID {2, 0}
#define XSI_TYPE_ID {2, 1}
#define IS_XSI_TYPE(q) ((q).uriId == 2 && (q).lnId == 1)
#define IS_XSI_NIL(q) ((q).uriId == 2 && (q).lnId == 0)

/* A boolean type with a pattern facet keeps its lexical form in 2 bits
 * (EXI 1.0 §7.1.2): 0 "false", 1 "0", 2 "true", 3 "1". A boolean value
 * carries no form: the encoder writes "false" and "true", the decoder
 * reads 0 and 1 as false and true. */
#define PATTERNED_FALSE 0
#define PATTERNED_TRUE 2

/* Simple-type ids of the built-in types the codec refers to. */
#define SIMPLE_TYPE_BOOLEAN 15
#define SIMPLE_TYPE_QNAME 10

#endif
