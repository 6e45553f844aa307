// The sliding-dictionary decode loop shared by the compressed methods (-lh1- to -lh7-,
// -lzs-, -lz5-, -lhx-, LHARK's -lh7-), and the table of per-method decoder rows it runs
// (PMarc's rows name loops of their own). A row decodes literal/length
// codes and match positions; the loop writes straight into the member's output, which is also its
// window, and keeps the member's CRC-16 as it goes. Each row names the loop specialised
// for it (RunLoop), a template instance in which the row's steps are known calls.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"

namespace corvane {

inline constexpr int kDecoderRows = 17;  // rows by method number; 0, 9, 10 and 12 have none

extern const LHADecoderOps decoderTable[kDecoderRows];

// One member's decode.
struct LHADecodeInput {
    const uint8_t* packed;  // the packed bytes the archive holds
    uint32_t packedHeld;    // how many; the rest up to packedSize reads as zeros
    uint32_t packedSize;
    uint8_t* output;  // originalSize bytes
    uint32_t originalSize;
    uint32_t dictionaryBits;
    int32_t method;  // a method with a decoder row
    // Receives the output as it is finished, in order and each byte once, then the bytes
    // a damaged final match produced past the original size.
    void (*consume)(void* receiver, const uint8_t* bytes, uint32_t count);
    void* receiver;  // passed on to consume
};

// Decodes one member into input.output, on context c, handing every byte the stream produces to
// input.consume. Returns false when the stream needed more than kOverrunBytes bytes past
// its packed size (it is damaged; decoding stopped there and the output is incomplete).
bool DecodeStream(LHACodecContext& c, const LHADecodeInput& input);

}  // namespace corvane
