// The static-Huffman fast loop and its tables: members long enough for whole rounds,
// decoded through the decode loop, against the token model and against the method
// decoder's own steps one code at a time (DecodeLitLenStatic, DecodePositionStatic),
// which never take the fast loop and so say what every stream, damaged ones included,
// must decode to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/packed_input.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/static_huffman.h"
#include "codec/decode/test_context.h"
#include "format/codec_driver.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;
using test::StaticBlock;
using test::Token;

struct StepResult {
    Bytes output;
    bool damaged;
};

// The member decoded one code at a time through the method decoder's steps: the window
// as spaces before the first byte, a distance taken modulo the dictionary, a stream that
// runs more than 8 bytes past its packed size stopping the decode.
StepResult DecodeByTheSteps(uint32_t dictionaryBits, const Bytes& packed, uint32_t held,
                            uint32_t originalSize) {
    LHACodecContext& c = test::Codec();
    AttachBitReader(c.bitReader, packed.data(), held, static_cast<uint32_t>(packed.size()));
    c.decoderState.dictionaryBits = static_cast<uint16_t>(dictionaryBits);
    std::memset(&c.staticTables, 0, sizeof c.staticTables);
    std::memset(c.litLenLengths, 0, sizeof c.litLenLengths);
    std::memset(c.posLengths, 0, sizeof c.posLengths);
    std::memset(c.treeLeft, 0, sizeof c.treeLeft);
    std::memset(c.treeRight, 0, sizeof c.treeRight);
    StartStaticDecoder(c);
    const uint32_t mask = (1u << dictionaryBits) - 1;
    StepResult result{{}, false};
    Bytes& out = result.output;
    while (out.size() < originalSize) {
        const uint32_t code = DecodeLitLenStatic(c);
        if (code < 256) {
            out.push_back(static_cast<uint8_t>(code));
        } else {
            const uint32_t distance = (DecodePositionStatic(c) & mask) + 1u;
            for (uint32_t k = 0; k < code - kMatchSymbolBias; ++k)
                out.push_back(out.size() >= distance ? out[out.size() - distance] : ' ');
        }
        if (c.bitReader.Overrun()) {
            result.damaged = true;
            break;
        }
    }
    if (!result.damaged) out.resize(originalSize);
    AttachBitReader(c.bitReader, nullptr, 0, 0);
    return result;
}

// The decode loop (and so the fast loop) and the steps agree on the outcome and, for a
// member that decodes whole, on every byte.
void ExpectLoopAgreesWithSteps(int32_t method, const Bytes& packed, uint32_t held,
                               uint32_t originalSize) {
    const uint32_t bits = methodTable[method].dictionaryBits;
    const StepResult steps = DecodeByTheSteps(bits, packed, held, originalSize);
    const Bytes kept(packed.begin(), packed.begin() + held);
    const test::Unpacked loop = test::UnpackBytes(method, kept, static_cast<uint32_t>(packed.size()),
                                                  originalSize);
    ASSERT_EQ(loop.damaged, steps.damaged);
    if (!loop.damaged) {
        ASSERT_TRUE(loop.bytes == steps.output);
    }
}

// A member of blocks of random tokens in random codes; `counts` gives each block's codes.
std::pair<Bytes, Bytes> RandomMember(const std::vector<uint32_t>& counts, uint32_t posSymbols,
                                     uint32_t maxPosition, std::mt19937& rng) {
    BitString bits;
    std::vector<Token> all;
    for (const uint32_t count : counts) {
        auto [block, tokens] = test::RandomStaticBlock(count, posSymbols, maxPosition, rng);
        test::PutStaticHeader(bits, block);
        test::PutStaticTokens(bits, block, tokens);
        all.insert(all.end(), tokens.begin(), tokens.end());
    }
    return {bits.ToBytes(), test::ReferenceOutput(all)};
}

