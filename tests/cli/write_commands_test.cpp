// corvane c, a, u and d, run as a user runs them, in a scratch folder of their own; what
// they store is read back by lhasa (a black-box peer) as well as by the tool.
#include <gtest/gtest.h>

#include "cli/tree_walk.h"
#include "write_fixture.h"

namespace corvane {
namespace {

using namespace test;

// The tests name archives and inputs relative to the scratch folder, which is also where the
// commands run. LhasaTree adds a second reader, so a mistake the tool makes both when writing and
// when reading still shows.
class WriteCommandsTest : public WriteFixture {
  protected:
    // What lhasa extracts of the archive, as a tree.
    TreeSnapshot LhasaTree(const std::string& archive = "a.lzh") {
        // The folder is emptied before use, so nothing from an earlier extraction can pass for
        // this one's. Because lhasa is run from inside it, the archive is reached through "../"
        // and must be given relative to the scratch folder.
        const fs::path out = scratch.Path() / "lhasa-out";
        fs::remove_all(out);
        fs::create_directories(out);
        const ToolResult run = Shell("cd lhasa-out && lhasa xq ../" + archive);
        // A failure is only recorded here, since gtest's ASSERT macros need a function that
        // returns void. The caller gets whatever was extracted before the failure.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        TreeSnapshot tree = SnapshotOf(out);
        fs::remove_all(out);
        return tree;
    }
};

TEST(MemberPathTest, LeadingRootsDrivesAndParentsAreLeftOut) {
    // stripped tells the caller that something was lost at the front: a root, a drive or a ".."
    // with nothing before it to cancel. Tidying alone leaves it false. In "a/b/../c" the ".."
    // cancels b, giving "a/c" and false; in "../up/../x" the first ".." has nothing to cancel, so
    // the result is "x" and true. A path that comes to nothing gives an empty name.
    const struct {
        const char* given;
        const char* stored;
        bool stripped;
    } cases[] = {
        {"docs/a.txt", "docs/a.txt", false},
        {"./docs//a.txt", "docs/a.txt", false},
        {"docs/", "docs", false},
        {"/usr/include", "usr/include", true},
        {"../up/../x", "x", true},
        {"a/b/../c", "a/c", false},
        {"C:\\dir\\f.txt", "dir/f.txt", true},
        {"c:rel", "rel", true},
        {".", "", false},
        {"/", "", true},
        {"..", "", true},
    };
    for (const auto& c : cases) {
        // Reset for each row, so that a true from the row before cannot carry over.
        bool stripped = false;
        EXPECT_EQ(cli::MemberPathOf(c.given, stripped), c.stored) << c.given;
        EXPECT_EQ(stripped, c.stripped) << c.given;
    }
}

TEST_F(WriteCommandsTest, CreateKeepsPathsFoldersLinksTimesAndModes) {
    CORVANE_NEED_PEER("lhasa");
    File("tree/one.txt", "first file\n");
    File("tree/docs/two.txt", std::string(5000, 't'));
    File("tree/docs/deeper/three.bin", "3");
    // With no file below it, this folder can come back only if folders are stored as members of
    // their own.
    fs::create_directories(scratch.Path() / "tree/empty");
    fs::create_symlink("docs/two.txt", scratch.Path() / "tree/link");
    chmod((scratch.Path() / "tree/one.txt").c_str(), 0755);
    chmod((scratch.Path() / "tree/docs/deeper/three.bin").c_str(), 0600);
    Date("tree/one.txt", 489060000);  // 1985-07-01
    Date("tree/docs/two.txt", 1000000000);
    // Folders are dated after everything in them exists, because making an entry changes its
    // folder's time. "tree" itself needs no date: the comparison below covers only what lies under
    // it.
    for (const char* folder : {"tree/docs/deeper", "tree/docs", "tree/empty"})
        Date(folder, 1100000000);
    const TreeSnapshot before = SnapshotOf(scratch.Path() / "tree");

    const ToolResult run = Corvane("c a.lzh tree");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each folder ahead of what it holds, in name order.
    EXPECT_EQ(Names(), (std::vector<std::string>{"tree/", "tree/docs/", "tree/docs/deeper/",
                                                 "tree/docs/deeper/three.bin", "tree/docs/two.txt",
                                                 "tree/empty/", "tree/link|docs/two.txt", "tree/one.txt"}));
    TreeSnapshot extracted;
    // lhasa's paths start at the folder it extracted into, those in before start inside "tree".
    // Cutting five characters makes them agree: "tree/docs/two.txt" becomes "docs/two.txt". The
    // entry "tree" has no slash after it and drops out.
    for (auto& [path, facts] : LhasaTree())
        if (path.rfind("tree/", 0) == 0) extracted.emplace(path.substr(5), facts);
    // lhasa sets no link's own time; everything else comes back whole.
    TreeSnapshot expected = before;
    // The link times are cleared on both sides, so the links' other facts are still compared.
    for (TreeSnapshot* tree : {&extracted, &expected})
        for (auto& [path, facts] : *tree)
            if (facts.type == 'l') facts.modified = 0;
    // Comparing whole trees also catches a path too many, not just a missing or changed one.
    EXPECT_EQ(extracted, expected);
}

// A path given with a leading '/' or ".." is stored without them, with one note.
TEST_F(WriteCommandsTest, AbsoluteAndParentPathsAreStoredRelative) {
    File("in/x.txt", "x");
    const std::string absolute = (scratch.Path() / "in/x.txt").string();
    // One file is given under two spellings. They lead to different member names, so both are
    // stored and neither replaces the other.
    const ToolResult run = Corvane("c a.lzh '" + absolute + "' in/../in/x.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The absolute path is what calls for the note. In "in/../in/x.txt" the ".." cancels the "in"
    // before it, which loses nothing, as with "a/b/../c" in the table above.
    EXPECT_EQ(run.err,
              "corvane: note: a leading '/', drive letters and '..' are left out of member "
              "names\n");
    const std::string relative = absolute.substr(1);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], relative);
    EXPECT_EQ(names[1], "in/x.txt");
}

TEST_F(WriteCommandsTest, AddReplacesTheMemberOfTheSamePathAndKeepsTheRest) {
    File("one.txt", std::string(3000, '1'));
    File("sub/two.txt", "2");
    File("sub/three.txt", "3");
    ASSERT_EQ(Corvane("c a.lzh one.txt sub").exitCode, 0);
    const std::vector<Bytes> before = MemberSpans(ArchiveBytes());
    ASSERT_EQ(before.size(), 4u);  // one.txt, sub, sub/three.txt, sub/two.txt

    File("sub/two.txt", "two, again");
    File("new.txt", "n");
    const ToolResult run = Corvane("a a.lzh sub/two.txt new.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A replaced member keeps its position, while a new one goes to the end.
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "sub/", "sub/three.txt", "sub/two.txt",
                                                 "new.txt"}));
    EXPECT_EQ(Corvane("p a.lzh sub/two.txt").out, "two, again");
    // Every member not replaced is written again exactly as it was stored.
    const std::vector<Bytes> after = MemberSpans(ArchiveBytes());
    ASSERT_EQ(after.size(), 5u);
    // Positions 0 to 2 are one.txt, sub/ and sub/three.txt. Position 3 was replaced and 4 is new,
    // so neither has an earlier form to match.
    for (const size_t kept : {0, 1, 2}) EXPECT_EQ(after[kept], before[kept]) << kept;
    // lhasa is an extra check here, so the test still runs where it is not installed.
    if (HavePeer("lhasa")) {
        EXPECT_EQ(Shell("lhasa t a.lzh").exitCode, 0);
    }
}

