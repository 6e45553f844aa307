// The adaptive Huffman code of -lh1- and -lh2-, and the fixed position code that -lh1-
// and -lh3- share.
//
// Encoder and decoder start from the same tree and, after every symbol, raise its leaf
// and each ancestor by one, so the code follows the data and no table is ever sent.
// Within a tree weights never increase with the node index; a run of equal weights is
// a block, led by its lowest node. Raising a node first moves its content to the front
// of its block, which keeps the order without sorting. Halving at weight 0x8000 keeps
// every weight within 16 bits.
//
// The walks are bounded by the layout, not by trust in the arrays: a child pair always
// lies after its parent, so a walk down only moves to higher nodes (and is cut off at
// the tree's last node), and a walk up only to lower ones.
#include "codec/decode/dynamic_huffman.h"

#include <cstring>

#include "codec/decode/adaptive_tree.h"
#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"

namespace corvane {

namespace {

constexpr uint16_t kRebuildWeight = 0x8000;
constexpr uint16_t kPinnedRootWeight = 0xFFFF;  // the position root's weight once it has children
constexpr uint32_t kPosLeafSpacing = 64;        // output bytes per further position leaf
constexpr uint32_t kPlainPosBits = 6;

// Fixed position codes: the initial length, then the symbols at which the length grows
// by one (a symbol may appear twice), ended by 0.
constexpr uint8_t kFixedPosTable[2][9] = {
    {3, 1, 4, 12, 24, 48, 0},        // -lh1-: 64 symbols, lengths 3..8
    {2, 1, 1, 3, 6, 13, 31, 78, 0},  // -lh3-: 128 symbols, lengths 2..9
};

// Every block number ever stored in nodeBlock comes from freeBlocks, which holds only
// numbers below 884, so blockLeader[nodeBlock[n]] is always in bounds. At most 882
// nodes exist at once (627 + 255), each in one block, so with the reserved entry 0 the
// cursor stays below 884; the checks only make that bound visible.
uint16_t TakeBlock(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    if (t.freeBlockCursor >= kAdaptiveNodes) return t.freeBlocks[kAdaptiveNodes - 1];
    return t.freeBlocks[t.freeBlockCursor++];
}

void ReleaseBlock(LHACodecContext& c, uint16_t block) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    if (t.freeBlockCursor <= 1) return;  // entry 0 (block 0) is never handed out
    t.freeBlocks[--t.freeBlockCursor] = block;
}

// Puts content into node and points whatever it names back at the node: the leaf's
// leafNode entry, or the parent of both children.
void PlaceContent(LHACodecContext& c, uint32_t node, int16_t content) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    t.nodeChild[node] = content;
    if (content < 0) {
        const uint32_t symbol = static_cast<uint16_t>(~content);
        if (symbol < kAdaptiveSymbols) t.leafNode[symbol] = static_cast<uint16_t>(node);
    } else {
        const uint32_t pair = static_cast<uint32_t>(content);
        if (pair >= 1 && pair < kAdaptiveNodes) {
            t.nodeParent[pair - 1] = static_cast<uint16_t>(node);
            t.nodeParent[pair] = static_cast<uint16_t>(node);
        }
    }
}

// Walks from root down to a leaf, one bit per level from a copy of the window that is
// refilled after every 16 bits, drops the bits used and returns the leaf's content.
// Each step must move to a higher node no later than last, so the walk ends within the
// tree's size; links that break that rule end it at fallback.
int16_t WalkToLeaf(LHACodecContext& c, uint32_t root, uint32_t last, int16_t fallback) {
    const LHAAdaptiveCoder& t = c.adaptiveCoder;
    uint32_t node = root;
    int16_t content = t.nodeChild[node];
    uint16_t window = static_cast<uint16_t>(PeekBits16(c.bitReader));
    uint32_t used = 0;
    while (content >= 0) {
        const uint32_t pair = static_cast<uint32_t>(content);
        if (pair <= node + 1 || pair > last) {
            content = fallback;
            break;
        }
        node = (window & 0x8000) ? pair - 1 : pair;
        content = t.nodeChild[node];
        window = static_cast<uint16_t>(window << 1);
        if (++used == 16) {
            DropBits(c.bitReader, 16);
            window = static_cast<uint16_t>(PeekBits16(c.bitReader));
            used = 0;
        }
    }
    DropBits(c.bitReader, used);
    return content;
}

// Raises the path from node up to (not including) the tree's root. IncrementNode only
// ever returns a node below the one it raised, so the walk ends.
void RaisePath(LHACodecContext& c, uint32_t node, uint32_t root) {
    while (node > root && node < kAdaptiveNodes) node = IncrementNode(c, node);
}

}  // namespace

