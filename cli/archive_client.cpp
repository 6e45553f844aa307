#include "cli/archive_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "automation/byte_array.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "platform/module_file.h"
#include "platform/registry.h"
#include "platform/safearray.h"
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

bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the file";
        return false;
    }

    Variant input;
    if (FAILED(MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size())))) {
        error = "out of memory";
        return false;
    }

    const HRESULT hr = archive->LoadFromMemory(&input);
    if (FAILED(hr)) {
        error = TakeErrorDescription(hr);
        return false;
    }
    return true;
}

std::vector<MemberInfo> ListMembers(ILHAArchive* archive) {
    std::vector<MemberInfo> members;
    Variant count;
    if (FAILED(archive->get_Count(&count))) return members;
    for (LONG i = 1; i <= LongOf(count); ++i) {
        Variant index, item;
        index.vt = VT_I4;
        index.lVal = i;
        if (FAILED(archive->get_File(&index, &item)) || item.vt != VT_DISPATCH) continue;
        ComPtr<ILHAFile> file;
        if (FAILED(item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file))))
            continue;

        MemberInfo info;
        Variant name, method, packed, original, date;
        file->get_FileName(&name);
        file->get_PackMethod(&method);
        file->get_PackedSize(&packed);
        file->get_OriginalSize(&original);
        file->get_DateStamp(&date);
        info.name = WideOf(name);
        info.method = WideToNarrow(WideOf(method), 65001);
        info.packedSize = LongOf(packed);
        info.originalSize = LongOf(original);
        info.date = date.vt == VT_DATE ? date.date : 0;
        members.push_back(std::move(info));
    }
    return members;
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
