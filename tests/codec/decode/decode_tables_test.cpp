#include "codec/decode/decode_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;
using test::CanonicalCodes;
using test::Code;
using Lengths = std::vector<uint8_t>;

// Builds a table of 2^tableBits entries from lengths into a fresh vector prefilled with
// `fill`, and returns it.
std::vector<uint16_t> Build(const Lengths& lengths, uint32_t tableBits, uint16_t fill = 0) {
    std::vector<uint16_t> table(size_t{1} << tableBits, fill);
    BuildDecodeTable(test::Codec(), static_cast<uint32_t>(lengths.size()), lengths.data(),
                     tableBits, table.data());
    return table;
}

// Decodes `count` symbols from bytes through a table built for lengths.
std::vector<uint16_t> DecodeAll(const Lengths& lengths, uint32_t tableBits, const Bytes& bytes,
                                size_t count) {
    const std::vector<uint16_t> table = Build(lengths, tableBits);
    AttachBitReader(test::Codec().bitReader, bytes.data(), static_cast<uint32_t>(bytes.size()),
                    static_cast<uint32_t>(bytes.size()));
    ResetBitReader(test::Codec().bitReader);
    std::vector<uint16_t> symbols;
    for (size_t i = 0; i < count; ++i)
        symbols.push_back(DecodeSymbol(test::Codec(), table.data(), tableBits,
                                       static_cast<uint32_t>(lengths.size()), lengths.data()));
    AttachBitReader(test::Codec().bitReader, nullptr, 0, 0);
    return symbols;
}

TEST(BuildDecodeTable, ShortCodesFillRunsOfEntries) {
    const std::vector<uint16_t> t = Build({1, 2, 2}, 8);
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(t[i], i < 128 ? 0 : i < 192 ? 1 : 2) << i;

    // Symbols without a code take no entries; codes are in symbol order within a length.
    const std::vector<uint16_t> u = Build({0, 2, 0, 1, 2}, 8);
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(u[i], i < 128 ? 3 : i < 192 ? 1 : 4) << i;
}

TEST(BuildDecodeTable, IncompleteOrOversubscribedSetsChangeNothing) {
    const Lengths rejected[] = {
        {1, 1, 1},       // sum 98304
        {2, 2, 2},       // sum 49152
        {1, 1, 1, 1},    // sum 131072, a whole multiple of 65536
        {0, 0, 0, 0},    // empty
        {1, 0, 0},       // one code of one bit: half a code
        {1, 2, 17, 17},  // lengths beyond 16 have no place in the code
        {1, 2, 3, 20, 20, 20, 20, 20, 20, 20, 20},
    };
    for (const Lengths& lengths : rejected) {
        test::Codec().treeLeft[600] = 0x1111;
        test::Codec().treeRight[600] = 0x2222;
        const std::vector<uint16_t> t = Build(lengths, 8, 0xBEEF);
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](uint16_t v) { return v == 0xBEEF; }))
            << "lengths of " << lengths.size() << " symbols";
        EXPECT_EQ(test::Codec().treeLeft[600], 0x1111);
        EXPECT_EQ(test::Codec().treeRight[600], 0x2222);
    }
}

TEST(BuildDecodeTable, LongCodesHangOffTheTableAsNodes) {
    // {1, 2, 9 x 128}: entries 192..255 are nodes, each leading to two 9-bit symbols in
    // symbol order, the 0 bit first.
    Lengths lengths{1, 2};
    lengths.insert(lengths.end(), 128, 9);
    const uint32_t n = static_cast<uint32_t>(lengths.size());
    const std::vector<uint16_t> t = Build(lengths, 8);
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(t[i], 0) << i;
    for (size_t i = 128; i < 192; ++i) ASSERT_EQ(t[i], 1) << i;
    std::vector<uint16_t> nodes;
    for (size_t i = 192; i < 256; ++i) {
        const uint16_t node = t[i];
        ASSERT_GE(node, n) << i;
        ASSERT_LT(node, n + 64) << i;  // at most symbolCount - 1 nodes; here exactly 64
        const uint16_t first = static_cast<uint16_t>(2 + 2 * (i - 192));
        EXPECT_EQ(test::Codec().treeLeft[node], first) << i;
        EXPECT_EQ(test::Codec().treeRight[node], first + 1) << i;
        nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end());
    EXPECT_TRUE(std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end());
}

