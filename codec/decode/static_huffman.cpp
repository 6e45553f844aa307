// The method decoder of -lh4-, -lh5-, -lh6-, -lh7- and -lhx-: reading the block headers
// (laid out in codec/method.h) and the codes of a block; LHARK's method reads its blocks
// here too, with its own literal/length alphabet and position count. The code-length code
// and the position code share posLengths and posDecodeTable, one after the other. Headers
// are read lazily, on the first code of a block; the decode loop stops at the member's
// original size, possibly in mid-block.
#include "codec/decode/static_huffman.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
#include "codec/method.h"

namespace corvane {

namespace {

// Reads the lengths of a code of up to count symbols (count <= 19) into posLengths and
// builds posDecodeTable from them. A count field of at most 6 bits (LHARK's position
// code) sends at most 63 lengths, and the zero run after the third adds at most 3: index
// 66 at most, inside posLengths (128). Lengths beyond count are stored but take no part
// in the code. With `fast`, the table's fast table follows it.
void ReadSmallLengths(LHACodecContext& c, uint32_t count, uint32_t countWidth,
                      uint32_t zeroRunIndex, uint32_t* fast) {
    const uint32_t n = ReadBits(c.bitReader, countWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(c.bitReader, countWidth);
        std::memset(c.posLengths, 0, count);
        for (uint16_t& entry : c.posDecodeTable) entry = single;
        if (fast != nullptr)
            BuildFastTable(c.posDecodeTable, kPosTableBits, count, c.posLengths, fast);
        return;
    }

    uint32_t i = 0;
    while (i < n) {
        // Lengths 0..6 are their 3-bit field; a field of 7 is followed by one 1 bit per
        // further length and an ending 0 bit, looked at in bits 12 down to 0 (L <= 20).
        uint32_t length = PeekBits16(c.bitReader) >> 13;
        if (length == 7) {
            for (uint32_t mask = 1u << 12; mask != 0 && (PeekBits16(c.bitReader) & mask);
                 mask >>= 1)
                ++length;
        }
        DropBits(c.bitReader, length < 7 ? 3 : length - 3);
        c.posLengths[i++] = static_cast<uint8_t>(length);
        if (i == zeroRunIndex) {
            const uint32_t zeros = ReadBits(c.bitReader, 2);
            for (uint32_t z = 0; z < zeros; ++z) c.posLengths[i++] = 0;
        }
    }
    if (i < count) std::memset(c.posLengths + i, 0, count - i);
    // Lengths of 17 to 20 have no place in a 16-bit code: the builder rejects such a set,
    // and the fast table then follows the older table with the new lengths.
    if (!BuildDecodeTable(c, count, c.posLengths, kPosTableBits, c.posDecodeTable, fast) &&
        fast != nullptr)
        BuildFastTable(c.posDecodeTable, kPosTableBits, count, c.posLengths, fast);
}

// One symbol of the code-length code. The walk for codes longer than 8 bits tests the
// unrefilled window from bit 7 down, then keeps to treeLeft. A complete code of 19
// symbols needs at most 8 tree levels; nodes left by older builds may form longer or
// circular paths, so the walk gives up after 16 steps and yields symbol 0.
inline uint32_t DecodeCodeLengthSymbol(LHACodecContext& c) {
    uint32_t symbol = c.posDecodeTable[PeekBits16(c.bitReader) >> 8];
    uint32_t mask = 1u << 7;
    for (uint32_t steps = 0; symbol >= kCodeLengthSymbols; ++steps) {
        if (steps == 16 || symbol >= kTreeNodes) {
            symbol = 0;
            break;
        }
        symbol = (PeekBits16(c.bitReader) & mask) ? c.treeRight[symbol] : c.treeLeft[symbol];
        mask >>= 1;
    }
    DropBits(c.bitReader, c.posLengths[symbol]);
    return symbol;
}

// Reads the literal/length lengths of an alphabet of `symbols` symbols (510, or LHARK's
// 289), sent in the code-length code, into litLenLengths and builds litLenDecodeTable. A
// damaged header may describe more than 510 lengths (a count of 511, or zero runs past
// the end); the surplus is read and dropped. A smaller alphabet has a count above it cut
// to its size, so that no more lengths are read than it has symbols. The fast table
// follows.
void ReadLitLenLengths(LHACodecContext& c, uint32_t symbols) {
    uint32_t n = ReadBits(c.bitReader, kLitLenCountWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(c.bitReader, kLitLenCountWidth);
        std::memset(c.litLenLengths, 0, sizeof c.litLenLengths);
        for (uint16_t& entry : c.litLenDecodeTable) entry = single;
        BuildFastTable(c.litLenDecodeTable, kLitLenTableBits, symbols, c.litLenLengths,
                       c.litLenFastTable);
        return;
    }
    if (symbols < kLitLenSymbols && n > symbols) n = symbols;

    uint32_t i = 0;
    while (i < n) {
        const uint32_t symbol = DecodeCodeLengthSymbol(c);
        if (symbol <= 2) {
            uint32_t run = 1;
            if (symbol == 1) run = ReadBits(c.bitReader, 4) + 3u;
            if (symbol == 2) run = ReadBits(c.bitReader, 9) + 20u;
            const uint32_t end = i + run;
            const uint32_t kept = end < symbols ? end : symbols;  // the rest is dropped
            if (i < kept) std::memset(c.litLenLengths + i, 0, kept - i);
            i = end;
        } else {
            if (i < symbols) c.litLenLengths[i] = static_cast<uint8_t>(symbol - 2);
            ++i;
        }
    }
    if (i < symbols) std::memset(c.litLenLengths + i, 0, symbols - i);
    if (!BuildDecodeTable(c, symbols, c.litLenLengths, kLitLenTableBits, c.litLenDecodeTable,
                          c.litLenFastTable))
        BuildFastTable(c.litLenDecodeTable, kLitLenTableBits, symbols, c.litLenLengths,
                       c.litLenFastTable);
}

}  // namespace

void StartStaticDecoder(LHACodecContext& c) {
    c.posSymbolCount = StaticPosSymbols(c.decoderState.dictionaryBits);
    c.posCountWidth = StaticPosCountWidth(c.posSymbolCount);
    ResetBitReader(c.bitReader);
    c.blockCodesLeft = 0;
}

void ReadStaticBlockHeader(LHACodecContext& c, uint32_t litLenSymbols) {
    c.blockCodesLeft = ReadBits(c.bitReader, kBlockCountWidth);
    ReadSmallLengths(c, kCodeLengthSymbols, kCodeLengthCountWidth, kCodeLengthZeroRunIndex,
                     nullptr);
    ReadLitLenLengths(c, litLenSymbols);
    ReadSmallLengths(c, c.posSymbolCount, c.posCountWidth, kNoZeroRun, c.posFastTable);
}

uint16_t DecodeLitLenStatic(LHACodecContext& c) {
    if (c.blockCodesLeft == 0) ReadStaticBlockHeader(c);
    --c.blockCodesLeft;  // a header value of 0 wraps to 65535: a block of 65536 codes
    return DecodeSymbol(c, c.litLenDecodeTable, kLitLenTableBits, kLitLenSymbols, c.litLenLengths);
}

uint16_t DecodePositionStatic(LHACodecContext& c) {
    // DecodeSymbol yields a symbol below posSymbolCount (<= 17 for the methods up to
    // -lh7-): at most 15 plain bits, and a position of at most 65535. -lhx-'s wider
    // positions are read by StaticHuffmanDecoder::Position, the step its loop runs.
    const uint32_t j =
        DecodeSymbol(c, c.posDecodeTable, kPosTableBits, c.posSymbolCount, c.posLengths);
    if (j == 0) return 0;
    return static_cast<uint16_t>((1u << (j - 1)) + ReadBits(c.bitReader, j - 1));
}

}  // namespace corvane
