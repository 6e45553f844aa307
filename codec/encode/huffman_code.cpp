// The code is built the classic way: a min-heap of weights, two lightest nodes joined
// until one is left. The order in which leaves leave the heap (lightest first) is kept
// in the caller's codes array while the tree is built; lengths are then handed out in
// that order, longest first. A tree deeper than 16 is repaired on the counts of leaves
// per depth: leaves below 16 are counted at 16, which overfills the code space, and each
// unit of overflow is paid back by splitting the deepest leaf above 16 bits into two.
// Weights compare as unsigned 16-bit values; ties keep the heap's order, which decides
// the lengths and so is part of the format.
#include "codec/encode/huffman_code.h"

#include <cstring>

namespace corvane {

namespace {

void SiftDown(LHAHuffmanBuilder& b, int32_t s) {
    const uint16_t* weight = b.frequencies;
    const uint16_t k = b.heap[s];
    while (2 * s <= b.heapSize) {
        int32_t c = 2 * s;
        if (c < b.heapSize && weight[b.heap[c]] > weight[b.heap[c + 1]]) ++c;
        if (weight[k] <= weight[b.heap[c]]) break;
        b.heap[s] = b.heap[c];
        s = c;
    }
    b.heap[s] = k;
}

// Counts the leaves below root per depth, leaves deeper than 16 at 16. Walked with an
// explicit stack: a tree of n leaves has fewer than n levels.
void CountLeafDepths(LHAHuffmanBuilder& b, uint16_t root) {
    struct Visit {
        uint16_t node;
        uint16_t depth;
    };
    Visit stack[kTreeNodes];
    uint32_t top = 0;
    stack[top++] = {root, 0};
    const uint32_t n = static_cast<uint32_t>(b.symbolCount);
    while (top != 0) {
        const Visit v = stack[--top];
        if (v.node < n) {
            b.depthCounts[v.depth < kMaxCodeLength ? v.depth : kMaxCodeLength] += 1;
        } else {
            // Right pushed first so that the left subtree is counted first.
            const uint16_t below = static_cast<uint16_t>(v.depth + 1);
            stack[top++] = {b.treeRight[v.node], below};
            stack[top++] = {b.treeLeft[v.node], below};
        }
    }
}

void AssignCodeLengths(LHAHuffmanBuilder& b, uint16_t root) {
    std::memset(b.depthCounts, 0, sizeof b.depthCounts);
    CountLeafDepths(b, root);

    uint32_t total = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        total += static_cast<uint32_t>(b.depthCounts[length]) << (kMaxCodeLength - length);
    total &= 0xFFFF;  // a set of lengths that fills the code space exactly sums to 2^16
    if (total != 0) {
        b.depthCounts[kMaxCodeLength] =
            static_cast<uint16_t>(b.depthCounts[kMaxCodeLength] - total);
        for (; total != 0; --total) {
            for (uint32_t length = kMaxCodeLength - 1; length >= 1; --length) {
                if (b.depthCounts[length] != 0) {
                    b.depthCounts[length] -= 1;
                    b.depthCounts[length + 1] =
                        static_cast<uint16_t>(b.depthCounts[length + 1] + 2);
                    break;
                }
            }
        }
    }

    for (uint32_t length = kMaxCodeLength; length >= 1; --length) {
        for (uint32_t k = b.depthCounts[length]; k != 0; --k)
            b.lengths[*b.leafCursor++] = static_cast<uint8_t>(length);
    }
}

void AssignCanonicalCodes(const LHAHuffmanBuilder& b, uint32_t n, const uint8_t* lengths,
                          uint16_t* codes) {
    uint16_t first[kMaxCodeLength + 1];
    uint16_t next = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
        first[length] = next;
        next = static_cast<uint16_t>(next + (b.depthCounts[length] << (kMaxCodeLength - length)));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t length = lengths[i];
        if (length == 0) continue;
        codes[i] = first[length];
        first[length] = static_cast<uint16_t>(first[length] + (1u << (kMaxCodeLength - length)));
    }
}

}  // namespace

uint16_t BuildHuffmanCode(LHAHuffmanBuilder& b, uint32_t n, uint16_t* frequencies, uint8_t* lengths,
                          uint16_t* codes) {
    b.symbolCount = static_cast<int16_t>(n);
    b.frequencies = frequencies;
    b.lengths = lengths;
    uint16_t nextNode = static_cast<uint16_t>(n);
    b.heapSize = 0;
    b.heap[1] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (frequencies[i] != 0) b.heap[++b.heapSize] = static_cast<uint16_t>(i);
    }
    if (b.heapSize < 2) {
        codes[b.heap[1]] = 0;
        return b.heap[1];
    }
    for (int32_t s = b.heapSize / 2; s >= 1; --s) SiftDown(b, s);

    b.leafCursor = codes;
    uint16_t k = 0;
    while (b.heapSize > 1) {
        const uint16_t i = b.heap[1];
        if (i < n) *b.leafCursor++ = i;
        b.heap[1] = b.heap[b.heapSize--];
        SiftDown(b, 1);
        const uint16_t j = b.heap[1];
        if (j < n) *b.leafCursor++ = j;
        k = nextNode++;
        frequencies[k] = static_cast<uint16_t>(frequencies[i] + frequencies[j]);
        b.heap[1] = k;
        SiftDown(b, 1);
        b.treeLeft[k] = i;
        b.treeRight[k] = j;
    }

    b.leafCursor = codes;
    AssignCodeLengths(b, k);
    AssignCanonicalCodes(b, n, lengths, codes);
    return k;
}

}  // namespace corvane
