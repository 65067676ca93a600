/* Encoding an element whose children (or attributes) all have distinct
 * names, schema-less: every name is learned into the same rule of the
 * element's built-in grammar, so the time per event shows whether finding
 * a name's production grows with the rule. The "per_event" counter (time
 * per event) should stay flat from 10,000 to 40,000 names. */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "EXISerializer.h"
#include "encodeTarget.h"

namespace {

using encodeTarget::discard;
using encodeTarget::toString;

enum class Shape { Children, Attributes };

/* One stream: <root> with n children <n0/> ... or n attributes n0="v". */
void encodeDistinct(benchmark::State& state, Shape shape)
{
    const int n = (int)state.range(0);
    std::vector<std::string> text;
    for (int i = 0; i < n; i++)
        text.push_back("n" + std::to_string(i));
    std::vector<String> names;
    for (const std::string& t : text)
        names.push_back(toString(t));
    String empty{nullptr, 0};
    String root = toString("root");
    String value = toString("v");
    std::vector<char> buf(64 * 1024);
    size_t written = 0;
    const double events = 2.0 * n + 2;

    for (auto _ : state) {
        EXIStream strm{};
        BinaryBuffer b{buf.data(), buf.size(), 0, {discard, &written}};
        serialize.initHeader(&strm);
        errorCode err = serialize.initStream(&strm, b, nullptr);
        if (err == VORX_OK)
            err = serialize.exiHeader(&strm);
        if (err == VORX_OK)
            err = serialize.startDocument(&strm);
        EXITypeClass vt;
        if (err == VORX_OK)
            err = serialize.startElement(&strm, QName{&empty, &root, nullptr}, &vt);
        for (int i = 0; err == VORX_OK && i < n; i++) {
            QName q{&empty, &names[i], nullptr};
            if (shape == Shape::Children) {
                err = serialize.startElement(&strm, q, &vt);
                if (err == VORX_OK)
                    err = serialize.endElement(&strm);
            } else {
                err = serialize.attribute(&strm, q, TRUE, &vt);
                if (err == VORX_OK)
                    err = serialize.stringData(&strm, value);
            }
        }
        if (err == VORX_OK)
            err = serialize.endElement(&strm);
        if (err == VORX_OK)
            err = serialize.endDocument(&strm);
        serialize.closeEXIStream(&strm);
        if (err != VORX_OK) {
            state.SkipWithError("encoding failed");
            break;
        }
    }
    state.counters["per_event"] =
        benchmark::Counter(events * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DistinctChildren(benchmark::State& state) { encodeDistinct(state, Shape::Children); }
void BM_DistinctAttributes(benchmark::State& state) { encodeDistinct(state, Shape::Attributes); }

} // namespace

BENCHMARK(BM_DistinctChildren)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctAttributes)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
