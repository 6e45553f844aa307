// The two steps of EncodeMember on an engine context, for the driver and the engine's
// tests: the set-up of the context's encoder, and one encode with any output limit. The
// object model packs only through EncodeMember (codec_driver.h).
#pragma once

#include <cstdint>

#include "codec/encode/match_finder.h"
#include "format/engine_handle.h"

namespace corvane {

class MemoryFile;

// Sets up the context's encoder for method (-lh5-, -lh6- or -lh7-) and level and gives its
// working storage a fresh text block. Returns the method, or -1 for a method or level the
// encoder lacks. Throws std::bad_alloc when the working storage cannot be had.
int32_t SetUpContextEncoder(LHAEngineContext& engine, int32_t method, int32_t level = 0);

// Packs the count bytes at source into sink with the context's encoder, set up before,
// stopping once the packed stream reaches outputLimit bytes. Afterwards
// engine.encoder.state.bytesRead is the number of bytes read and
// BytesWritten(engine.encoder.bitWriter) the number written; the CRC-16 of the bytes read
// is engine.runningCrc, which starts at 0. Throws std::bad_alloc when the working storage
// or the sink's memory cannot be had.
void EncodeToMemoryFile(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                        MemoryFile& sink, uint32_t outputLimit);

// The match finder's buffers of a working storage, obtained where they are missing (the
// near-optimal parser's tables only when `optimal`). Throws std::bad_alloc.
struct LHAWorkingStorage;
LHAMatchBuffers LendMatchBuffers(LHAWorkingStorage& w, bool optimal);

}  // namespace corvane
