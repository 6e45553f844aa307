// corvane x: the chosen members as files under DIR. A member never writes outside DIR
// (its path is cleaned first, then written through OutputFolder), a symbolic link is
// never created, and a member that fails leaves no file under its name. Folder times
// are set last, after the files inside them were written.
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_path.h"
#include "cli/member_time.h"
#include "cli/output_folder.h"
#include "cli/progress.h"
#include "cli/text_output.h"
#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// The member's moment as a file time (member_time.h): a level-2 member gets back exactly
// its Unix seconds, a level-0/1 member its date fields in local time. A date of 0 (a
// stamp that forms no date) leaves the time of writing.
bool FileTime(const MemberInfo& member, timespec& time) {
    int64_t seconds = 0;
    if (!MemberMoment(member, seconds)) return false;
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = 0;
    return true;
}

std::string Shown(const MemberPath& path) {
    return "'" + DisplayNameInMessage(NarrowToWide(JoinComponents(path.components), CP_UTF8)) + "'";
}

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

    std::vector<std::pair<MemberPath, timespec>> folderTimes;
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

        std::u16string link, target;
        if (SplitSymbolicLink(member.name, link, target)) {
            fail("a symbolic link to '" + DisplayName(target) + "'; links are never created");
            continue;
        }
        MemberPath path = CleanMemberPath(WideToNarrow(member.name, CP_UTF8));
        const bool isFolder = path.isFolder || member.method == "-lhd-";
        if (path.components.empty()) {
            PrintMemberError(line.archivePath, member.name, "no path left to write; skipped");
            if (!isFolder) ok = false;  // a folder that is DIR itself is there already
            continue;
        }
        if (path.droppedParts)
            PrintMemberError(line.archivePath, member.name,
                             "unsafe parts of the path dropped; written as " + Shown(path));

        timespec time{};
        const bool dated = FileTime(member, time);
        if (isFolder) {
            if (!folder.MakeFolder(path, error)) {
                fail(error);
            } else if (dated) {
                folderTimes.emplace_back(std::move(path), time);
            }
            continue;
        }

        Variant bytes;
        if (!UnpackMember(member.file.Get(), bytes, error)) {
            fail(error);  // the CRC did not hold: nothing was written
            continue;
        }
        const ByteArrayView view(bytes);
        if (!folder.WriteFile(path, view.Data(), view.Size(), line.force, dated ? &time : nullptr,
                              error))
            fail(error);
    }
    // Deepest folders first, so that setting a folder's time changes no time set before.
    for (auto it = folderTimes.rbegin(); it != folderTimes.rend(); ++it) {
        if (!folder.SetFolderTime(it->first, it->second, error))
            PrintArchiveError(line.archivePath, error);
    }
    if (ReportLoadFailure(line, opened)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace corvane::cli
