/* The reference every throughput benchmark compares against: expat parsing
 * the same document's XML text into counting callbacks like the ones the
 * decoder benchmarks use. A benchmark reports `x_expat`, expat's best time
 * for one parse over its own best time for one pass, expat parsing once
 * after each pass, so every run prints the ratio whatever the load. */
#ifndef VORX_BENCH_EXPAT_REFERENCE_H
#define VORX_BENCH_EXPAT_REFERENCE_H

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace expatRef {

struct Counts
{
    size_t events = 0;
    size_t valueChars = 0;
};

inline void XMLCALL onStart(void* d, const XML_Char*, const XML_Char** atts)
{
    Counts* c = static_cast<Counts*>(d);
    c->events++;
    for (; atts[0] != nullptr; atts += 2) {
        c->events++;
        c->valueChars += std::char_traits<char>::length(atts[1]);
    }
}
inline void XMLCALL onEnd(void* d, const XML_Char*)
{
    static_cast<Counts*>(d)->events++;
}
inline void XMLCALL onText(void* d, const XML_Char*, int len)
{
    static_cast<Counts*>(d)->valueChars += (size_t)len;
}

/* One parse of the whole text; false when expat rejects it. */
inline bool parse(const std::string& xml, Counts* counts)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr)
        return false;
    XML_SetUserData(p, counts);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    const bool ok = XML_Parse(p, xml.data(), (int)xml.size(), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The seconds of one expat parse of the text; 0 when expat rejects it. */
inline double timeParse(const std::string& xml)
{
    Counts c;
    const double t0 = now();
    if (!parse(xml, &c))
        return 0;
    return now() - t0;
}

/* Pairs every pass of a benchmark with one expat parse of the same text,
 * outside the benchmark's timing, so that both bests come from the same
 * moments of a shared machine's load. */
struct Pairing
{
    double best = 1e30;      // the benchmark's best pass
    double expatBest = 1e30; // expat's best parse

    template <typename State>
    void pass(State& state, double seconds, const std::string& xml)
    {
        best = std::min(best, seconds);
        state.PauseTiming();
        expatBest = std::min(expatBest, timeParse(xml));
        state.ResumeTiming();
    }
    double ratio() const { return best < 1e30 ? expatBest / best : 0; }
};

} // namespace expatRef

#endif
