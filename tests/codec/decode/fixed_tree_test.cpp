// Tests of the -lh3- decoder: block headers with sent and fixed position codes, the
// single-value forms (also with values outside the alphabet), block sizes, escapes, a
// whole member, every -lh3- member of the corpus, and damaged input.
#include "codec/decode/fixed_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/dynamic_huffman.h"
#include "codec/decode/packed_input.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"
#include "support/corpus.h"

namespace corvane {
namespace {

using test::Bytes;
using test::Decoded;
using test::DecodeWhole;
using test::ExpectContained;
using test::PackBits;
using test::PackedInput;
using Lengths = std::map<int, int>;  // symbol -> code length; unlisted symbols are absent

// Bits in a string of '0'/'1' characters, spaces not counted.
uint32_t BitCount(std::string_view bits) {
    return static_cast<uint32_t>(
        std::count_if(bits.begin(), bits.end(), [](char c) { return c == '0' || c == '1'; }));
}

// value as width bits, most significant first.
std::string Bits(uint32_t value, int width) {
    std::string bits;
    for (int b = width - 1; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
    return bits;
}

// The bits of an -lh3- block header: the code count, the 286-entry literal/length list
// (a present symbol is 1 and its length minus 1 in 4 bits, an absent one 0), then
// either selector 1 and 128 position lengths of 4 bits, or selector 0 for the fixed code.
std::string Lh3Header(uint16_t codes, const Lengths& litLen, const Lengths* pos = nullptr) {
    std::string bits = Bits(codes, 16);
    for (int s = 0; s < 286; ++s) {
        const auto it = litLen.find(s);
        if (it == litLen.end()) {
            bits += '0';
        } else {
            bits += '1';
            bits += Bits(static_cast<uint32_t>(it->second - 1), 4);
        }
    }
    if (pos == nullptr) return bits + "0";
    bits += "1";
    for (int s = 0; s < 128; ++s) {
        const auto it = pos->find(s);
        bits += Bits(it == pos->end() ? 0u : static_cast<uint32_t>(it->second), 4);
    }
    return bits;
}

// Single-value forms: three present lengths of 1, then the 9-bit value.
std::string LitLenSingleValue(uint32_t value) {
    return "10000 10000 10000" + Bits(value, 9);
}
std::string PosSingleValue(uint32_t value) {
    return "1 0001 0001 0001" + Bits(value, 9);
}

// A member's packed data given as a bit string, with the -lh3- decoder started on it.
class Lh3Input : public PackedInput {
  public:
    explicit Lh3Input(std::string_view bits) : PackedInput(PackBits(bits)) {
        StartLh3Decoder(test::Codec());
    }
};

const Lengths kAbMatch = {{65, 1}, {66, 2}, {257, 2}};  // codes 0, 10, 11

TEST(Lh3Block, HeaderThenLiteralsLengthAndFixedPosition) {
    const std::string header = Lh3Header(3, kAbMatch);
    Lh3Input input(header + "0 10 11" + "00 000001");
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 65);
    // 16 bits of count, 286 presence bits, 4 length bits per present symbol, selector.
    EXPECT_EQ(input.BitsConsumed(), 16u + 286 + 3 * 4 + 1 + 1);
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 66);
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 257);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 1);
    EXPECT_EQ(input.BitsConsumed(), BitCount(header) + 5 + 8);
}

TEST(Lh3Block, SentPositionLengths) {
    const Lengths pos = {{0, 1}, {5, 2}, {127, 2}};  // codes 0, 10, 11
    Lh3Input input(Lh3Header(2, kAbMatch, &pos) + "11 10 000011" + "11 11 111111");
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 257);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 5 * 64 + 3);
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 257);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 8191);
}

TEST(Lh3Block, FixedPositionCodeOfTableOne) {
    // Symbol 0 is the 2-bit code 00; symbols 78 to 127 take 9 bits, 127 all ones.
    const std::string header = Lh3Header(2, kAbMatch);
    Lh3Input input(header + "11 00 111111" + "11 111111111 000000");
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 257);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 63);
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 257);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 127 * 64);
    EXPECT_EQ(input.BitsConsumed(), BitCount(header) + 2 + 8 + 2 + 15);
}

TEST(Lh3Block, EscapeTakesEightPlainBits) {
    struct Case {
        const char* plain;
        uint16_t code;
    };
    for (const Case c : {Case{"00000000", 285}, Case{"11111111", 540}}) {
        Lh3Input input(Lh3Header(1, {{65, 1}, {285, 1}}) + "1" + c.plain);
        EXPECT_EQ(DecodeLitLenLh3(test::Codec()), c.code);
    }
}

