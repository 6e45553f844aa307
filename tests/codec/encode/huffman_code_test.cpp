/*
 * Tests the Huffman code builder, first on small tables whose tree can be worked out by hand, then
 * on a skewed table and on random ones judged by rules alone. Build runs the builder over a copy
 * of the counts and returns what it wrote, so a test reads root, lengths and codes from one value.
 * Codes stand left-aligned in 16 bits, and CodeSpace reduces the lengths to one figure that shows
 * whether the code is complete.
 */
#include "codec/encode/huffman_code.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace corvane {
namespace {

struct Built {
    uint16_t root;
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    std::vector<uint16_t> frequencies;
};

Built Build(const std::vector<uint16_t>& counts) {
    auto builder = std::make_unique<LHAHuffmanBuilder>();
    const uint32_t n = static_cast<uint32_t>(counts.size());
    Built b;
    b.frequencies = counts;
    // Joining n leaves takes at most n - 1 inner nodes, numbered from n up. Six symbols therefore
    // need 11 entries, and a full tree has its root at 10.
    b.frequencies.resize(2 * n - 1);
    // The filler is no valid length, so an entry the builder fails to write shows up in the
    // comparisons.
    b.lengths.assign(n, 0xEE);
    b.codes.assign(n, 0xEEEE);
    b.root = BuildHuffmanCode(*builder, n, b.frequencies.data(), b.lengths.data(), b.codes.data());
    return b;
}

// The sum of 2^(16 - length) over the used symbols: 65536 for a code that fills its space.
uint32_t CodeSpace(const std::vector<uint8_t>& lengths) {
    uint32_t space = 0;
    for (const uint8_t l : lengths)
        if (l != 0) space += 1u << (16 - l);
    return space;
}

// The joins are 1+2=3, 3+3=6, 4+5=9, 6+6=12 and 9+12=21, which puts the counts 1 and 2 four levels
// down.
TEST(HuffmanCode, SixSymbols) {
    const Built b = Build({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(b.root, 10);
    EXPECT_EQ(b.lengths, (std::vector<uint8_t>{4, 4, 3, 2, 2, 2}));
    EXPECT_EQ(b.codes, (std::vector<uint16_t>{0xE000, 0xF000, 0xC000, 0x0000, 0x4000, 0x8000}));
    EXPECT_EQ(b.frequencies[b.root], 21);
}

TEST(HuffmanCode, FourEqualSymbols) {
    const Built b = Build({1, 1, 1, 1});
    EXPECT_EQ(b.lengths, (std::vector<uint8_t>{2, 2, 2, 2}));
    EXPECT_EQ(b.codes, (std::vector<uint16_t>{0x0000, 0x4000, 0x8000, 0xC000}));
}

TEST(HuffmanCode, TwoUsedSymbolsGetOneBitEach) {
    const Built b = Build({0, 7, 0, 0, 3});
    EXPECT_EQ(b.root, 5);
    EXPECT_EQ(b.lengths, (std::vector<uint8_t>{0, 1, 0, 0, 1}));
    EXPECT_EQ(b.codes[1], 0x0000);
    EXPECT_EQ(b.codes[4], 0x8000);
}

// A lone symbol is told by a root below n; its length of 0 looks the same as that of an unused
// symbol.
TEST(HuffmanCode, OneUsedSymbolIsReturnedWithNoLength) {
    const Built b = Build({0, 0, 9, 0});
    EXPECT_EQ(b.root, 2);
    EXPECT_EQ(b.lengths, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(b.codes[2], 0);
}

TEST(HuffmanCode, NoUsedSymbolGivesZero) {
    const Built b = Build({0, 0, 0});
    EXPECT_EQ(b.root, 0);
    EXPECT_EQ(b.lengths, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(b.codes[0], 0);
}

TEST(HuffmanCode, DeepTreesAreHeldToSixteenBitsAndFillTheCodeSpace) {
    std::vector<uint16_t> fibonacci = {1, 1};
    // Unlimited, these counts would give a chain 21 levels deep. Their sum is 46367; a 23rd term
    // would take it past 16 bits.
    while (fibonacci.size() < 22)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    const Built b = Build(fibonacci);
    for (const uint8_t l : b.lengths) {
        EXPECT_GE(l, 1);
        EXPECT_LE(l, 16);
    }
    EXPECT_EQ(CodeSpace(b.lengths), 65536u);
    uint32_t total = 0;
    for (const uint16_t f : fibonacci) total += f;
    EXPECT_EQ(b.frequencies[b.root], total);
}

// Canonical: within one length the codes rise with the symbol, and shorter codes lie
// below longer ones; every code is a prefix of no other.
TEST(HuffmanCode, RandomFrequencyTablesGiveCompleteCanonicalCodes) {
    std::mt19937 random(11);
    const auto draw = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 2 + draw(509);
        std::vector<uint16_t> counts(n);
        for (uint16_t& c : counts)
            c = draw(3) == 0 ? 0 : static_cast<uint16_t>(draw(round % 2 ? 60 : 3000));
        counts[draw(n)] = 1;
        counts[draw(n)] = 5;
        const Built b = Build(counts);
        // A root from n up means that at least two symbols were joined, without which the code
        // space could not be filled.
        ASSERT_GE(b.root, n);
        EXPECT_EQ(CodeSpace(b.lengths), 65536u);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(b.lengths[i] == 0, counts[i] == 0);
            for (uint32_t j = i + 1; j < n; ++j) {
                if (b.lengths[i] == 0 || b.lengths[j] == 0) continue;
                // Equal lengths rise with the symbol; a shorter code lies below a longer one.
                if (b.lengths[i] <= b.lengths[j]) {
                    EXPECT_LT(b.codes[i], b.codes[j]);
                } else {
                    EXPECT_GT(b.codes[i], b.codes[j]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
