// The codec's context: every record the decoders work on. Every call into the codec
// takes the context it works on, and the codec keeps nothing elsewhere, so members
// decode on many threads at once, each on its own context (the engine keeps one per
// thread, format/engine_context.h).
//
// The records keep the layout of the engine's design (the bit reader, the decoder
// state, the code lengths, tables and tree nodes of the Huffman methods, the adaptive
// coder of -lh1- and -lh2-, and each row's few counters); only their home changes.
#pragma once

#include <cstdint>

#include "codec/decode/adaptive_tree.h"
#include "codec/decode/bit_reader.h"

namespace corvane {

inline constexpr int kLitLenSymbols = 510;
inline constexpr int kPosSymbolsMax = 128;
inline constexpr int kTreeNodes = 1019;  // 2 * 510 - 1
inline constexpr int kLitLenTableBits = 12;
inline constexpr int kPosTableBits = 8;

struct LHACodecContext;

struct LHADecoderOps {
    uint16_t (*DecodeLitLen)(LHACodecContext& c);    // literal 0..255, or a length code 256 up
    uint16_t (*DecodePosition)(LHACodecContext& c);  // distance back minus one, after a length
    void (*StartDecoder)(LHACodecContext& c);        // once per member, before the first code
    bool (*RunLoop)(LHACodecContext& c);             // decodes the member in decoderState
};

struct LHADecoderState {
    uint8_t* output;  // originalSize bytes
    uint32_t originalSize;
    uint16_t dictionaryBits;
    uint32_t dictionarySize;
    uint32_t writePos;   // window index of the next byte: byteCount mod dictionarySize
    uint32_t byteCount;  // bytes produced so far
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
    uint16_t litLenDecodeTable[1 << kLitLenTableBits];
    uint16_t posDecodeTable[1 << kPosTableBits];
    uint32_t litLenFastTable[1 << kLitLenTableBits];
    uint32_t posFastTable[1 << kPosTableBits];

    // -lh1- and -lh2- (adaptive_tree.h); the fixed position code of -lh1- and -lh3-.
    LHAAdaptiveCoder adaptiveCoder;
    uint32_t fixedPosSymbolCount;

    // -lh4- to -lh6-: the position alphabet and the codes left in the current block.
    uint32_t posSymbolCount;
    uint32_t posCountWidth;
    uint16_t blockCodesLeft;  // 0: a header is due
    // -lh3-: the codes left in the current block.
    uint16_t lh3BlockCodesLeft;
    // -lzs- and -lz5-: the last match's window field; -lz5-'s flag byte.
    uint32_t matchField;
    uint8_t flagByte;
    uint32_t flagsLeft;
};

}  // namespace corvane
