// corvane x: the chosen members as files, folders and symbolic links under DIR. A member
// never writes outside DIR: its path is cleaned first, then written through OutputFolder,
// which opens every folder on the way without following a link, so a link an earlier
// member made cannot lead a later one out. A member that fails leaves no file under its
// name.
// What a member gets besides its bytes, as bsdtar and tar give it:
//   - its stored permission bits, less the umask's unless the superuser extracts or
//     --same-permissions is given; set-id bits only for the superuser. A member with no
//     mode (or a mode of 0) gets what a new file gets;
//   - its stored user and group only when the superuser extracts (unless
//     --no-same-owner) or --same-owner is given;
//   - its time (cli/member_time.h).
// Folders get their mode, owner and time last, deepest first, once everything inside
// them is written: a read-only folder can still be filled, and no later write changes
// its time.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_path.h"
#include "cli/member_stream.h"
#include "cli/member_time.h"
#include "cli/output_folder.h"
#include "cli/progress.h"
#include "cli/text_output.h"
#include "os/file_attributes.h"
#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// A member that UnpackTo can write as x keeps it: through ILHAFile2, and whole (a
// MacBinary member whose data fork alone is wanted goes through a byte array).
bool Streamable(const MemberInfo& member, bool keepMacBinary) {
    if (!member.file2) return false;
    if (keepMacBinary) return true;
    Variant isMacBinary;
    return SUCCEEDED(member.file2->get_IsMacBinary(&isMacBinary)) &&
           isMacBinary.vt == VT_BOOL && isMacBinary.boolVal == VARIANT_FALSE;
}

std::string Shown(const MemberPath& path) {
    return "'" + DisplayNameInMessage(NarrowToWide(JoinComponents(path.components), CP_UTF8)) + "'";
}

// How this run treats modes and owners.
struct Rules {
    bool superuser = false;
    bool samePermissions = false;
    bool sameOwner = false;
    uint32_t umask = 0;
};

Rules RulesOf(const CommandLine& line) {
    Rules rules;
    rules.superuser = RunningAsSuperuser();
    rules.samePermissions = rules.superuser || line.samePermissions;
    rules.sameOwner = line.sameOwner || (rules.superuser && !line.noSameOwner);
    rules.umask = CurrentUmask();
    return rules;
}

// A member's facts as this run applies them; owner and time are kept in the member's
// own storage (owner, time).
EntryFacts FactsOf(const MemberInfo& member, const Rules& rules, Owner& owner, timespec& time) {
    EntryFacts facts;
    int64_t seconds = 0;
    if (MemberMoment(member, seconds)) {
        time.tv_sec = static_cast<time_t>(seconds);
        time.tv_nsec = 0;
        facts.modified = &time;
    }
    // A mode of 0 (no type, no permission) is what a writer leaves that has none to give.
    if (member.hasMode && member.mode != 0) {
        uint32_t mode = member.mode & 07777;
        if (!rules.superuser) mode &= ~06000u;
        if (!rules.samePermissions) mode &= ~rules.umask;
        facts.setMode = true;
        facts.mode = mode;
    }
    if (rules.sameOwner && (member.hasIds || !member.userName.empty() || !member.groupName.empty())) {
        owner.userName = WideToNarrow(member.userName, CP_UTF8);
        owner.groupName = WideToNarrow(member.groupName, CP_UTF8);
        owner.userId = member.userId;
        owner.groupId = member.groupId;
        facts.owner = &owner;
    }
    return facts;
}

// A folder member, finished after everything else.
struct FolderToFinish {
    MemberPath path;
    EntryFacts facts;
    Owner owner;
    timespec time{};
};

}  // namespace

int RunExtract(const CommandLine& line) {
    OpenedArchive opened;
    if (!OpenArchive(line, opened)) return 1;
    bool ok = true;
    const std::vector<size_t> chosen = ChooseMembers(line, opened, ok);

    OutputFolder folder;
    std::string error;
    if (!folder.Open(line.directory, error)) {
        PrintArchiveError(line.archivePath, error);
        return 1;
    }
    const Rules rules = RulesOf(line);

    std::vector<FolderToFinish> folders;
    uint64_t total = 0;
    for (const size_t position : chosen) total += opened.members[position].originalSize;
    Progress progress("extracting", chosen.size(), total, line.quiet);
    for (const size_t position : chosen) {
        const MemberInfo& member = opened.members[position];
        struct Tick {  // the member counts as done however its turn ends
            Progress& progress;
            uint64_t bytes;
            ~Tick() { progress.MemberDone(bytes); }
        } tick{progress, member.originalSize};
        auto fail = [&](const std::string& message) {
            PrintMemberError(line.archivePath, member.name, message);
            ok = false;
        };
        if (member.isLink && line.noLinks) continue;

        MemberPath path = CleanMemberPath(WideToNarrow(member.name, CP_UTF8));
        const bool isFolder = !member.isLink && (path.isFolder || member.method == "-lhd-");
        if (path.components.empty()) {
            PrintMemberError(line.archivePath, member.name, "no path left to write; skipped");
            if (!isFolder) ok = false;  // a folder that is DIR itself is there already
            continue;
        }
        if (path.droppedParts)
            PrintMemberError(line.archivePath, member.name,
                             "unsafe parts of the path dropped; written as " + Shown(path));

        Owner owner;
        timespec time{};
        const EntryFacts facts = FactsOf(member, rules, owner, time);
        if (member.isLink) {
            bool refused = false;
            if (folder.MakeLink(path, WideToNarrow(member.linkTarget, CP_UTF8), line.force, facts,
                                refused, error))
                continue;
            if (refused)  // this system lets this user make no links: nothing is lost
                PrintMemberError(line.archivePath, member.name,
                                 "a symbolic link to '" + DisplayName(member.linkTarget) +
                                     "'; skipped: " + error);
            else
                fail(error);
            continue;
        }
        if (isFolder) {
            if (!folder.MakeFolder(path, error)) {
                fail(error);
                continue;
            }
            FolderToFinish& finish = folders.emplace_back();
            finish.path = std::move(path);
            finish.owner = owner;
            finish.time = time;
            finish.facts = facts;
            continue;
        }

        if (Streamable(member, line.keepMacBinary)) {
            // Decoded in chunks into the temporary file; a CRC failure after the bytes
            // were written removes it.
            const OutputFolder::Fill fill = [&member](const FileHandle& file, std::string& why) {
                FileSink sink(file);
                if (StreamMember(member, sink, why)) return true;
                if (!sink.failure.empty()) why = "cannot write: " + sink.failure;
                return false;
            };
            if (!folder.WriteFileFrom(path, fill, line.force, facts, error)) fail(error);
            continue;
        }
        Variant bytes;
        if (!UnpackMember(member, !line.keepMacBinary, bytes, error)) {
            fail(error);  // the CRC did not hold: nothing was written
            continue;
        }
        const ByteArrayView view(bytes);
        if (!folder.WriteFile(path, view.Data(), view.Size(), line.force, facts, error))
            fail(error);
    }
    // Deepest folders first, so that finishing a folder changes nothing finished before
    // and a folder's new mode never stands in the way of what is below it.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderToFinish& a, const FolderToFinish& b) {
                         return a.path.components.size() > b.path.components.size();
                     });
    for (FolderToFinish& finish : folders) {
        // The facts point into the record, which has moved since they were made.
        if (finish.facts.modified != nullptr) finish.facts.modified = &finish.time;
        if (finish.facts.owner != nullptr) finish.facts.owner = &finish.owner;
        if (!folder.FinishFolder(finish.path, finish.facts, error))
            PrintArchiveError(line.archivePath, error);
    }
    if (ReportLoadFailure(line, opened)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace corvane::cli
