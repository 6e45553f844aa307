// The headers are written first into one memory file, so the total size is known before
// the result is made and the members are copied into it once, with no intermediate copy
// of the packed bytes. Every member is checked before anything is made: a save either
// writes every member whole or writes nothing.
#include "archive/member_writer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/header_writer.h"
#include "format/memory_file.h"

namespace corvane {

namespace {

constexpr uint64_t kMaxByteArrayBytes = 0x7FFFFFFF;
// The end-of-archive mark. libarchive (bsdtar) reads past a compressed member's packed
// bytes and refuses a last member that nothing follows, so an archive ends with it.
constexpr uint8_t kEndOfArchive = 0;

HRESULT Refuse(HRESULT hr, std::string* problem, const std::string& text) {
    if (problem != nullptr) *problem = text;
    return hr;
}

}  // namespace

std::string DamagedMemberText(const LHAHeader& header) {
    const char* format = LoadMessageString(kMsgMemberDamaged);
    const int length = std::snprintf(nullptr, 0, format, header.name.c_str());
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, header.name.c_str());
    return text;
}

HRESULT SaveMembers(VARIANT* result, CLHAFile* const* entries, size_t count, SaveEnd end,
                    std::string* problem) {
    VariantClear(result);
    const uint64_t endBytes = end == SaveEnd::kEndOfArchive ? 1 : 0;
    try {
        for (size_t i = 0; i < count; ++i) {
            const CLHAFile& entry = *entries[i];
            if (entry.PackedBytesLocked().held < entry.packedLength)
                return Refuse(E_FAIL, problem, DamagedMemberText(entry.header));
        }
        MemoryFile headers;
        std::vector<uint32_t> headerEnds(count);
        uint64_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            WriteHeader(headers, entries[i]->header);
            headerEnds[i] = static_cast<uint32_t>(headers.GetLength());
            total += entries[i]->packedLength;
            if (headers.GetLength() + total + endBytes > kMaxByteArrayBytes)
                return Refuse(E_FAIL, problem, LoadMessageString(kMsgSaveTooLarge));
        }
        total += headers.GetLength() + endBytes;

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
                    // Held whole (checked above), and within the array's total, which
                    // fits 32 bits; in memory, or in the stream the member was loaded from.
                    const uint32_t length = static_cast<uint32_t>(entry.packedLength);
                    PackedCursor packed = entry.PackedBytesLocked();
                    uint32_t held = 0;
                    while (held < length) {
                        const uint32_t n = packed.Pull(out + held, length - held);
                        if (n == 0) break;
                        held += n;
                    }
                    if (FAILED(packed.failure))
                        readFailure = packed.failure;
                    else if (held < length)
                        readFailure = E_FAIL;  // the stream has shrunk
                    out += length;
                }
                if (endBytes != 0) *out = kEndOfArchive;
            });
        if (FAILED(made)) return Refuse(made, problem, LoadMessageString(kMsgOutOfMemory));
        if (FAILED(readFailure)) {
            VariantClear(result);
            return Refuse(readFailure, problem, "The archive's stream could not be read");
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        VariantClear(result);
        return Refuse(E_OUTOFMEMORY, problem, LoadMessageString(kMsgOutOfMemory));
    }
}

}  // namespace corvane
