// The sliding-dictionary decode loop shared by every compressed method, and the table
// of per-method decoder rows it runs. A row decodes literal/length codes and match
// positions; the loop keeps the circular window in textBuffer, copies matches out of
// it and hands each full window to WriteWithCrc.
#pragma once

#include <cstdint>

#include "format/codec_driver.h"
#include "format/memory_file.h"

namespace corvane {

struct LHADecoderOps {
    uint16_t (*DecodeLitLen)();    // literal 0..255, or a length code 256 and up
    uint16_t (*DecodePosition)();  // distance back minus one; called right after a length code
    void (*StartDecoder)();        // once per member, before the first code
};

struct LHADecoderState {
    MemoryFile* sink;
    uint32_t originalSize;
    uint16_t dictionaryBits;
    uint32_t dictionarySize;
    uint32_t writePos;   // next window index, < dictionarySize
    uint32_t byteCount;  // bytes produced so far
    uint32_t lengthBias;
    LHADecoderOps decoderOps;
};

extern LHADecoderState decoderState;

// Rows indexed by method number; only methods 1 to 8 and -lh7- have decoders.
extern const LHADecoderOps decoderTable[kMethodCount];

// Decodes one member described by params (a method with a decoder row) into params.sink.
void DecodeStream(const LHACodecParams& params);

}  // namespace corvane
