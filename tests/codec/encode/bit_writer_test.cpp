/*
 * Checks the bit writer on its own: bits are packed high bit first, whole bytes gather in a stage,
 * and a flush hands them to an in-memory sink. Each test starts the writer with Begin, writes bits
 * or codes, then compares what Delivered returns. A flush moves whole bytes only, so bits of an
 * unfinished byte stay in the writer.
 */
#include "codec/encode/bit_writer.h"

#include <gtest/gtest.h>

#include "codec/encode/encoder_harness.h"

namespace corvane {
namespace {

using test::Bytes;

class BitWriterTest : public ::testing::Test {
  protected:
    void Begin(uint32_t limit) {
        BeginBitWriter(w, test::SinkInto(sink), limit);
        ResetBitWriter(w);
    }
    Bytes Delivered() {
        FlushBitWriter(w);
        return test::Contents(sink);
    }
    MemoryFile sink;
    LHABitWriter w{};
};

// 101 followed by 00001 gives 10100001, which is 0xA1.
TEST_F(BitWriterTest, ThreeBitsThenFiveMakeOneByte) {
    Begin(test::kNoLimit);
    WriteBits(w, 3, 5);
    WriteBits(w, 5, 1);
    EXPECT_EQ(Delivered(), Bytes{0xA1});
    EXPECT_EQ(FreeBits(w), 8);
    EXPECT_EQ(BytesWritten(w), 1u);
}

TEST_F(BitWriterTest, ZeroBitsWriteNothing) {
    Begin(test::kNoLimit);
    WriteBits(w, 3, 5);
    WriteBits(w, 0, 0xFFFF);
    WriteCode(w, 0, 0);
    EXPECT_EQ(FreeBits(w), 5);
    EXPECT_EQ(PendingByte(w), 0xA0);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(BitWriterTest, SixteenBitsAtAByteBoundaryGoOutHighByteFirst) {
    Begin(test::kNoLimit);
    WriteBits(w, 16, 0xBEEF);
    EXPECT_EQ(Delivered(), (Bytes{0xBE, 0xEF}));
    EXPECT_EQ(FreeBits(w), 8);
}

TEST_F(BitWriterTest, HigherValueBitsAreIgnored) {
    Begin(test::kNoLimit);
    WriteBits(w, 4, 0xFFFE);  // 1110
    WriteBits(w, 4, 0);
    EXPECT_EQ(Delivered(), Bytes{0xE0});
}

TEST_F(BitWriterTest, CodesAreLeftAligned) {
    Begin(test::kNoLimit);
    WriteCode(w, 2, 0xC000);   // 11
    WriteCode(w, 3, 0x2000);   // 001
    WriteCode(w, 11, 0xFFE0);  // eleven ones
    EXPECT_EQ(Delivered(), (Bytes{0xCF, 0xFF}));
}

// The limit matters only when a byte is completed: seven bits leave the flag clear, and the eighth
// sets it and the byte is dropped.
TEST_F(BitWriterTest, NoLimitMeansNoByteReachesTheSink) {
    Begin(0);
    WriteBits(w, 7, 0x7F);
    EXPECT_FALSE(LimitReached(w));
    WriteBits(w, 1, 1);
    EXPECT_TRUE(LimitReached(w));
    EXPECT_EQ(BytesWritten(w), 0u);
    EXPECT_TRUE(Delivered().empty());
}

// Filling the limit is not reaching it. The third byte still fits; the fourth sets the flag and is
// not counted.
TEST_F(BitWriterTest, AStreamOfExactlyTheLimitIsDeliveredWhole) {
    Begin(3);
    WriteBits(w, 16, 0x0102);
    WriteBits(w, 8, 0x03);
    EXPECT_FALSE(LimitReached(w));
    WriteBits(w, 8, 0x04);
    EXPECT_TRUE(LimitReached(w));
    EXPECT_EQ(BytesWritten(w), 3u);
    EXPECT_EQ(Delivered(), (Bytes{1, 2, 3}));
}

TEST_F(BitWriterTest, TheFinalSevenZeroBitsDeliverNothingWhenNoBitIsPending) {
    Begin(test::kNoLimit);
    WriteBits(w, 7, 0);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(BitWriterTest, TheFinalSevenZeroBitsCompleteAPendingByte) {
    for (uint32_t pending = 1; pending <= 7; ++pending) {
        // A new sink each round, because the bytes of earlier rounds would stay in a shared one.
        MemoryFile out;
        BeginBitWriter(w, test::SinkInto(out), test::kNoLimit);
        ResetBitWriter(w);
        WriteBits(w, pending, 0xFF);
        WriteBits(w, 7, 0);
        FlushBitWriter(w);
        // With 3 bits pending, 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 is three ones and five
        // zeros.
        EXPECT_EQ(test::Contents(out), Bytes{static_cast<uint8_t>(0xFF00 >> pending)}) << pending;
    }
}

TEST_F(BitWriterTest, LongStreamsPassThroughTheStagingBuffer) {
    Begin(test::kNoLimit);
    Bytes expected;
    for (uint32_t i = 0; i < 10000; ++i) {
        WriteBits(w, 8, i);
        expected.push_back(static_cast<uint8_t>(i));
    }
    // Read before the flush, so the count has to include bytes still in the stage.
    EXPECT_EQ(BytesWritten(w), 10000u);
    EXPECT_EQ(Delivered(), expected);
}

}  // namespace
}  // namespace corvane
