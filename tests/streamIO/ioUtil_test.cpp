/*
 * Pins down the helpers beneath the coders: number widths, moves of a position made of byte index
 * and bit pointer, the smallest usable buffers, and the exchange of bytes with a callback. Writing
 * hands over complete bytes and brings the begun one to the front; reading brings the unread tail
 * to the front and fills up behind it. The stream tests set bufferIndx and bitPointer by hand,
 * make a call, and then compare the position and often the bytes as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ioUtil.h"
#include "streamFixture.h"

// getBitsNumber counts the bits needed to hold a value and log2INT rounds the logarithm down, so 8
// gives 4 and 3. For values from 1 up the two differ by exactly one. Zero gives 0 for both, which
// is why the closing loop starts at 1.
TEST(BitWidths, GetBitsNumberAndLog2)
{
    struct Case
    {
        uint64_t value;
        unsigned int bits;
        unsigned int log2;
    };
    const Case cases[] = {
        {0, 0, 0},  {1, 1, 0},  {2, 2, 1},  {3, 2, 1},           {4, 3, 2},
        {7, 3, 2},  {8, 4, 3},  {15, 4, 3}, {16, 5, 4},          {31, 5, 4},
        {32, 6, 5}, {33, 6, 5}, {255, 8, 7}, {UINT64_C(1) << 32, 33, 32},
        {UINT64_C(1) << 63, 64, 63}, {UINT64_MAX, 64, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(getBitsNumber(c.value), c.bits);
        EXPECT_EQ(log2INT(c.value), c.log2);
    }
    // The table and the computed widths must agree at their seam and beyond.
    for (uint64_t v = 1; v < 4096; v++)
        ASSERT_EQ(getBitsNumber(v), log2INT(v) + 1) << v;
}

TEST(MoveBitPointer, AdvancesByteAndBit)
{
    struct Case
    {
        Index indx;
        unsigned char bp;
        unsigned int move;
        Index wantIndx;
        unsigned char wantBp;
    };
    // In the first case 6 + 13 = 19 bits, which is two bytes and three bits, so index 5 becomes 7
    // and the bit pointer 3. A move that ends on a byte edge, as 6 + 2 does, must give the next
    // index with bit pointer 0, not 8.
    const Case cases[] = {
        {5, 6, 13, 7, 3}, {5, 6, 2, 6, 0}, {5, 6, 1, 5, 7}, {0, 0, 0, 0, 0}, {0, 0, 8, 1, 0}, {3, 7, 33, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indx << "/" << int(c.bp) << " + " << c.move);
        // No buffer is attached, so the move has to work from the context alone.
        EXIStream strm{};
        strm.context.bufferIndx = c.indx;
        strm.context.bitPointer = c.bp;
        moveBitPointer(&strm, c.move);
        EXPECT_EQ(strm.context.bufferIndx, c.wantIndx);
        EXPECT_EQ(strm.context.bitPointer, c.wantBp);
    }
}

TEST(CheckStreamBuffer, RefusesBuffersTooSmallForTheBitLayer)
{
    char bytes[16] = {};
    struct Case
    {
        char* buf;
        Index bufLen;
        Index bufContent;
        boolean forWriting;
        errorCode want;
    };
    // Writing needs at least 5 bytes and reading at least 8. Content may equal the length but not
    // exceed it, and a null `buf` is refused whatever length is claimed.
    const Case cases[] = {
        {bytes, 4, 0, TRUE, VORX_OUT_OF_BOUND_BUFFER},   {bytes, 5, 0, TRUE, VORX_OK},
        {bytes, 7, 0, FALSE, VORX_OUT_OF_BOUND_BUFFER},  {bytes, 8, 0, FALSE, VORX_OK},
        {bytes, 8, 8, FALSE, VORX_OK},                   {bytes, 8, 9, FALSE, VORX_OUT_OF_BOUND_BUFFER},
        {nullptr, 16, 0, TRUE, VORX_OUT_OF_BOUND_BUFFER}, {nullptr, 16, 0, FALSE, VORX_OUT_OF_BOUND_BUFFER},
        {bytes, 0, 0, TRUE, VORX_OUT_OF_BOUND_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.bufLen << " content " << c.bufContent << " write "
                                        << int(c.forWriting) << " null " << (c.buf == nullptr));
        BinaryBuffer buffer{c.buf, c.bufLen, c.bufContent, {nullptr, nullptr}};
        EXPECT_EQ(checkStreamBuffer(&buffer, c.forWriting), c.want);
    }
    // A missing BinaryBuffer has an error code of its own, distinct from a buffer that is null or
    // too small.
    EXPECT_EQ(checkStreamBuffer(nullptr, TRUE), VORX_NULL_POINTER_REF);
}

/* ------------------------------------------------ handing bytes over */

