#ifndef VORX_GRAMMARS_H
#define VORX_GRAMMARS_H

#include "procTypes.h"

/* Growable rules of a built-in element grammar grow by this many
 * productions at a time. */
#define DEFAULT_PROD_ARRAY_DIM 10

/* The grammar a stack node names: the schema's document (or fragment)
 * grammar for GRAMMAR_ID_DOCUMENT, else an entry of the grammar table. Null
 * for an index past the table. The address is good only until the next
 * append to the grammar table: keep the index, not the pointer. */
inline EXIGrammar* getGrammarByIndex(VORXSchema* schema, Index grammar)
{
    if (grammar == GRAMMAR_ID_DOCUMENT)
        return &schema->docGrammar;
    if (grammar >= schema->grammarTable.count)
        return nullptr;
    return &schema->grammarTable.grammar[grammar];
}

/* The grammar on top of a stream's grammar stack, which must not be empty. */
inline EXIGrammar* currentGrammar(EXIStream* strm)
{
    return getGrammarByIndex(strm->schema, strm->gStack->grammar);
}

/* The document grammar of EXI 1.0 §8.4.1 (DocContent and DocEnd; SD is
 * implicit) into schema->docGrammar, from the schema's allocation list.
 * elQnameArr null means no list of global elements. */
errorCode createDocGrammar(VORXSchema* schema, QNameID* elQnameArr, Index qnameCount);

/* The fragment grammar of EXI 1.0 §8.4.2 into schema->docGrammar. Its one
 * rule is a DynGrammarRule (prodDim = the capacity of its productions) so
 * that the codec can learn top-level elements in it; rule and productions
 * come from the schema's allocation list. */
errorCode createFragmentGrammar(VORXSchema* schema, QNameID* elQnameArr, Index qnameCount);

/* An empty built-in element grammar (EXI 1.0 §8.4.3) whose rules are
 * DynGrammarRule records; rules and productions come from the heap and
 * belong to whoever stores the grammar. */
errorCode createBuiltInElementGrammar(EXIGrammar* elementGrammar);

/* Appends a learned production, which takes event code 0. qnameId may be
 * null for a production without a QName. */
errorCode insertZeroProduction(DynGrammarRule* rule, EventType eventType, SmallIndex nonTermID,
                               QNameID* qnameId);

/* grammar is an index into schema->grammarTable or GRAMMAR_ID_DOCUMENT. */
errorCode pushGrammar(EXIGrammarStack** gStack, QNameID currQNameID, Index grammar);
void popGrammar(EXIGrammarStack** gStack);

/* Width of the first event-code part of a rule of the grammar on top of the
 * stream's stack, counting the escape code when a second level exists. */
unsigned int getBitsFirstPartCode(EXIStream* strm, Index prodCount, SmallIndex currentRuleIndx);
/* The same width for a grammar already at hand. */
unsigned int firstPartCodeBits(const EXIStream* strm, const EXIGrammar* grammar, Index prodCount, SmallIndex rule);

/* Debug printing. */
errorCode printGrammarRule(SmallIndex nonTermID, GrammarRule* rule, VORXSchema* schema);
void writeValueTypeString(EXIType exiType);

#endif
