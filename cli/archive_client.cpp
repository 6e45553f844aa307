#include "cli/archive_client.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "automation/byte_array.h"
#include "cli/archive_file.h"
#include "cli/name_code_page.h"
#include "cli/self_extracting.h"
#include "os/module_file.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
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

// A size property: its 32 bits in a VT_I4 (2 GiB and more read as negative there), or a
// VT_R8 for a size that needs more.
uint64_t SizeOf(const VARIANT& value) {
    if (value.vt == VT_I4) return static_cast<uint32_t>(value.lVal);
    if (value.vt == VT_R8 && value.dblVal >= 0 && value.dblVal < 1.8e19)
        return static_cast<uint64_t>(value.dblVal);
    return 0;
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
        error = TakeErrorDescription(hr, "not enough memory to load the archive");
        return false;
    }
    return true;
}

LONG CountOf(ILHAArchive* archive) {
    Variant count;
    return SUCCEEDED(archive->get_Count(&count)) ? LongOf(count) : 0;
}

// An archive with no member: no bytes at all, or the end byte alone. CP/M writers pad a
// file to whole 128-byte records with 0x1A (or zeros), so padding after the end byte
// counts as nothing.
bool HoldsNoMember(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    if (data[0] != 0) return false;
    for (size_t at = 1; at < size; ++at)
        if (data[at] != 0 && data[at] != 0x1A) return false;
    return true;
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

LoadOutcome ReadAndLoadArchive(ILHAArchive* archive, const std::string& path, std::string& error,
                               const LoadOptions& options, std::vector<WalkedHeader>* headers) {
    Variant bytes;
    const bool read = options.dashIsStandardInput && path == "-"
                          ? ReadStandardInputIntoByteArray(&bytes, error)
                          : ReadFileIntoByteArray(path, &bytes, error);
    if (!read) return LoadOutcome::kUnreadable;

    // Where the archive starts: at the first byte when a header starts there, a damaged
    // one too (its damage is reported, never searched past). Otherwise the file may be a
    // self-extracting program, whose archive follows its stub (an Amiga program begins
    // 00 00 03 F3, whose 0 reads as the end byte): the archive is copied out from the
    // first header that reads cleanly.
    Variant embedded;
    bool headerAtStart, holdsNoMember;
    {
        const ByteArrayView view(bytes);
        headerAtStart = StartsLikeAHeader(view.Data(), view.Size());
        holdsNoMember = HoldsNoMember(view.Data(), view.Size());
        const size_t start = headerAtStart || holdsNoMember
                                 ? kNoArchive
                                 : FindArchiveStart(view.Data(), view.Size(), 1);
        if (start != kNoArchive &&
            FAILED(MakeByteArray(&embedded, view.Data() + start,
                                 static_cast<uint32_t>(view.Size() - start)))) {
            error = "out of memory";
            return LoadOutcome::kUnreadable;
        }
        const size_t from = start == kNoArchive ? 0 : start;
        std::vector<WalkedHeader> walked = WalkHeaders(view.Data() + from, view.Size() - from);
        // The component applies its name rules while it loads, in the thread's code page.
        if (options.guessCodePage) {
            std::vector<std::string> names;
            for (const WalkedHeader& header : walked) names.push_back(header.storedName);
            SetThreadCodePage(GuessNameCodePage(names));
        }
        if (headers != nullptr) *headers = std::move(walked);
    }
    const bool loaded = Load(archive, embedded.vt == VT_EMPTY ? bytes : embedded, error);
    if (CountOf(archive) > 0 || holdsNoMember)
        return loaded ? LoadOutcome::kLoaded : LoadOutcome::kLoadFailed;
    // No member: a first header that is damaged, or no archive at all.
    if (headerAtStart && !loaded) return LoadOutcome::kLoadFailed;
    error = "not an LHA archive";
    return LoadOutcome::kNotArchive;
}

bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error,
                     const LoadOptions& options) {
    return ReadAndLoadArchive(archive, path, error, options) == LoadOutcome::kLoaded;
}

std::vector<MemberInfo> ListMembers(ILHAArchive* archive,
                                    const std::vector<WalkedHeader>& headers) {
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
        info.packedSize = SizeOf(packed);
        info.originalSize = SizeOf(original);
        info.date = date.vt == VT_DATE ? date.date : 0;
        info.file = std::move(file);
        const size_t at = members.size();
        // The original sizes tell a walk gone astray; the methods may differ only where the
        // component names one its own way (LHARK's -lh7- as -lk7-).
        const bool agreed = at < headers.size() &&
                            (at == 0 || members.back().level != kLevelUnknown) &&
                            headers[at].originalSize == static_cast<uint32_t>(info.originalSize);
        if (agreed) info.level = headers[at].level;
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
        error = TakeErrorDescription(FAILED(hr) ? hr : E_FAIL, "not enough memory to unpack it");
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

std::string TakeErrorDescription(HRESULT hr, const char* unhandled) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
            std::string text =
                WideToNarrow(std::u16string(description, SysStringLen(description)), 65001);
            SysFreeString(description);
            if (unhandled != nullptr && text == "Unhandled Exception") return unhandled;
            if (!text.empty()) return text;
        }
    }
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "failed with HRESULT 0x%08X",
                  static_cast<unsigned>(hr));
    return fallback;
}

}  // namespace corvane::cli
