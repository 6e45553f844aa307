// Chunked stored copy. The source's delivered count is deliberately not examined: a
// short source shows up as a CRC mismatch at the caller, never as a short output.
#include "format/stored_copy.h"

#include <cstring>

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

void CopyStoredBytes(const uint8_t* bytes, uint32_t held, uint32_t packedSize, uint8_t* out,
                     int32_t count) {
    runningCrc = 0;
    if (held > packedSize) held = packedSize;
    uint8_t chunkBuffer[kStoredChunkBytes] = {};
    uint64_t position = 0;
    while (count > 0) {
        const uint32_t chunk = static_cast<uint32_t>(count) < kStoredChunkBytes
                                   ? static_cast<uint32_t>(count)
                                   : kStoredChunkBytes;
        // What a read of the memory file delivers; the rest of the buffer stays as it was.
        const uint64_t left = position < packedSize ? packedSize - position : 0;
        const uint32_t delivered = left < chunk ? static_cast<uint32_t>(left) : chunk;
        const uint64_t real = position < held ? held - position : 0;
        const uint32_t copied = real < delivered ? static_cast<uint32_t>(real) : delivered;
        if (copied > 0) std::memcpy(chunkBuffer, bytes + position, copied);
        if (delivered > copied) std::memset(chunkBuffer + copied, 0, delivered - copied);
        if (out != nullptr) std::memcpy(out + position, chunkBuffer, chunk);
        AddBytesToCrc(chunkBuffer, chunk);
        position += chunk;
        count -= static_cast<int32_t>(chunk);
    }
}

}  // namespace corvane