void InitLitLenTree(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    const uint32_t n = t.litLenSymbolCount;
    t.escapeCode = n >= static_cast<uint32_t>(t.maxMatch) + 254 ? 512 : n - 1;

    // Every member starts from cleared node entries in both trees and a full pool of
    // block numbers: in particular nodeBlock beyond the position tree's last node is 0,
    // a number no block carries, so nothing of an earlier member's larger tree can
    // look like part of a block.
    std::memset(t.nodeFreq, 0, sizeof t.nodeFreq);
    std::memset(t.nodeChild, 0, sizeof t.nodeChild);
    std::memset(t.nodeParent, 0, sizeof t.nodeParent);
    std::memset(t.nodeBlock, 0, sizeof t.nodeBlock);
    std::memset(t.blockLeader, 0, sizeof t.blockLeader);
    std::memset(t.leafNode, 0, sizeof t.leafNode);
    for (uint32_t i = 0; i < kAdaptiveNodes; ++i) t.freeBlocks[i] = static_cast<uint16_t>(i);

    // Leaves from the back: symbol 0 is the highest node, symbol n - 1 node n - 1; all
    // of weight 1, together block 1.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t node = 2 * n - 2 - i;
        t.nodeFreq[node] = 1;
        t.nodeChild[node] = static_cast<int16_t>(~i);
        t.nodeBlock[node] = 1;
        t.leafNode[i] = static_cast<uint16_t>(node);
    }
    t.freeBlockCursor = 2;
    t.blockLeader[1] = static_cast<uint16_t>(n - 1);

    // Internal nodes heap-shaped: node j's children are 2j + 1 (bit 1) and 2j + 2 (bit 0).
    for (uint32_t j = n - 1; j-- > 0;) {
        const uint32_t pair = 2 * j + 2;
        t.nodeFreq[j] = static_cast<uint16_t>(t.nodeFreq[pair - 1] + t.nodeFreq[pair]);
        t.nodeChild[j] = static_cast<int16_t>(pair);
        t.nodeParent[pair - 1] = static_cast<uint16_t>(j);
        t.nodeParent[pair] = static_cast<uint16_t>(j);
        const uint16_t block =
            t.nodeFreq[j] == t.nodeFreq[j + 1] ? t.nodeBlock[j + 1] : TakeBlock(c);
        t.nodeBlock[j] = block;
        t.blockLeader[block] = static_cast<uint16_t>(j);
    }
}

void InitPosTree(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    t.nodeFreq[kPosTreeRoot] = 1;
    t.nodeChild[kPosTreeRoot] = static_cast<int16_t>(~kPosLeafBase);
    t.leafNode[kPosLeafBase] = static_cast<uint16_t>(kPosTreeRoot);
    const uint16_t block = TakeBlock(c);
    t.nodeBlock[kPosTreeRoot] = block;
    t.blockLeader[block] = static_cast<uint16_t>(kPosTreeRoot);

    t.lastPosNode = kPosTreeRoot;
    t.posTreeCount = 0;
    // leafNode has room for 128 position symbols, so the leaves stop there whatever
    // the dictionary size (-lh2-'s 8192 bytes need exactly 128).
    const uint32_t bits = c.decoderState.dictionaryBits;
    const uint32_t limit = bits >= 13 ? kPosTreeLeavesMax * kPosLeafSpacing : 1u << bits;
    t.posLeafLimit = limit;
    t.nextPosLeafAt = kPosLeafSpacing;
}

uint32_t IncrementNode(LHACodecContext& c, uint32_t node) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    uint32_t p = node;
    const uint16_t block = t.nodeBlock[p];
    uint32_t leader = t.blockLeader[block];
    if (leader > p || leader == 0) leader = p;  // only a damaged leader could lie elsewhere

    bool blockGoesOn;  // whether block continues after p once p has been raised
    if (leader != p) {
        // Move p's content to the front of its block; equal weights, so the order holds.
        const int16_t moving = t.nodeChild[p];
        PlaceContent(c, p, t.nodeChild[leader]);
        PlaceContent(c, leader, moving);
        p = leader;
        blockGoesOn = true;
    } else {
        blockGoesOn = p + 1 < kAdaptiveNodes && t.nodeBlock[p + 1] == block;
    }

    // p >= 1 here: the root is never raised through this path.
    ++t.nodeFreq[p];
    const bool joinsPrevious = t.nodeFreq[p] == t.nodeFreq[p - 1];
    if (blockGoesOn) {
        t.blockLeader[block] = static_cast<uint16_t>(p + 1);
        if (joinsPrevious) {
            t.nodeBlock[p] = t.nodeBlock[p - 1];
        } else {
            const uint16_t fresh = TakeBlock(c);
            t.nodeBlock[p] = fresh;
            t.blockLeader[fresh] = static_cast<uint16_t>(p);
        }
    } else if (joinsPrevious) {
        ReleaseBlock(c, block);
        t.nodeBlock[p] = t.nodeBlock[p - 1];
    }

    const uint32_t parent = t.nodeParent[p];
    return parent < p ? parent : 0;  // a parent always lies before its child
}

