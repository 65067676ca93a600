/* Schema-informed coding next to schema-less coding of the same generated
 * document of a few megabytes: encoding through `serialize` with typed
 * values against a small generated schema, and decoding through `parse`.
 * The schema document itself is written here through the serializer. */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"
#include "grammarGenerator.h"

namespace {

// Writes the same kind of record document with and without a schema and times both encoding and
// decoding. Writer wraps the serializer and keeps one success flag, which schemaDocument and
// writeDocument turn into an empty vector on failure. smallSchema encodes the schema document,
// generates grammars from it on first use and keeps them for the later benchmarks. encode times
// writeDocument as a whole, while decode writes the stream once and times just the parsing, with
// callbacks that ignore what they get.
const char* const XSD = "http://www.w3.org/2001/XMLSchema";

// The result points into s and owns nothing, so s must outlive each use of it. An empty string
// becomes a null pointer with length 0.
String view(const std::string& s)
{
    return String{s.empty() ? nullptr : const_cast<CharType*>(s.data()), s.size()};
}

size_t collect(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<char>*>(stream);
    out->insert(out->end(), static_cast<char*>(buf), static_cast<char*>(buf) + size);
    return size;
}

/* One stream written through `serialize` into a byte vector. */
class Writer
{
public:
    Writer(unsigned char enumOpt, unsigned char preserve, VORXSchema* schema)
    {
        serialize.initHeader(&strm_);
        strm_.header.opts.enumOpt = enumOpt;
        strm_.header.opts.preserve = preserve;
        // The buffer carries pointers to the members buffer_ and bytes, so a Writer must stay in
        // place while its stream is open.
        BinaryBuffer b{buffer_, sizeof buffer_, 0, {&collect, &bytes}};
        ok = serialize.initStream(&strm_, b, schema) == VORX_OK && serialize.exiHeader(&strm_) == VORX_OK &&
             serialize.startDocument(&strm_) == VORX_OK;
    }
    // The output is complete only after this call, since up to 4096 bytes may still wait in
    // buffer_.
    void finish()
    {
        ok = ok && serialize.endDocument(&strm_) == VORX_OK;
        // The close comes first in the condition, so it runs even when an earlier call has failed.
        ok = serialize.closeEXIStream(&strm_) == VORX_OK && ok;
    }
    void se(const std::string& uri, const std::string& local, const char* prefix = nullptr)
    {
        // A named local, because p points into it until startElement returns. Without a prefix the
        // QName gets a null pointer, not an empty string.
        const std::string pfx = prefix ? prefix : "";
        String u = view(uri), l = view(local), p = view(pfx);
        EXITypeClass vt;
        // Once ok is false the serializer is no longer called, so callers can write a whole
        // document and test ok once at the end.
        ok = ok && serialize.startElement(&strm_, QName{&u, &l, prefix ? &p : nullptr}, &vt) == VORX_OK;
    }
    void ee() { ok = ok && serialize.endElement(&strm_) == VORX_OK; }
    void ns(const std::string& uri, const std::string& prefix)
    {
        ok = ok && serialize.namespaceDeclaration(&strm_, view(uri), view(prefix), TRUE) == VORX_OK;
    }
    void at(const std::string& local, const std::string& value, const char* prefix = nullptr)
    {
        const std::string pfx = prefix ? prefix : "";
        String u{nullptr, 0}, l = view(local), p = view(pfx);
        EXITypeClass vt;
        ok = ok && serialize.attribute(&strm_, QName{&u, &l, prefix ? &p : nullptr}, TRUE, &vt) == VORX_OK &&
             serialize.stringData(&strm_, view(value)) == VORX_OK;
    }
    // Passes the value as an integer, for an attribute that the schema declares with an integer
    // type.
    void atInt(const std::string& local, Integer value)
    {
        String u{nullptr, 0}, l = view(local);
        EXITypeClass vt;
        ok = ok && serialize.attribute(&strm_, QName{&u, &l, nullptr}, TRUE, &vt) == VORX_OK &&
             serialize.intData(&strm_, value) == VORX_OK;
    }
    void text(const std::string& value) { ok = ok && serialize.stringData(&strm_, view(value)) == VORX_OK; }
    void decimal(Decimal d) { ok = ok && serialize.decimalData(&strm_, d) == VORX_OK; }

