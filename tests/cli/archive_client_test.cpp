// What the tool takes for an archive: a damaged header is a failure that t and x report,
// a file that holds no archive says so, and a program stub is searched past even when its
// first byte reads as the end byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

// An LHa level-2 archive of a.txt and b.txt, written by jlha in the scratch folder.
std::string PeerLevelTwoArchive(const ScratchDirectory& scratch) {
    scratch.Write("a.txt", BytesOf(std::string(400, 'a')));
    scratch.Write("b.txt", BytesOf(std::string(400, 'b')));
    const std::string command =
        "cd " + Quoted(scratch.Path().string()) + " && jlha c2 two.lzh a.txt b.txt >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return (scratch.Path() / "two.lzh").string();
}

// The high byte of the first header's length set: the header CRC no longer holds, and
// the member after it must not be taken for the archive's first.
TEST(ArchiveClient, ADamagedFirstHeaderFailsTestAndExtract) {
    CORVANE_NEED_PEER("jlha");
    const ScratchDirectory scratch;
    Bytes bytes = ReadFileBytes(PeerLevelTwoArchive(scratch));
    ASSERT_EQ(bytes[20], 2);
    ASSERT_EQ(Corvane("t " + Quoted((scratch.Path() / "two.lzh").string())).exitCode, 0);
    bytes[1] = 0x01;
    const std::string path = scratch.Write("bad.lzh", bytes);

    const ToolRun t = Corvane("t " + Quoted(path));
    EXPECT_EQ(t.exitCode, 1);
    EXPECT_EQ(t.out, "no member can be read\n");
    EXPECT_EQ(t.err, "corvane: " + path + ": LHA Scan failed\n");

    const fs::path out = scratch.Path() / "out";
    fs::create_directory(out);
    const ToolRun x = Corvane("x -C " + Quoted(out.string()) + " " + Quoted(path));
    EXPECT_EQ(x.exitCode, 1);
    EXPECT_EQ(x.err, "corvane: " + path + ": LHA Scan failed\n");
    EXPECT_TRUE(fs::is_empty(out));

    // The same damage to the second header keeps the first member.
    Bytes second = ReadFileBytes((scratch.Path() / "two.lzh").string());
    const size_t next = static_cast<size_t>(second[0] | second[1] << 8) +
                        static_cast<size_t>(second[7] | second[8] << 8 | second[9] << 16);
    ASSERT_EQ(second[next + 20], 2);
    second[next + 1] = static_cast<uint8_t>(second[next + 1] + 1);
    const std::string secondPath = scratch.Write("bad2.lzh", second);
    const ToolRun kept = Corvane("t " + Quoted(secondPath));
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.out, "a.txt\tOK\n1 member OK; the rest of the archive cannot be read\n");
}

TEST(ArchiveClient, FilesThatHoldNoArchiveSaySo) {
    CORVANE_NEED_PEER("bsdtar");
    const ScratchDirectory scratch;
    scratch.Write("a.txt", BytesOf("hello\n"));
    const std::string zip = (scratch.Path() / "z.zip").string();
    ASSERT_EQ(
        std::system(
            ("cd " + Quoted(scratch.Path().string()) + " && bsdtar -a -cf z.zip a.txt").c_str()),
        0);
    const std::string notes = scratch.Write("notes.txt", BytesOf("notes\n"));
    const std::string text = CorpusPath("jlha-1/files/text_large.txt");
    // A lone end byte followed by something that is neither padding nor a member.
    const std::string endThenText = scratch.Write("end.lzh", BytesOf(std::string(1, '\0') + "x"));
    const std::string folder = (scratch.Path() / "out").string();
    fs::create_directories(folder);
    for (const std::string& path : {zip, notes, text, endThenText}) {
        for (const std::string& command :
             std::vector<std::string>{"l ", "l --tsv ", "t ", "x -C " + Quoted(folder) + " "}) {
            const ToolRun run = Corvane(command + Quoted(path));
            EXPECT_EQ(run.exitCode, 1) << command << path;
            EXPECT_EQ(run.out, "") << command << path;
            EXPECT_EQ(run.err, "corvane: " + path + ": not an LHA archive\n") << command << path;
        }
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ArchiveClient, EmptyArchivesAreNoError) {
    const ScratchDirectory scratch;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty.lzh", {}},
        {"end.lzh", {0}},
        // CP/M pads a file to whole 128-byte records.
        {"padded.lzh",
         [] {
             Bytes b(128, 0x1A);
             b[0] = 0;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.Write(c.name, c.bytes);
        const ToolRun run = Corvane("t " + Quoted(path));
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_EQ(run.out, "0 members OK\n") << c.name;
    }
}

// An Amiga program begins with a hunk header, 00 00 03 F3: its first byte reads as the
// end byte, so the archive behind the program is looked for as in any self-extracting
// file. lhasa finds it too.
TEST(ArchiveClient, AnArchiveBehindAnAmigaHunkHeaderIsFound) {
    const Bytes stub = {0x00, 0x00, 0x03, 0xF3,   // HUNK_HEADER
                        0x00, 0x00, 0x00, 0x00,   // no resident libraries
                        0x00, 0x00, 0x00, 0x01,   // one hunk
                        0x00, 0x00, 0x00, 0x00,   // first hunk 0
                        0x00, 0x00, 0x00, 0x00,   // last hunk 0
                        0x00, 0x00, 0x00, 0x01,   // hunk 0: one longword
                        0x00, 0x00, 0x03, 0xE9,   // HUNK_CODE
                        0x00, 0x00, 0x00, 0x01,   // one longword
                        0x4E, 0x75, 0x4E, 0x71,   // rts; nop
                        0x00, 0x00, 0x03, 0xF2};  // HUNK_END
    Bytes file = stub;
    const Bytes archive = ReadFileBytes(CorpusPath("lha_unix114i/h1_lh5.lzh"));
    file.insert(file.end(), archive.begin(), archive.end());
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("prog", file);

    const ToolRun list = Corvane("l --tsv " + Quoted(path));
    EXPECT_EQ(list.exitCode, 0) << list.err;
    ASSERT_EQ(Lines(list.out).size(), 1u) << list.out;
    EXPECT_NE(list.out.find("\t-lh5-\t6996\t18092\t"), std::string::npos) << list.out;
    EXPECT_EQ(Corvane("t " + Quoted(path)).out, "gpl-2\tOK\n1 member OK\n");
    if (HavePeer("lhasa")) {
        EXPECT_NE(CommandOutput("lhasa v " + Quoted(path)).find("gpl-2"), std::string::npos);
    }
    // The stub alone holds no archive.
    const std::string alone = scratch.Write("stub", stub);
    EXPECT_EQ(Corvane("t " + Quoted(alone)).err, "corvane: " + alone + ": not an LHA archive\n");
}

}  // namespace
}  // namespace corvane
