/*
 * Sets header fields on a writer without a callback, runs encodeHeader and checks the exact bytes,
 * the final bit position and the error codes.
 */
#include <gtest/gtest.h>

#include "headerEncode.h"
#include "streamFixture.h"

namespace {

// bitPointer is the number of bits used in the last byte, 0 when the header ends on a byte
// boundary.
struct EncodeCase
{
    const char* name;
    boolean cookie;
    boolean preview;
    int16_t version;
    std::vector<unsigned char> bytes;
    unsigned char bitPointer;
};

TEST(HeaderEncode, ByteVectors)
{
    // Version 17 is stored as 16, in the groups 1111 and 0001. With the four bits before them that
    // makes 12 bits, so the second byte is half used and its low bits are zero.
    const EncodeCase cases[] = {
        {"default", FALSE, FALSE, 1, {0x80}, 0},
        {"cookie", TRUE, FALSE, 1, {0x24, 0x45, 0x58, 0x49, 0x80}, 0},
        {"preview", FALSE, TRUE, 1, {0x90}, 0},
        {"version 15", FALSE, FALSE, 15, {0x8E}, 0},
        {"version 16", FALSE, FALSE, 16, {0x8F, 0x00}, 4},
        {"version 17", FALSE, FALSE, 17, {0x8F, 0x10}, 4},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream t;
        t.initWriter(16, false);
        t.strm.header.has_cookie = c.cookie;
        t.strm.header.is_preview_version = c.preview;
        t.strm.header.version_number = c.version;
        ASSERT_EQ(VORX_OK, encodeHeader(&t.strm));
        EXPECT_EQ(c.bytes, t.written());
        EXPECT_EQ(c.bitPointer, t.strm.context.bitPointer);
    }
}

TEST(HeaderEncode, VersionsTheGroupsCannotExpressAreRefused)
{
    // 31 would need the groups 15, 15 and 0, one more than the encoder writes; 0 and -3 lie below
    // the first version.
    for (int16_t v : {int16_t(0), int16_t(31), int16_t(-3)}) {
        SCOPED_TRACE(v);
        TestStream t;
        t.initWriter(16, false);
        t.strm.header.version_number = v;
        EXPECT_EQ(VORX_INVALID_EXI_HEADER, encodeHeader(&t.strm));
        // The version has to be checked before the first bit goes out, even ahead of the leading
        // bits.
        EXPECT_TRUE(t.written().empty());
    }
}

TEST(HeaderEncode, FullBufferWithoutCallbackReportsBufferEnd)
{
    // Four cookie bytes and 12 header bits need 44 bits, and the buffer has 40.
    TestStream t;
    t.initWriter(5, false);
    t.strm.header.has_cookie = TRUE;
    t.strm.header.version_number = 16;
    EXPECT_EQ(VORX_BUFFER_END_REACHED, encodeHeader(&t.strm));
}

} // namespace
