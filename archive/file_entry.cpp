// The entry's properties and Unpack. The properties take the entry-list lock, as they read
// fields that other methods may change; Unpack takes it only to read the member, and
// decodes on the calling thread's engine records, so unpacks run in parallel.
#include "archive/file_entry.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "archive/date_stamp.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/member_method.h"
#include "platform/code_page.h"
#include "platform/safearray.h"

namespace corvane {

namespace {

HRESULT SetString(VARIANT* result, const std::string& text) {
    BSTR value = SysAllocStringFromNarrow(text);
    if (value == nullptr) return E_OUTOFMEMORY;
    result->vt = VT_BSTR;
    result->bstrVal = value;
    return S_OK;
}

void SetLong(VARIANT* result, uint32_t value) {
    result->vt = VT_I4;
    result->lVal = static_cast<LONG>(value);
}

}  // namespace

HRESULT CLHAFile::InternalQueryInterface(REFIID iid, void** object) {
    if (AnswersWithDual<ILHAFile>(iid)) {
        *object = static_cast<ILHAFile*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CLHAFile::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsDualInterfaceOf<ILHAFile>(iid) ? S_OK : S_FALSE;
}

HRESULT CLHAFile::get_FileName(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    return SetString(pVal, header.name);
}

HRESULT CLHAFile::get_PackMethod(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    // The five identifier characters as a C string: it ends at a NUL among them, so a new
    // entry's all-zero identifier gives "".
    return SetString(pVal, std::string(header.methodId, strnlen(header.methodId, 5)));
}

HRESULT CLHAFile::get_PackedSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetLong(pVal, header.packedSize);
    return S_OK;
}

HRESULT CLHAFile::get_OriginalSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetLong(pVal, header.originalSize);
    return S_OK;
}

HRESULT CLHAFile::get_DateStamp(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    pVal->vt = VT_DATE;
    pVal->date = MemberDate(header);
    return S_OK;
}

HRESULT CLHAFile::Unpack(VARIANT* ByteArray) {
    if (ByteArray == nullptr) return E_POINTER;
    VariantClear(ByteArray);
    try {
        return UnpackLocked(ByteArray);
    } catch (const std::bad_alloc&) {
        VariantClear(ByteArray);
        ReportError(CLSID_LHAFile, kMsgUnhandledException);
        return E_FAIL;
    }
}

HRESULT CLHAFile::UnpackLocked(VARIANT* ByteArray) {
    // The member as it is now; the decode itself runs without the lock, on this thread's
    // engine records, and keeps the packed bytes alive through its own reference.
    LHAHeader member;
    std::shared_ptr<uint8_t[]> store;
    LHAPackedBytes packed{};
    {
        EntryListLock lock;
        member = header;
        store = packedStore;
        packed = {packedData, packedData == nullptr ? 0 : packedHeld, header.packedSize};
        if (packed.held > packedLength) packed.held = packedLength;
    }
    const uint32_t originalSize = member.originalSize;
    const int32_t method = MemberMethod(member);
    // A directory member has no data: its result is an empty array.
    if (method == kMethodLhd) {
        const HRESULT made = MakeByteArray(ByteArray, nullptr, 0);
        if (made == E_OUTOFMEMORY) throw std::bad_alloc();
        return made;
    }
    // A byte array holds at most 2^31 - 1 elements with its lower bound of 1.
    if (originalSize > static_cast<uint32_t>(std::numeric_limits<LONG>::max()))
        throw std::bad_alloc();

    PrepareCrc16Table();
    LHAEngineContext& engine = ThreadEngineContext();
    const bool checked = member.crcPresent == 1;
    const bool stored = !IsDecodedMethod(method);
    // A stored member whose bytes the archive does not hold is mostly zeros: its CRC is
    // checked before its result is allocated.
    if (stored && checked && packed.held < originalSize &&
        StoredMemberCrc(engine, packed, originalSize) != member.crc) {
        ReportError(CLSID_LHAFile, kMsgCrcError);
        return E_FAIL;
    }

    // Decoded straight into the array handed back, which every decode fills whole (a
    // damaged stream that stops early loses the array).
    SAFEARRAY* array = SafeArrayCreateBytesToFill(1, originalSize);
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        throw std::bad_alloc();
    }
    uint16_t crc = 0;
    const DecodeOutcome outcome =
        DecodeMember(engine, packed, static_cast<uint8_t*>(data), originalSize, method, crc);
    SafeArrayUnaccessData(array);
    if (outcome == DecodeOutcome::kDamaged || (checked && crc != member.crc)) {
        SafeArrayDestroy(array);
        ReportError(CLSID_LHAFile, kMsgCrcError);
        return E_FAIL;
    }
    ByteArray->vt = VT_ARRAY | VT_UI1;
    ByteArray->parray = array;
    return S_OK;
}

}  // namespace corvane