// A folder given that holds the archive (and, while it is written, its lock file) does
// not pack the archive into itself.
TEST_F(WriteCommandsTest, TheArchiveItselfIsLeftOutOfAFolderGiven) {
    File("d/x.txt", "x");
    ASSERT_EQ(Shell(std::string("cd d && ") + CORVANE_TOOL + " c a.lzh x.txt").exitCode, 0);
    // The folder is given as ".", whose member path is empty, so no member stands for the folder
    // itself. x.txt is found again as "./x.txt", stored as "x.txt", and replaces the member
    // already there.
    const ToolResult run = Shell(std::string("cd d && ") + CORVANE_TOOL + " a a.lzh .");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "corvane: ./a.lzh: skipped: it is the archive being written\n");
    EXPECT_EQ(Names("d/a.lzh"), (std::vector<std::string>{"x.txt"}));
}

TEST_F(WriteCommandsTest, AFifoInATreeIsSkippedAndSaidSo) {
    File("t/x.txt", "x");
    // Opening a FIFO for reading normally blocks until something writes to it, so a tool that
    // tried to pack this one would hang instead of failing.
    ASSERT_EQ(mkfifo((scratch.Path() / "t/pipe").c_str(), 0600), 0);
    const ToolResult run = Corvane("c a.lzh t");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "corvane: t/pipe: skipped: not a regular file, folder or link\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"t/", "t/x.txt"}));
}