// A block whose literal codes are short enough to pair: 'a' to 'd' take 3 bits, 'e' to
// 'z' and every match length 9 or 10; positions take 3 or 4 bits.
StaticBlock ShortLiteralBlock(uint32_t codes) {
    StaticBlock block{codes, test::DeepCodeLengthLengths(), std::vector<uint8_t>(510, 0),
                      std::vector<uint8_t>(14, 4)};
    block.posLengths[0] = block.posLengths[1] = 3;  // 2/8 + 12/16: complete
    for (uint8_t ch = 'a'; ch <= 'd'; ++ch) block.litLenLengths[ch] = 3;  // half the space
    std::vector<uint32_t> rest;
    for (uint32_t s = 'e'; s <= 'z'; ++s) rest.push_back(s);
    for (uint32_t s = 256; s < 510; ++s) rest.push_back(s);
    // The other half for 276 symbols: 236 of 9 bits and 40 of 10.
    for (size_t i = 0; i < rest.size(); ++i) block.litLenLengths[rest[i]] = i < 236 ? 9 : 10;
    return block;
}

// Literals of the short-literal block and matches of any length at positions up to
// maxPosition.
std::vector<Token> ShortLiteralTokens(size_t count, uint32_t maxPosition, std::mt19937& rng) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < count; ++i) {
        if (rng() % 3 != 0) {
            const uint32_t pick = rng() % 8;
            tokens.push_back(test::Literal(static_cast<uint8_t>(pick < 6 ? 'a' + pick % 4 : 'e' + rng() % 22)));
        } else {
            tokens.push_back(test::Match(static_cast<uint32_t>(3 + rng() % 254),
                                         static_cast<uint32_t>(rng() % (maxPosition + 1))));
        }
    }
    return tokens;
}

TEST(StaticFastLoop, RandomMembersDecodeToTheirTokens) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 30; ++round) {
        std::vector<uint32_t> counts;
        const int blocks = 1 + static_cast<int>(rng() % 4);
        for (int b = 0; b < blocks; ++b) counts.push_back(static_cast<uint32_t>(200 + rng() % 3000));
        const auto [packed, expected] = RandomMember(counts, 14, 8191, rng);
        const test::Unpacked u = test::UnpackBytes(kMethodLh5, packed,
                                                   static_cast<uint32_t>(packed.size()),
                                                   static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged) << round;
        ASSERT_TRUE(u.bytes == expected) << round;
    }
}

// -lhx-'s positions reach 2^19 - 1: plain bits up to 18, too many for some entries to
// bake in, and position codes longer than the table.
TEST(StaticFastLoop, LhxFarPositionsDecodeToTheirTokens) {
    std::mt19937 rng(19);
    for (int round = 0; round < 10; ++round) {
        const auto [packed, expected] = RandomMember({3000, 2000}, 20, (1u << 19) - 1, rng);
        const test::Unpacked u = test::UnpackBytes(kMethodLhx, packed,
                                                   static_cast<uint32_t>(packed.size()),
                                                   static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged) << round;
        ASSERT_TRUE(u.bytes == expected) << round;
    }
}

// Blocks of 1 to 9 codes one after another: the fast loop's rounds need four codes left,
// so every block ends with the loop leaving it at each count, and a header follows.
TEST(StaticFastLoop, BlocksEndingAtEveryCountOfTheRoundMargin) {
    std::mt19937 rng(77);
    std::vector<uint32_t> counts{400};
    for (int repeat = 0; repeat < 6; ++repeat) {
        for (uint32_t n = 1; n <= 9; ++n) counts.push_back(n);
        counts.push_back(300);
    }
    for (int round = 0; round < 10; ++round) {
        const auto [packed, expected] = RandomMember(counts, 16, 32767, rng);
        const test::Unpacked u = test::UnpackBytes(kMethodLh6, packed,
                                                   static_cast<uint32_t>(packed.size()),
                                                   static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged);
        ASSERT_TRUE(u.bytes == expected) << round;
    }
}

