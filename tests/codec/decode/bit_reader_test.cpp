#include "codec/decode/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/decode/static_huffman.h"
#include "codec/decode/test_context.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Points the bit reader at `bytes` (all of them held) with `packedSize` of them
// belonging to the member, and resets it.
struct ReaderOn {
    ReaderOn(const Bytes& bytes, uint32_t packedSize) : held(bytes) {
        AttachBitReader(test::Codec().bitReader, held.data(), static_cast<uint32_t>(held.size()),
                        packedSize);
        ResetBitReader(test::Codec().bitReader);
    }
    ~ReaderOn() { AttachBitReader(test::Codec().bitReader, nullptr, 0, 0); }
    Bytes held;
};

TEST(BitReader, ReadsMostSignificantBitFirst) {
    ReaderOn r({0xAB, 0xCD}, 2);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0xABCDu);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 4), 0xA);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 8), 0xBC);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 4), 0xD);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 16), 0);  // past the packed size: zero bits
}

TEST(BitReader, StopsAtThePackedSize) {
    ReaderOn r({0xFF, 0xFF}, 1);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0xFF00u);  // the second byte is not the member's
    DropBits(test::Codec().bitReader, 16);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0u);
}

TEST(BitReader, SourceShorterThanThePackedSizeReadsAsZeros) {
    ReaderOn r({0x80}, 4);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0x8000u);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 16), 0x8000);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 16), 0);
    EXPECT_FALSE(test::Codec().bitReader.Overrun());
}

TEST(BitReader, ZeroAndSixteenBitReads) {
    ReaderOn r({0x12, 0x34, 0x56, 0x78}, 4);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 0), 0);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0x1234u);
    EXPECT_EQ(ReadBits(test::Codec().bitReader, 16), 0x1234);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0x5678u);
}

// A stream is damaged once more than 8 bytes past its packed size have been taken: up
// to there the reader reads zeros, as always, and counts no overrun.
TEST(BitReader, OverrunAfterEightBytesPastThePackedSize) {
    for (uint32_t packedSize : {0u, 1u, 7u, 8u, 9u, 20u}) {
        SCOPED_TRACE(packedSize);
        ReaderOn r(Bytes(packedSize, 0xFF), packedSize);
        DropBits(test::Codec().bitReader, (packedSize + 8) * 8);
        EXPECT_FALSE(test::Codec().bitReader.Overrun());
        EXPECT_EQ(PeekBits16(test::Codec().bitReader), 0u);
        EXPECT_FALSE(test::Codec().bitReader.Overrun());
        DropBits(test::Codec().bitReader, 1);
        EXPECT_TRUE(test::Codec().bitReader.Overrun());
    }
}

// A member whose packed size claims nearly 4 GiB, of which only a few bytes are held: a
// stream that reads on through the zeros (-lzs- takes two bytes for every two it writes)
// brings the byte index near 2^32, where the index plus a word's eight bytes wraps
// around. The reader never treats the wrapped sum as bytes that lie ahead: the refill
// reads the zeros byte by byte.
TEST(BitReader, ByteIndexNearItsLimitReadsZeros) {
    const Bytes held(16, 0xFF);
    for (uint32_t next : {0xFFFFFFF0u, 0xFFFFFFF1u, 0xFFFFFFF7u, 0xFFFFFFF8u}) {
        SCOPED_TRACE(next);
        LHABitReader& r = test::Codec().bitReader;
        AttachBitReader(r, held.data(), static_cast<uint32_t>(held.size()), 0xFFFFFFFFu);
        r.next = next;
        EXPECT_FALSE(StaticHuffmanDecoder(test::Codec()).InFastMargin());
        r.Refill();
        EXPECT_GE(r.bitCount, 56u);
        EXPECT_EQ(PeekBits16(r), 0u);
        AttachBitReader(r, nullptr, 0, 0);
    }
}