void UpdateLitLenTree(LHACodecContext& c, uint32_t symbol) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    if (t.nodeFreq[0] == kRebuildWeight) RebuildTree(c, 0, 2 * t.litLenSymbolCount - 1);
    ++t.nodeFreq[0];
    RaisePath(c, t.leafNode[symbol], 0);
}

void UpdatePosTree(LHACodecContext& c, uint32_t posSymbol) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    if (t.posTreeCount == kRebuildWeight) {
        RebuildTree(c, kPosTreeRoot, t.lastPosNode + 1);
        t.posTreeCount = t.nodeFreq[kPosTreeRoot];
        t.nodeFreq[kPosTreeRoot] = kPinnedRootWeight;
    }
    RaisePath(c, t.leafNode[kPosLeafBase + posSymbol], kPosTreeRoot);
    ++t.posTreeCount;
}

void RebuildTree(LHACodecContext& c, uint32_t first, uint32_t end) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    if (end > kAdaptiveNodes) end = kAdaptiveNodes;
    if (first >= end) return;
    const int32_t lo = static_cast<int32_t>(first);
    const int32_t hi = static_cast<int32_t>(end) - 1;

    // Gather the leaves at the front in their old order, halving each weight (rounding
    // up, so a leaf that has been counted never falls to 0), and give back every block
    // number of the tree.
    int32_t j = lo;
    for (int32_t i = lo; i <= hi; ++i) {
        const uint16_t block = t.nodeBlock[i];
        if (t.blockLeader[block] == i) ReleaseBlock(c, block);
        if (t.nodeChild[i] < 0) {
            t.nodeFreq[j] = static_cast<uint16_t>((t.nodeFreq[i] + 1u) / 2);
            t.nodeChild[j] = t.nodeChild[i];
            ++j;
        }
    }

    // Fill the tree from the back: the lightest pair not yet joined is l, l + 1; its
    // parent of weight f goes in front of every leaf of weight f or less. All indexes
    // stay within first..end - 1; a tree of one leaf keeps its halved leaf.
    --j;
    int32_t i = hi;
    int32_t l = hi - 1;
    while (i >= lo) {
        while (i >= l && i >= lo && j >= lo) {
            t.nodeFreq[i] = t.nodeFreq[j];
            t.nodeChild[i] = t.nodeChild[j];
            --i;
            --j;
        }
        if (i < lo || l < lo) break;
        const uint32_t f = static_cast<uint32_t>(t.nodeFreq[l]) + t.nodeFreq[l + 1];
        int32_t k = lo;
        while (k <= hi && f < t.nodeFreq[k]) ++k;
        while (j >= k && i > j) {
            t.nodeFreq[i] = t.nodeFreq[j];
            t.nodeChild[i] = t.nodeChild[j];
            --i;
            --j;
        }
        if (i < lo) break;
        t.nodeFreq[i] = static_cast<uint16_t>(f);
        t.nodeChild[i] = static_cast<int16_t>(l + 1);
        --i;
        l -= 2;
    }

    // Re-link every content to its new node and number the blocks afresh.
    for (int32_t n = lo; n <= hi; ++n) {
        PlaceContent(c, static_cast<uint32_t>(n), t.nodeChild[n]);
        if (n > lo && t.nodeFreq[n] == t.nodeFreq[n - 1]) {
            t.nodeBlock[n] = t.nodeBlock[n - 1];
        } else {
            const uint16_t block = TakeBlock(c);
            t.nodeBlock[n] = block;
            t.blockLeader[block] = static_cast<uint16_t>(n);
        }
    }
}

