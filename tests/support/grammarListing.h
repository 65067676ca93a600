#ifndef VORX_TEST_GRAMMARLISTING_H
#define VORX_TEST_GRAMMARLISTING_H

/* Schema-informed grammars as text, in the notation of the grammar cases
 * under design/grammar-cases: states named by a breadth-first walk from
 * the start, first-level productions in event-code order. Two grammars
 * that accept the same events with the same codes read alike, whatever
 * their rule numbers. */

#include <string>
#include <vector>

#include "procTypes.h"

/* An element met as the target of an SE(qname) production. */
struct ReachedElement
{
    QNameID qname;
    Index grammar;
};

/* "nillable=yes|no type-castable=yes|no" of a grammar. */
std::string describeGrammarFlags(const VORXSchema* schema, Index grammar);

/* One line per state, "start: 0 SE(urn:t a)->s1 | 1 EE", in the order the
 * states are named; the elements the productions start are appended to
 * `reached` in the order met. */
std::vector<std::string> describeGrammarStates(const VORXSchema* schema, Index grammar,
                                               std::vector<ReachedElement>* reached = nullptr);

/* The grammar of a global element, INDEX_MAX when there is none. */
Index globalElementGrammar(const VORXSchema* schema, const std::string& uri, const std::string& local);

#endif
