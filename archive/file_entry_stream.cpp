// The entry's streaming unpack: UnpackTo decodes the member into the caller's stream in
// chunks (the codec driver's streaming decode: a dictionary, a chunk and an input buffer,
// whatever the member's size), and Unpack of a member whose packed bytes lie in a stream
// decodes the same way into its array. The packed bytes are read where they lie, in
// memory or in the stream the archive was loaded from.
//
// UnpackTo writes what it decodes as it goes and checks the CRC only at the end, so a
// member that fails its CRC has been written whole (or as far as its damage allowed)
// before the failure is reported; the caller that must not keep bad bytes throws them
// away then. Refusals that need no decoding (a member that declares more than its packed
// bytes can make, a stored member the archive lacks bytes of) write nothing. The last is
// stricter than Unpack of a member held in memory, which makes the missing bytes zeros
// and keeps them when the CRC holds for them.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/file_entry.h"
#include "automation/stream_argument.h"
#include "automation/string_table.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/member_method.h"
#include "format/memory_file.h"
#include "platform/safearray.h"

namespace corvane {

namespace {

constexpr uint64_t kMaxByteArrayBytes = static_cast<uint64_t>(std::numeric_limits<LONG>::max());

// The caller's stream as the decode's sink: each chunk written whole, a stream that
// takes part of a chunk asked again for the rest. A failure (or a stream that takes
// nothing) stops the decode and is kept.
struct StreamSink {
    ISequentialStream* stream;
    HRESULT failure = S_OK;

    static bool Write(void* self, const uint8_t* bytes, uint32_t count) {
        StreamSink& sink = *static_cast<StreamSink*>(self);
        while (count != 0) {
            ULONG written = 0;
            const HRESULT hr = sink.stream->Write(bytes, count, &written);
            if (FAILED(hr) || written == 0 || written > count) {
                sink.failure = FAILED(hr) ? hr : STG_E_MEDIUMFULL;
                return false;
            }
            bytes += written;
            count -= written;
        }
        return true;
    }
};

// The byte array Unpack hands back, filled in order by the decode (which never hands
// on more than the member's original size).
struct ArraySink {
    uint8_t* at;
    uint64_t room;

    static bool Write(void* self, const uint8_t* bytes, uint32_t count) {
        ArraySink& sink = *static_cast<ArraySink*>(self);
        if (count > sink.room) return false;
        std::memcpy(sink.at, bytes, count);
        sink.at += count;
        sink.room -= count;
        return true;
    }
};

// The caller's stream as the encoder's source: whatever each Read brings, to the first
// read that brings nothing. A failing read ends the input and is kept.
struct StreamInput {
    ISequentialStream* stream;
    HRESULT failure = S_OK;

    static uint32_t Pull(void* self, uint8_t* to, uint32_t room) {
        StreamInput& input = *static_cast<StreamInput*>(self);
        if (FAILED(input.failure)) return 0;
        ULONG got = 0;
        const HRESULT hr = input.stream->Read(to, room, &got);
        if (FAILED(hr)) {
            input.failure = hr;
            return 0;
        }
        return got > room ? 0 : got;
    }
};

// The packed stream kept in memory, as every entry's packed bytes are.
struct MemorySink {
    MemoryFile file{64u << 10};
    bool full = false;

