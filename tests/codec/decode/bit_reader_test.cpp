#include "codec/decode/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Points the bit reader at `bytes` with `packedSize` of them available, and resets it.
struct ReaderOn {
    ReaderOn(const Bytes& bytes, uint32_t packedSize) {
        if (!bytes.empty()) file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.SeekToStart();
        bitReader.source = &file;
        bitReader.packedLeft = packedSize;
        ResetBitReader();
    }
    ~ReaderOn() { bitReader.source = nullptr; }
    MemoryFile file;
};

TEST(BitReader, ReadsMostSignificantBitFirst) {
    ReaderOn r({0xAB, 0xCD}, 2);
    EXPECT_EQ(bitReader.bitBuffer, 0xABCD);
    EXPECT_EQ(bitReader.packedLeft, 0u);
    EXPECT_EQ(ReadBits(4), 0xA);
    EXPECT_EQ(ReadBits(8), 0xBC);
    EXPECT_EQ(ReadBits(4), 0xD);
    EXPECT_EQ(ReadBits(16), 0);  // past the packed size: zero bits
}

TEST(BitReader, StopsAtThePackedSize) {
    ReaderOn r({0xFF, 0xFF}, 1);
    EXPECT_EQ(bitReader.bitBuffer, 0xFF00);
    EXPECT_EQ(r.file.GetPosition(), 1u);  // the second byte is not fetched
    DropBits(16);
    EXPECT_EQ(bitReader.bitBuffer, 0);
    EXPECT_EQ(r.file.GetPosition(), 1u);
}

TEST(BitReader, SourceShorterThanThePackedSizeReadsAsZeros) {
    ReaderOn r({0x80}, 4);
    EXPECT_EQ(bitReader.bitBuffer, 0x8000);
    EXPECT_EQ(bitReader.packedLeft, 2u);
    EXPECT_EQ(ReadBits(16), 0x8000);
    EXPECT_EQ(ReadBits(16), 0);
}

TEST(BitReader, ZeroAndSixteenBitReads) {
    ReaderOn r({0x12, 0x34, 0x56, 0x78}, 4);
    EXPECT_EQ(ReadBits(0), 0);
    EXPECT_EQ(bitReader.bitBuffer, 0x1234);
    EXPECT_EQ(ReadBits(16), 0x1234);
    EXPECT_EQ(bitReader.bitBuffer, 0x5678);
}

TEST(BitReader, HoldsAtMostTwentyThreeFetchedBits) {
    ReaderOn r({1, 2, 3, 4, 5, 6}, 6);
    EXPECT_EQ(r.file.GetPosition(), 2u);
    DropBits(1);  // needs one bit of the third byte
    EXPECT_EQ(r.file.GetPosition(), 3u);
    DropBits(7);  // the third byte's remaining seven: nothing new fetched
    EXPECT_EQ(r.file.GetPosition(), 3u);
    EXPECT_EQ(bitReader.bitBuffer, 0x0203);
}

// Any sequence of reads and drops, including drops of more than 16 bits, walks the
// stream exactly as a plain bit-by-bit reading of it does.
TEST(BitReader, AgreesWithAPlainBitStreamUnderRandomReads) {
    std::mt19937 rng(11);
    Bytes bytes(300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const uint32_t packedSize = 280;  // the last 20 bytes must never show
    auto bitAt = [&](size_t i) -> uint32_t {
        return i < packedSize * 8u ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
    };
    ReaderOn r(bytes, packedSize);
    size_t consumed = 0;
    for (int step = 0; step < 2000; ++step) {
        const uint32_t n = std::uniform_int_distribution<uint32_t>(0, 20)(rng);
        if (n <= 16 && step % 2 == 0) {
            uint32_t expected = 0;
            for (uint32_t i = 0; i < n; ++i) expected = expected << 1 | bitAt(consumed + i);
            ASSERT_EQ(ReadBits(n), expected) << "step " << step;
        } else {
            DropBits(n);
        }
        consumed += n;
        uint32_t window = 0;
        for (uint32_t i = 0; i < 16; ++i) window = window << 1 | bitAt(consumed + i);
        ASSERT_EQ(bitReader.bitBuffer, window) << "step " << step;
        ASSERT_LE(r.file.GetPosition(), packedSize);
    }
}

}  // namespace
}  // namespace corvane
