#ifndef VORX_TEST_XMLFIXTURE_H
#define VORX_TEST_XMLFIXTURE_H

/* Test fixtures kept as readable XML text and encoded when a test runs.
 *
 * The XML is read with expat (namespace processing on, prefixes as written)
 * into trace events, which replayTrace pushes through `serialize`:
 *
 *  - SE carries the element's prefix as written; its namespace declarations
 *    follow it as NS events in document order, the one that declares the
 *    element's own prefix with local-element-ns 1; then the attributes,
 *    xsi:type first, then xsi:nil, then the others in document order.
 *  - Text is one CH event per run between two tags. A run of white space
 *    alone is dropped unless it is the whole content of an element.
 *  - Comments, processing instructions and the DOCTYPE are not encoded.
 *
 * Nothing is ever fetched: no external DTD subset, no external parameter or
 * general entity is loaded; a document that refers to an external entity or
 * to one it does not declare internally is refused. */

#include <string>
#include <vector>

#include "procTypes.h"
#include "traceFormat.h"

/* XML text to the events described above. False, with the reason in
 * *error, for a document expat rejects or one that uses an entity it does
 * not declare. */
bool xmlToTrace(const std::string& xml, std::vector<TraceEvent>& events, std::string* error);

/* XML text to an EXI stream with the header byte 0x80 (options out of
 * band). Of `opts` the stream takes what replayTrace takes: enumOpt,
 * preserve, valueMaxLength, valuePartitionCapacity and schemaIDMode. A
 * document that cannot be read gives VORX_INVALID_EXI_INPUT; otherwise the
 * encoder's first failure. *message says what failed. */
errorCode encodeXmlFixture(const std::string& xml, const EXIOptions& opts, std::vector<unsigned char>& out,
                           std::string* message = nullptr);

/* The form in which schema documents are read here: Preserve.prefixes,
 * all other options at their defaults. */
EXIOptions schemaDocumentOptions();

/* An XML Schema document as a stream of that form; an encoding failure is
 * a test failure (ADD_FAILURE) and gives an empty vector. */
std::vector<unsigned char> encodeSchemaFixture(const std::string& xsd);

#endif
