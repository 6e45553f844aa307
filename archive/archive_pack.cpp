// The archive's members that add entries: Pack and PackWith (a file's bytes, packed), PackFrom
// (a stream's bytes, packed), AddFolder and AddLink (a -lhd- member without data). Each
// makes its new entry whole first and appends it only then, so a call that fails leaves
// the archive as it was and no other thread ever sees an entry half made.
//
// Names: the name is kept as given (so a name without folders has the bytes it has
// always had), except that '\' becomes '/', the one separator of the record; a name with
// folders makes a level-2 entry, the level whose directory field carries them in every
// reader's form (the entry's Pack decides that from its name).
#include <cstring>
#include <new>
#include <string>

#include "archive/archive.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "automation/stream_argument.h"
#include "automation/string_table.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint16_t kFolderMode = 040755;
constexpr uint16_t kLinkMode = 0120777;
// Level 2's attribute byte is 0x20 in what LHa writes, and some readers take a level-2
// header for one only with it.
constexpr uint8_t kLevelTwoAttribute = 0x20;

// The name as the record holds it: up to a NUL the string may carry (a record's name
// never holds one), with each '\' that is a character of its own (not the second byte of
// a double-byte character) turned into '/'.
std::string RecordName(const std::string& converted) {
    std::string name = converted.substr(0, converted.find('\0'));
    const uint32_t codePage = GetThreadCodePage();
    for (char* p = name.data(); *p != '\0';) {
        char* next = CharNextExA(codePage, p);
        if (next == p + 1 && *p == '\\') *p = '/';
        if (next == p) break;
        p = next;
    }
    return name;
}

// The variant as a record name; the conversion's own result when it is no text.
HRESULT NameOf(const VARIANT* value, std::string& name) {
    Variant text;
    HRESULT hr = VariantCopy(&text, value);
    if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &text, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    try {
        name = RecordName(NarrowFromBstr(text.bstrVal));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Fail(uint32_t messageId) {
    ReportError(CLSID_LHAArchive, messageId);
    return E_FAIL;
}

// A -lhd- member's stored name is "name|target" for a link: a '|' in a folder's or
// link's name would make another member of it when read back.
HRESULT RefuseBar() {
    ReportError(CLSID_LHAArchive, "A folder or link name cannot hold '|'");
    return E_INVALIDARG;
}

HRESULT NewEntry(ComPtr<LHAFileObject>& entry) {
    LHAFileObject* created = nullptr;
    if (FAILED(LHAFileObject::CreateInstance(&created))) return Fail(kMsgUnhandledException);
    entry = ComPtr<LHAFileObject>(created);
    return S_OK;
}

// A -lhd- entry named name, stamped now: a folder (no target) or a link.
HRESULT DirectoryEntry(std::string name, std::string target, ComPtr<LHAFileObject>& entry) {
    const HRESULT hr = NewEntry(entry);
    if (FAILED(hr)) return hr;
    LHAHeader& header = entry->header;
    std::memcpy(header.methodId, "-lhd-", 6);
    header.level = 2;
    header.osId = 'U';
    header.crcPresent = 1;
    header.attribute = kLevelTwoAttribute;
    header.unixPermissions = target.empty() ? kFolderMode : kLinkMode;
    header.unixFields = kUnixModeField;
    header.name = std::move(name);
    header.linkTarget = std::move(target);
    SetRecordTime(header, CurrentUnixTime(), true);
    return S_OK;
}

}  // namespace

HRESULT CLHAArchive::Append(ComPtr<LHAFileObject> entry, VARIANT* NewFile) {
    IDispatch* dispatch = nullptr;
    HRESULT hr = entry->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) return hr;
    try {
        EntryListLock lock;
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        dispatch->Release();
        return Fail(kMsgUnhandledException);
    }
    VariantClear(NewFile);
    NewFile->vt = VT_DISPATCH;
    NewFile->pdispVal = dispatch;
    return S_OK;
}

HRESULT CLHAArchive::Pack(VARIANT* FileName, VARIANT* ByteArray, VARIANT* NewFile) {
    return PackWith(FileName, ByteArray, nullptr, nullptr, NewFile);
}

