// What every command does with a file that is no archive it can read: one clear message
// naming the file, exit 1, and nothing on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// A sparse file of the given size: it takes no disk space.
std::string SparseFile(const ScratchDirectory& scratch, const std::string& name, off_t size) {
    const std::string path = (scratch.Path() / name).string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
}

TEST(ArchiveFile, UnreadableInputsFailEveryCommandWithAMessage) {
    const ScratchDirectory scratch;
    const std::string folder = scratch.Path().string();
    const struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {folder, "is a folder, not an archive"},
        {folder + "/missing.lzh", "cannot open: No such file or directory"},
        // 4 GiB + 1 would wrap to 1 byte in 32 bits; 2 GiB is one byte past an array.
        {SparseFile(scratch, "huge.lzh", (off_t{1} << 32) + 1), "too large for one byte array"},
        {SparseFile(scratch, "big.lzh", off_t{1} << 31), "too large for one byte array"},
        // Reading the start of a process's own memory fails with an I/O error.
        {"/proc/self/mem", "cannot read: Input/output error"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (geteuid() != 0) {  // the superuser reads whatever the permissions say
        const std::string locked =
            scratch.Write("locked.lzh", ReadFileBytes(CorpusPath("regression/multiple.lzh")));
        chmod(locked.c_str(), 0);
        all.push_back({locked, "cannot open: Permission denied"});
    }
    for (const Case& c : all) {
        for (const std::string& command :
             std::vector<std::string>{"l", "l --tsv", "p", "t", "x -C " + folder + "/out"}) {
            const ToolRun run = Corvane(command + " " + Quoted(c.path));
            EXPECT_EQ(run.exitCode, 1) << command << " " << c.path;
            EXPECT_TRUE(run.out.empty()) << command << " " << c.path << ": " << run.out;
            EXPECT_EQ(run.err.rfind("corvane: " + c.path + ": " + c.message, 0), 0u)
                << command << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/out"));
}

TEST(ArchiveFile, APipeIsReadToItsEnd) {
    const std::string path = CorpusPath("regression/multiple.lzh");
    const ToolRun run = RunCaptured("cat " + Quoted(path) + " | " + CORVANE_TOOL + " t /dev/stdin");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).back(), "5 members OK");
}

// "-" as ARCHIVE is standard input, for every command that reads an archive.
TEST(ArchiveFile, ADashReadsStandardInput) {
    const std::string path = Quoted(CorpusPath("regression/multiple.lzh"));
    const ToolRun t = RunCaptured(std::string(CORVANE_TOOL) + " t - < " + path);
    EXPECT_EQ(t.exitCode, 0) << t.err;
    EXPECT_EQ(Lines(t.out).back(), "5 members OK");
    EXPECT_EQ(RunCaptured("cat " + path + " | " + CORVANE_TOOL + " l --tsv -").out,
              Corvane("l --tsv " + path).out);
    EXPECT_EQ(RunCaptured("cat " + path + " | " + CORVANE_TOOL + " p - file3.txt").out,
              Corvane("p " + path + " file3.txt").out);
    const ScratchDirectory scratch;
    const ToolRun x = RunCaptured("cat " + path + " | " + CORVANE_TOOL + " x -C " +
                                  Quoted(scratch.Path().string()) + " -");
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(ReadAll((scratch.Path() / "file4.txt").string()), "fourth file\n");
    // Nothing on standard input is no archive, and says so.
    const ToolRun empty = RunCaptured(std::string(CORVANE_TOOL) + " t - < /dev/null");
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, "0 members OK\n");
    const ToolRun text = RunCaptured("echo notes | " + std::string(CORVANE_TOOL) + " t -");
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, "corvane: -: not an LHA archive\n");
}

TEST(ArchiveFile, AFileWithoutAnArchiveIsNotAnLhaArchive) {
    const std::string path = CorpusPath("jlha-1/files/text_large.txt");
    const ToolRun run = Corvane("l --tsv " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "corvane: " + path + ": not an LHA archive\n");
}

}  // namespace
}  // namespace corvane