// The buffer's refill runs out at every alignment: whatever the member's length and
// however its bits are taken, the window near and past the end shows exactly the last
// bits and then zeros.
TEST(BitReader, RunsOutAtEveryAlignment) {
    for (uint32_t size = 0; size <= 20; ++size) {
        Bytes bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x5B + 37 * i);
        auto bitAt = [&](uint64_t i) -> uint32_t {
            return i < size * 8u ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
        };
        for (uint32_t step = 1; step <= 17; ++step) {
            for (uint32_t start = 0; start < 8; ++start) {
                ReaderOn r(bytes, size);
                DropBits(test::Codec().bitReader, start);
                for (uint64_t at = start; at < size * 8u + 40; at += step) {
                    uint32_t window = 0;
                    for (uint32_t i = 0; i < 16; ++i) window = window << 1 | bitAt(at + i);
                    ASSERT_EQ(PeekBits16(test::Codec().bitReader), window)
                        << size << " " << step << " " << at;
                    DropBits(test::Codec().bitReader, step);
                }
            }
        }
    }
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
            ASSERT_EQ(ReadBits(test::Codec().bitReader, n), expected) << "step " << step;
        } else {
            DropBits(test::Codec().bitReader, n);
        }
        consumed += n;
        uint32_t window = 0;
        for (uint32_t i = 0; i < 16; ++i) window = window << 1 | bitAt(consumed + i);
        ASSERT_EQ(PeekBits16(test::Codec().bitReader), window) << "step " << step;
    }
}

// The packed bytes pulled in pieces through a feed: the reader walks the stream as it
// does over bytes in memory, whatever the pieces' sizes and the buffer's, asks for no byte
// past the packed size, counts its progress from the member's first byte (an overrun
// after 8 bytes past the packed size) and reads a source that ends early as zeros.
struct PieceFeed {
    const Bytes& bytes;
    size_t end;  // bytes the source holds
    uint32_t piece;
    size_t at = 0;
    size_t asked = 0;  // the furthest byte asked for
    static uint32_t Pull(void* context, uint8_t* to, uint32_t room) {
        PieceFeed& f = *static_cast<PieceFeed*>(context);
        f.asked = std::max(f.asked, f.at + room);
        const size_t n = std::min<size_t>({room, f.piece, f.end - f.at});
        std::copy_n(f.bytes.data() + f.at, n, to);
        f.at += n;
        return static_cast<uint32_t>(n);
    }
};

TEST(BitReader, FedInPiecesWalksTheStreamAsInMemory) {
    std::mt19937 rng(5);
    Bytes bytes(300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const uint32_t packedSize = 280;
    struct Case {
        uint32_t piece, capacity;
        size_t sourceEnd;  // the source ends early below the packed size
    };
    const Case cases[] = {{1, 64, 300}, {7, 64, 300}, {1000, 100, 300}, {3, 77, 150}, {64, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.piece) + " " + std::to_string(c.capacity) + " " +
                     std::to_string(c.sourceEnd));
        const auto bitAt = [&](size_t i) -> uint32_t {
            return i < std::min<size_t>(packedSize, c.sourceEnd) * 8
                       ? (bytes[i / 8] >> (7 - i % 8)) & 1
                       : 0;
        };
        PieceFeed source{bytes, c.sourceEnd, c.piece};
        Bytes buffer(c.capacity);
        LHAInputFeed feed{PieceFeed::Pull, &source, buffer.data(), c.capacity, 0, false, false};
        LHABitReader& r = test::Codec().bitReader;
        AttachBitReaderToFeed(r, feed, packedSize);
        ResetBitReader(r);
        size_t consumed = 0;
        while (consumed < (packedSize + 8) * 8) {
            const uint32_t n = std::uniform_int_distribution<uint32_t>(0, 16)(rng);
            uint32_t expected = 0;
            for (uint32_t i = 0; i < n; ++i) expected = expected << 1 | bitAt(consumed + i);
            ASSERT_EQ(ReadBits(r, n), expected) << consumed;
            consumed += n;
            ASSERT_EQ(r.BitsConsumed(), consumed);
            ASSERT_EQ(r.Overrun(), consumed > (packedSize + 8) * 8) << consumed;
        }
        DropBits(r, 9);
        EXPECT_TRUE(r.Overrun());
        EXPECT_LE(source.asked, packedSize);
        AttachBitReader(r, nullptr, 0, 0);
    }
}

// -lz5-'s whole bytes come through the same feed.
TEST(BitReader, FedBytesComeInOrder) {
    Bytes bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    PieceFeed source{bytes, bytes.size(), 5};
    Bytes buffer(64);
    LHAInputFeed feed{PieceFeed::Pull, &source, buffer.data(), 64, 0, false, false};
    LHABitReader& r = test::Codec().bitReader;
    AttachBitReaderToFeed(r, feed, 150);
    for (size_t i = 0; i < 160; ++i) ASSERT_EQ(r.NextByte(), i < 150 ? bytes[i] : 0) << i;
    AttachBitReader(r, nullptr, 0, 0);
}

}  // namespace
}  // namespace corvane
