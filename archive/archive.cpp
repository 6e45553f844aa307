// The archive's load, lookups and removal. Every method takes the entry-list lock, as
// the list is shared with whatever thread calls next. A load scans its input
// without it (the header reader keeps no state, and the input is the load's own) and
// takes it to append what it found, so loads on many threads run at once.
//
// The scan stops at an end-of-archive byte or when 8 or fewer bytes remain, so the
// single 0 byte that normally ends an archive, and its absence, both load cleanly.
#include "archive/archive.h"

#include <new>
#include <string>

#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/name_match.h"
#include "automation/byte_array_file.h"
#include "automation/string_table.h"
#include "format/header_reader.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint64_t kTrailingBytesIgnored = 8;

// Sets a result variant to the entry's IDispatch, a new reference for the caller.
HRESULT SetEntry(VARIANT* result, LHAFileObject* entry) {
    IDispatch* dispatch = nullptr;
    const HRESULT hr = entry->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) return hr;
    result->vt = VT_DISPATCH;
    result->pdispVal = dispatch;
    return S_OK;
}

// What a failing File or FindFile leaves in its result.
void SetNullUnknown(VARIANT* result) {
    VariantInit(result);
    result->vt = VT_UNKNOWN;
    result->punkVal = nullptr;
}

// Makes one entry per member header from the file's position on, into found. Returns 0
// at the end of the archive, or the message of the failure that stopped the scan.
uint32_t ScanMembers(MemoryFile& file, std::vector<ComPtr<LHAFileObject>>& found) {
    const std::shared_ptr<uint8_t[]> loaded = file.ShareBytes();
    for (;;) {
        const uint64_t length = file.GetLength();
        if (length - file.GetPosition() <= kTrailingBytesIgnored) return 0;

        LHAHeader record;
        if (!ReadHeader(file, record)) {
            if (record.headerSize == kEndOfArchiveMark) return 0;
            return kMsgScanFailed;
        }

        try {
            LHAFileObject* created = nullptr;
            if (FAILED(LHAFileObject::CreateInstance(&created))) throw std::bad_alloc();
            ComPtr<LHAFileObject> entry(created);  // the list's reference, once appended

            entry->header = record;
            entry->packedLength = record.packedSize;
            // The entry shares the loaded bytes, as far as the input really holds them: a
            // damaged size field of gigabytes costs nothing beyond the input itself.
            const uint64_t at = file.GetPosition();
            const uint64_t left = length - at;
            const uint32_t held =
                static_cast<uint32_t>(left < record.packedSize ? left : record.packedSize);
            entry->packedStore = loaded;
            entry->packedData = loaded.get() + at;
            entry->packedHeld = held;
            file.SetPosition(at + held);

            found.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            return kMsgUnhandledException;
        }
    }
}

}  // namespace

