// The corvane tool, run as a user runs it.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <sstream>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// The form has neither a heading nor a total line: an archive of five members gives five lines,
// and standard error stays empty.
TEST(ListCommand, TsvHasOneLinePerMemberAndNothingElse) {
    const ToolRun run = Corvane("l --tsv " + Quoted(CorpusPath("regression/multiple.lzh")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u);
    // The fields are the index counted from 1, method, packed size, original size, date and name,
    // parted by tabs. A -lh0- member is stored as it is, so both sizes are 11.
    EXPECT_EQ(lines[0], "1\t-lh0-\t11\t11\t2000-01-01 00:00:00\tfile1.txt");
    // regex_match has to cover the whole line, so nothing may stand before the index, and the name
    // may not be empty.
    const std::regex row(R"(\d+\t-[a-z0-9]{3}-\t\d+\t\d+\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t.+)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, row)) << line;
    EXPECT_TRUE(run.err.empty());
}

TEST(ListCommand, TableHasATotalLine) {
    const ToolRun run = Corvane("l " + Quoted(CorpusPath("regression/multiple.lzh")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("file2-2.txt"), std::string::npos);
    const std::vector<std::string> lines = Lines(run.out);
    // back() on an empty vector is undefined, so this has to stop the test before the last line is
    // read.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Total"), std::string::npos);
    EXPECT_NE(lines.back().find("64"), std::string::npos);
    EXPECT_NE(lines.back().find("5 files"), std::string::npos);
}

// Dates are shown in local time: a level-0/1 member's date fields as they are (LHa wrote
// them in local time), a level-2 member's Unix seconds converted to the zone.
TEST(ListCommand, DatesAreShownInLocalTime) {
    struct Case {
        const char* archive;
        const char* zone;
        const char* date;
    };
    // In January Tokyo is nine hours ahead of UTC and New York five behind, so midnight UTC in a
    // level-2 header becomes 09:00 or 19:00 of the day before. The lha213 and lharc113 rows expect
    // the same midnight in whatever zone is set.
    const Case cases[] = {
        {"lha_unix114i/h2_lh5.lzh", "UTC", "2010-01-01 00:00:00"},
        {"lha_unix114i/h2_lh5.lzh", "Asia/Tokyo", "2010-01-01 09:00:00"},
        {"lha_unix114i/h2_lh5.lzh", "America/New_York", "2009-12-31 19:00:00"},
        {"lha213/lh5.lzh", "UTC", "2010-01-01 00:00:00"},
        {"lha213/lh5.lzh", "Asia/Tokyo", "2010-01-01 00:00:00"},
        {"lharc113/lh1.lzh", "America/New_York", "2010-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        for (const char* form : {"l --tsv ", "l "}) {
            // TZ is set in front of the command, so it holds for this one run and leaves the zone
            // of the test process alone.
            const ToolRun run = RunCaptured(std::string("TZ=") + c.zone + " " + CORVANE_TOOL + " " +
                                            form + Quoted(CorpusPath(c.archive)));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find(c.date), std::string::npos)
                << c.archive << " in " << c.zone << ":\n"
                << run.out;
        }
    }
}

TEST(ListCommand, ControlCharactersInNamesAreEscaped) {
    const ToolRun run = Corvane("l --tsv " + Quoted(CorpusPath("regression/badterm.lzh")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A raw ESC or BEL in a name would act on the user's terminal. ESC has to come out as the four
    // characters \x1B instead.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\x07'), std::string::npos);
    EXPECT_NE(run.out.find("\\x1B"), std::string::npos) << run.out;
}

TEST(ListCommand, NamesAreConvertedFromTheArchiveCodePage) {
    // "テスト.txt" in Shift-JIS, stored under a UNIX OS id so the name is kept as is.
    const ScratchDirectory scratch;
    const std::string path =
        scratch.Write("sjis.lzh", ArchiveOf({StoredMember("\x83\x65\x83\x58\x83\x67.txt", "x")}));
    const ToolRun sjis = Corvane("l --tsv --codepage 932 " + Quoted(path));
    ASSERT_EQ(sjis.exitCode, 0) << sjis.err;
    // The output is UTF-8 whatever the stored code page: 83 65 becomes E3 83 86, 83 58 becomes E3
    // 82 B9 and 83 67 becomes E3 83 88.
    EXPECT_NE(sjis.out.find("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"), std::string::npos)
        << sjis.out;

    // By default the code page is found from the names themselves.
    const ToolRun found = Corvane("l --tsv " + Quoted(path));
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(found.out, sjis.out);

    const ToolRun latin = Corvane("l --tsv --codepage 1252 " + Quoted(path));
    ASSERT_EQ(latin.exitCode, 0) << latin.err;
    // Read as 1252, the pair 83 65 is two characters: U+0192, which is C6 92 in UTF-8, and then
    // 'e'. The literal is split because 'e' is a hex digit and would otherwise be taken into the
    // escape \x92.
    EXPECT_NE(latin.out.find("\xC6\x92"
                             "e"),
              std::string::npos)
        << latin.out;  // 0x83 is ƒ
}

TEST(ListCommand, NamesFromAmigaMacintoshAndShiftJisArchives) {
    const ScratchDirectory scratch;
    // 0xFF parts the folders in a stored directory header. The first two members differ only in
    // whether one follows the last folder, and both must list as the same path, so a separator is
    // added only where it is lacking.
    const std::string path = scratch.Write(
        "names.lzh",
        ArchiveOf({
            // Amiga LhA: no separator after the last folder of the directory header.
            StoredMember(
                HeaderBuilder::Level1("hello.txt").Os('A').Extended(0x02, "subdir\xffsubdir2"),
                "amiga"),
            // MacLHA: a directory header ending in its separator, then the base name.
            StoredMember(
                HeaderBuilder::Level1("hello.txt").Os('m').Extended(0x02, "subdir\xffsubdir2\xff"),
                "mac"),
            // MS-DOS in Shift-JIS: the kanji 0x95 0x5C ends in the byte of '\\'.
            StoredMember(HeaderBuilder::Level0("\x95\x5C.TXT").Os('M'), "sjis"),
        }));
    // Takes the name as whatever follows the last tab of a line. A line without a tab comes back
    // whole, since npos + 1 wraps to 0.
    auto names = [](const ToolRun& run) {
        std::vector<std::string> result;
        for (const std::string& line : Lines(run.out))
            result.push_back(line.substr(line.rfind('\t') + 1));
        return result;
    };

    const ToolRun sjis = Corvane("l --tsv --codepage 932 " + Quoted(path));
    ASSERT_EQ(sjis.exitCode, 0) << sjis.err;
    // In 932 the bytes 95 5C are one character, so the 5C must not be taken for a folder
    // separator. The stored .TXT is expected in lower case.
    EXPECT_EQ(names(sjis),
              (std::vector<std::string>{"subdir/subdir2/hello.txt", "subdir/subdir2/hello.txt",
                                        "\xE8\xA1\xA8.txt"}));  // 表.txt

    EXPECT_EQ(Corvane("l --tsv " + Quoted(path)).out, sjis.out);  // found from the names

    // In a single-byte code page 0x5C is a separator wherever it stands.
    const ToolRun latin = Corvane("l --tsv --codepage 1252 " + Quoted(path));
    ASSERT_EQ(latin.exitCode, 0) << latin.err;
    // Here the same two bytes part: 95 becomes E2 80 A2 and 5C becomes '/', which leaves a folder
    // named by the bullet with a file ".txt" in it.
    EXPECT_EQ(names(latin).back(), "\xE2\x80\xA2/.txt");  // 0x95 is a bullet in 1252
}

TEST(ListCommand, AFailedLoadListsWhatLoadedThenNamesTheArchive) {
    Bytes bytes = ArchiveOf({StoredMember("kept.txt", "abc")}, false);
    // The sixteen bytes stand where the next header is looked for and do not form one, so the scan
    // fails after one member has loaded.
    bytes.insert(bytes.end(), 16, 0x07);
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("damaged.lzh", bytes);
    const ToolRun run = Corvane("l --tsv " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.out).size(), 1u);
    EXPECT_NE(run.out.find("kept.txt"), std::string::npos);
    // The message goes to standard error, so standard output still holds only member lines. A
    // failed load exits with 1, while wrong arguments exit with 2.
    EXPECT_EQ(run.err, "corvane: " + path + ": LHA Scan failed\n");

    const ToolRun missing = Corvane("l /nonexistent/archive.lzh");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("corvane: /nonexistent/archive.lzh: "), std::string::npos);
}

// Sizes are unsigned: 2 GiB and more as the numbers they are, and 64-bit sizes from an
// extended header 0x42. Unpacking such members fails with a message that says why: a
// member that declares more than its packed bytes can make is damaged, and one that no
// byte array can hold says so with its size.
TEST(ListCommand, SizesOfTwoGibibytesAndMoreArePrintedUnsigned) {
    auto member = [](HeaderBuilder header, uint32_t packedBytes) {
        Bytes bytes = header.Method("-lh5-").Packed(packedBytes).Build();
        bytes.resize(bytes.size() + packedBytes, 0);
        return bytes;
    };
    Bytes sizes;
    const uint64_t fiveGiB = uint64_t{5} << 30;
    for (int i = 0; i < 8; ++i) sizes.push_back(static_cast<uint8_t>(uint64_t{4000} >> (8 * i)));
    for (int i = 0; i < 8; ++i) sizes.push_back(static_cast<uint8_t>(fiveGiB >> (8 * i)));
    const Bytes archive = ArchiveOf({
        member(HeaderBuilder::Level1("max.bin").Original(0xFFFFFFFF), 50),
        member(HeaderBuilder::Level0("half.bin").Original(0x80000000), 50),
        member(HeaderBuilder::Level2()
                   .Original(1)
                   .Os('U')
                   .HeaderCrc()
                   .Extended(0x42, sizes)
                   .Extended(0x01, "five.bin"),
               4000),
    });
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("sizes.lzh", archive);

    const ToolRun tsv = Corvane("l --tsv " + Quoted(path));
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    const std::vector<std::string> lines = Lines(tsv.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 22), "1\t-lh5-\t50\t4294967295\t");
    EXPECT_EQ(lines[1].substr(0, 22), "2\t-lh5-\t50\t2147483648\t");
    EXPECT_EQ(lines[2].substr(0, 24), "3\t-lh5-\t4000\t5368709120\t");

    const ToolRun table = Corvane("l " + Quoted(path));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("50 4294967295"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("50 2147483648"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("4000 5368709120"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("4100 11811160063"), std::string::npos) << table.out;  // the total
    EXPECT_EQ(table.out.find('-', table.out.find("Total")), std::string::npos) << table.out;

    const ToolRun test = Corvane("t " + Quoted(path));
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out,
              "max.bin\tCRC error on compressed data\n"
              "half.bin\tCRC error on compressed data\n"
              // decoded in pieces, beyond what a byte array holds, and judged by its CRC
              "five.bin\tCRC error on compressed data\n"
              "3 of 3 members failed\n");
    EXPECT_EQ(test.err.find("Unhandled Exception"), std::string::npos) << test.err;
}

TEST(ListCommand, SymbolicLinksShowTheirTargetInTheTableOnly) {
    const std::string path = CorpusPath("lha_unix114i/h1_symlink3.lzh");
    const ToolRun table = Corvane("l " + Quoted(path));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The two spaces in front and the newline behind pin the link as the whole last column.
    EXPECT_NE(table.out.find("  subdir/symlink -> /absolute/path\n"), std::string::npos)
        << table.out;
    const ToolRun tsv = Corvane("l --tsv " + Quoted(path));
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    // The name is stored as link, '|' and target, and this form prints it unsplit. The last tab of
    // the whole output is used, so this looks at the last member.
    EXPECT_EQ(tsv.out.substr(tsv.out.rfind('\t') + 1), "subdir/symlink|/absolute/path\n");
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), {}};
}

