/*
 * Checks the bit writer: where bits land, which neighbouring bits survive, how the position moves
 * and when the buffer is flushed. Tests set bufferIndx, bitPointer and old storage contents by
 * hand, write, and compare with referenceWrite or fixed bytes. A flush hands the finished bytes to
 * the sink and restarts at index 0, carrying a partly written byte along; if it fails, the
 * position has to stay where it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "streamFixture.h"
#include "streamWrite.h"

/* The writer's rule, bit by bit: the field's bits go in most significant
 * first and in the last byte touched the bits behind the field are cleared.
 * Bytes behind that one are not data yet: the writer may clear up to seven
 * of them, but no byte before the field and none further on. */
static std::vector<unsigned char> referenceWrite(std::vector<unsigned char> bytes, size_t indx, unsigned int bp,
                                                 unsigned int nbits, uint32_t value)
{
    // Works on its own copy of the bytes, one bit at a time, so it shares no shift logic with the
    // writer under test.
    size_t bit = indx * 8 + bp;
    for (unsigned int i = 0; i < nbits; i++, bit++) {
        unsigned char mask = (unsigned char)(0x80u >> (bit % 8));
        if ((value >> (nbits - 1 - i)) & 1u)
            bytes[bit / 8] |= mask;
        else
            bytes[bit / 8] &= (unsigned char)~mask;
    }
    // Clears what lies behind the field in its last byte: two bits 01 at pointer 5 turn 0xFF into
    // 11111 01 0, or 0xFA. With no bits to write this would still clear, which is why the caller
    // does not use the reference for width 0.
    if (bit % 8 != 0)
        bytes[bit / 8] &= (unsigned char)~(0xFFu >> (bit % 8));
    return bytes;
}

TEST(WriteNBits, EveryWidthAtEveryBitPointerMatchesTheBitRule)
{
    const size_t BUF = 16;
    std::mt19937 rng(7);
    for (unsigned int bp = 0; bp < 8; bp++) {
        for (unsigned int nbits = 0; nbits <= 32; nbits++) {
            size_t spanned = (bp + nbits + 7) / 8;
            // Mid-buffer, and where the field's last byte is the buffer's
            // second last (the last one would fail the pessimistic flush test).
            for (size_t indx : {size_t(3), BUF - 1 - spanned}) {
                SCOPED_TRACE(testing::Message() << "index " << indx << ", bit pointer " << bp << ", " << nbits
                                                << " bits");
                TestStream t;
                t.initWriter(BUF, false);
                std::vector<unsigned char> before(BUF);
                // Random old contents make it visible when a bit is wrongly kept or wrongly
                // cleared.
                for (auto& b : before)
                    b = (unsigned char)rng();
                std::memcpy(t.storage.data(), before.data(), BUF);
                uint32_t value = (uint32_t)rng();
                // A shift by 32 is undefined for a 32-bit type, so the full width goes without a
                // mask.
                if (nbits < 32)
                    value &= (UINT32_C(1) << nbits) - 1;
                t.strm.context.bufferIndx = indx;
                t.strm.context.bitPointer = (unsigned char)bp;

                ASSERT_EQ(writeNBits(&t.strm, (unsigned char)nbits, value), VORX_OK);
                std::vector<unsigned char> want = nbits == 0 ? before : referenceWrite(before, indx, bp, nbits, value);
                std::vector<unsigned char> got(t.storage.begin(), t.storage.end());
                // Bytes before this must match exactly. From here up to index + 8 the writer may
                // have cleared some, so those are not compared, and beyond that nothing may have
                // changed.
                size_t touched = indx + spanned;
                size_t untouchedFrom = std::min(indx + 8, BUF);
                EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + touched),
                          std::vector<unsigned char>(want.begin(), want.begin() + touched));
                EXPECT_EQ(std::vector<unsigned char>(got.begin() + untouchedFrom, got.end()),
                          std::vector<unsigned char>(want.begin() + untouchedFrom, want.end()));
                EXPECT_EQ(t.strm.context.bufferIndx, indx + (bp + nbits) / 8);
                EXPECT_EQ(t.strm.context.bitPointer, (bp + nbits) % 8);
            }
        }
    }
}

