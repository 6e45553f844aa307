// LHARK's -lh7- (-lk7-): the worked example, blocks written from the format's length and
// position tables (every symbol, the longest match, the furthest position), the count cut
// to the alphabet, and the corpus member.
#include "codec/decode/lhark_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;
using test::Token;

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
}

test::Unpacked Unpack(int32_t method, const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(method, packed, static_cast<uint32_t>(packed.size()), originalSize);
}

// The length table: symbol, extra bits, first length.
struct Row {
    uint32_t symbol, extra, first;
};
const Row kLengths[] = {
    {256, 0, 3},   {257, 0, 4},   {258, 0, 5},   {259, 0, 6},   {260, 0, 7},   {261, 0, 8},
    {262, 0, 9},   {263, 0, 10},  {264, 1, 11},  {265, 1, 13},  {266, 1, 15},  {267, 1, 17},
    {268, 2, 19},  {269, 2, 23},  {270, 2, 27},  {271, 2, 31},  {272, 3, 35},  {273, 3, 43},
    {274, 3, 51},  {275, 3, 59},  {276, 4, 67},  {277, 4, 83},  {278, 4, 99},  {279, 4, 115},
    {280, 5, 131}, {281, 5, 163}, {282, 5, 195}, {283, 5, 227}, {284, 6, 259}, {285, 6, 323},
    {286, 6, 387}, {287, 6, 451}, {288, 0, 514},
};
// The position table: symbol, extra bits, first D.
const Row kPositions[] = {
    {0, 0, 0},       {1, 0, 1},       {2, 0, 2},       {3, 0, 3},       {4, 1, 4},
    {5, 1, 6},       {6, 2, 8},       {7, 2, 12},      {8, 3, 16},      {9, 3, 24},
    {10, 4, 32},     {11, 4, 48},     {12, 5, 64},     {13, 5, 96},     {14, 6, 128},
    {15, 6, 192},    {16, 7, 256},    {17, 7, 384},    {18, 8, 512},    {19, 8, 768},
    {20, 9, 1024},   {21, 9, 1536},   {22, 10, 2048},  {23, 10, 3072},  {24, 11, 4096},
    {25, 11, 6144},  {26, 12, 8192},  {27, 12, 12288}, {28, 13, 16384}, {29, 13, 24576},
    {30, 14, 32768}, {31, 14, 49152},
};

// A block in LHARK's alphabets, every length sent plainly (as test::PutStaticHeader does).
struct LharkBlock {
    uint32_t codeCount;
    std::vector<uint8_t> codeLengthLengths;  // 19
    std::vector<uint8_t> litLenLengths;      // 289
    std::vector<uint8_t> posLengths;         // 32
};

void PutHeader(BitString& out, const LharkBlock& b, uint32_t litLenCount = 289) {
    out.Put(b.codeCount & 0xFFFF, 16).Put(19, 5);
    for (size_t i = 0; i < 19; ++i) {
        test::PutSmallLength(out, b.codeLengthLengths[i]);
        if (i == 2) out.Put(0, 2);
    }
    const std::vector<test::Code> lengthCodes = test::CanonicalCodes(b.codeLengthLengths);
    out.Put(litLenCount, 9);
    for (uint8_t l : b.litLenLengths) {
        const test::Code& c = lengthCodes[l == 0 ? 0 : l + 2u];
        out.Put(c.bits, c.length);
    }
    out.Put(static_cast<uint32_t>(b.posLengths.size()), 6);
    for (uint8_t l : b.posLengths) test::PutSmallLength(out, l);
}

// Row of the table holding value (a length or a D): the last row whose first value is
// not above it.
template <size_t N>
const Row& RowOf(const Row (&table)[N], uint32_t value) {
    size_t at = 0;
    while (at + 1 < N && table[at + 1].first <= value) ++at;
    return table[at];
}

void PutTokens(BitString& out, const LharkBlock& b, const std::vector<Token>& tokens) {
    const std::vector<test::Code> litLen = test::CanonicalCodes(b.litLenLengths);
    const std::vector<test::Code> pos = test::CanonicalCodes(b.posLengths);
    for (const Token& t : tokens) {
        if (!t.IsMatch()) {
            out.Put(litLen[t.value].bits, litLen[t.value].length);
            continue;
        }
        // 514 has two symbols: 287 with all six extra bits set, and 288.
        const Row& length =
            t.value == 514 && t.position % 2 ? kLengths[31] : RowOf(kLengths, t.value);
        out.Put(litLen[length.symbol].bits, litLen[length.symbol].length);
        out.Put(t.value - length.first, length.extra);
        const Row& position = RowOf(kPositions, t.position);
        out.Put(pos[position.symbol].bits, pos[position.symbol].length);
        out.Put(t.position - position.first, position.extra);
    }
}

// count random tokens in random codes over every symbol; positions up to maxPosition.
std::pair<LharkBlock, std::vector<Token>> RandomBlock(uint32_t count, uint32_t maxPosition,
                                                      std::mt19937& rng) {
    LharkBlock b{count, test::RandomCompleteLengths(19, 16, rng),
                 test::RandomCompleteLengths(289, 16, rng),
                 test::RandomCompleteLengths(32, 16, rng)};
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = static_cast<uint32_t>(rng() % 289);
        if (s < 256) {
            tokens.push_back(test::Literal(static_cast<uint8_t>(s)));
            continue;
        }
        const Row& length = kLengths[s - 256];
        const uint32_t value = length.first + static_cast<uint32_t>(rng() % (1u << length.extra));
        const Row& position = kPositions[rng() % 32];
        const uint32_t d = std::min(
            maxPosition, position.first + static_cast<uint32_t>(rng() % (1u << position.extra)));
        tokens.push_back(test::Match(value, d));
    }
    return {b, tokens};
}

