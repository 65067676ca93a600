/* Decoding throughput through `parse` into counting callbacks, over a
 * generated schema-less document written with `serialize`: MB/s of the
 * equivalent XML text, events/s, and the process's peak memory. The stream
 * is read through a read callback into a 64 KiB buffer, so the decoder's
 * memory is its buffer and its string tables. */
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "expatReference.h"

namespace {

constexpr size_t TARGET_XML_BYTES = 12u << 20;
constexpr size_t BUFFER_BYTES = 64 * 1024;

/* Heap in use, the blocks malloc maps on their own included. */
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

size_t appendBytes(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    out->insert(out->end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* Writes the orders document through the serializer and counts the XML
 * text it stands for: <orders>, then orders with an id (new each time) and
 * a status (one of two), a customer from a pool of 500 in one of three
 * regions, and one to three lines with a SKU from a pool of 200, a
 * quantity and a description that is sometimes new. */
class OrdersWriter
{
public:
    std::vector<unsigned char> exi;
    std::string xml; // the same document as XML text, for the expat reference
    size_t xmlBytes = 0;
    size_t events = 0;
    size_t texts = 0; // character events among them

    size_t encoderHeapPeak = 0; // the serializer's heap, sampled every 1024 orders

    /* capacity 0 keeps the default, unbounded value partitions. */
    explicit OrdersWriter(unsigned char enumOpt, size_t targetXmlBytes = TARGET_XML_BYTES, Index capacity = 0)
    {
        std::vector<char> buf(BUFFER_BYTES);
        const size_t heapStart = heapInUse();
        serialize.initHeader(&strm_);
        strm_.header.opts.enumOpt = enumOpt;
        if (capacity != 0)
            strm_.header.opts.valuePartitionCapacity = capacity;
        BinaryBuffer b{buf.data(), buf.size(), 0, {appendBytes, &exi}};
        ok_ = serialize.initStream(&strm_, b, nullptr) == VORX_OK && serialize.exiHeader(&strm_) == VORX_OK &&
              serialize.startDocument(&strm_) == VORX_OK;
        const char* const regions[] = {"EU", "US", "APAC"};
        open("orders");
        for (unsigned i = 0; ok_ && xmlBytes < targetXmlBytes; i++) {
            if (i % 1024 == 0) {
                /* Less the document's own text and bytes, which grow with it. */
                const size_t own = xml.capacity() + exi.capacity(), now = heapInUse();
                const size_t held = now > own ? now - own : 0;
                encoderHeapPeak = std::max(encoderHeapPeak, held > heapStart ? held - heapStart : 0);
            }
            open("order");
            attribute("id", "ord-" + std::to_string(1000000 + i));
            attribute("status", i % 7 == 0 ? "closed" : "open");
            open("customer");
            attribute("region", regions[i % 3]);
            text("customer " + std::to_string((i * 7919) % 500));
            close("customer");
            for (unsigned line = 0; line <= i % 3; line++) {
                open("line");
                attribute("sku", "SKU-" + std::to_string((i * 31 + line * 17) % 200));
                attribute("qty", std::to_string(1 + (i + line) % 12));
                text(i % 4 == 0 ? "special handling for order " + std::to_string(i) : "standard item");
                close("line");
            }
            close("order");
        }
        close("orders");
        if (ok_)
            ok_ = serialize.endDocument(&strm_) == VORX_OK;
        ok_ = serialize.closeEXIStream(&strm_) == VORX_OK && ok_;
    }

    bool ok() const { return ok_; }

private:
    static String view(const std::string& s)
    {
        String out;
        asciiToString(s.c_str(), &out, nullptr, FALSE);
        return out;
    }

    void open(const std::string& name)
    {
        String uri{nullptr, 0}, ln = view(name);
        EXITypeClass vt;
        ok_ = ok_ && serialize.startElement(&strm_, QName{&uri, &ln, nullptr}, &vt) == VORX_OK;
        endTag();
        xml += "<" + name;
        tagOpen_ = true;
        xmlBytes += name.size() + 2;
        events++;
    }
    void close(const std::string& name)
    {
        ok_ = ok_ && serialize.endElement(&strm_) == VORX_OK;
        endTag();
        xml += "</" + name + ">";
        xmlBytes += name.size() + 3;
        events++;
    }
    void attribute(const std::string& name, const std::string& value)
    {
        String uri{nullptr, 0}, ln = view(name);
        EXITypeClass vt;
        ok_ = ok_ && serialize.attribute(&strm_, QName{&uri, &ln, nullptr}, TRUE, &vt) == VORX_OK &&
              serialize.stringData(&strm_, view(value)) == VORX_OK;
        xml += " " + name + "=\"" + value + "\"";
        xmlBytes += name.size() + value.size() + 4; // ' name="value"'
        events++;
    }
    void text(const std::string& value)
    {
        ok_ = ok_ && serialize.stringData(&strm_, view(value)) == VORX_OK;
        endTag();
        xml += value;
        xmlBytes += value.size();
        texts++;
        events++;
    }

    /* Closes a start tag whose attributes are written. */
    void endTag()
    {
        if (tagOpen_)
            xml += ">";
        tagOpen_ = false;
    }

    EXIStream strm_{};
    bool ok_ = true;
    bool tagOpen_ = false;
};

const OrdersWriter& stream(unsigned char enumOpt)
{
    static const OrdersWriter bitPacked(0);
    static const OrdersWriter byteAligned(ENUM_OPT_BYTE_ALIGNMENT);
    return enumOpt == 0 ? bitPacked : byteAligned;
}

/* Counts events; an attribute and its value count as one, as the writer
 * counted them. */
struct Counts
{
    size_t events = 0;
    size_t valueChars = 0;
    size_t heapPeak = 0; // heap in use, sampled every few thousand elements
};

errorCode countEvent(void* d)
{
    static_cast<Counts*>(d)->events++;
    return VORX_OK;
}
errorCode countElement(QName, void* d)
{
    Counts* c = static_cast<Counts*>(d);
    if (++c->events % 4096 == 0)
        c->heapPeak = std::max(c->heapPeak, heapInUse());
    return VORX_OK;
}
errorCode countNothing(QName, void*)
{
    return VORX_OK;
}
errorCode countValue(const String v, void* d)
{
    static_cast<Counts*>(d)->events++;
    static_cast<Counts*>(d)->valueChars += v.length;
    return VORX_OK;
}

struct MemorySource
{
    const std::vector<unsigned char>* bytes;
    size_t pos;
};

size_t readMemory(void* buf, size_t size, void* stream)
{
    MemorySource* s = static_cast<MemorySource*>(stream);
    const size_t n = std::min(size, s->bytes->size() - s->pos);
    std::memcpy(buf, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
}

long peakRssKiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/* Decodes doc; capacity 0 keeps the default value partitions. */
void decodeOrders(benchmark::State& state, const OrdersWriter& doc, unsigned char enumOpt, Index capacity = 0)
{
    if (!doc.ok()) {
        state.SkipWithError("encoding the document failed");
        return;
    }
    std::vector<char> buf(BUFFER_BYTES);
    Counts counts;
    const long rssBefore = peakRssKiB();
    size_t heapGrowth = 0;
    expatRef::Pairing pairing;
    for (auto _ : state) {
        const double t0 = expatRef::now();
        const size_t heapBefore = heapInUse();
        counts = Counts{};
        MemorySource source{&doc.exi, 0};
        Parser parser;
        BinaryBuffer b{buf.data(), buf.size(), 0, {readMemory, &source}};
        if (parse.initParser(&parser, b, &counts) != VORX_OK) {
            state.SkipWithError("initParser failed");
            break;
        }
        parser.handler.startElement = countElement;
        parser.handler.endElement = countEvent;
        parser.handler.attribute = countNothing;
        parser.handler.stringData = countValue;
        parser.strm.header.opts.enumOpt = enumOpt;
        if (capacity != 0)
            parser.strm.header.opts.valuePartitionCapacity = capacity;
        errorCode err = parse.parseHeader(&parser, TRUE);
        if (err == VORX_OK)
            err = parse.setSchema(&parser, nullptr);
        while (err == VORX_OK)
            err = parse.parseNext(&parser);
        heapGrowth = std::max(heapGrowth, counts.heapPeak > heapBefore ? counts.heapPeak - heapBefore : 0);
        parse.destroyParser(&parser);
        pairing.pass(state, expatRef::now() - t0, doc.xml);
        if (err != VORX_PARSING_COMPLETE || counts.events != doc.events) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.xmlBytes);
    state.counters["events/s"] =
        benchmark::Counter((double)doc.events * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["xml_MB"] = (double)doc.xmlBytes / 1e6;
    state.counters["exi_MB"] = (double)doc.exi.size() / 1e6;
    /* The process peak includes the writer's; the decoder's own heap is its
     * string tables (every distinct value of the document, by the default
     * unbounded options) and learned grammars, the input buffer aside. */
    state.counters["peak_rss_kB"] = (double)peakRssKiB();
    state.counters["peak_rss_growth_kB"] = (double)(peakRssKiB() - rssBefore);
    state.counters["decoder_heap_kB"] = (double)heapGrowth / 1024.0;
    state.counters["x_expat"] = pairing.ratio();
}

/* expat parsing the document's XML text into counting callbacks. */
void BM_ExpatOrders(benchmark::State& state)
{
    const OrdersWriter& doc = stream(0);
    for (auto _ : state) {
        expatRef::Counts counts;
        if (!expatRef::parse(doc.xml, &counts) || counts.events != doc.events - doc.texts) {
            state.SkipWithError("expat failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.xmlBytes);
    state.counters["xml_MB"] = (double)doc.xmlBytes / 1e6;
}

void BM_DecodeBitPacked(benchmark::State& state) { decodeOrders(state, stream(0), 0); }
void BM_DecodeByteAligned(benchmark::State& state)
{
    decodeOrders(state, stream(ENUM_OPT_BYTE_ALIGNMENT), ENUM_OPT_BYTE_ALIGNMENT);
}

/* The encoder's and the decoder's heap with bounded value partitions, on
 * the same document at two lengths: the value table stays at its capacity,
 * so any growth between the two lines is storage that follows the length. */
constexpr Index BOUNDED_CAPACITY = 4096;

void BM_BoundedValuesHeap(benchmark::State& state)
{
    const size_t xmlMiB = (size_t)state.range(0);
    /* malloc's per-thread caches keep small freed blocks, which its counts
     * report as in use: a first stream fills them, so that the two streams
     * measured start alike. */
    static const OrdersWriter warmUp(0, 1u << 20, BOUNDED_CAPACITY);
    static const OrdersWriter shortDoc(0, 3u << 20, BOUNDED_CAPACITY);
    static const OrdersWriter longDoc(0, 12u << 20, BOUNDED_CAPACITY);
    const OrdersWriter& doc = xmlMiB <= 3 ? shortDoc : longDoc;
    decodeOrders(state, doc, 0, BOUNDED_CAPACITY);
    state.counters["encoder_heap_kB"] = (double)doc.encoderHeapPeak / 1024.0;
}

BENCHMARK(BM_ExpatOrders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBitPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeByteAligned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundedValuesHeap)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace
