// corvane c, a, u and d: archives written from trees of files, added to, updated, and
// members deleted.
// - Members keep their paths as given (cli/tree_walk.h), every folder as a member, links
//   as links, with times, modes and owners (cli/new_member.h).
// - a replaces a member of the same path (the whole path, as stored: LHa's rule) and
//   keeps every other member as it was; the replacing member goes after the kept ones.
//   u does the same only for files newer than the member they would replace. Both make
//   the archive when it is missing.
// - d deletes members by path (a folder's path deletes what is below it too), by
//   wildcard or by index.
// Every writer holds the archive's lock from before it reads the archive until the new
// one is in place, and every write replaces a regular archive file whole
// (cli/archive_target.h), so a command that fails leaves the old archive byte for byte.
// Member names are the paths converted from the file system's UTF-8 to the archive's code
// page; a name the code page cannot hold is refused.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/archive_client.h"
#include "cli/archive_target.h"
#include "cli/commands.h"
#include "cli/member_packer.h"
#include "cli/member_time.h"
#include "cli/name_pattern.h"
#include "cli/new_member.h"
#include "cli/progress.h"
#include "cli/self_extracting.h"
#include "cli/text_output.h"
#include "cli/tree_walk.h"
#include "platform/code_page.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

enum class WriteMode { kCreate, kAdd, kUpdate };

struct NewMember {
    TreeEntry entry;
    std::u16string wide;  // the member path as passed to the component
};

int Fail(const std::string& what, const std::string& message) {
    ClearProgressLine();
    std::fprintf(stderr, "corvane: %s: %s\n", what.c_str(), message.c_str());
    return kFailed;
}

// A member's path as compared with a new one: '\\' read as '/', a trailing '/' (how some
// writers mark a folder) left out.
std::u16string ComparablePath(std::u16string name) {
    std::replace(name.begin(), name.end(), u'\\', u'/');
    while (name.size() > 1 && name.back() == u'/') name.pop_back();
    return name;
}

bool SameIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool Writable(const std::u16string& wide, uint32_t codePage) {
    return NarrowToWide(WideToNarrow(wide, codePage), codePage) == wide;
}

// Converts every name to the archive code page (the thread's). With --codepage auto and
// no member whose names chose the code page, names that 1252 cannot hold are written in
// Shift-JIS when that holds them all.
bool ConvertNames(const CommandLine& line, bool codePageChosen, std::vector<NewMember>& files) {
    bool all = true;
    for (NewMember& file : files) {
        file.wide = NarrowToWide(file.entry.memberPath, CP_UTF8);
        all = all && Writable(file.wide, GetThreadCodePage());
    }
    if (!all && line.codePage == kCodePageAuto && !codePageChosen) {
        constexpr uint32_t kShiftJis = 932;
        bool shiftJis = true;
        for (const NewMember& file : files) shiftJis = shiftJis && Writable(file.wide, kShiftJis);
        if (shiftJis) SetThreadCodePage(kShiftJis);
    }
    const uint32_t codePage = GetThreadCodePage();
    for (const NewMember& file : files) {
        if (!Writable(file.wide, codePage)) {
            Fail(file.entry.diskPath,
                 "the name cannot be written in code page " + std::to_string(codePage) +
                     "; --codepage chooses another (932 for Shift-JIS, 65001 for UTF-8)");
            return false;
        }
    }
    return true;
}

int SaveArchive(ILHAArchive* archive, const ArchiveTarget& target) {
    Variant saved;
    const HRESULT hr = archive->SaveToMemory(&saved);
    if (FAILED(hr))
        return Fail(target.given, TakeErrorDescription(hr,
                                                       "the archive cannot be saved: it would be "
                                                       "larger than one byte array holds (2 GiB), "
                                                       "or there is not enough memory"));
    if (saved.vt != (VT_ARRAY | VT_UI1)) return Fail(target.given, "the component saved no bytes");
    const ByteArrayView bytes(saved);
    std::string error;
    if (!WriteArchiveTarget(target, bytes.Data(), bytes.Size(), error))
        return Fail(target.given, error);
    return 0;
}

// Loads the archive that a, u or d rewrites. Only an archive that starts at its first
// byte (or an empty one) is taken: saving writes the members alone, so whatever stands
// before them, such as the program of a self-extracting file, would be lost.
bool LoadArchiveToRewrite(ILHAArchive* archive, const ArchiveTarget& target, bool guessCodePage) {
    std::string error;
    LoadOptions options;
    options.guessCodePage = guessCodePage;
    options.readWhole = true;  // the new archive replaces the file
    if (!LoadArchiveFile(archive, target.path, error, options)) {
        Fail(target.given, error);
        return false;
    }
    // Members that the load found further in (behind a program's stub, even one whose
    // first byte reads as the end byte) would lose what stands before them.
    std::ifstream in(target.path, std::ios::binary);
    uint8_t start[7] = {};
    in.read(reinterpret_cast<char*>(start), sizeof start);
    const bool header = StartsLikeAHeader(start, static_cast<size_t>(in.gcount()));
    if (!ListMembers(archive).empty() && !header) {
        Fail(target.given,
             "the archive does not start at the file's first byte (a self-extracting "
             "program?); saving would drop what comes before it");
        return false;
    }
    return true;
}

ComPtr<ILHAArchive2> NewerArchive(ILHAArchive* archive) {
    ComPtr<ILHAArchive2> newer;
    if (archive != nullptr)
        archive->QueryInterface(IID_ILHAArchive2, reinterpret_cast<void**>(&newer));
    return newer;
}

// Whether the file at entry is newer than the member it would replace, by the member's
// Unix time, or else by its date as the tool reads it.
bool NewerThanMember(const TreeEntry& entry, const MemberInfo& member) {
    int64_t seconds = 0;
    if (!MemberUnixTime(member.file.Get(), seconds) && !MemberMoment(member, seconds)) return true;
    return entry.metadata.modified > seconds;
}

bool DeletePositions(ILHAArchive* archive, std::vector<size_t> positions, const std::string& what) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const HRESULT hr = archive->Delete(static_cast<LONG>(*it));
        if (FAILED(hr)) return Fail(what, TakeErrorDescription(hr)) == 0;
    }
    return true;
}

int RunPack(const CommandLine& line, WriteMode mode) {
    ArchiveTarget target;
    std::string error;
    if (!OpenArchiveTarget(line.archivePath, mode == WriteMode::kCreate, line.noWait, target,
                           error))
        return Fail(line.archivePath, error);
    ComPtr<ILHAArchive> archive = NewArchive();
    const ComPtr<ILHAArchive2> packer = NewerArchive(archive.Get());
    if (!archive || !packer) return Fail(line.archivePath, "cannot create an archive object");
    std::vector<MemberInfo> existing;
    if (mode != WriteMode::kCreate && TargetExists(target)) {
        if (!LoadArchiveToRewrite(archive.Get(), target, line.codePage == kCodePageAuto))
            return kFailed;
        existing = ListMembers(archive.Get());
    }

    TreeWalk walk;
    for (const std::string& own : {target.path, target.lock.path_}) {
        EntryMetadata facts;
        FileError ignored;
        if (!own.empty() && ReadEntryMetadata(own, facts, ignored))
            walk.excluded.push_back({facts.device, facts.fileId, own == target.path});
    }
    if (!WalkOperands(line.names, walk)) return Fail(walk.failedPath, walk.error);
    for (const std::string& path : walk.archives)
        std::fprintf(stderr, "corvane: %s: skipped: it is the archive being written\n",
                     path.c_str());
    for (const std::string& path : walk.skipped)
        std::fprintf(stderr, "corvane: %s: skipped: not a regular file, folder or link\n",
                     path.c_str());
    if (walk.stripped)
        std::fprintf(stderr,
                     "corvane: note: a leading '/', drive letters and '..' are left out of "
                     "member names\n");
    std::vector<NewMember> files;
    for (TreeEntry& entry : walk.entries) files.push_back({std::move(entry), {}});

    // Names beyond ASCII in the archive fix its code page; ASCII ones say nothing.
    bool codePageChosen = false;
    for (const MemberInfo& member : existing)
        for (const char16_t c : member.name) codePageChosen = codePageChosen || c >= 0x80;
    if (!ConvertNames(line, codePageChosen, files)) return kFailed;

    // Members of the same path give way to the new ones; u keeps those at least as new.
    std::vector<size_t> replaced;
    std::vector<NewMember> packed;
    for (NewMember& file : files) {
        bool wanted = true;
        for (size_t i = 0; i < existing.size(); ++i) {
            if (ComparablePath(existing[i].name) != file.wide) continue;
            if (mode == WriteMode::kUpdate && !NewerThanMember(file.entry, existing[i]))
                wanted = false;
            else
                replaced.push_back(i);
        }
        if (wanted) packed.push_back(std::move(file));
    }
    if (!DeletePositions(archive.Get(), replaced, line.archivePath)) return kFailed;

    uint64_t total = 0;
    for (const NewMember& file : packed) total += file.entry.metadata.size;
    Progress progress("packing", packed.size(), total, line.quiet);
    const PackChoice choice{line.method, line.packLevel, line.headerLevel};
    // Small files are packed several at once (cli/member_packer.h); the rest in turn.
    std::vector<MemberToAdd> adding;
    for (const NewMember& file : packed) adding.push_back({&file.entry, &file.wide});
    const MemberPacking packing{
        choice, line.packThreads,
        [&](size_t i, std::string& why) {
            return AddTreeEntry(packer.Get(), packed[i].entry, packed[i].wide, choice, why);
        },
        [&](size_t i) { progress.MemberDone(packed[i].entry.metadata.size); }};
    size_t failedAt = 0;
    if (!AddMembers(packer.Get(), adding, packing, failedAt, error))
        return Fail(packed[failedAt].entry.diskPath, error);
    if (mode == WriteMode::kUpdate && packed.empty() && TargetExists(target))
        return 0;  // nothing newer: the archive stays as it is
    return SaveArchive(archive.Get(), target);
}

