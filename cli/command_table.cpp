// Every command and option of the tool. The parser reads these rows and the usage text
// is made from them, so a row is all either needs.
//
// To add an option: a row in kOptions, placed where its explanation belongs in the
// usage's list of options (help nullptr leaves it out of the list), the field it fills in
// CommandLine (cli/command_line.h) and the small function here that fills it; then its
// spelling in the options of each command that takes it.
// To add a command: a row in kCommands, placed where it belongs in the usage (summary
// nullptr leaves it out, as for the help), and its Run function, declared in commands.h
// and written in a file of its own.
// The rows are checked when this file compiles (IsWellFormed): a command that lists an
// option without a row, an option no command takes, or one spelling used twice does not
// build.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// A decimal number of 1 to 9 digits.
bool ParseNumber(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

bool SetTsv(const char*, CommandLine& line, std::string&) {
    line.tsv = true;
    return true;
}

bool SetCodePage(const char* value, CommandLine& line, std::string& error) {
    if (std::string_view(value) == "auto") {
        line.codePage = kCodePageAuto;
        return true;
    }
    if (ParseNumber(value, line.codePage) && IsCodePageSupported(line.codePage)) return true;
    error = "unsupported code page '" + std::string(value) + "'";
    return false;
}

bool AddIndex(const char* value, CommandLine& line, std::string& error) {
    uint32_t index = 0;
    if (ParseNumber(value, index) && index != 0) {
        line.indexes.push_back(index);
        return true;
    }
    error = "--index needs a member number from 1 on, not '" + std::string(value) + "'";
    return false;
}

bool SetDirectory(const char* value, CommandLine& line, std::string& error) {
    if (*value != '\0') {
        line.directory = value;
        return true;
    }
    error = "-C needs a folder";
    return false;
}

bool SetQuiet(const char*, CommandLine& line, std::string&) {
    line.quiet = true;
    return true;
}

bool SetForce(const char*, CommandLine& line, std::string&) {
    line.force = true;
    return true;
}

// Accepted and ignored: saving keeps whole paths, so what these allowed is the default.
// They stay for one release so that scripts written for them keep working.
bool AcceptWithoutEffect(const char*, CommandLine&, std::string&) {
    return true;
}

bool SetMethodLetter5(const char*, CommandLine& line, std::string&) {
    line.method = 5;
    return true;
}

bool SetMethodLetter6(const char*, CommandLine& line, std::string&) {
    line.method = 6;
    return true;
}

bool SetMethodLetter7(const char*, CommandLine& line, std::string&) {
    line.method = 7;
    return true;
}

bool SetMethod(const char* value, CommandLine& line, std::string& error) {
    const std::string_view name = value;
    for (const uint32_t method : {5u, 6u, 7u}) {
        const std::string spelled = "lh" + std::to_string(method);
        if (name == spelled || name == "-" + spelled + "-") {
            line.method = method;
            return true;
        }
    }
    error = "--method takes lh5, lh6 or lh7, not '" + std::string(value) + "'";
    return false;
}

bool SetBest(const char*, CommandLine& line, std::string&) {
    line.packLevel = 9;  // the encoder's last near-optimal level
    return true;
}

bool SetHeaderLevel(const char* value, CommandLine& line, std::string& error) {
    if (ParseNumber(value, line.headerLevel) && line.headerLevel <= 2) return true;
    error = "--level takes 0, 1 or 2, not '" + std::string(value) + "'";
    return false;
}

bool SetPackThreads(const char* value, CommandLine& line, std::string& error) {
    if (ParseNumber(value, line.packThreads) && line.packThreads >= 1 && line.packThreads <= 64)
        return true;
    error = "--threads takes 1 to 64, not '" + std::string(value) + "'";
    return false;
}

bool SetNoWait(const char*, CommandLine& line, std::string&) {
    line.noWait = true;
    return true;
}

bool SetSamePermissions(const char*, CommandLine& line, std::string&) {
    line.samePermissions = true;
    return true;
}

bool SetSameOwner(const char*, CommandLine& line, std::string&) {
    line.sameOwner = true;
    line.noSameOwner = false;
    return true;
}

bool SetNoSameOwner(const char*, CommandLine& line, std::string&) {
    line.noSameOwner = true;
    line.sameOwner = false;
    return true;
}

bool SetNoLinks(const char*, CommandLine& line, std::string&) {
    line.noLinks = true;
    return true;
}

bool SetKeepMacBinary(const char*, CommandLine& line, std::string&) {
    line.keepMacBinary = true;
    return true;
}

const char* NeedFiles(const CommandLine& line) {
    return line.names.empty() ? "no file given" : nullptr;
}

const char* NeedMembers(const CommandLine& line) {
    return line.names.empty() && line.indexes.empty() ? "no member given to delete" : nullptr;
}

int RunHelp(const CommandLine&) {
    PrintUsage(ToolCommands(), stdout);
    return 0;
}

int RunVersion(const CommandLine&) {
    std::printf("corvane %s\n", CORVANE_VERSION);
    return 0;
}

constexpr OptionSpec kOptions[] = {
    {"ARCHIVE", nullptr, false, nullptr,
     "the archive file; - is standard input for l, v, p, t and x,\n"
     "standard output for c"},
    {"--tsv", nullptr, false, SetTsv,
     "one tab-separated line per member: index, method, packed\n"
     "size, original size, date, name"},
    {"--codepage", "CP", false, SetCodePage,
     "code page of the names in the archive: auto (the default:\n"
     "Shift-JIS or UTF-8 where the names read as such, else\n"
     "1252), 1252, 437, 932 (Shift-JIS) or 65001 (UTF-8)"},
    {"--index", "N", true, AddIndex, "choose the Nth member (1-based, as l --tsv numbers them)"},
    {"NAME", nullptr, false, nullptr,
     "choose the last member of that name (any case), or with\n"
     "wildcards (* ? [...], matching whole paths) every member\n"
     "that matches"},
    {"-C", "DIR", false, SetDirectory, "extract under DIR"},
    {"-f", nullptr, false, SetForce, "replace files and links that already exist"},
    {"--same-permissions", nullptr, false, SetSamePermissions,
     "give files and folders their stored modes without taking\n"
     "away the umask's bits (always so for the superuser; set-id\n"
     "bits only for the superuser)"},
    {"--same-owner", nullptr, false, SetSameOwner,
     "give files the stored user and group (by name where this\n"
     "system knows it; the default for the superuser)"},
    {"--no-same-owner", nullptr, false, SetNoSameOwner, "leave files owned by whoever extracts them"},
    {"--no-links", nullptr, false, SetNoLinks, "skip symbolic-link members"},
    {"--keep-macbinary", nullptr, false, SetKeepMacBinary,
     "write a MacLHA member whole, MacBinary header included\n"
     "(by default only its data fork is written, as lhasa does)"},
    {"-q", nullptr, false, SetQuiet,
     "no progress line (one is shown on a terminal for work that\n"
     "takes more than a second)"},
    {"-o5", nullptr, false, SetMethodLetter5,
     "pack new members as -lh5- (the default: every reader\n"
     "reads it)"},
    {"-o6", nullptr, false, SetMethodLetter6, "pack as -lh6- (32 KiB window: smaller)"},
    {"-o7", nullptr, false, SetMethodLetter7, "pack as -lh7- (64 KiB window: smallest)"},
    {"--method", "M", false, SetMethod, "lh5, lh6 or lh7: as -o5, -o6, -o7"},
    {"--best", nullptr, false, SetBest,
     "pack as small as the method allows (near-optimal parsing;\n"
     "several times slower)"},
    {"--level", "L", false, SetHeaderLevel,
     "header level of new members: 0, 1 or 2 (the default; as\n"
     "LHa's -h)"},
    {"--threads", "N", false, SetPackThreads,
     "pack up to N files of at most 1 MiB at once (default: the\n"
     "processors, up to 8; 1: one after another); a larger file\n"
     "is packed alone, on every processor"},
    {"--no-wait", nullptr, false, SetNoWait,
     "fail at once when another corvane is writing ARCHIVE\n"
     "(by default it waits its turn)"},
    // Left out of the list: accepted and ignored (the README says so).
    {"--allow-duplicates", nullptr, false, AcceptWithoutEffect, nullptr},
    {"--flatten", nullptr, false, AcceptWithoutEffect, nullptr},
};

// spellings, options, operands, takesNames, check, summary, run
constexpr CommandSpec kCommands[] = {
    {"l", "--tsv --codepage", "ARCHIVE", false, nullptr,
     "list the members (method, sizes, ratio, date, name)", RunList},
    {"v", "--codepage --index", "ARCHIVE [NAME...]", true, nullptr,
     "list the members in full (mode or attributes, owner, sizes, ratio,\n"
     "CRC, method, header level, OS, date, name)",
     RunVerboseList},
    {"p", "--codepage -q --index --keep-macbinary", "ARCHIVE [NAME...]", true, nullptr,
     "write the unpacked bytes of members to standard output", RunPrint},
    {"t", "--codepage -q", "ARCHIVE", false, nullptr,
     "unpack every member and check it against its CRC", RunTest},
    {"x",
     "--codepage -C -f -q --index --same-permissions --same-owner --no-same-owner --no-links "
     "--keep-macbinary",
     "ARCHIVE [NAME...]", true, nullptr,
     "extract members to files under DIR (default: the current folder)", RunExtract},
    {"c",
     "--codepage -q -o5 -o6 -o7 --method --best --level --threads --no-wait --allow-duplicates",
     "ARCHIVE FILE...", true, NeedFiles,
     "create ARCHIVE (- is standard output) from files, folders and\n"
     "links, kept with their paths, dates, modes and owners",
     RunCreate},
    {"a",
     "--codepage -q -o5 -o6 -o7 --method --best --level --threads --no-wait --allow-duplicates "
     "--flatten",
     "ARCHIVE FILE...", true, NeedFiles,
     "add files, folders and links to ARCHIVE (made when missing); a\n"
     "member of the same path is replaced, the others kept as they are",
     RunAdd},
    {"u", "--codepage -q -o5 -o6 -o7 --method --best --level --threads --no-wait",
     "ARCHIVE FILE...", true, NeedFiles,
     "as a, but only files newer than the member of the same path", RunUpdate},
    {"d", "--codepage --index --no-wait --flatten", "ARCHIVE [NAME...]", true, NeedMembers,
     "delete the chosen members (a folder's path: with all below it)", RunDelete},
    {"-h --help help", "", nullptr, false, nullptr, nullptr, RunHelp},
    {"--version version", "", nullptr, false, nullptr, nullptr, RunVersion},
};

constexpr CommandTable kTable{kCommands, kOptions};
static_assert(IsWellFormed(kTable));

}  // namespace

const CommandTable& ToolCommands() {
    return kTable;
}

}  // namespace corvane::cli
