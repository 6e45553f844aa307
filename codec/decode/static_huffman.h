// Decoder row of -lh4-, -lh5- and -lh6-: blocks of codes with static Huffman tables
// sent at the head of each block. Besides the row's functions, StaticHuffmanRow is the
// same row for the decode loop's specialised instance: the symbol steps inline, on a
// copy of the bit reader held in registers, through the fast tables.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"

namespace corvane {

extern thread_local uint32_t posSymbolCount;
extern thread_local uint16_t blockCodesLeft;

void StartStaticDecoder();
uint16_t DecodeLitLenStatic();
uint16_t DecodePositionStatic();

// Reads a block header through bitReader: the code count, the three codes, and the fast
// tables built from them.
void ReadStaticBlockHeader();

struct StaticHuffmanRow {
    static constexpr bool kUsesWindowIndex = false;
    static constexpr bool kUsesByteCount = false;

    LHABitReader r = bitReader;

    // At least 56 bits: a literal/length code (up to 16 bits) and a position (a code of
    // up to 20 bits, as a damaged header may leave, and 15 plain bits) fit in them.
    void Refill() { r.Refill(); }

    uint32_t LitLen() {
        if (blockCodesLeft == 0) {
            bitReader = r;
            ReadStaticBlockHeader();
            r = bitReader;
            r.Refill();
        }
        --blockCodesLeft;
        return DecodeFastSymbol<kLitLenTableBits>(r, litLenFastTable, kLitLenSymbols,
                                                  litLenLengths);
    }

    uint32_t Position() {
        if (r.bitCount < 36) r.Refill();
        const uint32_t j =
            DecodeFastSymbol<kPosTableBits>(r, posFastTable, posSymbolCount, posLengths);
        if (j <= 1) return j;
        const uint32_t extra = static_cast<uint32_t>(r.bitBuffer >> (64 - (j - 1)));
        r.bitBuffer <<= j - 1;
        r.bitCount -= j - 1;
        return (1u << (j - 1)) + extra;
    }

    bool Overrun() const { return r.Overrun(); }
    void Finish() { bitReader = r; }
};

}  // namespace corvane
