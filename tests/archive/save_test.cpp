// Archives saved by the component: every corpus archive loaded, saved and loaded again
// keeps its members whole, and what the component writes is extracted to the original
// bytes by every LHA reader at hand (lhasa, bsdtar, 7-Zip and jlha).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/file_entry.h"
#include "archive/member_builder.h"
#include "automation/byte_array.h"
#include "codec/decode/corpus_members.h"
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

// The pointers own nothing: the reference EntryAt returns is released at the end of each pass, so
// they are good only while the archive keeps its entries.
std::vector<CLHAFile*> Entries(ILHAArchive* archive) {
    std::vector<CLHAFile*> entries;
    for (LONG i = 1; i <= CountOf(archive); ++i)
        entries.push_back(static_cast<CLHAFile*>(EntryAt(archive, i).Get()));
    return entries;
}

// The packed bytes as saving writes them: what the entry holds, then zeros.
Bytes PackedBytes(const CLHAFile& entry) {
    // The buffer starts as zeros at the full declared length, so bytes the entry lacks compare as
    // zeros. With 100 declared and 60 held, 60 are copied and 40 stay zero.
    Bytes bytes(entry.packedLength, 0);
    // An entry may hold more than it declares; the smaller count keeps the copy inside the buffer.
    const uint32_t held =
        static_cast<uint32_t>(std::min<uint64_t>(entry.packedHeld, entry.packedLength));
    // The pointer may be null when nothing is held, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (held != 0) std::memcpy(bytes.data(), entry.packedData, held);
    return bytes;
}

std::string LastComponent(const std::string& name) {
    // "folder/random.bin" gives "random.bin"; a name without a slash comes back whole.
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

TEST(Save, EveryCorpusArchiveReloadsWithItsMembersWhole) {
    int archives = 0;
    for (const std::string& relative : CorpusArchives()) {
        ComPtr<ILHAArchive> loaded = NewArchive();
        Load(loaded.Get(), ReadFileBytes(CorpusPath(relative)));  // what loads, before any failure
        // An archive of which nothing loads has nothing to compare and is not counted.
        if (CountOf(loaded.Get()) == 0) continue;
        // Members that ran past the end of a damaged input keep their declared size; the
        // Atari stub's bogus member declares far more than the tests need to write.
        bool small = true;
        // PackedBytes allocates the declared length, so one member of 64 MiB (67108864 bytes) or
        // more is enough to leave out its whole archive.
        for (const CLHAFile* e : Entries(loaded.Get()))
            small = small && e->packedLength < (64u << 20);
        if (!small) continue;
        ++archives;

        const Bytes saved = Saved(loaded.Get());
        ComPtr<ILHAArchive> reloaded = NewArchive();
        ASSERT_EQ(Load(reloaded.Get(), saved), S_OK) << relative;
        const std::vector<CLHAFile*> before = Entries(loaded.Get());
        const std::vector<CLHAFile*> after = Entries(reloaded.Get());
        // The loop below indexes both lists with the same i, so a difference in count has to end
        // the test here.
        ASSERT_EQ(after.size(), before.size()) << relative;
        for (size_t i = 0; i < before.size(); ++i) {
            const LHAHeader& a = before[i]->header;
            const LHAHeader& b = after[i]->header;
            const std::string where = relative + " #" + std::to_string(i + 1) + " " + a.name;
            EXPECT_STREQ(b.methodId, a.methodId) << where;
            EXPECT_EQ(b.packedSize, a.packedSize) << where;
            EXPECT_EQ(b.originalSize, a.originalSize) << where;
            EXPECT_EQ(b.crc, a.crc) << where;
            EXPECT_EQ(b.crcPresent, a.crcPresent) << where;
            EXPECT_EQ(b.timeStamp, a.timeStamp) << where;
            // Levels 2 and above must come back as 2, and lower levels as something other than 2:
            // a level 3 header is saved as level 2, a level 0 one is not.
            EXPECT_EQ(b.level == 2, a.level >= 2) << where;
            EXPECT_EQ(std::string(b.name), LastComponent(a.name)) << where;
            // Both sides are padded, so a member cut short in the input equals its reloaded copy,
            // whose missing bytes are now real zeros.
            EXPECT_EQ(PackedBytes(*after[i]), PackedBytes(*before[i])) << where;
        }
        // Saving again gives the same bytes, as long as the entries do not change.
        EXPECT_EQ(Saved(loaded.Get()), saved) << relative;
    }
    // Without this floor the test would pass on a corpus that is empty or mostly skipped.
    EXPECT_GT(archives, 40);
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
    std::string name;  // as packed; stored as its last component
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
    {"lhasa", "lhasa xq"},
    {"bsdtar", "bsdtar -xf"},
    {"7zz", "7zz x -y -bso0 -bsp0"},
    {"jlha", "jlha xq"},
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
    // Peers are expected to write "folder/random.bin" as "random.bin", straight into the output
    // folder.
    for (const PeerCase& c : cases) files.emplace_back(LastComponent(c.name), c.content);
    // An entry saves itself as an archive of one member.
    Variant one;
    // EntryAt counts from 1 and files from 0, so this entry belongs to files[0], the one file
    // expected from the single archive.
    ASSERT_EQ(EntryAt(archive.Get(), 1)->SaveToMemory(&one), S_OK);
    const Bytes single = ArrayBytes(one);
    for (const Peer& peer : kPeers) {
        if (!HavePeer(peer.command)) {
            if (PeersRequired()) ADD_FAILURE() << peer.command << " is required";
            continue;
        }
        ExpectPeerExtracts(peer, saved, files);
        ExpectPeerExtracts(peer, single, {files[0]});
    }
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
