#include "archive/stream_source.h"

#include <cstring>

namespace corvane {

HRESULT StreamSource::ReadAt(uint64_t offset, uint8_t* into, uint32_t count, uint32_t& read) {
    read = 0;
    std::lock_guard<std::mutex> hold(lock_);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    HRESULT hr = stream_->Seek({static_cast<LONGLONG>(offset)}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    // A stream may deliver a read in parts; it has ended once a read brings nothing.
    while (read < count) {
        ULONG got = 0;
        hr = stream_->Read(into + read, count - read, &got);
        if (FAILED(hr)) return hr;
        if (got == 0 || got > count - read) break;
        read += got;
    }
    return S_OK;
}

uint32_t PackedCursor::Pull(uint8_t* to, uint32_t room) {
    const uint32_t n = held < room ? static_cast<uint32_t>(held) : room;
    if (n == 0 || FAILED(failure)) return 0;
    uint32_t got = n;
    if (source == nullptr) {
        std::memcpy(to, bytes + offset, n);
    } else {
        const HRESULT hr = source->ReadAt(offset, to, n, got);
        if (FAILED(hr)) {
            failure = hr;
            return 0;
        }
    }
    offset += got;
    held -= got;
    // A stream that ended early has nothing more: the rest reads as zeros.
    if (got < n) held = 0;
    return got;
}

}  // namespace corvane
