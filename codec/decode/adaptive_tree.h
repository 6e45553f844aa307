// The adaptive Huffman trees of -lh1- and -lh2-: the LHAAdaptiveCoder record (one of a
// decoders' context's) and the operations that build, raise and rebuild its trees. The
// method decoders in dynamic_huffman.h are the decode loop's way in; this header exposes
// the trees themselves to the code (and tests) that must look inside them.
//
// Both trees share the node arrays: literal/length nodes from 0 (root 0), position
// nodes from 628 (root 628). A node's content is either a child pair, given by its
// even index c (children c - 1 for a 1 bit and c for a 0 bit, both after the parent),
// or a leaf, given as the complement of its symbol. Position symbol p is symbol 314 + p.
#pragma once

#include <cstdint>

namespace corvane {

struct LHACodecContext;

inline constexpr uint32_t kAdaptiveNodes = 884;
inline constexpr uint32_t kAdaptiveSymbols = 442;
inline constexpr uint32_t kPosTreeRoot = 628;
inline constexpr uint32_t kPosLeafBase = 314;  // leafNode entry of position symbol 0
inline constexpr uint32_t kPosTreeLeavesMax = 128;
inline constexpr uint32_t kNoMorePosLeaves = 0xFFFFFFFF;

struct LHAAdaptiveCoder {
    uint16_t nodeFreq[kAdaptiveNodes];
    int16_t nodeChild[kAdaptiveNodes];  // child pair c (>= 0) or ~symbol (< 0)
    uint16_t nodeParent[kAdaptiveNodes];
    uint16_t nodeBlock[kAdaptiveNodes];
    uint16_t blockLeader[kAdaptiveNodes];  // per block number: its lowest node
    uint16_t freeBlocks[kAdaptiveNodes];   // entries below freeBlockCursor are in use
    uint32_t freeBlockCursor;
    uint16_t leafNode[kAdaptiveSymbols];
    uint32_t litLenSymbolCount;  // 314 (-lh1-) or 286 (-lh2-)
    uint16_t maxMatch;           // 60 or 256
    uint32_t escapeCode;         // 512 (none) or 285: followed by 8 plain bits
    uint32_t lastPosNode;
    uint16_t posTreeCount;   // position updates since the last rebuild
    uint32_t nextPosLeafAt;  // byteCount beyond which the next position leaf comes
    uint32_t posLeafLimit;
};

// Fresh heap-shaped literal/length tree of litLenSymbolCount leaves of weight 1. Clears
// every node entry of both trees and refills the block pool first.
void InitLitLenTree(LHACodecContext& c);

// One-leaf position tree (symbol 0 at the root), leaves added as output grows.
void InitPosTree(LHACodecContext& c);

// Raise a symbol's leaf and all its ancestors by one, rebuilding at weight 0x8000.
void UpdateLitLenTree(LHACodecContext& c, uint32_t symbol);
void UpdatePosTree(LHACodecContext& c, uint32_t posSymbol);

// Raises one node by one, moving its content to the front of its block so the weights
// stay ordered; returns the parent of the node that now holds the content.
uint32_t IncrementNode(LHACodecContext& c, uint32_t node);

// Rebuilds the tree of nodes first..end - 1 (root first) with leaf weights halved,
// rounding up.
void RebuildTree(LHACodecContext& c, uint32_t first, uint32_t end);

// Splits the position tree's last node into its old leaf and a new leaf for posSymbol,
// which is then counted once.
void AddPosLeaf(LHACodecContext& c, uint32_t posSymbol);

}  // namespace corvane
