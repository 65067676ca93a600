/*
 * Compares decoded events with a trace pair by pair. The list comparison only asks whether a first
 * difference exists, so the verdict and the message can't disagree. Rewriting into trace forms
 * rests on the same pair test.
 */
#include "corpusEvents.h"

#include <algorithm>

#include "lexicalValues.h"

bool sameCorpusEvent(const TraceEvent& got, const TraceEvent& want)
{
    if (got == want)
        return true;
    std::vector<unsigned char> a, b;
    // The form is fixed by side: got is read as base64, want as hex. "q83v" and "ABCDEF" both give
    // AB CD EF and match; swapped, they don't.
    if (!parseBinaryLexical(got.value, BinaryForm::BASE64, &a) || !parseBinaryLexical(want.value, BinaryForm::HEX, &b) ||
        a != b)
        return false;
    // With the trace's text in place of the value, equality judges the remaining fields, so an AT
    // never matches a CH.
    TraceEvent g = got;
    g.value = want.value;
    return g == want;
}

bool sameCorpusEvents(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want)
{
    return firstCorpusDifference(got, want).empty();
}

std::string firstCorpusDifference(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want)
{
    for (size_t i = 0; i < std::max(got.size(), want.size()); i++) {
        if (i >= got.size())
            return "line " + std::to_string(i + 1) + ": missing " + formatTraceEvent(want[i]);
        if (i >= want.size())
            return "line " + std::to_string(i + 1) + ": extra " + formatTraceEvent(got[i]);
        if (!sameCorpusEvent(got[i], want[i]))
            return "line " + std::to_string(i + 1) + ": got " + formatTraceEvent(got[i]) + ", want " +
                   formatTraceEvent(want[i]);
    }
    return "";
}

std::vector<TraceEvent> inTraceForms(const std::vector<TraceEvent>& decoded, const std::vector<TraceEvent>& trace)
{
    std::vector<TraceEvent> events = decoded;
    // Events past the end of the trace stay as decoded.
    for (size_t i = 0; i < events.size() && i < trace.size(); i++)
        if (events[i] != trace[i] && sameCorpusEvent(events[i], trace[i]))
            events[i].value = trace[i].value;
    return events;
}
