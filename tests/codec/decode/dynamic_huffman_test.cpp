// Tests of the -lh1- and -lh2- decoders: the fresh trees' codes, how updates, rebuilds
// and new position leaves reshape them (checked against the tree's own invariants),
// the fixed position code, whole members, every -lh1-/-lh2- member of the corpus, and
// damaged input.
#include "codec/decode/dynamic_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decode/adaptive_tree.h"
#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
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

enum class Method { kLh1, kLh2 };

void StartMethodDecoder(Method method) {
    test::Codec().decoderState.dictionaryBits = method == Method::kLh1 ? 12 : 13;
    test::Codec().decoderState.byteCount = 0;
    if (method == Method::kLh1) {
        StartLh1Decoder(test::Codec());
    } else {
        StartLh2Decoder(test::Codec());
    }
}

const LHAAdaptiveCoder& tree = test::Codec().adaptiveCoder;

// The current code of a symbol (position symbols from 314 on), read from the leaf up.
std::string CodeOf(uint32_t symbol) {
    const uint32_t root = symbol >= kPosLeafBase ? kPosTreeRoot : 0;
    std::string code;
    uint32_t node = tree.leafNode[symbol];
    for (int steps = 0; node != root; ++steps) {
        if (steps > 64 || node >= kAdaptiveNodes) return "broken path";
        code.insert(code.begin(), (node & 1) ? '1' : '0');
        node = tree.nodeParent[node];
    }
    return code;
}

// Everything the update rules promise about the tree of nodes root..last: child pairs
// after their parent and linked back, leaves found through leafNode, weights summed
// and never increasing, blocks exactly the runs of equal weight, each with its lowest
// node as leader and its own number. Returns the first fault found, or "".
std::string TreeFault(uint32_t root, uint32_t last, std::set<uint16_t>& blocksInUse) {
    const bool positionTree = root == kPosTreeRoot;
    std::vector<int> reached(kAdaptiveNodes, 0);
    for (uint32_t n = root; n <= last; ++n) {
        const int16_t content = tree.nodeChild[n];
        if (content < 0) {
            const uint32_t symbol = static_cast<uint16_t>(~content);
            if (symbol >= kAdaptiveSymbols || tree.leafNode[symbol] != n)
                return "leaf " + std::to_string(n) + " not linked";
            continue;
        }
        const uint32_t pair = static_cast<uint32_t>(content);
        if (pair % 2 != 0 || pair <= n + 1 || pair > last)
            return "node " + std::to_string(n) + " has bad pair " + std::to_string(pair);
        if (tree.nodeParent[pair - 1] != n || tree.nodeParent[pair] != n)
            return "children of " + std::to_string(n) + " not linked back";
        ++reached[pair - 1];
        ++reached[pair];
        const uint32_t sum = tree.nodeFreq[pair - 1] + tree.nodeFreq[pair];
        const bool pinned = positionTree && n == root;
        if (pinned ? tree.nodeFreq[n] != 0xFFFF : tree.nodeFreq[n] != sum)
            return "weight of " + std::to_string(n) + " is not its children's sum";
    }
    for (uint32_t n = root + 1; n <= last; ++n) {
        if (reached[n] != 1) return "node " + std::to_string(n) + " not in the tree once";
        if (tree.nodeFreq[n] > tree.nodeFreq[n - 1]) return "weights rise at " + std::to_string(n);
    }
    // The pinned position root keeps a stale block number unless it leads its own block.
    uint32_t from = root;
    if (positionTree && tree.blockLeader[tree.nodeBlock[root]] != root) from = root + 1;
    for (uint32_t n = from; n <= last; ++n) {
        const uint16_t block = tree.nodeBlock[n];
        const bool startsRun = n == from || tree.nodeFreq[n] != tree.nodeFreq[n - 1];
        if (startsRun) {
            if (block == 0 || tree.blockLeader[block] != n || !blocksInUse.insert(block).second)
                return "run at " + std::to_string(n) + " has no block of its own";
        } else if (block != tree.nodeBlock[n - 1]) {
            return "run broken at " + std::to_string(n);
        }
    }
    return "";
}

