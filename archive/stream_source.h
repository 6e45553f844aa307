// Packed bytes that lie outside memory: the stream an archive was loaded from
// (LoadFromStream), shared by the entries of that load, each of which keeps only where its
// packed bytes lie (an offset and a length). The source keeps the stream alive as long as
// an entry of it does, and reads one piece at a time, under its own lock: the stream has
// one position and entries of one load unpack on many threads.
//
// PackedCursor walks one member's packed bytes wherever they lie (in memory or in a
// source) for the streaming decode, and copies them for a save.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "format/codec_driver.h"
#include "platform/stream.h"
#include "platform/unknown.h"

namespace corvane {

class StreamSource {
  public:
    explicit StreamSource(ComPtr<IStream> stream) : stream_(std::move(stream)) {}
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Reads up to count bytes at offset into `into`; read receives how many (fewer where
    // the stream ends). The stream's own failure otherwise.
    HRESULT ReadAt(uint64_t offset, uint8_t* into, uint32_t count, uint32_t& read);

    // The stream's object (its identity, for telling a save over it from one elsewhere).
    IStream* Stream() const { return stream_.Get(); }

  private:
    std::mutex lock_;
    ComPtr<IStream> stream_;
};

// One member's packed bytes: `held` of them at bytes (memory) or at offset in source.
// Pulled in order; a failing read ends the bytes early and is kept in failure.
struct PackedCursor {
    std::shared_ptr<uint8_t[]> store;  // keeps bytes alive
    const uint8_t* bytes = nullptr;
    std::shared_ptr<StreamSource> source;
    uint64_t offset = 0;
    uint64_t held = 0;
    HRESULT failure = S_OK;

    // Copies up to room of the next packed bytes to `to`; how many, 0 at their end.
    uint32_t Pull(uint8_t* to, uint32_t room);

    // The source of packed bytes the streaming decode pulls from.
    LHAPackedSource AsPackedSource() {
        return {[](void* self, uint8_t* to, uint32_t room) {
                    return static_cast<PackedCursor*>(self)->Pull(to, room);
                },
                this};
    }
};

}  // namespace corvane
