#ifndef VORX_TEST_TRACEREPLAYER_H
#define VORX_TEST_TRACEREPLAYER_H

#include <string>
#include <vector>

#include "procTypes.h"
#include "traceFormat.h"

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
 * without calling the encoder for that event. */
errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, std::vector<unsigned char>& out,
                      bool smallBuffer, std::string* message = nullptr);

/* As replayTrace over the large buffer, but the header carries the options
 * as an options document, as a stream that states its own options does. */
errorCode replayTraceWithHeaderOptions(const std::vector<TraceEvent>& events, EXIOptions opts,
                                       std::vector<unsigned char>& out, std::string* message = nullptr);

#endif