TEST(Lh3Block, SingleValueFormsConsumeNoBits) {
    struct Case {
        uint32_t litLenValue;  // sent 9-bit value
        uint16_t litLenCode;   // what every literal/length code decodes to
        uint32_t posValue;
        uint32_t posSymbol;
    };
    const Case cases[] = {
        {65, 65, 5, 5},
        {257, 257, 127, 127},
        // Values beyond the alphabet (286 and 128 symbols) stand for symbol 0.
        {400, 0, 300, 0},
        {511, 0, 128, 0},
    };
    for (const Case& c : cases) {
        const std::string header =
            Bits(2, 16) + LitLenSingleValue(c.litLenValue) + PosSingleValue(c.posValue);
        Lh3Input input(header + "101010" + "010101");
        for (int code = 0; code < 2; ++code) {
            EXPECT_EQ(DecodeLitLenLh3(test::Codec()), c.litLenCode) << c.litLenValue;
            EXPECT_EQ(input.BitsConsumed(), BitCount(header) + 6u * code);
            // Only the six plain bits of the position are read.
            EXPECT_EQ(DecodePositionFixed(test::Codec()),
                      (c.posSymbol << 6) + (code == 0 ? 42u : 21u));
        }
    }
}

TEST(Lh3Block, SingleValueEscapeStillReadsItsByte) {
    Lh3Input input(Bits(1, 16) + LitLenSingleValue(285) + "0" + "00000111");
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 285 + 7);
}

TEST(Lh3Block, CountZeroMeans65536Codes) {
    Lh3Input input(Bits(0, 16) + LitLenSingleValue('A') + "0" +  //
                   Bits(1, 16) + LitLenSingleValue('B') + "0");
    for (int code = 0; code < 65536; ++code) ASSERT_EQ(DecodeLitLenLh3(test::Codec()), 'A') << code;
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 'B');
}

TEST(Lh3Block, RejectedLengthsKeepThePreviousCode) {
    // The second block's list (one code of length 1) is incomplete: the first block's
    // literal/length code stays in force.
    Lh3Input input(Lh3Header(1, {{65, 1}, {66, 1}}) + "1" + Lh3Header(1, {{70, 1}}) + "0");
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 66);
    EXPECT_EQ(DecodeLitLenLh3(test::Codec()), 65);
}

// --- Whole members --------------------------------------------------------------

Decoded DecodeLh3(const Bytes& packed, uint64_t originalSize) {
    return DecodeWhole(kMethodLh3, 13, packed, originalSize);
}

TEST(Lh3Member, OneBlockWithAMatch) {
    const Bytes packed = PackBits(Lh3Header(3, kAbMatch) + "0 10 11 00 000001");
    const Decoded d = DecodeLh3(packed, 6);
    EXPECT_EQ(d.bytes, (Bytes{0x41, 0x42, 0x41, 0x42, 0x41, 0x42}));
    EXPECT_EQ(d.bytesRead, packed.size());
}

TEST(Lh3Corpus, EveryMemberDecodesToItsCrcAndOriginal) {
    // Five members in each of jlha-1/lh3_h0, _h1 and _h2, checked against the originals.
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodLh3}), 15u);
}

// --- Damaged input --------------------------------------------------------------

TEST(Lh3Damage, RandomPackedDataRunsToTheOriginalSize) {
    std::mt19937 random(5);
    struct Case {
        uint32_t packedSize;
        uint32_t originalSize;
    };
    const Case cases[] = {{0, 0}, {0, 1}, {1, 100}, {3, 5000}, {500, 5000}, {70000, 3u << 20}};
    for (const Case c : cases) {
        Bytes packed(c.packedSize);
        for (uint8_t& b : packed) b = static_cast<uint8_t>(random() & 0xFF);
        SCOPED_TRACE(std::to_string(c.packedSize) + " " + std::to_string(c.originalSize));
        ExpectContained(DecodeLh3(packed, c.originalSize), c.originalSize, c.packedSize);
    }
}

TEST(Lh3Damage, RandomHeadersAfterARealBlock) {
    // After one good block, every further header is random bits: sent and fixed
    // position codes, mostly rejected length sets over the tables of earlier blocks.
    std::mt19937 random(9);
    for (int trial = 0; trial < 200; ++trial) {
        std::string bits = Lh3Header(3, kAbMatch) + "0 10 11 00 000001";
        for (int b = 0; b < 3000; ++b) bits += (random() & 1) ? '1' : '0';
        const Bytes packed = PackBits(bits);
        ExpectContained(DecodeLh3(packed, 20000), 20000, packed.size());
    }
}

TEST(Lh3Damage, FlippedBitsShowAsCrcMismatch) {
    const std::vector<test::CorpusMember> members = test::CorpusMembersOf({kMethodLh3});
    ASSERT_FALSE(members.empty());
    const test::CorpusMember& m = members.front();
    std::mt19937 random(13);
    for (int trial = 0; trial < 20; ++trial) {
        Bytes packed = m.packed;
        const size_t at = random() % (packed.size() / 2);
        packed[at] = static_cast<uint8_t>(packed[at] ^ (1u << (random() % 8)));
        const Decoded d = DecodeLh3(packed, m.header.originalSize);
        ExpectContained(d, m.header.originalSize, packed.size());
        EXPECT_NE(d.crc, m.header.crc) << "byte " << at;
    }
    Bytes cut(m.packed.begin(), m.packed.begin() + static_cast<long>(m.packed.size() / 3));
    const Decoded d = DecodeLh3(cut, m.header.originalSize);
    ExpectContained(d, m.header.originalSize, cut.size());
    EXPECT_NE(d.crc, m.header.crc);
}

}  // namespace
}  // namespace corvane