HRESULT CLHAArchive::InternalQueryInterface(REFIID iid, void** object) {
    if (AnswersWithDual<ILHAArchive2>(iid)) {
        *object = static_cast<ILHAArchive2*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

void CLHAArchive::FinalRelease() {
    Reset();
}

HRESULT CLHAArchive::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsDualInterfaceOf<ILHAArchive2>(iid) ? S_OK : S_FALSE;
}

HRESULT CLHAArchive::LoadFromMemory(VARIANT* ByteArray) {
    if (ByteArray == nullptr) return E_POINTER;

    MemoryFile file;
    try {
        // The input is consumed: its bytes become the archive's, shared by its entries.
        if (TakeByteArray(*ByteArray, file) != ByteArrayRead::kOk) {
            ReportError(CLSID_LHAArchive, kMsgNeedsByteArray);
            return E_FAIL;
        }
    } catch (const std::bad_alloc&) {  // no memory to hold the input
        ReportError(CLSID_LHAArchive, kMsgUnhandledException);
        return E_FAIL;
    }

    std::vector<ComPtr<LHAFileObject>> found;
    uint32_t failure = ScanMembers(file, found);
    VariantClear(ByteArray);  // the input is consumed once the scan has run
    return AppendLoaded(found, failure);
}

HRESULT CLHAArchive::AppendLoaded(std::vector<ComPtr<LHAFileObject>>& found, uint32_t failure) {
    EntryListLock lock;
    // The members before a failure are kept, as far as the list has room for them.
    try {
        for (auto& entry : found) entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        failure = kMsgUnhandledException;
    }
    if (failure != 0) {
        const HRESULT failed = ScanFailed(failure);
        ReportError(CLSID_LHAArchive, lastErrorText.c_str());
        return failed;
    }
    return S_OK;
}

HRESULT CLHAArchive::ScanFailed(uint32_t messageId) {
    lastErrorText = LoadMessageString(messageId);
    ReportError(CLSID_LHAArchive, messageId);
    return E_FAIL;
}

HRESULT CLHAArchive::Reset() {
    EntryListLock lock;
    // Released head first, after the list is already empty.
    std::vector<ComPtr<LHAFileObject>> released = std::move(entries);
    entries.clear();
    for (auto& entry : released) entry = nullptr;
    return S_OK;
}

HRESULT CLHAArchive::get_Count(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(pVal);
    pVal->vt = VT_I4;
    pVal->lVal = static_cast<LONG>(entries.size());
    return S_OK;
}

HRESULT CLHAArchive::get_File(VARIANT* Index, VARIANT* pVal) {
    if (pVal == nullptr || Index == nullptr) return E_POINTER;
    EntryListLock lock;
    SetNullUnknown(pVal);

    Variant position;
    if (FAILED(VariantCopy(&position, Index)) ||
        FAILED(VariantChangeType(&position, &position, 0, VT_I4)))
        return E_INVALIDARG;
    const LONG value = position.lVal;
    if (value < 1 || static_cast<size_t>(value) > entries.size()) return E_INVALIDARG;
    return SetEntry(pVal, entries[static_cast<size_t>(value) - 1].Get());
}

HRESULT CLHAArchive::get_FindFile(VARIANT* FileName, VARIANT* pVal) {
    if (pVal == nullptr || FileName == nullptr) return E_POINTER;
    EntryListLock lock;
    SetNullUnknown(pVal);

    LHAFileObject* found = nullptr;
    Variant name;
    if (SUCCEEDED(VariantCopy(&name, FileName)) &&
        SUCCEEDED(VariantChangeType(&name, &name, 0, VT_BSTR))) {
        const std::string wanted = NarrowFromBstr(name.bstrVal);
        const uint32_t codePage = GetThreadCodePage();
        // The last match in archive order wins.
        for (const auto& entry : entries) {
            if (NamesMatch(entry->header.name.c_str(), wanted.c_str(), codePage))
                found = entry.Get();
        }
    }
    if (found == nullptr) {
        ReportError(CLSID_LHAArchive, kMsgFileNotFound);
        return E_FAIL;
    }
    return SetEntry(pVal, found);
}

HRESULT CLHAArchive::Delete(LONG FileIndex) {
    EntryListLock lock;
    if (FileIndex < 0 || static_cast<size_t>(FileIndex) >= entries.size()) {
        ReportError(CLSID_LHAArchive, kMsgInvalidIndex);
        return E_FAIL;
    }
    entries.erase(entries.begin() + FileIndex);
    return S_OK;
}

HRESULT CLHAArchive::get__NewEnum(IUnknown** retval) {
    EntryListLock lock;
    std::vector<Variant> items(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const HRESULT hr = SetEntry(&items[i], entries[i].Get());
        if (FAILED(hr)) return hr;
    }
    if (retval == nullptr) return E_POINTER;

    IEnumVARIANT* enumerator = nullptr;
    const HRESULT hr =
        CreateVariantEnumerator(items.data(), static_cast<ULONG>(items.size()), &enumerator);
    if (FAILED(hr)) return hr;
    *retval = enumerator;
    return S_OK;
}

HRESULT CLHAArchive::get_LastError(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(pVal);
    BSTR text = SysAllocStringFromNarrow(lastErrorText);
    if (text == nullptr) return E_OUTOFMEMORY;
    pVal->vt = VT_BSTR;
    pVal->bstrVal = text;
    return S_OK;
}

}  // namespace corvane
