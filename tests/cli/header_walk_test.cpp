// The tool's own walk over member headers: each member's level and stored name.
#include "cli/header_walk.h"

#include <gtest/gtest.h>

#include "archive/member_builder.h"
#include "support/corpus.h"

namespace corvane::cli {
namespace {

using namespace test;

std::vector<uint8_t> Levels(const Bytes& bytes) {
    std::vector<uint8_t> levels;
    for (const WalkedHeader& h : WalkHeaders(bytes.data(), bytes.size())) levels.push_back(h.level);
    return levels;
}

TEST(HeaderWalk, EveryLevelOfTheCorpusIsFound) {
    for (const char* level : {"0", "1", "2"}) {
        const Bytes bytes = ReadFileBytes(CorpusPath(std::string("jlha-1/lh5_h") + level + ".lzh"));
        const std::vector<WalkedHeader> headers = WalkHeaders(bytes.data(), bytes.size());
        ASSERT_EQ(headers.size(), 8u) << level;
        for (const WalkedHeader& h : headers) EXPECT_EQ(h.level, level[0] - '0');
    }
    const Bytes subdir = ReadFileBytes(CorpusPath("lha_unix114i/h2_subdir.lzh"));
    const std::vector<WalkedHeader> headers = WalkHeaders(subdir.data(), subdir.size());
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].originalSize, 0u);
    EXPECT_EQ(headers[2].originalSize, 12u);
    EXPECT_EQ(headers[2].storedName, "subdir\xffsubdir2\xff\xffhello.txt\xff");
}

TEST(HeaderWalk, EveryFormTheComponentReadsIsWalkedByItsLength) {
    const Bytes archive = ArchiveOf({
        StoredMember(HeaderBuilder::Level0("a"), "0"),
        StoredMember(HeaderBuilder::Level1("b").Extended(0x01, "bb"), "11"),
        StoredMember(HeaderBuilder::Level2().Extended(0x01, "c"), "222"),
        StoredMember(HeaderBuilder::Level3().Extended(0x01, "d"), "3333"),
        StoredMember(HeaderBuilder::Level2().Os('K').Extended(0x01, "e").LengthShortBy(2), "44"),
        StoredMember(HeaderBuilder::Level0("f"), "5"),
    });
    EXPECT_EQ(Levels(archive), (std::vector<uint8_t>{0, 1, 2, 2, 2, 0}));
    // A 20-byte header (an empty name, no CRC) is level 0 whatever its level byte says.
    Bytes odd = StoredMember(HeaderBuilder::Level0("").NoCrc(), "");
    ASSERT_EQ(odd[0], 20);
    odd[20] = 1;
    EXPECT_EQ(Levels(ArchiveOf({odd, StoredMember(HeaderBuilder::Level1("g"), "x")})),
              (std::vector<uint8_t>{0, 1}));
    // The walk ends at the end byte, and after a member that runs past the input.
    EXPECT_EQ(Levels(ArchiveOf({})), std::vector<uint8_t>{});
    Bytes cut = archive;
    cut.resize(30);
    EXPECT_EQ(Levels(cut), std::vector<uint8_t>{0});
}

}  // namespace
}  // namespace corvane::cli
