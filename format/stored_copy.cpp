// Chunked stored copy. The source's delivered count is deliberately not examined: a
// short source shows up as a CRC mismatch at the caller, never as a short output.
#include "format/stored_copy.h"

#include <cstring>

#include "format/crc16.h"
#include "format/engine_context.h"

namespace corvane {

namespace {

// The chunk loop of both copies: fill(buffer, position, chunk) leaves in the buffer what
// a read delivers (and keeps what it does not), emit(buffer, position, chunk) writes it.
// Returns the number of bytes copied.
template <class Fill, class Emit>
int32_t CopyInChunks(LHAEngineContext& e, int32_t count, Fill fill, Emit emit) {
    e.runningCrc = 0;
    uint8_t chunkBuffer[kStoredChunkBytes] = {};
    uint64_t position = 0;
    while (count > 0) {
        const uint32_t chunk = static_cast<uint32_t>(count) < kStoredChunkBytes
                                   ? static_cast<uint32_t>(count)
                                   : kStoredChunkBytes;
        fill(chunkBuffer, position, chunk);
        emit(chunkBuffer, position, chunk);
        AddBytesToCrc(e, chunkBuffer, chunk);
        position += chunk;
        count -= static_cast<int32_t>(chunk);
    }
    return static_cast<int32_t>(position);
}

}  // namespace

int32_t CopyStored(LHAEngineContext& e, MemoryFile& source, MemoryFile& sink, int32_t count) {
    return CopyInChunks(
        e, count, [&](uint8_t* buffer, uint64_t, uint32_t chunk) { source.Read(buffer, chunk); },
        [&](const uint8_t* buffer, uint64_t, uint32_t chunk) { sink.Write(buffer, chunk); });
}

void CopyStoredBytes(LHAEngineContext& e, const uint8_t* bytes, uint32_t held, uint32_t packedSize,
                     uint8_t* out, int32_t count) {
    if (held > packedSize) held = packedSize;
    CopyInChunks(
        e, count,
        [&](uint8_t* buffer, uint64_t position, uint32_t chunk) {
            // What a read of the memory file delivers; the rest of the buffer stays.
            const uint64_t left = position < packedSize ? packedSize - position : 0;
            const uint32_t delivered = left < chunk ? static_cast<uint32_t>(left) : chunk;
            const uint64_t real = position < held ? held - position : 0;
            const uint32_t copied = real < delivered ? static_cast<uint32_t>(real) : delivered;
            if (copied > 0) std::memcpy(buffer, bytes + position, copied);
            if (delivered > copied) std::memset(buffer + copied, 0, delivered - copied);
        },
        [&](const uint8_t* buffer, uint64_t position, uint32_t chunk) {
            if (out != nullptr) std::memcpy(out + position, buffer, chunk);
        });
}

bool CopyStoredToSink(LHAEngineContext& e, const LHAPackedSource& source, uint64_t count,
                      const LHAOutputSink& sink, uint64_t& written) {
    e.runningCrc = 0;
    written = 0;
    uint8_t chunkBuffer[kStoredChunkBytes];
    bool ended = false;
    while (written < count) {
        const uint32_t chunk = count - written < kStoredChunkBytes
                                   ? static_cast<uint32_t>(count - written)
                                   : kStoredChunkBytes;
        uint32_t filled = 0;
        while (filled < chunk && !ended) {
            const uint32_t got = source.pull(source.context, chunkBuffer + filled, chunk - filled);
            if (got == 0) ended = true;
            filled += got < chunk - filled ? got : chunk - filled;
        }
        if (filled < chunk) std::memset(chunkBuffer + filled, 0, chunk - filled);
        AddBytesToCrc(e, chunkBuffer, chunk);
        if (!sink.write(sink.context, chunkBuffer, chunk)) return false;
        written += chunk;
    }
    return true;
}

}  // namespace corvane
