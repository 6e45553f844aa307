// The single door between the object model and the compression engine: the method
// table, and the operations that run the stored copy, the decode loop or the encoder over
// one member. Every operation works on the engine context it is handed (a thread's own,
// from ThreadEngineContext) and returns the member's CRC-16 (the context's runningCrc).
// The caller builds crc16Table first. Members decode on many threads at once, each thread
// on its own context. The method numbers are the codec's (codec/method.h).
#pragma once

#include <cstdint>

#include "codec/encode/pack_level.h"
#include "codec/method.h"
#include "format/engine_handle.h"

namespace corvane {

class MemoryFile;
struct LHAHeader;

struct LHAMethodInfo {
    char id[6];              // five characters and a NUL
    uint8_t dictionaryBits;  // 0 for the methods that keep no dictionary
};

extern const LHAMethodInfo methodTable[kMethodCount];

// Method number of a NUL-terminated identifier, ignoring ASCII case; 0 when unknown.
int32_t LookUpMethod(const char* methodId);

// A member's packed bytes as the archive holds them: `held` bytes at `bytes`, fewer
// than packedSize when the archive was cut short (the rest reads as zeros).
struct LHAPackedBytes {
    const uint8_t* bytes;
    uint32_t held;
    uint32_t packedSize;
};

enum class DecodeOutcome {
    kDone,     // the output holds the member; the CRC is the one returned
    kDamaged,  // the stream ran past its packed bytes: no output, no CRC
    kStopped,  // (streaming) the sink refused a chunk; nothing more was decoded
};

// Unpacks one member into output (originalSize bytes) on the engine context e; crc
// receives its CRC-16.
DecodeOutcome DecodeMember(LHAEngineContext& e, const LHAPackedBytes& packed, uint8_t* output,
                           uint32_t originalSize, int32_t method, uint16_t& crc);

// Streaming: the packed bytes pulled in pieces and the output pushed in chunks, so that
// a member of any size (64-bit sizes) decodes in the memory of its dictionary, a chunk
// and an input buffer, whatever its size and wherever the archive lies.
//
// A source of packed bytes: pull(context, to, room) copies up to room of the member's
// next packed bytes to `to` and returns how many, 0 once there are no more (a source that
// ends before the packed size leaves the rest reading as zeros, as a cut archive does).
struct LHAPackedSource {
    uint32_t (*pull)(void* context, uint8_t* to, uint32_t room);
    void* context;
};

// Where the output goes: write(context, bytes, count) takes the next count bytes (never
// 0) and returns false to stop the decode (a write that failed).
struct LHAOutputSink {
    bool (*write)(void* context, const uint8_t* bytes, uint32_t count);
    void* context;
};

// The output chunk of a streaming decode: the window slides once this much beyond the
// dictionary is finished. Members no larger than a window decode in one buffer of their
// own size.
inline constexpr uint32_t kDecodeChunkBytes = 256u << 10;
// The bytes a streaming decode pulls from its source at a time.
inline constexpr uint32_t kDecodeInputBytes = 64u << 10;

// The buffers of a streaming decode: the window's slide chunk, the input buffer (at
// least 64 bytes) and the stretch handed to the sink at a time (0: the decode loop's
// kConsumeChunk). Only tests ask for others than these, to make the window slide often.
struct LHAStreamShape {
    uint32_t chunk = kDecodeChunkBytes;
    uint32_t inputBytes = kDecodeInputBytes;
    uint32_t handOnBytes = 0;
};

struct LHAStreamOutcome {
    DecodeOutcome outcome;
    uint16_t crc;      // CRC-16 of every byte the stream produced (kDone only)
    bool crcMatches;   // kDone and the header's CRC holds (or the header carries none)
    uint64_t written;  // bytes handed to the sink: originalSize after kDone
};

// Decodes one member of `method` (a number of codec/method.h, as MemberMethod picks it)
// into sink, in order and each byte once, on the engine context e. The bytes match what
// DecodeMember produces into a whole array and the CRC is the same; the sink sees them in
// chunks of at most the hand-on stretch (stored members: kStoredChunkBytes). A damaged stream
// has given the sink what it produced before the damage showed. A stored member longer
// than its packed bytes is damaged (nothing is written), as no archive's member can be.
// Throws std::bad_alloc when the window or the input buffer cannot be had.
LHAStreamOutcome DecodeStreamTo(LHAEngineContext& e, int32_t method, uint64_t packedSize,
                                uint64_t originalSize, const LHAPackedSource& source,
                                const LHAOutputSink& sink, const LHAStreamShape& shape = {});

// The same for the member a header describes: its method (MemberMethod), sizes and CRC.
LHAStreamOutcome DecodeMemberTo(LHAEngineContext& e, const LHAHeader& header,
                                const LHAPackedSource& source, const LHAOutputSink& sink);

// The CRC-16 a stored member would have without producing it: for a member whose held
// bytes are fewer than its original size, checked before its output is allocated.
uint16_t StoredMemberCrc(LHAEngineContext& e, const LHAPackedBytes& packed, uint32_t originalSize);

// Copies count bytes unchanged (the packing fallback, "-lh0-"); both out sizes become
// the number copied. Returns their CRC-16.
uint16_t StoreMember(LHAEngineContext& e, MemoryFile& source, MemoryFile& sink, uint32_t count,
                     uint32_t& originalSize, uint32_t& packedSize);

// How a member is packed: the method (-lh5-, -lh6- or -lh7-), the level (0 to 9, or -1
// for the method's DefaultLevel; see codec/encode/pack_level.h) and the most threads it
// may use (0: one per processor the machine has). Above kPieceBytes, levels 1 to 9 pack a member in pieces (format/
// parallel_pack.h) whatever the thread count, so the packed bytes depend on the method,
// the level and the bytes alone.
struct LHAPackRequest {
    int32_t method = kMethodLh5;
    int32_t level = -1;
    uint32_t threads = 0;
};

// Packs the count bytes at source into sink with e's encoder (set up again whenever the
// method or level differs from the last call's). The packed stream never passes count
// bytes: where it would, packing stops and packedSize equals count, so the caller stores
// the member instead. originalSize is the number of bytes read, packedSize the number
// written; the five characters of the method identifier go to methodId. Returns the
// CRC-16 of the bytes read. Throws std::bad_alloc when the encoder's storage or the sink's
// memory cannot be had, std::invalid_argument for a method or level the encoder lacks.
uint16_t EncodeMember(LHAEngineContext& e, const uint8_t* source, uint32_t count, MemoryFile& sink,
                      const LHAPackRequest& request, uint32_t& originalSize, uint32_t& packedSize,
                      char* methodId);

// The same with the requested method at its default level.
uint16_t EncodeMember(LHAEngineContext& e, const uint8_t* source, uint32_t count, MemoryFile& sink,
                      int32_t requested, uint32_t& originalSize, uint32_t& packedSize,
                      char* methodId);

// The packing fallback over bytes in memory: copies count bytes to destination and
// returns their CRC-16 (runningCrc starts at 0).
uint16_t StoreBytes(LHAEngineContext& e, const uint8_t* source, uint32_t count,
                    uint8_t* destination);

}  // namespace corvane
