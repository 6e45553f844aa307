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
};

// Unpacks one member into output (originalSize bytes) on the engine context e; crc
// receives its CRC-16.
DecodeOutcome DecodeMember(LHAEngineContext& e, const LHAPackedBytes& packed, uint8_t* output,
                           uint32_t originalSize, int32_t method, uint16_t& crc);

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