TEST_F(WriteCommandsTest, AddMakesAMissingArchive) {
    File("one.txt", "1");
    const ToolResult run = Corvane("a made.lzh one.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names("made.lzh"), (std::vector<std::string>{"one.txt"}));
}

TEST_F(WriteCommandsTest, UpdateAddsOnlyNewerFilesAndMissingOnes) {
    File("old.txt", "old");
    File("fresh.txt", "fresh");
    Date("old.txt", 1500000000);
    Date("fresh.txt", 1500000000);
    ASSERT_EQ(Corvane("c a.lzh old.txt fresh.txt").exitCode, 0);
    const Bytes before = ArchiveBytes();

    // The contents differ but the date is older than the stored one (1400000000 against
    // 1500000000), which shows that u decides by time and not by comparing bytes.
    File("old.txt", "changed but dated older");
    Date("old.txt", 1400000000);
    const ToolResult same = Corvane("u a.lzh old.txt");
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(ArchiveBytes(), before);  // nothing newer: not rewritten

    File("fresh.txt", "fresher");
    Date("fresh.txt", 1600000000);
    File("added.txt", "a");
    // Three cases in one run: old.txt is older than its member and stays, fresh.txt is newer and
    // is replaced in place, added.txt has no member and is appended.
    const ToolResult run = Corvane("u a.lzh old.txt fresh.txt added.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.txt", "fresh.txt", "added.txt"}));
    // The names are the same whether or not old.txt was replaced, so only its contents can tell.
    EXPECT_EQ(Corvane("p a.lzh old.txt").out, "old");
    EXPECT_EQ(Corvane("p a.lzh fresh.txt").out, "fresher");
}

