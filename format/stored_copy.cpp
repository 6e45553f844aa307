// Chunked stored copy. The source's delivered count is deliberately not examined: a
// short source shows up as a CRC mismatch at the caller, never as a short output.
#include "format/stored_copy.h"

#include "format/crc16.h"

namespace corvane {

int32_t CopyStored(MemoryFile& source, MemoryFile& sink, int32_t count) {
    runningCrc = 0;
    uint8_t chunkBuffer[kStoredChunkBytes] = {};
    int32_t copied = 0;
    while (count > 0) {
        const uint32_t chunk = static_cast<uint32_t>(count) < kStoredChunkBytes
                                   ? static_cast<uint32_t>(count)
                                   : kStoredChunkBytes;
        source.Read(chunkBuffer, chunk);
        sink.Write(chunkBuffer, chunk);
        AddBytesToCrc(chunkBuffer, chunk);
        copied += static_cast<int32_t>(chunk);
        count -= static_cast<int32_t>(chunk);
    }
    return copied;
}

}  // namespace corvane
