// The listings. l is a table in the manner of LHA listers and, with --tsv, one line per
// member and nothing else, for scripts; v is the full table, one line per member as
// `lhasa v` gives it, with what the header says of the file besides its sizes: mode (or
// MS-DOS attributes where there is no mode), owner, CRC, header level and OS.
#include <cstdio>
#include <vector>

#include "cli/archive_client.h"
#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_time.h"
#include "cli/text_output.h"

namespace corvane::cli {

namespace {

// Packed size as a percentage of the original: 50 of 200 bytes gives " 25.0%". The number and the
// asterisks are both six characters wide up to 999.9%, which keeps the columns after them in line.
// An original size of 0, as for an empty file or a total over no members, takes the asterisks
// because there is nothing to divide by.
std::string Ratio(uint64_t packed, uint64_t original) {
    if (original == 0) return "******";
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%",
                  100.0 * static_cast<double>(packed) / static_cast<double>(original));
    return text;
}

// The name, a symbolic link shown as "link -> target".
std::string ShownName(const MemberInfo& m) {
    if (!m.isLink) return DisplayLinkName(m.name);
    return DisplayName(m.name) + " -> " + DisplayName(m.linkTarget);
}

// Sums the sizes while it prints, so the list is walked once. With no members it still prints the
// heading, both rules and a total of 0 with asterisks for the ratio.
void PrintTable(const std::vector<MemberInfo>& members) {
    std::printf(" METHOD     PACKED   ORIGINAL  RATIO  DATE                 NAME\n");
    std::printf(" ------ ---------- ---------- ------  -------------------  ----------\n");
    uint64_t packed = 0, original = 0;
    for (const MemberInfo& m : members) {
        // The strings made for this call live until printf returns, which is what makes passing
        // their c_str() valid; a pointer kept beyond the statement would dangle.
        std::printf(" %-6s %10llu %10llu %s  %s  %s\n", m.method.c_str(),
                    static_cast<unsigned long long>(m.packedSize),
                    static_cast<unsigned long long>(m.originalSize),
                    Ratio(m.packedSize, m.originalSize).c_str(), MemberDateText(m).c_str(),
                    ShownName(m).c_str());
        packed += m.packedSize;
        original += m.originalSize;
    }
    std::printf(" ------ ---------- ---------- ------  -------------------  ----------\n");
    // The blanks after the ratio span the date column, so the count of files starts under NAME.
    std::printf(" Total  %10llu %10llu %s                       %zu file%s\n",
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(original),
                Ratio(packed, original).c_str(), members.size(), members.size() == 1 ? "" : "s");
}

// The name as stored, escaped: a symbolic link as "link|target".
void PrintTsv(const std::vector<MemberInfo>& members) {
    size_t index = 0;
    for (const MemberInfo& m : members) {
        const std::u16string name = m.isLink ? m.name + u"|" + m.linkTarget : m.name;
        // The number is raised before it is printed, so it counts from 1. As the whole archive is
        // listed here, it is the number that --index takes for the same member.
        std::printf("%zu\t%s\t%llu\t%llu\t%s\t%s\n", ++index, m.method.c_str(),
                    static_cast<unsigned long long>(m.packedSize),
                    static_cast<unsigned long long>(m.originalSize), MemberDateText(m).c_str(),
                    DisplayName(name).c_str());
    }
}

// "-rwxr-xr-x" as ls shows a mode, the type from its type bits.
std::string ModeText(uint32_t mode) {
    std::string text = "----------";
    switch (mode & 0170000) {
        case 0040000: text[0] = 'd'; break;
        case 0120000: text[0] = 'l'; break;
        case 0100000: break;
        case 0020000: text[0] = 'c'; break;
        case 0060000: text[0] = 'b'; break;
        case 0010000: text[0] = 'p'; break;
        case 0140000: text[0] = 's'; break;
        // A mode with no type bits, such as plain 0644, keeps the dash; a type not listed above
        // shows a question mark.
        default: text[0] = mode & 0170000 ? '?' : '-';
    }
    const char* const letters = "rwxrwxrwx";
    // The mask starts at 0400, the owner's read bit, and moves right one bit per letter, so bit n
    // fills text[1 + n]. 0640 gives rw-r-----.
    for (int bit = 0; bit < 9; ++bit)
        if (mode & (0400u >> bit)) text[1 + bit] = letters[bit];
    // Set-id and sticky bits replace the execute letter: lower case over x, upper over -.
    const auto special = [&](uint32_t flag, size_t at, char letter) {
        // Must run after the loop above, because it reads whether that loop left an x or a dash in
        // the place. 04755 turns rwxr-xr-x into rwsr-xr-x, while 04644 turns rw-r--r-- into
        // rwSr--r--.
        if ((mode & flag) == 0) return;
        text[at] = text[at] == '-' ? static_cast<char>(letter - 'a' + 'A') : letter;
    };
    special(04000, 3, 's');
    special(02000, 6, 's');
    special(01000, 9, 't');
    return text;
}

// MS-DOS attributes as "[DARHS]" letters, '-' for each that is not set.
std::string AttributesText(uint8_t attributes) {
    std::string text = "[-----]";
    // The order of the rows is the order of the letters shown, not that of the bits: 0x21 gives
    // [-AR--]. Bits without a row here are not shown. A new row also needs a longer text above and
    // a higher bound in the loop.
    const struct {
        uint8_t bit;
        char letter;
    } kLetters[] = {{0x10, 'D'}, {0x20, 'A'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}};
    for (size_t i = 0; i < 5; ++i)
        if (attributes & kLetters[i].bit) text[1 + i] = kLetters[i].letter;
    return text;
}

// The system an OS id byte names, as LHA tools name them.
const char* OsName(uint8_t id) {
    // Case matters: 'M' and 'm', 'W' and 'w', 'A' and 'a' are different systems. The null for an
    // id not listed tells OsText to show the byte itself.
    switch (id) {
        case 0: return "generic";
        case 'M': return "MS-DOS";
        case '2': return "OS/2";
        case '9': return "OS-9";
        case 'K': return "OS-9/68K";
        case '3': return "OS/386";
        case 'H': return "Human68K";
        case 'U': return "UNIX";
        case 'C': return "CP/M";
        case 'F': return "FLEX";
        case 'm': return "MacOS";
        case 'R': return "Runser";
        case 'T': return "TownsOS";
        case 'X': return "XOSK";
        case 'w': return "Win95";
        case 'W': return "WinNT";
        case 'J': return "Java";
        case 'A': return "Amiga";
        case 'a': return "Atari";
        default: return nullptr;
    }
}

// An id without a name is shown as its character in quotes if it is printable ASCII, otherwise in
// hex: 'Z' with its quotes, but 0x05 for byte 5. A space counts as unprintable, since it could not
// be seen in the column.
std::string OsText(uint8_t id) {
    if (const char* name = OsName(id)) return name;
    char text[16];
    if (id > 0x20 && id < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", id);
    else
        std::snprintf(text, sizeof text, "0x%02X", id);
    return text;
}

// "uid/gid" by number, or by name where the header holds names but no numbers.
std::string OwnerText(const MemberInfo& m) {
    // Numbers win when the header holds both. With names only, one empty name still leaves the
    // slash, as in "ann/"; with neither, the column is blank.
    if (m.hasIds) return std::to_string(m.userId) + "/" + std::to_string(m.groupId);
    if (m.userName.empty() && m.groupName.empty()) return "";
    return DisplayName(m.userName) + "/" + DisplayName(m.groupName);
}

// Takes the members already chosen, so the total covers the rows shown and not the whole archive.
void PrintVerboseTable(const std::vector<MemberInfo>& members) {
    std::printf(" PERMISSION  UID/GID         PACKED  ORIGINAL  RATIO  CRC   METHOD LV OS"
                "        DATE                 NAME\n");
    const char* const rule =
        " ----------  ----------- ---------- ---------- ------ ----  ------ -- --------"
        "  -------------------  ----------\n";
    std::printf("%s", rule);
    uint64_t packed = 0, original = 0;
    for (const MemberInfo& m : members) {
        // Without a CRC the dashes stay, as wide as the four hex digits they replace.
        char crc[8] = "----";
        if (m.hasCrc) std::snprintf(crc, sizeof crc, "%04x", m.crc);
        // A negative level means that it is not known and shows as a dash.
        const std::string level = m.level < 0 ? "-" : std::to_string(m.level);
        std::printf(" %-10s  %11s %10llu %10llu %s %s  %-6s %2s %-8s  %s  %s\n",
                    m.hasMode ? ModeText(m.mode).c_str() : AttributesText(m.attributes).c_str(),
                    OwnerText(m).c_str(), static_cast<unsigned long long>(m.packedSize),
                    static_cast<unsigned long long>(m.originalSize),
                    Ratio(m.packedSize, m.originalSize).c_str(), crc, m.method.c_str(),
                    level.c_str(), OsText(m.osId).c_str(), MemberDateText(m).c_str(),
                    ShownName(m).c_str());
        packed += m.packedSize;
        original += m.originalSize;
    }
    std::printf("%s", rule);
    // The 48 blanks are the width of everything between the ratio and the name: CRC, method,
    // level, OS and date with their gaps. Change this number together with the row format above.
    std::printf(" Total       %11s %10llu %10llu %s%48s%zu file%s\n", "",
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(original),
                Ratio(packed, original).c_str(), "", members.size(),
                members.size() == 1 ? "" : "s");
}

}  // namespace

// Works on the whole archive, without choosing members, and calls the loader directly instead of
// OpenArchive.
int RunList(const CommandLine& line) {
    ComPtr<ILHAArchive> archive = NewArchive();
    if (!archive) {
        std::fprintf(stderr, "corvane: cannot create an archive object\n");
        return 1;
    }
    std::string error;
    const LoadOutcome outcome =
        ReadAndLoadArchive(archive.Get(), line.archivePath, error, ReadingOptions(line));
    // A failed load still lists the members that came before the failure; the error and exit code
    // 1 follow below. Other outcomes print no table at all.
    if (outcome == LoadOutcome::kLoaded || outcome == LoadOutcome::kLoadFailed) {
        const std::vector<MemberInfo> members = ListMembers(archive.Get());
        if (line.tsv)
            PrintTsv(members);
        else
            PrintTable(members);
    }
    if (outcome != LoadOutcome::kLoaded) {
        PrintArchiveError(line.archivePath, error);
        return 1;
    }
    return 0;
}

// OpenArchive has already reported the reason when it returns false, so nothing is printed here.
int RunVerboseList(const CommandLine& line) {
    OpenedArchive opened;
    if (!OpenArchive(line, opened)) return 1;
    bool ok = true;
    // ChooseMembers sets ok itself, to true at its start, so an earlier failure stored in ok would
    // be lost. The load failure is therefore added only afterwards.
    const std::vector<size_t> chosen = ChooseMembers(line, opened, ok);
    std::vector<MemberInfo> members;
    for (const size_t position : chosen) members.push_back(opened.members[position]);
    PrintVerboseTable(members);
    // Reported after the table, so that what did load is shown first. Either a failed load or an
    // unmatched choice makes the exit code 1.
    if (ReportLoadFailure(line, opened)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace corvane::cli
