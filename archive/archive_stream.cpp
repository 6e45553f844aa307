// The archive over a stream. LoadFromStream reads one header at a time from the stream's
// position on and makes an entry that keeps where its packed bytes lie (an offset and a
// length in the stream, shared by the entries of the load through one StreamSource):
// the archive is never held in memory, whatever its size, and a member is read when it
// is unpacked or saved. SaveToStream writes each member's header and then its packed
// bytes in pieces, copied from wherever they lie, never decoded.
//
// The scan keeps LoadFromMemory's rules: it stops at an end-of-archive byte or when 8 or
// fewer bytes remain, a member's packed bytes are what the stream really holds of its
// declared size, and the members found before a bad header are kept. A header is read
// into a window that starts at 4 KiB and doubles while the header runs past it, up to
// kMaxHeaderWindow: no real header comes near it, and a hostile one costs no more.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archive/archive.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/member_writer.h"
#include "archive/stream_source.h"
#include "automation/stream_argument.h"
#include "automation/string_table.h"
#include "format/header_reader.h"
#include "format/header_writer.h"
#include "format/memory_file.h"

namespace corvane {

namespace {

constexpr uint64_t kTrailingBytesIgnored = 8;
constexpr uint32_t kFirstHeaderWindow = 4u << 10;
constexpr uint32_t kMaxHeaderWindow = 1u << 20;
// The pieces a save copies packed bytes in.
constexpr uint32_t kSavePieceBytes = 64u << 10;
constexpr uint8_t kEndOfArchive = 0;

struct ScanResult {
    uint32_t message = 0;          // 0, or the message of the failure that stopped the scan
    HRESULT streamFailure = S_OK;  // a failure of the stream itself
};

// Makes one entry per member header from `at` to `end` of the source's stream.
ScanResult ScanStream(const std::shared_ptr<StreamSource>& source, uint64_t at, uint64_t end,
                      std::vector<ComPtr<LHAFileObject>>& found) {
    ScanResult result;
    while (end - at > kTrailingBytesIgnored) {
        const uint64_t left = end - at;
        uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(left, kFirstHeaderWindow));
        LHAHeader record;
        uint64_t headerLength = 0;
        for (;;) {
            std::shared_ptr<uint8_t[]> bytes(new uint8_t[window]);
            uint32_t read = 0;
            const HRESULT hr = source->ReadAt(at, bytes.get(), window, read);
            if (FAILED(hr)) {
                result.streamFailure = hr;
                return result;
            }
            MemoryFile file;
            file.Adopt(bytes, read);
            record = LHAHeader{};
            const bool ok = ReadHeader(file, record);
            // A header that reached the window's end may run on beyond it.
            const bool cut = read == window && window < left && window < kMaxHeaderWindow &&
                             (!ok || file.GetPosition() == read);
            if (cut) {
                window = static_cast<uint32_t>(
                    std::min<uint64_t>({left, uint64_t{window} * 2, kMaxHeaderWindow}));
                continue;
            }
            if (!ok) {
                if (record.headerSize != kEndOfArchiveMark) result.message = kMsgScanFailed;
                return result;
            }
            headerLength = file.GetPosition();
            break;
        }

        LHAFileObject* created = nullptr;
        if (FAILED(LHAFileObject::CreateInstance(&created))) throw std::bad_alloc();
        ComPtr<LHAFileObject> entry(created);
        const uint64_t packedAt = at + headerLength;
        const uint64_t held = std::min<uint64_t>(end - packedAt, record.packedSize);
        entry->header = record;
        entry->packedLength = record.packedSize;
        entry->packedSource = source;
        entry->packedOffset = packedAt;
        entry->sourceHeld = held;
        found.push_back(std::move(entry));
        at = packedAt + held;
    }
    return result;
}

// Writes all count bytes; a stream that takes none is full.
HRESULT WriteAll(ISequentialStream* stream, const uint8_t* bytes, uint64_t count) {
    while (count != 0) {
        const ULONG piece = static_cast<ULONG>(std::min<uint64_t>(count, 1u << 30));
        ULONG written = 0;
        const HRESULT hr = stream->Write(bytes, piece, &written);
        if (FAILED(hr)) return hr;
        if (written == 0 || written > piece) return STG_E_MEDIUMFULL;
        bytes += written;
        count -= written;
    }
    return S_OK;
}

// One member of a save, as it was when the save began.
struct SavedMember {
    LHAHeader header;
    PackedCursor packed;
    uint64_t packedLength;
};

}  // namespace

