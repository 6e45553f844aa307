/*
 * Tests how literals and matches are buffered into blocks and how a block's code lengths are
 * written. Symbols go in through Literal and Match; a block goes out either when its buffer is
 * nearly full or when Finish closes the last one. Some tests compare exact bits, others the entry
 * count in a block's first 16 bits, and the last decodes the whole stream again. The tests of the
 * length tables skip the buffering: they fill the arrays by hand and call the table writers
 * directly.
 */
#include "codec/encode/block_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>

#include "codec/decode/packed_input.h"
#include "codec/decode/packed_stream.h"
#include "codec/encode/encoder_harness.h"

namespace corvane {
namespace {

using test::Bytes;

// Drives the block writer by itself, as the encode loop would.
class BlockWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = test::SetUpTestEncoder();
        e = &engine->encoder;
        BeginBitWriter(e->bitWriter, test::SinkInto(sink), test::kNoLimit);
        StartBlockWriter(*e);
    }
    void Literal(uint8_t byte) { BufferSymbol(*e, byte, 0); }
    // Length 3 becomes symbol 256, the first above the literals, and length 256 becomes 509. The
    // offset is one less than the distance, so 0 means the byte just before.
    void Match(uint32_t length, uint32_t offset) {
        BufferSymbol(*e, static_cast<uint16_t>(length + kMatchSymbolBias),
                     static_cast<uint16_t>(offset));
    }
    Bytes Finish() {
        FinishBlockWriter(*e);
        FlushBitWriter(e->bitWriter);
        return test::Contents(sink);
    }
    // Unlike Finish, this leaves the open block alone, so it shows only what the writer has
    // already sent by itself.
    Bytes Written() {
        FlushBitWriter(e->bitWriter);
        return test::Contents(sink);
    }

    std::unique_ptr<LHAEngineContext> engine;
    // Points into engine and is valid only as long as that lives.
    LHAEncoder* e = nullptr;
    MemoryFile sink;
};

TEST_F(BlockWriterTest, ASingleLiteral) {
    Literal(0x41);
    // Count 1, then three codes in their single form: a zero count followed by the symbol, in
    // fields of 5+5, 9+9 and 4+4 bits. The literal itself takes no bits. That makes 52 bits, and
    // the closing seven zero bits complete the seventh byte.
    EXPECT_EQ(Finish(), (Bytes{0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00}));
}

TEST_F(BlockWriterTest, TwoLiteralsWithOneBitCodes) {
    // Count 2; code-length code single (symbol 3: both lengths are 1); 2 lengths sent as
    // no bits; position code as two 4-bit zeros (no match); the codes 0 and 1.
    Literal(0x00);
    Literal(0x01);
    EXPECT_EQ(Finish(), (Bytes{0x00, 0x02, 0x00, 0xC0, 0x40, 0x08}));
}

TEST_F(BlockWriterTest, NothingIsWrittenOnceTheLimitIsReached) {
    Literal(0x41);
    // Set by hand although the sink has no limit, so the empty result depends on the flag alone.
    e->bitWriter.limitReached = true;
    EXPECT_TRUE(Finish().empty());
}

// Eight literals and their flag byte take 9 bytes. 3638 groups fill 32742 bytes, just short of
// 32744 (the limit less 24); 3639 groups fill 32751, so the next entry sends the block first.
TEST_F(BlockWriterTest, OnlyLiteralsFillABlockAfter29112Entries) {
    for (uint32_t i = 0; i < 29112; ++i) Literal(static_cast<uint8_t>(i * 7));
    EXPECT_TRUE(Written().empty());
    Literal(1);  // begins group 3640
    const Bytes block = Written();
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block[0] << 8 | block[1], 29112);
    EXPECT_EQ(e->blockWriter.blockPos, 2);  // the new group's flag byte and the entry
}

// A match takes 3 bytes, a group of eight 25. 1309 groups fill 32725 bytes and 1310 fill 32750,
// which passes 32744 after 10480 entries.
TEST_F(BlockWriterTest, OnlyMatchesFillABlockAfter10480Entries) {
    for (uint32_t i = 0; i < 10480; ++i) Match(3 + i % 254, i % 8192);
    EXPECT_TRUE(Written().empty());
    Match(3, 0);
    const Bytes block = Written();
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block[0] << 8 | block[1], 10480);
}

TEST(BlockWriter, WidthsThatMatter) {
    // 32768 does not fit a signed 16-bit field; it would turn negative and upset the comparison
    // with the buffer position.
    static_assert(std::is_unsigned_v<decltype(LHABlockWriter::blockLimit)>);
    static_assert(sizeof(LHABlockWriter::blockLimit) == 2);
    auto fresh = test::SetUpTestEncoder();
    EXPECT_EQ(fresh->encoder.blockWriter.blockLimit, 32768);
    EXPECT_EQ(fresh->encoder.blockWriter.blockLimit - 24u, 32744u);
    EXPECT_EQ(kMatchSymbolBias, 253u);
    EXPECT_EQ(OffsetBitLength(0), 0u);
    EXPECT_EQ(OffsetBitLength(1), 1u);
    EXPECT_EQ(OffsetBitLength(2), 2u);
    EXPECT_EQ(OffsetBitLength(8190), 13u);
}

