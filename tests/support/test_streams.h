// Streams for the stream members' tests: the platform's memory stream read back whole,
// and sequential streams that only read or only write, deliver in odd small pieces, or
// fail after a number of bytes, so that every path that asks a stream twice is taken.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/stream.h"
#include "support/corpus.h"

namespace corvane::test {

// A new memory stream holding bytes, positioned at its start.
inline ComPtr<IStream> MemoryStreamOf(const Bytes& bytes) {
    ComPtr<IStream> stream;
    if (FAILED(CreateMemoryStream(&stream))) return nullptr;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Everything a stream holds, from its start.
inline Bytes StreamBytes(IStream* stream) {
    ULARGE_INTEGER end{};
    stream->Seek({0}, STREAM_SEEK_END, &end);
    stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    Bytes bytes(static_cast<size_t>(end.QuadPart));
    ULONG read = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}

// An ISequentialStream (and nothing more: it cannot seek) over bytes to read, or
// collecting what is written. Reads deliver at most `piece` bytes and writes take at
// most `piece`; after failAfter bytes every call fails with STG_E_READFAULT or
// STG_E_WRITEFAULT.
class SequentialStream final : public ISequentialStream {
  public:
    explicit SequentialStream(Bytes source = {}, ULONG piece = 1000,
                              uint64_t failAfter = UINT64_MAX)
        : bytes(std::move(source)), piece_(piece), failAfter_(failAfter) {}

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISequentialStream) {
            *object = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG CORVANE_STDCALL AddRef() override { return ++references_; }
    ULONG CORVANE_STDCALL Release() override { return --references_; }  // lives on the stack

    HRESULT CORVANE_STDCALL Read(void* into, ULONG count, ULONG* read) override {
        *read = 0;
        if (position_ >= failAfter_) return STG_E_READFAULT;
        const size_t n = std::min<size_t>({count, piece_, bytes.size() - position_});
        if (n != 0) std::memcpy(into, bytes.data() + position_, n);
        position_ += n;
        *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT CORVANE_STDCALL Write(const void* from, ULONG count, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (bytes.size() >= failAfter_) return STG_E_WRITEFAULT;
        const size_t n = std::min<size_t>(count, piece_);
        const uint8_t* p = static_cast<const uint8_t*>(from);
        bytes.insert(bytes.end(), p, p + n);
        if (written != nullptr) *written = static_cast<ULONG>(n);
        return S_OK;
    }

    // The bytes read from, or those written.
    Bytes bytes;

  private:
    std::atomic<ULONG> references_{1};
    size_t position_ = 0;
    ULONG piece_;
    uint64_t failAfter_;
};

// A variant holding a stream as a client passes one.
inline Variant StreamArg(IUnknown* stream) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = stream;
    stream->AddRef();
    return v;
}

}  // namespace corvane::test
