#include "codec/decode/decode_loop.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/packed_input.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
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

struct LoopRun {
    Bytes bytes;   // everything the loop produced, a damaged final match's surplus included
    Bytes output;  // the member's output: the first originalSize of them
    uint16_t crc;  // the driver's CRC
    bool damaged;
};

// The member through the driver (its CRC and outcome) and through the loop alone (every
// byte it hands on).
LoopRun Decode(int32_t method, const Bytes& packed, uint64_t originalSize) {
    const test::Unpacked u =
        test::UnpackBytes(method, packed, static_cast<uint32_t>(packed.size()), originalSize);
    const test::Decoded d =
        test::DecodeWhole(method, methodTable[method].dictionaryBits, packed, originalSize);
    EXPECT_EQ(u.damaged, d.damaged);
    if (!u.damaged) {
        EXPECT_TRUE(u.bytes == d.output);
    }
    return {d.bytes, d.output, u.crc, u.damaged};
}

TEST(DecodeLoop, EmptyMemberStartsTheMethodDecoderAndWritesNothing) {
    const Bytes packed{0x12, 0x34, 0x56, 0x78, 0x9A};
    for (int32_t method : {kMethodLh5, kMethodLzs, kMethodLz5}) {
        SCOPED_TRACE(method);
        test::Engine().runningCrc = 0x1234;
        const LoopRun r = Decode(method, packed, 0);
        EXPECT_EQ(r.crc, 0);
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_EQ(test::Codec().decoderState.byteCount, 0u);
        // The bit-coded methods fill their bit buffer and take nothing; -lz5- reads nothing.
        EXPECT_EQ(test::Codec().bitReader.BitsConsumed(), 0u);
        if (method == kMethodLz5) {
            EXPECT_EQ(test::Codec().bitReader.next, 0u);
        }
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
    const LoopRun u = Decode(kMethodLzs, LzsStream().Literals({0x61}).Match(0, 5).ToBytes(), 6);
    EXPECT_EQ(u.bytes, Bytes(6, 0x61));
}

TEST(DecodeLoop, OutputIsWholeAcrossWindowsAndHandedOnChunks) {
    // Sizes around the -lzs- window (2048) and the loop's hand-on stretch (32768).
    for (uint32_t size : {2047u, 2048u, 2049u, 4096u, 5000u, 32767u, 32768u, 32769u, 70000u}) {
        SCOPED_TRACE(size);
        const Bytes data = Pattern(size);
        const LoopRun u = Decode(kMethodLzs, LzsStream().Literals(data).ToBytes(), size);
        EXPECT_TRUE(u.bytes == data);
        EXPECT_TRUE(u.output == data);
        EXPECT_EQ(u.crc, CrcOf(data));
        EXPECT_EQ(test::Codec().decoderState.writePos, size % 2048);
        EXPECT_EQ(test::Codec().decoderState.byteCount, size);
    }
}

TEST(DecodeLoop, MatchesRunAcrossTheEndOfTheWindow) {
    const Bytes head = Pattern(2046);
    {  // from index 100, length 4, starting at index 2046: two bytes, the window, two more
        const LoopRun u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(100, 4).ToBytes(), 2050);
        Bytes expected = head;
        expected.insert(expected.end(), head.begin() + 100, head.begin() + 104);
        EXPECT_TRUE(u.bytes == expected);
        EXPECT_EQ(test::Codec().decoderState.writePos, 2u);
    }
    {  // distance 1 across the wrap: the from index keeps going round with the writes
        const LoopRun u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(2045, 6).ToBytes(), 2052);
        Bytes expected = head;
        expected.insert(expected.end(), 6, head[2045]);
        EXPECT_TRUE(u.bytes == expected);
    }
    {  // a match whose source the wrapped writes overwrite just behind its reads
        const LoopRun u =
            Decode(kMethodLzs, LzsStream().Literals(head).Match(2, 17).ToBytes(), 2063);
        Bytes expected = head;
        expected.insert(expected.end(), head.begin() + 2, head.begin() + 19);
        EXPECT_TRUE(u.bytes == expected);
    }
}

TEST(DecodeLoop, AFinalMatchIsCopiedWhole) {
    // Three bytes missing, a match of ten: all ten are produced and counted in the CRC,
    // the output keeps the first three.
    const LoopRun u = Decode(
        kMethodLzs,
        LzsStream().Literals({'1', '2', '3', '4', '5', '6', '7'}).Match(0, 10).ToBytes(), 10);
    EXPECT_EQ(u.bytes, (Bytes{'1', '2', '3', '4', '5', '6', '7', '1', '2', '3', '4', '5', '6', '7',
                              '1', '2', '3'}));
    EXPECT_EQ(u.output, (Bytes{'1', '2', '3', '4', '5', '6', '7', '1', '2', '3'}));
    EXPECT_EQ(test::Codec().decoderState.byteCount, 17u);
    EXPECT_EQ(u.crc, CrcOf(u.bytes));
}