    std::vector<char> bytes;
    bool ok = true;

private:
    EXIStream strm_{};
    char buffer_[4096];
};

/* The schema of the document: a feed of records, each with an unsigned id,
 * a decimal reading, an enumerated status and a note. */
std::vector<char> schemaDocument()
{
    Writer w(0, PRESERVE_PREFIXES, nullptr);
    auto xs = [&](const char* local) { w.se(XSD, local, "xs"); };
    // The schema sets no target namespace, so its elements have none, which is why writeDocument
    // passes an empty uri.
    xs("schema");
    // The declaration has to follow its start tag directly, before any attribute or child. The
    // values such as xs:decimal below depend on this prefix.
    w.ns(XSD, "xs");
    xs("element");
    w.at("name", "feed");
    xs("complexType");
    xs("sequence");
    xs("element");
    w.at("name", "record");
    w.at("maxOccurs", "unbounded");
    xs("complexType");
    xs("sequence");
    xs("element");
    w.at("name", "reading");
    w.at("type", "xs:decimal");
    w.ee();
    xs("element");
    w.at("name", "status");
    xs("simpleType");
    xs("restriction");
    w.at("base", "xs:string");
    for (const char* v : {"ok", "warn", "fail"}) {
        xs("enumeration");
        w.at("value", v);
        w.ee();
    }
    // These three close the restriction, the simpleType and the status element.
    w.ee();
    w.ee();
    w.ee();
    xs("element");
    w.at("name", "note");
    w.at("type", "xs:string");
    w.ee();
    w.ee(); // sequence
    // In a complexType, attributes are declared after the content model, so this follows the inner
    // sequence.
    xs("attribute");
    w.at("name", "id");
    w.at("type", "xs:unsignedInt");
    w.ee();
    w.ee(); // complexType
    w.ee(); // record
    // This and the next call close the outer sequence and complexType.
    w.ee();
    w.ee();
    w.ee(); // feed
    w.ee(); // schema
    w.finish();
    return w.ok ? w.bytes : std::vector<char>();
}

constexpr int RECORDS = 60000; // about 5 MB of XML text

// A null schema gives the schema-less form. The children must come in the order of the schema's
// sequence: reading, status, note.
std::vector<char> writeDocument(VORXSchema* schema)
{
    Writer w(0, 0, schema);
    const char* const status[] = {"ok", "warn", "fail"};
    w.se("", "feed");
    for (int i = 0; i < RECORDS; i++) {
        w.se("", "record");
        // The value is the mantissa times ten to the power -2: i = 3 gives mantissa 111, or 1.11.
        // The remainder keeps readings below 1000.
        const Decimal reading{(i * 37) % 100000, -2};
        // With a schema, id and reading go out as typed values; without one, nothing declares a
        // type and they are written as strings.
        if (schema != nullptr) {
            w.atInt("id", 100000 + i);
            w.se("", "reading");
            w.decimal(reading);
        } else {
            w.at("id", std::to_string(100000 + i));
            w.se("", "reading");
            w.text(std::to_string(reading.mantissa / 100) + "." + std::to_string(reading.mantissa % 100));
        }
        w.ee();
        w.se("", "status");
        // Cycles through the same three texts that the schema enumerates; the two lists have to
        // agree.
        w.text(status[i % 3]);
        w.ee();
        w.se("", "note");
        // One record in five shares a note, the others each bring a new string: 12000 against
        // 48000 over the document.
        w.text(i % 5 == 0 ? std::string("calibration due") : "nominal sample " + std::to_string(i));
        w.ee();
        w.ee();
    }
    w.ee();
    w.finish();
    return w.ok ? w.bytes : std::vector<char>();
}

struct GeneratedSchema
{
    VORXSchema schema{};
    bool ok = false;
    GeneratedSchema()
    {
        std::vector<char> doc = schemaDocument();
        BinaryBuffer b{doc.data(), doc.size(), doc.size(), {nullptr, nullptr}};
        EXIOptions opts;
        makeDefaultOpts(&opts);
        // Matches the option schemaDocument wrote with; EXI options shape the grammars, so both
        // sides need the same ones.
        opts.preserve = PRESERVE_PREFIXES;
        const errorCode err = doc.empty() ? VORX_UNEXPECTED_ERROR
                                          : generateSchemaInformedGrammars(&b, 1, SCHEMA_FORMAT_XSD_EXI, &opts,
                                                                           &schema, nullptr);
        ok = err == VORX_OK;
    }
    // Runs whether or not generation succeeded, which is why schema is value-initialised above.
    ~GeneratedSchema() { destroySchema(&schema); }
};

GeneratedSchema& smallSchema()
{
    // Built on the first call, which encode and decode make before their timed loops, so no pass
    // includes schema generation.
    static GeneratedSchema s;
    return s;
}

void encode(benchmark::State& state, bool informed)
{
    VORXSchema* schema = informed ? &smallSchema().schema : nullptr;
    if (informed && !smallSchema().ok) {
        state.SkipWithError("schema generation failed");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // The time covers building the strings and collecting the output as well as the
        // serializer's own work.
        std::vector<char> out = writeDocument(schema);
        if (out.empty()) {
            state.SkipWithError("encoding failed");
            return;
        }
        bytes = out.size();
    }
    state.counters["streamKB"] = (double)bytes / 1024.0;
    state.counters["records/s"] = benchmark::Counter((double)RECORDS * state.iterations(), benchmark::Counter::kIsRate);
}

// This callback and those below return VORX_OK to let parsing go on.
errorCode ignoreQName(QName, void*)
{
    return VORX_OK;
}
errorCode ignore(void*)
{
    return VORX_OK;
}
errorCode ignoreString(const String, void*)
{
    return VORX_OK;
}
errorCode ignoreInt(Integer, void*)
{
    return VORX_OK;
}
errorCode ignoreDecimal(Decimal, void*)
{
    return VORX_OK;
}

void decode(benchmark::State& state, bool informed)
{
    VORXSchema* schema = informed ? &smallSchema().schema : nullptr;
    if (informed && !smallSchema().ok) {
        state.SkipWithError("schema generation failed");
        return;
    }
    std::vector<char> stream = writeDocument(schema);
    if (stream.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        Parser parser;
        // Each pass starts a new buffer over the same bytes, with the full length already present
        // and no read callback.
        BinaryBuffer b{stream.data(), stream.size(), stream.size(), {nullptr, nullptr}};
        if (parse.initParser(&parser, b, nullptr) != VORX_OK) {
            state.SkipWithError("initParser failed");
            return;
        }
        parser.handler.startElement = ignoreQName;
        parser.handler.attribute = ignoreQName;
        parser.handler.endElement = ignore;
        parser.handler.stringData = ignoreString;
        // The schema-informed stream delivers id here and reading to decimalData; in the
        // schema-less one both arrive as strings.
        parser.handler.intData = ignoreInt;
        parser.handler.decimalData = ignoreDecimal;
        errorCode err = parse.parseHeader(&parser, TRUE);
        // The schema is set after the header and before the first event; null selects schema-less
        // decoding.
        if (err == VORX_OK)
            err = parse.setSchema(&parser, schema);
        while (err == VORX_OK)
            err = parse.parseNext(&parser);
        // Comes before the check, so the parser is released on failure too. The loop ends on the
        // first code other than VORX_OK, and only VORX_PARSING_COMPLETE means the document was
        // read to its end.
        parse.destroyParser(&parser);
        if (err != VORX_PARSING_COMPLETE) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["records/s"] = benchmark::Counter((double)RECORDS * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(encode, schemaLess, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, schemaInformed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, schemaLess, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, schemaInformed, true)->Unit(benchmark::kMillisecond);
