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
 * without calling the encoder for that event.
 *
 * `schema`, when given, is lent to the stream (initStream's schema);
 * `header` says whether the header carries the options and the cookie. */
struct ReplayHeader
{
    bool optionsDocument = false; // the options in the header, not out of band
    bool cookie = false;          // the $EXI cookie first
};

errorCode replayTrace(const std::vector<TraceEvent>& events, EXIOptions opts, std::vector<unsigned char>& out,
                      bool smallBuffer, std::string* message = nullptr, VORXSchema* schema = nullptr,
                      const ReplayHeader& header = ReplayHeader());

#endif
