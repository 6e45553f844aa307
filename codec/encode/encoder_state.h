// The encoder's records, held together in one LHAEncoder that every encoder call takes
// (the engine keeps one per thread, format/engine_context.h): the match finder's state
// (LHAEncoderState), the coder it drives, the block writer, the Huffman builder and the bit writer,
// and preparedMethod. Nothing in them is shared with the decoders: a decode run between two packs
// leaves every record here as it was, so the second pack's output is what it would have been alone.
// The working buffers (hashHeads, chainLinks, chainOverflow, textBuffer) are the engine
// context's storage (format/working_storage.h); each pack initialises the parts it uses.
#pragma once

#include <cstdint>

#include "codec/encode/bit_writer.h"
#include "codec/encode/huffman_code.h"
#include "format/memory_file.h"

namespace corvane {

struct LHAEncoder;

// The three operations through which the encode loop drives its coder.
struct LHACoderOps {
    // A literal byte b as symbol b with offset 0; a match of length L (3..maxMatch)
    // starting d bytes back as symbol L + kMatchSymbolBias with offset d - 1.
    void (*Output)(LHAEncoder& e, uint16_t symbol, uint16_t offset);
    void (*Start)(LHAEncoder& e);  // prepares the coder and resets the bit writer
    void (*End)(LHAEncoder& e);    // codes what is pending and writes the final bits
};

inline constexpr uint32_t kMatchSymbolBias = 253;  // symbol = match length + 253
inline constexpr uint32_t kMinMatch = 3;

inline constexpr uint32_t kLitLenSymbolCount = 510;
inline constexpr uint32_t kCodeLengthSymbolCount = 19;
inline constexpr uint32_t kPosSymbolCountMax = 16;
inline constexpr uint32_t kBlockBufferBytes = 32768;

struct LHABlockWriter {
    uint16_t flagMask;        // flag bit of the next entry; 0x80 at a group's start
    uint16_t blockPos;        // next free byte of blockBuffer
    uint16_t flagPos;         // the current group's flag byte
    uint16_t blockLimit;      // usable size of blockBuffer, 32768: unsigned, or it would not fit
    uint32_t posSymbolCount;  // 14 up to 13 dictionary bits, 16 above
    uint32_t posCountWidth;   // 4 with 14 position symbols, 5 with 16
    // Each frequency array has room for the internal nodes behind its leaves.
    uint16_t litLenFreq[2 * kLitLenSymbolCount - 1];
    uint16_t posFreq[2 * kPosSymbolCountMax - 1];
    uint16_t lengthCodeFreq[2 * kCodeLengthSymbolCount - 1];
    uint8_t litLenLengths[kLitLenSymbolCount];
    uint16_t litLenCodes[kLitLenSymbolCount];
    uint8_t posLengths[128];  // the code-length code's lengths, then the position code's
    uint16_t posCodes[128];
    // Groups of one flag byte and up to eight entries; bit 7 of the flag answers to the
    // first entry, and a set bit marks a match (length symbol - 256, offset high, low).
    uint8_t blockBuffer[kBlockBufferBytes];
};

struct LHAEncoderState {
    uint16_t dictionaryBits;  // 13 for -lh5-
    uint32_t windowSize;      // 2^dictionaryBits; matches reach back at most windowSize - 1
    uint16_t maxMatch;        // 256
    uint32_t textSpan;        // maxMatch + 2 * windowSize: the part of textBuffer in use
    const LHACoderOps* coder;
    // The member's bytes, read from the front; only what was read enters the CRC.
    const uint8_t* source;
    uint32_t sourceLeft;
    uint32_t position;       // text index of the byte being coded
    uint32_t remaining;      // bytes read that lie at or after position
    int32_t matchLength;     // best match found at position
    uint32_t matchPosition;  // text index where that match starts
    uint32_t hashValue;      // hash of the three bytes at position (15 bits)
    uint32_t bytesRead;      // reported as the original size
};

struct LHAEncoder {
    LHAEncoderState state;
    LHABitWriter bitWriter;
    LHABlockWriter blockWriter;
    LHAHuffmanBuilder huffman;
    int32_t preparedMethod = -1;  // method the encoder was set up for; -1 before the first
};

}  // namespace corvane
