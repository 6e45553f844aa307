// The method decoder of -lh4-, -lh5-, -lh6-, -lh7- and -lhx-: blocks of codes with static
// Huffman tables sent at the head of each block (the layout is in codec/method.h). Besides
// the decoder's functions, StaticHuffmanDecoder is the same decoder for the decode loop's
// specialised instance: the symbol steps inline, on a copy of the bit reader held in
// registers, and a fast loop (FastRun) for the stretches far from every end.
//
// Both tables of a block (LHAStaticTables) hold 32-bit entries indexed by the window's
// first bits: 12 for the literal/length code, 8 for the position code.
//   bits 0-4    the bits the entry takes off the stream
//   bit 5       kEntryLong: the code is longer than the table; bits 16-31 are the tree
//               node its walk starts from (decode_tables.h)
// A literal/length entry is otherwise one of (its payload in bits 16-31)
//   a literal        payload bits 16-23 the byte
//   two literals     kEntryPair: bits 16-23 the first byte, 24-31 the second; taken
//                    bits are both codes' lengths
//   a match          kEntryMatch: the payload is the match length
// A position entry is otherwise a position symbol j with its plain bits baked in: the
// taken bits are the code's length plus the plain bits (j - 1, or 0), and bits 8-31 are
// what turns those taken bits, read as a number, into the position (modulo 2^24): the
// symbol's lowest position (0, or 2^(j-1)) less the code shifted past the plain bits.
// The code-length code's entries, and a single value outside the position alphabet, have
// kEntryPlain set (the symbol in bits 16-31) and are never taken at their word. Beside
// the entries, positionSymbol names the symbol (or node) each index starts with.
//
// Every index names the symbol the first bits start with, and the decode of
// a damaged block rests on that alone: a header whose lengths make no complete code
// leaves a table as it was, and its codes then decode through the old table's symbols
// with the new lengths (and through whatever nodes the walks meet). Only a table that
// holds the whole of its block's code (LHAStaticTables::litLenWhole, positionWhole) is
// taken at its entries' word, by the fast loop.
#pragma once

#include <cstdint>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/match_copy.h"
#include "codec/method.h"

namespace corvane {

inline constexpr uint32_t kEntryBits = 0x1F;
inline constexpr uint32_t kEntryLong = 0x20;
inline constexpr uint32_t kEntryMatch = 0x40;  // literal/length entries
inline constexpr uint32_t kEntryPair = 0x80;   // literal/length entries
inline constexpr uint32_t kEntryPlain = 0x40;  // position entries
inline constexpr uint32_t kEntryAdjustShift = 8;  // position entries
inline constexpr uint32_t kEntryPayloadShift = 16;

// The symbol a literal/length entry starts with: the first literal, a match's length
// symbol, or the node of a long code.
constexpr uint32_t LitLenEntrySymbol(uint32_t e) {
    const uint32_t payload = e >> kEntryPayloadShift;
    if (e & kEntryLong) return payload;
    if (e & kEntryMatch) return payload + kMatchSymbolBias;
    return payload & 0xFF;
}

void StartStaticDecoder(LHACodecContext& c);
uint16_t DecodeLitLenStatic(LHACodecContext& c);
uint16_t DecodePositionStatic(LHACodecContext& c);

// Reads a block header through bitReader: the code count, the three codes, and the
// tables built from them. The literal/length alphabet has litLenSymbols symbols (LHARK's
// method has 289); the position code's size and count width are the context's.
void ReadStaticBlockHeader(LHACodecContext& c, uint32_t litLenSymbols = kLitLenSymbols);

// Builds the literal/length table from the lengths of the first symbolCount symbols of
// litLenLengths (510, or LHARK's 289). A set that is not a complete code of lengths up to
// 16 changes nothing and returns false. Tree nodes for the codes longer than the table
// are made as BuildDecodeTable makes them.
bool BuildStaticLitLenTable(LHACodecContext& c, uint32_t symbolCount = kLitLenSymbols);

// The entry at a literal/length index, and the symbol at a position index, as the
// decode of a damaged block reads them: 0 from a table that holds nothing yet.
inline uint32_t StaticLitLenEntry(const LHAStaticTables& t, uint64_t index) {
    return t.litLenFresh ? 0 : t.litLen[index];
}
inline uint32_t StaticPositionSymbol(const LHAStaticTables& t, uint64_t index) {
    return t.positionFresh ? 0 : t.positionSymbol[index];
}

// One symbol of an alphabet of `symbols` through the static tables on reader r (which
// holds at least 16 bits), its bits dropped: the symbol an entry names, or the end of the
// tree walk from the node it names (on a copy of r, whose address is never taken). An
// entry of one code in a whole table is taken at its word.
inline uint32_t DecodeStaticLitLen(const LHACodecContext& c, LHABitReader& r,
                                   uint32_t symbols) {
    const uint32_t e = StaticLitLenEntry(c.staticTables, r.bitBuffer >> (64 - kLitLenTableBits));
    if (c.staticTables.litLenWhole && !(e & (kEntryLong | kEntryPair))) {
        r.bitBuffer <<= e & kEntryBits;
        r.bitCount -= e & kEntryBits;
        return (e >> kEntryPayloadShift) + (e & kEntryMatch ? kMatchSymbolBias : 0);
    }
    const uint32_t v = LitLenEntrySymbol(e);
    if (v < symbols) {
        r.Drop(c.litLenLengths[v]);
        return v;
    }
    LHABitReader walking = r;
    const uint32_t symbol =
        DecodeLongSymbol(c, walking, v, kLitLenTableBits, symbols, c.litLenLengths);
    r = walking;
    return symbol;
}

inline uint32_t DecodeStaticPositionSymbol(const LHACodecContext& c, LHABitReader& r,
                                           uint32_t symbols) {
    const uint32_t j = StaticPositionSymbol(c.staticTables, r.bitBuffer >> (64 - kPosTableBits));
    if (j < symbols) {
        r.Drop(c.posLengths[j]);
        return j;
    }
    LHABitReader walking = r;
    const uint32_t symbol = DecodeLongSymbol(c, walking, j, kPosTableBits, symbols, c.posLengths);
    r = walking;
    return symbol;
}

struct StaticHuffmanDecoder {
    static constexpr bool kUsesWindowIndex = false;
    static constexpr bool kUsesByteCount = false;
    static constexpr bool kHasFastLoop = false;
    static constexpr bool kHasFastRun = true;

