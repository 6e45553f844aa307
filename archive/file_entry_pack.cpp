// The entry's Pack and SaveToMemory. Pack compresses a byte array into the entry as
// -lh5-, or stores it as -lh0- when packing does not make it smaller. It reads the
// input where it lies, in the caller's locked array, and commits the new header and
// packed bytes only once everything has succeeded: a Pack that fails leaves the entry
// as it was.
#include <cstring>
#include <limits>
#include <new>

#include "archive/dos_clock.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/file_entry.h"
#include "archive/member_writer.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/memory_file.h"

namespace corvane {

namespace {

// The stored copy counts in 32-bit signed numbers, and a byte array with lower bound 1
// holds at most 2^31 - 1 bytes.
constexpr int64_t kMaxPackBytes = std::numeric_limits<int32_t>::max();

HRESULT Fail(uint32_t messageId) {
    ReportError(CLSID_LHAFile, messageId);
    return E_FAIL;
}

}  // namespace

HRESULT CLHAFile::Pack(VARIANT* ByteArray, VARIANT* PackedByteArray) {
    if (ByteArray == nullptr || PackedByteArray == nullptr) return E_POINTER;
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
                                static_cast<uint32_t>(count), PackedByteArray);
            } catch (const std::bad_alloc&) {
                VariantClear(PackedByteArray);
                hr = Fail(kMsgUnhandledException);
            }
        }
    }
    VariantClear(ByteArray);  // consumed once accepted, whether packing succeeded or not
    return hr;
}

HRESULT CLHAFile::PackLocked(const uint8_t* bytes, uint32_t count, VARIANT* PackedByteArray) {
    // What packing sets; every other field of the header (the name above all) is kept.
    char methodId[6] = "-lh5-";
    uint16_t crc = 0;
    uint32_t originalSize = 0, packedSize = 0;
    const uint32_t stamp = CurrentDosDateTime();

    std::unique_ptr<uint8_t[]> packed;
    if (count != 0) {
        PrepareCrc16Table();
        LHAEngineContext& engine = ThreadEngineContext();
        {
            MemoryFile output;
            crc = EncodeMember(engine, bytes, count, output, kMethodLh5, originalSize, packedSize,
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
    header.crcPresent = 1;
    header.crc = crc;
    header.level = 1;
    header.timeStamp = stamp;
    header.originalSize = originalSize;
    header.packedSize = packedSize;
    std::memcpy(header.methodId, methodId, sizeof methodId);
    packedStore = std::shared_ptr<uint8_t[]>(packed.release());
    packedData = packedStore.get();
    packedLength = packedHeld = packedSize;
    return S_OK;
}

HRESULT CLHAFile::SaveToMemory(VARIANT* DestinationByteArray) {
    if (DestinationByteArray == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(DestinationByteArray);
    if (packedLength == 0) return S_OK;
    CLHAFile* self = this;
    if (FAILED(SaveMembers(DestinationByteArray, &self, 1))) return Fail(kMsgUnhandledException);
    return S_OK;
}

}  // namespace corvane