TEST_F(BlockWriterTest, ACodeLengthCodeOfThreeLengthsStillCarriesItsZeroRunField) {
    std::memset(e->blockWriter.posLengths, 0, sizeof e->blockWriter.posLengths);
    e->blockWriter.posLengths[0] = 1;
    e->blockWriter.posLengths[1] = 2;
    e->blockWriter.posLengths[2] = 7;
    WriteSmallLengths(*e, 19, 3, 5);
    // Pushes the last started byte out, since a flush delivers whole bytes only.
    WriteBits(e->bitWriter, 7, 0);
    // 00011 (count 3), 001, 010, 1110 (length 7), 11 (three zeros skipped)
    EXPECT_EQ(Written(), test::PackBits("00011 001 010 1110 11"));
}

TEST_F(BlockWriterTest, PositionLengthsHaveNoZeroRunField) {
    std::memset(e->blockWriter.posLengths, 0, sizeof e->blockWriter.posLengths);
    e->blockWriter.posLengths[0] = 2;
    // Lengths from 7 up are three ones, a further one for each step above 7, and a closing zero:
    // 16 takes twelve ones and a zero.
    e->blockWriter.posLengths[5] = 16;
    e->blockWriter.posLengths[13] = 1;
    WriteSmallLengths(*e, 14, kNoZeroRun, 4);
    WriteBits(e->bitWriter, 7, 0);
    EXPECT_EQ(Written(), test::PackBits("1110 010 000 000 000 000 1111111111110 000 000 000 000 "
                                        "000 000 000 001"));
}

// A length n is sent as symbol n + 2, so each length of 1 appears as code 3. Symbol 1 with four
// bits covers 3 to 18 zeros and symbol 2 with nine bits starts at 20, so a run of 19 has to be
// split into 1 + 18.
TEST_F(BlockWriterTest, ZeroRunsOf19And20Lengths) {
    // The code-length code: symbols 0..3 with two bits each (00, 01, 10, 11).
    LHABlockWriter& b = e->blockWriter;
    std::memset(b.posLengths, 0, sizeof b.posLengths);
    for (int s = 0; s < 4; ++s) {
        b.posLengths[s] = 2;
        // Codes are kept left-aligned in 16 bits, so a two-bit code sits in the top two.
        b.posCodes[s] = static_cast<uint16_t>(s << 14);
    }
    std::memset(b.litLenLengths, 0, sizeof b.litLenLengths);
    b.litLenLengths[0] = 1;
    b.litLenLengths[20] = 1;  // 19 zeros before it
    b.litLenLengths[41] = 1;  // 20 zeros before it
    b.litLenLengths[44] = 1;  // 2 zeros
    b.litLenLengths[48] = 1;  // 3 zeros
    WriteLitLenLengths(*e);
    WriteBits(e->bitWriter, 7, 0);
    EXPECT_EQ(Written(), test::PackBits("000110001 11"
                                        "00 01 1111 11"    // 19: code 0, code 1, 15
                                        "10 000000000 11"  // 20: code 2, 0
                                        "00 00 11"         // 2: code 0 twice
                                        "01 0000 11"));    // 3: code 1, 0
}

// Whatever the writer makes, the static-Huffman decoder reads back to the same text.
TEST_F(BlockWriterTest, HandFedSymbolsDecodeBack) {
    std::mt19937 random(5);
    Bytes text;
    for (int i = 0; i < 40000; ++i) {
        // Past 9000 bytes even the farthest offset, 8190, stays inside the text. The 40000 symbols
        // need at least two blocks, as one holds 29112 entries at most.
        if (text.size() > 9000 && random() % 3 == 0) {
            const uint32_t length = 3 + static_cast<uint32_t>(random() % 254);
            uint32_t offset = static_cast<uint32_t>(random() % 8191);
            // Forces the nearest and farthest offsets, which random picks would seldom hit.
            if (i % 97 == 0) offset = i % 2 ? 0 : 8190;
            Match(length, offset);
            // Copies byte by byte as the text grows, so a match longer than its distance repeats
            // its own output: offset 0 repeats the last byte.
            for (uint32_t k = 0; k < length; ++k) text.push_back(text[text.size() - offset - 1]);
        } else {
            const uint8_t byte = static_cast<uint8_t>(random() % 40);
            Literal(byte);
            text.push_back(byte);
        }
    }
    const Bytes packed = Finish();
    const test::Decoded d =
        test::DecodeWhole(kMethodLh5, 13, packed, static_cast<uint32_t>(text.size()));
    // The decoder may return more than was asked for; fewer bytes must stop the test here, before
    // the comparison reads past the end.
    ASSERT_GE(d.bytes.size(), text.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), d.bytes.begin()));
}

}  // namespace
}  // namespace corvane
