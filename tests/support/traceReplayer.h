#ifndef VORX_TEST_TRACEREPLAYER_H
#define VORX_TEST_TRACEREPLAYER_H

#include <string>
#include <vector>

#include "procTypes.h"
#include "traceFormat.h"
#include "traceWriter.h"

/* Encodes a trace through `serialize` into `out`: header without options
 * (the options are out of band), then one operation per event, then
 * closeEXIStream. Of `opts` it takes enumOpt, preserve, valueMaxLength,
 * valuePartitionCapacity and schemaIDMode; the rest stay at their defaults.
 *
 * The stream works over a 64-byte buffer (smallBuffer), so that it drains
 * through the write callback in mid-document, or over one larger than any
 * corpus stream. Values go through stringData, except the QName value of
 * xsi:type, which goes through qnameData.
 *
 * Returns the first code that is not VORX_OK (the stream is closed all the
 * same); *message then names the failing event by its index (0-based) and
 * line. A trace the replayer cannot map (an xsi:type value `{...` without
 * `}`; CM/PI/DT/ER) gives VORX_INVALID_EXI_INPUT or VORX_NOT_IMPLEMENTED_YET
 * without calling the encoder for that event.
 *
 * `schema`, when given, is lent to the stream (initStream's schema); with
 * it, or with schemaIDMode SCHEMA_ID_EMPTY (the built-in types), values are
 * typed as the overload below says. `header` says whether the header
 * carries the options and the cookie. */
struct ReplayHeader
{
    bool optionsDocument = false; // the options in the header, not out of band
    bool cookie = false;          // the $EXI cookie first
};

errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, std::vector<unsigned char>& out,
                      bool smallBuffer, std::string* message = nullptr, VORXSchema* schema = nullptr,
                      const ReplayHeader& header = ReplayHeader());

/* The same against a schema record (borrowed; null: as above). Values then
 * go to the typed operation that their production's type asks for, parsed
 * from the lexical form; a value its type cannot hold goes as an untyped
 * string. Binary values are read in binaryForm. */
errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, VORXSchema* schema,
                      BinaryForm binaryForm, std::vector<unsigned char>& out, bool smallBuffer,
                      std::string* message = nullptr, const ReplayHeader& header = ReplayHeader());

#endif
