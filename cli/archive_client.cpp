#include "cli/archive_client.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "automation/byte_array.h"
#include "cli/archive_file.h"
#include "cli/name_code_page.h"
#include "cli/self_extracting.h"
#include "os/file_system.h"
#include "os/module_file.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "platform/registry.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

constexpr uint32_t kWestern = 1252;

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

namespace {

// Loads the bytes read from a file, from the archive inside them when they are a
// self-extracting program.
LoadOutcome LoadBytes(ILHAArchive* archive, Variant& bytes, std::string& error) {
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
    }
    const bool loaded = Load(archive, embedded.vt == VT_EMPTY ? bytes : embedded, error);
    if (CountOf(archive) > 0 || holdsNoMember)
        return loaded ? LoadOutcome::kLoaded : LoadOutcome::kLoadFailed;
    // No member: a first header that is damaged, or no archive at all.
    if (headerAtStart && !loaded) return LoadOutcome::kLoadFailed;
    error = "not an LHA archive";
    return LoadOutcome::kNotArchive;
}

bool ReadInput(const std::string& path, bool fromStandardInput, Variant& bytes,
               std::string& error) {
    return fromStandardInput ? ReadStandardInputIntoByteArray(&bytes, error)
                             : ReadFileIntoByteArray(path, &bytes, error);
}

// The loaded names in code page 1252, which gives back each byte the header held.
std::vector<std::string> LoadedNames(ILHAArchive* archive) {
    std::vector<std::string> names;
    for (LONG i = 1; i <= CountOf(archive); ++i) {
        ComPtr<ILHAFile> file = MemberAt(archive, i);
        Variant name;
        if (file && SUCCEEDED(file->get_FileName(&name)))
            names.push_back(WideToNarrow(WideOf(name), kWestern));
    }
    return names;
}

}  // namespace

namespace {

// A regular file larger than this that starts with a header is loaded from a stream over
// it, its members read where they lie, so that an archive of any size is read in pieces.
// Smaller ones, standard input (which cannot seek) and files that do not start with a
// header (a self-extracting program is searched for its archive in its bytes) are read
// into a byte array.
constexpr uint64_t kStreamedArchiveBytes = uint64_t{16} << 20;

// True when path names a regular file above kStreamedArchiveBytes whose first bytes
// start as a header does. Any failure answers false: the byte-array path reports it.
bool LoadsFromStream(const std::string& path) {
    FileHandle file;
    FileInfo info;
    FileError failure;
    if (!OpenFileForReading(path, file, info, failure) || info.folder || !info.sizeKnown ||
        info.size <= kStreamedArchiveBytes)
        return false;
    uint8_t start[8];
    const int64_t got = ReadFromFile(file, start, sizeof start, failure);
    return got > 0 && StartsLikeAHeader(start, static_cast<size_t>(got));
}

bool LoadStream(ILHAArchive2* archive, IStream* stream, std::string& error) {
    LARGE_INTEGER start{0};
    HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
        Variant argument;
        argument.vt = VT_UNKNOWN;
        argument.punkVal = stream;
        stream->AddRef();
        hr = archive->LoadFromStream(&argument);
    }
    if (FAILED(hr)) {
        error = TakeErrorDescription(hr, "not enough memory to load the archive");
        return false;
    }
    return true;
}

// LoadsFromStream's archives: the same outcomes as LoadBytes gives a file that starts with
// a header.
LoadOutcome LoadFromFileStream(ILHAArchive* archive, const std::string& path, std::string& error,
                               const LoadOptions& options) {
    ComPtr<ILHAArchive2> newer;
    archive->QueryInterface(IID_ILHAArchive2, reinterpret_cast<void**>(&newer));
    ComPtr<IStream> stream;
    if (!newer) {
        error = "the component cannot load an archive this large";
        return LoadOutcome::kUnreadable;
    }
    const HRESULT opened = CreateStreamOnFile(path, STGM_READ, &stream);
    if (FAILED(opened)) {
        error = "cannot open: " + TakeErrorDescription(opened);
        return LoadOutcome::kUnreadable;
    }
    const auto outcome = [&](bool loaded) {
        return loaded ? LoadOutcome::kLoaded : LoadOutcome::kLoadFailed;
    };
    if (!options.guessCodePage) return outcome(LoadStream(newer.Get(), stream.Get(), error));
    SetThreadCodePage(kWestern);
    const bool first = LoadStream(newer.Get(), stream.Get(), error);
    const uint32_t codePage = GuessNameCodePage(LoadedNames(archive));
    if (codePage == kWestern) return outcome(first);
    SetThreadCodePage(codePage);
    archive->Reset();
    error.clear();
    return outcome(LoadStream(newer.Get(), stream.Get(), error));
}

}  // namespace

