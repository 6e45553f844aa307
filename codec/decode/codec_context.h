// The decoders' context: every record a decode works on (the bit reader, the decoder
// state, the code lengths, tables and tree nodes of the Huffman methods, the adaptive
// coder of -lh1- and -lh2-, and each method decoder's few counters), and the shape of a
// method decoder. Every call into the decoders takes the context it works on and they
// keep nothing elsewhere, so members decode on many threads at once, each on its own
// context (the caller keeps one per thread).
#pragma once

#include <cstdint>

#include "codec/decode/adaptive_tree.h"
#include "codec/decode/bit_reader.h"
#include "codec/method.h"

namespace corvane {

// Bits of the window that index the direct decode tables; longer codes go on in the tree.
inline constexpr uint32_t kLitLenTableBits = 12;
inline constexpr uint32_t kPosTableBits = 8;

struct LHACodecContext;

// The tables of -lh4- to -lh7-: one 32-bit entry per index of the window's first bits,
// laid out as static_huffman.h says. The code-length code of a block header is read
// through `position` too, before the block's position code replaces it; beside the
// position entries, the symbols they name. Whether each
// holds the whole of the block's current code (the fast loop runs only where both do).
struct LHAStaticTables {
    uint32_t litLen[1 << kLitLenTableBits];
    uint32_t position[1 << kPosTableBits];
    uint8_t positionSymbol[1 << kPosTableBits];  // the symbol or node each position entry names
    bool litLenWhole;
    bool positionWhole;
    // Whether a table holds nothing of the member yet: every index then reads as 0, as a
    // cleared table would, without the clearing.
    bool litLenFresh;
    bool positionFresh;
};

// A method decoder: the steps of one method, a row of decoderTable (decode_loop.h).
struct LHADecoderOps {
    uint16_t (*DecodeLitLen)(LHACodecContext& c);    // literal 0..255, or a length code 256 up
    uint16_t (*DecodePosition)(LHACodecContext& c);  // distance back minus one, after a length
    void (*StartDecoder)(LHACodecContext& c);        // once per member, before the first code
    bool (*RunLoop)(LHACodecContext& c);             // decodes the member in decoderState
};

// The output the loops write into is their window. Either it is the member's whole output
// (outputBase stays 0 and slideAt is 0: the window never moves), or it is a buffer of
// about a dictionary and a chunk: once everything before slideAt has been handed on, the
// loop moves the last windowKeep bytes to the front (SlideWindow, decode_loop.h) and goes
// on there. Indexes into output are window indexes; outputBase + index is the member's
// byte count, which is 64 bits wide.
struct LHADecoderState {
    uint8_t* output;
    uint64_t originalSize;
    uint64_t outputBase;   // member index of output[0]
    uint64_t outputEnd;    // window index of the member's end: originalSize - outputBase
    uint64_t slideAt;      // 0: output holds the whole member; else the window index to slide from
    uint32_t windowKeep;   // bytes kept at a slide: the farthest any match of the method reaches
    uint32_t handOnBytes;  // the stretch handed on at a time (kConsumeChunk unless asked)
    uint16_t dictionaryBits;
    uint32_t dictionarySize;
    uint32_t writePos;   // window index of the next byte: byteCount mod dictionarySize
    uint64_t byteCount;  // bytes produced so far
    uint32_t lengthBias;
    // What the window holds before the first byte, dictionarySize bytes: nullptr for
    // spaces (the Huffman methods and -lzs-).
    const uint8_t* initialWindow;
    void (*consume)(void* receiver, const uint8_t* bytes, uint32_t count);  // as in LHADecodeInput
    void* receiver;
    LHADecoderOps decoderOps;
};

struct LHACodecContext {
    LHABitReader bitReader;
    LHADecoderState decoderState;

    // Code lengths, decode tables and tree nodes of the Huffman methods (decode_tables.h).
    uint8_t litLenLengths[kLitLenSymbols];
    uint8_t posLengths[kPosSymbolsMax];
    uint16_t posCodes[kPosSymbolsMax];
    uint16_t treeLeft[kTreeNodes];
    uint16_t treeRight[kTreeNodes];
    // The tables of -lh1- to -lh3- (the fixed position code of -lh1- and -lh3-, -lh3-'s
    // literal/length code).
    uint16_t litLenDecodeTable[1 << kLitLenTableBits];
    uint16_t posDecodeTable[1 << kPosTableBits];

    // A member runs one method: the adaptive coder of -lh1- and -lh2- (adaptive_tree.h) and
    // the tables of -lh4- to -lh7- (and -lhx-, LHARK's method) are never live at once, and
    // share their storage. -pm2- keeps the one-load tables of decode_tables.h in the
    // static tables' two arrays, which have their sizes.
    union {
        LHAAdaptiveCoder adaptiveCoder;
        LHAStaticTables staticTables;
    };
    uint32_t fixedPosSymbolCount;

    // -lh4- to -lh6-: the position alphabet and the codes left in the current block.
    uint32_t posSymbolCount;
    uint32_t posCountWidth;
    uint16_t blockCodesLeft;  // 0: a header is due
    // -lh3-: the codes left in the current block.
    uint16_t lh3BlockCodesLeft;
    // -lzs- and -lz5-: the last match's window field; -lz5-'s flag byte and the items
    // it still answers for.
    uint32_t matchField;
    uint8_t flagByte;
    uint32_t flagsLeft;
};

}  // namespace corvane