    static bool Write(void* self, const uint8_t* bytes, uint32_t count) {
        MemorySink& sink = *static_cast<MemorySink*>(self);
        try {
            sink.file.Write(bytes, count);
        } catch (const std::bad_alloc&) {
            sink.full = true;
            return false;
        }
        return true;
    }
};

// A stored member whose archive ended before its bytes: the missing bytes would be
// zeros, which no real member is made of, so it is damaged before anything is written
// (a cut archive may declare gigabytes).
bool StoredButCut(int32_t method, const LHAHeader& member, const PackedCursor& cursor) {
    return !IsDecodedMethod(method) && cursor.held < member.originalSize;
}

HRESULT CrcFailure() {
    ReportError(CLSID_LHAFile, kMsgCrcError);
    return E_FAIL;
}

HRESULT ReadFailure(HRESULT hr) {
    ReportError(CLSID_LHAFile, "The archive's stream could not be read");
    return hr;
}

}  // namespace

PackedCursor CLHAFile::PackedBytesLocked() const {
    PackedCursor cursor;
    if (packedSource != nullptr) {
        cursor.source = packedSource;
        cursor.offset = packedOffset;
        cursor.held = sourceHeld < packedLength ? sourceHeld : packedLength;
    } else {
        cursor.store = packedStore;
        cursor.bytes = packedData;
        cursor.held = packedData == nullptr ? 0 : packedHeld;
        if (cursor.held > packedLength) cursor.held = packedLength;
    }
    return cursor;
}

HRESULT CLHAFile::UnpackTo(VARIANT* Stream) {
    ComPtr<ISequentialStream> stream;
    const HRESULT taken =
        StreamArgument(Stream, IID_ISequentialStream, reinterpret_cast<void**>(&stream));
    if (FAILED(taken)) {
        ReportError(CLSID_LHAFile, "UnpackTo needs a stream (ISequentialStream) to write to");
        return taken;
    }

    LHAHeader member;
    PackedCursor cursor;
    {
        EntryListLock lock;
        member = header;
        cursor = PackedBytesLocked();
    }
    const int32_t method = MemberMethod(member);
    if (method == kMethodLhd) return S_OK;  // no data
    if (member.originalSize > MostOutput(method, cursor.held, member.packedSize) ||
        StoredButCut(method, member, cursor))
        return CrcFailure();

    try {
        PrepareCrc16Table();
        StreamSink sink{stream.Get()};
        const LHAPackedSource source = cursor.AsPackedSource();
        const LHAStreamOutcome done =
            DecodeMemberTo(ThreadEngineContext(), member, source, {&StreamSink::Write, &sink});
        if (FAILED(cursor.failure)) return ReadFailure(cursor.failure);
        if (done.outcome == DecodeOutcome::kStopped) {
            ReportError(CLSID_LHAFile, "The stream refused the member's bytes");
            return sink.failure;
        }
        if (done.outcome == DecodeOutcome::kDamaged || !done.crcMatches) return CrcFailure();
        return S_OK;
    } catch (const std::bad_alloc&) {
        ReportError(CLSID_LHAFile, kMsgUnhandledException);
        return E_FAIL;
    }
}

HRESULT CLHAFile::PackFromStream(ISequentialStream* stream, const LHAPackRequest& request) {
    const int64_t now = CurrentUnixTime();
    // Where a seekable stream began, to store from there a member that does not shrink.
    ComPtr<IStream> seekable;
    ULARGE_INTEGER start{};
    if (FAILED(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&seekable))) ||
        FAILED(seekable->Seek({0}, STREAM_SEEK_CUR, &start)))
        seekable = nullptr;

    PrepareCrc16Table();
    LHAEngineContext& engine = ThreadEngineContext();
    StreamInput input{stream};
    MemorySink output;
    const LHAStreamPackOutcome packed = EncodeMemberFrom(
        engine, {&StreamInput::Pull, &input}, {&MemorySink::Write, &output}, request, UINT32_MAX);
    if (FAILED(input.failure)) {
        ReportError(CLSID_LHAFile, "The stream to pack could not be read");
        return input.failure;
    }
    if (output.full) throw std::bad_alloc();
    if (packed.limitReached || packed.stopped) {
        ReportError(CLSID_LHAFile, "The member's packed form would reach 4 GiB");
        return E_FAIL;
    }

    char methodId[6];
    std::memcpy(methodId, packed.methodId, sizeof methodId);
    uint16_t crc = packed.crc;
    uint64_t packedSize = packed.packedSize;
    std::unique_ptr<uint8_t[]> bytes;
    if (packed.originalSize == 0) {
        // As Pack makes an empty member: -lh5- and no packed bytes.
        packedSize = 0;
        std::memcpy(methodId, "-lh5-", 6);
    } else if (packedSize >= packed.originalSize && seekable != nullptr &&
               packed.originalSize <= UINT32_MAX &&
               SUCCEEDED(seekable->Seek({static_cast<LONGLONG>(start.QuadPart)}, STREAM_SEEK_SET,
                                        nullptr))) {
        // Stored, as Pack stores it, read again from where the stream began.
        const uint32_t count = static_cast<uint32_t>(packed.originalSize);
        bytes.reset(new uint8_t[count]);
        uint32_t held = 0;
        while (held < count) {
            ULONG got = 0;
            const HRESULT hr = stream->Read(bytes.get() + held, count - held, &got);
            if (FAILED(hr) || got == 0 || got > count - held) break;
            held += got;
        }
        // The bytes read again must be those packed.
        if (held != count || Crc16Sliced(0, bytes.get(), count) != crc) {
            ReportError(CLSID_LHAFile, "The stream to pack could not be read again to store it");
            return E_FAIL;
        }
        packedSize = count;
        std::memcpy(methodId, "-lh0-", 6);
    }
    if (bytes == nullptr && packedSize != 0) {
        bytes.reset(new uint8_t[packedSize]);
        output.file.SeekToStart();
        output.file.Read(bytes.get(), static_cast<uint32_t>(packedSize));
    }
    output.file.Close();

    EntryListLock lock;
    CommitPacked(methodId, crc, packed.originalSize, packedSize, std::move(bytes), now);
    // Sizes beyond 32 bits are written only in level 2's 64-bit sizes field.
    if (packed.originalSize > UINT32_MAX) header.level = 2;
    return S_OK;
}

HRESULT CLHAFile::UnpackFromSource(const LHAHeader& member, PackedCursor cursor,
                                   VARIANT* ByteArray) {
    const int32_t method = MemberMethod(member);
    if (member.originalSize > MostOutput(method, cursor.held, member.packedSize) ||
        StoredButCut(method, member, cursor))
        return CrcFailure();
    if (member.originalSize > kMaxByteArrayBytes) return TooLargeForByteArray(member.originalSize);
    const uint32_t originalSize = static_cast<uint32_t>(member.originalSize);

    PrepareCrc16Table();
    SAFEARRAY* array = SafeArrayCreateBytesToFill(1, originalSize);
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        throw std::bad_alloc();
    }
    ArraySink sink{static_cast<uint8_t*>(data), originalSize};
    LHAStreamOutcome done{};
    try {
        done = DecodeMemberTo(ThreadEngineContext(), member, cursor.AsPackedSource(),
                              {&ArraySink::Write, &sink});
    } catch (...) {
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
        throw;
    }
    SafeArrayUnaccessData(array);
    if (FAILED(cursor.failure) || done.outcome != DecodeOutcome::kDone || !done.crcMatches ||
        sink.room != 0) {
        SafeArrayDestroy(array);
        return FAILED(cursor.failure) ? ReadFailure(cursor.failure) : CrcFailure();
    }
    ByteArray->vt = VT_ARRAY | VT_UI1;
    ByteArray->parray = array;
    return S_OK;
}

}  // namespace corvane
