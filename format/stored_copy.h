// The stored copy: members kept unpacked ("-lh0-", "-lz4-") and the packing fallback
// are moved from one memory file to another in chunks of 2048 bytes, with the running
// CRC-16 kept over exactly the bytes written.
#pragma once

#include <cstdint>

#include "format/codec_driver.h"
#include "format/engine_handle.h"
#include "format/memory_file.h"

namespace corvane {

inline constexpr uint32_t kStoredChunkBytes = 2048;

// Sets e.runningCrc to 0, then copies count bytes from source to sink (nothing when count
// is 0 or negative) and returns the number copied. Always writes exactly count bytes:
// where the source runs short, the copy buffer still holds the previous chunk's bytes
// (zeros in the first chunk), and those are written and added to the CRC.
int32_t CopyStored(LHAEngineContext& e, MemoryFile& source, MemoryFile& sink, int32_t count);

// The same copy from a member's packed bytes (held of them exist, the rest up to
// packedSize read as zeros) into out, which has room for count bytes; with out null only
// the CRC is kept. Produces exactly what CopyStored produces from a memory file holding
// those bytes with length packedSize.
void CopyStoredBytes(LHAEngineContext& e, const uint8_t* bytes, uint32_t held, uint32_t packedSize,
                     uint8_t* out, int32_t count);

// The same copy of a member no longer than its packed bytes (count <= the packed size),
// from a source read in pieces into a sink: what CopyStoredBytes produces from the bytes
// the source gives, those it lacks being zeros. Returns false when the sink refused a
// chunk; written counts what it took.
bool CopyStoredToSink(LHAEngineContext& e, const LHAPackedSource& source, uint64_t count,
                      const LHAOutputSink& sink, uint64_t& written);

}  // namespace corvane
