// corvane c, a and d, run as a user runs them, in a scratch folder of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/member_builder.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

// exitCode is -1 when the shell did not exit normally, a value that none of the expected codes
// equals.
struct ToolResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Binary mode keeps bytes as they are. A file that cannot be opened reads as an empty string, so a
// missing output shows up as a failed comparison rather than an error here.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WriteCommandsTest : public ::testing::Test {
  protected:
    // Runs the tool in the scratch folder.
    ToolResult Corvane(const std::string& arguments) {
        return Shell(std::string(CORVANE_TOOL) + " " + arguments);
    }
    // Runs a shell command in the scratch folder.
    ToolResult Shell(const std::string& line) {
        // The capture files lie in the scratch folder itself, where FilesInFolder would list them,
        // so Shell removes both before it returns.
        const fs::path out = scratch.Path() / ".out", err = scratch.Path() / ".err";
        // The redirections bind only to the last command of the line: in a compound line, the
        // output of earlier commands is not captured. The tool starts in the scratch folder, which
        // is why the tests can pass bare relative names and expect the same names in messages.
        const std::string command = "cd '" + scratch.Path().string() + "' && " + line + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        // Both files are read while the result is built, before the removals below.
        ToolResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }
    void File(const std::string& relative, const std::string& content) {
        scratch.Write(relative, BytesOf(content));
    }
    // Reads the file anew on each call, so a returned value is a snapshot that later commands do
    // not change.
    Bytes ArchiveBytes(const std::string& name = "a.lzh") {
        return ReadFileBytes((scratch.Path() / name).string());
    }
    // Names listed by `corvane l --tsv`, in order.
    std::vector<std::string> Names(const std::string& archive = "a.lzh",
                                   const std::string& options = "") {
        // The name is the last tab-separated column. For a line without a tab, rfind gives npos
        // and npos + 1 wraps to 0, so the whole line is taken. The exit code of the listing is not
        // looked at: a failed listing shows as a list that differs from the expected one.
        std::vector<std::string> names;
        std::istringstream lines(Corvane("l --tsv " + options + " " + archive).out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line.substr(line.rfind('\t') + 1));
        return names;
    }
    // Nothing but the files the test made: no temporary file left behind.
    std::vector<std::string> FilesInFolder() {
        // Only the top level is read, and folders are listed by name like files. The iterator's
        // order is unspecified, so the names are sorted to make two snapshots comparable.
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(scratch.Path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The test framework builds a new fixture for each test, so no test sees the files of another.
    ScratchDirectory scratch;
};

TEST_F(WriteCommandsTest, CreateStoresFilesAndFoldersUnderTheirLastComponent) {
    File("one.txt", "first file\n");
    // 5000 equal bytes shrink well, which gives the -lh5- check below a member worth compressing;
    // the other two files hold only a few bytes.
    File("docs/two.txt", std::string(5000, 't'));
    File("docs/deeper/three.bin", "3");
    const ToolResult run = Corvane("c a.lzh one.txt docs");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Dropping the folder part is reported on stderr but does not fail the command: the exit code
    // is still 0.
    EXPECT_NE(run.err.find("'docs/deeper/three.bin' is stored as 'three.bin'"), std::string::npos)
        << run.err;
    // Members follow the argument order, and inside docs the files of deeper come before two.txt.
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "three.bin", "two.txt"}));
    const ToolResult printed = Corvane("l a.lzh");
    EXPECT_NE(printed.out.find("-lh5-"), std::string::npos);
    // A second implementation unpacks the archive, so that an error shared by this tool's own
    // packing and unpacking cannot hide. Without lhasa the check is skipped, unless the peers are
    // required, in which case its absence fails the test.
    if (HavePeer("lhasa")) {
        // Unpacking into a folder of its own keeps the extracted one.txt from landing on the
        // source file, where the comparison would prove nothing.
        fs::create_directories(scratch.Path() / "x");
        EXPECT_EQ(
            std::system(
                ("cd '" + (scratch.Path() / "x").string() + "' && lhasa xq ../a.lzh").c_str()),
            0);
        EXPECT_EQ(Slurp(scratch.Path() / "x" / "two.txt"), std::string(5000, 't'));
        EXPECT_EQ(Slurp(scratch.Path() / "x" / "one.txt"), "first file\n");
    } else if (PeersRequired()) {
        ADD_FAILURE() << "lhasa is required";
    }
}