HRESULT CLHAArchive::PackWith(VARIANT* FileName, VARIANT* ByteArray, VARIANT* Method,
                              VARIANT* Level, VARIANT* NewFile) {
    if (FileName == nullptr || ByteArray == nullptr || NewFile == nullptr) return E_POINTER;
    LHAPackRequest request;
    if (!PackRequestOf(Method, Level, request)) return E_INVALIDARG;  // nothing consumed

    // The inputs are consumed whatever happens from here on.
    std::string name;
    HRESULT hr = NameOf(FileName, name);
    VariantClear(FileName);
    if (FAILED(hr)) {
        VariantClear(ByteArray);
        if (hr == E_OUTOFMEMORY) return Fail(kMsgUnhandledException);
        return hr;  // the conversion's own result; nothing was added
    }

    // The new entry is packed first (on this thread's encoder, without the lock) and joins
    // the list only once it holds its member.
    ComPtr<LHAFileObject> entry;
    hr = NewEntry(entry);
    if (FAILED(hr)) {
        VariantClear(ByteArray);
        return hr;
    }
    entry->header.name = std::move(name);
    Variant packed;
    hr = entry->PackWith(ByteArray, Method, Level, &packed);
    VariantClear(ByteArray);
    if (FAILED(hr)) return hr;
    return Append(std::move(entry), NewFile);
}

HRESULT CLHAArchive::PackFrom(VARIANT* FileName, VARIANT* Stream, VARIANT* Method, VARIANT* Level,
                              VARIANT* NewFile) {
    if (FileName == nullptr || Stream == nullptr || NewFile == nullptr) return E_POINTER;
    LHAPackRequest request;
    if (!PackRequestOf(Method, Level, request)) return E_INVALIDARG;
    std::string name;
    HRESULT hr = NameOf(FileName, name);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? Fail(kMsgUnhandledException) : hr;
    ComPtr<ISequentialStream> stream;
    hr = StreamArgument(Stream, IID_ISequentialStream, reinterpret_cast<void**>(&stream));
    if (FAILED(hr)) {
        ReportError(CLSID_LHAArchive, "PackFrom needs a stream (ISequentialStream) to read");
        return hr;
    }

    ComPtr<LHAFileObject> entry;
    hr = NewEntry(entry);
    if (FAILED(hr)) return hr;
    entry->header.name = std::move(name);
    try {
        hr = entry->PackFromStream(stream.Get(), request);
    } catch (const std::bad_alloc&) {
        hr = Fail(kMsgUnhandledException);
    }
    if (FAILED(hr)) return hr;
    return Append(std::move(entry), NewFile);
}

HRESULT CLHAArchive::AddFolder(VARIANT* Name, VARIANT* NewFile) {
    if (Name == nullptr || NewFile == nullptr) return E_POINTER;
    std::string name;
    HRESULT hr = NameOf(Name, name);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? Fail(kMsgUnhandledException) : hr;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty()) {
        ReportError(CLSID_LHAArchive, "A folder needs a name");
        return E_INVALIDARG;
    }
    if (name.find('|') != std::string::npos) return RefuseBar();
    // A folder's name ends in '/', as every folder loaded from an archive reads.
    name += '/';
    ComPtr<LHAFileObject> entry;
    hr = DirectoryEntry(std::move(name), {}, entry);
    if (FAILED(hr)) return hr;
    return Append(std::move(entry), NewFile);
}

HRESULT CLHAArchive::AddLink(VARIANT* Name, VARIANT* Target, VARIANT* NewFile) {
    if (Name == nullptr || Target == nullptr || NewFile == nullptr) return E_POINTER;
    std::string name, target;
    HRESULT hr = NameOf(Name, name);
    if (SUCCEEDED(hr)) {
        // The target is kept as given (a Unix path may hold '\'), up to a NUL.
        Variant text;
        hr = VariantCopy(&text, Target);
        if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &text, 0, VT_BSTR);
        if (SUCCEEDED(hr)) {
            try {
                target = NarrowFromBstr(text.bstrVal);
                target.resize(std::min(target.size(), target.find('\0')));
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
    }
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? Fail(kMsgUnhandledException) : hr;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || target.empty()) {
        ReportError(CLSID_LHAArchive, "A symbolic link needs a name and a target");
        return E_INVALIDARG;
    }
    if (name.find('|') != std::string::npos) return RefuseBar();
    ComPtr<LHAFileObject> entry;
    hr = DirectoryEntry(std::move(name), std::move(target), entry);
    if (FAILED(hr)) return hr;
    return Append(std::move(entry), NewFile);
}

}  // namespace corvane