LoadOutcome ReadAndLoadArchive(ILHAArchive* archive, const std::string& path, std::string& error,
                               const LoadOptions& options) {
    const bool fromStandardInput = options.dashIsStandardInput && path == "-";
    if (!fromStandardInput && !options.readWhole && LoadsFromStream(path))
        return LoadFromFileStream(archive, path, error, options);
    Variant bytes, spare;
    if (!ReadInput(path, fromStandardInput, bytes, error)) return LoadOutcome::kUnreadable;
    if (!options.guessCodePage) return LoadBytes(archive, bytes, error);

    // Standard input cannot be read twice: a copy waits for the second load.
    if (fromStandardInput) {
        const ByteArrayView view(bytes);
        if (FAILED(MakeByteArray(&spare, view.Data(), static_cast<uint32_t>(view.Size())))) {
            error = "out of memory";
            return LoadOutcome::kUnreadable;
        }
    }
    SetThreadCodePage(kWestern);
    const LoadOutcome first = LoadBytes(archive, bytes, error);
    const uint32_t codePage = GuessNameCodePage(LoadedNames(archive));
    if (codePage == kWestern) return first;
    SetThreadCodePage(codePage);
    archive->Reset();
    error.clear();
    if (!fromStandardInput && !ReadInput(path, false, spare, error))
        return LoadOutcome::kUnreadable;
    return LoadBytes(archive, spare, error);
}

bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error,
                     const LoadOptions& options) {
    return ReadAndLoadArchive(archive, path, error, options) == LoadOutcome::kLoaded;
}

namespace {

// An optional VT_I4 property: false for VT_EMPTY (or a failed call).
bool OptionalLong(HRESULT hr, const VARIANT& value, LONG& result) {
    if (FAILED(hr) || value.vt != VT_I4) return false;
    result = value.lVal;
    return true;
}

// What ILHAFile2 tells beyond ILHAFile.
void ReadMemberFacts(ILHAFile2* file, MemberInfo& info) {
    Variant level, unixTime, mode, user, group, userName, groupName, link, folder, os, crc,
        attributes;
    LONG value = 0;
    if (OptionalLong(file->get_HeaderLevel(&level), level, value)) info.level = value;
    if (SUCCEEDED(file->get_UnixTime(&unixTime))) {
        if (unixTime.vt == VT_I4) {
            info.hasUnixTime = true;
            info.unixTime = unixTime.lVal;
        } else if (unixTime.vt == VT_R8 && std::isfinite(unixTime.dblVal) &&
                   std::fabs(unixTime.dblVal) < 9e15) {
            info.hasUnixTime = true;
            info.unixTime = static_cast<int64_t>(unixTime.dblVal);
        }
    }
    if (OptionalLong(file->get_UnixMode(&mode), mode, value)) {
        info.hasMode = true;
        info.mode = static_cast<uint32_t>(value);
    }
    LONG userId = 0, groupId = 0;
    const bool hasUser = OptionalLong(file->get_UnixUserId(&user), user, userId);
    const bool hasGroup = OptionalLong(file->get_UnixGroupId(&group), group, groupId);
    if (hasUser || hasGroup) {
        info.hasIds = true;
        info.userId = static_cast<uint32_t>(userId);
        info.groupId = static_cast<uint32_t>(groupId);
    }
    if (SUCCEEDED(file->get_UnixUserName(&userName))) info.userName = WideOf(userName);
    if (SUCCEEDED(file->get_UnixGroupName(&groupName))) info.groupName = WideOf(groupName);
    if (SUCCEEDED(file->get_LinkTarget(&link)) && link.vt == VT_BSTR) {
        info.isLink = true;
        info.linkTarget = WideOf(link);
    }
    if (SUCCEEDED(file->get_IsFolder(&folder)) && folder.vt == VT_BOOL)
        info.isFolder = folder.boolVal != VARIANT_FALSE;
    if (OptionalLong(file->get_OSId(&os), os, value)) info.osId = static_cast<uint8_t>(value);
    if (OptionalLong(file->get_CRC(&crc), crc, value)) {
        info.hasCrc = true;
        info.crc = static_cast<uint16_t>(value);
    }
    if (OptionalLong(file->get_Attributes(&attributes), attributes, value))
        info.attributes = static_cast<uint8_t>(value);
}

}  // namespace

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
        info.packedSize = SizeOf(packed);
        info.originalSize = SizeOf(original);
        info.date = date.vt == VT_DATE ? date.date : 0;
        file->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&info.file2));
        if (info.file2) ReadMemberFacts(info.file2.Get(), info);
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

namespace {

bool Unpacked(HRESULT hr, const Variant& bytes, std::string& error) {
    if (FAILED(hr) || bytes.vt != (VT_ARRAY | VT_UI1)) {
        error = TakeErrorDescription(FAILED(hr) ? hr : E_FAIL, "not enough memory to unpack it");
        return false;
    }
    return true;
}

}  // namespace

bool UnpackMember(ILHAFile* file, Variant& bytes, std::string& error) {
    return Unpacked(file->Unpack(&bytes), bytes, error);
}

bool UnpackMember(const MemberInfo& member, bool dataForkOnly, Variant& bytes,
                  std::string& error) {
    if (!dataForkOnly || !member.file2) return UnpackMember(member.file.Get(), bytes, error);
    return Unpacked(member.file2->MacBinaryDataFork(&bytes), bytes, error);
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
