/*
 * Encodes a document call by call while noting the callback lines its decoding must give, then
 * decodes the bytes and compares both. The event methods of Document hand the event to the
 * serializer and append the expected text to calls_. Output passes through a small buffer that
 * collect empties into bytes_. expectRoundTrip calls finish itself, so it needs a document that is
 * still open. A serializer error is recorded as a test failure and the test runs on.
 */
#ifndef VORX_TEST_DOCUMENTWRITER_H
#define VORX_TEST_DOCUMENTWRITER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EXISerializer.h"
#include "parserHarness.h"
#include "traceWriter.h"

inline const char* const XSI = "http://www.w3.org/2001/XMLSchema-instance";
inline const char* const XSD = "http://www.w3.org/2001/XMLSchema";

/* Borrows the characters of s, so s must outlive the result and stay unchanged. An empty string
   gives a null pointer with length 0. */
inline String view(const std::string& s)
{
    return String{s.empty() ? nullptr : const_cast<CharType*>(s.data()), s.size()};
}

/* A name as a callback shows it; a null prefix stands for none. */
inline std::string shown(const std::string& uri, const std::string& local, const char* prefix)
{
    /* QName holds pointers to these Strings, so they are named locals that live until qnameText
       has returned. */
    String u = view(uri), l = view(local);
    std::string p = prefix ? prefix : "";
    String ps = view(p);
    return qnameText(QName{&u, &l, prefix ? &ps : nullptr});
}

/* The write callback of the encoder's buffer; stream is the vector to append to. It takes the
   whole piece and returns its size, so it never reports a short write. */
