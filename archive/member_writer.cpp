// The headers are written first into one memory file, so the total size is known before
// the result is made and the members are copied into it once, with no intermediate copy
// of the packed bytes.
#include "archive/member_writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "automation/byte_array.h"
#include "format/header_writer.h"
#include "format/memory_file.h"

namespace corvane {

namespace {

constexpr uint64_t kMaxByteArrayBytes = 0x7FFFFFFF;
// The end-of-archive mark. libarchive (bsdtar) reads past a compressed member's packed
// bytes and refuses a last member that nothing follows, so every save ends with it.
constexpr uint8_t kEndOfArchive = 0;

}  // namespace

HRESULT SaveMembers(VARIANT* result, CLHAFile* const* entries, size_t count) {
    VariantClear(result);
    try {
        MemoryFile headers;
        std::vector<uint32_t> headerEnds(count);
        uint64_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            WriteHeader(headers, entries[i]->header);
            headerEnds[i] = static_cast<uint32_t>(headers.GetLength());
            total += entries[i]->packedLength;
            if (headers.GetLength() + total + 1 > kMaxByteArrayBytes) return E_OUTOFMEMORY;
        }
        total += headers.GetLength() + 1;

        std::unique_ptr<uint8_t[]> headerBytes(new uint8_t[headers.GetLength() + 1]);
        headers.SeekToStart();
        headers.Read(headerBytes.get(), static_cast<uint32_t>(headers.GetLength()));
        headers.Close();

        HRESULT readFailure = S_OK;
        const HRESULT made =
            MakeFilledByteArray(result, static_cast<uint32_t>(total), [&](uint8_t* out) {
                uint32_t headerStart = 0;
                for (size_t i = 0; i < count; ++i) {
                    const CLHAFile& entry = *entries[i];
                    const uint32_t headerLength = headerEnds[i] - headerStart;
                    std::memcpy(out, headerBytes.get() + headerStart, headerLength);
                    out += headerLength;
                    headerStart = headerEnds[i];
                    // Each member lies within the array's total, which fits 32 bits. Its
                    // packed bytes come from memory or from the stream it was loaded from.
                    const uint32_t length = static_cast<uint32_t>(entry.packedLength);
                    PackedCursor packed = entry.PackedBytesLocked();
                    uint32_t held = 0;
                    while (held < length) {
                        const uint32_t n = packed.Pull(out + held, length - held);
                        if (n == 0) break;
                        held += n;
                    }
                    if (FAILED(packed.failure)) readFailure = packed.failure;
                    std::memset(out + held, 0, length - held);
                    out += length;
                }
                *out = kEndOfArchive;
            });
        if (SUCCEEDED(made) && FAILED(readFailure)) {
            VariantClear(result);
            return readFailure;
        }
        return made;
    } catch (const std::bad_alloc&) {
        VariantClear(result);
        return E_OUTOFMEMORY;
    }
}

}  // namespace corvane
