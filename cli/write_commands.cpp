// corvane c, a and d: archives written from files, added to, and members deleted. Every
// write replaces the archive atomically (os/file_system.h), so a command that fails
// leaves the old archive byte for byte as it was.
//
// A saved header carries only the last component of a member's name (what follows its
// last '/' or '\\', or 0xFF, as the component's header writer cuts it). So:
// - c and a store a file given as dir/a.txt as a.txt, and say so; two files (or a file
//   and a member already there) with one stored name are refused unless
//   --allow-duplicates is given, since only the last of them could be found by name;
// - a and d rewrite every header of the archive they load, so members whose names have
//   folders would lose them: refused unless --flatten is given.
// Member names are the paths as given with '/' separators, converted from the file
// system's UTF-8 to the archive's code page; a name the code page cannot hold is refused.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/byte_array.h"
#include "cli/archive_client.h"
#include "cli/commands.h"
#include "cli/name_pattern.h"
#include "cli/progress.h"
#include "cli/self_extracting.h"
#include "cli/text_output.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "os/file_system.h"
#include "platform/safearray.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxMemberBytes = 0x7FFFFFFF;  // what one byte array can hold

struct NewMember {
    std::string path;        // on disk
    std::string name;        // member name, UTF-8, '/' separators
    std::u16string wide;     // the name as passed to the component
    std::string storedName;  // last component in the archive code page
    uint64_t size = 0;       // on disk, for the progress line
};

int Fail(const std::string& what, const std::string& message) {
    ClearProgressLine();
    std::fprintf(stderr, "corvane: %s: %s\n", what.c_str(), message.c_str());
    return kFailed;
}

// The part of a narrow name after its last separator, as the header writer cuts it.
std::string LastComponent(const std::string& narrow, uint32_t codePage) {
    const char* start = narrow.c_str();
    for (const char* p = start; *p != '\0';) {
        const char* next = CharNextExA(codePage, p);
        const uint8_t c = static_cast<uint8_t>(*p);
        if (next == p + 1 && (c == '/' || c == '\\' || c == 0xFF)) start = next;
        p = next;
    }
    return start;
}

// Names compare as FindFile finds them: ASCII letters without regard to case.
bool SameStoredName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Files named on the command line, folders recursed in name order.
bool CollectFiles(const CommandLine& line, std::vector<NewMember>& files) {
    for (const std::string& operand : line.names) {
        std::error_code ec;
        const fs::file_status status = fs::status(operand, ec);
        if (ec || !fs::exists(status)) {
            Fail(operand, std::string("cannot open: ") + std::strerror(ENOENT));
            return false;
        }
        if (fs::is_regular_file(status)) {
            files.push_back({operand, operand, {}, {}});
            continue;
        }
        if (!fs::is_directory(status)) {
            Fail(operand, "not a regular file or folder");
            return false;
        }
        std::string base = operand;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::vector<std::pair<std::string, std::string>> found;
        for (auto it = fs::recursive_directory_iterator(operand, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;  // folders have no member of their own
            const std::string relative = it->path().lexically_relative(operand).generic_string();
            found.emplace_back(it->path().string(),
                               base == "/" ? "/" + relative : base + "/" + relative);
        }
        if (ec) {
            Fail(operand, "cannot read the folder: " + ec.message());
            return false;
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& x, const auto& y) { return x.second < y.second; });
        for (auto& [path, name] : found) files.push_back({path, name, {}, {}});
    }
    return true;
}

bool Writable(const std::u16string& wide, uint32_t codePage) {
    return NarrowToWide(WideToNarrow(wide, codePage), codePage) == wide;
}

// Converts every name to the archive code page (the thread's) and finds its stored name.
// With --codepage auto and no member whose names chose the code page, names that 1252
// cannot hold are written in Shift-JIS when that holds them all.
bool ConvertNames(const CommandLine& line, bool codePageChosen, std::vector<NewMember>& files) {
    bool all = true;
    for (NewMember& file : files) {
        file.wide = NarrowToWide(file.name, CP_UTF8);
        all = all && Writable(file.wide, GetThreadCodePage());
    }
    if (!all && line.codePage == kCodePageAuto && !codePageChosen) {
        constexpr uint32_t kShiftJis = 932;
        bool shiftJis = true;
        for (const NewMember& file : files) shiftJis = shiftJis && Writable(file.wide, kShiftJis);
        if (shiftJis) SetThreadCodePage(kShiftJis);
    }
    const uint32_t codePage = GetThreadCodePage();
    for (NewMember& file : files) {
        if (!Writable(file.wide, codePage)) {
            Fail(file.path, "the name cannot be written in code page " + std::to_string(codePage) +
                                "; --codepage chooses another (932 for Shift-JIS, 65001 for "
                                "UTF-8)");
            return false;
        }
        file.storedName = LastComponent(WideToNarrow(file.wide, codePage), codePage);
    }
    return true;
}

