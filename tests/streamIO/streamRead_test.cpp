/*
 * Checks bit-wise reading from a stream buffer against a slow reference and hand-worked values.
 * Tests place bufferIndx and bitPointer themselves, read, and then look at the value, the new
 * position and bufContent, which marks the end of valid data. With a callback the reader has to
 * fetch more bytes; without one it must report the end.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "streamFixture.h"
#include "streamRead.h"

TEST(BitMask, LowBitMasks)
{
    // Entry k has its low k bits set. The ninth entry makes a full byte's width a valid index.
    const unsigned char want[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
    for (int k = 0; k <= 8; k++)
        EXPECT_EQ(BIT_MASK[k], want[k]) << k;
}

/* n bits of bytes starting at bit number `bit`, first bit most significant. */
static uint32_t referenceRead(const std::vector<unsigned char>& bytes, size_t bit, unsigned int n)
{
    uint32_t v = 0;
    // Bit 0 of a byte is its top bit, hence the shift by 7 - bit % 8. The caller must keep bit + n
    // within the bytes.
    for (unsigned int i = 0; i < n; i++, bit++)
        v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
}

TEST(ReadBits, EveryWidthAtEveryBitPointerInMidBufferAndAtItsEnd)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<unsigned char> bytes(24);
    for (auto& b : bytes)
        b = (unsigned char)rng();
    for (unsigned int bp = 0; bp < 8; bp++) {
        for (unsigned int n = 1; n <= 32; n++) {
            // Bytes the field touches, rounded up: 32 bits at pointer 7 touch (7 + 32 + 7) / 8 =
            // 5, and the second index is then 19.
            unsigned int spanned = (bp + n + 7) / 8;
            // Index 2 leaves plenty of valid bytes behind the field; the last
            // index makes the field end on the last valid byte.
            for (Index indx : {Index(2), Index(24 - spanned)}) {
                SCOPED_TRACE(testing::Message() << "index " << indx << ", bit pointer " << bp << ", " << n << " bits");
                TestStream t;
                t.initReader(bytes, 24, false);
                t.strm.context.bufferIndx = indx;
                t.strm.context.bitPointer = (unsigned char)bp;
                uint32_t got = 0;
                ASSERT_EQ(readBits(&t.strm, (unsigned char)n, &got), VORX_OK);
                EXPECT_EQ(got, referenceRead(bytes, indx * 8 + bp, n));
                EXPECT_EQ(t.strm.context.bufferIndx, indx + (bp + n) / 8);
                EXPECT_EQ(t.strm.context.bitPointer, (bp + n) % 8);
            }
        }
    }
}

TEST(ReadBits, ThirtyTwoBitsAtBitPointerSevenSpanFiveBytes)
{
    TestStream t;
    t.initReader({0x01, 0x23, 0x45, 0x67, 0x89}, 8, false);
    t.strm.context.bitPointer = 7;
    uint32_t got = 0;
    ASSERT_EQ(readBits(&t.strm, 32, &got), VORX_OK);
    EXPECT_EQ(got, 0x91A2B3C4u); // 1 0010 0011 0100 0101 0110 0111 1000 100|1
    // Five bytes were touched but the index moves by four, since one bit of the fifth is still
    // unread.
    EXPECT_EQ(t.strm.context.bufferIndx, 4u);
    EXPECT_EQ(t.strm.context.bitPointer, 7);
}

TEST(ReadBits, StopsAtTheValidBytesNotTheCapacity)
{
    // Bytes behind bufContent are not data, however much room follows.
    TestStream t;
    t.initReader({0xAA, 0xBB, 0xCC}, 8, false);
    // Ones behind the valid bytes would show up in the result if the reader took a bit from there.
    std::memset(t.storage.data() + 3, 0xFF, 5);
    t.strm.context.bufferIndx = 2;
    t.strm.context.bitPointer = 1;
    uint32_t got = 0;
    EXPECT_EQ(readBits(&t.strm, 8, &got), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 2u); // nothing changed
    EXPECT_EQ(t.strm.context.bitPointer, 1);
    EXPECT_EQ(t.strm.buffer.bufContent, 3u);
    // Seven bits are just what 0xCC has left after its first: 100 1100 is 0x4C.
    ASSERT_EQ(readBits(&t.strm, 7, &got), VORX_OK);
    EXPECT_EQ(got, 0x4Cu);
}

TEST(ReadBits, RefillsKeepingThePartlyReadByte)
{
    TestStream t;
    t.initReader({0x0F, 0xF0, 0x3C}, 8, true);
    // Byte 0 is put in by hand and counted as the sole valid one, so 12 bits from pointer 4 force
    // a refill behind it.
    t.storage[0] = (char)0x81;
    t.strm.buffer.bufContent = 1;
    t.strm.context.bitPointer = 4;
    uint32_t got = 0;
    ASSERT_EQ(readBits(&t.strm, 12, &got), VORX_OK); // 0001 then 0000 1111
    EXPECT_EQ(got, 0x10Fu);
    EXPECT_EQ(t.strm.context.bufferIndx, 2u);
    EXPECT_EQ(t.strm.context.bitPointer, 0);
    // One kept byte and three delivered ones.
    EXPECT_EQ(t.strm.buffer.bufContent, 4u);
}

TEST(ReadBits, WidthsAboveThirtyTwoAreRefusedAndZeroReadsNothing)
{
    TestStream t;
    t.initReader(std::vector<unsigned char>(16, 0xFF), 16, false);
    // A value other than 0 shows that a read of no bits still stores its result.
    uint32_t got = 5;
    EXPECT_EQ(readBits(&t.strm, 33, &got), VORX_OUT_OF_BOUND_BUFFER);
    ASSERT_EQ(readBits(&t.strm, 0, &got), VORX_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
}

TEST(ReadNextBit, ReadsBitsAndRefillsTheWholeBufferWhenUsedUp)
{
    TestStream t;
    t.initReader({0xA0, 0x40}, 8, true);
    t.maxChunk = 1; // a short delivery is not the end
    std::string bits;
    for (int i = 0; i < 16; i++) {
        boolean bit = 0;
        ASSERT_EQ(readNextBit(&t.strm, &bit), VORX_OK) << i;
        bits += bit ? '1' : '0';
    }
    EXPECT_EQ(bits, "1010000001000000");
    boolean bit = 0;
    EXPECT_EQ(readNextBit(&t.strm, &bit), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.strm.context.bitPointer, 0);
    EXPECT_EQ(t.strm.buffer.bufContent, 0u);
}

TEST(ReadNextBit, WithoutCallbackTheEndClearsThePosition)
{
    TestStream t;
    t.initReader({0xFF}, 8, false);
    t.strm.context.bufferIndx = 1;
    boolean bit = 0;
    EXPECT_EQ(readNextBit(&t.strm, &bit), VORX_BUFFER_END_REACHED);
    // Unlike readBits, which leaves the position alone on failure, this sets index and content
    // back to 0.
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.strm.buffer.bufContent, 0u);
}
