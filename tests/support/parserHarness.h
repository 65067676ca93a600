#ifndef VORX_TEST_PARSERHARNESS_H
#define VORX_TEST_PARSERHARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "traceFormat.h"
#include "traceWriter.h"

/* How the bytes of a stream reach the parser. */
enum class Feed
{
    WHOLE,        // all bytes in the buffer before parseHeader, no read callback
    CALLBACK,     // a read callback that delivers at most maxChunk bytes a call
    BYTE_BY_BYTE, // no callback: one byte a pushEXIData after the header
    SPLIT         // no callback: `split` bytes first, then the rest in one push
};

struct DecodeSetup
{
    EXIOptions opts;             // out of band (the header carries none)
    Feed feed = Feed::WHOLE;
    size_t bufLen = 4096;        // the parser's buffer (WHOLE: at least the stream)
    size_t maxChunk = 7;         // CALLBACK
    size_t split = 1;            // SPLIT: bytes in the first piece, header included
    size_t headerBytes = 1;      // pushed before parseHeader in the push feeds
    VORXSchema* schema = nullptr;
    bool outOfBand = true;       // FALSE: the header must carry the options
    BinaryForm binaryForm = BinaryForm::BASE64;
    /* Called with the parser when decoding has ended, before it is
     * destroyed. */
    std::function<void(Parser&)> inspect;

    DecodeSetup() { makeDefaultOpts(&opts); }
    explicit DecodeSetup(const EXIOptions& o) : opts(o) {}
};

struct DecodeOutcome
{
    errorCode result = VORX_OK;  // VORX_PARSING_COMPLETE when the stream decoded whole
    std::string where;           // the operation that gave `result`
    std::vector<TraceEvent> events;
    std::string protocolError;   // from the trace writer
    /* Every callback with its arguments, one a line, in call order. */
    std::vector<std::string> calls;
    size_t pushes = 0;           // pushEXIData calls made
};

/* Decodes a whole stream through `parse` into trace events. The error trail
 * that a stream running dry prints on every step is kept off stdout. */
DecodeOutcome decodeStream(const std::vector<unsigned char>& bytes, const DecodeSetup& setup);

/* The string tables, learned grammars and value table a stream has built,
 * as text: an encoder and a decoder of the same document must have built
 * the same. */
std::string describeStreamTables(const EXIStream* strm);

/* Keeps stdout quiet (the error trail) while it lives. */
class QuietStdout
{
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

std::vector<unsigned char> toBytes(const std::string& s);

/* How DecodeOutcome::calls shows a QName: 'uri' 'local' 'prefix', a null
 * part as null. */
std::string qnameText(const QName& q);

#endif
