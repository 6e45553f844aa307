// The encoder's records, held together in one LHAEncoder that every encoder call takes
// (its caller keeps one per thread): the match finder's state (LHAEncoderState), the coder
// it drives, the block writer, the Huffman builder and the bit writer, and preparedMethod.
// None of them is shared with the decoders, which keep their own tables and trees in
// their own context: a decode run between two packs leaves every record here as it was,
// so the second pack's output is what it would have been alone. The match finder's
// buffers (text, hash heads, chain links, overflow flags) are handed in with each encode
// (match_finder.h); each pack initialises the parts it uses.
#pragma once

#include <cstdint>

#include "codec/encode/bit_writer.h"
#include "codec/encode/huffman_code.h"
#include "codec/encode/pack_level.h"
#include "codec/method.h"

namespace corvane {

struct LHAEncoder;

// Where the member's bytes come from: read(origin, buffer, count) copies the next bytes,
// count of them or as many as are left, into buffer and returns how many (0 at the end).
// Each byte is read once, in order.
struct LHAByteSource {
    uint32_t (*read)(void* origin, uint8_t* buffer, uint32_t count);
    void* origin;  // passed on to read
};

// The three operations through which the encode loop drives its coder.
struct LHACoderOps {
    // A literal byte b as symbol b with offset 0; a match of length L (3..maxMatch)
    // starting d bytes back as symbol L + kMatchSymbolBias with offset d - 1.
    void (*Output)(LHAEncoder& e, uint16_t symbol, uint16_t offset);
    void (*Start)(LHAEncoder& e);  // prepares the coder and resets the bit writer
    void (*End)(LHAEncoder& e);    // codes what is pending and writes the final bits
};

// The block writer's entry buffer: the writer's own choice, not the format's (a block
// may hold up to 65536 codes).
inline constexpr uint32_t kBlockBufferBytes = 32768;

struct LHABlockWriter {
    uint16_t flagMask;        // flag bit of the next entry; 0x80 at a group's start
    uint16_t blockPos;        // next free byte of blockBuffer
    uint16_t flagPos;         // the current group's flag byte
    uint16_t blockLimit;      // usable size of blockBuffer, 32768: unsigned, or it would not fit
    uint32_t posSymbolCount;  // StaticPosSymbols of the dictionary bits: 14 for -lh5-
    uint32_t posCountWidth;   // StaticPosCountWidth: 4 with 14 position symbols
    // Each frequency array has room for the internal nodes behind its leaves.
    uint16_t litLenFreq[kTreeNodes];
    uint16_t posFreq[2 * kStaticPosSymbolsMax - 1];
    uint16_t lengthCodeFreq[2 * kCodeLengthSymbols - 1];
    uint8_t litLenLengths[kLitLenSymbols];
    uint16_t litLenCodes[kLitLenSymbols];
    // The code-length code's lengths and codes, then the position code's.
    uint8_t posLengths[kPosSymbolsMax];
    uint16_t posCodes[kPosSymbolsMax];
    // Groups of one flag byte and up to eight entries; bit 7 of the flag answers to the
    // first entry, and a set bit marks a match (length symbol - 256, offset high, low).
    uint8_t blockBuffer[kBlockBufferBytes];
};

struct LHAEncoderState {
    uint16_t dictionaryBits;  // 13 for -lh5-, 15 for -lh6-, 16 for -lh7-
    uint32_t windowSize;      // 2^dictionaryBits; matches reach back at most windowSize - 1
    uint16_t maxMatch;        // 256
    uint32_t textSpan;        // maxMatch + 2 * windowSize: the part of the text buffer in use
    const LHACoderOps* coder;
    LHAByteSource source;    // the member's bytes, read from the front
    uint32_t position;       // text index of the byte being coded
    uint32_t remaining;      // bytes read that lie at or after position
    int32_t matchLength;     // best match found at position
    uint32_t matchPosition;  // text index where that match starts
    uint32_t hashValue;      // hash of the three bytes at position (15 bits)
    uint32_t bytesRead;      // reported as the original size
    int32_t level;           // the packing level (pack_level.h)
    LHALevelParams params;   // kLevelParams[level]
};

struct LHAEncoder {
    LHAEncoderState state;
    LHABitWriter bitWriter;
    LHABlockWriter blockWriter;
    LHAHuffmanBuilder huffman;
    int32_t preparedMethod = -1;  // method the encoder was set up for; -1 before the first
    int32_t preparedLevel = -1;   // and the level
};

}  // namespace corvane
