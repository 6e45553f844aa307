// The LZ77 stage of packing: hash-chain match search over a sliding window with one
// step of lazy matching, feeding literals and matches to the coder.
#pragma once

#include <cstdint>

#include "codec/encode/encoder_state.h"
#include "format/engine_context.h"
#include "format/memory_file.h"

namespace corvane {

inline constexpr uint32_t kHashBits = 15;
inline constexpr uint32_t kHashEntries = 1u << kHashBits;  // 32768 heads and overflow flags
inline constexpr uint32_t kCrowdedChain = 256;  // candidates that mark a chain as overfull

// Fixes the parameters for method (always 5, -lh5-: 13 dictionary bits, matches up to
// 256 bytes), takes a fresh text buffer and sizes the block writer. Returns the method.
// Throws std::bad_alloc when the working storage cannot be had.
int32_t SetUpEncoder(LHAEngineContext& engine, int32_t method);

// Packs the count bytes at source into sink. Stops early once the packed stream reaches
// outputLimit bytes (the bit writer then sets limitReached). Afterwards
// engine.encoder.state.bytesRead is the number of bytes read and
// engine.encoder.bitWriter.bytesWritten the number written; their CRC-16 is engine.runningCrc,
// which starts at 0.
void EncodeStream(LHAEngineContext& engine, const uint8_t* source, uint32_t count, MemoryFile& sink,
                  uint32_t outputLimit);

}  // namespace corvane