void AddPosLeaf(LHACodecContext& c, uint32_t posSymbol) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    const uint32_t last = t.lastPosNode;
    const uint32_t kept = last + 1;   // the old leaf's new node
    const uint32_t added = last + 2;  // the new leaf
    // 128 leaves fill nodes 628..882; leafNode has entries for exactly 128 symbols.
    if (added >= kAdaptiveNodes || posSymbol >= kPosTreeLeavesMax) return;

    t.nodeFreq[kept] = t.nodeFreq[last];
    t.nodeBlock[kept] = t.nodeBlock[last];
    PlaceContent(c, kept, t.nodeChild[last]);
    t.nodeFreq[added] = 0;
    PlaceContent(c, added, static_cast<int16_t>(~(kPosLeafBase + posSymbol)));
    PlaceContent(c, last, static_cast<int16_t>(added));
    if (last == kPosTreeRoot) {
        // The root leaves its block for good; the old leaf now leads it.
        t.nodeFreq[kPosTreeRoot] = kPinnedRootWeight;
        t.blockLeader[t.nodeBlock[kept]] = static_cast<uint16_t>(kept);
    }

    const uint16_t block = TakeBlock(c);
    t.nodeBlock[added] = block;
    t.blockLeader[block] = static_cast<uint16_t>(added);
    t.lastPosNode = added;
    UpdatePosTree(c, posSymbol);
}

uint16_t DecodeLitLenAdaptive(LHACodecContext& c) {
    const LHAAdaptiveCoder& t = c.adaptiveCoder;
    const int16_t leaf = WalkToLeaf(c, 0, 2 * t.litLenSymbolCount - 2, static_cast<int16_t>(~0));
    uint32_t symbol = static_cast<uint16_t>(~leaf);
    if (symbol >= t.litLenSymbolCount) symbol = 0;  // not a leaf of this tree
    UpdateLitLenTree(c, symbol);
    if (symbol == t.escapeCode) symbol += ReadBits(c.bitReader, 8);
    return static_cast<uint16_t>(symbol);
}

uint16_t DecodePositionAdaptive(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    // The tree gains the leaf of symbol k once more than 64 * k bytes exist, so a jump
    // in byteCount adds all the leaves it passes, in order.
    while (c.decoderState.byteCount > t.nextPosLeafAt) {
        AddPosLeaf(c, t.nextPosLeafAt / kPosLeafSpacing);
        t.nextPosLeafAt += kPosLeafSpacing;
        if (t.nextPosLeafAt >= t.posLeafLimit) t.nextPosLeafAt = kNoMorePosLeaves;
    }

    const int16_t leaf =
        WalkToLeaf(c, kPosTreeRoot, t.lastPosNode, static_cast<int16_t>(~kPosLeafBase));
    uint32_t posSymbol = static_cast<uint16_t>(~leaf) - kPosLeafBase;
    if (posSymbol >= kPosTreeLeavesMax) posSymbol = 0;  // not a position leaf
    UpdatePosTree(c, posSymbol);
    return static_cast<uint16_t>((posSymbol << kPlainPosBits) +
                                 ReadBits(c.bitReader, kPlainPosBits));
}

void BuildFixedPosCode(LHACodecContext& c, int table) {
    const uint8_t* grow = kFixedPosTable[table == 0 ? 0 : 1];
    uint32_t length = *grow++;
    uint32_t weight = 1u << (16 - length);
    uint32_t code = 0;
    const uint32_t count =
        c.fixedPosSymbolCount < kPosSymbolsMax ? c.fixedPosSymbolCount : kPosSymbolsMax;
    // Runs of equal length, each ended by the next growth symbol (or by the count).
    for (uint32_t s = 0; s < count;) {
        while (*grow != 0 && *grow == s) {
            ++length;
            weight >>= 1;
            ++grow;
        }
        const uint32_t runEnd = *grow != 0 && *grow < count ? *grow : count;
        std::memset(c.posLengths + s, static_cast<int>(length), runEnd - s);
        for (; s < runEnd; ++s) {
            c.posCodes[s] = static_cast<uint16_t>(code);
            code += weight;
        }
    }
}

uint16_t DecodePositionFixed(LHACodecContext& c) {
    const uint32_t count =
        c.fixedPosSymbolCount < kPosSymbolsMax ? c.fixedPosSymbolCount : kPosSymbolsMax;
    const uint32_t symbol = DecodeSymbol(c, c.posDecodeTable, kPosTableBits, count, c.posLengths);
    return static_cast<uint16_t>((symbol << kPlainPosBits) + ReadBits(c.bitReader, kPlainPosBits));
}

void StartLh1Decoder(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    t.litLenSymbolCount = 314;
    t.maxMatch = 60;
    ResetBitReader(c.bitReader);
    c.fixedPosSymbolCount = 64;
    InitLitLenTree(c);
    BuildFixedPosCode(c, 0);
    BuildDecodeTable(c, c.fixedPosSymbolCount, c.posLengths, kPosTableBits, c.posDecodeTable);
}

void StartLh2Decoder(LHACodecContext& c) {
    LHAAdaptiveCoder& t = c.adaptiveCoder;
    t.litLenSymbolCount = 286;
    t.maxMatch = 256;
    ResetBitReader(c.bitReader);
    InitLitLenTree(c);
    InitPosTree(c);
}

}  // namespace corvane
