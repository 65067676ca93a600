/* Encoding throughput through `serialize` over a generated schema-less
 * document: MB/s of the equivalent XML text and events/s. */
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EXISerializer.h"
#include "encodeTarget.h"
#include "expatReference.h"

namespace {

// An attribute and its value are one event here, although the encoder needs two calls for it; an
// element's text is an event of its own.
enum class Kind { SE, EE, AT, CH };

struct Event
{
    Kind kind;
    // CH events store 0, which never reaches the output but must stay a valid index, because
    // names[e.name] is evaluated for them as well.
    int name;  // index into the name list
    int value; // index into the value list, -1 for none
};

/* A document of records: nested elements with attributes, values that
 * repeat (codes, flags) and values that are new each time (ids, text). */
struct Document
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<Event> events;
    size_t xmlBytes = 0;

    // Adds whole records until xmlBytes reaches the target, so the text may overshoot it by less
    // than one record; a target of 13 or less gives the root element alone.
    explicit Document(size_t targetXmlBytes)
    {
        // The order is fixed: the events below refer to these names by literal index, and
        // xmlSizeOfLastRecord finds a record by index 1.
        names = {"feed", "record", "id", "sensor", "reading", "unit", "status", "note", "kind", "ts"};
        // Appends without looking for duplicates, so equal text can sit at several indexes; the
        // codes below are shared by reusing their index.
        auto value = [&](const std::string& v) {
            values.push_back(v);
            return (int)values.size() - 1;
        };
        const int unitValues[] = {value("C"), value("F"), value("K")};
        const int statusValues[] = {value("ok"), value("warn"), value("fail")};
        events.push_back({Kind::SE, 0, -1});
        // The lengths of <feed> and </feed>, counted up front so that the loop compares the target
        // with the complete text.
        xmlBytes += 6 + 7;
        for (int i = 0; xmlBytes < targetXmlBytes; i++) {
            const int id = value(std::to_string(100000 + i));
            // The parts are not zero-padded: i = 61 gives "2026-12-21T10:1:5". The text repeats
            // every 420 records.
            const int ts = value("2026-12-21T10:" + std::to_string(i % 60) + ":" + std::to_string(i % 7));
            // For i = 28 this is 1036 % 1000 and 28 % 10, "36.8"; the text repeats every 1000
            // records.
            const int reading = value(std::to_string((i * 37) % 1000) + "." + std::to_string(i % 10));
            const int note = value(i % 5 == 0 ? "calibration due" : "nominal sample " + std::to_string(i));
            events.push_back({Kind::SE, 1, -1});
            events.push_back({Kind::AT, 2, id});
            events.push_back({Kind::AT, 9, ts});
            events.push_back({Kind::SE, 3, -1});
            events.push_back({Kind::AT, 8, statusValues[i % 2]});
            events.push_back({Kind::SE, 4, -1});
            events.push_back({Kind::AT, 5, unitValues[i % 3]});
            events.push_back({Kind::CH, 0, reading});
            events.push_back({Kind::EE, 4, -1});
            events.push_back({Kind::SE, 6, -1});
            events.push_back({Kind::CH, 0, statusValues[i % 3]});
            events.push_back({Kind::EE, 6, -1});
            events.push_back({Kind::EE, 3, -1});
            events.push_back({Kind::SE, 7, -1});
            events.push_back({Kind::CH, 0, note});
            events.push_back({Kind::EE, 7, -1});
            events.push_back({Kind::EE, 1, -1});
            // Must follow the record's last event and run once per record, since it measures from
            // the latest record start to the end of the list.
            xmlBytes += xmlSizeOfLastRecord();
        }
        events.push_back({Kind::EE, 0, -1});
    }

    /* The events as XML text, for the expat reference. */
    std::string xml() const
    {
        std::string out;
        // A start tag stays open until the next event that is not an attribute, because its
        // attributes arrive as later events. An element without content therefore becomes <x></x>,
        // the form the size count assumes.
        bool tagOpen = false;
        for (const Event& e : events) {
            if (e.kind != Kind::AT && tagOpen) {
                out += '>';
                tagOpen = false;
            }
            switch (e.kind) {
            case Kind::SE: out += '<' + names[e.name]; tagOpen = true; break;
            case Kind::EE: out += "</" + names[e.name] + '>'; break;
            case Kind::AT: out += ' ' + names[e.name] + "=\"" + values[e.value] + '"'; break;
            case Kind::CH: out += values[e.value]; break;
            }
        }
        return out;
    }

    /* The XML text of the record just added: tags, attributes and text. */
    size_t xmlSizeOfLastRecord() const
    {
        // Scans back to the latest record start, leaving i one past it. Without a record, i - 1
        // wraps to the largest size_t, the second loop does not run and the result is 0.
        size_t n = 0;
        size_t i = events.size();
        while (i > 0 && !(events[i - 1].kind == Kind::SE && events[i - 1].name == 1))
            i--;
        for (i = i - 1; i < events.size(); i++) {
            const Event& e = events[i];
            const size_t nameLen = names[e.name].size();
            switch (e.kind) {
            case Kind::SE: n += nameLen + 2; break;
            case Kind::EE: n += nameLen + 3; break;
            // The 4 is the space, the equals sign and two quotes: id="100000" takes 2 + 6 + 4 = 12
            // bytes.
            case Kind::AT: n += nameLen + values[e.value].size() + 4; break;
            case Kind::CH: n += values[e.value].size(); break;
            }
        }
        return n;
    }
};

