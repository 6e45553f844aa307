// The sliding-dictionary decode loop shared by the compressed methods (-lh1- to -lh7-,
// -lzs-, -lz5-, -lhx-, LHARK's -lh7-), and decoderTable, the method decoders it runs, by
// method number (PMarc's name loops of their own). A method decoder decodes literal/length
// codes and match positions; the loop writes straight into the member's output, which is
// also its window, and hands the finished output to the caller's receiver as it goes. Each
// method decoder names the loop specialised for it (RunLoop), a template instance in which
// the decoder's steps are known calls.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"
#include "codec/method.h"

namespace corvane {

// By method number (codec/method.h); the methods without coded data have an empty row.
extern const LHADecoderOps decoderTable[kMethodCount];

// One member's decode.
struct LHADecodeInput {
    const uint8_t* packed;  // the packed bytes the archive holds
    uint32_t packedHeld;    // how many; the rest up to packedSize reads as zeros
    uint32_t packedSize;
    uint8_t* output;  // originalSize bytes
    uint32_t originalSize;
    uint32_t dictionaryBits;
    int32_t method;  // a method with a method decoder; any other decodes nothing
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
