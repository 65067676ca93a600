#ifndef VORX_PROTOGRAMMARS_H
#define VORX_PROTOGRAMMARS_H

/* Proto-grammars (EXI 1.0 §8.5.4.1): the growable grammars that schema
 * components are turned into, their algebra, their normalization into EXI
 * grammars (§8.5.4.2), event-code order (§8.5.4.3) and their conversion into
 * the EXIGrammar records of a schema.
 *
 * A proto-grammar built by the constructors below is an automaton with
 * empty transitions: concatenation replaces the EE productions of its left
 * operand by productions without terminal (§8.5.4.1.1), and repetition,
 * choice and `all` groups link their parts the same way. Such a grammar is
 * normalized once, when it is complete (normalizeProtoGrammar, also done by
 * buildEXIGrammar); only a normalized grammar converts into an EXIGrammar. */

#include "procTypes.h"

/* A production without terminal symbol, "LeftHandSide : RightHandSide"
 * (EXI 1.0 §8.5.4.1); its target is the right-hand non-terminal. Only
 * proto-grammars hold it; normalization removes every one. */
#define EVENT_EMPTY_TRANSITION EVENT_VOID

/* Upper bound of the rules of one proto-grammar, before and after
 * normalization. Targets are 24-bit fields whose two top values are
 * reserved (GR_VOID_NON_TERMINAL, GR_CONTENT2_NON_TERMINAL), so the field
 * alone would allow 0xFFFFFE rules; the bound is far lower so that a hostile
 * schema (maxOccurs="2147483647", nested bounded repetitions) is refused
 * after at most some tens of megabytes and a fraction of a second, while
 * legitimate bounds in the tens of thousands still build. Exceeding it gives
 * VORX_OUT_OF_BOUND_BUFFER before the rules are allocated. */
#define PROTO_GRAMMAR_MAX_RULES ((Index)1 << 18)

/* The attribute count of a rule lives in the 15 upper bits of its 16-bit
 * meta word. */
#define PROTO_RULE_MAX_AT_PRODUCTIONS 0x7FFF

struct ProtoRuleEntry
{
    DynArray dynArray;
    Production* prod;
    Index count;
    /* Schema order of the particle whose terminals this rule holds: the
     * place of the particle in a depth-first walk of the content model
     * (EXI 1.0 §8.5.4.3). SE(qname) and SE(uri:*) productions are ordered
     * by it, then by their place in the rule. Copies of a repeated particle
     * keep the same order. */
    uint32_t schemaOrder;
};

struct ProtoGrammar
{
    DynArray dynArray;
    ProtoRuleEntry* rule;
    SmallIndex count;
    /* The rule where the content part begins, after the attribute part:
     * the rule reached once the attribute uses are done. 0 for grammars
     * without an attribute part. Normalization renumbers it. */
    uint32_t contentIndex;
};

/* A growable list of proto-grammars (attribute uses, group members). The
 * count is Index-wide like that of every table the DynArray operations
 * handle. */
struct ProtoGrammarArray
{
    DynArray dynArray;
    ProtoGrammar** pg;
    Index count;
};

/* An element's QName id and the index of its grammar in the schema's
 * grammar table: an element term and each member of its substitution
 * group. */
struct QNameIDGrIndx
{
    QNameID qnameId;
    Index grIndex;
};

/* ---------------------------------------------------------- records */

/* An empty proto-grammar with room for rulesDim rules (also its growth
 * chunk, at most 65535) and contentIndex 0. */
errorCode createProtoGrammar(Index rulesDim, ProtoGrammar* pg);

/* Appends an empty rule with room for prodDim productions (also its growth
 * chunk) and schema order 0. *ruleEntry is valid only until the next rule is
 * appended to the same grammar. VORX_OUT_OF_BOUND_BUFFER past
 * PROTO_GRAMMAR_MAX_RULES rules. */
errorCode addProtoRule(ProtoGrammar* pg, Index prodDim, ProtoRuleEntry** ruleEntry);

/* Appends one production. nonTermID GR_VOID_NON_TERMINAL (or the largest
 * SmallIndex) means no target; any other value must fit below the reserved
 * 24-bit values, else VORX_OUT_OF_BOUND_BUFFER (never truncated). */