// The stored names are readme.txt and README.TXT: names that differ only in case count as the
// same. The refusal names the second file, the one that collides, and leaves no archive behind.
TEST_F(WriteCommandsTest, TwoFilesOfOneStoredNameAreRefusedUnlessAllowed) {
    File("x/readme.txt", "x");
    File("y/README.TXT", "y");
    const ToolResult refused = Corvane("c a.lzh x y");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("corvane: y/README.TXT: "), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(scratch.Path() / "a.lzh"));

    const ToolResult allowed = Corvane("c --allow-duplicates a.lzh x y");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    // When duplicates are allowed, each member keeps its own spelling and the order of the
    // arguments.
    EXPECT_EQ(Names(), (std::vector<std::string>{"readme.txt", "README.TXT"}));
}

TEST_F(WriteCommandsTest, AddKeepsTheMembersAndAppendsTheFiles) {
    File("one.txt", std::string(3000, '1'));
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    const Bytes before = ArchiveBytes();
    File("two.txt", "2");
    const ToolResult run = Corvane("a a.lzh two.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "two.txt"}));
    const Bytes after = ArchiveBytes();
    // The first member is written again as it was: its header up to the OS id (the UNIX
    // fields after it are not read back from a level-1 header) and its packed bytes.
    ASSERT_GT(after.size(), before.size());
    // Byte 21 holds the name length and the name starts at 22, followed by a two-byte CRC and then
    // the OS id. For one.txt the length is 7: the name fills 22 to 28, the CRC 29 and 30, and the
    // OS id is at 31.
    const size_t osId = 24 + before[21];
    // The comparison starts at byte 2, past the header size and the checksum, because the checksum
    // also covers the fields that may change. It runs up to and including the OS id.
    EXPECT_TRUE(std::equal(before.begin() + 2, before.begin() + static_cast<long>(osId) + 1,
                           after.begin() + 2));
    // The packed bytes start at the header size plus 2. The same offset serves both archives, so
    // this also needs the rewritten header to keep its length. The last byte of the old archive is
    // its end byte; in the new one the header of two.txt stands there, so it is left out.
    EXPECT_TRUE(std::equal(before.begin() + before[0] + 2, before.end() - 1,
                           after.begin() + before[0] + 2));

    // Adding a name that the archive already holds is refused, just as two equal names are when
    // creating.
    const ToolResult again = Corvane("a a.lzh two.txt");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("member 'two.txt'"), std::string::npos) << again.err;
}

TEST_F(WriteCommandsTest, AFailedAddLeavesTheArchiveByteForByte) {
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so the last
    // check can tell kept permissions from default ones.
    chmod((scratch.Path() / "a.lzh").c_str(), 0640);
    const Bytes before = ArchiveBytes();
    // Comparing this list after the failure reveals a temporary file left behind, which comparing
    // the archive's bytes alone would miss.
    const std::vector<std::string> files = FilesInFolder();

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
    // The member starts at offset 8, behind the program bytes, so the file holds a readable
    // archive that begins too late to be rewritten.
    const Bytes member = ReadFileBytes(CorpusPath("lha_unix114i/h1_lh5.lzh"));
    amiga.insert(amiga.end(), member.begin(), member.end());
    scratch.Write("amiga", amiga);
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
    const ToolResult failedLoad = Corvane("a damaged.lzh one.txt");
    EXPECT_EQ(failedLoad.exitCode, 1);
    EXPECT_NE(failedLoad.err.find("corvane: damaged.lzh: LHA Scan failed"), std::string::npos)
        << failedLoad.err;

    // The permissions are checked after an add that succeeds, since only that one replaces the
    // file.
    File("two.txt", "2");
    ASSERT_EQ(Corvane("a a.lzh two.txt").exitCode, 0);
    // Zeroed first, so that a failed stat leaves mode 0 and the permission check fails.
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
    // About 12 MiB of varied lines keep the packer busy long enough for the short delays to land
    // inside the work. A line has at most 11 bytes, so there are a bit over a million of them and
    // i * 31 stays far below the int limit.
    std::string big;
    for (int i = 0; big.size() < (12u << 20); ++i)
        big += "line " + std::to_string(i * 31 % 99991) + "\n";
    File("big.txt", big);
    const std::vector<std::string> files = FilesInFolder();
    for (const char* delay : {"0.05", "0.2", "0.4"}) {
        // timeout sends SIGINT after the delay. The exit code is ignored because the add may be
        // interrupted or may finish first, and both are allowed.
        Shell(std::string("timeout -s INT ") + delay + " " + CORVANE_TOOL + " a a.lzh big.txt");
        EXPECT_EQ(FilesInFolder(), files) << delay;
        const Bytes after = ArchiveBytes();
        // Changed bytes mean that the rename took place, so both members must be listed. The old
        // archive is then put back, or the next delay would start with big.txt already present and
        // be refused as a duplicate.
        if (after != before) {
            EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "big.txt"})) << delay;
            scratch.Write("a.lzh", before);
        }
    }
}

