/*
 * Turns one walked entry into an archive member in two stages. The archive first creates the
 * member through the call that suits the entry's type, then the facts are set on the ILHAFile2
 * taken from that call's result. Both stages stop at the first failure and explain it in error, so
 * false can also come after the adding call succeeded. Values reach the component as variants
 * built by two small helpers. The time reader at the end goes the other way and accepts both
 * number types that those helpers produce.
 */
#include "cli/new_member.h"

#include "cli/archive_client.h"
#include "cli/archive_file.h"
#include "os/file_system.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

// The length is passed explicitly, so a null character inside text does not cut it short. False
// means the allocation failed; an empty text still gives a valid, empty string.
bool SetString(Variant& value, const std::u16string& text) {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value.bstrVal != nullptr;
}

Variant Number(int64_t number) {
    Variant value;
    // Values outside 32 bits travel as a double, which is exact for whole numbers up to 2^53. For
    // example, 2147483647 goes as VT_I4 and 2147483648, a Unix time in 2038, as VT_R8.
    if (number >= INT32_MIN && number <= INT32_MAX) {
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(number);
    } else {
        value.vt = VT_R8;
        value.dblVal = static_cast<double>(number);
    }
    return value;
}

bool Check(HRESULT hr, std::string& error, const char* unhandled) {
    // Success codes other than S_OK, such as S_FALSE, pass as well, and error is then left as it
    // was.
    if (SUCCEEDED(hr)) return true;
    error = TakeErrorDescription(hr, unhandled);
    return false;
}

// The facts of the entry on the new member, level first: what the others set depends on
// the level the member is written with.
bool SetFacts(ILHAFile2* file, const TreeEntry& entry, const PackChoice& choice,
              std::string& error) {
    const EntryMetadata& facts = entry.metadata;
    Variant level = Number(choice.headerLevel);
    if (!Check(file->put_HeaderLevel(&level), error, nullptr)) return false;
    Variant time = Number(facts.modified);
    if (!Check(file->put_UnixTime(&time), error, nullptr)) return false;
    if (facts.hasMode) {
        Variant mode = Number(facts.mode);
        if (!Check(file->put_UnixMode(&mode), error, nullptr)) return false;
    }
    // The header's ids are 16 bits: a larger id is not stored rather than stored wrong.
    if (facts.hasIds && facts.userId <= 0xFFFF && facts.groupId <= 0xFFFF) {
        // The two ids are stored together or not at all: with user 70000 and group 100, neither is
        // set.
        Variant user = Number(facts.userId), group = Number(facts.groupId);
        if (!Check(file->put_UnixUserId(&user), error, nullptr) ||
            !Check(file->put_UnixGroupId(&group), error, nullptr))
            return false;
    }
    // Each name is paired with its setter through a member pointer, so both take the same path. An
    // empty name calls no setter.
    for (const auto& [name, put] : {std::pair{&facts.userName, &ILHAFile2::put_UnixUserName},
                                    std::pair{&facts.groupName, &ILHAFile2::put_UnixGroupName}}) {
        if (name->empty()) continue;
        Variant value;
        if (!SetString(value, NarrowToWide(*name, CP_UTF8))) {
            error = "out of memory";
            return false;
        }
        if (!Check((file->*put)(&value), error, nullptr)) return false;
    }
    return true;
}

// The result holds its own reference, apart from the one in made. It is null when made holds no
// object or the object does not offer ILHAFile2, which the caller has to test.
ComPtr<ILHAFile2> NewFileOf(const VARIANT& made) {
    ComPtr<ILHAFile2> file;
    if (made.vt == VT_DISPATCH && made.pdispVal != nullptr)
        made.pdispVal->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&file));
    return file;
}

// A regular file larger than this is packed from a stream over it (PackFrom), so that the
// tool never holds its bytes; smaller ones are read whole and packed from a byte array.
constexpr uint64_t kStreamedFileBytes = uint64_t{1} << 20;

