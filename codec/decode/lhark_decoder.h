// The method decoder of LHARK's method (-lk7-, which LHARK writes under the identifier
// -lh7-): the block layout of the -lh5- family (static Huffman codes at the head of each
// block, read by the shared block-header reader), with its own alphabets:
//   literal/length  289 symbols: 0..255 literals, 256..263 lengths 3..10, 264..287 lengths
//                   of e = (s - 260) / 4 extra bits, ((4 + s % 4) << e) + bits(e) + 3
//                   (11..514), 288 length 514
//   position        6-bit count field; symbols 0..3 are D = 0..3, symbol j >= 4 has
//                   e = (j - 2) / 2 extra bits, D = ((2 + j % 2) << e) + bits(e); 32
//                   symbols reach D = 65535, the 64 KiB dictionary
// The copy starts D + 1 bytes back. The window starts as spaces.
//
// LharkDecoder is the method decoder as the decode loop's specialised instance runs it: a
// literal/length step hands the loop the code 253 + length for a match (the loop takes
// kMatchSymbolBias off), so that lengths with extra bits fit the loop that other methods
// share.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/static_huffman.h"
#include "codec/method.h"

namespace corvane {

inline constexpr uint32_t kLharkLitLenSymbols = 289;
inline constexpr uint32_t kLharkPosSymbols = 32;
inline constexpr uint32_t kLharkPosCountWidth = 6;
inline constexpr uint32_t kLharkLongestMatch = 514;

void StartLharkDecoder(LHACodecContext& c);

// The match length of literal/length symbol s (256..288) with its extra bits, and how
// many extra bits it has.
inline uint32_t LharkLengthExtraBits(uint32_t s) {
    return s < 264 || s == 288 ? 0 : (s - 260) >> 2;
}
inline uint32_t LharkLength(uint32_t s, uint32_t extra) {
    if (s < 264) return s - 253;
    if (s == 288) return kLharkLongestMatch;
    return ((4 + (s & 3)) << LharkLengthExtraBits(s)) + extra + 3;
}

// The position D of position symbol j (below 32) with its extra bits, and how many it has.
inline uint32_t LharkPositionExtraBits(uint32_t j) {
    return j < 4 ? 0 : (j - 2) >> 1;
}
inline uint32_t LharkPosition(uint32_t j, uint32_t extra) {
    return j < 4 ? j : ((2 + (j & 1)) << LharkPositionExtraBits(j)) + extra;
}

struct LharkDecoder {
    static constexpr bool kUsesWindowIndex = false;
    static constexpr bool kUsesByteCount = false;
    static constexpr bool kHasFastLoop = true;

    // As StaticHuffmanDecoder: the records copied in for the member, and back at its end
    // and around each block header.
    explicit LharkDecoder(LHACodecContext& context) : c(context) {}
    LHACodecContext& c;
    LHABitReader r = c.bitReader;
    uint16_t codesLeft = c.blockCodesLeft;  // 16 bits: a count of 0 wraps to 65535
    const uint32_t* const litLenFast = c.litLenFastTable;
    const uint32_t* const posFast = c.posFastTable;
    const uint8_t* const litLenBits = c.litLenLengths;
    const uint8_t* const posBits = c.posLengths;

    // Bit budget: a refill leaves at least 56 bits. A literal/length code (up to 16 bits)
    // and its up to 6 extra bits leave 34; a position code (up to 20 bits, as a damaged
    // header's lengths may leave) and its up to 14 extra bits need 34.
    void Refill() { r.Refill(); }

    uint32_t LitLen() {
        if (codesLeft == 0) {
            c.bitReader = r;
            ReadStaticBlockHeader(c, kLharkLitLenSymbols);
            r = c.bitReader;
            codesLeft = c.blockCodesLeft;
            r.Refill();
        }
        --codesLeft;
        const uint32_t s =
            DecodeFastSymbol<kLitLenTableBits>(c, r, litLenFast, kLharkLitLenSymbols, litLenBits);
        if (s <= 255) return s;
        return kMatchSymbolBias + LharkLength(s, Take(LharkLengthExtraBits(s)));
    }

    uint32_t Position() {
        if (r.bitCount < 34) r.Refill();
        const uint32_t j =
            DecodeFastSymbol<kPosTableBits>(c, r, posFast, kLharkPosSymbols, posBits);
        return LharkPosition(j, Take(LharkPositionExtraBits(j)));
    }

    bool Overrun() const { return r.Overrun(); }
    bool InFastMargin() const { return r.InFastMargin(); }
    void Finish() {
        c.bitReader = r;
        c.blockCodesLeft = codesLeft;
    }

  private:
    // The next n bits (n <= 14), which the budget above guarantees are in the buffer.
    uint32_t Take(uint32_t n) {
        if (n == 0) return 0;
        const uint32_t value = static_cast<uint32_t>(r.bitBuffer >> (64 - n));
        r.bitBuffer <<= n;
        r.bitCount -= n;
        return value;
    }
};

}  // namespace corvane