    // The decoder's records, copied in for the member and back at its end and around each
    // block header, which the shared (and tested) header reader reads through bitReader.
    explicit StaticHuffmanDecoder(LHACodecContext& context) : c(context) {}
    LHACodecContext& c;
    LHABitReader r = c.bitReader;
    uint16_t codesLeft = c.blockCodesLeft;  // 16 bits: a count of 0 wraps to 65535
    const uint32_t posCount = c.posSymbolCount;
    const uint32_t* const litLenTable = c.staticTables.litLen;
    const uint32_t* const posTable = c.staticTables.position;
    const uint8_t* const posSymbols = c.staticTables.positionSymbol;
    const uint8_t* const litLenBits = c.litLenLengths;
    const uint8_t* const posBits = c.posLengths;

    // The step of the slow path, one code at a time through the symbols the entries
    // name. Its bit budget: a refill leaves at least 56 bits; a literal/length code takes
    // at most 16 (a longer code walks the tree on a copy that refills for itself); a
    // position refills first below 38 bits and then takes at most 38: a code of up to 20
    // bits, as a damaged header may leave, and up to 18 plain bits (-lhx-).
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
        return DecodeStaticLitLen(c, r, kLitLenSymbols);
    }

    uint32_t Position() {
        if (r.bitCount < 38) r.Refill();
        const uint32_t j = DecodeStaticPositionSymbol(c, r, posCount);
        if (j <= 1) return j;
        const uint32_t extra = static_cast<uint32_t>(r.bitBuffer >> (64 - (j - 1)));
        r.bitBuffer <<= j - 1;
        r.bitCount -= j - 1;
        return (1u << (j - 1)) + extra;
    }

    // The fast loop: decodes from `produced` while the block has codes for a whole round,
    // the reader's word refills stay inside the held bytes and the output has room for a
    // round's bytes and the match copy's slack, stopping once `stop` is reached (the end
    // of the stretch to hand on). Returns the new output count. Runs only on a block whose
    // two tables hold its whole code (lengths of at most 16 bits).
    //
    // Bit budget of a round: it starts with at least 56 bits held and the first entry
    // looked up. A literal entry takes at most 12 (the table's bits), so after one 44
    // are left and after two 32, each enough to look at another entry; three literal
    // entries end the round (20 left). A match after two literal entries refills first;
    // after one, the 44 left are enough for a match whose codes are in the tables: 12
    // for the length, 8 for the position code and up to 18 plain bits (-lhx-). A length
    // code longer than the table refills before its tree walk (at most 16 bits, 40 left);
    // a position code longer than the table refills too, then takes at most 16 bits and
    // at most 18 plain ones. The round ends with a refill and the
    // next round's first lookup. A round writes at most three literal entries (6 bytes)
    // or two and a 256-byte match, and takes at most 6 codes. Its refills move the reader
    // on by the bits it takes (at most 24 + 16 + 34) and the count's growth (at most 7),
    // so by at most 10 bytes, each refill looking at the 8 from where it is.
    uint64_t FastRun(const LHADecoderState& d, uint64_t produced, uint64_t stop);

    bool Overrun() const { return r.Overrun(); }
    // Whether the reader is inside the fast loop's input margin: whole refills for a
    // round lie ahead among the held bytes, so it cannot have passed the packed bytes.
    // In 64 bits, as LHABitReader::WordAhead explains.
    bool InFastMargin() const { return uint64_t{r.next} + kFastInputReach <= r.held; }
    void Finish() {
        c.bitReader = r;
        c.blockCodesLeft = codesLeft;
    }

    // A round's reach: the bytes its codes write (6, or 4 and a match), the bytes its
    // refills move on (10, kept at 14), its codes. A run starts only where a round and
    // the first lookup's refill lie inside the held bytes, each refill looking at 8.
    static constexpr uint32_t kRoundOutput = 4 + 256;
    static constexpr uint32_t kRoundInput = 14;
    static constexpr uint32_t kFastRoundCodes = 6;
    static constexpr uint32_t kFastInputReach = 7 + kRoundInput + 8;
};

}  // namespace corvane
