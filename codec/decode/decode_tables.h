// Code lengths, decode tables and tree nodes shared by the Huffman-coded methods (and,
// for lengths, codes and nodes, by the encoder's block writer).
//
// A decode table built for an alphabet of n symbols maps the top tableBits bits of the
// window to a symbol (value < n) or to a tree node (value >= n), an index into
// treeLeft/treeRight for codes longer than the table. Codes are canonical, at most 16
// bits, left-aligned.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"

namespace corvane {

inline constexpr int kLitLenSymbols = 510;
inline constexpr int kPosSymbolsMax = 128;
inline constexpr int kTreeNodes = 1019;  // 2 * 510 - 1
inline constexpr int kLitLenTableBits = 12;
inline constexpr int kPosTableBits = 8;

extern uint8_t litLenLengths[kLitLenSymbols];
extern uint8_t posLengths[kPosSymbolsMax];
extern uint16_t posCodes[kPosSymbolsMax];
extern uint16_t treeLeft[kTreeNodes];
extern uint16_t treeRight[kTreeNodes];
extern uint16_t litLenDecodeTable[1 << kLitLenTableBits];
extern uint16_t posDecodeTable[1 << kPosTableBits];

// Builds table (2^tableBits entries) and the tree nodes for longer codes from the
// lengths of symbolCount symbols. A set that is not a complete prefix code of lengths
// up to 16 leaves the table and the nodes as they were.
void BuildDecodeTable(uint32_t symbolCount, const uint8_t* lengths, uint32_t tableBits,
                      uint16_t* table);

// The tree walk of DecodeSymbol for codes longer than the table; v is the node found in
// the table.
uint16_t DecodeLongSymbol(uint32_t v, uint32_t tableBits, uint32_t symbolCount,
                          const uint8_t* lengths);

// Decodes one symbol of an alphabet of symbolCount symbols through table, drops its
// bits and returns it. Always ends: a walk through nodes left by older builds stops
// after 16 bits, and a value that is neither a symbol nor a node yields symbol 0.
inline uint16_t DecodeSymbol(const uint16_t* table, uint32_t tableBits, uint32_t symbolCount,
                             const uint8_t* lengths) {
    const uint32_t v = table[bitReader.bitBuffer >> (16 - tableBits)];
    if (v < symbolCount) {
        DropBits(lengths[v]);
        return static_cast<uint16_t>(v);
    }
    return DecodeLongSymbol(v, tableBits, symbolCount, lengths);
}

}  // namespace corvane
