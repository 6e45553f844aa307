// The entry's properties and Unpack. Every method takes the engine lock: Unpack runs the
// decoders, and the rest read fields that the archive's methods may change.
#include "archive/file_entry.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "archive/date_stamp.h"
#include "archive/engine_lock.h"
#include "archive/error_report.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/memory_file.h"
#include "platform/code_page.h"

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
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ILHAFile) {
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
    return iid == IID_ILHAFile ? S_OK : S_FALSE;
}

HRESULT CLHAFile::get_FileName(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EngineLock lock;
    return SetString(pVal, header.name);
}

HRESULT CLHAFile::get_PackMethod(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EngineLock lock;
    // The five identifier characters as a C string: it ends at a NUL among them, so a new
    // entry's all-zero identifier gives "".
    return SetString(pVal, std::string(header.methodId, strnlen(header.methodId, 5)));
}

HRESULT CLHAFile::get_PackedSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EngineLock lock;
    SetLong(pVal, header.packedSize);
    return S_OK;
}

HRESULT CLHAFile::get_OriginalSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EngineLock lock;
    SetLong(pVal, header.originalSize);
    return S_OK;
}

HRESULT CLHAFile::get_DateStamp(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EngineLock lock;
    pVal->vt = VT_DATE;
    pVal->date = MemberDate(header);
    return S_OK;
}

HRESULT CLHAFile::Unpack(VARIANT* ByteArray) {
    if (ByteArray == nullptr) return E_POINTER;
    EngineLock lock;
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
    const uint32_t originalSize = header.originalSize;
    const int32_t method = LookUpMethod(header.methodId);
    MemoryFile sink;
    if (method != kMethodLhd) {
        // A byte array holds at most 2^31 - 1 elements with its lower bound of 1.
        if (originalSize > static_cast<uint32_t>(std::numeric_limits<LONG>::max()))
            throw std::bad_alloc();

        MemoryFile source;
        source.Write(packedData.get(), packedHeld);
        source.SetLength(packedLength);  // a tail the archive did not hold reads as zeros
        source.SeekToStart();
        PrepareCrc16Table();
        sink.SetLength(originalSize);
        sink.Reserve(originalSize);  // every decode produces at least this much
        sink.SeekToStart();

        runningCrc = 0;
        const uint16_t crc = DecodeMember(source, sink, originalSize, header.packedSize, method);
        if (header.crcPresent == 1 && crc != header.crc) {
            ReportError(CLSID_LHAFile, kMsgCrcError);
            return E_FAIL;
        }
    }
    // A directory member has no data: its result is an empty array.
    const uint32_t resultSize = method == kMethodLhd ? 0 : originalSize;
    const HRESULT made = MakeByteArray(ByteArray, sink, resultSize);
    if (made == E_OUTOFMEMORY) throw std::bad_alloc();
    return made;
}

}  // namespace corvane