TEST_F(WriteCommandsTest, DeleteByNameAndByIndex) {
    File("a1.txt", "1");
    File("a2.txt", "2");
    File("a3.txt", "3");
    ASSERT_EQ(Corvane("c a.lzh a1.txt a2.txt a3.txt").exitCode, 0);
    // Names given to d match without regard to case: A2.TXT removes a2.txt.
    const ToolResult byName = Corvane("d a.lzh A2.TXT");
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a1.txt", "a3.txt"}));
    // Indexes count from 1 over the members that are left. With a1.txt and a3.txt remaining, index
    // 2 is a3.txt.
    const ToolResult byIndex = Corvane("d --index 2 a.lzh");
    EXPECT_EQ(byIndex.exitCode, 0) << byIndex.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a1.txt"}));

    const Bytes before = ArchiveBytes();
    // One unknown name fails the whole command: a1.txt exists but is not deleted either, as the
    // byte comparison below shows.
    const ToolResult missing = Corvane("d a.lzh a1.txt nothere.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nothere.txt: File not found in archive"), std::string::npos)
        << missing.err;
    EXPECT_EQ(Corvane("d --index 5 a.lzh").exitCode, 1);
    EXPECT_EQ(ArchiveBytes(), before);
    // With neither a name nor an index it is a usage error, exit 2, unlike the exit 1 of a
    // deletion that fails.
    EXPECT_EQ(Corvane("d a.lzh").exitCode, 2);
}

// Saving keeps only the last component of each name: an archive whose members have
// folders would be flattened, which needs --flatten.
TEST_F(WriteCommandsTest, AddAndDeleteRefuseToFlattenFoldersUnlessToldTo) {
    const Bytes jlha = ReadFileBytes(CorpusPath("jlha-1/lh5_h1.lzh"));
    scratch.Write("a.lzh", jlha);
    ASSERT_NE(std::find(Names().begin(), Names().end(), "sub/dir/nested.txt"), Names().end());
    File("new.txt", "n");
    const ToolResult add = Corvane("a a.lzh new.txt");
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_NE(add.err.find("'sub/dir/nested.txt' has folders in its name"), std::string::npos)
        << add.err;
    // empty.txt has no folder in its name, yet deleting it is refused: the remaining members are
    // written again, and nested.txt would lose its folders.
    const ToolResult del = Corvane("d a.lzh empty.txt");
    EXPECT_EQ(del.exitCode, 1);
    EXPECT_EQ(ArchiveBytes(), jlha);

    const ToolResult flattened = Corvane("a --flatten a.lzh new.txt");
    EXPECT_EQ(flattened.exitCode, 0) << flattened.err;
    const std::vector<std::string> names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "nested.txt"), names.end());
    EXPECT_EQ(names.back(), "new.txt");
}