// A static-Huffman member of one block holding the tokens, in random complete codes.
Bytes StaticMember(const std::vector<test::Token>& tokens, size_t posSymbols, std::mt19937& rng) {
    const test::StaticBlock block{
        static_cast<uint32_t>(tokens.size()), test::RandomCompleteLengths(19, 16, rng),
        test::RandomCompleteLengths(510, 16, rng),
        test::RandomCompleteLengths(static_cast<uint32_t>(posSymbols), 16, rng)};
    BitString bits;
    test::PutStaticHeader(bits, block);
    test::PutStaticTokens(bits, block, tokens);
    return bits.ToBytes();
}

struct StaticMethod {
    int32_t number;
    size_t posSymbols;
    uint32_t dictionarySize;
};
const StaticMethod kStaticMethods[] = {
    {kMethodLh4, 14, 4096}, {kMethodLh5, 14, 8192}, {kMethodLh6, 16, 32768}};

// Tokens decoded whole, as the plain window model says, and their CRC.
void ExpectDecodesAsTheModel(const StaticMethod& m, const std::vector<test::Token>& tokens,
                             std::mt19937& rng) {
    const Bytes expected = test::ReferenceOutput(tokens);
    const LoopRun u = Decode(m.number, StaticMember(tokens, m.posSymbols, rng),
                             static_cast<uint32_t>(expected.size()));
    ASSERT_FALSE(u.damaged);
    ASSERT_TRUE(u.output == expected);
    ASSERT_EQ(u.crc, CrcOf(expected));
}

// Matches that start before the first output byte read the window's spaces, then what
// they have written, at every distance up to the dictionary's size and with lengths
// that cross into the output or stay before it.
TEST(DecodeLoopMatches, ReachingBackBeforeTheOutputStart) {
    std::mt19937 rng(5);
    for (const StaticMethod& m : kStaticMethods) {
        SCOPED_TRACE(m.number);
        for (uint32_t before : {0u, 1u, 5u, 17u, 300u}) {
            for (uint32_t distance : {1u, 2u, 9u, 16u, 17u, 301u, 4096u, m.dictionarySize}) {
                if (distance > m.dictionarySize || distance <= before) continue;
                for (uint32_t length : {3u, 8u, 40u, 256u}) {
                    std::vector<test::Token> tokens;
                    for (uint32_t i = 0; i < before; ++i)
                        tokens.push_back(test::Literal(static_cast<uint8_t>('a' + i % 26)));
                    tokens.push_back(test::Match(length, distance - 1));
                    tokens.push_back(test::Match(length, distance - 1));
                    tokens.push_back(test::Literal('!'));
                    ExpectDecodesAsTheModel(m, tokens, rng);
                }
            }
        }
    }
}

// -lh4- sends positions up to 8191 for its 4096-byte window: a distance beyond the window
// names the byte a circular window holds there, the distance less 4096.
TEST(DecodeLoopMatches, DistancesBeyondTheWindowWrapAround) {
    std::mt19937 rng(9);
    const StaticMethod lh4 = kStaticMethods[0];
    for (uint32_t before : {10u, 5000u}) {
        for (uint32_t distance : {5u, 20u, 4096u}) {
            std::vector<test::Token> sent, meant;
            for (uint32_t i = 0; i < before; ++i) {
                const test::Token literal = test::Literal(static_cast<uint8_t>(rng()));
                sent.push_back(literal);
                meant.push_back(literal);
            }
            sent.push_back(test::Match(30, 4096 + distance - 1));
            meant.push_back(test::Match(30, distance - 1));
            const Bytes expected = test::ReferenceOutput(meant);
            const LoopRun u = Decode(lh4.number, StaticMember(sent, lh4.posSymbols, rng),
                                     static_cast<uint32_t>(expected.size()));
            EXPECT_TRUE(u.output == expected) << before << " " << distance;
        }
    }
}

// A match at distances 1 to 16 overlaps what it writes: byte for byte it repeats the
// last `distance` bytes, at every length, clear of the output's end and close to it.
TEST(DecodeLoopMatches, OverlappingTheirOwnOutputAtShortDistances) {
    std::mt19937 rng(6);
    for (const StaticMethod& m : kStaticMethods) {
        SCOPED_TRACE(m.number);
        for (uint32_t distance = 1; distance <= 16; ++distance) {
            for (uint32_t length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 255u, 256u}) {
                for (uint32_t after : {0u, 1u, 7u, 8u, 40u}) {
                    std::vector<test::Token> tokens;
                    for (uint32_t i = 0; i < 20; ++i)
                        tokens.push_back(test::Literal(static_cast<uint8_t>(i * 37 + 1)));
                    tokens.push_back(test::Match(length, distance - 1));
                    for (uint32_t i = 0; i < after; ++i) tokens.push_back(test::Literal('z'));
                    ExpectDecodesAsTheModel(m, tokens, rng);
                }
            }
        }
    }
}