TEST(LharkMember, TheWorkedExample) {
    const Bytes packed = {0x00, 0x04, 0x28, 0x05, 0x30, 0x91, 0x37, 0x92, 0x10, 0x02, 0x1B, 0x80};
    const test::Unpacked u = Unpack(kMethodLk7, packed, 15);
    EXPECT_FALSE(u.damaged);
    EXPECT_EQ(std::string(u.bytes.begin(), u.bytes.end()), "abcabcabcabcabc");
    EXPECT_EQ(u.crc, 0xAD9B);
    // Read as a standard -lh7- stream (a 5-bit position count) the same bytes are garbage.
    const test::Unpacked standard = Unpack(kMethodLh7, packed, 15);
    EXPECT_TRUE(standard.damaged || standard.crc != 0xAD9B);
}

TEST(LharkMember, RandomBlocksDecodeToWhatTheirTokensSay) {
    std::mt19937 rng(17);
    for (int member = 0; member < 6; ++member) {
        SCOPED_TRACE(member);
        BitString bits;
        std::vector<Token> all;
        for (int block = 0; block < 3; ++block) {
            auto [b, tokens] = RandomBlock(static_cast<uint32_t>(1 + rng() % 4000), 65535, rng);
            if (block == 1) b.codeLengthLengths = test::DeepCodeLengthLengths();
            PutHeader(bits, b);
            PutTokens(bits, b, tokens);
            all.insert(all.end(), tokens.begin(), tokens.end());
        }
        const Bytes expected = test::ReferenceOutput(all);
        const test::Unpacked u =
            Unpack(kMethodLk7, bits.ToBytes(), static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged);
        ASSERT_EQ(u.bytes.size(), expected.size());
        EXPECT_TRUE(u.bytes == expected);
        EXPECT_EQ(u.crc, CrcOf(expected));
    }
}

// Literals fill more than the 64 KiB dictionary; then the furthest position (symbol 31,
// D = 65535) copies from 65536 bytes back, and the longest matches (514 bytes, by either
// symbol) follow; the last one runs 513 bytes past the member's end.
TEST(LharkMember, TheFurthestPositionAndTheLongestMatches) {
    LharkBlock b{0, std::vector<uint8_t>(19, 0), std::vector<uint8_t>(289, 0),
                 std::vector<uint8_t>(32, 0)};
    for (uint32_t s = 0; s < 16; ++s) b.codeLengthLengths[s] = 4;  // lengths 0 to 13, 4 bits each
    for (uint32_t s = 0; s < 255; ++s) b.litLenLengths[s] = 8;
    b.litLenLengths[255] = 10;
    b.litLenLengths[287] = 10;
    b.litLenLengths[288] = 10;
    b.litLenLengths[256] = 10;
    b.posLengths[31] = 1;
    b.posLengths[0] = 1;
    std::mt19937 rng(3);
    std::vector<Token> tokens;
    for (int i = 0; i < 70000; ++i) tokens.push_back(test::Literal(static_cast<uint8_t>(rng())));
    tokens.push_back(test::Match(3, 65535));
    tokens.push_back(test::Match(514, 65535));  // symbol 287 (odd position)
    tokens.push_back(test::Match(514, 0));      // symbol 288
    tokens.push_back(test::Match(514, 65535));
    BitString bits;  // two blocks in the same codes: a block holds fewer than 65536
    const std::vector<Token> first(tokens.begin(), tokens.begin() + 60000);
    const std::vector<Token> second(tokens.begin() + 60000, tokens.end());
    for (const std::vector<Token>* part : {&first, &second}) {
        b.codeCount = static_cast<uint32_t>(part->size());
        PutHeader(bits, b);
        PutTokens(bits, b, *part);
    }
    const Bytes all = test::ReferenceOutput(tokens);
    const uint32_t size = static_cast<uint32_t>(all.size()) - 513;
    const test::Unpacked u = Unpack(kMethodLk7, bits.ToBytes(), size);
    ASSERT_FALSE(u.damaged);
    EXPECT_TRUE(std::equal(u.bytes.begin(), u.bytes.end(), all.begin()));
    EXPECT_EQ(u.bytes[70000], u.bytes[70000 - 65536]);
}

// A literal/length count above the alphabet's 289 reads 289 lengths only: the position
// code follows them.
TEST(LharkMember, ALiteralLengthCountAboveTheAlphabetIsCutToIt) {
    std::mt19937 rng(21);
    for (uint32_t count : {290u, 300u, 511u}) {
        SCOPED_TRACE(count);
        auto [b, tokens] = RandomBlock(500, 65535, rng);
        BitString bits;
        PutHeader(bits, b, count);
        PutTokens(bits, b, tokens);
        const Bytes expected = test::ReferenceOutput(tokens);
        const test::Unpacked u =
            Unpack(kMethodLk7, bits.ToBytes(), static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged);
        EXPECT_TRUE(u.bytes == expected);
    }
}

TEST(LharkCorpus, TheLharkMemberDecodesToItsCrc) {
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodLk7}), 1u);
}

}  // namespace
}  // namespace corvane
