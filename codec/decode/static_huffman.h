// The method decoder of -lh4-, -lh5-, -lh6-, -lh7- and -lhx-: blocks of codes with static
// Huffman tables sent at the head of each block (the layout is in codec/method.h). Besides
// the decoder's functions, StaticHuffmanDecoder is the same decoder for the decode loop's
// specialised instance: the symbol steps inline, on a copy of the bit reader held in
// registers, through the fast tables, with a fast loop while the reader is inside its
// input margin.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/method.h"

namespace corvane {

void StartStaticDecoder(LHACodecContext& c);
uint16_t DecodeLitLenStatic(LHACodecContext& c);
uint16_t DecodePositionStatic(LHACodecContext& c);

// Reads a block header through bitReader: the code count, the three codes, and the fast
// tables built from them. The literal/length alphabet has litLenSymbols symbols (LHARK's
// method has 289); the position code's size and count width are the context's.
void ReadStaticBlockHeader(LHACodecContext& c, uint32_t litLenSymbols = kLitLenSymbols);

struct StaticHuffmanDecoder {
    static constexpr bool kUsesWindowIndex = false;
    static constexpr bool kUsesByteCount = false;
    static constexpr bool kHasFastLoop = true;

    // The decoder's records, copied in for the member and back at its end and around each
    // block header, which the shared (and tested) header reader reads through bitReader.
    explicit StaticHuffmanDecoder(LHACodecContext& context) : c(context) {}
    LHACodecContext& c;
    LHABitReader r = c.bitReader;
    uint16_t codesLeft = c.blockCodesLeft;  // 16 bits: a count of 0 wraps to 65535
    const uint32_t posCount = c.posSymbolCount;
    const uint32_t* const litLenFast = c.litLenFastTable;
    const uint32_t* const posFast = c.posFastTable;
    const uint8_t* const litLenBits = c.litLenLengths;
    const uint8_t* const posBits = c.posLengths;

    // The bit budget of one step: a refill leaves at least 56 bits. A literal/length code
    // takes at most 16 (a longer code walks the tree on a copy that refills for itself);
    // a position refills first below 38 bits and then takes at most 38: a code of up to
    // 20 bits, as a damaged header may leave, and up to 18 plain bits (-lhx-).
    void Refill() { r.Refill(); }

    uint32_t LitLen() {
        if (codesLeft == 0) {
            c.bitReader = r;
            ReadStaticBlockHeader(c);
            r = c.bitReader;
            codesLeft = c.blockCodesLeft;
            r.Refill();
        }
        --codesLeft;
        return DecodeFastSymbol<kLitLenTableBits>(c, r, litLenFast, kLitLenSymbols, litLenBits);
    }

    uint32_t Position() {
        if (r.bitCount < 38) r.Refill();
        const uint32_t j = DecodeFastSymbol<kPosTableBits>(c, r, posFast, posCount, posBits);
        if (j <= 1) return j;
        const uint32_t extra = static_cast<uint32_t>(r.bitBuffer >> (64 - (j - 1)));
        r.bitBuffer <<= j - 1;
        r.bitCount -= j - 1;
        return (1u << (j - 1)) + extra;
    }

    bool Overrun() const { return r.Overrun(); }
    // The fast loop's input margin (LHABitReader::InFastMargin): while a whole refill's
    // bytes lie ahead, the reader cannot have passed the end of the packed bytes.
    bool InFastMargin() const { return r.InFastMargin(); }
    void Finish() {
        c.bitReader = r;
        c.blockCodesLeft = codesLeft;
    }
};

}  // namespace corvane
