// The sliding-dictionary decode loop shared by the compressed methods (-lh1- to -lh7-,
// -lzs-, -lz5-, -lhx-, LHARK's -lh7-), and decoderTable, the method decoders it runs, by
// method number (PMarc's name loops of their own). A method decoder decodes literal/length
// codes and match positions; the loop writes into its window (the member's whole output,
// or a sliding window of a dictionary and a chunk) and hands the finished output to the
// caller's receiver as it goes. Each
// method decoder names the loop specialised for it (RunLoop), a template instance in which
// the decoder's steps are known calls.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"
#include "codec/method.h"

namespace corvane {

// By method number (codec/method.h); the methods without coded data have an empty row.
extern const LHADecoderOps decoderTable[kMethodCount];

// Finished output is handed on in stretches of this size, while it is still in cache.
inline constexpr uint32_t kConsumeChunk = 32768;

// What a sliding window needs past its slide point besides a stretch not yet handed on:
// the longest match, the fast loop's round and the match copy's slack (decode_loop.cpp
// checks the sum).
inline constexpr uint32_t kWindowSlack = 2048;

// The size of a sliding window for a dictionary of dictionaryBits that slides once
// `chunk` bytes beyond the dictionary are finished, handing on handOn bytes at a time.
constexpr uint64_t DecodeWindowBytes(uint32_t dictionaryBits, uint32_t chunk,
                                     uint32_t handOn = kConsumeChunk) {
    return (uint64_t{1} << dictionaryBits) + chunk + handOn + kWindowSlack;
}

// One member's decode.
struct LHADecodeInput {
    const uint8_t* packed;  // the packed bytes the archive holds
    uint32_t packedHeld;    // how many; the rest up to packedSize reads as zeros
    uint64_t packedSize;
    // The window: originalSize bytes (windowBytes 0), or windowBytes of a sliding
    // window, at least DecodeWindowBytes(dictionaryBits, 0).
    uint8_t* output;
    uint64_t originalSize;
    uint32_t dictionaryBits;
    int32_t method;  // a method with a method decoder; any other decodes nothing
    // Receives the output as it is finished, in order and each byte once, then the bytes
    // a damaged final match produced past the original size.
    void (*consume)(void* receiver, const uint8_t* bytes, uint32_t count);
    void* receiver;  // passed on to consume
    uint64_t windowBytes = 0;
    // The stretch handed on at a time: kConsumeChunk when 0 (smaller only to test).
    uint32_t handOnBytes = 0;
    // Where the packed bytes come from in pieces instead of `packed` (which is then unused).
    LHAInputFeed* feed = nullptr;
};

// Moves the window's last windowKeep bytes to its front when `at`, the window index up
// to which everything is handed on, has reached slideAt. Returns how far the window moved
// (0: not at all), which the caller takes off its window indexes.
uint64_t SlideWindow(LHADecoderState& d, uint64_t at);

// Decodes one member through input.output, on context c, handing every byte the stream produces to
// input.consume. Returns false when the stream needed more than kOverrunBytes bytes past
// its packed size (it is damaged; decoding stopped there and the output is incomplete).
bool DecodeStream(LHACodecContext& c, const LHADecodeInput& input);

}  // namespace corvane
