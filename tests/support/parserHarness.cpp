/*
 * Runs a byte stream through the parser and gathers what comes out: the result code, trace events,
 * callbacks as text and any protocol error. decodeStream prepares the buffer for the chosen feed,
 * then calls initParser, parseHeader, setSchema and parseNext in that order, the last one
 * repeatedly until it returns something other than VORX_OK. Callbacks reach a Recorder, which
 * notes the call and in general passes it to a TraceWriter. describeStreamTables works on a stream
 * alone, so the inspect hook can use it while the parser still exists.
 */
#include "parserHarness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sTables.h"

QuietStdout::QuietStdout()
{
    // Text already buffered is flushed to the real stdout first; otherwise it would end up in
    // /dev/null later.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
}

QuietStdout::~QuietStdout()
{
    // What was printed while quiet may still sit in the buffer, and has to go to /dev/null before
    // the descriptor is put back.
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

std::vector<unsigned char> toBytes(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

namespace {

struct Source
{
    const std::vector<unsigned char>* bytes;
    size_t pos = 0;
    size_t maxChunk = 1;
};

// The read callback of the CALLBACK feed: hands out the least of the room offered, maxChunk and
// what is left, and returns 0 at the end. Ten bytes with maxChunk 7 and ample room arrive as 7, 3,
// 0.
size_t readSource(void* buf, size_t size, void* stream)
{
    Source* s = static_cast<Source*>(stream);
    size_t n = std::min(size, std::min(s->maxChunk, s->bytes->size() - s->pos));
    if (n > 0)
        std::memcpy(buf, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
}

std::string text(const String& s)
{
    return s.str ? std::string(s.str, s.length) : std::string();
}

// The quotes tell an empty string, shown as '', from a missing one, shown as null.
std::string text(const String* s)
{
    return s ? "'" + text(*s) + "'" : std::string("null");
}

} // namespace

std::string qnameText(const QName& q)
{
    return text(q.uri) + " " + text(q.localName) + " " + text(q.prefix);
}

namespace {

void describeRule(std::string& out, const GrammarRule* rule)
{
    out += " meta " + std::to_string(rule->meta) + ":";
    for (Index k = 0; k < rule->pCount; k++) {
        // Walks from the last production to the first, so the output runs in event-code order.
        const Production& p = rule->production[rule->pCount - 1 - k];
        out += " [" + std::to_string(GET_PROD_EXI_EVENT(p.content)) + " -> " +
               std::to_string(GET_PROD_NON_TERM(p.content)) + " type " + std::to_string((long long)p.typeId) +
               " q " + std::to_string((long long)p.qnameId.uriId) + ":" + std::to_string((long long)p.qnameId.lnId) +
               "]";
    }
    out += "\n";
}

void describeGrammar(std::string& out, const EXIGrammar* g)
{
    out += "props " + std::to_string(g->props) + " rules " + std::to_string(g->count) + "\n";
    // Rules of built-in element and fragment grammars are DynGrammarRule records, so the array has
    // to be stepped in that size; the cast back reads the GrammarRule at the front of each.
    const bool dyn = HAS_GRAMMAR_PROP(g->props, GR_PROP_BUILT_IN_ELEMENT | GR_PROP_FRAGMENT);
    for (SmallIndex r = 0; r < g->count; r++) {
        const GrammarRule* rule =
            dyn ? reinterpret_cast<const GrammarRule*>(&reinterpret_cast<const DynGrammarRule*>(g->rule)[r])
                : &g->rule[r];
        out += "  rule " + std::to_string(r);
        describeRule(out, rule);
    }
}

} // namespace

std::string describeStreamTables(const EXIStream* strm)
{
    std::string out;
    const VORXSchema* schema = strm->schema;
    if (schema == nullptr)
        return "no schema";
    for (SmallIndex u = 0; u < schema->uriTable.count; u++) {
        const UriEntry& uri = schema->uriTable.uri[u];
        out += "uri " + std::to_string(u) + " " + text(uri.uriStr) + " pfx";
        for (SmallIndex p = 0; p < uri.pfxTable.count; p++)
            out += " " + text(&uri.pfxTable.pfx[p]);
        out += " ln";
        for (Index l = 0; l < (uri.lnTable.ln ? uri.lnTable.count : 0); l++) {
            const LnEntry& ln = uri.lnTable.ln[l];
            out += " " + text(ln.lnStr) + "/" + std::to_string((long long)ln.elemGrammar);
            if (ln.vxTable != nullptr) {
                out += "{";
                // Local values are shown by their global ids, which ties each name's own values to
                // the value list printed at the end.
                for (Index v = 0; v < ln.vxTable->count; v++)
                    out += (v ? "," : "") + std::to_string((long long)localValueGlobalId(ln.vxTable, v));
                out += "}";
            }
        }
        out += "\n";
    }
    out += "document ";
    describeGrammar(out, &schema->docGrammar);
    // Starts at staticGrCount, so only grammars added after the static ones are printed.
    for (Index g = schema->staticGrCount; g < schema->grammarTable.count; g++) {
        out += "grammar " + std::to_string(g) + " ";
        describeGrammar(out, &schema->grammarTable.grammar[g]);
    }
    const ValueTable& values = strm->valueTable;
    out += "values next " + std::to_string(values.globalId) + ":";
    for (Index v = 0; values.value != nullptr && v < values.count; v++)
        out += " " + text(&values.value[v].valueStr);
    return out + "\n";
}

namespace {

/* Records each callback, then hands it on to the trace writer. */
struct Recorder
{
    // The trace writer's own callbacks, kept apart from the parser's handler so that the functions
    // below can call them with the writer as their data.
    ContentHandler writerSlots;
    TraceWriter* writer;
    std::vector<std::string> calls;
};

// The app_data of the callbacks is the pointer given to initParser: the Recorder, not the
// TraceWriter.
Recorder* recorderOf(void* app_data)
{
    return static_cast<Recorder*>(app_data);
}


// Here and in the forwarding callbacks that follow, the call is noted before it is passed on, so
// one the writer refuses still shows in calls. The writer's code goes back to the parser.
errorCode onStartDocument(void* d)
{
    recorderOf(d)->calls.push_back("startDocument");
    return recorderOf(d)->writerSlots.startDocument(recorderOf(d)->writer);
}

errorCode onEndDocument(void* d)
{
    recorderOf(d)->calls.push_back("endDocument");
    return recorderOf(d)->writerSlots.endDocument(recorderOf(d)->writer);
}

errorCode onStartElement(QName q, void* d)
{
    recorderOf(d)->calls.push_back("startElement " + qnameText(q));
    return recorderOf(d)->writerSlots.startElement(q, recorderOf(d)->writer);
}

errorCode onEndElement(void* d)
{
    recorderOf(d)->calls.push_back("endElement");
    return recorderOf(d)->writerSlots.endElement(recorderOf(d)->writer);
}

errorCode onAttribute(QName q, void* d)
{
    recorderOf(d)->calls.push_back("attribute " + qnameText(q));
    return recorderOf(d)->writerSlots.attribute(q, recorderOf(d)->writer);
}

errorCode onIntData(Integer v, void* d)
{
    recorderOf(d)->calls.push_back("intData " + std::to_string(v));
    return recorderOf(d)->writerSlots.intData(v, recorderOf(d)->writer);
}

errorCode onBooleanData(boolean v, void* d)
{
    recorderOf(d)->calls.push_back("booleanData " + std::to_string(v));
    return recorderOf(d)->writerSlots.booleanData(v, recorderOf(d)->writer);
}

errorCode onStringData(const String v, void* d)
{
    recorderOf(d)->calls.push_back("stringData '" + text(v) + "'");
    return recorderOf(d)->writerSlots.stringData(v, recorderOf(d)->writer);
}

errorCode onFloatData(Float v, void* d)
{
    recorderOf(d)->calls.push_back("floatData " + formatFloatValue(v));
    return recorderOf(d)->writerSlots.floatData(v, recorderOf(d)->writer);
}

errorCode onBinaryData(const char* b, Index n, void* d)
{
    recorderOf(d)->calls.push_back("binaryData " +
                                   formatBinaryValue(reinterpret_cast<const unsigned char*>(b), n, BinaryForm::HEX));
    return recorderOf(d)->writerSlots.binaryData(b, n, recorderOf(d)->writer);
}

errorCode onDateTimeData(VORXDateTime v, void* d)
{
    recorderOf(d)->calls.push_back("dateTimeData " + formatDateTimeValue(v));
    return recorderOf(d)->writerSlots.dateTimeData(v, recorderOf(d)->writer);
}

errorCode onDecimalData(Decimal v, void* d)
{
    recorderOf(d)->calls.push_back("decimalData " + formatDecimalValue(v));
    return recorderOf(d)->writerSlots.decimalData(v, recorderOf(d)->writer);
}

errorCode onListData(EXITypeClass c, unsigned int n, void* d)
{
    recorderOf(d)->calls.push_back("listData " + std::to_string(c) + " " + std::to_string(n));
    return recorderOf(d)->writerSlots.listData(c, n, recorderOf(d)->writer);
}

errorCode onQnameData(const QName q, void* d)
{
    recorderOf(d)->calls.push_back("qnameData " + qnameText(q));
    return recorderOf(d)->writerSlots.qnameData(q, recorderOf(d)->writer);
}

errorCode onNamespaceDeclaration(const String ns, const String pfx, boolean local, void* d)
{
    recorderOf(d)->calls.push_back("namespaceDeclaration '" + text(ns) + "' '" + text(pfx) + "' " +
                                   std::to_string(local));
    return recorderOf(d)->writerSlots.namespaceDeclaration(ns, pfx, local, recorderOf(d)->writer);
}

// Recorded only: it is not passed to the writer, so it appears in calls but adds no trace event.
errorCode onSelfContained(void* d)
{
    recorderOf(d)->calls.push_back("selfContained");
    return VORX_OK;
}

void fillRecordingHandler(ContentHandler* h)
{
    // Runs before the assignments so that it cannot overwrite them; slots not named below keep
    // what it set.
    initContentHandler(h);
    h->startDocument = onStartDocument;
    h->endDocument = onEndDocument;
    h->startElement = onStartElement;
    h->endElement = onEndElement;
    h->attribute = onAttribute;
    h->intData = onIntData;
    h->booleanData = onBooleanData;
    h->stringData = onStringData;
    h->floatData = onFloatData;
    h->binaryData = onBinaryData;
    h->dateTimeData = onDateTimeData;
    h->decimalData = onDecimalData;
    h->listData = onListData;
    h->qnameData = onQnameData;
    h->namespaceDeclaration = onNamespaceDeclaration;
    h->selfContained = onSelfContained;
}

/* Pushes up to `n` bytes from `pos`; false when the parser takes none. */
bool push(Parser& parser, const std::vector<unsigned char>& bytes, size_t& pos, size_t n, DecodeOutcome& out)
{
    // Clamped to what is left, so a split beyond the end of the stream pushes it whole.
    n = std::min(n, bytes.size() - pos);
    unsigned int taken = 0;
    errorCode err = parse.pushEXIData(reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data() + pos)),
                                      static_cast<unsigned int>(n), &taken, &parser);
    out.pushes++;
    if (err != VORX_OK) {
        out.result = err;
        out.where = "pushEXIData";
        return false;
    }
    // Moves on by what the parser took, which may be less than n; the rest is offered in the next
    // push.
    pos += taken;
    return true;
}

} // namespace

DecodeOutcome decodeStream(const std::vector<unsigned char>& bytes, const DecodeSetup& setup)
{
    QuietStdout quiet;
    DecodeOutcome out;
    const bool pushFeed = setup.feed != Feed::WHOLE && setup.feed != Feed::CALLBACK;
    // WHOLE needs room for the entire stream: 5000 bytes with bufLen 4096 get a buffer of 5000.
    // The other feeds keep bufLen, so a small one makes the parser refill.
    size_t bufLen = setup.feed == Feed::WHOLE ? std::max(setup.bufLen, bytes.size()) : setup.bufLen;
    std::vector<char> storage(std::max<size_t>(bufLen, 1));
    Source source{&bytes, 0, setup.maxChunk};
    size_t pos = 0;

    BinaryBuffer buffer{};
    buffer.buf = storage.data();
    buffer.bufLen = bufLen;
    buffer.bufContent = 0;
    if (setup.feed == Feed::WHOLE) {
        if (!bytes.empty())
            std::memcpy(storage.data(), bytes.data(), bytes.size());
        buffer.bufContent = bytes.size();
        pos = bytes.size();
    } else if (setup.feed == Feed::CALLBACK) {
        buffer.ioStrm.readWriteToStream = &readSource;
        buffer.ioStrm.stream = &source;
    }

    TraceWriter writer(IS_PRESERVED(setup.opts.preserve, PRESERVE_PREFIXES), setup.binaryForm);
    Recorder recorder;
    TraceWriter::fillHandler(&recorder.writerSlots);
    recorder.writer = &writer;
    Parser parser;
    out.result = parse.initParser(&parser, buffer, &recorder);
    // A failure here returns at once, without inspect or destroyParser; events and calls stay
    // empty.
    if (out.result != VORX_OK) {
        out.where = "initParser";
        return out;
    }
    // Handler and options go in after initParser has set up the parser and before parseHeader runs
    // with them.
    fillRecordingHandler(&parser.handler);
    parser.strm.header.opts = setup.opts;

    // Later exits go through here: results are copied out, inspect sees the parser while it still
    // exists, and only then is it destroyed.
    auto finish = [&](errorCode err, const char* where) {
        out.result = err;
        out.where = where;
        out.events = writer.events();
        out.protocolError = writer.protocolError();
        out.calls = recorder.calls;
        if (setup.inspect)
            setup.inspect(parser);
        parse.destroyParser(&parser);
        return out;
    };

    if (pushFeed) {
        // parseHeader needs bytes to read, so a SPLIT piece shorter than headerBytes is raised to
        // it: split 1 with headerBytes 4 offers 4 first.
        size_t first = setup.feed == Feed::SPLIT ? std::max(setup.split, setup.headerBytes) : setup.headerBytes;
        if (!push(parser, bytes, pos, first, out))
            return finish(out.result, "pushEXIData");
    }
    errorCode err = parse.parseHeader(&parser, setup.outOfBand ? TRUE : FALSE);
    if (err != VORX_OK)
        return finish(err, "parseHeader");
    // The header may have changed the options, so the writer's setting, first taken from the
    // setup, is brought in line before parseNext delivers content.
    writer.setPrefixesPreserved(IS_PRESERVED(parser.strm.header.opts.preserve, PRESERVE_PREFIXES));
    err = parse.setSchema(&parser, setup.schema);
    if (err != VORX_OK)
        return finish(err, "setSchema");

    // VORX_PARSING_COMPLETE leaves the loop the same way an error does, and becomes the result of
    // a whole decode.
    for (;;) {
        err = parse.parseNext(&parser);
        if (err == VORX_OK)
            continue;
        // Running dry is only a pause while a push feed has bytes left: more are pushed and
        // parseNext is called again. In the other feeds, or with nothing left, it is the outcome.
        // Ten bytes with split 4 go in as 4, then 6, if the parser takes all it is offered.
        if (err == VORX_BUFFER_END_REACHED && pushFeed && pos < bytes.size()) {
            size_t n = setup.feed == Feed::BYTE_BY_BYTE ? 1 : bytes.size() - pos;
            if (!push(parser, bytes, pos, n, out))
                return finish(out.result, "pushEXIData");
            continue;
        }
        return finish(err, "parseNext");
    }
}
