#include "cli/archive_client.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "automation/byte_array.h"
#include "cli/archive_file.h"
#include "cli/self_extracting.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "os/module_file.h"
#include "platform/registry.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

std::u16string WideOf(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

LONG LongOf(const VARIANT& value) {
    return value.vt == VT_I4 ? value.lVal : 0;
}

// The member at 1-based index, or null.
ComPtr<ILHAFile> MemberAt(ILHAArchive* archive, LONG index) {
    ComPtr<ILHAFile> file;
    Variant position, item;
    position.vt = VT_I4;
    position.lVal = index;
    if (SUCCEEDED(archive->get_File(&position, &item)) && item.vt == VT_DISPATCH &&
        item.pdispVal != nullptr)
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

std::string MethodOf(ILHAFile* file) {
    Variant method;
    file->get_PackMethod(&method);
    return WideToNarrow(WideOf(method), CP_UTF8);
}

bool Load(ILHAArchive* archive, Variant& bytes, std::string& error) {
    const HRESULT hr = archive->LoadFromMemory(&bytes);
    if (FAILED(hr)) {
        error = TakeErrorDescription(hr);
        return false;
    }
    return true;
}

// Whether the archive as loaded from the file's first byte is the archive itself: it
// loaded, and its first member (if any) has an LHA method. The Atari and Explzh stubs
// read as one member with a method that is none.
bool LoadedAsArchive(ILHAArchive* archive) {
    Variant count;
    if (FAILED(archive->get_Count(&count))) return false;
    if (LongOf(count) == 0) return true;
    const ComPtr<ILHAFile> first = MemberAt(archive, 1);
    return first && IsLhaMethodId(MethodOf(first.Get()));
}

}  // namespace

namespace {

// The tool's own module: beside it, or in the library folder of the tree it is in.
std::string OwnModulePath() {
    namespace fs = std::filesystem;
    const fs::path tool = GetModuleFileName(reinterpret_cast<const void*>(&NewArchive));
    const std::string file = std::string("Corvane") + kModuleFileSuffix;
    for (const fs::path& place :
         {tool.parent_path() / file, tool.parent_path() / "../lib" / file}) {
        std::error_code error;
        const fs::path found = fs::canonical(place, error);
        if (!error) return found.string();
    }
    return {};
}

// True when LHAArchive is registered to a module file that exists.
bool ArchiveRegistered() {
    CLSID clsid{};
    if (CLSIDFromProgID(u"Corvane.LHAArchive", &clsid) != S_OK) return false;
    const std::optional<std::string> path =
        RegistryGetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

// The tool's own module, opened once for the process and registered on first use.
HMODULE OwnModule() {
    static const HMODULE module = [] {
        const std::string path = OwnModulePath();
        if (path.empty()) return HMODULE{nullptr};
        const std::u16string wide = NarrowToWide(path, CP_UTF8);
        HMODULE opened = CoLoadLibrary(wide.c_str(), FALSE);
        using Entry = HRESULT (*)();
        auto registerServer = reinterpret_cast<Entry>(GetProcAddress(opened, "DllRegisterServer"));
        if (registerServer != nullptr && !ArchiveRegistered()) registerServer();
        return opened;
    }();
    return module;
}

}  // namespace

ComPtr<ILHAArchive> NewArchive() {
    // The class object comes from the tool's own module, or else from the module the
    // registry names for the class.
    ComPtr<IClassFactory> factory;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    if (auto get =
            reinterpret_cast<GetClassObject>(GetProcAddress(OwnModule(), "DllGetClassObject")))
        get(CLSID_LHAArchive, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    else
        CoGetClassObject(CLSID_LHAArchive, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory));
    ComPtr<ILHAArchive> archive;
    if (factory)
        factory->CreateInstance(nullptr, IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    return archive;
}

LoadOutcome ReadAndLoadArchive(ILHAArchive* archive, const std::string& path, std::string& error) {
    Variant bytes;
    if (!ReadFileIntoByteArray(path, &bytes, error)) return LoadOutcome::kUnreadable;

    // An archive that starts at the first byte is loaded as it is, with no copy and no
    // search. Otherwise the archive found inside is copied out, in case the whole file
    // does not load as one.
    Variant embedded;
    {
        const ByteArrayView view(bytes);
        if (!HeaderReadsCleanly(view.Data(), view.Size(), 0)) {
            const size_t start = FindArchiveStart(view.Data(), view.Size(), 1);
            if (start != kNoArchive &&
                FAILED(MakeByteArray(&embedded, view.Data() + start,
                                     static_cast<uint32_t>(view.Size() - start)))) {
                error = "out of memory";
                return LoadOutcome::kUnreadable;
            }
        }
    }
    if (embedded.vt == VT_EMPTY)
        return Load(archive, bytes, error) ? LoadOutcome::kLoaded : LoadOutcome::kLoadFailed;

    std::string firstError;
    if (Load(archive, bytes, firstError) && LoadedAsArchive(archive)) return LoadOutcome::kLoaded;
    archive->Reset();
    return Load(archive, embedded, error) ? LoadOutcome::kLoaded : LoadOutcome::kLoadFailed;
}

bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error) {
    return ReadAndLoadArchive(archive, path, error) == LoadOutcome::kLoaded;
}

std::vector<MemberInfo> ListMembers(ILHAArchive* archive) {
    std::vector<MemberInfo> members;
    Variant count;
    if (FAILED(archive->get_Count(&count))) return members;
    for (LONG i = 1; i <= LongOf(count); ++i) {
        ComPtr<ILHAFile> file = MemberAt(archive, i);
        if (!file) continue;
        MemberInfo info;
        Variant name, packed, original, date;
        file->get_FileName(&name);
        file->get_PackedSize(&packed);
        file->get_OriginalSize(&original);
        file->get_DateStamp(&date);
        info.name = WideOf(name);
        info.method = MethodOf(file.Get());
        info.packedSize = LongOf(packed);
        info.originalSize = LongOf(original);
        info.date = date.vt == VT_DATE ? date.date : 0;
        info.file = std::move(file);
        members.push_back(std::move(info));
    }
    return members;
}

bool FindMember(ILHAArchive* archive, const std::vector<MemberInfo>& members,
                const std::string& utf8Name, size_t& position, std::string& error) {
    Variant wanted, found;
    wanted.vt = VT_BSTR;
    const std::u16string wide = NarrowToWide(utf8Name, CP_UTF8);
    wanted.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    const HRESULT hr = archive->get_FindFile(&wanted, &found);
    if (FAILED(hr) || found.vt != VT_DISPATCH || found.pdispVal == nullptr) {
        error = TakeErrorDescription(FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    // An object's identity is its IUnknown pointer.
    ComPtr<IUnknown> identity;
    found.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    for (size_t i = 0; i < members.size(); ++i) {
        ComPtr<IUnknown> other;
        members[i].file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
        if (other.Get() == identity.Get()) {
            position = i;
            return true;
        }
    }
    error = "File not found in archive";
    return false;
}

bool UnpackMember(ILHAFile* file, Variant& bytes, std::string& error) {
    const HRESULT hr = file->Unpack(&bytes);
    if (FAILED(hr) || bytes.vt != (VT_ARRAY | VT_UI1)) {
        error = TakeErrorDescription(FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    return true;
}

ByteArrayView::ByteArrayView(const VARIANT& value)
    : lock_(value.vt == (VT_ARRAY | VT_UI1) ? value.parray : nullptr) {
    if (FAILED(lock_.Result())) return;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(value.parray, 1, &upper)) || upper < lower)
        return;
    data_ = static_cast<const uint8_t*>(lock_.Get());
    size_ = static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1);
}

std::string TakeErrorDescription(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
            std::string text =
                WideToNarrow(std::u16string(description, SysStringLen(description)), 65001);
            SysFreeString(description);
            if (!text.empty()) return text;
        }
    }
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "failed with HRESULT 0x%08X",
                  static_cast<unsigned>(hr));
    return fallback;
}

}  // namespace corvane::cli