// Both live trees, and the pool cursor against the number of blocks they use.
std::string CoderFault(Method method) {
    std::set<uint16_t> blocks;
    std::string fault = TreeFault(0, 2 * tree.litLenSymbolCount - 2, blocks);
    if (fault.empty() && method == Method::kLh2)
        fault = TreeFault(kPosTreeRoot, tree.lastPosNode, blocks);
    if (fault.empty() && tree.freeBlockCursor != blocks.size() + 1)
        fault = "pool cursor " + std::to_string(tree.freeBlockCursor) + " for " +
                std::to_string(blocks.size()) + " blocks";
    return fault;
}

uint32_t DictionaryBits(int32_t method) {
    return method == kMethodLh1 ? 12u : 13u;
}

TEST(AdaptiveTree, FreshCodesDecodeToTheirSymbols) {
    struct Case {
        Method method;
        const char* code;
        uint16_t symbol;
    };
    const Case cases[] = {
        {Method::kLh2, "111000100", 0},  {Method::kLh2, "00000101", 65},
        {Method::kLh2, "00000000", 60},  {Method::kLh2, "111111111", 59},
        {Method::kLh1, "11000101", 313}, {Method::kLh1, "111001101", 65},
    };
    for (const Case& c : cases) {
        PackedInput input(PackBits(c.code));
        StartMethodDecoder(c.method);
        EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), c.symbol) << c.code;
        EXPECT_EQ(input.BitsConsumed(), std::strlen(c.code)) << c.code;
    }
}

TEST(AdaptiveTree, FreshTreesHaveTwoCodeLengths) {
    struct Case {
        Method method;
        uint32_t symbols;
        uint32_t firstEightBit;  // symbols below have 9-bit codes
    };
    for (const Case c : {Case{Method::kLh2, 286, 60}, Case{Method::kLh1, 314, 116}}) {
        for (uint32_t s = 0; s < c.symbols; ++s) {
            StartMethodDecoder(c.method);
            ASSERT_EQ(CoderFault(c.method), "");
            const std::string code = CodeOf(s);
            EXPECT_EQ(code.size(), s < c.firstEightBit ? 9u : 8u) << s;
            // The zero bits after the code are the -lh2- escape's plain byte: 285 + 0.
            PackedInput input(PackBits(code + "00000000"));
            StartMethodDecoder(c.method);
            EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), s);
        }
    }
}

TEST(AdaptiveTree, UpdateMovesASymbolForward) {
    // Symbol 65 of a fresh -lh2- tree is 00000101; counted once it takes the front of
    // the weight-2 nodes, the code 11100001 that the escape had.
    PackedInput input(PackBits("00000101 11100001 00000101"));
    StartMethodDecoder(Method::kLh2);
    EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), 65);
    EXPECT_EQ(CodeOf(65), "11100001");
    EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), 65);
    EXPECT_EQ(input.BitsConsumed(), 16u);
    EXPECT_EQ(tree.nodeFreq[tree.leafNode[65]], 3);
    EXPECT_EQ(tree.nodeFreq[0], 286 + 2);
    EXPECT_EQ(CoderFault(Method::kLh2), "");
}

TEST(AdaptiveTree, Lh2EscapeAddsEightPlainBits) {
    struct Case {
        const char* plain;
        uint16_t code;
    };
    for (const Case c : {Case{"00000000", 285}, Case{"11111111", 540}, Case{"00000001", 286}}) {
        PackedInput input(PackBits(std::string("11100001") + c.plain));
        StartMethodDecoder(Method::kLh2);
        EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), c.code);
        EXPECT_EQ(input.BitsConsumed(), 16u);
    }
    // -lh1- has no escape: its last symbol is a plain length code (length 60).
    PackedInput input(PackBits("11000101 11111111"));
    StartMethodDecoder(Method::kLh1);
    EXPECT_EQ(DecodeLitLenAdaptive(test::Codec()), 313);
    EXPECT_EQ(input.BitsConsumed(), 8u);
}