TEST_F(WriteCommandsTest, DeleteTakesPathsFoldersPatternsAndIndexes) {
    File("t/a1.txt", "1");
    File("t/sub/a2.txt", "2");
    File("t/sub/deep/a3.txt", "3");
    File("t/other.c", "4");
    File("t/subway.txt", "5");
    ASSERT_EQ(Corvane("c a.lzh t").exitCode, 0);
    const Bytes full = ArchiveBytes();

    // Matching ignores ASCII case, and the '*' in a pattern also crosses '/', so '*.txt' reaches
    // t/sub/deep/a3.txt. The inner quotes keep the shell from expanding it. Indexes count from 1
    // in the archive as it was before the command: 1 and 3 are t/ and t/other.c. Were they counted
    // again after each removal, the second would take t/sub/ instead.
    const struct {
        const char* arguments;
        std::vector<std::string> left;
    } cases[] = {
        {"t/a1.txt",
         {"t/", "t/other.c", "t/sub/", "t/sub/a2.txt", "t/sub/deep/", "t/sub/deep/a3.txt",
          "t/subway.txt"}},
        // A folder's path takes what is below it, and not a name it merely begins.
        {"t/sub", {"t/", "t/a1.txt", "t/other.c", "t/subway.txt"}},
        {"T/SUB/A2.TXT",
         {"t/", "t/a1.txt", "t/other.c", "t/sub/", "t/sub/deep/", "t/sub/deep/a3.txt",
          "t/subway.txt"}},
        {"'*.txt'", {"t/", "t/other.c", "t/sub/", "t/sub/deep/"}},
        {"--index 1 --index 3",
         {"t/a1.txt", "t/sub/", "t/sub/a2.txt", "t/sub/deep/", "t/sub/deep/a3.txt",
          "t/subway.txt"}},
    };
    for (const auto& c : cases) {
        // Each case starts from the full archive, so the rows do not depend on their order.
        scratch.Write("a.lzh", full);
        const ToolResult run = Corvane(std::string("d a.lzh ") + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.arguments << ": " << run.err;
        EXPECT_EQ(Names(), c.left) << c.arguments;
    }

    scratch.Write("a.lzh", full);
    // A deletion is all or nothing: t/a1.txt exists, but as t/nothere.txt does not, neither is
    // taken and the archive keeps its bytes. Index 50 fails the same way, the archive having eight
    // members.
    const ToolResult missing = Corvane("d a.lzh t/a1.txt t/nothere.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("t/nothere.txt: File not found in archive"), std::string::npos)
        << missing.err;
    EXPECT_EQ(Corvane("d --index 50 a.lzh").exitCode, 1);
    EXPECT_EQ(ArchiveBytes(), full);
    // Naming nothing to delete is a usage error (2), unlike naming something that is not there
    // (1).
    EXPECT_EQ(Corvane("d a.lzh").exitCode, 2);
}

// The methods and header levels c, a and u take, read back by lhasa.
TEST_F(WriteCommandsTest, MethodsAndHeaderLevelsAreTheOnesAskedFor) {
    CORVANE_NEED_PEER("lhasa");
    std::string text;
    // 7919 and 65521 share no factor, so no number comes twice in the fewer than 20,000 lines made
    // here. The text packs well without being one repeated line, which leaves --best something to
    // gain.
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i * 7919 % 65521) + "\n";
    File("in/text.txt", text);
    // With no options the result is -lh5- at level 2. --best changes neither, so it can be
    // combined with a method, and --level leaves the method alone.
    const struct {
        const char* options;
        const char* method;
        int level;
    } cases[] = {
        {"", "-lh5-", 2},
        {"-o5", "-lh5-", 2},
        {"-o6", "-lh6-", 2},
        {"-o7", "-lh7-", 2},
        {"--method lh6", "-lh6-", 2},
        {"--method -lh7-", "-lh7-", 2},
        {"--best", "-lh5-", 2},
        {"--best -o7", "-lh7-", 2},
        {"--level 0", "-lh5-", 0},
        {"--level 1 -o6", "-lh6-", 1},
        {"--level 2", "-lh5-", 2},
    };
    size_t defaultSize = 0, bestSize = 0;
    for (const auto& c : cases) {
        const ToolResult run = Corvane(std::string("c ") + c.options + " m.lzh in/text.txt");
        ASSERT_EQ(run.exitCode, 0) << c.options << ": " << run.err;
        const Bytes bytes = ArchiveBytes("m.lzh");
        // The archive's only member starts at byte 0, and in an LHA header byte 20 holds the
        // level.
        EXPECT_EQ(bytes[20], c.level) << c.options;
        const std::vector<LhasaRow> rows = LhasaListing((scratch.Path() / "m.lzh").string());
        ASSERT_EQ(rows.size(), 1u) << c.options;
        EXPECT_EQ(rows[0].method, c.method) << c.options;
        EXPECT_EQ(Shell("lhasa pq m.lzh").out, text) << c.options;
        if (std::string(c.options).empty()) defaultSize = bytes.size();
        if (std::string(c.options) == "--best") bestSize = bytes.size();
    }
    // Both sizes come from -lh5- at level 2 with the same input, so the difference is due to the
    // packing alone.
    EXPECT_LT(bestSize, defaultSize);
}

// Saving keeps whole paths, so what --flatten and --allow-duplicates allowed is what
// every write does: they are taken and change nothing.
TEST_F(WriteCommandsTest, TheOldOptionsAreAcceptedAndChangeNothing) {
    // Both files have the same last name, so they would collide if folders were dropped from the
    // paths.
    File("x/readme.txt", "x");
    File("y/readme.txt", "y");
    ASSERT_EQ(Corvane("c a.lzh x y").exitCode, 0);
    const ToolResult create = Corvane("c --allow-duplicates b.lzh x y");
    EXPECT_EQ(create.exitCode, 0);
    EXPECT_EQ(create.err, "");
    EXPECT_EQ(Names("b.lzh"), Names("a.lzh"));
    // The commands run in order on one archive: the first replaces x's members in place, the
    // second removes y and what is below it.
    for (const char* command : {"a --flatten --allow-duplicates b.lzh x", "d --flatten b.lzh y"}) {
        const ToolResult run = Corvane(command);
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.err, "") << command;
    }
    EXPECT_EQ(Names("b.lzh"), (std::vector<std::string>{"x/", "x/readme.txt"}));
}

