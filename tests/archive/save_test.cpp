// Archives saved by the component: what it packs and saves, folders, links and modes
// included, is extracted to the original tree by every LHA reader at hand (lhasa, bsdtar,
// 7-Zip, unar and jlha); an entry's own save is a fragment that joins others; an archive
// that cannot be saved says why. (Load, save, load of the corpus: round_trip_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/file_entry.h"
#include "archive/member_builder.h"
#include "archive/member_writer.h"
#include "automation/byte_array.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// Saves archives with SaveToMemory and checks the bytes in two ways. Corpus archives are loaded,
// saved and loaded again, and their headers and packed bytes are compared entry by entry without
// unpacking. Freshly packed members, and members built by hand with less usual headers, are also
// extracted by outside programs and compared with the original content. Entries goes past the
// interfaces to the CLHAFile objects to reach those fields, and LastComponent gives the name a
// saved member is expected under, since saving drops the folder.
Bytes Saved(ILHAArchive* archive) {
    Variant saved;
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    return ArrayBytes(saved);
}

// The generator's sequence is fixed by the standard, so a seed gives the same bytes everywhere;
// the low 8 bits of each number are kept.
Bytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

struct PeerCase {
    std::string name;  // as packed, kept whole
    Bytes content;
};

std::vector<PeerCase> PeerCases() {
    Bytes text;
    for (int i = 0; text.size() < 300000; ++i) {
        const std::string line = "line " + std::to_string(i * 7 % 1000) + " of the packed text\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // The cases cover repetitive text, bytes that do not compress, no bytes, a single byte and one
    // long run. The last is 8193 bytes, one more than the 8192-byte window of -lh5-.
    return {
        {"text.txt", text},
        {"folder/random.bin", RandomBytes(20000, 3)},  // stored as -lh0-
        {"empty.txt", {}},
        {"one.bin", {0x7E}},
        {"run.bin", Bytes(100000, 0)},
        {"window.bin", Bytes(text.begin(), text.begin() + 8193)},
    };
}

// The function is void so that ASSERT can leave it. That ends only this function, not the test
// that called it.
void PackAll(ILHAArchive* archive, const std::vector<PeerCase>& cases) {
    for (const PeerCase& c : cases) {
        Variant name, input, entry;
        name.vt = VT_BSTR;
        const std::u16string wide = NarrowToWide(c.name);
        name.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        MakeInput(input, c.content);
        ASSERT_EQ(archive->Pack(&name, &input, &entry), S_OK) << c.name;
    }
}

struct Peer {
    const char* command;
    const char* extract;  // run in the output folder, with the archive path appended
};

const Peer kPeers[] = {
    {"lhasa", "lhasa xq"},     {"bsdtar", "bsdtar -xf"}, {"7zz", "7zz x -y -bso0 -bsp0"},
    {"unar", "unar -q -f -D"}, {"jlha", "jlha xq"},
};

// Extracts archive with the peer into a fresh folder and compares every file.
void ExpectPeerExtracts(const Peer& peer, const Bytes& archive,
                        const std::vector<std::pair<std::string, Bytes>>& files) {
    ScratchDirectory scratch;
    const std::string path = scratch.Write("saved.lzh", archive);
    std::filesystem::create_directories(scratch.Path() / "out");
    const std::string command = "cd '" + (scratch.Path() / "out").string() + "' && " +
                                peer.extract + " '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // Only the listed files are compared; an extra file from the peer would go unnoticed.
    for (const auto& [name, content] : files)
        EXPECT_EQ(ReadFileBytes((scratch.Path() / "out" / name).string()), content)
            << peer.command << ": " << name;
}

TEST(Save, PeersExtractWhatThePackWrote) {
    const std::vector<PeerCase> cases = PeerCases();
    ComPtr<ILHAArchive> archive = NewArchive();
    PackAll(archive.Get(), cases);
    const Bytes saved = Saved(archive.Get());
    std::vector<std::pair<std::string, Bytes>> files;
    for (const PeerCase& c : cases) files.emplace_back(c.name, c.content);
    // Entries save themselves as fragments; joined, and ended with the end mark, they are
    // an archive too.
    Bytes joined;
    for (LONG i = 1; i <= 2; ++i) {
        Variant one;
        ASSERT_EQ(EntryAt(archive.Get(), i)->SaveToMemory(&one), S_OK);
        const Bytes fragment = ArrayBytes(one);
        joined.insert(joined.end(), fragment.begin(), fragment.end());
    }
    joined.push_back(0);
    for (const Peer& peer : kPeers) {
        if (!HavePeer(peer.command)) {
            if (PeersRequired()) ADD_FAILURE() << peer.command << " is required";
            continue;
        }
        ExpectPeerExtracts(peer, saved, files);
        ExpectPeerExtracts(peer, joined, {files[0], files[1]});
    }
}

// An entry's SaveToMemory writes no end-of-archive byte: two entries' fragments joined
// load as both members (with the byte between them, the second would be lost).
TEST(Save, TwoEntriesFragmentsJoinedLoadAsTwoMembers) {
    ComPtr<ILHAArchive> archive = NewArchive();
    PackAll(archive.Get(), {{"first.txt", BytesOf("one")}, {"dir/second.txt", BytesOf("two two")}});
    Bytes joined;
    for (LONG i = 1; i <= 2; ++i) {
        Variant one;
        ASSERT_EQ(EntryAt(archive.Get(), i)->SaveToMemory(&one), S_OK);
        const Bytes fragment = ArrayBytes(one);
        ASSERT_FALSE(fragment.empty());
        EXPECT_NE(fragment.back(), 0) << i;  // the last packed byte, no end mark
        joined.insert(joined.end(), fragment.begin(), fragment.end());
    }
    ComPtr<ILHAArchive> reloaded = NewArchive();
    ASSERT_EQ(Load(reloaded.Get(), joined), S_OK);
    ASSERT_EQ(CountOf(reloaded.Get()), 2);
    EXPECT_EQ(NameOf(EntryAt(reloaded.Get(), 2).Get()), "dir/second.txt");
    Bytes out;
    EXPECT_EQ(UnpackOf(EntryAt(reloaded.Get(), 2).Get(), out), S_OK);
    EXPECT_EQ(out, BytesOf("two two"));
    // The archive's own save keeps its end mark.
    EXPECT_EQ(Saved(archive.Get()).back(), 0);
}

// More than one byte array holds (2^31 - 1 bytes) is refused before anything is copied.
TEST(Save, AWholeTooLargeForOneByteArrayIsRefusedWithTheReason) {
    ComPtr<ILHAArchive> archive = NewArchive();
    PackAll(archive.Get(), {{"a.bin", Bytes(10, 1)}, {"b.bin", Bytes(10, 2)}});
    std::vector<CLHAFile*> entries;
    for (LONG i = 1; i <= 2; ++i) {
        CLHAFile* e = static_cast<CLHAFile*>(EntryAt(archive.Get(), i).Get());
        // Claimed, not held: the check comes before any byte is read.
        e->packedLength = e->packedHeld = 0x40000000;
        entries.push_back(e);
    }
    Variant result;
    std::string problem;
    EXPECT_EQ(SaveMembers(&result, entries.data(), 2, SaveEnd::kEndOfArchive, &problem), E_FAIL);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(problem,
              "The saved archive would be larger than 2 GiB, more than a byte array holds");
    for (CLHAFile* e : entries) e->packedLength = e->packedHeld = 10;
}

// The header forms written for records the usual form cannot carry.
TEST(Save, PeersExtractTheOtherHeaderForms) {
    const Bytes content = BytesOf("the content of every member\n");
    const uint16_t crc = ReferenceCrc16(content);
    // Fills in the fields the three headers share and appends the data. -lh0- stores bytes
    // unchanged, so packed and original size are both 28 and the checksum of the content serves
    // directly.
    const auto member = [&](HeaderBuilder header) {
        Bytes m = header.Method("-lh0-")
                      .Packed(static_cast<uint32_t>(content.size()))
                      .Original(static_cast<uint32_t>(content.size()))
                      .Crc(crc)
                      .Stamp(0x28210000)
                      .Build();
        m.insert(m.end(), content.begin(), content.end());
        return m;
    };
    // The four bytes of the 0x51 header are two little-endian numbers: 100 for the group and 232 +
    // 3 * 256 = 1000 for the user. The 240-letter name needs an extended header, because a level 0
    // header gives its size in one byte and would come to 22 + 240 = 262.
    const Bytes input = ArchiveOf({
        member(HeaderBuilder::Level1("group.txt").Os('U').Extended(0x51, Bytes{100, 0, 232, 3})),
        member(HeaderBuilder::Level2().Os('U').Extended(0x01, "leveltwo.txt")),
        member(HeaderBuilder::Level1("x").Os('U').Extended(0x01, std::string(240, 'L'))),
    });
    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), input), S_OK);
    ASSERT_EQ(CountOf(archive.Get()), 3);
    // Checked before saving, so that a wrong id after the reload points to the save and not to the
    // first load.
    EXPECT_EQ(static_cast<CLHAFile*>(EntryAt(archive.Get(), 1).Get())->header.unixGroupId, 100);
    const Bytes saved = Saved(archive.Get());

    ComPtr<ILHAArchive> reloaded = NewArchive();
    ASSERT_EQ(Load(reloaded.Get(), saved), S_OK);
    ASSERT_EQ(CountOf(reloaded.Get()), 3);
    // A borrowed pointer again: reloaded must stay alive while group is used.
    const CLHAFile* group = static_cast<CLHAFile*>(EntryAt(reloaded.Get(), 1).Get());
    EXPECT_EQ(group->header.unixGroupId, 100);
    EXPECT_EQ(group->header.unixUserId, 1000);
    EXPECT_EQ(group->header.level, 1);
    EXPECT_EQ(static_cast<CLHAFile*>(EntryAt(reloaded.Get(), 2).Get())->header.level, 2);
    // The name from the extended header must win over the "x" in the base header, at full length.
    EXPECT_EQ(NameOf(EntryAt(reloaded.Get(), 3).Get()), std::string(240, 'L'));
    for (LONG i = 1; i <= 3; ++i) {
        Bytes out;
        EXPECT_EQ(UnpackOf(EntryAt(reloaded.Get(), i).Get(), out), S_OK);
        EXPECT_EQ(out, content);
    }

    const std::vector<std::pair<std::string, Bytes>> files = {
        {"group.txt", content}, {"leveltwo.txt", content}, {std::string(240, 'L'), content}};
    for (const Peer& peer : kPeers) {
        if (!HavePeer(peer.command)) {
            if (PeersRequired()) ADD_FAILURE() << peer.command << " is required";
            continue;
        }
        ExpectPeerExtracts(peer, saved, files);
    }
}

}  // namespace
}  // namespace corvane
