// The listing. The human form is a table in the manner of LHA listers; the TSV form is
// one line per member and nothing else, for scripts.
#include <cstdio>
#include <vector>

#include "cli/archive_client.h"
#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_time.h"
#include "cli/text_output.h"

namespace corvane::cli {

namespace {

// Gives packed as a percentage of original in six characters, to fit the RATIO column: 512 of 2048
// becomes " 25.0%". The result passes 100% when packing made a member larger.
std::string Ratio(uint64_t packed, uint64_t original) {
    // Avoids dividing by zero for an empty member, or for the total of an empty list; six
    // asterisks keep the column width.
    if (original == 0) return "******";
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%",
                  100.0 * static_cast<double>(packed) / static_cast<double>(original));
    return text;
}

void PrintTable(const std::vector<MemberInfo>& members) {
    std::printf(" METHOD     PACKED   ORIGINAL  RATIO  DATE                 NAME\n");
    std::printf(" ------ ---------- ---------- ------  -------------------  ----------\n");
    uint64_t packed = 0, original = 0;
    for (const MemberInfo& m : members) {
        std::printf(" %-6s %10llu %10llu %s  %s  %s\n", m.method.c_str(),
                    static_cast<unsigned long long>(m.packedSize),
                    static_cast<unsigned long long>(m.originalSize),
                    Ratio(m.packedSize, m.originalSize).c_str(), MemberDateText(m).c_str(),
                    DisplayLinkName(m.name).c_str());
        // The sums feed the total's ratio, which is therefore weighted by size: members of 10/100
        // and 900/900 give 910/1000, shown as 91.0%, not the average of 10% and 100%.
        packed += m.packedSize;
        original += m.originalSize;
    }
    std::printf(" ------ ---------- ---------- ------  -------------------  ----------\n");
    std::printf(" Total  %10llu %10llu %s                       %zu file%s\n",
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(original),
                Ratio(packed, original).c_str(), members.size(), members.size() == 1 ? "" : "s");
}

// The name exactly as the component reports it (escaped), symbolic links included.
void PrintTsv(const std::vector<MemberInfo>& members) {
    size_t index = 0;
    for (const MemberInfo& m : members) {
        // Incremented before use, so the first member is 1, the numbering that --index takes.
        std::printf("%zu\t%s\t%llu\t%llu\t%s\t%s\n", ++index, m.method.c_str(),
                    static_cast<unsigned long long>(m.packedSize),
                    static_cast<unsigned long long>(m.originalSize), MemberDateText(m).c_str(),
                    DisplayName(m.name).c_str());
    }
}

}  // namespace

int RunList(const CommandLine& line) {
    ComPtr<ILHAArchive> archive = NewArchive();
    if (!archive) {
        std::fprintf(stderr, "corvane: cannot create an archive object\n");
        return 1;
    }
    std::string error;
    std::vector<WalkedHeader> headers;
    // The load also fills headers, which ListMembers needs next, so this call must come first.
    const LoadOutcome outcome =
        ReadAndLoadArchive(archive.Get(), line.archivePath, error, ReadingOptions(line), &headers);
    // A failed load is listed too, so the members that could be read are still shown.
    if (outcome == LoadOutcome::kLoaded || outcome == LoadOutcome::kLoadFailed) {
        const std::vector<MemberInfo> members = ListMembers(archive.Get(), headers);
        if (line.tsv)
            PrintTsv(members);
        else
            PrintTable(members);
    }
    // Tested apart from the listing, not as its else: after kLoadFailed both the rows and the
    // error appear, and the exit code is 1, so output alone does not mean success.
    if (outcome != LoadOutcome::kLoaded) {
        PrintArchiveError(line.archivePath, error);
        return 1;
    }
    return 0;
}

}  // namespace corvane::cli
