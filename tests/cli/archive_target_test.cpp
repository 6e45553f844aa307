// Where c, a and d write ARCHIVE: through links to their targets, straight into devices
// and FIFOs, to standard output for "-", and never past a file size limit with a
// temporary left behind.
#include <gtest/gtest.h>

#include "write_fixture.h"

namespace corvane {
namespace {

using namespace test;

class ArchiveTargetTest : public WriteFixture {};

TEST_F(ArchiveTargetTest, ALinkedArchiveHasItsTargetReplacedAndStaysALink) {
    File("one.txt", "1");
    File("two.txt", "2");
    fs::create_directories(scratch.Path() / "real");
    ASSERT_EQ(Corvane("c real/a.lzh one.txt").exitCode, 0);
    // A chain: a relative link to a link to the file.
    fs::create_symlink("real/a.lzh", scratch.Path() / "first.lzh");
    fs::create_symlink("first.lzh", scratch.Path() / "second.lzh");
    for (const char* command : {"a second.lzh two.txt", "d first.lzh one.txt"}) {
        const ToolResult run = Corvane(command);
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(scratch.Path() / "first.lzh")) << command;
        EXPECT_TRUE(fs::is_symlink(scratch.Path() / "second.lzh")) << command;
        EXPECT_EQ(fs::read_symlink(scratch.Path() / "second.lzh"), "first.lzh");
    }
    EXPECT_EQ(Names("real/a.lzh"), (std::vector<std::string>{"two.txt"}));
    // A link to where nothing is yet: the archive is made there.
    fs::create_symlink("real/new.lzh", scratch.Path() / "dangling.lzh");
    ASSERT_EQ(Corvane("c dangling.lzh one.txt").exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(scratch.Path() / "dangling.lzh"));
    EXPECT_EQ(Names("real/new.lzh"), (std::vector<std::string>{"one.txt"}));
}

TEST_F(ArchiveTargetTest, StandardOutputADeviceAndAFifoAreWrittenStraightThrough) {
    File("one.txt", "one");
    ASSERT_EQ(Corvane("c file.lzh one.txt").exitCode, 0);
    const Bytes expected = ArchiveBytes("file.lzh");

    EXPECT_EQ(Shell(std::string(CORVANE_TOOL) + " c - one.txt > out.lzh").exitCode, 0);
    EXPECT_EQ(ArchiveBytes("out.lzh"), expected);
    // /dev/stdout, a link into /proc, reaches a pipe here: written, not renamed over.
    const ToolResult piped =
        Shell(std::string(CORVANE_TOOL) + " c /dev/stdout one.txt | cat > piped.lzh");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(ArchiveBytes("piped.lzh"), expected);
    EXPECT_EQ(Corvane("c /dev/null one.txt").exitCode, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(mkfifo((scratch.Path() / "fifo").c_str(), 0600), 0);
    const ToolResult fifo = Shell("cat fifo > from-fifo.lzh & " + std::string(CORVANE_TOOL) +
                                  " c fifo one.txt; status=$?; wait; exit $status");
    EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
    EXPECT_TRUE(fs::is_fifo(scratch.Path() / "fifo"));
    EXPECT_EQ(ArchiveBytes("from-fifo.lzh"), expected);

    for (const char* command : {"a - one.txt", "d - one.txt"}) {
        const ToolResult refused = Corvane(command);
        EXPECT_EQ(refused.exitCode, 1) << command;
        EXPECT_NE(refused.err.find("- (standard output) is taken only by c"), std::string::npos)
            << refused.err;
    }
    fs::create_directories(scratch.Path() / "folder.lzh");
    const ToolResult folder = Corvane("c folder.lzh one.txt");
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, "corvane: folder.lzh: is a folder, not an archive\n");
}

// A write past the file size limit fails with the system's message instead of ending
// the tool by SIGXFSZ with its temporary on the disk.
TEST_F(ArchiveTargetTest, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
    std::string noise;
    uint32_t state = 12345;
    while (noise.size() < 200000) {
        state = state * 1103515245 + 12345;
        noise += static_cast<char>(state >> 24);
    }
    File("noise.bin", noise);
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    const Bytes before = ArchiveBytes();
    const std::vector<std::string> files = FilesInFolder();
    for (const char* command :
         {"c b.lzh noise.bin", "a a.lzh noise.bin", "c - noise.bin > c.lzh"}) {
        // ulimit -f counts 1024-byte blocks: 64 KiB, far below the packed noise.
        const ToolResult run = Shell(std::string("ulimit -f 64; ") + CORVANE_TOOL + " " + command);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << command << ": " << run.err;
        fs::remove(scratch.Path() / "c.lzh");  // what the shell made for standard output
        EXPECT_EQ(FilesInFolder(), files) << command;
    }
    EXPECT_EQ(ArchiveBytes(), before);
}

// A temporary named for a process that is gone was left by a killed writer: the next
// writer of that archive removes it, and leaves those of running processes and of other
// archives alone.
TEST_F(ArchiveTargetTest, TemporariesOfWritersThatAreGoneAreRemoved) {
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = "a.lzh.corvane-" + std::to_string(gone) + ".tmp";
    const std::string running = "a.lzh.corvane-" + std::to_string(getpid()) + ".tmp";
    const std::string other = "b.lzh.corvane-" + std::to_string(gone) + ".tmp";
    const std::string unlike = "a.lzh.corvane-12x.tmp";
    for (const std::string& name : {dead, running, other, unlike}) File(name, "partial");
    ASSERT_EQ(Corvane("a a.lzh one.txt").exitCode, 0);
    EXPECT_FALSE(fs::exists(scratch.Path() / dead));
    for (const std::string& name : {running, other, unlike})
        EXPECT_TRUE(fs::exists(scratch.Path() / name)) << name;
}

}  // namespace
}  // namespace corvane