const Document& document()
{
    // Built on the first call and shared by the benchmarks, which fetch it before their timed
    // loops.
    static const Document doc(10u << 20);
    return doc;
}

using encodeTarget::discard;
using encodeTarget::toString;

/* valuePartitionCapacity 0 leaves the default, an unbounded partition. */
void encodeDocument(benchmark::State& state, unsigned char enumOpt, Index valuePartitionCapacity = 0)
{
    const Document& doc = document();
    // Converted ahead of the loop, in the document's order, so that an event's indexes work here
    // unchanged and the conversion is not timed.
    std::vector<String> names, values;
    for (const std::string& n : doc.names)
        names.push_back(toString(n));
    for (const std::string& v : doc.values)
        values.push_back(toString(v));
    String empty{nullptr, 0};
    std::vector<char> buf(64 * 1024);
    // Grows over all passes, as discard only adds to it; the exi_bytes counter divides it by the
    // number of passes.
    size_t written = 0;
    static const std::string xml = doc.xml();
    expatRef::Pairing pairing;

    for (auto _ : state) {
        // Taken before the stream is set up, so a pass covers set-up, events and closing, as the
        // benchmark's own timing does.
        const double t0 = expatRef::now();
        EXIStream strm{};
        BinaryBuffer b{buf.data(), buf.size(), 0, {discard, &written}};
        serialize.initHeader(&strm);
        strm.header.opts.enumOpt = enumOpt;
        if (valuePartitionCapacity != 0)
            strm.header.opts.valuePartitionCapacity = valuePartitionCapacity;
        if (serialize.initStream(&strm, b, nullptr) != VORX_OK || serialize.exiHeader(&strm) != VORX_OK) {
            state.SkipWithError("set-up failed");
            break;
        }
        serialize.startDocument(&strm);
        EXITypeClass vt;
        errorCode err = VORX_OK;
        for (const Event& e : doc.events) {
            QName q{&empty, &names[e.name], nullptr};
            switch (e.kind) {
            case Kind::SE: err = serialize.startElement(&strm, q, &vt); break;
            case Kind::EE: err = serialize.endElement(&strm); break;
            case Kind::AT:
                err = serialize.attribute(&strm, q, TRUE, &vt);
                if (err == VORX_OK)
                    err = serialize.stringData(&strm, values[e.value]);
                break;
            case Kind::CH: err = serialize.stringData(&strm, values[e.value]); break;
            }
            // Placed after the switch because a break inside it would leave only the switch; here
            // it ends the event loop, and the stream is still closed below.
            if (err != VORX_OK)
                break;
        }
        if (err == VORX_OK)
            err = serialize.endDocument(&strm);
        serialize.closeEXIStream(&strm);
        // The elapsed time is evaluated before pass() runs, so the expat parse inside it is not
        // part of the figure.
        pairing.pass(state, expatRef::now() - t0, xml);
        if (err != VORX_OK) {
            state.SkipWithError("encoding failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.xmlBytes);
    state.counters["events/s"] =
        benchmark::Counter((double)doc.events.size() * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["exi_bytes"] = (double)written / (double)(state.iterations() ? state.iterations() : 1);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark of the whole process: it includes the document, its XML text and any
    // benchmark run earlier, and never falls.
    state.counters["peak_rss_kB"] = (double)usage.ru_maxrss;
    state.counters["x_expat"] = pairing.ratio();
}

/* expat parsing the document's XML text into counting callbacks. */
void BM_ExpatRecords(benchmark::State& state)
{
    const Document& doc = document();
    // Built outside the loop, so only parsing is timed.
    const std::string xml = doc.xml();
    for (auto _ : state) {
        expatRef::Counts counts;
        if (!expatRef::parse(xml, &counts)) {
            state.SkipWithError("expat failed");
            break;
        }
    }
    // The same byte count as the encoders report, which makes the MB/s figures comparable.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.xmlBytes);
}

void BM_EncodeBitPacked(benchmark::State& state) { encodeDocument(state, 0); }
void BM_EncodeByteAligned(benchmark::State& state) { encodeDocument(state, ENUM_OPT_BYTE_ALIGNMENT); }
/* A bounded partition wraps: every new value replaces the oldest, whose
 * hash entry goes (EXI 1.0 §7.3.3). */
void BM_EncodeBoundedPartition(benchmark::State& state) { encodeDocument(state, 0, 4096); }

BENCHMARK(BM_ExpatRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBitPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeByteAligned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBoundedPartition)->Unit(benchmark::kMillisecond);

} // namespace
