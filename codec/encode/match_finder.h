// The LZ77 stage of packing: match search over a sliding window and the parse that
// chooses literals and matches, feeding them to the coder. Level 0 is the original loop
// (match_finder.cpp); the others are in chain_parse.cpp and optimal_parse.cpp. An encode works on
// the LHAEncoder it is handed and on buffers its caller lends it for the call; it reads
// the member through the caller's source and writes the packed stream to the caller's
// sink, so it knows nothing of where either lives.
#pragma once

#include <cstdint>

#include "codec/encode/bit_writer.h"
#include "codec/encode/encoder_state.h"
#include "codec/method.h"

namespace corvane {

inline constexpr uint32_t kHashBits = 15;
inline constexpr uint32_t kHashEntries = 1u << kHashBits;  // 32768 heads and overflow flags
inline constexpr uint32_t kCrowdedChain = 256;  // candidates that mark a chain as overfull

// The parameters of the methods the encoder writes: -lh5- (13 dictionary bits), -lh6- (15)
// and -lh7- (16), all with matches up to kEncoderMaxMatch bytes.
inline constexpr uint32_t kEncoderDictionaryBits = 13;  // -lh5-
inline constexpr uint32_t kMaxEncoderDictionaryBits = 16;
inline constexpr uint32_t kMaxEncoderWindow = 1u << kMaxEncoderDictionaryBits;
inline constexpr uint32_t kEncoderMaxMatch = 256;
inline constexpr uint32_t kTextSlack = 8;

// The dictionary bits of an encoded method, or 0 for a method the encoder does not write.
constexpr uint32_t EncoderDictionaryBits(int32_t method) {
    return method == kMethodLh5 ? 13 : method == kMethodLh6 ? 15 : method == kMethodLh7 ? 16 : 0;
}

// Levels 1 to 9 keep up to kSlideBytes of input ahead of the window before they move the
// text down, and name text by its position in the member (plus one window), so that no
// table is rebased; they hash three bytes into kFinderHashEntries heads. The near-optimal
// levels keep two child links per window byte (a binary tree), the others one.
inline constexpr uint32_t kSlideBytes = 256u << 10;
inline constexpr uint32_t kFinderHashBits = 15;
inline constexpr uint32_t kFinderHashEntries = 1u << kFinderHashBits;

// What every set-up needs of the buffers: heads for either hash, two links per byte of the
// largest window, and text for the larger of the two layouts (the original loop's
// maxMatch + 2 * window, the others' window + kSlideBytes + maxMatch) with 8 bytes of
// slack that word-wise comparisons may load (never counted in a match).
inline constexpr uint32_t kHashHeadsNeeded = 2 * kFinderHashEntries;
inline constexpr uint32_t kChainLinksNeeded = 2 * kMaxEncoderWindow;
inline constexpr uint32_t kTextBytesNeeded =
    kMaxEncoderWindow + kSlideBytes + kEncoderMaxMatch + kTextSlack;
static_assert(kTextBytesNeeded >= kEncoderMaxMatch + 2 * kMaxEncoderWindow + kTextSlack);

// The near-optimal parser's tables (optimal_parse.cpp), lent like the others.
inline constexpr uint32_t kParseScratchBytes = 2u << 20;

// The match finder's buffers, lent for one encode. Their contents carry nothing from one
// encode to the next: each encode initialises what it uses.
struct LHAMatchBuffers {
    uint8_t* text;           // kTextBytesNeeded bytes at least
    uint32_t* hashHeads;     // kHashHeadsNeeded entries
    uint32_t* chainLinks;    // kChainLinksNeeded entries
    uint8_t* chainOverflow;  // kHashEntries flags
    uint8_t* parseScratch;   // kParseScratchBytes, for the near-optimal levels; else unused
};

// One member's encode, or one piece of a member packed in pieces (format/parallel_pack):
// the first primeBytes the source delivers are the text before the piece, taken into the
// dictionary but not coded; a piece's stream ends at its last code with no padding, and
// its partly filled last byte stays in the bit writer.
struct LHAEncodeInput {
    LHAByteSource source;  // the member's bytes
    LHAByteSink sink;      // receives the packed stream
    uint32_t outputLimit;  // the most packed bytes the sink may receive
    LHAMatchBuffers buffers;
    uint32_t primeBytes = 0;  // levels 1 to 9 only
    bool piece = false;       // no padding after the last code
};

// Fixes the parameters for method (-lh5-, -lh6- or -lh7-) and level (pack_level.h) and
// sizes the block writer. Returns the method, or -1 (nothing set) for a method or level the
// encoder does not have.
int32_t SetUpEncoder(LHAEncoder& e, int32_t method, int32_t level = kLevelClassic);

// Packs the member input.source supplies into input.sink. Stops early once the packed
// stream reaches input.outputLimit bytes (LimitReached then holds); the sink never
// receives more. Afterwards e.state.bytesRead is the number of bytes read (prime bytes
// included) and BytesWritten(e.bitWriter) the number the sink received.
void EncodeStream(LHAEncoder& e, const LHAEncodeInput& input);

// The near-optimal and hash-chain parsers (optimal_parse.cpp, chain_parse.cpp), which
// EncodeStream runs for their levels.
void EncodeChainParse(LHAEncoder& e, const LHAEncodeInput& input);
void EncodeOptimalParse(LHAEncoder& e, const LHAEncodeInput& input);

}  // namespace corvane
