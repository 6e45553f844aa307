/*
 * Opens an archive for a command and turns the command line's indexes and names into positions in
 * its member list. OpenArchive comes first: it fills the OpenedArchive that the other functions
 * read. ChooseMembers then gives positions that are valid only for that object's members. A load
 * that failed partway does not stop the command, which calls ReportLoadFailure once its work on
 * the loaded members is done.
 */
#include "cli/member_choice.h"

#include <algorithm>
#include <cstdio>

#include "cli/name_pattern.h"
#include "cli/text_output.h"
#include "platform/code_page.h"

namespace corvane::cli {

LoadOptions ReadingOptions(const CommandLine& line) {
    LoadOptions options;
    options.guessCodePage = line.codePage == kCodePageAuto;
    options.dashIsStandardInput = true;
    return options;
}

bool OpenArchive(const CommandLine& line, OpenedArchive& opened) {
    opened.archive = NewArchive();
    if (!opened.archive) {
        std::fprintf(stderr, "corvane: cannot create an archive object\n");
        return false;
    }
    const LoadOutcome outcome =
        ReadAndLoadArchive(opened.archive.Get(), line.archivePath, opened.loadError,
                           ReadingOptions(line));
    // Only these two outcomes end the command here. After a failed load the error text stays in
    // opened.loadError for ReportLoadFailure to print later.
    if (outcome == LoadOutcome::kUnreadable || outcome == LoadOutcome::kNotArchive) {
        PrintArchiveError(line.archivePath, opened.loadError);
        return false;
    }
    opened.loaded = outcome == LoadOutcome::kLoaded;
    opened.members = ListMembers(opened.archive.Get());
    return true;
}

bool ReportLoadFailure(const CommandLine& line, const OpenedArchive& opened) {
    if (opened.loaded) return false;
    PrintArchiveError(line.archivePath, opened.loadError);
    return true;
}

std::vector<size_t> ChooseMembers(const CommandLine& line, const OpenedArchive& opened,
                                  bool& allFound) {
    // Overwrites what the caller passed, so callers must merge their own failures in after this
    // call.
    allFound = true;
    std::vector<size_t> chosen;
    if (line.indexes.empty() && line.names.empty()) {
        for (size_t i = 0; i < opened.members.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    for (const uint32_t index : line.indexes) {
        // Indexes count from 1 and positions from 0: with 3 members, index 3 gives position 2, and
        // index 4 is reported. The loop goes on after a miss, so the other choices still count.
        if (index <= opened.members.size()) {
            chosen.push_back(index - 1);
            continue;
        }
        PrintArchiveError(line.archivePath, "--index " + std::to_string(index) +
                                                ": no such member (the archive has " +
                                                std::to_string(opened.members.size()) + ")");
        allFound = false;
    }
    for (const std::string& name : line.names) {
        const std::u16string wide = NarrowToWide(name, CP_UTF8);
        // Only a name with wildcards may choose several members; one without them goes to
        // FindMember, which yields a single position.
        if (HasWildcards(wide)) {
            bool matched = false;
            for (size_t i = 0; i < opened.members.size(); ++i) {
                if (!MatchesPattern(wide, opened.members[i].name)) continue;
                chosen.push_back(i);
                matched = true;
            }
            if (!matched) {
                PrintMemberError(line.archivePath, wide, "the pattern matches no member");
                allFound = false;
            }
            continue;
        }
        size_t position = 0;
        std::string error;
        if (FindMember(opened.archive.Get(), opened.members, name, position, error)) {
            chosen.push_back(position);
            continue;
        }
        PrintMemberError(line.archivePath, NarrowToWide(name, CP_UTF8), error);
        allFound = false;
    }
    // Indexes, patterns and names may choose the same member and come in any order. Sorting
    // restores archive order and puts equal positions side by side, which unique needs to drop
    // them: 4, 1, 4 becomes 1, 4.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

}  // namespace corvane::cli