TEST_F(WriteCommandsTest, AFailedAddLeavesTheArchiveByteForByte) {
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    // A mode other than the 0644 that a new file gets under the common umask 022, so the last
    // check can tell a kept mode from a default one.
    chmod((scratch.Path() / "a.lzh").c_str(), 0640);
    const Bytes before = ArchiveBytes();
    // Taken before the failing command, so a temporary file left behind would show up as an extra
    // name.
    const std::vector<std::string> files = FilesInFolder();

    // two.txt does not exist yet. It is made near the end, where the same command then succeeds.
    const ToolResult missing = Corvane("a a.lzh two.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("corvane: two.txt: cannot open"), std::string::npos) << missing.err;
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(FilesInFolder(), files);

    File("bad.lzh", "this is not an archive, it is text long enough to be read");
    const ToolResult notAnArchive = Corvane("a bad.lzh one.txt");
    EXPECT_EQ(notAnArchive.exitCode, 1);
    EXPECT_EQ(notAnArchive.err, "corvane: bad.lzh: not an LHA archive\n");
    // A self-extracting program keeps its program: it is not rewritten, and neither is
    // one whose first byte reads as the end byte (an Amiga program: 00 00 03 F3).
    Bytes amiga = {0x00, 0x00, 0x03, 0xF3, 0x00, 0x00, 0x00, 0x00};
    const Bytes member = ReadFileBytes(CorpusPath("lha_unix114i/h1_lh5.lzh"));
    // A real member follows the eight bytes, so there is an archive to find, only not at the start
    // of the file.
    amiga.insert(amiga.end(), member.begin(), member.end());
    for (const char* name : {"sfx.exe", "amiga"}) {
        const Bytes program =
            std::string(name) == "amiga" ? amiga : ReadFileBytes(CorpusPath("lha213/sfx.exe"));
        scratch.Write(name, program);
        const ToolResult kept = Corvane(std::string("a ") + name + " one.txt");
        EXPECT_EQ(kept.exitCode, 1) << name;
        EXPECT_NE(kept.err.find("does not start at the file's first byte"), std::string::npos)
            << kept.err;
        EXPECT_EQ(ReadFileBytes((scratch.Path() / name).string()), program) << name;
    }
    Bytes damaged = before;
    damaged[20] = 9;  // level 9: the header cannot be read
    scratch.Write("damaged.lzh", damaged);
    // The file is still recognised as LHA, so the message differs from the one for plain text:
    // reading its members is what fails.
    const ToolResult failedLoad = Corvane("a damaged.lzh one.txt");
    EXPECT_EQ(failedLoad.exitCode, 1);
    EXPECT_NE(failedLoad.err.find("corvane: damaged.lzh: LHA Scan failed"), std::string::npos)
        << failedLoad.err;

    File("two.txt", "2");
    ASSERT_EQ(Corvane("a a.lzh two.txt").exitCode, 0);
    struct stat s {};
    stat((scratch.Path() / "a.lzh").c_str(), &s);
    EXPECT_EQ(s.st_mode & 0777, 0640u);  // the replaced archive keeps its permissions
}

// Wherever an interrupt lands (packing, writing or after the rename), the archive is either
// the old one or the whole new one, and no temporary file is left.
TEST_F(WriteCommandsTest, AnInterruptedAddLeavesTheOldArchiveOrTheNewOne) {
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    const Bytes before = ArchiveBytes();
    std::string big;
    // 12 MiB of input gives the packing enough work for the short delays below to have a chance of
    // landing in it.
    for (int i = 0; big.size() < (12u << 20); ++i)
        big += "line " + std::to_string(i * 31 % 99991) + "\n";
    File("big.txt", big);
    const std::vector<std::string> files = FilesInFolder();
    for (const char* delay : {"0.05", "0.2", "0.4"}) {
        // The exit code is not checked, because the tool may finish before the signal comes.
        Shell(std::string("timeout -s INT ") + delay + " " + CORVANE_TOOL + " a a.lzh big.txt");
        // The list is the same for either outcome, since a.lzh exists before and after.
        EXPECT_EQ(FilesInFolder(), files) << delay;
        const Bytes after = ArchiveBytes();
        if (after != before) {
            EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "big.txt"})) << delay;
            // The old archive is put back, so the next delay starts from the same state.
            scratch.Write("a.lzh", before);
        }
    }
}