static size_t acceptFewer(void*, size_t size, void*)
{
    // Without the test for zero the unsigned subtraction would wrap to a huge count.
    return size > 0 ? size - 1 : 0;
}

TEST(WriteEncodedChunk, HandsOverCompleteBytesAndCarriesThePartlyWrittenOne)
{
    TestStream t;
    t.initWriter(8, true);
    for (int i = 0; i < 8; i++)
        t.storage[i] = (char)(0x10 + i);
    // Five bytes are complete and the sixth, 0x15, has three bits in use. It must move to the
    // front with the bit pointer still at 3, so that the next write goes on inside the same byte.
    t.strm.context.bufferIndx = 5;
    t.strm.context.bitPointer = 3;
    ASSERT_EQ(writeEncodedEXIChunk(&t.strm), VORX_OK);
    EXPECT_EQ(t.sink, (std::vector<unsigned char>{0x10, 0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(t.storage[0], 0x15);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.strm.context.bitPointer, 3);
}

TEST(WriteEncodedChunk, FullBufferAtBitPointerZeroReadsNoByteBehindIt)
{
    // The storage is exactly bufLen bytes: a carry from buf[bufLen] would be
    // a heap overflow.
    TestStream t;
    t.initWriter(8, true);
    t.storage[0] = 0x55;
    // Index 8 with bit pointer 0 means that eight bytes are complete and none is begun, so there
    // is nothing to carry and the front byte keeps its value.
    t.strm.context.bufferIndx = 8;
    ASSERT_EQ(writeEncodedEXIChunk(&t.strm), VORX_OK);
    EXPECT_EQ(t.sink.size(), 8u);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.storage[0], 0x55);
}

// A stream without a callback and a callback that takes too little give different error codes. In
// both cases the position stays, so the pending bytes still count as not handed over.
TEST(WriteEncodedChunk, FailuresLeaveThePosition)
{
    TestStream t;
    t.initWriter(8, false);
    t.strm.context.bufferIndx = 6;
    t.strm.context.bitPointer = 2;
    EXPECT_EQ(writeEncodedEXIChunk(&t.strm), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 6u);

    t.strm.buffer.ioStrm.readWriteToStream = &acceptFewer;
    EXPECT_EQ(writeEncodedEXIChunk(&t.strm), VORX_UNEXPECTED_ERROR);
    EXPECT_EQ(t.strm.context.bufferIndx, 6u);
    EXPECT_EQ(t.strm.context.bitPointer, 2);
}

/* ------------------------------------------------------- refilling */

/* A reading stream whose full buffer holds the bytes 0, 1, 2, ..., read up
 * to (bufferIndx, bp), with `source` still to come from the callback. */
static void initPartlyReadStream(TestStream& t, size_t bufLen, Index bufferIndx, unsigned char bp,
                                 const std::vector<unsigned char>& source)
{
    t.initReader(source, bufLen, true);
    for (size_t i = 0; i < bufLen; i++)
        t.storage[i] = (char)i;
    // Set by hand after initReader, so the buffer counts as full while `source` is still
    // untouched.
    t.strm.buffer.bufContent = bufLen;
    t.strm.context.bufferIndx = bufferIndx;
    t.strm.context.bitPointer = bp;
}

TEST(ReadChunk, KeepsTheUnreadTailInOrderAndTheBitPointer)
{
    TestStream t;
    // Bytes 197 to 199 are unread, the first of them only from bit 5 on. That begun byte belongs
    // to the tail, so the bit pointer stays valid once the index is 0. The other 197 places are
    // filled from the source, although only 4 bytes were asked for.
    initPartlyReadStream(t, 200, 197, 5, std::vector<unsigned char>(300, 0xAB));
    ASSERT_EQ(readEXIChunkForParsing(&t.strm, 4), VORX_OK);
    EXPECT_EQ((unsigned char)t.storage[0], 197);
    EXPECT_EQ((unsigned char)t.storage[1], 198);
    EXPECT_EQ((unsigned char)t.storage[2], 199);
    EXPECT_EQ((unsigned char)t.storage[3], 0xAB);
    EXPECT_EQ(t.strm.context.bufferIndx, 0u);
    EXPECT_EQ(t.strm.context.bitPointer, 5);
    EXPECT_EQ(t.strm.buffer.bufContent, 200u); // one call fills what it can
}

TEST(ReadChunk, RefusesWhileMoreThanHalfTheBufferIsUnread)
{
    TestStream t;
    // From index 99 on, 101 of 200 bytes are unread. The refusal must come before anything is
    // moved or the callback is asked. With 100 unread, the tail fits in front of its old place
    // without overlap.
    initPartlyReadStream(t, 200, 99, 0, std::vector<unsigned char>(10, 0));
    EXPECT_EQ(readEXIChunkForParsing(&t.strm, 5), VORX_INCONSISTENT_PROC_STATE);
    EXPECT_EQ(t.strm.context.bufferIndx, 99u);
    EXPECT_EQ(t.strm.buffer.bufContent, 200u);
    EXPECT_EQ(t.sourcePos, 0u);

    t.strm.context.bufferIndx = 100; // exactly half: allowed
    EXPECT_EQ(readEXIChunkForParsing(&t.strm, 5), VORX_OK);
}

TEST(ReadChunk, ShortDeliveriesAreAskedAgainUntilTheNeedIsMet)
{
    TestStream t;
    // Two bytes are left and five are needed, so one-byte deliveries take three calls. Filling
    // stops there and leaves 0xA4 in the source.
    initPartlyReadStream(t, 16, 14, 0, {0xA1, 0xA2, 0xA3, 0xA4});
    t.maxChunk = 1;
    ASSERT_EQ(readEXIChunkForParsing(&t.strm, 5), VORX_OK);
    EXPECT_EQ(t.strm.buffer.bufContent, 5u);
    EXPECT_EQ(t.sourcePos, 3u);
    EXPECT_EQ((unsigned char)t.storage[4], 0xA3);
}

TEST(ReadChunk, InputEndingBeforeTheNeedIsAnError)
{
    TestStream t;
    // One unread byte and one delivered byte make two, short of the four needed. The content count
    // still reports the two bytes that are there.
    initPartlyReadStream(t, 16, 15, 0, {0xA1});
    EXPECT_EQ(readEXIChunkForParsing(&t.strm, 4), VORX_UNEXPECTED_ERROR);
    EXPECT_EQ(t.strm.buffer.bufContent, 2u);
}

TEST(ReadChunk, WithoutCallbackOrRoomNothingChanges)
{
    TestStream t;
    t.initReader({1, 2, 3}, 8, false);
    t.strm.context.bufferIndx = 2;
    EXPECT_EQ(readEXIChunkForParsing(&t.strm, 2), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.strm.context.bufferIndx, 2u);
    EXPECT_EQ(t.strm.buffer.bufContent, 3u);

    TestStream small;
    // Five bytes can't fit into four, so the call fails before the source is touched, even though
    // the source could deliver them.
    initPartlyReadStream(small, 4, 4, 0, {1, 2, 3, 4, 5});
    EXPECT_EQ(readEXIChunkForParsing(&small.strm, 5), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(small.sourcePos, 0u);
}
