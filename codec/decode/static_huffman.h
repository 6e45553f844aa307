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

    // The row's records, copied in for the member and back at its end and around each
    // block header, which the shared (and tested) header reader reads through bitReader.
    LHABitReader r = bitReader;
    uint16_t codesLeft = blockCodesLeft;  // 16 bits: a count of 0 wraps to 65535
    const uint32_t posCount = posSymbolCount;
    const uint32_t* const litLenFast = litLenFastTable;
    const uint32_t* const posFast = posFastTable;
    const uint8_t* const litLenBits = litLenLengths;
    const uint8_t* const posBits = posLengths;

    // At least 56 bits: a literal/length code (up to 16 bits) and a position (a code of
    // up to 20 bits, as a damaged header may leave, and 15 plain bits) fit in them.
    void Refill() { r.Refill(); }

    uint32_t LitLen() {
        if (codesLeft == 0) {
            bitReader = r;
            ReadStaticBlockHeader();
            r = bitReader;
            codesLeft = blockCodesLeft;
            r.Refill();
        }
        --codesLeft;
        return DecodeFastSymbol<kLitLenTableBits>(r, litLenFast, kLitLenSymbols, litLenBits);
    }

    uint32_t Position() {
        if (r.bitCount < 36) r.Refill();
        const uint32_t j = DecodeFastSymbol<kPosTableBits>(r, posFast, posCount, posBits);
        if (j <= 1) return j;
        const uint32_t extra = static_cast<uint32_t>(r.bitBuffer >> (64 - (j - 1)));
        r.bitBuffer <<= j - 1;
        r.bitCount -= j - 1;
        return (1u << (j - 1)) + extra;
    }

    bool Overrun() const { return r.Overrun(); }
    void Finish() {
        bitReader = r;
        blockCodesLeft = codesLeft;
    }
};

}  // namespace corvane