// A final match that ends exactly at the original size, and one that runs past it: the
// output holds the first originalSize bytes, the CRC counts every byte produced.
TEST(DecodeLoopMatches, EndingAtTheOutputEndOrRunningPastIt) {
    std::mt19937 rng(7);
    for (const StaticMethod& m : kStaticMethods) {
        SCOPED_TRACE(m.number);
        for (uint32_t distance : {1u, 3u, 8u, 20u, 100u}) {
            std::vector<test::Token> tokens;
            for (uint32_t i = 0; i < 100; ++i)
                tokens.push_back(test::Literal(static_cast<uint8_t>(i * 11)));
            tokens.push_back(test::Match(200, distance - 1));
            const Bytes all = test::ReferenceOutput(tokens);
            const Bytes packed = StaticMember(tokens, m.posSymbols, rng);
            for (uint32_t missing : {0u, 1u, 7u, 8u, 15u, 16u, 199u}) {
                const uint32_t size = static_cast<uint32_t>(all.size()) - missing;
                const LoopRun u = Decode(m.number, packed, size);
                ASSERT_FALSE(u.damaged);
                ASSERT_TRUE(u.output == Bytes(all.begin(), all.begin() + size)) << missing;
                ASSERT_TRUE(u.bytes == all) << missing;
                ASSERT_EQ(u.crc, CrcOf(all)) << missing;
            }
        }
    }
}

// Valid streams end at every bit alignment and never count as damaged: their last codes
// come from the final bytes, whatever the bit buffer's refill does there.
TEST(DecodeLoopMatches, ValidStreamsEndingAtEveryAlignmentAreWhole) {
    std::mt19937 rng(8);
    for (const StaticMethod& m : kStaticMethods) {
        for (uint32_t count = 1; count <= 80; ++count) {
            std::vector<test::Token> tokens;
            for (uint32_t i = 0; i < count; ++i)
                tokens.push_back(i % 5 == 4 ? test::Match(3 + i % 7, i % 3)
                                            : test::Literal(static_cast<uint8_t>(rng())));
            ExpectDecodesAsTheModel(m, tokens, rng);
        }
    }
}

// Damage of any kind runs to the original size, or stops once the stream has run more
// than 8 bytes past its packed bytes; it stays within the arrays (the sanitizers watch),
// passes every byte it produced through the CRC, and leaves nothing behind that spoils
// the next member.
TEST(DecodeLoopDamage, RandomAndFlippedPackedDataRunToTheOriginalSizeOrStop) {
    struct Method {
        int32_t number;
        uint32_t longestMatch;
    };
    const Method methods[] = {{kMethodLh4, 256}, {kMethodLh5, 256}, {kMethodLh6, 256},
                              {kMethodLh7, 256}, {kMethodLzs, 17},  {kMethodLz5, 18},
                              {kMethodLhx, 256}, {kMethodLk7, 514}};
    std::mt19937 rng(77);
    auto expectContained = [](const LoopRun& u, uint64_t originalSize, uint32_t longest) {
        if (u.damaged) {
            ASSERT_GT(test::Codec().bitReader.BitsConsumed(),
                      (test::Codec().bitReader.packedSize + 8ull) * 8);
            return;
        }
        ASSERT_GE(u.bytes.size(), originalSize);
        ASSERT_LT(u.bytes.size(), size_t{originalSize} + longest);
        ASSERT_EQ(test::Codec().decoderState.byteCount, u.bytes.size());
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
                const LoopRun u = Decode(m.number, packed, member.header.originalSize);
                expectContained(u, member.header.originalSize, m.longestMatch);
                ++flips;
                if (u.damaged || u.crc != member.header.crc) ++mismatches;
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
                for (int i = 0; i < 4000; ++i) bits.Put(0xB6D9, 16);  // more than 3000 codes need
                const LoopRun u = Decode(method, bits.ToBytes(), 3000);
                ASSERT_FALSE(u.damaged);
                ASSERT_GE(u.bytes.size(), 3000u);
                ASSERT_LT(u.bytes.size(), 3256u);
                ASSERT_EQ(test::Codec().decoderState.byteCount, u.bytes.size());
                if (litLen.count == 0 && litLen.single == 65) {
                    EXPECT_EQ(u.bytes, Bytes(3000, 65));
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
