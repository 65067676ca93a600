/*
 * Feeds short hand-built headers to decodeHeader and checks the result code, the fields it fills
 * and the exact position where reading stops. Each test prepares a TestStream with initReader,
 * then sets the header fields it needs, then decodes. The position is a byte index plus the number
 * of bits used in that byte. A last test writes headers with encodeHeader and reads them back, so
 * the two sides are held to the same format.
 */
#include <gtest/gtest.h>

#include "headerDecode.h"
#include "headerEncode.h"
#include "streamFixture.h"

namespace {

// The position is compared for failing cases too. The cookie, preview and version columns count
// only when VORX_OK is expected; in the other rows they are fillers.
struct DecodeCase
{
    const char* name;
    std::vector<unsigned char> bytes;
    boolean outOfBand;
    errorCode expected;
    boolean cookie;
    boolean preview;
    int16_t version;
    Index bufferIndx;
    unsigned char bitPointer;
};

TEST(HeaderDecode, Vectors)
{
    // 0x8F 0x10 reads as bits 10, no options, no preview, then the groups 1111 and 0001. The
    // version is 15 + 1 + 1 = 17, and the 12 bits used leave the position at byte 1, bit 4. A
    // wrong cookie byte is consumed before it is refused, hence index 2 for a fault in the second
    // byte.
    const DecodeCase cases[] = {
        {"default", {0x80, 0x55}, TRUE, VORX_OK, FALSE, FALSE, 1, 1, 0},
        {"cookie", {0x24, 0x45, 0x58, 0x49, 0x80}, TRUE, VORX_OK, TRUE, FALSE, 1, 5, 0},
        {"preview", {0x90}, TRUE, VORX_OK, FALSE, TRUE, 1, 1, 0},
        {"version 15", {0x8E}, TRUE, VORX_OK, FALSE, FALSE, 15, 1, 0},
        {"version 16", {0x8F, 0x00}, TRUE, VORX_OK, FALSE, FALSE, 16, 1, 4},
        {"version 17", {0x8F, 0x10}, TRUE, VORX_OK, FALSE, FALSE, 17, 1, 4},
        {"bits 11", {0xC0}, TRUE, VORX_INVALID_EXI_HEADER, FALSE, FALSE, 0, 0, 2},
        {"bits 01", {0x40}, TRUE, VORX_INVALID_EXI_HEADER, FALSE, FALSE, 0, 0, 2},
        {"cookie byte 4 is J", {0x24, 0x45, 0x58, 0x4A, 0x80}, TRUE, VORX_INVALID_EXI_HEADER, FALSE, FALSE, 0, 4, 0},
        {"cookie byte 2 wrong", {0x24, 0x46, 0x58, 0x49, 0x80}, TRUE, VORX_INVALID_EXI_HEADER, FALSE, FALSE, 0, 2, 0},
        {"cookie not followed by 10", {0x24, 0x45, 0x58, 0x49, 0xC0}, TRUE, VORX_INVALID_EXI_HEADER, FALSE, FALSE, 0, 4, 2},
        {"no options, none out of band", {0x80}, FALSE, VORX_HEADER_OPTIONS_MISMATCH, FALSE, FALSE, 0, 0, 3},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream t;
        t.initReader(c.bytes, 8, false);
        // Cleared first, so that a version of 1 can only come from the decoder.
        t.strm.header.version_number = 0;
        ASSERT_EQ(c.expected, decodeHeader(&t.strm, c.outOfBand));
        EXPECT_EQ(c.bufferIndx, t.strm.context.bufferIndx);
        EXPECT_EQ(c.bitPointer, t.strm.context.bitPointer);
        if (c.expected == VORX_OK) {
            EXPECT_EQ(c.cookie, t.strm.header.has_cookie);
            EXPECT_EQ(c.preview, t.strm.header.is_preview_version);
            EXPECT_EQ(c.version, t.strm.header.version_number);
            EXPECT_FALSE(t.strm.header.has_options);
        }
    }
}

/* A run of 1111 groups must not wrap the 16-bit version counter: the
 * reader stops after the groups a version can take. */
TEST(HeaderDecode, LongRunOfVersionGroupsIsInvalid)
{
    std::vector<unsigned char> bytes(64, 0xFF);
    bytes[0] = 0x8F;
    TestStream t;
    t.initReader(bytes, 8, false);
    EXPECT_EQ(VORX_INVALID_EXI_HEADER, decodeHeader(&t.strm, TRUE));
    // Byte 0 holds one version group and byte 1 two more. The bound shows that the decoder gave up
    // there and did not walk through all 64 bytes.
    EXPECT_LE(t.strm.context.bufferIndx, 2u);
}

TEST(HeaderDecode, OutOfBandOptionsAreChecked)
{
    // Strict mode excludes preserved prefixes in EXI, so the pair is refused although the header
    // byte itself is valid.
    TestStream t;
    t.initReader({0x80}, 8, false);
    t.strm.header.opts.enumOpt = ENUM_OPT_STRICT;
    t.strm.header.opts.preserve = PRESERVE_PREFIXES;
    EXPECT_EQ(VORX_HEADER_OPTIONS_MISMATCH, decodeHeader(&t.strm, TRUE));

    // The second round needs a fresh reader, as the first has already consumed input. Byte
    // alignment and prefixes may go together, and a header without options must leave both as the
    // caller set them.
    t.initReader({0x80}, 8, false);
    t.strm.header.opts.enumOpt = ENUM_OPT_BYTE_ALIGNMENT;
    t.strm.header.opts.preserve = PRESERVE_PREFIXES;
    ASSERT_EQ(VORX_OK, decodeHeader(&t.strm, TRUE));
    EXPECT_EQ(ENUM_OPT_BYTE_ALIGNMENT, t.strm.header.opts.enumOpt);
    EXPECT_EQ(PRESERVE_PREFIXES, t.strm.header.opts.preserve);
}

TEST(HeaderDecode, TruncatedHeaderWithoutCallback)
{
    // The input stops after the first two cookie bytes, both correct, so the result must be
    // running dry and not an invalid header.
    TestStream t;
    t.initReader({0x24, 0x45}, 8, false);
    t.strm.buffer.bufContent = 2;
    EXPECT_EQ(VORX_BUFFER_END_REACHED, decodeHeader(&t.strm, TRUE));
}

TEST(HeaderDecode, RoundTripThroughSmallBuffersWithCallbacks)
{
    // Versions 1 to 15 take one group and 16 to 30 take two; 30 is 15 + 14 + 1.
    for (int16_t v = 1; v <= 30; v++) {
        for (boolean cookie : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << "version " << v << " cookie " << int(cookie));
            TestStream w;
            // A cookie with a two-group version takes 44 bits, more than the five bytes of this
            // buffer, so the callback has to drain it in mid-header.
            w.initWriter(5, true);
            w.strm.header.version_number = v;
            w.strm.header.has_cookie = cookie;
            w.strm.header.is_preview_version = (v % 2) ? TRUE : FALSE;
            ASSERT_EQ(VORX_OK, encodeHeader(&w.strm));

            TestStream r;
            r.initReader(w.written(), 8, true);
            r.maxChunk = 1;
            ASSERT_EQ(VORX_OK, decodeHeader(&r.strm, TRUE));
            EXPECT_EQ(v, r.strm.header.version_number);
            EXPECT_EQ(cookie, r.strm.header.has_cookie);
            EXPECT_EQ(w.strm.header.is_preview_version, r.strm.header.is_preview_version);
        }
    }
}

} // namespace
