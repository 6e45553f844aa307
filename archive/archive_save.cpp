// The archive's Pack, PackWith and SaveToMemory. Pack makes a new entry under the given name (kept
// whole), lets it pack the bytes and appends it; a Pack that fails leaves the archive as
// it was. SaveToMemory writes every entry as its header and its packed
// bytes, in archive order, and ends with the end-of-archive byte (archive/member_writer.h);
// an archive it cannot save (a damaged member, too large a whole) is refused with the
// reason.
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/member_writer.h"
#include "automation/string_table.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

// The name as the record holds it: whole, up to a NUL the string may carry (a record's
// name never holds one). The header writer cuts a last component too long for any header.
std::string RecordName(const std::string& converted) {
    return converted.substr(0, converted.find('\0'));
}

}  // namespace

HRESULT CLHAArchive::Pack(VARIANT* FileName, VARIANT* ByteArray, VARIANT* NewFile) {
    return PackWith(FileName, ByteArray, nullptr, nullptr, NewFile);
}

HRESULT CLHAArchive::PackWith(VARIANT* FileName, VARIANT* ByteArray, VARIANT* Method,
                              VARIANT* Level, VARIANT* NewFile) {
    if (FileName == nullptr || ByteArray == nullptr || NewFile == nullptr) return E_POINTER;
    LHAPackRequest request;
    if (!PackRequestOf(Method, Level, request)) return E_INVALIDARG;  // nothing consumed

    Variant name;
    const HRESULT copied = VariantCopy(&name, FileName);
    VariantClear(FileName);
    HRESULT hr = FAILED(copied) ? copied : VariantChangeType(&name, &name, 0, VT_BSTR);
    if (FAILED(hr)) {
        VariantClear(ByteArray);
        return hr;  // the conversion's own result; nothing was added
    }

    // The new entry is packed first (on this thread's encoder, without the lock) and joins
    // the list only once it holds its member: a Pack that fails leaves the archive as it
    // was, and no other thread ever sees an entry without its member.
    LHAFileObject* created = nullptr;
    if (FAILED(LHAFileObject::CreateInstance(&created))) {
        VariantClear(ByteArray);
        ReportError(CLSID_LHAArchive, kMsgUnhandledException);
        return E_FAIL;
    }
    ComPtr<LHAFileObject> entry(created);
    try {
        entry->header.name = RecordName(NarrowFromBstr(name.bstrVal));
    } catch (const std::bad_alloc&) {
        VariantClear(ByteArray);
        ReportError(CLSID_LHAArchive, kMsgUnhandledException);
        return E_FAIL;
    }

    Variant packed;
    hr = entry->PackWith(ByteArray, Method, Level, &packed);
    VariantClear(ByteArray);
    if (FAILED(hr)) return hr;

    IDispatch* dispatch = nullptr;
    hr = entry->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) return hr;
    try {
        EntryListLock lock;
        entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        dispatch->Release();
        ReportError(CLSID_LHAArchive, kMsgUnhandledException);
        return E_FAIL;
    }
    VariantClear(NewFile);
    NewFile->vt = VT_DISPATCH;
    NewFile->pdispVal = dispatch;
    return S_OK;
}

HRESULT CLHAArchive::SaveToMemory(VARIANT* DestinationByteArray) {
    if (DestinationByteArray == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(DestinationByteArray);
    if (entries.empty()) return S_OK;
    std::string problem;
    try {
        std::vector<CLHAFile*> members;
        members.reserve(entries.size());
        for (const auto& entry : entries) members.push_back(entry.Get());
        if (SUCCEEDED(SaveMembers(DestinationByteArray, members.data(), members.size(),
                                  SaveEnd::kEndOfArchive, &problem)))
            return S_OK;
    } catch (const std::bad_alloc&) {
        problem.clear();
    }
    if (problem.empty())
        ReportError(CLSID_LHAArchive, kMsgOutOfMemory);
    else
        ReportError(CLSID_LHAArchive, problem.c_str());
    return E_FAIL;
}

}  // namespace corvane
