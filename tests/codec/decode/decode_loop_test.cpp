#include "codec/decode/decode_loop.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/packed_stream.h"
#include "format/crc16.h"
#include "format/working_storage.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    runningCrc = 0;
    return AddBytesToCrc(b.data(), static_cast<uint32_t>(b.size()));
}

// count window-sized bytes that differ from window to window.
Bytes Pattern(size_t count) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>('!' + (i * 7 + i / 2048) % 90);
    return b;
}

// -lzs- items: the loop's behaviour is easiest to steer through its plainest method.
struct LzsStream {
    LzsStream& Literals(const Bytes& bytes) {
        for (uint8_t b : bytes) bits.Put(1, 1).Put(b, 8);
        return *this;
    }
    // A match of `length` (2..17) from absolute window index `from`.
    LzsStream& Match(uint32_t from, uint32_t length) {
        bits.Put(0, 1).Put((from - 17) & 0x7FF, 11).Put(length - 2, 4);
        return *this;
    }
    Bytes ToBytes() const { return bits.ToBytes(); }
    BitString bits;
};

test::Unpacked Decode(int32_t method, const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(method, packed, static_cast<uint32_t>(packed.size()), originalSize);
}

TEST(DecodeLoop, EmptyMemberStartsTheRowAndWritesNothing) {
    const Bytes packed{0x12, 0x34, 0x56, 0x78, 0x9A};
    for (int32_t method : {kMethodLh5, kMethodLzs, kMethodLz5}) {
        SCOPED_TRACE(method);
        MemoryFile source, sink;
        source.Write(packed.data(), 5);
        source.SeekToStart();
        runningCrc = 0x1234;
        EXPECT_EQ(DecodeMember(source, sink, 0, 5, method), 0);
        EXPECT_EQ(sink.GetLength(), 0u);
        EXPECT_EQ(decoderState.byteCount, 0u);
        // The bit-coded methods fetch their first two bytes; -lz5- reads nothing yet.
        EXPECT_EQ(source.GetPosition(), method == kMethodLz5 ? 0u : 2u);
    }
}

TEST(DecodeLoop, TheWindowStartsAsSpaces) {
    // A first match copies the initial fill: -lzs- from index 17, -lh5- from distance 1.
    EXPECT_EQ(Decode(kMethodLzs, LzsStream().Match(17, 5).ToBytes(), 5).bytes, Bytes(5, ' '));
    BitString lh5;
    lh5.Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(259, 9).Put(0, 4).Put(0, 4);
    EXPECT_EQ(Decode(kMethodLh5, lh5.ToBytes(), 6).bytes, Bytes(6, ' '));
}

TEST(DecodeLoop, AMatchRepeatsWhatItHasJustWritten) {
    const test::Unpacked u =
        Decode(kMethodLzs, LzsStream().Literals({0x61}).Match(0, 5).ToBytes(), 6);
    EXPECT_EQ(u.bytes, Bytes(6, 0x61));
}

TEST(DecodeLoop, OutputLeavesInWholeWindows) {
    // 2048 bytes fill the -lzs- window once: nothing is left for a final part. 2049 leave
    // one byte at index 0, the rest of the window still holding the first window's bytes.
    for (uint32_t size : {2047u, 2048u, 2049u, 4096u, 5000u}) {
        SCOPED_TRACE(size);
        const Bytes data = Pattern(size);
        const test::Unpacked u = Decode(kMethodLzs, LzsStream().Literals(data).ToBytes(), size);
        EXPECT_TRUE(u.bytes == data);
        EXPECT_EQ(u.crc, CrcOf(data));
        EXPECT_EQ(decoderState.writePos, size % 2048);
        EXPECT_EQ(decoderState.byteCount, size);
        const size_t windowStart = (size - 1) / 2048 * 2048;  // the window of the last byte
        for (size_t i = 0; i < 2048; ++i) {
            const uint8_t expected = i < size - windowStart ? data[windowStart + i]
                                     : windowStart == 0     ? ' '
                                                            : data[windowStart - 2048 + i];
            ASSERT_EQ(textBuffer[i], expected) << i;
        }
    }
}

TEST(DecodeLoop, MatchesRunAcrossTheEndOfTheWindow) {
    const Bytes head = Pattern(2046);
    {  // from index 100, length 4, starting at index 2046: two bytes, the window, two more
        const test::Unpacked u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(100, 4).ToBytes(), 2050);
        Bytes expected = head;
        expected.insert(expected.end(), head.begin() + 100, head.begin() + 104);
        EXPECT_TRUE(u.bytes == expected);
        EXPECT_EQ(decoderState.writePos, 2u);
        EXPECT_EQ(textBuffer[0], head[102]);
        EXPECT_EQ(textBuffer[1], head[103]);
    }
    {  // distance 1 across the wrap: the from index keeps going round with the writes
        const test::Unpacked u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(2045, 6).ToBytes(), 2052);
        Bytes expected = head;
        expected.insert(expected.end(), 6, head[2045]);
        EXPECT_TRUE(u.bytes == expected);
    }
    {  // a match whose source the wrapped writes overwrite just behind its reads
        const test::Unpacked u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(2, 17).ToBytes(), 2063);
        Bytes expected = head;
        expected.insert(expected.end(), head.begin() + 2, head.begin() + 19);
        EXPECT_TRUE(u.bytes == expected);
    }
}

