#include "automation/byte_array_file.h"

#include <cstring>
#include <memory>

#include "platform/safearray.h"

namespace corvane {

namespace {

// The bytes an input array offers: the first dimension's extent, at most what it holds.
bool InputCount(SAFEARRAY* array, uint32_t& count) {
    const int64_t extent = ByteArrayCount(array);
    if (extent < 0) return false;
    count = static_cast<uint32_t>(extent);
    return true;
}

}  // namespace

ByteArrayRead ReadByteArray(const VARIANT& value, MemoryFile& file) {
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr)
        return ByteArrayRead::kWrongType;
    SAFEARRAY* array = value.parray;
    SafeArrayData data(array);
    if (FAILED(data.Result())) return ByteArrayRead::kAccessFailed;
    uint32_t count = 0;
    if (!InputCount(array, count)) return ByteArrayRead::kNoBounds;
    file.Write(data.Get(), count);
    file.SeekToStart();
    return ByteArrayRead::kOk;
}

ByteArrayRead TakeByteArray(VARIANT& value, MemoryFile& file) {
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr)
        return ByteArrayRead::kWrongType;
    SAFEARRAY* array = value.parray;
    if (__atomic_load_n(&array->cLocks, __ATOMIC_ACQUIRE) != 0) return ReadByteArray(value, file);
    uint32_t count = 0;
    if (!InputCount(array, count)) return ByteArrayRead::kNoBounds;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return ByteArrayRead::kAccessFailed;
    // The shared bytes keep the array locked; the last holder unlocks and destroys it
    // (at once, should there be no memory to share them: the variant is empty by then).
    value.vt = VT_EMPTY;
    value.parray = nullptr;
    std::shared_ptr<uint8_t[]> bytes(static_cast<uint8_t*>(data), [array](uint8_t*) {
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
    });
    file.Adopt(std::move(bytes), count);
    return ByteArrayRead::kOk;
}

HRESULT MakeByteArray(VARIANT* result, MemoryFile& file, uint32_t count) {
    return MakeFilledByteArray(result, count, [&](void* data) {
        file.SeekToStart();
        file.Read(data, count);
    });
}


}  // namespace corvane