TEST(WriteNBits, ByteVectors)
{
    struct Case
    {
        const char* name;
        unsigned char first; // the current byte before the write
        unsigned char bp;
        unsigned char nbits;
        uint32_t value;
        std::vector<unsigned char> want; // the current byte and the next
        Index wantIndx;
        unsigned char wantBp;
    };
    // 0xA5 at pointer 3 splits into 000 10100 and 101 00000, giving 0x14 0xA0. At pointer 7 the
    // seven ones of 0xFE stay, the value's top bit fills the byte to 0xFF, and the next eight
    // bits, 0001 0011, are 0x13.
    const Case cases[] = {
        {"0xA5 at bit pointer 3", 0x00, 3, 8, 0xA5, {0x14, 0xA0}, 1, 3},
        {"free bits of 0xFF cleared at bit pointer 5", 0xFF, 5, 2, 0x1, {0xFA, 0x00}, 0, 7},
        {"32 bits at bit pointer 7", 0xFE, 7, 32, 0x89ABCDEF, {0xFF, 0x13}, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream t;
        t.initWriter(8, false);
        t.storage[0] = (char)c.first;
        t.strm.context.bitPointer = c.bp;
        ASSERT_EQ(writeNBits(&t.strm, c.nbits, c.value), VORX_OK);
        EXPECT_EQ((unsigned char)t.storage[0], c.want[0]);
        EXPECT_EQ((unsigned char)t.storage[1], c.want[1]);
        EXPECT_EQ(t.strm.context.bufferIndx, c.wantIndx);
        EXPECT_EQ(t.strm.context.bitPointer, c.wantBp);
    }
}

TEST(WriteNBits, FlushTestAtTheEndOfA200ByteBuffer)
{
    TestStream t;
    t.initWriter(200, true);
    t.strm.context.bufferIndx = 198;
    ASSERT_EQ(writeNBits(&t.strm, 8, 0x5A), VORX_OK);
    EXPECT_TRUE(t.sink.empty());
    EXPECT_EQ((unsigned char)t.storage[198], 0x5A);
    EXPECT_EQ(t.strm.context.bufferIndx, 199u);

    // At 199 the test flushes although the byte would still have fitted.
    ASSERT_EQ(writeNBits(&t.strm, 8, 0xC3), VORX_OK);
    // The sink gets the 199 bytes before the index, and the new byte then starts the buffer again
    // at 0.
    EXPECT_EQ(t.sink.size(), 199u);
    EXPECT_EQ(t.sink[198], 0x5A);
    EXPECT_EQ((unsigned char)t.storage[0], 0xC3);
    EXPECT_EQ(t.strm.context.bufferIndx, 1u);
    EXPECT_EQ(t.strm.context.bitPointer, 0);
}

TEST(WriteNBits, FlushCarriesThePartlyWrittenByte)
{
    TestStream t;
    t.initWriter(12, true);
    ASSERT_EQ(writeNBits(&t.strm, 3, 0x5), VORX_OK);   // 101
    // Three bits and ten bytes make 83 bits, so the position is index 10, pointer 3.
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(writeNBits(&t.strm, 8, 0xFF), VORX_OK);
    // The field would reach into byte 12 of a 12-byte buffer. Ten finished bytes are flushed, and
    // the three bits 111 in byte 10 move to the start of the buffer.
    ASSERT_EQ(writeNBits(&t.strm, 16, 0x0F0F), VORX_OK); // needs a flush
    ASSERT_EQ(t.sink.size(), 10u);
    // 83 + 16 = 99 bits take 13 bytes, counting both the sink and what is still in the buffer.
    EXPECT_EQ(t.written().size(), 13u);
    std::vector<unsigned char> all = t.written();
    EXPECT_EQ(all[0], 0xBF);  // 101 11111
    EXPECT_EQ(all[10], 0xE1); // 111 00001
    EXPECT_EQ(all[11], 0xE1); // 111 00001
    EXPECT_EQ(all[12], 0xE0); // 111 (then free bits)
}

TEST(WriteNBits, FailingFlushes)
{
    TestStream t;
    t.initWriter(8, false);
    // Half a byte is left, so eight bits cannot be placed without a flush.
    t.strm.context.bufferIndx = 7;
    t.strm.context.bitPointer = 4;
    t.storage[7] = (char)0xA0;
    EXPECT_EQ(writeNBits(&t.strm, 8, 0xFF), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 7u);
    EXPECT_EQ((unsigned char)t.storage[7], 0xA0); // what was written stays

    // A callback that takes fewer bytes than offered is a different error from having no callback,
    // but the position is kept in both cases.
    t.strm.buffer.ioStrm.readWriteToStream = [](void*, size_t size, void*) -> size_t { return size / 2; };
    EXPECT_EQ(writeNBits(&t.strm, 8, 0xFF), VORX_UNEXPECTED_ERROR);
    EXPECT_EQ(t.strm.context.bufferIndx, 7u);
    EXPECT_EQ(t.strm.context.bitPointer, 4);
}

TEST(WriteNBits, RefusesWidthsAbove32AndWritesNothingForZero)
{
    TestStream t;
    t.initWriter(8, false);
    EXPECT_EQ(writeNBits(&t.strm, 33, 0), VORX_OUT_OF_BOUND_BUFFER);
    t.storage[0] = (char)0xFF;
    t.strm.context.bitPointer = 2;
    // Width 0 returns without touching the byte, so the free bits behind the pointer keep their
    // ones, which a real write would clear.
    EXPECT_EQ(writeNBits(&t.strm, 0, 0xFFFFFFFF), VORX_OK);
    EXPECT_EQ((unsigned char)t.storage[0], 0xFF);
    EXPECT_EQ(t.strm.context.bitPointer, 2);
}

TEST(WriteNBits, NeverWritesBehindABufferSmallerThanTheField)
{
    // The storage is exactly bufLen bytes, so any store behind it is caught.
    TestStream t;
    t.initWriter(2, true);
    t.strm.context.bitPointer = 7;
    // 7 + 32 bits need five bytes, so a flush could not make room in two. The refusal must leave
    // the position alone, because the next write goes on from pointer 7.
    EXPECT_EQ(writeNBits(&t.strm, 32, 0xFFFFFFFF), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(writeNBits(&t.strm, 9, 0x1FF), VORX_OK); // 7 + 9 bits fill both bytes
    EXPECT_EQ(t.written(), (std::vector<unsigned char>{0x01, 0xFF}));
}

TEST(WriteNextBit, SetsAndClearsOneBitAndFlushesAFullBuffer)
{
    TestStream t;
    t.initWriter(5, true);
    t.storage[0] = (char)0x0F;
    ASSERT_EQ(writeNextBit(&t.strm, 7), VORX_OK); // any non-zero value is 1
    ASSERT_EQ(writeNextBit(&t.strm, FALSE), VORX_OK);
    // Unlike writeNBits, a single-bit write does not clear the bits behind it: 0x0F becomes 1 0 00
    // 1111.
    EXPECT_EQ((unsigned char)t.storage[0], 0x8F); // the byte's other bits stay
    EXPECT_EQ(t.strm.context.bitPointer, 2);

    // An index equal to the buffer length means full, so the flush has to come before the bit is
    // stored.
    t.strm.context.bufferIndx = 5;
    t.strm.context.bitPointer = 0;
    ASSERT_EQ(writeNextBit(&t.strm, TRUE), VORX_OK);
    EXPECT_EQ(t.sink.size(), 5u);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.strm.context.bitPointer, 1);
}

TEST(WriteNextBit, FullBufferWithoutOrWithAShortCallback)
{
    TestStream t;
    t.initWriter(5, false);
    t.strm.context.bufferIndx = 5;
    EXPECT_EQ(writeNextBit(&t.strm, TRUE), VORX_BUFFER_END_REACHED);
    // A short callback gives the same error here as a missing one, whereas writeNBits tells the
    // two apart.
    t.strm.buffer.ioStrm.readWriteToStream = [](void*, size_t size, void*) -> size_t { return size - 1; };
    EXPECT_EQ(writeNextBit(&t.strm, TRUE), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 5u);
}
