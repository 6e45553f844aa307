// The tool's command line: which command takes which option, what a usage error says,
// and what the parser hands a command. Usage errors are checked through the tool itself;
// the parsed fields through the parser, with the tool's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/tool_run.h"

namespace corvane {
namespace {

using namespace test;

// Compared byte for byte with what the tool prints, so a change to the tool's usage text, even in
// spacing, has to be made here too. The raw string begins right after its opening parenthesis and
// ends with a line break, which makes the last line of the text end like the others.
const std::string kUsage = R"(usage:
  corvane l [--tsv] [--codepage CP] ARCHIVE
  corvane v [--codepage CP] [--index N]... ARCHIVE [NAME...]
  corvane p [--codepage CP] [-q] [--index N]... [--keep-macbinary] ARCHIVE [NAME...]
  corvane t [--codepage CP] [-q] ARCHIVE
  corvane x [--codepage CP] [-C DIR] [-f] [-q] [--index N]... [--same-permissions] [--same-owner] [--no-same-owner] [--no-links] [--keep-macbinary] ARCHIVE [NAME...]
  corvane c [--codepage CP] [-q] [-o5] [-o6] [-o7] [--method M] [--best] [--level L] [--threads N] [--no-wait] [--allow-duplicates] ARCHIVE FILE...
  corvane a [--codepage CP] [-q] [-o5] [-o6] [-o7] [--method M] [--best] [--level L] [--threads N] [--no-wait] [--allow-duplicates] [--flatten] ARCHIVE FILE...
  corvane u [--codepage CP] [-q] [-o5] [-o6] [-o7] [--method M] [--best] [--level L] [--threads N] [--no-wait] ARCHIVE FILE...
  corvane d [--codepage CP] [--index N]... [--no-wait] [--flatten] ARCHIVE [NAME...]

commands:
  l    list the members (method, sizes, ratio, date, name)
  v    list the members in full (mode or attributes, owner, sizes, ratio,
       CRC, method, header level, OS, date, name)
  p    write the unpacked bytes of members to standard output
  t    unpack every member and check it against its CRC
  x    extract members to files under DIR (default: the current folder)
  c    create ARCHIVE (- is standard output) from files, folders and
       links, kept with their paths, dates, modes and owners
  a    add files, folders and links to ARCHIVE (made when missing); a
       member of the same path is replaced, the others kept as they are
  u    as a, but only files newer than the member of the same path
  d    delete the chosen members (a folder's path: with all below it)

options:
  ARCHIVE             the archive file; - is standard input for l, v, p, t and x,
                      standard output for c
  --tsv               one tab-separated line per member: index, method, packed
                      size, original size, date, name
  --codepage CP       code page of the names in the archive: auto (the default:
                      Shift-JIS or UTF-8 where the names read as such, else
                      1252), 1252, 437, 932 (Shift-JIS) or 65001 (UTF-8)
  --index N           choose the Nth member (1-based, as l --tsv numbers them)
  NAME                choose the last member of that name (any case), or with
                      wildcards (* ? [...], matching whole paths) every member
                      that matches
  -C DIR              extract under DIR
  -f                  replace files and links that already exist
  --same-permissions  give files and folders their stored modes without taking
                      away the umask's bits (always so for the superuser; set-id
                      bits only for the superuser)
  --same-owner        give files the stored user and group (by name where this
                      system knows it; the default for the superuser)
  --no-same-owner     leave files owned by whoever extracts them
  --no-links          skip symbolic-link members
  --keep-macbinary    write a MacLHA member whole, MacBinary header included
                      (by default only its data fork is written, as lhasa does)
  -q                  no progress line (one is shown on a terminal for work that
                      takes more than a second)
  -o5                 pack new members as -lh5- (the default: every reader
                      reads it)
  -o6                 pack as -lh6- (32 KiB window: smaller)
  -o7                 pack as -lh7- (64 KiB window: smallest)
  --method M          lh5, lh6 or lh7: as -o5, -o6, -o7
  --best              pack as small as the method allows (near-optimal parsing;
                      several times slower)
  --level L           header level of new members: 0, 1 or 2 (the default; as
                      LHa's -h)
  --threads N         pack up to N files of at most 1 MiB at once (default: the
                      processors, up to 8; 1: one after another); a larger file
                      is packed alone, on every processor
  --no-wait           fail at once when another corvane is writing ARCHIVE
                      (by default it waits its turn)
)";

TEST(CommandLine, VersionPrintsTheToolsVersion) {
    // The third spelling shows that an operand after --version is ignored rather than refused.
    for (const char* arguments : {"--version", "version", "--version x"}) {
        const ToolRun run = Corvane(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        // CORVANE_EXPECTED_VERSION has to be a string literal from the build, since it is joined
        // to its neighbours by literal concatenation.
        EXPECT_EQ(run.out, "corvane " CORVANE_EXPECTED_VERSION "\n") << arguments;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, HelpPrintsTheUsageAndReadsNothingAfterIt) {
    // Help counts only as the first word: --bogus after it goes unnoticed here, while "l --help"
    // in the usage error table is an unknown option of l.
    for (const char* arguments : {"--help", "-h", "help", "help l", "--help --bogus x"}) {
        const ToolRun run = Corvane(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_EQ(run.out, kUsage) << arguments;
        EXPECT_EQ(run.err, "") << arguments;
    }
}

// Every usage error prints its message, then the one usage text, and exits with 2.
TEST(CommandLine, UsageErrorsPrintTheMessageAndTheUsage) {
    // The arguments are one string that the shell splits, so '' in a row arrives as an empty
    // argument. Rows with two mistakes fix which one is told: "l --bogus --codepage" reports the
    // unknown option, not the missing value. An option's value is not an operand, so "d --index 1"
    // has no archive, and --flatten chooses no member, so "d --flatten a.lzh" has nothing to
    // delete. The number 1234567890 would fit in 32 bits and is refused all the same.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"", "no command given"},
        {"q a.lzh", "unknown command 'q'"},
        {"--tsv a.lzh", "unknown command '--tsv'"},
        {"L a.lzh", "unknown command 'L'"},
        {"l --help", "unknown option '--help' for 'l'"},
        {"c --bogus a.lzh f", "unknown option '--bogus' for 'c'"},
        {"d a.lzh --Index 1", "unknown option '--Index' for 'd'"},
        {"l --bogus --codepage", "unknown option '--bogus' for 'l'"},  // the first error
        // A value that is missing, whatever the command.
        {"l --codepage", "--codepage needs a value"},
        {"c a.lzh f --codepage", "--codepage needs a value"},
        {"p a.lzh --index", "--index needs a value"},
        {"d --index", "--index needs a value"},
        {"x a.lzh -C", "-C needs a value"},
        // A value the option does not take.
        {"t --codepage 12345 a.lzh", "unsupported code page '12345'"},
        {"a --codepage abc a.lzh f", "unsupported code page 'abc'"},
        {"l --codepage 1234567890 a.lzh", "unsupported code page '1234567890'"},
        {"p --index 0 a.lzh", "--index needs a member number from 1 on, not '0'"},
        {"d --index -1 a.lzh", "--index needs a member number from 1 on, not '-1'"},
        {"x --index 1234567890 a.lzh", "--index needs a member number from 1 on, not '1234567890'"},
        {"x -C '' a.lzh", "-C needs a folder"},
        // Operands.
        {"l", "no archive given"},
        {"l --", "no archive given"},
        {"x -C -f", "no archive given"},  // -f is the folder
        {"d --index 1", "no archive given"},
        {"l a.lzh b.lzh", "more than one archive given"},
        {"t a.lzh -- NAME", "more than one archive given"},
        {"c a.lzh", "no file given"},
        {"a -- a.lzh", "no file given"},
        {"d a.lzh", "no member given to delete"},
        {"d --flatten a.lzh", "no member given to delete"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Corvane(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        // Equality, not a search, so a second message or any other text around the usage fails the
        // row.
        EXPECT_EQ(run.err, std::string("corvane: ") + c.message + "\n" + kUsage) << c.arguments;
    }
}

// Each command takes exactly its options: any other is a usage error, and one it takes
// reaches the command (which then fails on an archive that is not there, with 1).
TEST(CommandLine, EachCommandTakesItsOptionsAndNoOther) {
    // Not even the folder exists, so c, a and u cannot create the archive there: they too fail
    // with 1 once their options are accepted, and nothing is written.
    const std::string missing = "/nonexistent/corvane-test";
    // A row holds an option, the value to put after it (empty for a switch) and the commands that
    // take it. The commands of the loop below that are not in the set must refuse it, so giving an
    // option to another command means adding that command here.
    const struct {
        const char* spelling;
        std::string value;
        std::set<std::string> commands;
    } options[] = {
        {"--tsv", "", {"l"}},
        {"--codepage", "932", {"l", "p", "t", "x", "c", "a", "u", "d"}},
        {"--index", "1", {"p", "x", "d"}},
        {"-C", missing + "/out", {"x"}},
        {"-f", "", {"x"}},
        {"-o6", "", {"c", "a", "u"}},
        {"--method", "lh7", {"c", "a", "u"}},
        {"--best", "", {"c", "a", "u"}},
        {"--level", "1", {"c", "a", "u"}},
        {"--no-wait", "", {"c", "a", "u", "d"}},
        {"--allow-duplicates", "", {"c", "a"}},
        {"--flatten", "", {"a", "d"}},
    };
    for (const std::string command : {"l", "p", "t", "x", "c", "a", "u", "d"}) {
        // An operand after ARCHIVE only where the command takes one.
        const std::string operands =
            missing + ".lzh" + (command == "l" || command == "t" ? "" : " " + missing);
        // The operands suit the command because a surplus or missing one also exits with 2, which
        // would look like a refused option. "l --tsv" is therefore run with the archive alone, "d
        // --index 1" with a name after it.
        for (const auto& option : options) {
            const std::string given =
                option.spelling + (option.value.empty() ? "" : " " + option.value);
            const std::string arguments = command + " " + given + " " + operands;
            const ToolRun run = Corvane(arguments);
            // The exit code tells the two outcomes apart: 1 means that the parser let the line
            // through and the command itself failed, 2 that the parser stopped it.
            if (option.commands.count(command) != 0) {
                EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.err;
                EXPECT_EQ(run.err.find("usage:"), std::string::npos) << arguments;
            } else {
                EXPECT_EQ(run.exitCode, 2) << arguments;
                // Only the first line is compared, as the usage text follows it.
                EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "corvane: unknown option '" +
                                                                     std::string(option.spelling) +
                                                                     "' for '" + command + "'")
                    << arguments;
            }
        }
    }
}

// What the parser hands the command, in a form a table can hold.
std::string Parsed(const std::vector<std::string>& arguments) {
    // Laid out as main receives it: the tool's name at 0, the command at 1, its arguments from 2
    // on.
    std::vector<std::string> argv = {"corvane"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of argv, so argv must not grow or change from here until
    // the parser is done. The loop takes the strings by non-const reference because data() gives a
    // char* only then.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    const cli::CommandTable& table = cli::ToolCommands();
    // Help is looked up like any command: the row beginning with --help expects "archive=", not
    // "no command".
    const cli::CommandSpec* command = cli::FindCommand(table, argv[1]);
    if (command == nullptr) return "no command";
    cli::CommandLine line;
    std::string error;
    // The 2 is the index of the first argument after the command. When parsing fails only the
    // error is returned, so a row cannot check fields filled before it.
    if (!cli::ParseCommandLine(table, *command, static_cast<int>(pointers.size()), pointers.data(),
                               2, line, error))
        return "error: " + error;
    // The archive is written even when empty, which is why help yields a bare "archive=". The
    // fields below appear only when they differ from their default, so a row lists just what its
    // arguments changed. Flatten and allow-duplicates are not written at all: rows using them show
    // only that they are accepted and are not taken for operands.
    std::string text = "archive=" + line.archivePath;
    for (const std::string& name : line.names) text += " name=" + name;
    // Indexes keep the order in which they were given: "--index 2 --index 1" reads index=2
    // index=1.
    for (const uint32_t index : line.indexes) text += " index=" + std::to_string(index);
    // Auto is the default and stays unwritten, so "--codepage 932 --codepage auto" leaves no trace
    // of 932.
    if (line.codePage != cli::kCodePageAuto) text += " codepage=" + std::to_string(line.codePage);
    if (line.directory != ".") text += " C=" + line.directory;
    if (line.tsv) text += " tsv";
    if (line.force) text += " f";
    // Method 5 is the default, so in "-o6 --method lh5" the later option wins and no method is
    // written.
    if (line.method != 5) text += " method=" + std::to_string(line.method);
    // Two different levels: this one is the packing effort, negative until --best sets it to 9,
    // while the option --level fills headerLevel, written as header-level below.
    if (line.packLevel >= 0) text += " level=" + std::to_string(line.packLevel);
    if (line.headerLevel != 2) text += " header-level=" + std::to_string(line.headerLevel);
    if (line.noWait) text += " no-wait";
    return text;
}

TEST(CommandLine, OptionsStandAnywhereUntilDoubleDash) {
    // The rows fix how repeats combine: a later --codepage or method replaces the earlier one,
    // while --index and names add up, duplicates included, so "p a.lzh n n" hands over n twice.
    // Options may stand between operands, as -o7 and --best do between f1 and f2. An index may
    // have leading zeros: 000000003 is 3. In "c --codepage 65001 -- -" the dash is the archive,
    // which leaves no file to add.
    const struct {
        std::vector<std::string> arguments;
        const char* parsed;
    } cases[] = {
        {{"x", "-C", "out", "a.lzh", "-f", "n1", "--index", "2", "--index", "1"},
         "archive=a.lzh name=n1 index=2 index=1 C=out f"},
        {{"l", "a.lzh", "--tsv", "--tsv"}, "archive=a.lzh tsv"},
        {{"l", "--codepage", "932", "--codepage", "437", "a.lzh"}, "archive=a.lzh codepage=437"},
        {{"l", "--codepage", "932", "--codepage", "auto", "a.lzh"}, "archive=a.lzh"},
        {{"l", "--codepage", "1252", "a.lzh"}, "archive=a.lzh codepage=1252"},
        {{"p", "--index", "000000003", "a.lzh"}, "archive=a.lzh index=3"},
        {{"p", "a.lzh", "n", "n"}, "archive=a.lzh name=n name=n"},
        // A value is the next argument, whatever it looks like.
        {{"x", "-C", "-f", "a.lzh"}, "archive=a.lzh C=-f"},
        {{"c", "--codepage", "65001", "--", "-"}, "error: no file given"},
        // After "--" every argument is an operand, "--" too; "-" alone always is.
        {{"x", "a.lzh", "--", "-f", "--index", "--"}, "archive=a.lzh name=-f name=--index name=--"},
        {{"p", "--", "-a.lzh", "-C"}, "archive=-a.lzh name=-C"},
        {{"l", "-"}, "archive=-"},
        {{"c", "-", "-", "--allow-duplicates"}, "archive=- name=-"},
        {{"c", "new.lzh", "f1", "-o7", "--best", "f2"},
         "archive=new.lzh name=f1 name=f2 method=7 level=9"},
        {{"u", "-o6", "--method", "lh5", "--level", "0", "a.lzh", "f"},
         "archive=a.lzh name=f header-level=0"},
        {{"a", "--flatten", "--allow-duplicates", "--no-wait", "a.lzh", "sub"},
         "archive=a.lzh name=sub no-wait"},
        {{"c", "--method", "-lh6-", "--level", "1", "a.lzh", "f"},
         "archive=a.lzh name=f method=6 header-level=1"},
        {{"c", "--method", "lh8", "a.lzh", "f"},
         "error: --method takes lh5, lh6 or lh7, not 'lh8'"},
        {{"a", "--level", "3", "a.lzh", "f"}, "error: --level takes 0, 1 or 2, not '3'"},
        {{"d", "a.lzh", "--index", "3"}, "archive=a.lzh index=3"},
        {{"d", "--flatten", "a.lzh", "--", "--index"}, "archive=a.lzh name=--index"},
        {{"--help", "--bogus", "a.lzh"}, "archive="},  // help reads no arguments
    };
    for (const auto& c : cases) {
        // Parsed returns only the result, so the arguments are joined here to show in a failure
        // which row it was.
        std::string joined;
        for (const std::string& argument : c.arguments) joined += " " + argument;
        EXPECT_EQ(Parsed(c.arguments), c.parsed) << joined;
    }
}

}  // namespace
}  // namespace corvane
