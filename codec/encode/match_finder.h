// The LZ77 stage of packing: hash-chain match search over a sliding window with one
// step of lazy matching, feeding literals and matches to the coder. An encode works on
// the LHAEncoder it is handed and on buffers its caller lends it for the call; it reads
// the member through the caller's source and writes the packed stream to the caller's
// sink, so it knows nothing of where either lives.
#pragma once

#include <cstdint>

#include "codec/encode/bit_writer.h"
#include "codec/encode/encoder_state.h"

namespace corvane {

inline constexpr uint32_t kHashBits = 15;
inline constexpr uint32_t kHashEntries = 1u << kHashBits;  // 32768 heads and overflow flags
inline constexpr uint32_t kCrowdedChain = 256;  // candidates that mark a chain as overfull

// What the -lh5- set-up needs of the buffers (13 dictionary bits, matches up to 256
// bytes): kHashEntries heads and overflow flags, one chain link per window byte, and the
// text span (256 + 2 * 8192 bytes) with 8 bytes of slack that word-wise comparisons may
// load (never counted in a match).
inline constexpr uint32_t kEncoderDictionaryBits = 13;
inline constexpr uint32_t kEncoderMaxMatch = 256;
inline constexpr uint32_t kTextSlack = 8;
inline constexpr uint32_t kChainLinksNeeded = 1u << kEncoderDictionaryBits;
inline constexpr uint32_t kTextBytesNeeded =
    kEncoderMaxMatch + 2 * (1u << kEncoderDictionaryBits) + kTextSlack;

// The match finder's buffers, lent for one encode. Their contents carry nothing from one
// encode to the next: each encode initialises what it uses.
struct LHAMatchBuffers {
    uint8_t* text;           // kTextBytesNeeded bytes at least
    uint32_t* hashHeads;     // kHashEntries entries
    uint32_t* chainLinks;    // kChainLinksNeeded entries
    uint8_t* chainOverflow;  // kHashEntries flags
};

// One member's encode.
struct LHAEncodeInput {
    LHAByteSource source;  // the member's bytes
    LHAByteSink sink;      // receives the packed stream
    uint32_t outputLimit;  // the most packed bytes the sink may receive
    LHAMatchBuffers buffers;
};

// Fixes the parameters for method (always 5, -lh5-: kEncoderDictionaryBits, matches up
// to kEncoderMaxMatch bytes) and sizes the block writer. Returns the method.
int32_t SetUpEncoder(LHAEncoder& e, int32_t method);

// Packs the member input.source supplies into input.sink. Stops early once the packed
// stream reaches input.outputLimit bytes (the bit writer then sets limitReached); the sink
// never receives more. Afterwards e.state.bytesRead is the number of bytes read and
// e.bitWriter.bytesWritten the number the sink received.
void EncodeStream(LHAEncoder& e, const LHAEncodeInput& input);

}  // namespace corvane