// The fast table filled while a table is built is the one BuildFastTable derives from
// the built table; a rejected set fills nothing.
TEST(BuildDecodeTable, FillsTheFastTableAsBuildFastTableWould) {
    std::mt19937 rng(11);
    struct Alphabet {
        uint32_t symbols;
        uint32_t tableBits;
    };
    for (const Alphabet a : {Alphabet{510, 12}, Alphabet{14, 8}, Alphabet{17, 8}, Alphabet{2, 8}}) {
        for (int round = 0; round < 20; ++round) {
            const Lengths lengths = test::RandomCompleteLengths(a.symbols, 16, rng);
            const size_t size = size_t{1} << a.tableBits;
            std::vector<uint16_t> table(size, 0);
            std::vector<uint32_t> fused(size, 0xDEADBEEF), derived(size, 0);
            ASSERT_TRUE(BuildDecodeTable(test::Codec(), a.symbols, lengths.data(), a.tableBits,
                                         table.data(), fused.data()));
            BuildFastTable(table.data(), a.tableBits, a.symbols, lengths.data(), derived.data());
            ASSERT_EQ(fused, derived) << a.symbols << " symbols, round " << round;
        }
    }
    std::vector<uint16_t> table(256, 7);
    std::vector<uint32_t> fast(256, 0xDEADBEEF);
    const Lengths rejected{1, 1, 1};
    EXPECT_FALSE(BuildDecodeTable(test::Codec(), 3, rejected.data(), 8, table.data(), fast.data()));
    EXPECT_TRUE(std::all_of(fast.begin(), fast.end(), [](uint32_t e) { return e == 0xDEADBEEF; }));
}

TEST(DecodeSymbol, ReadsBackEveryCodeOfRandomCompleteCodes) {
    std::mt19937 rng(5);
    struct Alphabet {
        uint32_t symbols;
        uint32_t tableBits;
    };
    for (const Alphabet a : {Alphabet{510, 12}, Alphabet{19, 8}, Alphabet{14, 8}, Alphabet{16, 8},
                             Alphabet{2, 8}, Alphabet{300, 8}}) {
        for (int round = 0; round < 20; ++round) {
            const Lengths lengths = test::RandomCompleteLengths(a.symbols, 16, rng);
            const std::vector<Code> codes = CanonicalCodes(lengths);
            std::vector<uint16_t> message;
            BitString bits;
            for (int i = 0; i < 600; ++i) {
                const auto s = static_cast<uint16_t>(rng() % a.symbols);
                message.push_back(s);
                bits.Put(codes[s].bits, codes[s].length);
            }
            bits.Put(0xA5, 8);  // a marker: every code must take exactly its own bits
            const std::vector<uint16_t> decoded =
                DecodeAll(lengths, a.tableBits, bits.ToBytes(), message.size());
            ASSERT_EQ(decoded, message) << a.symbols << " symbols, round " << round;
        }
    }
}

TEST(DecodeSymbol, TheLongestCodesOfAStaircase) {
    // Lengths 1, 2, ..., 15, 16, 16: the two 16-bit codes are all ones but the last bit.
    Lengths lengths;
    for (uint8_t l = 1; l <= 16; ++l) lengths.push_back(l);
    lengths.push_back(16);
    BitString bits;
    bits.Put(0xFFFE, 16).Put(0xFFFF, 16).Put("0").Put(0x7FFE, 15);  // 15, 16, 0, 14
    const std::vector<uint16_t> decoded = DecodeAll(lengths, 12, bits.ToBytes(), 4);
    EXPECT_EQ(decoded, (std::vector<uint16_t>{15, 16, 0, 14}));
}

TEST(DecodeSymbol, WalksThroughStaleNodesEndWithinBounds) {
    // Tables whose entries lead nowhere sensible, as after rejected builds: a node that
    // points to itself, a value beyond the node arrays, a path longer than 16 bits.
    uint16_t table[256];
    const uint8_t lengths[20] = {};
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    auto decodeWith = [&](uint16_t entry) {
        std::fill(std::begin(table), std::end(table), entry);
        AttachBitReader(test::Codec().bitReader, ones, 8, 8);
        ResetBitReader(test::Codec().bitReader);
        const uint16_t s = DecodeSymbol(test::Codec(), table, 8, 20, lengths);
        AttachBitReader(test::Codec().bitReader, nullptr, 0, 0);
        return s;
    };

    test::Codec().treeLeft[700] = test::Codec().treeRight[700] = 700;  // a cycle
    EXPECT_EQ(decodeWith(700), 0);
    EXPECT_EQ(decodeWith(0xFFFF), 0);  // no such node
    for (uint16_t v = 800; v < 830; ++v) test::Codec().treeRight[v] = static_cast<uint16_t>(v + 1);
    test::Codec().treeRight[830] = 7;  // a symbol, but 30 steps down: beyond any 16-bit code
    EXPECT_EQ(decodeWith(800), 0);
    test::Codec().treeRight[810] = 7;  // 10 steps: reached
    EXPECT_EQ(decodeWith(800), 7);
}

}  // namespace
}  // namespace corvane