errorCode addProduction(ProtoRuleEntry* ruleEntry, EventType eventType, Index typeId, QNameID qnameID,
                        SmallIndex nonTermID);

/* dest (not set up) becomes a deep copy of src, schema orders and content
 * index included. */
errorCode cloneProtoGrammar(ProtoGrammar* src, ProtoGrammar* dest);

/* Frees the production arrays of all rules, then the rule array. */
void destroyProtoGrammar(ProtoGrammar* pg);

/* Fills exiGrammar from a normalized pg, all storage from memlist; pg is
 * left unchanged. props: GR_PROP_SCHEMA_INFORMED and the content index;
 * each rule's meta: its AT-class production count and RULE_CONTAIN_EE.
 * VORX_INCONSISTENT_PROC_STATE for a grammar that still holds empty
 * transitions; VORX_OUT_OF_BOUND_BUFFER for counts beyond their fields. */
errorCode convertProtoGrammar(AllocList* memlist, ProtoGrammar* pg, EXIGrammar* exiGrammar);

/* ------------------------------------------------------ constructors */

/* EXI 1.0 §8.5.4.1.3.1: CH[typeId] to rule 1; rule 1 holds EE. */
errorCode createSimpleTypeGrammar(Index typeId, ProtoGrammar* simpleGrammar);

/* EXI 1.0 §8.5.4.1.4: AT(qname)[typeId] to rule 1, and EE unless required;
 * rule 1 holds EE. */
errorCode createAttributeUseGrammar(boolean required, Index typeId, ProtoGrammar* attrGrammar, QNameID qnameID);

/* EXI 1.0 §8.5.4.1.6: one SE(qname) per distinct entry (the element and its
 * substitution-group members), typed with the entry's grammar index, all to
 * rule 1, in the order of §8.5.4.1.6 (local name, then URI, by
 * compareQNameID); rule 1 holds EE. The caller's array is not changed. */
errorCode createElementTermGrammar(ProtoGrammar* elemGrammar, const QNameIDGrIndx* qnameGrArr, Index count,
                                   UriTable* uriTbl);

/* EXI 1.0 §8.5.4.1.7: SE(*) for an empty list or a single "##any" or
 * "##other"; otherwise one SE(uri:*) per distinct namespace, in list order.
 * A namespace missing from uriT gives VORX_UNEXPECTED_ERROR. */
errorCode createWildcardTermGrammar(String* wildcardArray, Index wildcardArraySize, UriTable* uriT,
                                    ProtoGrammar* wildcardGrammar);

/* EXI 1.0 §8.5.4.1.5: the term repeated minOccurs to maxOccurs times (-1:
 * unbounded); a maximum below the minimum gives minOccurs copies. The term
 * is not changed. Negative bounds other than an unbounded maximum give
 * VORX_UNEXPECTED_ERROR; a result beyond PROTO_GRAMMAR_MAX_RULES gives
 * VORX_OUT_OF_BOUND_BUFFER before anything is built. */
errorCode createParticleGrammar(int minOccurs, int maxOccurs, ProtoGrammar* termGrammar,
                                ProtoGrammar* particleGrammar);

/* EXI 1.0 §8.5.4.1.8.1: the members in order; null members add nothing;
 * no members give one rule holding EE. */
errorCode createSequenceModelGroupsGrammar(ProtoGrammar** grArray, unsigned int arrSize, ProtoGrammar* seqGrammar);

/* EXI 1.0 §8.5.4.1.8.2: any one of the members; no members give one rule
 * holding EE; a null member gives VORX_NULL_POINTER_REF. */
errorCode createChoiceModelGroupsGrammar(ProtoGrammarArray* pgArray, ProtoGrammar* modGrpGrammar);

/* EXI 1.0 §8.5.4.1.8.3: the members in any order, each as often as its
 * particle allows, then EE; a null member gives VORX_NULL_POINTER_REF. */
errorCode createAllModelGroupsGrammar(ProtoGrammarArray* pgArray, ProtoGrammar* modGrpGrammar);