// Names without case: the component lower-cases MS-DOS names, lhasa keeps some upper.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
    return text;
}

// v shows what lhasa v shows of every member of every corpus archive lhasa lists: mode
// and owner where there is a mode, sizes, method, CRC and name (links as "name ->
// target"); besides, header level and OS, which lhasa shows only in part.
TEST(ListCommand, VerboseListingShowsWhatLhasaShows) {
    CORVANE_NEED_PEER("lhasa");
    int members = 0, modes = 0;
    for (const std::string& name : CorpusFiles()) {
        // lhasa shows control characters as '?' and names with '..' cut back.
        if (name.rfind("jlha-1/files/", 0) == 0 || name == "README.md" ||
            name == "regression/badterm.lzh" || name == "regression/dotdot.lzh")
            continue;
        SCOPED_TRACE(name);
        const std::string archive = CorpusPath(name);
        std::vector<std::string> expected;
        // lhasa v: PERMSSN [UID/GID] PACKED SIZE RATIO METHOD CRC STAMP(3) NAME, between
        // the rules.
        const std::vector<std::string> theirs =
            Lines(CommandOutput("lhasa v " + Quoted(archive) + " 2>/dev/null"));
        for (size_t i = 2; i < theirs.size() && theirs[i].rfind("----------", 0) != 0; ++i) {
            std::vector<std::string> w = Words(theirs[i]);
            while (w.size() > 1 && w[0][0] == '[' && w[0].back() != ']') {  // "[Mac OS]"
                w[0] += " " + w[1];
                w.erase(w.begin() + 1);
            }
            const bool mode = w.size() > 1 && w[0].size() == 10 && w[0][0] != '[';
            if (!mode) w.insert(w.begin() + 1, "");
            if (w.size() < 11) break;
            if (mode) ++modes;
            expected.push_back((mode ? w[0] + " " + w[1] : std::string("-")) + " " + w[2] + " " +
                               w[3] + " " + w[5] + " " + w[6] + " " + Joined(w, 10));
        }
        if (expected.empty()) continue;
        const ToolRun run = Corvane("v " + Quoted(archive));
        if (run.exitCode != 0) continue;  // a member lhasa lists past damage corvane reports
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), expected.size() + 4) << run.out;
        for (size_t i = 0; i < expected.size(); ++i) {
            const std::string& line = lines[2 + i];
            // " MODE  OWNER PACKED ORIGINAL RATIO CRC METHOD LV OS DATE TIME NAME"
            const std::vector<std::string> w = Words(line.substr(24));
            ASSERT_GE(w.size(), 9u) << line;
            const bool mode = expected[i][0] != '-' || expected[i][1] != ' ';
            std::string owner = line.substr(13, 11);
            owner.erase(0, owner.find_first_not_of(' '));
            const std::string shown = (mode ? line.substr(1, 10) + " " + owner : std::string("-")) +
                                      " " + w[0] + " " + w[1] + " " + w[4] + " " + w[3] + " " +
                                      Joined(w, 9);
            EXPECT_EQ(Lower(shown), Lower(expected[i])) << line;
            EXPECT_TRUE(w[5] == "0" || w[5] == "1" || w[5] == "2") << line;
            ++members;
        }
    }
    EXPECT_GT(members, 150);
    EXPECT_GT(modes, 40);
}