TEST(AdaptiveTree, RebuildHalvesLeafWeightsRoundingUp) {
    StartMethodDecoder(Method::kLh2);
    UpdateLitLenTree(test::Codec(), 'A');
    UpdateLitLenTree(test::Codec(), 'A');
    UpdateLitLenTree(test::Codec(), 'B');
    ASSERT_EQ(tree.nodeFreq[tree.leafNode['A']], 3);
    ASSERT_EQ(tree.nodeFreq[tree.leafNode['B']], 2);

    RebuildTree(test::Codec(), 0, 2 * 286 - 1);
    EXPECT_EQ(tree.nodeFreq[tree.leafNode['A']], 2);
    EXPECT_EQ(tree.nodeFreq[tree.leafNode['B']], 1);
    EXPECT_EQ(tree.nodeFreq[tree.leafNode['C']], 1);
    EXPECT_EQ(tree.nodeFreq[0], 284 + 2 + 1);
    EXPECT_EQ(CoderFault(Method::kLh2), "");
    for (uint32_t s = 0; s < 286; ++s) EXPECT_LE(CodeOf('A').size(), CodeOf(s).size()) << s;
}

TEST(AdaptiveTree, RootReachingHalfTheRangeTriggersARebuild) {
    StartMethodDecoder(Method::kLh2);
    // 285 leaves of weight 1 and one of 32483 bring the root to exactly 0x8000.
    for (int i = 0; i < 0x8000 - 286; ++i) UpdateLitLenTree(test::Codec(), 'A');
    ASSERT_EQ(tree.nodeFreq[0], 0x8000);
    ASSERT_EQ(CoderFault(Method::kLh2), "");

    UpdateLitLenTree(test::Codec(), 'B');
    EXPECT_EQ(tree.nodeFreq[tree.leafNode['A']], 16242);
    EXPECT_EQ(tree.nodeFreq[tree.leafNode['B']], 2);
    EXPECT_EQ(tree.nodeFreq[0], 16242 + 284 + 2);
    EXPECT_EQ(CodeOf('A'), "1");
    EXPECT_EQ(CoderFault(Method::kLh2), "");
}

TEST(AdaptivePositions, LeavesFollowTheOutput) {
    StartMethodDecoder(Method::kLh2);
    // Up to 64 bytes the tree is the single leaf 0: only the six plain bits are read.
    test::Codec().decoderState.byteCount = 10;
    {
        PackedInput input(PackBits("101010"));
        ResetBitReader(test::Codec().bitReader);
        EXPECT_EQ(DecodePositionAdaptive(test::Codec()), 42);
        EXPECT_EQ(input.BitsConsumed(), 6u);
        EXPECT_EQ(tree.lastPosNode, kPosTreeRoot);
    }
    // A jump past 256 adds the leaves of symbols 1 to 4 at once, before decoding.
    test::Codec().decoderState.byteCount = 300;
    {
        PackedInput input(PackBits("0000000000000000"));
        ResetBitReader(test::Codec().bitReader);
        DecodePositionAdaptive(test::Codec());
        EXPECT_EQ(tree.nextPosLeafAt, 320u);
        EXPECT_EQ(tree.lastPosNode, kPosTreeRoot + 8);
        for (uint32_t p = 0; p <= 4; ++p) EXPECT_NE(CodeOf(kPosLeafBase + p), "") << p;
        EXPECT_EQ(CoderFault(Method::kLh2), "");
    }
    // At exactly 320 nothing is added; the next leaf needs 321.
    test::Codec().decoderState.byteCount = 320;
    {
        PackedInput input(PackBits("0000000000000000"));
        ResetBitReader(test::Codec().bitReader);
        DecodePositionAdaptive(test::Codec());
        EXPECT_EQ(tree.lastPosNode, kPosTreeRoot + 8);
    }
    // The leaf of symbol 127 is the last for an 8192-byte dictionary.
    test::Codec().decoderState.byteCount = 100000;
    {
        PackedInput input(PackBits("0000000000000000"));
        ResetBitReader(test::Codec().bitReader);
        DecodePositionAdaptive(test::Codec());
        EXPECT_EQ(tree.nextPosLeafAt, kNoMorePosLeaves);
        EXPECT_EQ(tree.lastPosNode, kPosTreeRoot + 2 * 127);
        EXPECT_EQ(CoderFault(Method::kLh2), "");
    }
}

