#ifndef VORX_TEST_STREAMFIXTURE_H
#define VORX_TEST_STREAMFIXTURE_H

#include <cstring>
#include <vector>

#include "procTypes.h"

/* A stream over a buffer owned by the test, with optional callbacks that
 * drain into or feed from a byte vector. Only the bit-layer fields are set
 * up; the stream owns no tables. */
struct TestStream
{
    std::vector<char> storage;
    std::vector<unsigned char> sink;   // bytes handed to the write callback
    std::vector<unsigned char> source; // bytes the read callback delivers
    size_t sourcePos = 0;
    size_t maxChunk = SIZE_MAX; // largest amount one read callback delivers
    EXIStream strm{};

    static size_t writeToSink(void* buf, size_t size, void* stream)
    {
        TestStream* t = static_cast<TestStream*>(stream);
        const unsigned char* p = static_cast<const unsigned char*>(buf);
        t->sink.insert(t->sink.end(), p, p + size);
        return size;
    }

    static size_t readFromSource(void* buf, size_t size, void* stream)
    {
        TestStream* t = static_cast<TestStream*>(stream);
        size_t n = std::min(size, std::min(t->maxChunk, t->source.size() - t->sourcePos));
        if (n > 0)
            std::memcpy(buf, t->source.data() + t->sourcePos, n);
        t->sourcePos += n;
        return n;
    }

    /* An encoding stream; with a callback the full bytes go to `sink`. */
    void initWriter(size_t bufLen, bool withCallback, unsigned char enumOpt = 0)
    {
        storage.assign(bufLen, 0);
        strm = EXIStream{};
        makeDefaultOpts(&strm.header.opts);
        strm.header.version_number = 1;
        strm.header.opts.enumOpt = enumOpt;
        strm.buffer.buf = storage.data();
        strm.buffer.bufLen = bufLen;
        strm.buffer.ioStrm.readWriteToStream = withCallback ? &writeToSink : nullptr;
        strm.buffer.ioStrm.stream = this;
    }

    /* Everything written so far: drained bytes, complete buffered bytes and
     * a partly written last byte. */
    std::vector<unsigned char> written() const
    {
        std::vector<unsigned char> out = sink;
        size_t n = strm.context.bufferIndx + (strm.context.bitPointer ? 1 : 0);
        out.insert(out.end(), storage.begin(), storage.begin() + n);
        return out;
    }

    /* A decoding stream over `bytes`; without a callback all of them are put
     * in a buffer of their own size (at least bufLen). */
    void initReader(const std::vector<unsigned char>& bytes, size_t bufLen, bool withCallback,
                    unsigned char enumOpt = 0)
    {
        strm = EXIStream{};
        makeDefaultOpts(&strm.header.opts);
        strm.header.opts.enumOpt = enumOpt;
        source = bytes;
        sourcePos = 0;
        if (withCallback) {
            storage.assign(bufLen, 0);
            strm.buffer.bufContent = 0;
            strm.buffer.ioStrm.readWriteToStream = &readFromSource;
        } else {
            storage.assign(std::max(bufLen, bytes.size()), 0);
            std::memcpy(storage.data(), bytes.data(), bytes.size());
            strm.buffer.bufContent = bytes.size();
            strm.buffer.ioStrm.readWriteToStream = nullptr;
        }
        strm.buffer.buf = storage.data();
        strm.buffer.bufLen = storage.size();
        strm.buffer.ioStrm.stream = this;
    }
};

#endif
