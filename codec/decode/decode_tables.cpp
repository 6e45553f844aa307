// Canonical decode tables of -lh1- (its positions) and -lh3- to -lh7-. Codes of up to tableBits
// bits fill a run of direct entries; longer codes hang off their table entry as a small binary
// tree. Node numbers start at the alphabet size and rise in the order nodes are made, so every walk
// moves to a higher number or to a symbol; nodes that older builds left behind carry no such
// promise, which is why DecodeSymbol bounds its walk.
#include "codec/decode/decode_tables.h"

#include "codec/decode/bit_reader.h"

namespace corvane {

bool BuildDecodeTable(LHACodecContext& c, uint32_t symbolCount, const uint8_t* lengths,
                      uint32_t tableBits, uint16_t* table, uint32_t* fast) {
    uint32_t count[17] = {};
    for (uint32_t s = 0; s < symbolCount; ++s) {
        if (lengths[s] > kMaxCodeLength) return false;  // no place in a 16-bit code
        ++count[lengths[s]];
    }

    uint32_t start[18];
    uint32_t weight[17];
    start[1] = 0;
    for (uint32_t i = 1; i <= 16; ++i) {
        weight[i] = 1u << (16 - i);
        start[i + 1] = start[i] + count[i] * weight[i];
    }
    if (start[17] != 65536) return false;  // incomplete, oversubscribed or empty

    const uint32_t shift = 16 - tableBits;
    for (uint32_t i = 1; i <= tableBits; ++i) {
        start[i] >>= shift;
        weight[i] >>= shift;
    }

    const uint32_t tableSize = 1u << tableBits;
    const uint32_t firstNode = start[tableBits + 1] >> shift;  // entries from here hold nodes
    if (start[tableBits + 1] < 65536) {
        for (uint32_t i = firstNode; i < tableSize; ++i) table[i] = 0;
    }

    uint32_t avail = symbolCount;
    for (uint32_t s = 0; s < symbolCount; ++s) {
        const uint32_t length = lengths[s];
        if (length == 0) continue;
        const uint32_t next = start[length] + weight[length];
        if (length <= tableBits) {
            for (uint32_t i = start[length]; i < next; ++i) table[i] = static_cast<uint16_t>(s);
            if (fast != nullptr) {
                for (uint32_t i = start[length]; i < next; ++i) fast[i] = s | length << 16;
            }
        } else {
            uint32_t k = start[length] << tableBits;
            uint16_t* p = &table[start[length] >> shift];
            for (uint32_t depth = length - tableBits; depth > 0; --depth) {
                if (*p == 0) {
                    // A complete code makes at most symbolCount - 1 nodes: avail < 1019.
                    c.treeLeft[avail] = 0;
                    c.treeRight[avail] = 0;
                    *p = static_cast<uint16_t>(avail++);
                }
                p = (k & 0x8000) ? &c.treeRight[*p] : &c.treeLeft[*p];
                k <<= 1;
            }
            *p = static_cast<uint16_t>(s);
        }
        start[length] = next;
    }
    if (fast != nullptr) {
        for (uint32_t i = firstNode; i < tableSize; ++i) fast[i] = table[i] | kLongCode;
    }
    return true;
}

uint16_t DecodeLongSymbol(const LHACodecContext& c, LHABitReader& r, uint32_t v, uint32_t tableBits,
                          uint32_t symbolCount, const uint8_t* lengths) {
    r.Drop(tableBits);
    for (uint32_t mask = 0x8000; v >= symbolCount; mask >>= 1) {
        if (mask == 0 || v >= kTreeNodes) return 0;
        v = (r.Window16() & mask) ? c.treeRight[v] : c.treeLeft[v];
    }
    const uint32_t length = lengths[v];
    r.Drop(length > tableBits ? length - tableBits : 0);
    return static_cast<uint16_t>(v);
}

void BuildFastTable(const uint16_t* table, uint32_t tableBits, uint32_t symbolCount,
                    const uint8_t* lengths, uint32_t* fast) {
    for (uint32_t i = 0; i < (1u << tableBits); ++i) {
        const uint32_t v = table[i];
        fast[i] = v < symbolCount ? v | static_cast<uint32_t>(lengths[v]) << 16 : v | kLongCode;
    }
}

}  // namespace corvane