TEST(AdaptivePositions, SecondLeafSplitsTheRoot) {
    // Leaf 0 (weight 1) is the odd child, the new leaf 1 (weight 1 once counted) the
    // even one; decoded once more it weighs 2 and changes places with leaf 0.
    PackedInput input(PackBits("0 111111 1 000001"));
    StartMethodDecoder(Method::kLh2);
    test::Codec().decoderState.byteCount = 65;
    EXPECT_EQ(DecodePositionAdaptive(test::Codec()), 64 + 63);
    EXPECT_EQ(CodeOf(kPosLeafBase + 1), "1");
    EXPECT_EQ(CodeOf(kPosLeafBase), "0");
    EXPECT_EQ(DecodePositionAdaptive(test::Codec()), 64 + 1);
    EXPECT_EQ(input.BitsConsumed(), 14u);
    EXPECT_EQ(tree.nodeFreq[kPosTreeRoot], 0xFFFF);
    EXPECT_EQ(CoderFault(Method::kLh2), "");
}

TEST(AdaptivePositions, TreeRebuildsAfterHalfTheRangeOfCounts) {
    StartMethodDecoder(Method::kLh2);
    test::Codec().decoderState.byteCount = 200;  // leaves 1, 2 and 3 join
    {
        PackedInput input(PackBits("0000000000"));
        ResetBitReader(test::Codec().bitReader);
        DecodePositionAdaptive(test::Codec());
    }
    for (int i = 0; i < 0x8000 && tree.posTreeCount < 0x8000; ++i) UpdatePosTree(test::Codec(), 2);
    ASSERT_EQ(tree.posTreeCount, 0x8000);  // not rebuilt on the way
    ASSERT_EQ(CoderFault(Method::kLh2), "");
    uint32_t halvedTotal = 0;
    uint16_t halved[4];
    for (uint32_t p = 0; p < 4; ++p) {
        halved[p] = static_cast<uint16_t>((tree.nodeFreq[tree.leafNode[kPosLeafBase + p]] + 1) / 2);
        halvedTotal += halved[p];
    }

    // The count has reached 0x8000: the next update rebuilds first, then counts.
    UpdatePosTree(test::Codec(), 1);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(tree.nodeFreq[tree.leafNode[kPosLeafBase + p]], halved[p] + (p == 1 ? 1 : 0))
            << p;
    }
    EXPECT_EQ(tree.posTreeCount, halvedTotal + 1);
    EXPECT_EQ(tree.nodeFreq[kPosTreeRoot], 0xFFFF);
    EXPECT_EQ(CoderFault(Method::kLh2), "");
}

// Random bits through the method decoders, long enough for several rebuilds of both
// trees, with the whole tree checked along the way.
TEST(AdaptiveTree, StaysATreeThroughRandomDecodingAndRebuilds) {
    for (const Method method : {Method::kLh1, Method::kLh2}) {
        std::mt19937 random(method == Method::kLh1 ? 1 : 2);
        Bytes bits(400000);
        for (uint8_t& b : bits) b = static_cast<uint8_t>(random() & 0xFF);
        // Skew half of the stream towards 0 bits, so a few symbols dominate for a while.
        for (size_t i = 0; i < bits.size() / 2; ++i) bits[i] &= static_cast<uint8_t>(random());
        PackedInput input(bits);
        StartMethodDecoder(method);

        int litLenRebuilds = 0;
        int posRebuilds = 0;
        for (int step = 0; step < 200000; ++step) {
            const uint16_t rootBefore = tree.nodeFreq[0];
            const uint16_t countBefore = tree.posTreeCount;
            const uint16_t code = DecodeLitLenAdaptive(test::Codec());
            ASSERT_LT(code, method == Method::kLh1 ? 314 : 541);
            if (tree.nodeFreq[0] <= rootBefore) ++litLenRebuilds;
            test::Codec().decoderState.byteCount += 1;
            if (method == Method::kLh2) {
                ASSERT_LT(DecodePositionAdaptive(test::Codec()), 8192);
                if (tree.posTreeCount <= countBefore) ++posRebuilds;
            } else {
                ASSERT_LT(DecodePositionFixed(test::Codec()), 4096);
            }
            if (step % 4999 == 0) {
                ASSERT_EQ(CoderFault(method), "") << "step " << step;
            }
        }
        EXPECT_EQ(CoderFault(method), "");
        EXPECT_GE(litLenRebuilds, 3);
        if (method == Method::kLh2) {
            EXPECT_GE(posRebuilds, 3);
            EXPECT_EQ(tree.lastPosNode, kPosTreeRoot + 2 * 127);
        }
    }
}

