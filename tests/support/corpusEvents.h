#ifndef VORX_TEST_CORPUSEVENTS_H
#define VORX_TEST_CORPUSEVENTS_H

/* Decoded events against a corpus trace. The decoder's callbacks give
 * binary bytes without their type and the trace writer writes them in
 * base64, where a trace writes a hexBinary value in hex: a decoded value
 * matches the trace's when it is the same text, or base64 of the bytes the
 * trace's hex gives. */

#include <string>
#include <vector>

#include "traceFormat.h"

bool sameCorpusEvent(const TraceEvent& got, const TraceEvent& want);
bool sameCorpusEvents(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want);
/* The first line where they differ, as a failure names it; empty when the
 * same. */
std::string firstCorpusDifference(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want);
/* Decoded events that sameCorpusEvents finds the same as the trace, each
 * value in the trace's lexical form: the form its type is read in when the
 * events are encoded again. */
std::vector<TraceEvent> inTraceForms(const std::vector<TraceEvent>& decoded, const std::vector<TraceEvent>& trace);

#endif
