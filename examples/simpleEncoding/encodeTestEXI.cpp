/*
 * Writes a fixed sample document as one EXI stream through the caller's output callback.
 * encodeWithHeader prepares the buffer, header and options, opens the stream, writes the header,
 * hands over to writeEvents and closes the stream, also when one of these steps fails. The events
 * go through a SampleWriter, whose single qualified name is changed in place, so the order of
 * calls decides which namespace applies. With a schema the integers, boolean, date and binary data
 * go out as typed values, without one as text.
 */
#include "encodeTestEXI.h"

#include "EXISerializer.h"
#include "errorHandle.h"

#define OUTPUT_BUFFER_SIZE 200

#define ELEM_MULT_TEST_STR "MultipleXSDsTest"
#define ELEM_ENCODE_STR "VORXEncoder"
#define ELEM_DESCR_STR "description"
#define ELEM_TEST_SETUP_STR "testSetup"
#define ELEM_TYPE_TEST_STR "type-test"
#define ELEM_BOOL_STR "bool"
#define ELEM_EXT_TYPES_STR "extendedTypeTest"
#define ELEM_BYTE_TYPES_STR "byteTest"
#define ELEM_DATE_TYPES_STR "dateTimeTest"
#define ELEM_BIN_TYPES_STR "binaryTest"
#define ELEM_ENUM_TYPES_STR "enumTest"
#define ELEM_INT_STR "int"

#define ATTR_BYTE_STR "testByte"
#define ATTR_VERSION_STR "version"
#define ATTR_GOAL_STR "goal"
#define ATTR_ID_STR "id"

#define SOME_BINARY_DATA_BASE64 "i3sd7fatzxad"
#define ENUM_DATA_4 "hej"

// Values above 0x7F need the cast where char is signed, since a braced list refuses a narrowing
// constant. No zero ends the data, so its length comes from sizeof.
static const char SOME_BINARY_DATA[] = {0x02, 0x6D, 0x2F, (char)0xA5, 0x20, (char)0xF2,
                                        0x61, (char)0x9C, (char)0xEE, 0x0F};

namespace {

/* The names and values of one sample, as views of constant texts
 * (asciiToString without a copy, which cannot fail). */
struct SampleWriter
{
    EXIStream* strm;
    bool typed;
    String uri;
    String ln;
    String chVal;
    // Points at uri and ln of this same object, so a new text in either renames the next event. A
    // copy of the struct would still point into the original, so pass it by reference.
    QName qname;
    EXITypeClass valueType;

    void setUri(const char* text) { asciiToString(text, &uri, nullptr, FALSE); }

    errorCode startElement(const char* localName)
    {
        asciiToString(localName, &ln, nullptr, FALSE);
        return serialize.startElement(strm, qname, &valueType);
    }

    /* Attributes of the sample are all in the empty namespace. */
    errorCode attribute(const char* localName)
    {
        // The empty namespace stays set after the call, so an element of another namespace that
        // follows an attribute needs its own setUri first.
        setUri(NS_EMPTY_STR);
        asciiToString(localName, &ln, nullptr, FALSE);
        return serialize.attribute(strm, qname, TRUE, &valueType);
    }

    // Serves attribute values and element content alike; the call before it decides which one the
    // text becomes.
    errorCode string(const char* text)
    {
        asciiToString(text, &chVal, nullptr, FALSE);
        return serialize.stringData(strm, chVal);
    }