TEST_F(WriteCommandsTest, NamesAreWrittenInTheArchiveCodePage) {
    // In Shift-JIS the second byte of this character is 0x5C, the backslash. Code that looked for
    // a folder separator byte by byte would cut the name there.
    File("表.txt", "kanji");
    const ToolResult shiftJis = Corvane("c --codepage 932 a.lzh 表.txt");
    EXPECT_EQ(shiftJis.exitCode, 0) << shiftJis.err;
    EXPECT_EQ(Names("a.lzh", "--codepage 932"), (std::vector<std::string>{"表.txt"}));
    const Bytes bytes = ArchiveBytes();
    // The length counts bytes, not characters: two for the kanji and four for the extension.
    EXPECT_EQ(bytes[21], 6);  // 0x95 0x5C '.' 't' 'x' 't'
    EXPECT_EQ(bytes[22], 0x95);
    EXPECT_EQ(bytes[23], 0x5C);

    const ToolResult western = Corvane("c --codepage 1252 b.lzh 表.txt");
    EXPECT_EQ(western.exitCode, 1);
    EXPECT_NE(western.err.find("cannot be written in code page 1252; --codepage chooses another"),
              std::string::npos)
        << western.err;
    // The name is refused before an archive appears under the requested path.
    EXPECT_FALSE(fs::exists(scratch.Path() / "b.lzh"));
}

// Without --codepage, names go in 1252 where they can and in Shift-JIS where only that
// holds them, and every command finds the code page again from the names.
TEST_F(WriteCommandsTest, TheCodePageIsFoundFromTheNamesByDefault) {
    File("表.txt", "kanji");
    File("café.txt", "latin");
    File("plain.txt", "ascii");
    // 1252 has no kanji, so the name falls to Shift-JIS, and byte 22, the first of the name, is
    // its lead byte.
    ASSERT_EQ(Corvane("c j.lzh 表.txt").exitCode, 0);
    EXPECT_EQ(ArchiveBytes("j.lzh")[22], 0x95);
    EXPECT_EQ(Names("j.lzh"), (std::vector<std::string>{"表.txt"}));
    EXPECT_EQ(Corvane("p j.lzh 表.txt").out, "kanji");
    // a keeps the code page the archive's names are in.
    ASSERT_EQ(Corvane("a j.lzh plain.txt").exitCode, 0);
    // Code page 932 has no é. Although 1252 could hold this name, the archive is already in 932
    // and is not switched.
    const ToolResult mixed = Corvane("a j.lzh café.txt");
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_NE(mixed.err.find("cannot be written in code page 932; --codepage chooses another"),
              std::string::npos)
        << mixed.err;

    ASSERT_EQ(Corvane("c w.lzh café.txt").exitCode, 0);
    // The name starts at byte 22, so its fourth character is at 25.
    EXPECT_EQ(ArchiveBytes("w.lzh")[25], 0xE9);  // 'c' 'a' 'f' 0xE9
    EXPECT_EQ(Names("w.lzh"), (std::vector<std::string>{"café.txt"}));

    // A name no code page of the archive's can hold.
    File("😀.txt", "emoji");
    const ToolResult neither = Corvane("c e.lzh 😀.txt");
    EXPECT_EQ(neither.exitCode, 1);
    EXPECT_NE(neither.err.find("--codepage chooses another (932 for Shift-JIS, 65001 for UTF-8)"),
              std::string::npos)
        << neither.err;
    // UTF-8 is used only when asked for, but the listing below finds it again without the option.
    ASSERT_EQ(Corvane("c --codepage 65001 e.lzh 😀.txt").exitCode, 0);
    EXPECT_EQ(Names("e.lzh"), (std::vector<std::string>{"😀.txt"}));
}

// Usage errors exit with 2. The file x does not exist, and a missing file alone would give 1, so
// the options are judged before any file is opened. --flatten is no option of c, and index 0 is
// out of range because indexes start at 1.
TEST_F(WriteCommandsTest, UsageErrors) {
    EXPECT_EQ(Corvane("c").exitCode, 2);
    EXPECT_EQ(Corvane("c a.lzh").exitCode, 2);
    EXPECT_EQ(Corvane("c --flatten a.lzh x").exitCode, 2);
    EXPECT_EQ(Corvane("a --codepage 9999 a.lzh x").exitCode, 2);
    EXPECT_EQ(Corvane("d --index 0 a.lzh").exitCode, 2);
}

}  // namespace
}  // namespace corvane