// Matches at every distance from 1 to 20 and of lengths around the word sizes, after a
// run of literals, in a member long enough that they run in the fast loop's rounds:
// the word copies of distances shorter than a word repeat the pattern exactly.
TEST(StaticFastLoop, WordCopiesOfEveryShortDistance) {
    const StaticBlock block = ShortLiteralBlock(0);
    std::vector<Token> tokens;
    std::mt19937 rng(5);
    const char* const letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 40; ++i) tokens.push_back(test::Literal(static_cast<uint8_t>(letters[rng() % 26])));
    for (uint32_t distance = 1; distance <= 20; ++distance) {
        for (uint32_t length : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u, 255u, 256u}) {
            tokens.push_back(test::Literal(static_cast<uint8_t>(letters[rng() % 26])));
            tokens.push_back(test::Literal(static_cast<uint8_t>('a' + rng() % 4)));
            tokens.push_back(test::Match(length, distance - 1));
        }
    }
    for (int i = 0; i < 400; ++i) tokens.push_back(test::Literal('a'));  // room after the last
    StaticBlock sized = block;
    sized.codeCount = static_cast<uint32_t>(tokens.size());
    BitString bits;
    test::PutStaticHeader(bits, sized);
    test::PutStaticTokens(bits, sized, tokens);
    const Bytes packed = bits.ToBytes();
    const Bytes expected = test::ReferenceOutput(tokens);
    const test::Unpacked u = test::UnpackBytes(kMethodLh5, packed, static_cast<uint32_t>(packed.size()),
                                               static_cast<uint32_t>(expected.size()));
    ASSERT_FALSE(u.damaged);
    EXPECT_TRUE(u.bytes == expected);
}

// The first matches reach back before the output's first byte, into the spaces the
// window starts as, and -lh4-'s positions run past its 4 KiB dictionary and wrap: the
// fast loop's copies agree with the steps.
TEST(StaticFastLoop, MatchesAcrossTheWindowStartAndWrap) {
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round) {
        std::vector<Token> tokens{test::Match(200, 999), test::Match(50, 229)};
        const std::vector<Token> random = ShortLiteralTokens(3000, 8191, rng);
        tokens.insert(tokens.end(), random.begin(), random.end());
        StaticBlock block = ShortLiteralBlock(static_cast<uint32_t>(tokens.size()));
        BitString bits;
        test::PutStaticHeader(bits, block);
        test::PutStaticTokens(bits, block, tokens);
        const Bytes packed = bits.ToBytes();
        const Bytes expected = test::ReferenceOutput(tokens);
        const uint32_t size = static_cast<uint32_t>(expected.size());
        const test::Unpacked u =
            test::UnpackBytes(kMethodLh5, packed, static_cast<uint32_t>(packed.size()), size);
        ASSERT_FALSE(u.damaged);
        ASSERT_TRUE(u.bytes == expected) << round;
        ExpectLoopAgreesWithSteps(kMethodLh4, packed, static_cast<uint32_t>(packed.size()), size);
    }
}

