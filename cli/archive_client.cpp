#include "cli/archive_client.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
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

// The module beside the tool, or in the library folder of the tree the tool is in.
std::string ModuleBesideTool() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string folder(buffer, static_cast<size_t>(length));
    folder.erase(folder.find_last_of('/') + 1);
    for (const char* place : {"Corvane.so", "../lib/Corvane.so"}) {
        char resolved[PATH_MAX];
        if (realpath((folder + place).c_str(), resolved) != nullptr) return resolved;
    }
    return {};
}

// The module is registered on first use: when the class is not registered, or its
// registration names a module file that is gone, the module found beside the tool
// registers itself.
void RegisterModuleIfNeeded() {
    CLSID clsid{};
    if (CLSIDFromProgID(u"Corvane.LHAArchive", &clsid) == S_OK) {
        const std::optional<std::string> path =
            RegistryGetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
        if (path && access(path->c_str(), R_OK) == 0) return;
    }
    const std::string module = ModuleBesideTool();
    if (module.empty()) return;
    const std::u16string path = NarrowToWide(module, CP_UTF8);
    HMODULE handle = CoLoadLibrary(path.c_str(), FALSE);
    if (handle == nullptr) return;
    using Entry = HRESULT (*)();
    if (auto registerServer = reinterpret_cast<Entry>(GetProcAddress(handle, "DllRegisterServer")))
        registerServer();
    CoFreeLibrary(handle);
}

// A byte-array variant holding a copy of the bytes (lower bound 1).
HRESULT MakeByteArray(VARIANT* result, const void* bytes, uint32_t count) {
    VariantInit(result);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, count);
    if (array == nullptr) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    if (count > 0) std::memcpy(data, bytes, count);
    SafeArrayUnaccessData(array);
    result->vt = VT_ARRAY | VT_UI1;
    result->parray = array;
    return S_OK;
}

}  // namespace

ComPtr<ILHAArchive> NewArchive() {
    RegisterModuleIfNeeded();
    ComPtr<ILHAArchive> archive;
    CLSID clsid{};
    if (CLSIDFromProgID(u"Corvane.LHAArchive", &clsid) != S_OK) return archive;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                     reinterpret_cast<void**>(&archive));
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