/* EXI 1.0 §8.5.4.1.3.2: the attribute-use grammars in array order (the
 * caller sorts them, an attribute wildcard's grammar last), then the content
 * (may be null). contentIndex becomes the rule reached after the attribute
 * uses. Mixed content adds CH[untyped] to every content state; mixed
 * without a content grammar is the mixed empty content of XML Schema
 * (an empty sequence particle), which still accepts character data. The
 * inputs are not changed. */
errorCode createComplexTypeGrammar(ProtoGrammarArray* attrUseArray, ProtoGrammar* contentTypeGrammar,
                                   boolean isMixedContent, ProtoGrammar* complexGrammar);

/* The content particle of the complex ur-type (XML Schema Structures
 * §3.4.7): any element, zero or more times; its mixed content is the
 * complex type grammar's to add. */
errorCode createUrTypeContentGrammar(ProtoGrammar* content);

/* EXI 1.0 §8.5.4.1.3.2 for the complex ur-type: any attribute, mixed
 * content of any elements. */
errorCode createComplexUrTypeGrammar(ProtoGrammar* result);

/* Appends EE (no target, type id INDEX_MAX, no QName). */
errorCode addEEProduction(ProtoRuleEntry* rule);

/* left becomes left followed by right (EXI 1.0 §8.5.4.1.1): right's rules
 * are appended and every EE of left becomes an empty transition to right's
 * start. A null right leaves left unchanged. */
errorCode concatenateGrammars(ProtoGrammar* left, ProtoGrammar* right);

/* The order of names in event codes and sorted tables (EXI 1.0 §8.5.4.3,
 * §8.5.4.1.6, §8.5.1): by local name, then by URI, both as stringCompare
 * orders their texts in uriTbl; ids that uriTbl does not hold order after
 * every name, by id. */
int compareQNameID(const void* qnameID1, const void* qnameID2, UriTable* uriTbl);

/* -------------------------------------------- normalizing and storing */

/* Turns a proto-grammar into its normalized EXI grammar, in place
 * (EXI 1.0 §8.5.4.2): empty transitions are eliminated and productions with
 * the same terminal merged into union states; equivalent states are then
 * merged, except that the start rule stays a rule of its own and states of
 * the attribute part (start tag) and of the content stay apart. Rule 0 is
 * the start; the start-tag rules that hold attributes follow; then the
 * content rule (the new contentIndex), reached after the attribute uses, is
 * kept even when no declared production leads to it; content rules last.
 * Each rule's productions are left in reverse schema order, ready for
 * assignCodes. VORX_OUT_OF_BOUND_BUFFER when the result or the work needed
 * exceeds its bound; VORX_UNEXPECTED_ERROR for a target outside the
 * grammar. On failure pg is unchanged. */
errorCode normalizeProtoGrammar(ProtoGrammar* pg);

/* List order of two productions of a normalized rule, which stands in
 * reverse event-code order (EXI 1.0 §8.5.4.3): negative when p1 comes first
 * (has the higher event code). SE(qname), SE(uri:*) and the kinds that occur
 * once per rule have no order between themselves. */
int compareProductions(const Production* p1, const Production* p2, UriTable* uriTbl);

/* Sorts every rule with compareProductions, stably: AT(qname) by local name
 * then URI, AT(uri:*) by URI text; the schema order that normalization left
 * among SE productions stays. */
void assignCodes(ProtoGrammar* grammar, UriTable* uriTbl);

/* A proto-grammar made into a grammar of a schema: normalized (pg changes),
 * event codes assigned, converted from memList; GR_PROP_NILLABLE when
 * isNillable; GR_PROP_CONTENT2 when the content index is 0 or an attribute
 * production of a rule before it leads to it. pg still has to be destroyed
 * by the caller. */
errorCode buildEXIGrammar(AllocList* memList, UriTable* uriTbl, ProtoGrammar* pg, boolean isNillable,
                          EXIGrammar* exiGrammar);

/* The shared empty grammar: one rule holding EE. Copied by value into a
 * grammar table; the rule and the production stay shared and are never
 * written. Never flagged nillable or as having named subtypes: a copy that
 * needs a flag is a grammar record of its own. */
extern Production static_grammar_prod_empty;
extern GrammarRule static_grammar_rule_empty;
extern EXIGrammar static_grammar_empty;

#endif
