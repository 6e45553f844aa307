// The sliding-dictionary decode loop shared by every compressed method, and the table
// of per-method decoder rows it runs. A row decodes literal/length codes and match
// positions; the loop writes straight into the member's output, which is also its
// window, and keeps the member's CRC-16 as it goes. Each row names the loop specialised
// for it (RunLoop), a template instance in which the row's steps are known calls.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr int kDecoderRows = 11;  // rows by method number; 1..8 decode

struct LHADecoderOps {
    uint16_t (*DecodeLitLen)();    // literal 0..255, or a length code 256 and up
    uint16_t (*DecodePosition)();  // distance back minus one; called right after a length code
    void (*StartDecoder)();        // once per member, before the first code
    bool (*RunLoop)();             // decodes the member described by decoderState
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
    void (*consume)(const uint8_t* bytes, uint32_t count);  // as in LHADecodeInput
    LHADecoderOps decoderOps;
};

extern thread_local LHADecoderState decoderState;

extern const LHADecoderOps decoderTable[kDecoderRows];

// One member's decode.
struct LHADecodeInput {
    const uint8_t* packed;  // the packed bytes the archive holds
    uint32_t packedHeld;    // how many; the rest up to packedSize reads as zeros
    uint32_t packedSize;
    uint8_t* output;  // originalSize bytes
    uint32_t originalSize;
    uint32_t dictionaryBits;
    int32_t method;  // 1..8
    // Receives the output as it is finished, in order and each byte once, then the bytes
    // a damaged final match produced past the original size.
    void (*consume)(const uint8_t* bytes, uint32_t count);
};

// Decodes one member into input.output, handing every byte the stream produces to
// input.consume. Returns false when the stream needed more than kOverrunBytes bytes past
// its packed size (it is damaged; decoding stopped there and the output is incomplete).
bool DecodeStream(const LHADecodeInput& input);

}  // namespace corvane