TEST(DecodeLoop, AFinalMatchIsCopiedWhole) {
    // Three bytes missing, a match of ten: all ten are written and counted.
    const test::Unpacked u = Decode(
        kMethodLzs,
        LzsStream().Literals({'1', '2', '3', '4', '5', '6', '7'}).Match(0, 10).ToBytes(), 10);
    EXPECT_EQ(u.bytes, (Bytes{'1', '2', '3', '4', '5', '6', '7', '1', '2', '3', '4', '5', '6', '7',
                              '1', '2', '3'}));
    EXPECT_EQ(decoderState.byteCount, 17u);
    EXPECT_EQ(u.crc, CrcOf(u.bytes));
}

// Damage of any kind runs to the original size, stays within the arrays (the sanitizers
// watch), passes every byte it produced through the CRC, and leaves nothing behind that
// spoils the next member.
TEST(DecodeLoopDamage, RandomAndFlippedPackedDataRunToTheOriginalSize) {
    struct Method {
        int32_t number;
        uint32_t longestMatch;
    };
    const Method methods[] = {{kMethodLh4, 256}, {kMethodLh5, 256}, {kMethodLh6, 256},
                              {kMethodLh7, 256}, {kMethodLzs, 17},  {kMethodLz5, 18}};
    std::mt19937 rng(77);
    auto expectContained = [](const test::Unpacked& u, uint32_t originalSize, uint32_t longest) {
        ASSERT_GE(u.bytes.size(), originalSize);
        ASSERT_LT(u.bytes.size(), size_t{originalSize} + longest);
        ASSERT_EQ(decoderState.byteCount, u.bytes.size());
        ASSERT_EQ(u.crc, CrcOf(u.bytes));
    };
    for (const Method m : methods) {
        SCOPED_TRACE(m.number);
        for (int round = 0; round < 40; ++round) {
            Bytes packed(std::uniform_int_distribution<size_t>(0, 3000)(rng));
            for (uint8_t& b : packed) b = static_cast<uint8_t>(rng());
            if (round % 4 == 0) {  // runs of 0xFF and 0x00 make long and single-symbol codes
                for (size_t i = 0; i < packed.size(); ++i) packed[i] = (i / 37) % 2 ? 0xFF : 0x00;
            }
            const uint32_t originalSize = std::uniform_int_distribution<uint32_t>(0, 60000)(rng);
            expectContained(Decode(m.number, packed, originalSize), originalSize, m.longestMatch);
        }

        const std::vector<test::CorpusMember> members = test::CorpusMembersOf({m.number});
        ASSERT_FALSE(members.empty());
        size_t mismatches = 0, flips = 0, flipped = 0;
        for (const test::CorpusMember& member : members) {
            if (member.packed.empty() || member.header.originalSize > 100000) continue;
            if (++flipped > 6) break;
            for (int f = 0; f < 8; ++f) {
                Bytes packed = member.packed;
                const size_t bit = rng() % (packed.size() * 8);
                packed[bit / 8] = static_cast<uint8_t>(packed[bit / 8] ^ (0x80 >> (bit % 8)));
                const test::Unpacked u = Decode(m.number, packed, member.header.originalSize);
                expectContained(u, member.header.originalSize, m.longestMatch);
                ++flips;
                if (u.crc != member.header.crc) ++mismatches;
            }
        }
        EXPECT_GE(mismatches * 10, flips * 8) << mismatches << " of " << flips;

        // A clean member after all that decodes as it should.
        const test::Unpacked clean = test::Unpack(members[0]);
        EXPECT_EQ(clean.crc, members[0].header.crc);
    }
}

TEST(DecodeLoopDamage, SingleSymbolValuesOutsideTheirAlphabets) {
    // Code-length 19..31, literal/length 510 and 511, position 14 and 15 (and up to 31
    // with -lh6-'s 5-bit field): decoding goes on, within bounds, to the original size.
    // A literal/length count of 0 sends a single value; 100 and 511 send lengths, read
    // through whatever the code-length code left.
    struct LitLen {
        uint32_t count;
        uint32_t single;
    };
    for (uint32_t codeLength : {0u, 19u, 31u}) {
        for (const LitLen litLen : {LitLen{0, 65}, LitLen{0, 300}, LitLen{0, 510}, LitLen{0, 511},
                                    LitLen{100, 0}, LitLen{511, 0}}) {
            for (uint32_t position : {0u, 13u, 14u, 15u, 31u}) {
                const int32_t method = position > 15 ? kMethodLh6 : kMethodLh5;
                const uint32_t width = method == kMethodLh6 ? 5 : 4;
                BitString bits;
                bits.Put(0, 16).Put(0, 5).Put(codeLength, 5).Put(litLen.count, 9);
                if (litLen.count == 0) bits.Put(litLen.single, 9);
                bits.Put(0, width).Put(position, width);
                for (int i = 0; i < 200; ++i) bits.Put(0xB6D9, 16);
                const test::Unpacked u = Decode(method, bits.ToBytes(), 3000);
                ASSERT_GE(u.bytes.size(), 3000u);
                ASSERT_LT(u.bytes.size(), 3256u);
                ASSERT_EQ(decoderState.byteCount, u.bytes.size());
                if (litLen.count == 0 && litLen.single == 65) {
                    EXPECT_EQ(u.bytes, Bytes(3000, 65));
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
