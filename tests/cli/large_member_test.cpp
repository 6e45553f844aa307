// Members and archives beyond what one byte array holds: a member of 4.5 GiB (sizes in
// the 64-bit extended header) made by c, then tested, printed, listed and extracted in
// the decoder's memory, and listed by the peers; an archive above 2 GiB of stored members.
// Each needs the disk room for its files, and is skipped with a message without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

// 4.5 GiB and a few bytes, so that no chunk boundary lines up with the end.
constexpr uint64_t kHugeSize = (uint64_t{9} << 29) + 7;

// Writes size bytes of a repeating text pattern (a line of 61 bytes) to path.
void WritePattern(const fs::path& path, uint64_t size) {
    std::string line = "a repeating line of the pattern, 0123456789 ABCDEFGHIJKLMNOP\n";
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    std::ofstream out(path, std::ios::binary);
    for (uint64_t left = size; left > 0;) {
        const size_t count = left < block.size() ? static_cast<size_t>(left) : block.size();
        out.write(block.data(), static_cast<std::streamsize>(count));
        left -= count;
    }
}

bool RoomFor(const fs::path& where, uint64_t bytes) {
    std::error_code error;
    const fs::space_info space = fs::space(where, error);
    return !error && space.available > bytes + (uint64_t{1} << 30);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_SKIP_UNDER_SANITIZERS() \
    GTEST_SKIP() << "gigabytes through the sanitizers take too long; the release run has it"
#else
#define CORVANE_SKIP_UNDER_SANITIZERS() (void)0
#endif

TEST(LargeMember, AMemberOf4Point5GiBPassesEveryCommandAndThePeers) {
    CORVANE_SKIP_UNDER_SANITIZERS();
    const ScratchDirectory scratch;
    if (!RoomFor(scratch.Path(), 2 * kHugeSize))
        GTEST_SKIP() << "no room for two files of 4.5 GiB in " << scratch.Path();
    const fs::path source = scratch.Path() / "huge.txt";
    WritePattern(source, kHugeSize);
    const std::string archive = (scratch.Path() / "huge.lzh").string();
    const ToolRun made = RunCaptured("cd " + Quoted(scratch.Path().string()) + " && " +
                                     CORVANE_TOOL + " c -q huge.lzh huge.txt");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_LT(fs::file_size(archive), uint64_t{64} << 20);  // a few MB packed

    const std::string size = std::to_string(kHugeSize);
    const ToolRun tested = Corvane("t " + Quoted(archive));
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_EQ(tested.out, "huge.txt\tOK\n1 member OK\n");
    const ToolRun listed = Corvane("l --tsv " + Quoted(archive));
    EXPECT_NE(listed.out.find("\t" + size + "\t"), std::string::npos) << listed.out;
    const ToolRun verbose = Corvane("v " + Quoted(archive));
    EXPECT_NE(verbose.out.find(size), std::string::npos) << verbose.out;

    const ToolRun printed = RunCaptured(std::string(CORVANE_TOOL) + " p " + Quoted(archive) +
                                        " | cmp - " + Quoted(source.string()));
    EXPECT_EQ(printed.exitCode, 0) << printed.out << printed.err;

    // lhasa (0.3.1) reads the 32-bit size field alone, which holds the low 32 bits of
    // the size; bsdtar reads the 64-bit one.
    if (HavePeer("lhasa")) {
        const ToolRun lhasa = RunCaptured("lhasa v " + Quoted(archive));
        EXPECT_EQ(lhasa.exitCode, 0) << lhasa.err;
        EXPECT_NE(lhasa.out.find(" " + std::to_string(kHugeSize & 0xFFFFFFFFu) + " "),
                  std::string::npos)
            << lhasa.out;
    }
    if (HavePeer("bsdtar")) {
        const ToolRun bsdtar = RunCaptured("bsdtar -tvf " + Quoted(archive));
        EXPECT_EQ(bsdtar.exitCode, 0) << bsdtar.err;
        EXPECT_NE(bsdtar.out.find(" " + size + " "), std::string::npos) << bsdtar.out;
    }

    // The source goes first: x needs the room for its copy.
    fs::remove(source);
    const fs::path out = scratch.Path() / "out";
    const ToolRun extracted = Corvane("x -q -C " + Quoted(out.string()) + " " + Quoted(archive));
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(fs::file_size(out / "huge.txt"), kHugeSize);
    const ToolRun compared = RunCaptured(std::string(CORVANE_TOOL) + " p " + Quoted(archive) +
                                         " | cmp - " + Quoted((out / "huge.txt").string()));
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

// 2.5 GiB of random bytes in stored members of 64 MiB: an archive that no byte array
// holds is loaded from its file, tested and extracted member by member; a member damaged
// in it leaves no file behind.
TEST(LargeMember, AnArchiveOf2Point5GiBIsReadInPieces) {
    CORVANE_SKIP_UNDER_SANITIZERS();
    constexpr uint64_t kMember = uint64_t{64} << 20;
    constexpr int kMembers = 40;
    const ScratchDirectory scratch;
    if (!RoomFor(scratch.Path(), 3 * kMember * kMembers))
        GTEST_SKIP() << "no room for three copies of 2.5 GiB in " << scratch.Path();
    const fs::path in = scratch.Path() / "in";
    fs::create_directories(in);
    const std::string archive = (scratch.Path() / "big.lzh").string();
    {
        std::ofstream packed(archive, std::ios::binary);
        std::mt19937_64 random(19);
        std::string content(kMember, '\0');
        for (int i = 0; i < kMembers; ++i) {
            for (size_t at = 0; at < content.size(); at += 8) {
                const uint64_t word = random();
                std::memcpy(&content[at], &word, 8);
            }
            const std::string name = "r" + std::to_string(100 + i);
            std::ofstream(in / name, std::ios::binary).write(content.data(), kMember);
            const Bytes member = StoredMember(name, content);
            packed.write(reinterpret_cast<const char*>(member.data()),
                         static_cast<std::streamsize>(member.size()));
        }
        packed.put('\0');
    }
    ASSERT_GT(fs::file_size(archive), uint64_t{5} << 29);

    const ToolRun tested = Corvane("t -q " + Quoted(archive));
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_NE(tested.out.find(std::to_string(kMembers) + " members OK"), std::string::npos)
        << tested.out;
    const fs::path out = scratch.Path() / "out";
    const ToolRun extracted = Corvane("x -q -C " + Quoted(out.string()) + " " + Quoted(archive));
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    const ToolRun compared =
        RunCaptured("diff -r " + Quoted(in.string()) + " " + Quoted(out.string()));
    EXPECT_EQ(compared.exitCode, 0) << compared.out;

    // One byte of the last member changed: its CRC fails after its bytes were written,
    // and the temporary file that held them goes.
    {
        std::fstream patch(archive, std::ios::binary | std::ios::in | std::ios::out);
        patch.seekp(static_cast<std::streamoff>(fs::file_size(archive) - 2));
        patch.put('\x5A' ^ static_cast<char>(patch.peek()));
    }
    const fs::path damaged = scratch.Path() / "damaged";
    fs::create_directories(damaged);
    const ToolRun failed = Corvane("x -q -C " + Quoted(damaged.string()) + " " +
                                   Quoted(archive) + " r" + std::to_string(99 + kMembers));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("CRC error"), std::string::npos) << failed.err;
    EXPECT_TRUE(fs::is_empty(damaged));
}

}  // namespace
}  // namespace corvane