inline size_t collect(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<unsigned char>*>(stream);
    out->insert(out->end(), static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    return size;
}

/* Encodes a document through `serialize` and notes, event by event, the
 * callbacks that decoding the stream must make. Names go to the encoder
 * with their prefixes only under Preserve.prefixes; `reported` is the
 * prefix the decoder finds in the stream (an element's own prefix may only
 * be declared by the NS events after it). */
class Document
{
public:
    /* With `optionsInHeader` the header states the options (and a reader
     * needs none out of band). */
    explicit Document(const EXIOptions& opts, bool optionsInHeader = false)
        : prefixes_(IS_PRESERVED(opts.preserve, PRESERVE_PREFIXES))
    {
        serialize.initHeader(&strm_);
        /* The options go in after initHeader has set up the header and before initStream and
           exiHeader work from it. */
        strm_.header.opts = opts;
        strm_.header.has_options = optionsInHeader ? TRUE : FALSE;
        /* With only 32 bytes of buffer, longer documents have to be flushed through collect on the
           way. */
        BinaryBuffer b{buffer_, sizeof buffer_, 0, {&collect, &bytes_}};
        expectOk(serialize.initStream(&strm_, b, nullptr), "initStream");
        expectOk(serialize.exiHeader(&strm_), "exiHeader");
        expectOk(serialize.startDocument(&strm_), "startDocument");
        calls_.push_back("startDocument");
    }
    /* Closes the stream when a test ends without finish; open_ prevents a second close after it. */
    ~Document()
    {
        if (open_)
            serialize.closeEXIStream(&strm_);
    }
    /* The stream is set up with the addresses of buffer_ and bytes_, so a copy would go on writing
       into the first object. */
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Document& se(const std::string& uri, const std::string& local, const char* prefix = nullptr)
    {
        return se(uri, local, prefix, prefix);
    }
    /* prefix goes to the encoder, reported only into the expected line. With prefixes preserved, a
       call with "p" and nullptr encodes p but expects a callback whose prefix is null. */
    Document& se(const std::string& uri, const std::string& local, const char* prefix, const char* reported)
    {
        EXITypeClass vt;
        std::string p = prefix ? prefix : "";
        /* Under preserved prefixes a missing prefix reaches the encoder as an empty String, not as
           a null pointer, while the expected line takes its null from reported. */
        String u = view(uri), l = view(local), ps = view(p);
        expectOk(serialize.startElement(&strm_, QName{&u, &l, prefixes_ ? &ps : nullptr}, &vt), "startElement");
        calls_.push_back("startElement " + shown(uri, local, prefixes_ ? reported : nullptr));
        return *this;
    }
    /* Notes the name only; the value is a separate call that must follow. isSchemaType goes to the
       encoder and leaves no mark in the expected line. */
    Document& at(const std::string& uri, const std::string& local, const char* prefix = nullptr,
                 boolean isSchemaType = TRUE)
    {
        EXITypeClass vt;
        std::string p = prefix ? prefix : "";
        String u = view(uri), l = view(local), ps = view(p);
        expectOk(serialize.attribute(&strm_, QName{&u, &l, prefixes_ ? &ps : nullptr}, isSchemaType, &vt),
                 "attribute");
        calls_.push_back("attribute " + shown(uri, local, prefixes_ ? prefix : nullptr));
        return *this;
    }
    Document& ee()
    {
        expectOk(serialize.endElement(&strm_), "endElement");
        calls_.push_back("endElement");
        return *this;
    }
    Document& ns(const std::string& uri, const std::string& prefix, bool local)
    {
        expectOk(serialize.namespaceDeclaration(&strm_, view(uri), view(prefix), local), "namespaceDeclaration");
        /* The bool is written as a number, so a local declaration ends in 1 and another in 0. */
        calls_.push_back("namespaceDeclaration '" + uri + "' '" + prefix + "' " + std::to_string(local));
        return *this;
    }
    Document& str(const std::string& v)
    {
        expectOk(serialize.stringData(&strm_, view(v)), "stringData");
        calls_.push_back("stringData '" + v + "'");
        return *this;
    }
    Document& integer(Integer v)
    {
        expectOk(serialize.intData(&strm_, v), "intData");
        calls_.push_back("intData " + std::to_string(v));
        return *this;
    }
    Document& boolean_(boolean v)
    {
        expectOk(serialize.booleanData(&strm_, v), "booleanData");
        calls_.push_back("booleanData " + std::to_string(v));
        return *this;
    }
    Document& flt(int64_t mantissa, int16_t exponent)
    {
        Float f{mantissa, exponent};
        expectOk(serialize.floatData(&strm_, f), "floatData");
        calls_.push_back("floatData " + formatFloatValue(f));
        return *this;
    }
    /* Expects the decoder to give back a pair that formats like the one written; where the stream
       form changes the pair, decimalNormalised takes both. */
    Document& dec(int64_t mantissa, int16_t exponent)
    {
        Decimal d{mantissa, exponent};
        expectOk(serialize.decimalData(&strm_, d), "decimalData");
        calls_.push_back("decimalData " + formatDecimalValue(d));
        return *this;
    }
    /* A decimal whose stream form the decoder gives back as `decoded`. */
    Document& decimalNormalised(Decimal written, Decimal decoded)
    {
        expectOk(serialize.decimalData(&strm_, written), "decimalData");
        calls_.push_back("decimalData " + formatDecimalValue(decoded));
        return *this;
    }
    Document& dateTime(const VORXDateTime& dt)
    {
        expectOk(serialize.dateTimeData(&strm_, dt), "dateTimeData");
        calls_.push_back("dateTimeData " + formatDateTimeValue(dt));
        return *this;
    }
    Document& binary(const std::vector<unsigned char>& b)
    {
        expectOk(serialize.binaryData(&strm_, reinterpret_cast<const char*>(b.data()), b.size()), "binaryData");
        /* The callback lines show bytes in hex, even though expectRoundTrip leaves the setup's
           binaryForm at base64. */
        calls_.push_back("binaryData " + formatBinaryValue(b.data(), b.size(), BinaryForm::HEX));
        return *this;
    }
    /* Only the count is encoded. itemClass serves the expected line, as the decoder's callback
       names the class of the items. The caller then writes count values itself. */
    Document& list(EXITypeClass itemClass, unsigned int count)
    {
        expectOk(serialize.listData(&strm_, count), "listData");
        calls_.push_back("listData " + std::to_string(itemClass) + " " + std::to_string(count));
        return *this;
    }
    /* xsi:type with its QName value. */
    Document& type(const std::string& uri, const std::string& local, const char* prefix = nullptr,
                   boolean isSchemaType = TRUE)
    {
        /* The attribute notes its own line, so one call to type adds two lines: the attribute,
           then its qnameData. */
        at(XSI, "type", prefixes_ ? "xsi" : nullptr, isSchemaType);
        std::string p = prefix ? prefix : "";
        String u = view(uri), l = view(local), ps = view(p);
        expectOk(serialize.qnameData(&strm_, QName{&u, &l, prefixes_ ? &ps : nullptr}), "qnameData");
        calls_.push_back("qnameData " + shown(uri, local, prefixes_ ? prefix : nullptr));
        return *this;
    }

    /* Ends the document; `tables` gets what the encoder's tables hold then. */
    std::vector<unsigned char> finish(std::string* tables = nullptr)
    {
        expectOk(serialize.endDocument(&strm_), "endDocument");
        calls_.push_back("endDocument");
        /* The tables have to be described before closeEXIStream, which ends the stream that holds
           them. */
        if (tables)
            *tables = describeStreamTables(&strm_);
        /* Cleared before the close, so the destructor doesn't try again even when closing gives an
           error. */
        open_ = false;
        expectOk(serialize.closeEXIStream(&strm_), "closeEXIStream");
        /* Copied after endDocument and closeEXIStream, so bytes that either of them flushes are
           included. */
        return bytes_;
    }

    const std::vector<std::string>& calls() const { return calls_; }

private:
    /* ADD_FAILURE doesn't return from the caller, so the event's line is noted even after an
       error. The count is of lines noted so far: a failing first startElement reads "after 1
       events", the one being startDocument. */
    void expectOk(errorCode err, const char* what)
    {
        if (err != VORX_OK)
            ADD_FAILURE() << what << " gave " << errorCodeName(err) << " after " << calls_.size() << " events";
    }

    bool prefixes_;
    EXIStream strm_{};
    char buffer_[32];
    std::vector<unsigned char> bytes_;
    std::vector<std::string> calls_;
    bool open_ = true;
};

/* Decodes `doc` one piece at a time and one byte at a time: both must make
 * exactly the noted callbacks and build the encoder's tables. */
inline void expectRoundTrip(Document& doc, const EXIOptions& opts)
{
    std::string encoderTables;
    /* Finishing comes first, because it also adds the endDocument line that calls() must hold for
       the comparison. The same bytes then serve every feed. */
    const std::vector<unsigned char> bytes = doc.finish(&encoderTables);
    for (Feed feed : {Feed::WHOLE, Feed::BYTE_BY_BYTE, Feed::CALLBACK}) {
        SCOPED_TRACE(feed == Feed::WHOLE ? "whole" : feed == Feed::CALLBACK ? "callback" : "byte by byte");
        DecodeSetup setup(opts);
        setup.feed = feed;
        std::string decoderTables;
        /* Runs after decoding and before the parser is destroyed, the point at which its tables
           are complete and still there. */
        setup.inspect = [&](Parser& p) { decoderTables = describeStreamTables(&p.strm); };
        DecodeOutcome out = decodeStream(bytes, setup);
        /* EXPECT rather than ASSERT lets the remaining checks and feeds run, which shows whether a
           failure depends on how the bytes arrive. */
        EXPECT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
        EXPECT_EQ(doc.calls(), out.calls);
        EXPECT_EQ(encoderTables, decoderTables);
    }
}

#endif