TEST(FixedPositionCode, LengthsAndCanonicalCodes) {
    struct Range {
        uint32_t first, last;
        uint8_t length;
    };
    struct Case {
        int table;
        uint32_t symbols;
        std::vector<Range> ranges;
    };
    const Case cases[] = {
        {0, 64, {{0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}}},
        {1,
         128,
         {{0, 0, 2}, {1, 2, 4}, {3, 5, 5}, {6, 12, 6}, {13, 30, 7}, {31, 77, 8}, {78, 127, 9}}},
    };
    for (const Case& c : cases) {
        test::Codec().fixedPosSymbolCount = c.symbols;
        BuildFixedPosCode(test::Codec(), c.table);
        for (const Range& r : c.ranges) {
            for (uint32_t s = r.first; s <= r.last; ++s)
                EXPECT_EQ(test::Codec().posLengths[s], r.length) << s;
        }
        // Each code decodes back to its symbol through the table built from the lengths,
        // the six plain bits following it.
        std::fill(std::begin(test::Codec().posDecodeTable), std::end(test::Codec().posDecodeTable),
                  uint16_t{0xEEEE});
        BuildDecodeTable(test::Codec(), c.symbols, test::Codec().posLengths, kPosTableBits,
                         test::Codec().posDecodeTable);
        for (uint32_t s = 0; s < c.symbols; ++s) {
            std::string bits;
            for (int b = 0; b < test::Codec().posLengths[s]; ++b)
                bits += (test::Codec().posCodes[s] << b) & 0x8000 ? '1' : '0';
            PackedInput input(PackBits(bits + "101101"));
            ResetBitReader(test::Codec().bitReader);
            EXPECT_EQ(DecodePositionFixed(test::Codec()), (s << 6) + 45) << c.table << " " << s;
            EXPECT_EQ(input.BitsConsumed(), test::Codec().posLengths[s] + 6u);
        }
    }
    test::Codec().fixedPosSymbolCount = 64;
    BuildFixedPosCode(test::Codec(), 0);
    EXPECT_EQ(test::Codec().posCodes[0], 0x0000);
    EXPECT_EQ(test::Codec().posCodes[1], 0x2000);  // 0010
    EXPECT_EQ(test::Codec().posCodes[63], 0xFF00);
}

TEST(FixedPositionCode, Lh1LongestPosition) {
    PackedInput input(PackBits("11111111 111111"));
    StartMethodDecoder(Method::kLh1);
    EXPECT_EQ(DecodePositionFixed(test::Codec()), 4095);
    EXPECT_EQ(input.BitsConsumed(), 14u);
}

TEST(AdaptiveMember, SmallMembers) {
    struct Case {
        int32_t method;
        Bytes packed;
        Bytes original;
    };
    const Case cases[] = {
        {kMethodLh1, {0xE6, 0x80}, {0x41}},        // 111001101: 'A' in a fresh tree
        {kMethodLh2, {0x05, 0xE1}, {0x41, 0x41}},  // 'A' as 00000101, then as 11100001
        {kMethodLh1, {0xE6, 0x80}, {}},            // original size 0: nothing is written
        {kMethodLh2, {}, {}},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeWhole(c.method, DictionaryBits(c.method), c.packed,
                                      static_cast<uint32_t>(c.original.size()));
        EXPECT_EQ(d.bytes, c.original);
        EXPECT_LE(d.bytesRead, c.packed.size());
    }
}

