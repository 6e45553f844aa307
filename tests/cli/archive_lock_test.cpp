// Writers of one archive take turns: two at once both keep what they add, and one that
// finds the archive held waits (or, with --no-wait, refuses).
#include "cli/archive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <thread>

#include "write_fixture.h"

namespace corvane {
namespace {

using namespace test;

// The fixture gives the tests here a scratch folder in which the tool runs on relative names such
// as a.lzh.
class ArchiveLockTest : public WriteFixture {};

TEST_F(ArchiveLockTest, TwoAddsAtOnceKeepEveryMember) {
    File("base.txt", "base");
    // f0 to f7 get 20000 to 20007 bytes of eight different letters, so no two are alike.
    for (int i = 0; i < 8; ++i)
        File("f" + std::to_string(i) + ".txt", std::string(20000 + i, static_cast<char>('a' + i)));
    const std::string tool = CORVANE_TOOL;
    for (int round = 0; round < 20; ++round) {
        // Starts the round again with base.txt alone; members left from the round before would
        // break the exact comparison below.
        ASSERT_EQ(Corvane("c a.lzh base.txt").exitCode, 0);
        // The two names come from separate halves, f0 to f3 and f4 to f7, so they never coincide:
        // round 5 adds f1 and f5.
        const std::string first = "f" + std::to_string(round % 4) + ".txt";
        const std::string second = "f" + std::to_string(4 + round % 4) + ".txt";
        // Waiting for the jobs by number passes on a failure of either; a bare wait would return 0
        // whatever they did.
        const ToolResult both = Shell(tool + " a -q a.lzh " + first + " & " + tool +
                                      " a -q a.lzh " + second + " & wait %1 && wait %2");
        ASSERT_EQ(both.exitCode, 0) << both.err;
        std::vector<std::string> names = Names();
        // Whichever writer gets the lock first adds its member first, so the order is left out of
        // the comparison.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"base.txt", first, second};
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(names, expected) << "round " << round;
    }
    for (const std::string& name : FilesInFolder())
        EXPECT_EQ(name.find(".corvane-"), std::string::npos) << name;
}

TEST_F(ArchiveLockTest, AWriterWaitsForTheLockOrRefusesWithNoWait) {
    File("one.txt", "1");
    ASSERT_EQ(Corvane("c a.lzh one.txt").exitCode, 0);
    const Bytes before = ArchiveBytes();
    const std::string lockPath = cli::LockPathOf((scratch.Path() / "a.lzh").string());
    // A flock belongs to the open file description, so a tool process inheriting this descriptor
    // would keep the lock after close(held); O_CLOEXEC prevents that.
    const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    File("two.txt", "2");
    const ToolResult refused = Corvane("a --no-wait a.lzh two.txt");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("corvane: a.lzh: another corvane is writing this archive"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ArchiveBytes(), before);

    // Released after the waiting writer has had time to say that it waits.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // Closing the only descriptor releases the lock.
        close(held);
    });
    const ToolResult waited = Corvane("a a.lzh two.txt");
    release.join();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_EQ(waited.err, "corvane: a.lzh: waiting for another corvane writing it\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(fs::exists(lockPath));  // removed by the writer that held it last
}

}  // namespace
}  // namespace corvane
