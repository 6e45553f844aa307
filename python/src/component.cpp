#include "python/src/component.h"

#include <cstdio>
#include <filesystem>
#include <limits>

#include "automation/byte_array.h"
#include "automation/identifiers.h"
#include "os/module_file.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "platform/registry.h"
#include "platform/safearray.h"

namespace corvane::python {

namespace {

constexpr char16_t kArchiveProgId[] = u"Corvane.LHAArchive";

// The component's module: Corvane.so beside the platform library this extension was
// linked with. Both are installed into one library folder (lib/ of the build tree or of
// the prefix), and the platform library is the one the module itself loads, so this
// finds the module of the same build.
std::string ModulePath() {
    namespace fs = std::filesystem;
    const fs::path platform = GetModuleFileName(reinterpret_cast<const void*>(&SysStringLen));
    if (platform.empty()) return {};
    std::error_code error;
    const fs::path found =
        fs::canonical(platform.parent_path() / (std::string("Corvane") + kModuleFileSuffix), error);
    return error ? std::string() : found.string();
}

// True when the archive class is registered to a module file that exists.
bool ArchiveRegistered() {
    CLSID clsid{};
    if (CLSIDFromProgID(kArchiveProgId, &clsid) != S_OK) return false;
    const std::optional<std::string> path =
        RegistryGetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

// The module, opened once for the process and registered on first use (as the tool
// registers its own), or null when it is not beside the platform library.
HMODULE OwnModule() {
    static const HMODULE module = [] {
        const std::string path = ModulePath();
        if (path.empty()) return HMODULE{nullptr};
        HMODULE opened = CoLoadLibrary(NarrowToWide(path, CP_UTF8).c_str(), FALSE);
        using Entry = HRESULT (*)();
        auto registerServer = reinterpret_cast<Entry>(GetProcAddress(opened, "DllRegisterServer"));
        if (registerServer != nullptr && !ArchiveRegistered()) registerServer();
        return opened;
    }();
    return module;
}

}  // namespace

ComPtr<ILHAArchive> NewArchive() {
    HMODULE module = OwnModule();
    CLSID clsid{};
    if (CLSIDFromProgID(kArchiveProgId, &clsid) != S_OK) clsid = CLSID_LHAArchive;
    // The class object comes from the module found beside the platform library, or else
    // from the module the registry names for the class.
    ComPtr<IClassFactory> factory;
    HRESULT hr = REGDB_E_CLASSNOTREG;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    if (auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject")))
        hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    else
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory)
        throw ComponentError{FAILED(hr) ? hr : E_FAIL,
                             "the Corvane module cannot be loaded (not found beside "
                             "libcorvane_platform, nor registered)"};
    ComPtr<ILHAArchive> archive;
    Check(factory->CreateInstance(nullptr, IID_ILHAArchive, reinterpret_cast<void**>(&archive)));
    return archive;
}

void Check(HRESULT hr) {
    if (FAILED(hr)) throw ComponentError{hr, TakeErrorDescription(hr)};
}

std::string TakeErrorDescription(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
            std::string text =
                WideToNarrow(std::u16string(description, SysStringLen(description)), CP_UTF8);
            SysFreeString(description);
            if (!text.empty()) return text;
        }
    }
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "failed with HRESULT 0x%08X",
                  static_cast<unsigned>(hr));
    return fallback;
}

std::optional<int64_t> IntegerOf(const VARIANT& value) {
    switch (value.vt) {
        case VT_I4:
            return value.lVal;
        case VT_BOOL:
            return value.boolVal != 0 ? 1 : 0;
        case VT_R8:
            // Sizes past 2^31 - 1 and far times come as doubles; only whole values in
            // the range of int64 are numbers here.
            if (value.dblVal >= -9.2e18 && value.dblVal <= 9.2e18 &&
                value.dblVal == static_cast<double>(static_cast<int64_t>(value.dblVal)))
                return static_cast<int64_t>(value.dblVal);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::u16string TextOf(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

Variant TextVariant(std::u16string_view text) {
    Variant value;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value.bstrVal == nullptr) throw ComponentError{E_OUTOFMEMORY, "out of memory"};
    value.vt = VT_BSTR;
    return value;
}

Variant LongVariant(LONG number) {
    Variant value;
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

Variant DoubleVariant(double number) {
    Variant value;
    value.vt = VT_R8;
    value.dblVal = number;
    return value;
}

ByteArrayView::ByteArrayView(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return;
    const int64_t count = ByteArrayCount(value.parray);
    void* data = nullptr;
    if (count < 0 || FAILED(SafeArrayAccessData(value.parray, &data))) return;
    array_ = value.parray;
    data_ = static_cast<const uint8_t*>(data);
    size_ = static_cast<size_t>(count);
}

ByteArrayView::~ByteArrayView() {
    if (array_ != nullptr) SafeArrayUnaccessData(array_);
}

Variant ByteArrayOf(const uint8_t* data, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max() - 1)
        throw ComponentError{E_INVALIDARG, "more bytes than one byte array holds (4 GiB)"};
    Variant value;
    if (FAILED(MakeByteArray(&value, data, static_cast<uint32_t>(size))))
        throw ComponentError{E_OUTOFMEMORY, "not enough memory for the bytes"};
    return value;
}

}  // namespace corvane::python