// --- Real archives ---------------------------------------------------------------

TEST(AdaptiveCorpus, EveryLh1AndLh2MemberDecodesToItsCrcAndOriginal) {
    // jlha-1 (15, checked against the originals), lharc113 (3, one behind a program
    // stub), lengths (4, up to 2 MiB), regression (1, empty) and unlha32 (the one -lh2-).
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodLh1, kMethodLh2}), 25u);
}

// --- Damaged input ----------------------------------------------------------------

TEST(AdaptiveDamage, RandomPackedDataRunsToTheOriginalSize) {
    struct Case {
        uint32_t packedSize;
        uint32_t originalSize;
    };
    // The last case is long enough for far more than 0x8000 codes, so both trees are
    // rebuilt several times, also on the zero bits after the packed data.
    const Case cases[] = {{0, 0}, {0, 1}, {1, 100}, {3, 5000}, {500, 5000}, {70000, 3u << 20}};
    std::mt19937 random(7);
    for (const int32_t method : {kMethodLh1, kMethodLh2}) {
        for (const Case c : cases) {
            Bytes packed(c.packedSize);
            for (uint8_t& b : packed) b = static_cast<uint8_t>(random() & 0xFF);
            SCOPED_TRACE(std::to_string(method) + " " + std::to_string(c.packedSize) + " " +
                         std::to_string(c.originalSize));
            ExpectContained(DecodeWhole(method, DictionaryBits(method), packed, c.originalSize),
                            c.originalSize, c.packedSize);
        }
    }
}

TEST(AdaptiveDamage, FlippedBitsShowAsCrcMismatch) {
    for (const char* archive : {"lharc113/lh1.lzh", "unlha32/lh2.lzh"}) {
        const test::CorpusMember m = test::ArchiveMembers(archive).front();
        const int32_t method = m.Method();
        ASSERT_TRUE(method == kMethodLh1 || method == kMethodLh2) << archive;
        std::mt19937 random(11);
        for (int trial = 0; trial < 20; ++trial) {
            Bytes packed = m.packed;
            const size_t at = random() % (packed.size() / 2);
            packed[at] = static_cast<uint8_t>(packed[at] ^ (1u << (random() % 8)));
            const Decoded d =
                DecodeWhole(method, DictionaryBits(method), packed, m.header.originalSize);
            ExpectContained(d, m.header.originalSize, packed.size());
            EXPECT_NE(d.crc, m.header.crc) << archive << " byte " << at;
        }
        // Cut short: the rest reads as zero bits.
        Bytes cut(m.packed.begin(), m.packed.begin() + static_cast<long>(m.packed.size() / 3));
        const Decoded d = DecodeWhole(method, DictionaryBits(method), cut, m.header.originalSize);
        ExpectContained(d, m.header.originalSize, cut.size());
        EXPECT_NE(d.crc, m.header.crc);
    }
}

TEST(AdaptiveDamage, NothingLeaksIntoTheNextMember) {
    // A long damaged -lh2- member grows the full position tree; the shorter real member
    // decoded next must see none of it, neither in its output nor in its blocks.
    const test::CorpusMember real = test::ArchiveMembers("unlha32/lh2.lzh").front();
    std::mt19937 random(3);
    Bytes noise(50000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random() & 0xFF);
    DecodeWhole(kMethodLh2, DictionaryBits(kMethodLh2), noise, 2u << 20);
    EXPECT_EQ(tree.lastPosNode, kPosTreeRoot + 2 * 127);
    const Decoded d =
        DecodeWhole(kMethodLh2, DictionaryBits(kMethodLh2), real.packed, real.header.originalSize);
    EXPECT_EQ(d.crc, real.header.crc);
    EXPECT_EQ(d.bytes.size(), real.header.originalSize);
    EXPECT_LT(tree.lastPosNode, kPosTreeRoot + 2 * 127);
    EXPECT_EQ(CoderFault(Method::kLh2), "");
}

}  // namespace
}  // namespace corvane
