// Huffman code construction for the block writer: symbol frequencies in, code lengths
// of at most 16 bits and canonical codes out. The decoder rebuilds the same codes from
// the lengths alone, so the canonical assignment is part of the stream format: codes of
// one length are consecutive and rise with the symbol number, every shorter code lies
// below every longer one, and codes are held left-aligned in 16 bits.
#pragma once

#include <cstdint>

#include "codec/method.h"

namespace corvane {

// Working record of one construction. Leaves are the symbols 0..n-1; internal nodes are
// numbered n, n+1, ... as they are made, so the root is the last number given out.
struct LHAHuffmanBuilder {
    uint16_t heap[kLitLenSymbols + 2];  // min-heap of node numbers in slots 1..heapSize
    int16_t heapSize;
    int16_t symbolCount;
    uint16_t* frequencies;
    uint8_t* lengths;
    uint16_t* leafCursor;  // next place of the leaf order, inside the caller's codes
    uint8_t depth;
    uint16_t depthCounts[kMaxCodeLength + 1];  // leaves per code length; index 0 unused
    uint16_t treeLeft[kTreeNodes];             // first node taken from the heap for node k
    uint16_t treeRight[kTreeNodes];            // second node taken for node k
};

// n <= kLitLenSymbols (510). frequencies has 2n - 1 entries: the n counts, then room for the
// internal nodes' weights (16-bit sums). Returns the root (>= n) when two or more symbols are used,
// and then frequencies[root] holds the total count; with exactly one used symbol returns it, all
// lengths 0 and its code 0; with none, returns 0 with all lengths 0.
uint16_t BuildHuffmanCode(LHAHuffmanBuilder& b, uint32_t n, uint16_t* frequencies, uint8_t* lengths,
                          uint16_t* codes);

}  // namespace corvane