// Damaged members: codes with bits flipped (rejected and partial tables, lengths past
// 16, single values outside the alphabets), members cut short in the middle of a block's
// tables or codes, and bytes at random. The loop and the steps agree on every one.
TEST(StaticFastLoop, DamagedMembersDecodeAsTheStepsDo) {
    std::mt19937 rng(99);
    const auto [packed, expected] = RandomMember({2500, 3, 1800, 700}, 14, 8191, rng);
    const uint32_t size = static_cast<uint32_t>(expected.size());
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = packed;
        const int kind = round % 4;
        if (kind == 0) {
            for (int f = 0; f < 1 + round % 5; ++f)
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else if (kind == 1) {
            // within the first header, or the first few hundred bytes
            damaged[rng() % 400] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else if (kind == 3) {
            for (uint8_t& b : damaged) b = static_cast<uint8_t>(rng());
        }
        // Cut short: the held bytes end somewhere, most often inside the first tables.
        const uint32_t held = kind == 2 ? static_cast<uint32_t>(rng() % (round % 3 ? 600 : damaged.size()))
                                        : static_cast<uint32_t>(damaged.size());
        const uint32_t wanted = round % 7 == 0 ? static_cast<uint32_t>(rng() % 1000) : size;
        SCOPED_TRACE(round);
        ExpectLoopAgreesWithSteps(kMethodLh5, damaged, held, wanted);
    }
}

// The literal/length table names, at every index, the symbol or node the 16-bit table
// of the same lengths holds, makes the same nodes, and its pair entries are two literals
// whose codes follow one another in the index's bits.
TEST(StaticLitLenTable, AgreesWithTheDecodeTableAndPairsLiterals) {
    std::mt19937 rng(8);
    LHACodecContext& c = test::Codec();
    size_t totalPairs = 0;
    for (int round = 0; round < 40; ++round) {
        const std::vector<uint8_t> lengths =
            round % 2 ? test::RandomSparseLengths(510, rng) : test::RandomCompleteLengths(510, 16, rng);
        std::copy(lengths.begin(), lengths.end(), c.litLenLengths);
        std::fill(std::begin(c.treeLeft), std::end(c.treeLeft), uint16_t{0});
        std::fill(std::begin(c.treeRight), std::end(c.treeRight), uint16_t{0});
        ASSERT_TRUE(BuildStaticLitLenTable(c));
        const std::vector<uint16_t> left(std::begin(c.treeLeft), std::end(c.treeLeft));
        const std::vector<uint16_t> right(std::begin(c.treeRight), std::end(c.treeRight));
        std::vector<uint16_t> table(4096, 0);
        std::fill(std::begin(c.treeLeft), std::end(c.treeLeft), uint16_t{0});
        std::fill(std::begin(c.treeRight), std::end(c.treeRight), uint16_t{0});
        ASSERT_TRUE(BuildDecodeTable(c, 510, lengths.data(), 12, table.data()));
        ASSERT_TRUE(std::equal(left.begin(), left.end(), std::begin(c.treeLeft)));
        ASSERT_TRUE(std::equal(right.begin(), right.end(), std::begin(c.treeRight)));
        const std::vector<test::Code> codes = test::CanonicalCodes(lengths);
        size_t pairs = 0;
        for (uint32_t i = 0; i < 4096; ++i) {
            const uint32_t e = c.staticTables.litLen[i];
            ASSERT_EQ(LitLenEntrySymbol(e), table[i]) << i;
            if (!(e & kEntryPair)) {
                if (!(e & kEntryLong)) {
                    ASSERT_EQ(e & kEntryBits, lengths[table[i]]);
                }
                continue;
            }
            ++pairs;
            const uint32_t first = (e >> 16) & 0xFF;
            const uint32_t second = e >> 24;
            const uint32_t l1 = lengths[first];
            const uint32_t l2 = lengths[second];
            ASSERT_EQ(e & kEntryBits, l1 + l2);
            ASSERT_EQ(i >> (12 - l1), codes[first].bits);
            ASSERT_EQ((i >> (12 - l1 - l2)) & ((1u << l2) - 1), codes[second].bits);
        }
        totalPairs += pairs;
    }
    EXPECT_GT(totalPairs, 0u);
    // A set that is no complete code changes nothing.
    std::fill(std::begin(c.staticTables.litLen), std::end(c.staticTables.litLen), 0x12345678u);
    std::memset(c.litLenLengths, 0, sizeof c.litLenLengths);
    c.litLenLengths[1] = c.litLenLengths[2] = c.litLenLengths[3] = 1;
    EXPECT_FALSE(BuildStaticLitLenTable(c));
    EXPECT_TRUE(std::all_of(std::begin(c.staticTables.litLen), std::end(c.staticTables.litLen),
                            [](uint32_t e) { return e == 0x12345678u; }));
}

}  // namespace
}  // namespace corvane
