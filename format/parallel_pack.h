// Packing one large member in pieces, on several threads. The member is cut into pieces
// of kPieceBytes; each is packed on its own, its dictionary primed with the window of
// text before it, and its stream ends at its last code, mid-byte, at a block's end. The
// pieces' streams are joined bit to bit in order, which is one valid stream: a block may
// start at any bit, and the decoder's dictionary already holds what the piece was primed
// with. Each worker thread has its own encoder records and buffers; the calling thread
// adds up the CRC-16 and joins the streams while the workers pack.
#pragma once

#include <cstdint>

#include "codec/encode/bit_writer.h"
#include "codec/encode/match_finder.h"
#include "codec/encode/pack_level.h"
#include "format/engine_handle.h"

namespace corvane {

class MemoryFile;
struct LHAPackRequest;

inline constexpr uint32_t kPieceBytes = 1u << 20;

// Whether a member of count bytes at this level is packed in pieces.
constexpr bool UsesPieces(int32_t level, uint32_t count) {
    return level != kLevelClassic && count > kPieceBytes;
}

struct LHAPieceOutcome {
    uint32_t packedSize;  // the stream's bytes, or outputLimit when it reached the limit
    bool limitReached;
};

// Packs the count bytes at source into sink in pieces with up to request.threads threads
// (0: one per processor), stopping at outputLimit bytes. engine.runningCrc becomes the
// CRC-16 of all count bytes. Throws std::bad_alloc when a worker's storage or the sink's
// memory cannot be had.
LHAPieceOutcome EncodeInPieces(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                               MemoryFile& sink, uint32_t outputLimit,
                               const LHAPackRequest& request);

// Reads up to count of the member's next bytes to `to` (fewer only at its end) and
// returns how many.
struct LHAPieceReader {
    uint32_t (*fill)(void* context, uint8_t* to, uint32_t count);
    void* context;
};

// The text a streamed pack in pieces needs: a window, a piece, and one byte to tell
// whether another piece follows.
inline constexpr uint32_t kPieceTextBytes = kMaxEncoderWindow + kPieceBytes + 1;

// Packs a member of unknown size in pieces, the member's bytes coming from reader: the
// same stream as EncodeInPieces makes of the same bytes. With one thread (request.threads
// 1, or none to be had) the calling thread packs the pieces one after the other with
// engine's encoder; with more, each worker has its own encoder and the calling thread
// reads and joins, holding at most threads + 2 pieces' text. The member's first `have`
// bytes (more than kPieceBytes, at most kPieceBytes + 1) are at text, which has room for
// kPieceTextBytes. The joined stream goes to sink, stopping at outputLimit. Throws
// std::bad_alloc when an encoder's storage cannot be had.
LHAPieceOutcome EncodePiecesFrom(LHAEngineContext& engine, uint8_t* text, uint32_t have,
                                 const LHAPieceReader& reader, const LHAByteSink& sink,
                                 uint32_t outputLimit, const LHAPackRequest& request);

// The threads a pack of `pieces` pieces would use for a request of `threads` (0: one per
// processor).
uint32_t PieceThreads(uint32_t threads, uint32_t pieces);

}  // namespace corvane
