// Finding the archive inside a self-extracting program, on hand-made stubs.
#include "cli/self_extracting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane::cli {
namespace {

using namespace test;

TEST(SelfExtracting, OnlyLhaMethodIdsCount) {
    for (const char* id : {"-lh0-", "-lh5-", "-LH5-", "-lh7-", "-lzs-", "-lz5-", "-lz4-", "-lhd-",
                           "-lhx-", "-lk7-", "-pm0-", "-pm1-", "-PM2-", "-pm3-"})
        EXPECT_TRUE(IsLhaMethodId(id)) << id;
    for (const char* id : {"", "-lh8-", "-lh5", "lh5--", "-pms-", "-PMS-", "-pm2", "-pm2x", "-lz6-",
                           "\x60\x1a\0\0\0"})
        EXPECT_FALSE(IsLhaMethodId(id)) << id;
}

TEST(SelfExtracting, AHeaderReadsCleanlyOnlyWhenEveryCheckHolds) {
    const Bytes good = StoredMember("a.txt", "hello");
    EXPECT_TRUE(HeaderReadsCleanly(good.data(), good.size(), 0));
    const Bytes level1 = StoredMember(HeaderBuilder::Level1("b.txt").Os('M'), "hi");
    EXPECT_TRUE(HeaderReadsCleanly(level1.data(), level1.size(), 0));
    const Bytes level2 = StoredMember(HeaderBuilder::Level2().Os('U').Extended(0x01, "c"), "x");
    EXPECT_TRUE(HeaderReadsCleanly(level2.data(), level2.size(), 0));

    Bytes checksum = good;
    checksum[1] ^= 1;
    EXPECT_FALSE(HeaderReadsCleanly(checksum.data(), checksum.size(), 0));
    Bytes method = good;
    method[5] = '9';  // -lh9-
    EXPECT_FALSE(HeaderReadsCleanly(method.data(), method.size(), 0));
    // The data must fit: one byte short of the member fails, and so does every header of
    // another level.
    EXPECT_FALSE(HeaderReadsCleanly(good.data(), good.size() - 1, 0));
    EXPECT_FALSE(HeaderReadsCleanly(level2.data(), level2.size() - 1, 0));
    Bytes chain = level2;
    chain[24] += 1;  // the extended headers no longer end at the header's length
    EXPECT_FALSE(HeaderReadsCleanly(chain.data(), chain.size(), 0));
    Bytes level3 = level2;
    level3[20] = 3;
    EXPECT_FALSE(HeaderReadsCleanly(level3.data(), level3.size(), 0));
    EXPECT_FALSE(HeaderReadsCleanly(good.data(), good.size(), good.size()));
}

// The search takes only a header the component's reader takes too: a level-2 header with
// its own CRC reads cleanly only while that CRC holds, so a decoy whose CRC fails never
// hides the archive behind it. A file whose first bytes have a header's shape is an
// archive, never a program stub.
TEST(SelfExtracting, ALevelTwoHeaderCrcMustHold) {
    const Bytes level2 =
        StoredMember(HeaderBuilder::Level2().Os('U').HeaderCrc().Extended(0x01, "c"), "x");
    EXPECT_TRUE(HeaderReadsCleanly(level2.data(), level2.size(), 0));
    Bytes damaged = level2;
    damaged[level2.size() - 1 - 3] ^= 1;  // the name's byte 'c'
    ASSERT_EQ(level2[level2.size() - 4], 'c');
    EXPECT_FALSE(HeaderReadsCleanly(damaged.data(), damaged.size(), 0));

    const Bytes archive = ArchiveOf({StoredMember("a.txt", "hello")});
    Bytes file(100 + damaged.size() + archive.size(), 0x90);
    std::copy(damaged.begin(), damaged.end(), file.begin() + 100);
    std::copy(archive.begin(), archive.end(), file.begin() + 100 + static_cast<long>(damaged.size()));
    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), 1), 100 + damaged.size());

    EXPECT_TRUE(StartsLikeAHeader(level2.data(), level2.size()));
    EXPECT_TRUE(StartsLikeAHeader(damaged.data(), damaged.size()));
    const uint8_t stubs[][8] = {{'M', 'Z', 0x90, 0, 3, 0, 0, 0},
                                {0x60, 0x1A, 0, 0, 0, 0, 0, 0},
                                {0, 0, 3, 0xF3, 0, 0, 0, 0},
                                {0, 0, '-', 'l', 'h', '5', '-', 0},
                                {0x18, 0x79, '-', 'p', 'm', 's', '-', 0x53}};
    for (const auto& stub : stubs) EXPECT_FALSE(StartsLikeAHeader(stub, sizeof stub));
}

