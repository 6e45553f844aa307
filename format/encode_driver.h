// The two steps of EncodeMember on an engine context, for the driver and the engine's
// tests: the set-up of the context's encoder, and one encode with any output limit. The
// object model packs only through EncodeMember (codec_driver.h).
#pragma once

#include <cstdint>

#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/engine_handle.h"

namespace corvane {

class MemoryFile;

// Streaming: a member of unknown size read in pieces and its packed stream pushed out, in
// the memory of the encoder's tables, its window and one piece (format/parallel_pack.h),
// whatever the member's size.
//
// Where the member's bytes come from: pull(context, to, room) copies up to room of the
// next bytes to `to` and returns how many, 0 at the member's end.
struct LHAInputSource {
    uint32_t (*pull)(void* context, uint8_t* to, uint32_t room);
    void* context;
};

struct LHAStreamPackOutcome {
    uint64_t originalSize;  // bytes read
    uint64_t packedSize;    // bytes the sink took
    uint16_t crc;           // CRC-16 of the bytes read
    bool limitReached;      // the stream reached the output limit: the member is best stored
    bool stopped;           // the sink refused a write; nothing more was packed
    char methodId[6];       // the method's identifier and a NUL
};

// Packs the member `source` gives into sink as EncodeMember packs the same bytes held in
// memory at the same method and level: the same packed bytes (EncodeMember's limit, the
// original size, aside), since levels 1 to 9 pack a member longer than kPieceBytes in
// pieces either way. Packing stops where the stream would pass outputLimit (at most
// 2^32 - 1) bytes, the sink having taken that many. The pieces use up to request.threads
// threads (0: one per processor), each holding its own encoder's tables and a piece or
// two of text (EncodePiecesFrom); one thread holds the least memory. Throws
// std::bad_alloc when the encoder's storage cannot be had, std::invalid_argument for a
// method or level the encoder lacks.
LHAStreamPackOutcome EncodeMemberFrom(LHAEngineContext& engine, const LHAInputSource& source,
                                      const LHAOutputSink& sink, const LHAPackRequest& request,
                                      uint64_t outputLimit = UINT64_MAX);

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
