// corvane p: unpacked bytes on standard output, checked against the original files that
// jlha-1/ keeps beside its archives.
#include <gtest/gtest.h>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// In the archive's own order: the test of all members joins the originals in this order and
// compares the result with the tool's output. --index counts from 1, so 4 is text_large.txt.
const std::string kMembers[] = {"empty.txt",      "one.bin",           "text_small.txt",
                                "text_large.txt", "random.bin",        "two_symbols.bin",
                                "runs.bin",       "sub/dir/nested.txt"};

// Built from a byte range, so zero bytes in the binary members are kept and comparisons cover the
// full length.
std::string Original(const std::string& member) {
    const Bytes bytes = ReadFileBytes(CorpusPath("jlha-1/files/" + member));
    return std::string(bytes.begin(), bytes.end());
}

// Already quoted for the shell, so callers must not quote it again. Tests that expect the path in
// an error message keep the bare path instead.
std::string Archive() {
    return Quoted(CorpusPath("jlha-1/lh5_h1.lzh"));
}

TEST(PrintCommand, OneMemberByIndexOrByName) {
    const ToolRun byIndex = Corvane("p --index 4 " + Archive());
    ASSERT_EQ(byIndex.exitCode, 0) << byIndex.err;
    EXPECT_EQ(byIndex.out, Original("text_large.txt"));
    EXPECT_TRUE(byIndex.err.empty());

    // The argument's case differs from the stored sub/dir/nested.txt, so this passes only while
    // names match regardless of ASCII case.
    const ToolRun byName = Corvane("p " + Archive() + " SUB/DIR/Nested.TXT");
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byName.out, Original("sub/dir/nested.txt"));
}

TEST(PrintCommand, AllMembersOrTheChosenOnesInArchiveOrder) {
    std::string all;
    for (const std::string& member : kMembers) all += Original(member);
    const ToolRun run = Corvane("p " + Archive());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, all);

    // Chosen out of order and twice: written once each, in archive order.
    const ToolRun chosen = Corvane("p --index 7 " + Archive() + " one.bin --index 2 runs.bin");
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    // Index 7 is runs.bin and index 2 is one.bin, so each is asked for once by index and once by
    // name.
    EXPECT_EQ(chosen.out, Original("one.bin") + Original("runs.bin"));
}

TEST(PrintCommand, ANameChoosesItsLastMember) {
    const ScratchDirectory scratch;
    const std::string path = scratch.Write(
        "same.lzh", ArchiveOf({StoredMember("same.txt", "first"), StoredMember("SAME.TXT", "last"),
                               StoredMember("other.txt", "other")}));
    // The argument is spelled like neither stored name, so position alone decides between the two.
    const ToolRun run = Corvane("p " + Quoted(path) + " Same.Txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "last");
}

TEST(PrintCommand, WhatMatchesNothingIsNamedAndTheRestIsWritten) {
    const std::string path = CorpusPath("regression/multiple.lzh");
    const ToolRun run = Corvane("p " + Quoted(path) + " missing.txt file3.txt --index 9 --index 1");
    EXPECT_EQ(run.exitCode, 1);
    // Member 1 comes first although --index 1 is the last argument.
    EXPECT_EQ(run.out, "first file\nthird file\n");
    // The index that matches nothing is reported before the name, although the name stands first
    // on the command line.
    EXPECT_EQ(run.err, "corvane: " + path + ": --index 9: no such member (the archive has 5)\n" +
                           "corvane: " + path + ": missing.txt: File not found in archive\n");
}

TEST(PrintCommand, AMemberOfUpToOneMebibyteThatFailsWritesNothing) {
    const std::string truncated = CorpusPath("regression/truncated.lzh");
    const ToolRun run = Corvane("p " + Quoted(truncated));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "corvane: " + truncated + ": gpl-2: CRC error on compressed data\n");

    // The members around a damaged one are still written, in full.
    Bytes damaged = StoredMember("damaged.txt", "all of this");
    // The data ends the member, so this turns the final 's' (0x73) into 'S' (0x53) under an
    // unchanged CRC. The length stays the same, so the next header is still where the reader
    // expects it.
    damaged.back() ^= 0x20;
    const ScratchDirectory scratch;
    const std::string path = scratch.Write(
        "damaged.lzh",
        ArchiveOf({StoredMember("a.txt", "before "), damaged, StoredMember("b.txt", "after")}));
    const ToolRun around = Corvane("p " + Quoted(path));
    EXPECT_EQ(around.exitCode, 1);
    EXPECT_EQ(around.out, "before after");
    EXPECT_EQ(around.err, "corvane: " + path + ": damaged.txt: CRC error on compressed data\n");
}

// A member beyond 1 MiB goes to standard output in the component's chunks: its bytes
// whole, and when its CRC fails, the bytes first and the error after them.
TEST(PrintCommand, ALargeMemberStreamsAndReportsItsCrcAfterItsBytes) {
    std::string content;
    // Numbered lines differ from each other, so a lost, repeated or swapped chunk would show. The
    // loop ends at 3 MiB or just above.
    for (int i = 0; content.size() < (3u << 20); ++i) content += std::to_string(i) + " lines\n";
    Bytes bad = StoredMember("bad.txt", content);
    bad.back() ^= 0x01;
    const ScratchDirectory scratch;
    const std::string path =
        scratch.Write("large.lzh", ArchiveOf({StoredMember("good.txt", content), bad}));
    const ToolRun run = Corvane("p " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    std::string flipped = content;
    flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
    // Compared inside EXPECT_TRUE so that a failure prints the size, not megabytes of text.
    EXPECT_TRUE(run.out == content + flipped) << run.out.size();
    EXPECT_EQ(run.err, "corvane: " + path + ": bad.txt: CRC error on compressed data\n");
}

TEST(PrintCommand, AWriteErrorIsReported) {
    const std::string path = CorpusPath("regression/multiple.lzh");
    // The order of the redirections matters: standard error first takes over the captured stream,
    // then standard output alone goes to /dev/full, where writes fail for lack of space. The
    // shell's own status would be that of echo, so the tool's exit code is printed and checked as
    // text.
    const ToolRun run = RunCaptured(std::string(CORVANE_TOOL) + " p " + Quoted(path) +
                                    " 2>&1 >/dev/full; echo \"exit $?\"");
    EXPECT_EQ(run.out, "corvane: " + path +
                           ": cannot write to standard output: No space left on device\nexit 1\n");
}

}  // namespace
}  // namespace corvane