// Refuses to rewrite members whose names have folders, unless told to flatten.
bool CheckFlattening(const CommandLine& line, const std::vector<MemberInfo>& members) {
    if (line.flatten) return true;
    for (const MemberInfo& member : members) {
        const std::string narrow = WideToNarrow(member.name, GetThreadCodePage());
        if (LastComponent(narrow, GetThreadCodePage()) != narrow) {
            Fail(line.archivePath,
                 "member '" + DisplayName(member.name) +
                     "' has folders in its name, and saving keeps only the last component of "
                     "every name; use --flatten to save it anyway");
            return false;
        }
    }
    return true;
}

bool CheckDuplicates(const CommandLine& line, const std::vector<MemberInfo>& existing,
                     const std::vector<NewMember>& files) {
    if (line.allowDuplicates) return true;
    std::vector<std::pair<std::string, std::string>> seen;  // stored name, where it came from
    for (const MemberInfo& member : existing) {
        const std::string narrow = WideToNarrow(member.name, GetThreadCodePage());
        seen.emplace_back(LastComponent(narrow, GetThreadCodePage()),
                          "member '" + DisplayName(member.name) + "'");
    }
    for (const NewMember& file : files) {
        for (const auto& [stored, origin] : seen) {
            if (SameStoredName(stored, file.storedName)) {
                Fail(file.path, "it would be stored under the same name as " + origin +
                                    " (a header keeps only the last component of a name); use "
                                    "--allow-duplicates to keep both");
                return false;
            }
        }
        seen.emplace_back(file.storedName, "'" + file.name + "'");
    }
    return true;
}

// Reads the file straight into a new byte array for Pack.
bool ReadInputFile(const std::string& path, Variant& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path, std::string("cannot open: ") + std::strerror(errno)) == 0;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return Fail(path, "cannot read the file") == 0;
    if (static_cast<uint64_t>(size) > kMaxMemberBytes)
        return Fail(path, "too large for one member (2 GiB or more)") == 0;
    in.seekg(0);
    bool read = true;
    const HRESULT made =
        MakeFilledByteArray(&bytes, static_cast<uint32_t>(size), [&](uint8_t* data) {
            // size is below kMaxMemberBytes, so it fits the stream's count on any system.
            read = size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(data),
                                                          static_cast<std::streamsize>(size)));
        });
    if (FAILED(made)) return Fail(path, "out of memory") == 0;
    if (!read) return Fail(path, "cannot read the file") == 0;
    return true;
}

bool PackFile(ILHAArchive* archive, const NewMember& file) {
    Variant name, input, entry;
    if (!ReadInputFile(file.path, input)) return false;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocStringLen(file.wide.data(), static_cast<UINT>(file.wide.size()));
    if (name.bstrVal == nullptr) return Fail(file.path, "out of memory") == 0;
    const HRESULT hr = archive->Pack(&name, &input, &entry);
    if (FAILED(hr))
        return Fail(file.path, TakeErrorDescription(hr, "not enough memory to pack it")) == 0;
    return true;
}

int SaveArchive(ILHAArchive* archive, const std::string& path) {
    Variant saved;
    const HRESULT hr = archive->SaveToMemory(&saved);
    if (FAILED(hr))
        return Fail(path, TakeErrorDescription(hr,
                                               "the archive cannot be saved: it would be "
                                               "larger than one byte array holds (2 GiB), "
                                               "or there is not enough memory"));
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    SafeArrayData data(saved.vt == (VT_ARRAY | VT_UI1) ? saved.parray : nullptr);
    if (saved.vt == (VT_ARRAY | VT_UI1)) {
        if (FAILED(data.Result())) return Fail(path, "cannot read the saved archive");
        bytes = static_cast<const uint8_t*>(data.Get());
        count = static_cast<size_t>(ByteArrayCount(saved.parray));
    }
    std::string error;
    if (!ReplaceFileContents(path, bytes, count, error)) return Fail(path, error);
    return 0;
}

// Loads the archive that a or d rewrites. Only an archive that starts at its first byte
// (or an empty one) is taken: saving writes the members alone, so whatever stands before
// them, such as the program of a self-extracting file, would be lost.
bool LoadArchiveToRewrite(ILHAArchive* archive, const std::string& path, bool guessCodePage) {
    std::string error;
    LoadOptions options;
    options.guessCodePage = guessCodePage;
    if (!LoadArchiveFile(archive, path, error, options)) {
        Fail(path, error);
        return false;
    }
    // Members that the load found further in (behind a program's stub, even one whose
    // first byte reads as the end byte) would lose what stands before them.
    std::ifstream in(path, std::ios::binary);
    uint8_t start[7] = {};
    in.read(reinterpret_cast<char*>(start), sizeof start);
    const bool header = StartsLikeAHeader(start, static_cast<size_t>(in.gcount()));
    if (!ListMembers(archive).empty() && !header) {
        Fail(path,
             "the archive does not start at the file's first byte (a self-extracting "
             "program?); saving would drop what comes before it");
        return false;
    }
    return true;
}

