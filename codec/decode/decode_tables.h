// Decode tables for the methods with static codes: -lh3- to -lh7-, and the fixed
// position code of -lh1-. They are built in the decoders' context (codec_context.h), from
// code lengths alone; the encoder builds the same canonical codes in records of its own
// (codec/encode/huffman_code.h) and shares none of these.
//
// A decode table built for an alphabet of n symbols maps the top tableBits bits of the
// window to a symbol (value < n) or to a tree node (value >= n), an index into
// treeLeft/treeRight for codes longer than the table. Codes are canonical, at most 16
// bits, left-aligned.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"
#include "codec/decode/codec_context.h"

namespace corvane {

// Builds table (2^tableBits entries) and the tree nodes for longer codes from the
// lengths of symbolCount symbols. A set that is not a complete prefix code of lengths
// up to 16 leaves the table and the nodes as they were. With `fast`, a built table's fast
// table (below) is filled on the way, as BuildFastTable would fill it. Returns whether
// it built the table.
bool BuildDecodeTable(LHACodecContext& c, uint32_t symbolCount, const uint8_t* lengths,
                      uint32_t tableBits, uint16_t* table, uint32_t* fast = nullptr);

// The tree walk of DecodeSymbol for codes longer than the table, through c's nodes on
// reader r; v is the node found in the table.
uint16_t DecodeLongSymbol(const LHACodecContext& c, LHABitReader& r, uint32_t v, uint32_t tableBits,
                          uint32_t symbolCount, const uint8_t* lengths);

// Decode tables of one load per symbol for the hot loops: the entry of a symbol holds
// the symbol in its low 16 bits and the code length above; an entry with kLongCode set
// holds a value that DecodeSymbol would walk (a node, or no symbol at all), left to
// DecodeLongSymbol. Derived from a table and its lengths, so rebuilt whenever either
// changes: every block header.
inline constexpr uint32_t kLongCode = 0x80000000;

void BuildFastTable(const uint16_t* table, uint32_t tableBits, uint32_t symbolCount,
                    const uint8_t* lengths, uint32_t* fast);

// DecodeSymbol through a fast table, on reader r, which must hold at least 16 bits.
template <uint32_t kTableBits>
inline uint32_t DecodeFastSymbol(const LHACodecContext& c, LHABitReader& r, const uint32_t* fast,
                                 uint32_t symbolCount, const uint8_t* lengths) {
    const uint32_t e = fast[r.bitBuffer >> (64 - kTableBits)];
    if (!(e & kLongCode)) {
        r.bitBuffer <<= e >> 16;
        r.bitCount -= e >> 16;
        return e & 0xFFFF;
    }
    LHABitReader walking = r;  // the walk works on a copy: r's address is never taken
    const uint32_t symbol =
        DecodeLongSymbol(c, walking, e & 0xFFFF, kTableBits, symbolCount, lengths);
    r = walking;
    return symbol;
}

// Decodes one symbol of an alphabet of symbolCount symbols through table, drops its
// bits and returns it. Always ends: a walk through nodes left by older builds stops
// after 16 bits, and a value that is neither a symbol nor a node yields symbol 0.
inline uint16_t DecodeSymbol(LHACodecContext& c, const uint16_t* table, uint32_t tableBits,
                             uint32_t symbolCount, const uint8_t* lengths) {
    const uint32_t v = table[PeekBits16(c.bitReader) >> (16 - tableBits)];
    if (v < symbolCount) {
        DropBits(c.bitReader, lengths[v]);
        return static_cast<uint16_t>(v);
    }
    return DecodeLongSymbol(c, c.bitReader, v, tableBits, symbolCount, lengths);
}

}  // namespace corvane