// The members a NAME of d chooses: a wildcard pattern every member it matches; a path
// the members of that path and everything below it, or, when none has it exactly, those
// whose path differs only in the case of ASCII letters (as FindFile finds names).
std::vector<size_t> ChosenByName(const std::vector<MemberInfo>& members,
                                 const std::u16string& name) {
    std::vector<size_t> chosen;
    if (HasWildcards(name)) {
        for (size_t i = 0; i < members.size(); ++i)
            if (MatchesPattern(name, members[i].name)) chosen.push_back(i);
        return chosen;
    }
    const std::u16string path = ComparablePath(name);
    for (const bool exact : {true, false}) {
        for (size_t i = 0; i < members.size(); ++i) {
            const std::u16string member = ComparablePath(members[i].name);
            const std::u16string head = member.substr(0, std::min(member.size(), path.size()));
            const bool same = exact ? head == path : SameIgnoringAsciiCase(head, path);
            if (same && (member.size() == path.size() || member[path.size()] == u'/'))
                chosen.push_back(i);
        }
        if (!chosen.empty()) break;
    }
    return chosen;
}

}  // namespace

int RunDelete(const CommandLine& line) {
    ArchiveTarget target;
    std::string error;
    if (!OpenArchiveTarget(line.archivePath, false, line.noWait, target, error))
        return Fail(line.archivePath, error);
    ComPtr<ILHAArchive> archive = NewArchive();
    if (!archive) return Fail(line.archivePath, "cannot create an archive object");
    if (!TargetExists(target))
        return Fail(line.archivePath, "cannot open: No such file or directory");
    if (!LoadArchiveToRewrite(archive.Get(), target, line.codePage == kCodePageAuto))
        return kFailed;
    const std::vector<MemberInfo> members = ListMembers(archive.Get());

    std::vector<size_t> positions;
    for (const uint32_t index : line.indexes) {
        if (index > members.size())
            return Fail(line.archivePath, "--index " + std::to_string(index) + ": no such member");
        positions.push_back(index - 1);
    }
    for (const std::string& name : line.names) {
        const std::vector<size_t> chosen = ChosenByName(members, NarrowToWide(name, CP_UTF8));
        if (chosen.empty())
            return Fail(line.archivePath, name + (HasWildcards(NarrowToWide(name, CP_UTF8))
                                                      ? ": the pattern matches no member"
                                                      : ": File not found in archive"));
        positions.insert(positions.end(), chosen.begin(), chosen.end());
    }
    if (!DeletePositions(archive.Get(), positions, line.archivePath)) return kFailed;
    return SaveArchive(archive.Get(), target);
}

int RunCreate(const CommandLine& line) {
    return RunPack(line, WriteMode::kCreate);
}

int RunAdd(const CommandLine& line) {
    return RunPack(line, WriteMode::kAdd);
}

int RunUpdate(const CommandLine& line) {
    return RunPack(line, WriteMode::kUpdate);
}

}  // namespace corvane::cli