// c (add false) and a (add true).
int RunPack(const CommandLine& line, bool add) {
    ComPtr<ILHAArchive> archive = NewArchive();
    if (!archive) return Fail(line.archivePath, "cannot create an archive object");
    std::vector<MemberInfo> existing;
    if (add) {
        if (!LoadArchiveToRewrite(archive.Get(), line.archivePath, line.codePage == kCodePageAuto))
            return kFailed;
        existing = ListMembers(archive.Get());
        if (!CheckFlattening(line, existing)) return kFailed;
    }

    std::vector<NewMember> files;
    // Names beyond ASCII in the archive fix its code page; ASCII ones say nothing.
    bool codePageChosen = false;
    for (const MemberInfo& member : existing)
        for (const char16_t c : member.name) codePageChosen = codePageChosen || c >= 0x80;
    if (!CollectFiles(line, files) || !ConvertNames(line, codePageChosen, files) ||
        !CheckDuplicates(line, existing, files))
        return kFailed;
    for (const NewMember& file : files) {
        if (file.storedName.size() != WideToNarrow(file.wide, GetThreadCodePage()).size()) {
            std::fprintf(
                stderr,
                "corvane: note: a header keeps only the last component of a name: "
                "'%s' is stored as '%s'\n",
                file.name.c_str(),
                WideToNarrow(NarrowToWide(file.storedName, GetThreadCodePage()), CP_UTF8).c_str());
            break;
        }
    }
    uint64_t total = 0;
    for (NewMember& file : files) {
        std::error_code ec;
        file.size = fs::file_size(file.path, ec);
        total += ec ? 0 : file.size;
    }
    Progress progress("packing", files.size(), total, line.quiet);
    for (const NewMember& file : files) {
        if (!PackFile(archive.Get(), file)) return kFailed;
        progress.MemberDone(file.size);
    }
    return SaveArchive(archive.Get(), line.archivePath);
}

// Position (1-based) of the entry FindFile gives for name, or 0.
long FindPosition(ILHAArchive* archive, const std::string& name) {
    Variant wanted, found;
    wanted.vt = VT_BSTR;
    const std::u16string wide = NarrowToWide(name, CP_UTF8);
    wanted.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (wanted.bstrVal == nullptr || FAILED(archive->get_FindFile(&wanted, &found)) ||
        found.vt != VT_DISPATCH)
        return 0;
    ComPtr<IUnknown> target;
    found.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&target));
    Variant count;
    archive->get_Count(&count);
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item;
        index.vt = VT_I4;
        index.lVal = i;
        if (FAILED(archive->get_File(&index, &item)) || item.vt != VT_DISPATCH) continue;
        ComPtr<IUnknown> candidate;
        item.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&candidate));
        if (candidate.Get() == target.Get()) return i;
    }
    return 0;
}

}  // namespace

int RunDelete(const CommandLine& line) {
    ComPtr<ILHAArchive> archive = NewArchive();
    if (!archive) return Fail(line.archivePath, "cannot create an archive object");
    if (!LoadArchiveToRewrite(archive.Get(), line.archivePath, line.codePage == kCodePageAuto))
        return kFailed;
    const std::vector<MemberInfo> members = ListMembers(archive.Get());

    std::vector<long> positions;
    for (const uint32_t index : line.indexes) {
        if (index > members.size())
            return Fail(line.archivePath, "--index " + std::to_string(index) + ": no such member");
        positions.push_back(static_cast<long>(index));
    }
    for (const std::string& name : line.names) {
        const std::u16string wide = NarrowToWide(name, CP_UTF8);
        if (HasWildcards(wide)) {  // every member the pattern matches
            const size_t before = positions.size();
            for (size_t i = 0; i < members.size(); ++i)
                if (MatchesPattern(wide, members[i].name))
                    positions.push_back(static_cast<long>(i + 1));
            if (positions.size() == before)
                return Fail(line.archivePath, name + ": the pattern matches no member");
            continue;
        }
        const long position = FindPosition(archive.Get(), name);
        if (position == 0) return Fail(line.archivePath, name + ": File not found in archive");
        positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

    std::vector<MemberInfo> kept;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!std::binary_search(positions.begin(), positions.end(), static_cast<long>(i + 1)))
            kept.push_back(members[i]);
    }
    if (!CheckFlattening(line, kept)) return kFailed;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const HRESULT hr = archive->Delete(static_cast<LONG>(*it - 1));
        if (FAILED(hr)) return Fail(line.archivePath, TakeErrorDescription(hr));
    }
    return SaveArchive(archive.Get(), line.archivePath);
}

int RunCreate(const CommandLine& line) {
    return RunPack(line, false);
}

int RunAdd(const CommandLine& line) {
    return RunPack(line, true);
}

}  // namespace corvane::cli
