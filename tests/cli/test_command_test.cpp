// corvane t: one line per member, then a summary; exit 0 only when all is well.
#include <gtest/gtest.h>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

TEST(TestCommand, EveryMemberOfACorpusArchiveIsOk) {
    const ToolRun run = Corvane("t " + Quoted(CorpusPath("jlha-1/lh6_h2.lzh")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "empty.txt\tOK", "one.bin\tOK", "text_small.txt\tOK",
                                  "text_large.txt\tOK", "random.bin\tOK", "two_symbols.bin\tOK",
                                  "runs.bin\tOK", "sub/dir/nested.txt\tOK", "8 members OK"}));
    EXPECT_TRUE(run.err.empty());
}

TEST(TestCommand, ATruncatedMemberFailsWithTheCrcMessage) {
    const std::string path = CorpusPath("regression/truncated.lzh");
    const ToolRun run = Corvane("t " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "gpl-2\tCRC error on compressed data\n1 of 1 member failed\n");
    EXPECT_EQ(run.err, "corvane: " + path + ": gpl-2: CRC error on compressed data\n");
}

TEST(TestCommand, NamesAreEscapedAndAFailedLoadFails) {
    const ToolRun escaped = Corvane("t " + Quoted(CorpusPath("regression/badterm.lzh")));
    EXPECT_EQ(escaped.exitCode, 0) << escaped.err;
    EXPECT_EQ(escaped.out, "/tmp/\\x1B]2;malicious\\x07\\x0A\tOK\n1 member OK\n");

    // Every member that loaded is OK, but what follows them is no header.
    Bytes bytes = ArchiveOf({StoredMember("kept.txt", "abc")}, false);
    bytes.insert(bytes.end(), 16, 0x07);
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("damaged.lzh", bytes);
    const ToolRun run = Corvane("t " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "kept.txt\tOK\n1 member OK; the rest of the archive cannot be read\n");
    EXPECT_EQ(run.err, "corvane: " + path + ": LHA Scan failed\n");
}

// A member whose output memory cannot be had fails with a message that says so, never
// with the component's "Unhandled Exception". (Not under the sanitizers, whose shadow
// memory needs more address space than the limit leaves.)
TEST(TestCommand, AMemberLargerThanTheAddressSpaceIsTestedInPieces) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer do not go together";
#else
    // 4000 bytes of -lh5- zeros can make up to 2.6 GB: a member claiming 1 GiB, within an
    // address space of 400 MB, is decoded in chunks and judged by its CRC (which these
    // bytes do not hold), not refused for want of memory.
    Bytes member =
        HeaderBuilder::Level0("big.bin").Method("-lh5-").Packed(4000).Original(1u << 30).Build();
    member.resize(member.size() + 4000, 0);
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("big.lzh", ArchiveOf({member}));
    const ToolRun run =
        RunCaptured("ulimit -v 400000 && " + std::string(CORVANE_TOOL) + " t " + Quoted(path));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "big.bin\tCRC error on compressed data\n1 of 1 member failed\n");
    EXPECT_EQ(run.err, "corvane: " + path + ": big.bin: CRC error on compressed data\n");
#endif
}

}  // namespace
}  // namespace corvane
