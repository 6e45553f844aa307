// Decoder row of -lh4-, -lh5-, -lh6- and -lh7-. The stream is a sequence of blocks; each opens
// with a header that sends three canonical codes as code lengths:
//   16 bits   codes in the block (0 stands for 65536)
//   the code-length code (19 symbols; 0..2 are zero runs, s >= 3 is length s - 2),
//             5-bit count, a 2-bit zero run after the third length
//   the literal/length code (510 symbols), 9-bit count, lengths sent in the code above
//   the position code (dictionary bits + 1 symbols, at least 14: 14 up to 8 KiB
//             dictionaries, 16 for 32 KiB, 17 for 64 KiB), 4-bit count for 14, 5 above
// A count of 0 sends a single symbol instead: every decode yields it and takes no bits.
// The code-length code and the position code share posLengths and posDecodeTable, one
// after the other. Headers are read lazily, on the first code of a block; the decode
// loop stops at the member's original size, possibly in mid-block.
#include "codec/decode/static_huffman.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"

namespace corvane {

// Shared with the block writer, which sets them the same way for the blocks it writes.
uint32_t posSymbolCount = 14;  // dictionary bits + 1, at least 14
uint32_t posCountWidth = 4;    // width of the position code's count field

namespace {

uint16_t blockCodesLeft = 0;  // codes left in the current block; 0: a header is due

constexpr uint32_t kCodeLengthSymbols = 19;
constexpr uint32_t kCodeLengthCountWidth = 5;
constexpr uint32_t kCodeLengthZeroRunIndex = 3;
constexpr uint32_t kNoZeroRun = 0xFFFFFFFF;
constexpr uint32_t kLitLenCountWidth = 9;

// Reads the lengths of a code of up to count symbols (count <= 19) into posLengths and
// builds posDecodeTable from them. A count field of at most 5 bits sends at most 31
// lengths, and the zero run after the third adds at most 3: index 34 at most, well
// inside posLengths (128). Lengths beyond count are stored but take no part in the code.
void ReadSmallLengths(uint32_t count, uint32_t countWidth, uint32_t zeroRunIndex) {
    const uint32_t n = ReadBits(countWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(countWidth);
        std::memset(posLengths, 0, count);
        for (uint16_t& entry : posDecodeTable) entry = single;
        return;
    }

    uint32_t i = 0;
    while (i < n) {
        // Lengths 0..6 are their 3-bit field; a field of 7 is followed by one 1 bit per
        // further length and an ending 0 bit, looked at in bits 12 down to 0 (L <= 20).
        uint32_t length = bitReader.bitBuffer >> 13;
        if (length == 7) {
            for (uint32_t mask = 1u << 12; mask != 0 && (bitReader.bitBuffer & mask); mask >>= 1)
                ++length;
        }
        DropBits(length < 7 ? 3 : length - 3);
        posLengths[i++] = static_cast<uint8_t>(length);
        if (i == zeroRunIndex) {
            const uint32_t zeros = ReadBits(2);
            for (uint32_t z = 0; z < zeros; ++z) posLengths[i++] = 0;
        }
    }
    if (i < count) std::memset(posLengths + i, 0, count - i);
    // Lengths of 17 to 20 have no place in a 16-bit code: the builder rejects such a set.
    BuildDecodeTable(count, posLengths, kPosTableBits, posDecodeTable);
}

// One symbol of the code-length code. The walk for codes longer than 8 bits tests the
// unrefilled window from bit 7 down, then keeps to treeLeft. A complete code of 19
// symbols needs at most 8 tree levels; nodes left by older builds may form longer or
// circular paths, so the walk gives up after 16 steps and yields symbol 0.
inline uint32_t DecodeCodeLengthSymbol() {
    uint32_t c = posDecodeTable[bitReader.bitBuffer >> 8];
    uint32_t mask = 1u << 7;
    for (uint32_t steps = 0; c >= kCodeLengthSymbols; ++steps) {
        if (steps == 16 || c >= static_cast<uint32_t>(kTreeNodes)) {
            c = 0;
            break;
        }
        c = (bitReader.bitBuffer & mask) ? treeRight[c] : treeLeft[c];
        mask >>= 1;
    }
    DropBits(posLengths[c]);
    return c;
}

// Reads the 510 literal/length lengths, sent in the code-length code, into litLenLengths
// and builds litLenDecodeTable. A damaged header may describe more than 510 lengths (a
// count of 511, or zero runs past the end); the surplus is read and dropped.
void ReadLitLenLengths() {
    const uint32_t n = ReadBits(kLitLenCountWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(kLitLenCountWidth);
        std::memset(litLenLengths, 0, sizeof litLenLengths);
        for (uint16_t& entry : litLenDecodeTable) entry = single;
        return;
    }

    constexpr uint32_t kSymbols = kLitLenSymbols;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t c = DecodeCodeLengthSymbol();
        if (c <= 2) {
            uint32_t run = 1;
            if (c == 1) run = ReadBits(4) + 3u;
            if (c == 2) run = ReadBits(9) + 20u;
            const uint32_t end = i + run;
            const uint32_t kept = end < kSymbols ? end : kSymbols;  // the rest is dropped
            if (i < kept) std::memset(litLenLengths + i, 0, kept - i);
            i = end;
        } else {
            if (i < kSymbols) litLenLengths[i] = static_cast<uint8_t>(c - 2);
            ++i;
        }
    }
    if (i < kSymbols) std::memset(litLenLengths + i, 0, kSymbols - i);
    BuildDecodeTable(kSymbols, litLenLengths, kLitLenTableBits, litLenDecodeTable);
}

}  // namespace

void StartStaticDecoder() {
    // A position symbol j >= 1 stands for 2^(j-1) to 2^j - 1, so a dictionary of 2^bits
    // needs symbols 0 to bits: 16 for -lh6-, 17 for -lh7-. -lh4- keeps -lh5-'s 14.
    const uint32_t bits = decoderState.dictionaryBits;
    posSymbolCount = bits + 1 > 14 ? bits + 1 : 14;
    posCountWidth = posSymbolCount > 14 ? 5 : 4;
    ResetBitReader();
    blockCodesLeft = 0;
}

uint16_t DecodeLitLenStatic() {
    if (blockCodesLeft == 0) {
        blockCodesLeft = ReadBits(16);
        ReadSmallLengths(kCodeLengthSymbols, kCodeLengthCountWidth, kCodeLengthZeroRunIndex);
        ReadLitLenLengths();
        ReadSmallLengths(posSymbolCount, posCountWidth, kNoZeroRun);
    }
    --blockCodesLeft;  // a header value of 0 wraps to 65535: a block of 65536 codes
    return DecodeSymbol(litLenDecodeTable, kLitLenTableBits, kLitLenSymbols, litLenLengths);
}

uint16_t DecodePositionStatic() {
    // DecodeSymbol yields a symbol below posSymbolCount (<= 17): at most 15 plain bits,
    // and a position of at most 65535.
    const uint32_t j = DecodeSymbol(posDecodeTable, kPosTableBits, posSymbolCount, posLengths);
    if (j == 0) return 0;
    return static_cast<uint16_t>((1u << (j - 1)) + ReadBits(j - 1));
}

}  // namespace corvane
