// The entry's Pack, PackWith and SaveToMemory. Pack compresses a byte array into the
// entry as -lh5- (PackWith as -lh5-, -lh6- or -lh7- at a chosen level), or stores it as
// -lh0- when packing does not make it smaller, and stamps it with the time of packing.
// It reads the input where it lies, in the caller's locked array, and commits the new header and
// packed bytes only once everything has succeeded: a Pack that fails leaves the entry
// as it was.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/file_entry.h"
#include "archive/member_writer.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/memory_file.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

// The stored copy counts in 32-bit signed numbers, and a byte array with lower bound 1
// holds at most 2^31 - 1 bytes.
constexpr int64_t kMaxPackBytes = std::numeric_limits<int32_t>::max();

constexpr uint8_t kArchiveAttribute = 0x20;
constexpr uint16_t kFileTypeBits = 0170000;
constexpr uint16_t kRegularFileType = 0100000;

HRESULT Fail(uint32_t messageId) {
    ReportError(CLSID_LHAFile, messageId);
    return E_FAIL;
}

}  // namespace

bool PackRequestOf(const VARIANT* Method, const VARIANT* Level, LHAPackRequest& request) {
    const auto missing = [](const VARIANT* v) {
        return v == nullptr || v->vt == VT_EMPTY || v->vt == VT_ERROR;
    };
    request = LHAPackRequest{};
    if (!missing(Method)) {
        if (Method->vt == VT_BSTR) {
            std::string id;
            try {
                id = NarrowFromBstr(Method->bstrVal);
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (char& c : id) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            if (id == "-lh5-") request.method = kMethodLh5;
            else if (id == "-lh6-") request.method = kMethodLh6;
            else if (id == "-lh7-") request.method = kMethodLh7;
            else return false;
        } else {
            Variant number;
            if (FAILED(VariantChangeType(&number, Method, 0, VT_I4))) return false;
            if (number.lVal == 5) request.method = kMethodLh5;
            else if (number.lVal == 6) request.method = kMethodLh6;
            else if (number.lVal == 7) request.method = kMethodLh7;
            else return false;
        }
    }
    if (!missing(Level)) {
        Variant number;
        if (FAILED(VariantChangeType(&number, Level, 0, VT_I4))) return false;
        if (!IsPackLevel(number.lVal)) return false;
        request.level = number.lVal;
    }
    return true;
}

HRESULT CLHAFile::Pack(VARIANT* ByteArray, VARIANT* PackedByteArray) {
    return PackWith(ByteArray, nullptr, nullptr, PackedByteArray);
}

HRESULT CLHAFile::PackWith(VARIANT* ByteArray, VARIANT* Method, VARIANT* Level,
                           VARIANT* PackedByteArray) {
    if (ByteArray == nullptr || PackedByteArray == nullptr) return E_POINTER;
    LHAPackRequest request;
    if (!PackRequestOf(Method, Level, request)) return E_INVALIDARG;  // nothing consumed
    VariantClear(PackedByteArray);
    if (ByteArray->vt != (VT_ARRAY | VT_UI1) || ByteArray->parray == nullptr)
        return Fail(kMsgNeedsByteArray);

    HRESULT hr;
    {
        SafeArrayData data(ByteArray->parray);
        if (FAILED(data.Result())) return Fail(kMsgArrayAccessFailed);
        const int64_t count = ByteArrayCount(ByteArray->parray);
        if (count < 0) return Fail(kMsgArrayAccessFailed);
        if (count > kMaxPackBytes) {
            hr = Fail(kMsgUnhandledException);
        } else {
            try {
                hr = PackLocked(static_cast<const uint8_t*>(data.Get()),
                                static_cast<uint32_t>(count), request, PackedByteArray);
            } catch (const std::bad_alloc&) {
                VariantClear(PackedByteArray);
                hr = Fail(kMsgUnhandledException);
            }
        }
    }
    VariantClear(ByteArray);  // consumed once accepted, whether packing succeeded or not
    return hr;
}

HRESULT CLHAFile::PackLocked(const uint8_t* bytes, uint32_t count, const LHAPackRequest& request,
                             VARIANT* PackedByteArray) {
    // What packing sets; every other field of the header (the name above all) is kept.
    char methodId[6] = "-lh5-";
    uint16_t crc = 0;
    uint32_t originalSize = 0, packedSize = 0;
    const int64_t now = CurrentUnixTime();

    std::unique_ptr<uint8_t[]> packed;
    if (count != 0) {
        PrepareCrc16Table();
        LHAEngineContext& engine = ThreadEngineContext();
        {
            MemoryFile output;
            crc = EncodeMember(engine, bytes, count, output, request, originalSize, packedSize,
                               methodId);
            if (packedSize < originalSize) {
                packed.reset(new uint8_t[packedSize]);
                output.SeekToStart();
                output.Read(packed.get(), packedSize);
            }
        }
        if (packed == nullptr) {  // packing did not make it smaller: stored
            packed.reset(new uint8_t[count]);
            crc = StoreBytes(engine, bytes, count, packed.get());
            originalSize = packedSize = count;
            std::memcpy(methodId, "-lh0-", 6);
        }
        if (MakeByteArray(PackedByteArray, packed.get(), packedSize) != S_OK)
            throw std::bad_alloc();
    }

    // Nothing has changed so far; now the header and the packed bytes change together,
    // under the lock that guards the entries' fields (the encoder's records are this
    // thread's own and need none).
    EntryListLock lock;
    CommitPacked(methodId, crc, originalSize, packedSize, std::move(packed), now);
    return S_OK;
}

void CLHAFile::CommitPacked(const char* methodId, uint16_t crc, uint64_t originalSize,
                            uint64_t packedSize, std::unique_ptr<uint8_t[]> packed, int64_t now) {
    header.crcPresent = 1;
    header.crc = crc;
    // A name with folders is saved with a level-2 header, whose directory field every
    // reader takes; any other keeps level 1.
    header.level = header.name.find('/') != std::string::npos ? 2 : 1;
    // Level 2's attribute byte is 0x20 in what LHa writes, and some readers take a
    // level-2 header for one only with it.
    if (header.level == 2 && header.attribute == 0) header.attribute = kArchiveAttribute;
    SetRecordTime(header, now, false);
    // What was a folder or a link is a file now: its mode, where it has one, says so.
    header.linkTarget.clear();
    if ((header.unixFields & kUnixModeField) && (header.unixPermissions & kFileTypeBits) != 0 &&
        (header.unixPermissions & kFileTypeBits) != kRegularFileType)
        header.unixPermissions =
            static_cast<uint16_t>((header.unixPermissions & ~kFileTypeBits) | kRegularFileType);
    header.originalSize = originalSize;
    header.packedSize = packedSize;
    std::memcpy(header.methodId, methodId, 6);
    packedStore = std::shared_ptr<uint8_t[]>(packed.release());
    packedData = packedStore.get();
    packedLength = packedSize;
    packedHeld = static_cast<uint32_t>(packedSize);
    packedSource = nullptr;
    packedOffset = sourceHeld = 0;
}

HRESULT CLHAFile::SaveToMemory(VARIANT* DestinationByteArray) {
    if (DestinationByteArray == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(DestinationByteArray);
    // An entry with no packed bytes saves nothing, but a folder or link member, which is
    // its header alone.
    if (packedLength == 0 && std::memcmp(header.methodId, "-lhd-", 5) != 0) return S_OK;
    CLHAFile* self = this;
    std::string problem;
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = SaveMembers(DestinationByteArray, &self, 1, SaveEnd::kFragment, &problem);
    } catch (const std::bad_alloc&) {
        problem.clear();
    }
    if (SUCCEEDED(hr)) return S_OK;
    if (problem.empty()) return Fail(kMsgOutOfMemory);
    ReportError(CLSID_LHAFile, problem.c_str());
    return E_FAIL;
}

}  // namespace corvane