TEST(SelfExtracting, TheFirstCleanHeaderAnywhereInTheFileIsFound) {
    // A stub past 32 KiB, as Windows stubs are, holding a decoy: a method id whose header
    // checksum does not hold.
    Bytes file(36352, 0x90);
    file[0] = 'M';
    file[1] = 'Z';
    Bytes decoy = StoredMember("decoy.txt", "no");
    decoy[1] ^= 0x55;
    std::copy(decoy.begin(), decoy.end(), file.begin() + 1000);
    const Bytes archive = ArchiveOf({StoredMember("a.txt", "hello")});
    file.insert(file.end(), archive.begin(), archive.end());

    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), 0), 36352u);
    EXPECT_EQ(FindArchiveStart(file.data(), file.size() - archive.size(), 0), kNoArchive);
    EXPECT_EQ(FindArchiveStart(archive.data(), archive.size(), 0), 0u);
    EXPECT_EQ(FindArchiveStart(archive.data(), archive.size(), 1), kNoArchive);
    EXPECT_EQ(FindArchiveStart(nullptr, 0, 0), kNoArchive);
}

// A PMarc self-extractor for MSX-DOS, as PMarc 2 writes it: the program starts with a
// header-shaped decoy ("-pms-", a level byte of 0x56) whose packed-size field happens to
// point at the real first header, a -pm2- member at offset 2157.
Bytes PmarcSelfExtractor() {
    Bytes file(2157, 0xC9);
    const uint8_t decoy[] = {0x18, 0x79, '-',  'p',  'm',  's',  '-',  0x53, 0x08, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x56, 0x00};
    std::copy(std::begin(decoy), std::end(decoy), file.begin());
    const Bytes archive = ReadFileBytes(CorpusPath("pmarc2/comment.pma"));
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

TEST(SelfExtracting, APmarcSelfExtractorIsFoundBehindItsDecoy) {
    const Bytes file = PmarcSelfExtractor();
    EXPECT_FALSE(HeaderReadsCleanly(file.data(), file.size(), 0));
    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), 0), 2157u);
    // In capitals the decoy's identifier is still none.
    Bytes upper = file;
    upper[5] = 'S';
    EXPECT_EQ(FindArchiveStart(upper.data(), upper.size(), 0), 2157u);
}

// The tool lists and prints the member behind the program, as lhasa does.
TEST(SelfExtracting, TheToolReadsThePmarcArchiveBehindTheProgram) {
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("sfx.com", PmarcSelfExtractor());
    const ToolRun listed = Corvane("l --tsv " + Quoted(path));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "1\t-pm2-\t22\t128\t1899-12-30 00:00:00\thello.txt\n");
    const ToolRun printed = Corvane("p " + Quoted(path));
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    std::string hello = "hello world\n";
    hello.resize(128, '\0');
    EXPECT_EQ(printed.out, hello);
    if (HavePeer("lhasa")) {
        const std::vector<LhasaRow> rows = LhasaListing(path);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "hello.txt");
    }
}

// Hostile bytes: a file packed with level-2 candidates whose extended-header chains
// overlap (each 48-byte unit's last size field jumps over the next unit's header), so
// that every candidate walks on until it fails. The search spends a bounded number of
// steps on them and then takes the file to hold no archive, even with one at its end.
TEST(SelfExtracting, OverlappingLevelTwoDecoysCostABoundedSearch) {
    constexpr size_t kUnit = 48;
    Bytes file(size_t{4} << 20, 0);
    for (size_t unit = 0; unit + kUnit <= file.size(); unit += kUnit) {
        uint8_t* header = file.data() + unit;
        header[0] = 0xF0;  // a total length of 0xFFF0
        header[1] = 0xFF;
        std::memcpy(header + 2, "-lh5-", 5);
        header[20] = 2;
        for (size_t field = 24; field < kUnit; field += 3) header[field] = 3;
        header[kUnit - 3] = 27;
    }
    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), 0), kNoArchive);
    const Bytes archive = ArchiveOf({StoredMember("a.txt", "hello")});
    file.insert(file.end(), archive.begin(), archive.end());
    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), 0), kNoArchive);
    // A real stub has no such decoys, and the archive behind it is found.
    EXPECT_EQ(FindArchiveStart(file.data(), file.size(), file.size() - archive.size()),
              file.size() - archive.size());
}

// Hostile bytes: random buffers full of likely header bytes, each in an allocation of its
// exact size so that the sanitizers see any read past its end.
TEST(SelfExtracting, RandomBytesAreSearchedWithinBounds) {
    std::mt19937 random(8);
    const uint8_t likely[] = {'-', 'l', 'h', '5', 'z', 's', 0, 1, 2, 22, 25, 26, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        const size_t size = random() % 300;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        for (size_t i = 0; i < size; ++i)
            bytes[i] =
                random() % 2 ? likely[random() % sizeof likely] : static_cast<uint8_t>(random());
        const size_t from = random() % (size + 1);
        const size_t found = FindArchiveStart(bytes.get(), size, from);
        if (found == kNoArchive) continue;
        EXPECT_GE(found, from);
        EXPECT_TRUE(HeaderReadsCleanly(bytes.get(), size, found));
    }
}

}  // namespace
}  // namespace corvane::cli
