// -lh7- members, the static-Huffman method with a 64 KiB dictionary, unpack to the bytes
// lhasa gives for them: LHa for UNIX's members in the corpus, and members that Debian's
// jlha writes at test time (its -o7) at header levels 0, 1 and 2, and the same packed
// data behind a level-3 header. The data repeats a block at a distance of more than
// 32 KiB, so matches reach beyond what -lh6- could address.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "format/header_reader.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

Bytes FarRepeats() {
    std::mt19937 random(7);
    Bytes block(40000);
    for (uint8_t& b : block) b = static_cast<uint8_t>('a' + random() % 16);
    Bytes data = block;
    for (int i = 0; i < 1000; ++i) {  // about 10 KB: the repeat lies 50 KB back
        const std::string line = "line " + std::to_string(i * 7919 % 10007) + "\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    data.insert(data.end(), block.begin(), block.end());
    return data;
}

Bytes LhasaPrints(const std::string& archive, const std::string& member) {
    const std::string output = CommandOutput("lhasa pq '" + archive + "' '" + member + "'");
    return Bytes(output.begin(), output.end());
}

// Every member of the archive unpacks to what lhasa prints for it; returns the -lh7- ones.
int ExpectUnpacksAsLhasa(const std::string& path) {
    ComPtr<ILHAArchive> archive = NewArchive();
    EXPECT_EQ(Load(archive.Get(), ReadFileBytes(path)), S_OK);
    int lh7 = 0;
    for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
        const std::string name = NameOf(file.Get());
        if (MethodOf(file.Get()) != "-lh7-") continue;
        SCOPED_TRACE(name);
        ++lh7;
        Bytes content;
        EXPECT_EQ(UnpackOf(file.Get(), content), S_OK);
        EXPECT_EQ(content.size(), static_cast<size_t>(OriginalSizeOf(file.Get())));
        EXPECT_TRUE(content == LhasaPrints(path, name)) << "differs from lhasa";
    }
    return lh7;
}

TEST(Lh7, CorpusMembersUnpackAsLhasaGivesThem) {
    CORVANE_NEED_PEER("lhasa");
    int members = 0;
    for (const char* archive : {"lha_unix114i/h0_lh7.lzh", "lha_unix114i/h1_lh7.lzh",
                                "lha_unix114i/h2_lh7.lzh", "lha_unix114i/lh7_long.lzh"}) {
        SCOPED_TRACE(archive);
        members += ExpectUnpacksAsLhasa(CorpusPath(archive));
    }
    EXPECT_GE(members, 4);
}

TEST(Lh7, JlhaMembersOfEveryHeaderLevelUnpackAsLhasaGivesThem) {
    CORVANE_NEED_PEER("jlha");
    CORVANE_NEED_PEER("lhasa");
    const ScratchDirectory scratch;
    const Bytes data = FarRepeats();
    scratch.Write("far.txt", data);
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string archive = "lh7_" + std::to_string(level) + ".lzh";
        const std::string command = "cd '" + scratch.Path().string() + "' && jlha c" +
                                    std::to_string(level) + "o7 " + archive + " far.txt >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string path = (scratch.Path() / archive).string();
        ASSERT_EQ(ExpectUnpacksAsLhasa(path), 1);
        EXPECT_TRUE(LhasaPrints(path, "far.txt") == data);
        // 16 letters take 4 bits each; only matches 50 KB back bring the second block
        // well below that.
        ComPtr<ILHAArchive> loaded = NewArchive();
        ASSERT_EQ(Load(loaded.Get(), ReadFileBytes(path)), S_OK);
        EXPECT_LT(PackedSizeOf(EntryAt(loaded.Get(), 1).Get()), 32000);
    }

    // The level-2 member's packed data behind a level-3 header of the same fields.
    const Bytes level2 = ReadFileBytes((scratch.Path() / "lh7_2.lzh").string());
    MemoryFile file;
    file.Write(level2.data(), static_cast<uint32_t>(level2.size()));
    file.SeekToStart();
    LHAHeader header;
    ASSERT_TRUE(ReadHeader(file, header));
    const size_t at = static_cast<size_t>(file.GetPosition());
    ASSERT_LE(at + header.packedSize, level2.size());
    Bytes level3 = HeaderBuilder::Level3()
                       .Method("-lh7-")
                       .Os('U')
                       .Packed(static_cast<uint32_t>(header.packedSize))
                       .Original(static_cast<uint32_t>(header.originalSize))
                       .Stamp(header.timeStamp)
                       .Crc(header.crc)
                       .Extended(0x01, "far.txt")
                       .Build();
    level3.insert(level3.end(), level2.begin() + static_cast<long>(at),
                  level2.begin() + static_cast<long>(at + header.packedSize));
    level3.push_back(0);
    const std::string path = scratch.Write("lh7_3.lzh", level3);
    ASSERT_EQ(ExpectUnpacksAsLhasa(path), 1);
    EXPECT_TRUE(LhasaPrints(path, "far.txt") == data);
}

}  // namespace
}  // namespace corvane