TEST_F(WriteCommandsTest, NamesAreWrittenInTheArchiveCodePage) {
    File("表.txt", "kanji");
    // In Shift-JIS the second byte of 表 is 0x5C, the ASCII backslash, so code that looked at
    // single bytes would take it for a path separator. Level 1 is asked for because its header
    // holds the name's length at byte 21 and the name from byte 22.
    const ToolResult shiftJis = Corvane("c --codepage 932 --level 1 a.lzh 表.txt");
    EXPECT_EQ(shiftJis.exitCode, 0) << shiftJis.err;
    EXPECT_EQ(Names("a.lzh", "--codepage 932"), (std::vector<std::string>{"表.txt"}));
    const Bytes bytes = ArchiveBytes();
    EXPECT_EQ(bytes[21], 6);  // 0x95 0x5C '.' 't' 'x' 't'
    EXPECT_EQ(bytes[22], 0x95);
    EXPECT_EQ(bytes[23], 0x5C);

    const ToolResult western = Corvane("c --codepage 1252 b.lzh 表.txt");
    EXPECT_EQ(western.exitCode, 1);
    EXPECT_NE(western.err.find("cannot be written in code page 1252; --codepage chooses another"),
              std::string::npos)
        << western.err;
    // A failed create leaves no archive behind, not even an empty one.
    EXPECT_FALSE(fs::exists(scratch.Path() / "b.lzh"));
}

// Without --codepage, names go in 1252 where they can and in Shift-JIS where only that
// holds them, and every command finds the code page again from the names.
TEST_F(WriteCommandsTest, TheCodePageIsFoundFromTheNamesByDefault) {
    File("表.txt", "kanji");
    File("café.txt", "latin");
    File("plain.txt", "ascii");
    ASSERT_EQ(Corvane("c j.lzh 表.txt").exitCode, 0);
    EXPECT_EQ(Names("j.lzh"), (std::vector<std::string>{"表.txt"}));
    EXPECT_EQ(Corvane("p j.lzh 表.txt").out, "kanji");
    // a keeps the code page the archive's names are in.
    ASSERT_EQ(Corvane("a j.lzh plain.txt").exitCode, 0);
    // plain.txt fitted because ASCII is the same in both code pages. é is not in 932, so the add
    // fails and the archive does not end up with names in two code pages.
    const ToolResult mixed = Corvane("a j.lzh café.txt");
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_NE(mixed.err.find("cannot be written in code page 932; --codepage chooses another"),
              std::string::npos)
        << mixed.err;

    ASSERT_EQ(Corvane("c w.lzh café.txt").exitCode, 0);
    EXPECT_EQ(Names("w.lzh"), (std::vector<std::string>{"café.txt"}));

    // A name no code page of the archive's can hold.
    File("😀.txt", "emoji");
    // The emoji is in neither 1252 nor 932, and UTF-8 is not chosen unasked: it has to be given as
    // 65001. Once written so, the names are read back without the option.
    const ToolResult neither = Corvane("c e.lzh 😀.txt");
    EXPECT_EQ(neither.exitCode, 1);
    EXPECT_NE(neither.err.find("--codepage chooses another (932 for Shift-JIS, 65001 for UTF-8)"),
              std::string::npos)
        << neither.err;
    ASSERT_EQ(Corvane("c --codepage 65001 e.lzh 😀.txt").exitCode, 0);
    EXPECT_EQ(Names("e.lzh"), (std::vector<std::string>{"😀.txt"}));
}

// Neither a.lzh nor x exists here. A missing input gives 1 elsewhere, so 2 shows that the
// arguments were refused first.
TEST_F(WriteCommandsTest, UsageErrors) {
    for (const char* arguments :
         {"c", "c a.lzh", "a --codepage 9999 a.lzh x", "d --index 0 a.lzh",
          "c --method lh4 a.lzh x", "c --level 3 a.lzh x", "u a.lzh", "d --best a.lzh x"})
        EXPECT_EQ(Corvane(arguments).exitCode, 2) << arguments;
}

}  // namespace
}  // namespace corvane