// v takes NAME arguments and wildcards as p and x do; a mode shows as ls shows it and
// MS-DOS attributes as letters.
TEST(ListCommand, VerboseListingOfChosenMembers) {
    const std::string archive = CorpusPath("lha_unix114i/h2_subdir.lzh");
    const ToolRun run = Corvane("v " + Quoted(archive) + " 'subdir/*/'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[2].substr(0, 24), " dr-xr-xr-x    1000/1000");
    EXPECT_NE(lines[2].find(" -lhd-   2 UNIX "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 17), "  subdir/subdir2/");
    EXPECT_NE(lines[4].find("1 file"), std::string::npos) << lines[4];

    const ToolRun dos = Corvane("v " + Quoted(CorpusPath("lh2_222/readonly.lzh")));
    ASSERT_EQ(dos.exitCode, 0) << dos.err;
    EXPECT_EQ(Lines(dos.out).at(2).substr(0, 8), " [-AR--]") << dos.out;

    const ToolRun none = Corvane("v " + Quoted(archive) + " 'nothing*'");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("the pattern matches no member"), std::string::npos) << none.err;
}

TEST(ListCommand, HelpListsEveryCommand) {
    const ToolRun run = Corvane("--help");
    ASSERT_EQ(run.exitCode, 0);
    for (const char* command : {"l", "v", "p", "t", "x"}) {
        EXPECT_NE(run.out.find(std::string("\n  corvane ") + command + " "), std::string::npos)
            << command;
        EXPECT_NE(run.out.find(std::string("\n  ") + command + "    "), std::string::npos)
            << command;
    }
    EXPECT_TRUE(run.err.empty());
}

TEST(ListCommand, UsageErrorsExitWithTwo) {
    // The cases cover missing and unknown commands, missing archives, surplus arguments, options
    // without a value or with a bad one, and options that belong to another command. Index 0 is
    // bad because members count from 1. The archives are not created here, so exit code 2 rather
    // than 1 shows that arguments are judged before a file is opened.
    for (const char* arguments :
         {"", "q archive.lzh", "l", "l --bogus a.lzh", "l --codepage 12345 a.lzh", "l --codepage",
          "l a.lzh b.lzh", "l --index 1 a.lzh", "p", "p --index 0 a.lzh", "p --index x a.lzh",
          "p --index", "p -C dir a.lzh", "t a.lzh NAME", "t -f a.lzh", "x", "x -C", "x -C '' a.lzh",
          "x --tsv a.lzh"}) {
        const ToolRun run = Corvane(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << arguments;
    }
}

}  // namespace
}  // namespace corvane
