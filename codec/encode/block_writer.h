// The -lh5- coder: the static-Huffman block writer. It buffers the encode loop's
// literals and matches with their frequencies and, whenever a new group would start at
// or beyond 24 bytes before the buffer's end (and once at the end), writes one block in
// the layout of codec/method.h: the entry count, the code-length code, the literal/length
// lengths, the position code, then the entries (a literal's code; a match's length code,
// position code and low offset bits). A code with one symbol (or none) is sent as a zero
// count and the symbol, and its symbol then costs no bits. Blocks follow each other
// without alignment; after the last come seven zero bits, which complete the final byte.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/encode/encoder_state.h"
#include "codec/method.h"

namespace corvane {

void StartBlockWriter(LHAEncoder& e);
void FinishBlockWriter(LHAEncoder& e);
// Writes the buffered entries as one block and clears the counts.
void WriteBlock(LHAEncoder& e);

// An entry of a block held outside the buffer (the optimal parser's form): a literal is
// its byte; a match is kItemMatch | length << 16 | (distance - 1).
inline constexpr uint32_t kItemMatch = 0x80000000u;
inline constexpr uint32_t MatchItem(uint32_t length, uint32_t distance) {
    return kItemMatch | length << 16 | (distance - 1);
}

// Writes count entries (1..65535) as one block, its codes built from their frequencies
// (litLenFreq and posFreq must hold those counts; they are cleared afterwards).
void WriteItemBlock(LHAEncoder& e, const uint32_t* items, uint32_t count);

// The bits a block of these frequencies would take, trees included (the frequency arrays
// are left as they were).
uint64_t BlockBits(LHAEncoder& e, const uint16_t* litLenFreq, const uint16_t* posFreq);

// Code lengths for the block these frequencies make, as the writer would build them:
// litLen (kLitLenSymbols) and pos (posSymbolCount); a symbol left out gets length 0, and
// a code of one symbol gets length 0 for it as well.
void BlockCodeLengths(LHAEncoder& e, const uint16_t* litLenFreq, const uint16_t* posFreq,
                      uint8_t* litLen, uint8_t* pos);

// Parts of a block, reachable for tests. WriteSmallLengths sends the lengths of a code of
// up to n symbols held in posLengths (zeroRunIndex kCodeLengthZeroRunIndex for the
// code-length code, kNoZeroRun for the position code); WriteLitLenLengths sends
// litLenLengths in the code-length code held in posLengths/posCodes.
void WriteSmallLengths(LHAEncoder& e, uint32_t n, uint32_t zeroRunIndex, uint32_t countWidth);
void WriteLitLenLengths(LHAEncoder& e);

// Position symbol of an offset value: 0 for 0, else the number of its highest set bit + 1.
inline uint32_t OffsetBitLength(uint32_t offset) {
    return static_cast<uint32_t>(std::bit_width(offset));
}

// The coder's Output. A group begun below blockLimit - 24 always fits (1 + 8 * 3 bytes),
// so a block written from here holds whole groups of eight entries.
inline void BufferSymbol(LHAEncoder& e, uint16_t symbol, uint16_t offset) {
    LHABlockWriter& b = e.blockWriter;
    b.flagMask = static_cast<uint16_t>(b.flagMask >> 1);
    if (b.flagMask == 0) {
        b.flagMask = 0x80;
        if (b.blockPos >= b.blockLimit - 24u) {
            WriteBlock(e);
            if (LimitReached(e.bitWriter)) return;  // the encode is over; the entry is dropped
            b.blockPos = 0;
        }
        b.flagPos = b.blockPos;
        b.blockBuffer[b.blockPos++] = 0;
    }
    b.blockBuffer[b.blockPos++] = static_cast<uint8_t>(symbol);
    b.litLenFreq[symbol] += 1;
    if (symbol >= 256) {
        b.blockBuffer[b.flagPos] = static_cast<uint8_t>(b.blockBuffer[b.flagPos] | b.flagMask);
        b.blockBuffer[b.blockPos++] = static_cast<uint8_t>(offset >> 8);
        b.blockBuffer[b.blockPos++] = static_cast<uint8_t>(offset);
        b.posFreq[OffsetBitLength(offset)] += 1;
    }
}

inline constexpr LHACoderOps blockWriterOps = {BufferSymbol, StartBlockWriter, FinishBlockWriter};

}  // namespace corvane