HRESULT CLHAArchive::LoadFromStream(VARIANT* Stream) {
    ComPtr<IStream> stream;
    const HRESULT taken = StreamArgument(Stream, IID_IStream, reinterpret_cast<void**>(&stream));
    if (FAILED(taken)) {
        ReportError(CLSID_LHAArchive, "LoadFromStream needs a seekable stream (IStream)");
        return taken;
    }
    // The archive runs from the stream's position to its end.
    ULARGE_INTEGER start{}, end{};
    HRESULT hr = stream->Seek({0}, STREAM_SEEK_CUR, &start);
    if (SUCCEEDED(hr)) hr = stream->Seek({0}, STREAM_SEEK_END, &end);
    if (SUCCEEDED(hr))
        hr = stream->Seek({static_cast<LONGLONG>(start.QuadPart)}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr) || end.QuadPart < start.QuadPart) {
        ReportError(CLSID_LHAArchive, "The archive's stream could not be read");
        return FAILED(hr) ? hr : E_FAIL;
    }

    std::vector<ComPtr<LHAFileObject>> found;
    ScanResult scan;
    try {
        const auto source = std::make_shared<StreamSource>(stream);
        scan = ScanStream(source, start.QuadPart, end.QuadPart, found);
    } catch (const std::bad_alloc&) {
        scan.message = kMsgUnhandledException;
    }
    if (FAILED(scan.streamFailure)) {
        AppendLoaded(found, 0);
        EntryListLock lock;
        lastErrorText = "The archive's stream could not be read";
        ReportError(CLSID_LHAArchive, lastErrorText.c_str());
        return scan.streamFailure;
    }
    return AppendLoaded(found, scan.message);
}

HRESULT CLHAArchive::SaveToStream(VARIANT* Stream) {
    ComPtr<ISequentialStream> stream;
    HRESULT hr = StreamArgument(Stream, IID_ISequentialStream, reinterpret_cast<void**>(&stream));
    if (FAILED(hr)) {
        ReportError(CLSID_LHAArchive,
                    "SaveToStream needs a stream (ISequentialStream) to write to");
        return hr;
    }
    try {
        // The members as they are now; the writing runs without the lock, each member's
        // packed bytes kept alive by its cursor.
        std::vector<SavedMember> members;
        {
            EntryListLock lock;
            members.reserve(entries.size());
            for (const auto& entry : entries)
                members.push_back({entry->header, entry->PackedBytesLocked(), entry->packedLength});
        }
        // Packed bytes read from the stream being written would be overwritten first.
        const ComPtr<IUnknown> destination = IdentityOf(stream.Get());
        for (const SavedMember& member : members) {
            if (member.packed.source != nullptr &&
                IdentityOf(member.packed.source->Stream()) == destination) {
                ReportError(CLSID_LHAArchive,
                            "An archive cannot be saved into the stream its members lie in");
                return E_INVALIDARG;
            }
        }
        if (members.empty()) return S_OK;  // as SaveToMemory: nothing at all
        // As SaveToMemory, a member whose archive ended before its packed bytes cannot be
        // written whole, and nothing is written.
        for (const SavedMember& member : members) {
            if (member.packed.held < member.packedLength) {
                ReportError(CLSID_LHAArchive, DamagedMemberText(member.header).c_str());
                return E_FAIL;
            }
        }

        std::unique_ptr<uint8_t[]> piece(new uint8_t[kSavePieceBytes]);
        for (SavedMember& member : members) {
            MemoryFile headerBytes;
            WriteHeader(headerBytes, member.header);
            const uint32_t headerLength = static_cast<uint32_t>(headerBytes.GetLength());
            headerBytes.SeekToStart();
            std::unique_ptr<uint8_t[]> header(new uint8_t[headerLength]);
            headerBytes.Read(header.get(), headerLength);
            hr = WriteAll(stream.Get(), header.get(), headerLength);
            // The packed bytes, every one of them held (checked above), in pieces.
            uint64_t written = 0;
            while (SUCCEEDED(hr) && written < member.packedLength) {
                const uint32_t room = static_cast<uint32_t>(
                    std::min<uint64_t>(kSavePieceBytes, member.packedLength - written));
                const uint32_t n = member.packed.Pull(piece.get(), room);
                if (FAILED(member.packed.failure) || n == 0) {
                    // The source failed, or has shrunk since it was loaded.
                    ReportError(CLSID_LHAArchive, "The archive's stream could not be read");
                    return FAILED(member.packed.failure) ? member.packed.failure : E_FAIL;
                }
                hr = WriteAll(stream.Get(), piece.get(), n);
                written += n;
            }
            if (FAILED(hr)) break;
        }
        if (SUCCEEDED(hr)) hr = WriteAll(stream.Get(), &kEndOfArchive, 1);
        if (FAILED(hr)) {
            ReportError(CLSID_LHAArchive, "The stream refused the archive's bytes");
            return hr;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        ReportError(CLSID_LHAArchive, kMsgUnhandledException);
        return E_FAIL;
    }
}

}  // namespace corvane
