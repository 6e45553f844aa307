// The library's content, as constant data, and the type information kept for dispatch.
#include "automation/type_library.h"

#include <memory>
#include <mutex>

#include "automation/identifiers.h"

namespace corvane {

namespace {

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;

constexpr TypeParamDescription kVariantParam(const char* name, USHORT flags) {
    return {name, VT_VARIANT, true, flags};
}

// ILHAArchive
constexpr TypeParamDescription kLoadFromMemory[] = {kVariantParam("ByteArray", PARAMFLAG_NONE)};
constexpr TypeParamDescription kArchiveRetval[] = {kVariantParam("pVal", kOutRetval)};
constexpr TypeParamDescription kFile[] = {kVariantParam("Index", kIn),
                                          kVariantParam("pVal", kOutRetval)};
constexpr TypeParamDescription kNewEnum[] = {{"retval", VT_UNKNOWN, true, kOutRetval}};
constexpr TypeParamDescription kArchivePack[] = {kVariantParam("FileName", PARAMFLAG_NONE),
                                                 kVariantParam("ByteArray", PARAMFLAG_NONE),
                                                 kVariantParam("NewFile", kOutRetval)};
constexpr TypeParamDescription kSaveToMemory[] = {
    kVariantParam("DestinationByteArray", kOutRetval)};
constexpr TypeParamDescription kDelete[] = {{"FileIndex", VT_I4, false, kIn}};
constexpr TypeParamDescription kFindFile[] = {kVariantParam("FileName", kIn),
                                              kVariantParam("pVal", kOutRetval)};

constexpr TypeFuncDescription kArchiveFuncs[] = {
    {"LoadFromMemory", 1, INVOKE_FUNC, 0, "Loads an archive from memory array", kLoadFromMemory},
    {"Reset", 2, INVOKE_FUNC, 0, "Clears archive", {}},
    {"Count", 3, INVOKE_PROPERTYGET, 0, "Number of files", kArchiveRetval},
    {"File", 4, INVOKE_PROPERTYGET, FUNCFLAG_FDEFAULTCOLLELEM, "Files within the archive", kFile},
    {"_NewEnum", DISPID_NEWENUM, INVOKE_PROPERTYGET, FUNCFLAG_FRESTRICTED,
     "returns an enumerator for the collection", kNewEnum},
    {"LastError", 5, INVOKE_PROPERTYGET, 0, "property LastError", kArchiveRetval},
    {"Pack", 6, INVOKE_FUNC, 0, "method Pack", kArchivePack},
    {"SaveToMemory", 7, INVOKE_FUNC, 0, "method SaveToMemory", kSaveToMemory},
    {"Delete", 8, INVOKE_FUNC, 0, "method Delete", kDelete},
    {"FindFile", 9, INVOKE_PROPERTYGET, 0, "Return a file based on filename", kFindFile},
};

// ILHAFile
constexpr TypeParamDescription kFileRetval[] = {kVariantParam("pVal", kOutRetval)};
constexpr TypeParamDescription kUnpack[] = {kVariantParam("ByteArray", kOutRetval)};
constexpr TypeParamDescription kFilePack[] = {kVariantParam("ByteArray", kIn),
                                              kVariantParam("PackedByteArray", kOutRetval)};

constexpr TypeFuncDescription kFileFuncs[] = {
    {"FileName", 1, INVOKE_PROPERTYGET, 0, "File name", kFileRetval},
    {"PackMethod", 2, INVOKE_PROPERTYGET, 0, "Method used to pack file", kFileRetval},
    {"PackedSize", 3, INVOKE_PROPERTYGET, 0, "Size of packed file", kFileRetval},
    {"OriginalSize", 4, INVOKE_PROPERTYGET, 0, "Size of original file", kFileRetval},
    {"DateStamp", 5, INVOKE_PROPERTYGET, 0, "Date of original file", kFileRetval},
    {"Unpack", 6, INVOKE_FUNC, 0, "Unpacks file to variant array", kUnpack},
    {"Pack", 7, INVOKE_FUNC, 0, "method Pack", kFilePack},
    {"SaveToMemory", 8, INVOKE_FUNC, 0, "method SaveToMemory", kSaveToMemory},
};

constexpr TypeDescription kTypes[] = {
    {TKIND_INTERFACE, IID_ILHAArchive, "ILHAArchive", "ILHAArchive Interface", kDualFlags,
     kArchiveFuncs, GUID_NULL},
    {TKIND_INTERFACE, IID_ILHAFile, "ILHAFile", "ILHAFile Interface", kDualFlags, kFileFuncs,
     GUID_NULL},
    {TKIND_COCLASS,
     CLSID_LHAArchive,
     "LHAArchive",
     "LHAArchive Class",
     TYPEFLAG_FCANCREATE,
     {},
     IID_ILHAArchive},
    {TKIND_COCLASS,
     CLSID_LHAFile,
     "LHAFile",
     "LHAFile Class",
     TYPEFLAG_FCANCREATE,
     {},
     IID_ILHAFile},
};

struct TypeInfoCache {
    std::mutex lock;
    ComPtr<ITypeInfo> archive;
    ComPtr<ITypeInfo> file;
};

TypeInfoCache& TheCache() {
    static TypeInfoCache cache;
    return cache;
}

}  // namespace

const TypeLibDescription kCorvaneTypeLib = {
    LIBID_CorvaneLib, "CorvaneLib", "Corvane 1.0 Type Library", 1, 0, 0x409, 0,
    "stdole2.tlb",    kTypes,
};

HRESULT GetDualTypeInfo(REFIID iid, LCID lcid, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    TypeInfoCache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    ComPtr<ITypeInfo>* slot = nullptr;
    if (iid == IID_ILHAArchive)
        slot = std::addressof(cache.archive);
    else if (iid == IID_ILHAFile)
        slot = std::addressof(cache.file);
    else
        return E_NOINTERFACE;
    if (!*slot) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = LoadRegTypeLib(LIBID_CorvaneLib, 1, 0, lcid, &lib);
        if (FAILED(hr)) return hr;
        ComPtr<ITypeInfo> found;
        hr = lib->GetTypeInfoOfGuid(iid, &found);
        if (FAILED(hr)) return hr;
        *slot = std::move(found);
    }
    *info = slot->Get();
    (*info)->AddRef();
    return S_OK;
}

void ReleaseTypeInfoCache() {
    TypeInfoCache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    cache.archive = nullptr;
    cache.file = nullptr;
}

}  // namespace corvane
