// c and a packing many files at once (cli/member_packer.h): whatever the number of
// threads, the archive is the one that packing the files one after another makes, byte
// for byte, and lhasa (a black-box peer) reads it back; a file that cannot be read fails
// the command as it does with one thread, and the archive stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "write_fixture.h"

namespace corvane {
namespace {

using namespace test;

class MemberPackerTest : public WriteFixture {
  protected:
    // A tree of `files` files under root, in folders of up to 25 (some nested), with
    // sizes from 0 bytes to 9 KB, text that packs and bytes that do not (stored), a link
    // per folder; with bigFile also one file above the largest packed beside others
    // (1 MiB), which goes in turn between them, and one of exactly 1 MiB.
    void MakeTree(const std::string& root, int files, bool bigFile) {
        static constexpr size_t kSizes[] = {0, 1, 17, 300, 4096, 9000, 2500, 777};
        uint32_t noise = 12345;
        for (int i = 0; i < files; ++i) {
            const std::string folder =
                root + "/d" + std::to_string(i / 25) + (i % 25 >= 20 ? "/inner" : "");
            const size_t size = kSizes[i % 8] + static_cast<size_t>(i);
            std::string content;
            content.reserve(size);
            const bool random = i % 7 == 3;
            while (content.size() < size) {
                noise = noise * 1103515245u + 12345u;
                if (random)
                    content.push_back(static_cast<char>(noise >> 24));
                else
                    content += "word" + std::to_string((noise >> 16) % 97) + (i % 3 ? " " : "\n");
            }
            content.resize(size);
            File(folder + "/f" + std::to_string(i) + ".txt", content);
            if (i % 25 == 0)
                fs::create_symlink("f" + std::to_string(i) + ".txt",
                                   scratch.Path() / folder / "link");
            if (bigFile && i == files / 2)
                File(folder + "/big.bin", std::string((1 << 20) + 1, 'b') + content);
        }
        if (bigFile) File(root + "/exactly-1MiB.txt", std::string(1 << 20, 'e'));  // beside
    }
};

TEST_F(MemberPackerTest, AnyNumberOfThreadsWritesTheBytesOfOne) {
    MakeTree("tree", 300, true);
    MakeTree("mixed", 120, false);
    // Names that 1252 cannot hold: the archive's names are Shift-JIS, on every thread.
    const std::string file = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab";  // "file"
    for (int i = 0; i < 40; ++i)
        File("jp/" + file + std::to_string(i) + ".txt", std::string(i * 100u, 'j'));
    const struct {
        const char* operands;
        std::vector<const char*> threads;  // each beside --threads 1
        size_t members;
    } cases[] = {
        // 300 files, big.bin and exactly-1MiB.txt, 12 links, tree/, 12 folders d*/, each
        // with an inner/; no --threads: the processors, up to 8.
        {"tree", {"--threads 2", "--threads 8", ""}, 300 + 2 + 12 + 1 + 12 + 12},
        // 120 files, 5 links, mixed/, 5 folders d*/, 4 of them with an inner/.
        {"mixed -o7 --level 0", {"--threads 5"}, 120 + 5 + 1 + 5 + 4},
        {"mixed -o6 --level 1", {"--threads 3"}, 135},
        {"jp", {"--threads 4"}, 41},
    };
    for (const auto& c : cases) {
        const std::string operands = c.operands;
        ASSERT_EQ(Corvane("c -q --threads 1 one.lzh " + operands).exitCode, 0);
        const Bytes one = ArchiveBytes("one.lzh");
        EXPECT_EQ(MemberSpans(one).size(), c.members) << operands;
        for (const char* threads : c.threads) {
            const ToolResult run =
                Corvane("c -q " + std::string(threads) + " many.lzh " + operands);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(ArchiveBytes("many.lzh") == one) << operands << " " << threads;
        }
    }
    EXPECT_EQ(Names("many.lzh")[1], "jp/" + file + "0.txt");

    // a: the replaced members go, the new ones follow the kept ones, as with one thread.
    ASSERT_EQ(Corvane("c -q --threads 1 one.lzh tree").exitCode, 0);
    fs::copy_file(scratch.Path() / "one.lzh", scratch.Path() / "many.lzh",
                  fs::copy_options::overwrite_existing);
    MakeTree("tree/d3", 60, false);  // new files, and files of the same paths
    ASSERT_EQ(Corvane("a -q --threads 1 one.lzh tree/d3 tree/d1").exitCode, 0);
    const ToolResult add = Corvane("a -q --threads 8 many.lzh tree/d3 tree/d1");
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_TRUE(ArchiveBytes("many.lzh") == ArchiveBytes("one.lzh"));
}

TEST_F(MemberPackerTest, LhasaReadsBackATreePackedOnManyThreads) {
    CORVANE_NEED_PEER("lhasa");
    MakeTree("tree", 200, true);
    const TreeSnapshot before = SnapshotOf(scratch.Path() / "tree");
    const ToolResult run = Corvane("c --threads 8 a.lzh tree");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(out);
    const ToolResult extract = Shell("cd out && lhasa xq ../a.lzh");
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    TreeSnapshot extracted = SnapshotOf(out / "tree"), expected = before;
    // lhasa sets no link's own time, and a folder's time changes as lhasa fills it.
    for (TreeSnapshot* tree : {&extracted, &expected})
        for (auto& [path, facts] : *tree)
            if (facts.type != 'f') facts.modified = 0;
    EXPECT_EQ(extracted.size(), expected.size());
    EXPECT_TRUE(extracted == expected);
}

// The files that fail are among hundreds packed ahead of and behind them: the first in
// member order is reported, with the message of one thread, and nothing is written.
TEST_F(MemberPackerTest, AFileThatCannotBeReadFailsAsWithOneThread) {
    MakeTree("first", 150, false);
    MakeTree("second", 150, true);
    ASSERT_EQ(Corvane("c -q a.lzh first").exitCode, 0);
    const Bytes before = ArchiveBytes();
    const std::vector<std::string> files = FilesInFolder();
    // Reading the start of a process's own memory fails, for the superuser too.
    std::string operands = "first /proc/self/mem second /proc/thread-self/mem";
    std::string failed = "/proc/self/mem: cannot read: Input/output error";
    if (geteuid() != 0) {  // the superuser reads whatever the permissions say
        chmod((scratch.Path() / "first/d2/f60.txt").c_str(), 0);
        failed = "first/d2/f60.txt: cannot open: Permission denied";
    }
    const std::string note =
        "corvane: note: a leading '/', drive letters and '..' are left out of member names\n";
    for (const char* threads : {"1", "8", "3"}) {
        for (const char* command : {"a", "c"}) {
            const std::string archive = std::string(command) == "a" ? "a.lzh" : "new.lzh";
            const ToolResult run = Corvane(std::string(command) + " -q --threads " + threads + " " +
                                           archive + " " + operands);
            EXPECT_EQ(run.exitCode, 1) << command << " " << threads;
            EXPECT_EQ(run.err, note + "corvane: " + failed + "\n") << command << " " << threads;
        }
        EXPECT_TRUE(ArchiveBytes() == before) << threads;
        EXPECT_EQ(FilesInFolder(), files) << threads;  // no new.lzh, no temporary
    }
}

TEST_F(MemberPackerTest, ThreadsAreOneToSixtyFour) {
    File("x.txt", "x");
    for (const char* value : {"0", "65", "two", ""}) {
        const ToolResult run = Corvane(std::string("c a.lzh x.txt --threads '") + value + "'");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.err.rfind(
                      "corvane: --threads takes 1 to 64, not '" + std::string(value) + "'\n", 0),
                  0u)
            << run.err;
    }
    EXPECT_EQ(Corvane("c a.lzh x.txt --threads 64").exitCode, 0);
}

}  // namespace
}  // namespace corvane