// A file that cannot be opened or has no known size also gives false, so it takes the byte array
// path and any read error is reported there. The limit itself is not streamed: 1048576 bytes are
// read whole, 1048577 go through a stream.
bool PacksFromStream(const std::string& path) {
    FileHandle file;
    FileInfo info;
    FileError failure;
    return OpenFileForReading(path, file, info, failure) && !info.folder && info.sizeKnown &&
           info.size > kStreamedFileBytes;
}

// PackFrom over the file at path: false with error when the file cannot be opened,
// otherwise the call's result in hr.
bool PackFromFile(ILHAArchive2* archive, const std::string& path, Variant& name,
                  Variant& method, Variant& level, Variant& made, HRESULT& hr,
                  std::string& error) {
    // Only a failure to open ends in false. A failed PackFrom still returns true, and its hr is
    // left for the caller to judge.
    ComPtr<IStream> stream;
    const HRESULT opened = CreateStreamOnFile(path, STGM_READ, &stream);
    if (FAILED(opened)) {
        error = "cannot open: " + TakeErrorDescription(opened);
        return false;
    }
    Variant argument;
    argument.vt = VT_UNKNOWN;
    argument.punkVal = stream.Get();
    // The variant needs a reference of its own beside the one that stream holds.
    stream->AddRef();
    hr = archive->PackFrom(&name, &argument, &method, &level, &made);
    return true;
}

}  // namespace

bool AddTreeEntry(ILHAArchive2* archive, const TreeEntry& entry, const std::u16string& wideName,
                  const PackChoice& choice, std::string& error) {
    Variant name, made;
    if (!SetString(name, wideName)) {
        error = "out of memory";
        return false;
    }
    HRESULT hr = S_OK;
    switch (entry.metadata.type) {
        case EntryType::kFolder:
            hr = archive->AddFolder(&name, &made);
            break;
        case EntryType::kLink: {
            Variant target;
            if (!SetString(target, NarrowToWide(entry.metadata.linkTarget, CP_UTF8))) {
                error = "out of memory";
                return false;
            }
            hr = archive->AddLink(&name, &target, &made);
            break;
        }
        default: {
            Variant method = Number(choice.method), level;
            // A negative level leaves the variant unset, which stands for the method's default; 0
            // is passed on as a real level.
            if (choice.level >= 0) level = Number(choice.level);
            if (PacksFromStream(entry.diskPath)) {
                if (!PackFromFile(archive, entry.diskPath, name, method, level, made, hr, error))
                    return false;
                break;
            }
            Variant bytes;
            if (!ReadFileIntoByteArray(entry.diskPath, &bytes, error)) return false;
            hr = archive->PackWith(&name, &bytes, &method, &level, &made);
            break;
        }
    }
    // The results of all the adding calls meet here; the earlier returns have already set error
    // themselves.
    if (!Check(hr, error, "not enough memory to pack it")) return false;
    const ComPtr<ILHAFile2> file = NewFileOf(made);
    // Success without a usable object still counts as failure, since the facts could not be set.
    if (!file) {
        error = "the component returned no new member";
        return false;
    }
    return SetFacts(file.Get(), entry, choice, error);
}

// seconds is written only when the result is true, so a caller's earlier value survives a false.
bool MemberUnixTime(ILHAFile* file, int64_t& seconds) {
    ComPtr<ILHAFile2> newer;
    if (file == nullptr ||
        FAILED(file->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&newer))))
        return false;
    Variant time;
    if (FAILED(newer->get_UnixTime(&time))) return false;
    if (time.vt == VT_I4) {
        seconds = time.lVal;
        return true;
    }
    if (time.vt == VT_R8) {
        // The cast drops any fraction, toward zero.
        seconds = static_cast<int64_t>(time.dblVal);
        return true;
    }
    return false;
}

}  // namespace corvane::cli