    /* A typed integer with a schema, its text without one. */
    errorCode integer(Integer value, const char* text) { return typed ? serialize.intData(strm, value) : string(text); }
};

VORXDateTime sampleDateTime()
{
    VORXDateTime dt{};
    dt.dateTime.tm_year = 112; // 2012
    dt.dateTime.tm_mon = 6;    // July
    dt.dateTime.tm_mday = 31;
    dt.dateTime.tm_hour = 13;
    dt.dateTime.tm_min = 33;
    dt.dateTime.tm_sec = 55;
    dt.fSecs.value = 839; // .000839: six fraction digits
    dt.fSecs.offset = 5;
    dt.presenceMask = FRACT_PRESENCE;
    return dt;
}

/* Every event of the sample after the header, in document order. */
errorCode writeEvents(SampleWriter& w)
{
    EXIStream* strm = w.strm;
    TRY(serialize.startDocument(strm));

    w.setUri(NS_STR);
    TRY(w.startElement(ELEM_MULT_TEST_STR));

    TRY(w.startElement(ELEM_ENCODE_STR));
    TRY(w.attribute(ATTR_BYTE_STR));
    TRY(w.integer(55, "55"));
    TRY(w.attribute(ATTR_VERSION_STR));
    TRY(w.string("0.2"));
    // The version attribute already has its value, so this text is element content, which has to
    // come after the attributes.
    TRY(w.string("This is an example of serializing EXI streams using VORX low level API"));
    TRY(serialize.endElement(strm));

    w.setUri(NS_STR);
    TRY(w.startElement(ELEM_DESCR_STR));
    TRY(w.string("This is a test of processing XML schemes with multiple XSD files"));
    TRY(serialize.endElement(strm));

    w.setUri(NS_NESTED_STR);
    TRY(w.startElement(ELEM_TEST_SETUP_STR));
    TRY(w.attribute(ATTR_GOAL_STR));
    TRY(w.string("Verify that the implementation works!"));
    TRY(w.string("Simple test element with single attribute"));
    TRY(serialize.endElement(strm));

    w.setUri(NS_STR);
    TRY(w.startElement(ELEM_TYPE_TEST_STR));
    TRY(w.attribute(ATTR_ID_STR));
    TRY(w.integer(1001, "1001"));
    w.setUri(NS_NESTED_STR);
    TRY(w.startElement(ELEM_BOOL_STR));
    if (w.typed)
        TRY(serialize.booleanData(strm, TRUE));
    else
        TRY(w.string("true"));
    TRY(serialize.endElement(strm));
    TRY(serialize.endElement(strm));

    w.setUri(NS_STR);
    TRY(w.startElement(ELEM_EXT_TYPES_STR));

    // Holds for the four children below, as none of them has an attribute or changes the
    // namespace.
    w.setUri(NS_EMPTY_STR);
    TRY(w.startElement(ELEM_BYTE_TYPES_STR));
    TRY(w.integer(11, "11"));
    TRY(serialize.endElement(strm));

    TRY(w.startElement(ELEM_DATE_TYPES_STR));
    if (w.typed)
        TRY(serialize.dateTimeData(strm, sampleDateTime()));
    else
        TRY(w.string("2012 Jul 31 13:33"));
    TRY(serialize.endElement(strm));

    TRY(w.startElement(ELEM_BIN_TYPES_STR));
    if (w.typed)
        TRY(serialize.binaryData(strm, SOME_BINARY_DATA, sizeof SOME_BINARY_DATA));
    else
        TRY(w.string(SOME_BINARY_DATA_BASE64));
    TRY(serialize.endElement(strm));

    TRY(w.startElement(ELEM_ENUM_TYPES_STR));
    TRY(w.string(ENUM_DATA_4));
    TRY(serialize.endElement(strm));

    TRY(serialize.endElement(strm)); // extendedTypeTest
    TRY(serialize.endElement(strm)); // MultipleXSDsTest
    TRY(serialize.endDocument(strm));
    return VORX_OK;
}

} // namespace

errorCode encodeWithHeader(VORXSchema* schemaPtr, FILE* outfile, OutputCallback outputStream, boolean optionsInHeader)
{
    EXIStream strm;
    // The four long texts of the sample alone come to 212 characters, more than fits here. The
    // array is local, so the stream must be closed before this function returns.
    char buf[OUTPUT_BUFFER_SIZE];
    BinaryBuffer buffer;
    buffer.buf = buf;
    buffer.bufLen = OUTPUT_BUFFER_SIZE;
    buffer.bufContent = 0;
    buffer.ioStrm.readWriteToStream = outputStream;
    buffer.ioStrm.stream = outfile;

    serialize.initHeader(&strm);
    strm.header.has_cookie = TRUE;
    strm.header.has_options = optionsInHeader;
    // These options shape the stream even when the header does not state them. A reader using
    // vorxd then needs -ops=-%v%50%300%-, which gives strict, capacity 50 and length 300.
    strm.header.opts.valueMaxLength = 300;
    strm.header.opts.valuePartitionCapacity = 50;
    strm.header.opts.enumOpt |= ENUM_OPT_STRICT;

    SampleWriter w{};
    w.strm = &strm;
    w.typed = schemaPtr != nullptr;
    w.qname.uri = &w.uri;
    w.qname.localName = &w.ln;
    w.qname.prefix = nullptr;

    // A stream refused by initStream is still in a state that closes.
    TRY_CATCH(serialize.initStream(&strm, buffer, schemaPtr), serialize.closeEXIStream(&strm));
    TRY_CATCH(serialize.exiHeader(&strm), serialize.closeEXIStream(&strm));
    TRY_CATCH(writeEvents(w), serialize.closeEXIStream(&strm));
    // A failing close is passed on without a second attempt to close.
    TRY(serialize.closeEXIStream(&strm));
    return VORX_OK;
}

errorCode encode(VORXSchema* schemaPtr, FILE* outfile, OutputCallback outputStream)
{
    return encodeWithHeader(schemaPtr, outfile, outputStream, TRUE);
}
