// Load, save, load: every archive of the corpus keeps every header field of every member and its
// packed bytes through a save, and the peers (lhasa, bsdtar, 7-Zip, unar) extract a saved archive
// to the same tree as the original: paths, bytes, links, and the modes and times each of them
// restores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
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
namespace fs = std::filesystem;

std::vector<CLHAFile*> Entries(ILHAArchive* archive) {
    std::vector<CLHAFile*> entries;
    for (LONG i = 1; i <= CountOf(archive); ++i)
        entries.push_back(static_cast<CLHAFile*>(EntryAt(archive, i).Get()));
    return entries;
}

Bytes PackedBytes(const CLHAFile& entry) {
    return Bytes(entry.packedData,
                 entry.packedData + std::min<uint64_t>(entry.packedHeld, entry.packedLength));
}

bool Damaged(ILHAArchive* archive) {
    for (const CLHAFile* e : Entries(archive))
        if (e->packedHeld < e->packedLength) return true;
    return false;
}

// Every field a load gives; the header length is the layout's, not the member's.
void ExpectSameMembers(ILHAArchive* before, ILHAArchive* after, const std::string& archive) {
    const std::vector<CLHAFile*> a = Entries(before), b = Entries(after);
    ASSERT_EQ(b.size(), a.size()) << archive;
    for (size_t i = 0; i < a.size(); ++i) {
        const LHAHeader& x = a[i]->header;
        const LHAHeader& y = b[i]->header;
        const std::string where = archive + " #" + std::to_string(i + 1) + " " + x.name;
        EXPECT_STREQ(y.methodId, x.methodId) << where;
        EXPECT_EQ(y.packedSize, x.packedSize) << where;
        EXPECT_EQ(y.originalSize, x.originalSize) << where;
        EXPECT_EQ(y.timeStamp, x.timeStamp) << where;
        EXPECT_EQ(y.attribute, x.attribute) << where;
        EXPECT_EQ(y.level, x.level) << where;
        EXPECT_EQ(y.name, x.name) << where;
        EXPECT_EQ(y.crc, x.crc) << where;
        EXPECT_EQ(y.crcPresent, x.crcPresent) << where;
        EXPECT_EQ(y.osId, x.osId) << where;
        EXPECT_EQ(y.unixExtensionVersion, x.unixExtensionVersion) << where;
        EXPECT_EQ(y.unixTime, x.unixTime) << where;
        EXPECT_EQ(y.unixPermissions, x.unixPermissions) << where;
        EXPECT_EQ(y.unixUserId, x.unixUserId) << where;
        EXPECT_EQ(y.unixGroupId, x.unixGroupId) << where;
        EXPECT_EQ(y.comment, x.comment) << where;
        EXPECT_EQ(y.unixFields, x.unixFields) << where;
        EXPECT_EQ(y.userName, x.userName) << where;
        EXPECT_EQ(y.groupName, x.groupName) << where;
        EXPECT_EQ(y.linkTarget, x.linkTarget) << where;
        EXPECT_EQ(PackedBytes(*b[i]), PackedBytes(*a[i])) << where;
    }
}

Bytes Saved(ILHAArchive* archive) {
    Variant saved;
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    return ArrayBytes(saved);
}

TEST(RoundTrip, EveryCorpusArchiveKeepsEveryFieldThroughASave) {
    int saved = 0, refused = 0;
    for (const std::string& relative : CorpusArchives()) {
        const std::string path = CorpusPath(relative);
        ComPtr<ILHAArchive> loaded = NewArchive();
        Load(loaded.Get(), ReadFileBytes(path));  // what loads, before any failure
        if (CountOf(loaded.Get()) == 0) continue;
        if (Damaged(loaded.Get())) {
            // A member whose packed bytes run past the input is refused by name.
            Variant none;
            EXPECT_EQ(loaded->SaveToMemory(&none), E_FAIL) << path;
            EXPECT_NE(TakeError().description.find("is damaged"), std::string::npos) << path;
            ++refused;
            continue;
        }
        ++saved;
        const Bytes bytes = Saved(loaded.Get());
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_EQ(bytes.back(), 0) << path;  // an archive ends with the end mark
        ComPtr<ILHAArchive> reloaded = NewArchive();
        ASSERT_EQ(Load(reloaded.Get(), bytes), S_OK) << path;
        ExpectSameMembers(loaded.Get(), reloaded.Get(), path);
        // A saved archive saves again to the same bytes.
        EXPECT_EQ(Saved(reloaded.Get()), bytes) << path;
        EXPECT_EQ(Saved(loaded.Get()), bytes) << path;
    }
    EXPECT_GT(saved, 80);
    EXPECT_GT(refused, 0);
}

// What a peer extracted: each path with its kind, bytes or link target, permission bits
// and (for files) modification time.
struct Extracted {
    char kind;  // 'f', 'd' or 'l'
    std::string content;
    unsigned mode;
    int64_t mtime;
    bool operator==(const Extracted&) const = default;
};

std::map<std::string, Extracted> Tree(const fs::path& root) {
    std::map<std::string, Extracted> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
         it.increment(error)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0) continue;
        Extracted e{'f', {}, static_cast<unsigned>(st.st_mode & 07777), 0};
        if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            e.content = fs::read_symlink(it->path(), error).string();
            e.mode = 0;
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
        } else {
            const Bytes bytes = ReadFileBytes(it->path().string());
            e.content.assign(bytes.begin(), bytes.end());
            e.mtime = st.st_mtime;
        }
        // Keyed in lower case: a reader folds an MS-DOS name, as some peers do not.
        std::string key = it->path().lexically_relative(root).string();  // links not followed
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        tree[key] = e;
    }
    return tree;
}

struct Peer {
    const char* command;
    const char* extract;  // run in the output folder, with the archive path appended
};

const Peer kPeers[] = {
    {"lhasa", "lhasa xq"},
    {"bsdtar", "bsdtar -xpf"},
    {"7zz", "7zz x -y -bso0 -bsp0 -snl"},
    {"unar", "unar -q -f -D"},
};

// The tree the peer extracts from bytes, or false when it refuses them.
bool PeerTree(const Peer& peer, const Bytes& archive, std::map<std::string, Extracted>& tree) {
    ScratchDirectory scratch;
    const std::string path = scratch.Write("in.lzh", archive);
    fs::create_directories(scratch.Path() / "out");
    const std::string command = "cd '" + (scratch.Path() / "out").string() + "' && " +
                                peer.extract + " '" + path + "' >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    // Folders left without write permission would keep the scratch folder from going.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch.Path() / "out", error);
         it != fs::end(it); it.increment(error))
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    tree = Tree(scratch.Path() / "out");
    return ok;
}

// The archives with folders, links, modes and names beyond the simplest, at every level.
const char* const kTreeArchives[] = {
    "lha_unix114i/h0_subdir.lzh",
    "lha_unix114i/h1_subdir.lzh",
    "lha_unix114i/h2_subdir.lzh",
    "lha_unix114i/h0_symlink.lzh",
    "lha_unix114i/h1_symlink.lzh",
    "lha_unix114i/h2_symlink.lzh",
    "lha_unix114i/h1_symlink2.lzh",
    "lha_unix114i/h2_symlink3.lzh",
    "lha_unix114i/h1_lh5.lzh",
    "lha_unix114i/h2_lh6.lzh",
    "lha_unix114i/h0_lh7.lzh",
    "lha213/subdir.lzh",
    "lharc113/subdir.lzh",
    "lh2_222/subdir.lzh",
    "lh2_222/eas.lzh",
    "lharc_atari_313a/h1_subdir.lzh",
    "lharc_atari_313a/h2_subdir.lzh",
    "regression/dir.lzh",
    "regression/symlink1.lzh",
    "jlha-1/lh5_h0.lzh",
    "jlha-1/lh6_h1.lzh",
    "jlha-1/lh5_h2.lzh",
    "maclha_224/l2_lh5.lzh",
    "unlha32/lh2.lzh",
    "pmarc2/comment.pma",
};

TEST(RoundTrip, PeersExtractASavedArchiveAsTheyExtractTheOriginal) {
    for (const Peer& peer : kPeers) {
        if (!HavePeer(peer.command)) {
            if (PeersRequired()) ADD_FAILURE() << peer.command << " is required";
            continue;
        }
        int compared = 0;
        for (const char* relative : kTreeArchives) {
            const Bytes original = ReadFileBytes(CorpusPath(relative));
            ComPtr<ILHAArchive> archive = NewArchive();
            ASSERT_EQ(Load(archive.Get(), original), S_OK) << relative;
            const Bytes saved = Saved(archive.Get());
            std::map<std::string, Extracted> theirs, ours;
            if (!PeerTree(peer, original, theirs) || theirs.empty()) continue;  // not theirs
            // A peer that takes an MS-DOS name's backslash for a character (bsdtar under
            // some OS ids) has other paths than this reader, which takes it for a folder.
            if (std::any_of(theirs.begin(), theirs.end(),
                            [](const auto& e) { return e.first.find('\\') != std::string::npos; }))
                continue;
            ++compared;
            EXPECT_TRUE(PeerTree(peer, saved, ours)) << peer.command << " " << relative;
            EXPECT_EQ(ours.size(), theirs.size()) << peer.command << " " << relative;
            for (const auto& [path, extracted] : theirs) {
                const auto it = ours.find(path);
                ASSERT_NE(it, ours.end()) << peer.command << " " << relative << ": " << path;
                EXPECT_EQ(it->second.kind, extracted.kind)
                    << peer.command << " " << relative << ": " << path;
                EXPECT_EQ(it->second.content, extracted.content)
                    << peer.command << " " << relative << ": " << path;
                EXPECT_EQ(it->second.mode, extracted.mode)
                    << peer.command << " " << relative << ": " << path;
                // UNLHA32 also writes Windows file times (0x41), which unar prefers to the
                // stamp; the record does not hold them, so a save drops them.
                if (std::string(relative) != "unlha32/lh2.lzh") {
                    EXPECT_EQ(it->second.mtime, extracted.mtime)
                        << peer.command << " " << relative << ": " << path;
                }
            }
        }
        EXPECT_GT(compared, 10) << peer.command;
    }
}

// 7-Zip and unar take the first extended header's size from right after a level-1 OS id,
// so a level-1 header with anything else there is refused; what the component saves is a
// real level-1 header, and both open it.
TEST(RoundTrip, SevenZipAndUnarOpenASavedLevelOneArchive) {
    CORVANE_NEED_PEER("7zz");
    CORVANE_NEED_PEER("unar");
    for (const char* relative :
         {"lha_unix114i/h1_subdir.lzh", "jlha-1/lh5_h1.lzh", "lha213/subdir.lzh"}) {
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), ReadFileBytes(CorpusPath(relative))), S_OK);
        // A member packed into it is level 1 as well (a name with folders is packed at level
        // 2, so the level is chosen), with the Unix fields a UNIX tool sets.
        Variant name, input, entry;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(u"added/new.txt");
        MakeInput(input, BytesOf("a member added to a level-1 archive\n"));
        ASSERT_EQ(archive->Pack(&name, &input, &entry), S_OK);
        CLHAFile* added =
            static_cast<CLHAFile*>(EntryAt(archive.Get(), CountOf(archive.Get())).Get());
        Variant one;
        one.vt = VT_I4;
        one.lVal = 1;
        ASSERT_EQ(added->put_HeaderLevel(&one), S_OK);
        ASSERT_EQ(added->header.level, 1);
        added->header.unixFields = kUnixTimeField | kUnixModeField | kUnixIdsField;
        added->header.unixPermissions = 0100640;
        added->header.unixUserId = 1000;
        added->header.unixGroupId = 100;
        added->header.unixTime = DosTimeToUnix(added->header.timeStamp);
        const Bytes saved = Saved(archive.Get());
        ScratchDirectory scratch;
        const std::string path = scratch.Write("saved.lzh", saved);
        // Each lists every member (unar's own decoder fails on some of jlha's -lh5-
        // members, saved or not, so the listing is what is compared).
        for (const std::string lister : {"7zz l -ba '", "lsar '"}) {
            const std::string listing = CommandOutput(lister + path + "'");
            for (const CLHAFile* e : Entries(archive.Get())) {
                // Peers list a name in the case it was stored in.
                const std::string& stored =
                    e->header.storedCaseName.empty() ? e->header.name : e->header.storedCaseName;
                EXPECT_NE(listing.find(stored), std::string::npos)
                    << lister << relative << ": " << stored << "\n"
                    << listing;
            }
        }
        for (const Peer& peer : kPeers) {
            if (std::string(peer.command) != "7zz" && std::string(peer.command) != "unar") continue;
            std::map<std::string, Extracted> tree;
            PeerTree(peer, saved, tree);
            const auto it = tree.find("added/new.txt");
            ASSERT_NE(it, tree.end()) << peer.command << " " << relative;
            EXPECT_EQ(it->second.content, "a member added to a level-1 archive\n");
        }
    }
}

// A tree made by the component (as the tool packs one): folders, an empty folder, a link,
// modes and a date, at each header level. What every peer restores of it is compared; the
// table says which peers restore links and modes from an LHA archive.
struct TreeEntry {
    const char* path;
    unsigned mode;        // st_mode with the type bits
    const char* content;  // a file's bytes, a link's target
};

const TreeEntry kTree[] = {
    {"top", 040755, ""},
    {"top/run.sh", 0100755, "#!/bin/sh\necho run\n"},
    {"top/ro.txt", 0100444, "read only\n"},
    {"top/sub", 040755, ""},
    {"top/sub/deep.txt", 0100600, "deep in the tree\n"},
    {"top/empty", 040700, ""},
    {"top/link", 0120777, "sub/deep.txt"},
};

constexpr int64_t kTreeTime = 1577934244;  // 2020-01-02 03:04:04 UTC, even for MS-DOS

uint32_t DosStampOf(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    return static_cast<uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 |
                                 local.tm_mday << 16 | local.tm_hour << 11 | local.tm_min << 5 |
                                 local.tm_sec / 2);
}

Bytes TreeArchive(uint8_t level) {
    ComPtr<ILHAArchive> archive = NewArchive();
    for (const TreeEntry& t : kTree) {
        const bool isFile = (t.mode & 0170000) == 0100000;
        Variant name, input, entry;
        name.vt = VT_BSTR;
        const std::u16string wide = NarrowToWide(t.path);
        name.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        MakeInput(input, isFile ? BytesOf(t.content) : Bytes{});
        EXPECT_EQ(archive->Pack(&name, &input, &entry), S_OK) << t.path;
        LHAHeader& h =
            static_cast<CLHAFile*>(EntryAt(archive.Get(), CountOf(archive.Get())).Get())->header;
        if (!isFile) {
            std::memcpy(h.methodId, "-lhd-", 6);
            h.crc = 0;
            if ((t.mode & 0170000) == 0120000) h.linkTarget = t.content;
        }
        h.level = level;
        h.unixFields = kUnixTimeField | kUnixModeField | kUnixIdsField;
        h.unixPermissions = static_cast<uint16_t>(t.mode);
        h.unixUserId = static_cast<uint16_t>(getuid());
        h.unixGroupId = static_cast<uint16_t>(getgid());
        h.unixTime = kTreeTime;
        h.timeStamp = level == 2 ? static_cast<uint32_t>(kTreeTime) : DosStampOf(kTreeTime);
    }
    return Saved(archive.Get());
}

struct PeerRestores {
    const char* command;
    bool links;
    bool modes;
};

// 7-Zip and unar make a folder "link|target" of a link member; 7-Zip gives every file
// its default mode, unar keeps the owner's write permission.
const PeerRestores kRestores[] = {
    {"lhasa", true, true},
    {"bsdtar", true, true},
    {"7zz", false, false},
    {"unar", false, false},
};

TEST(RoundTrip, PeersExtractATreeTheComponentSaved) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        const Bytes saved = TreeArchive(level);
        for (const Peer& peer : kPeers) {
            if (!HavePeer(peer.command)) continue;  // the test above fails for it
            const PeerRestores& restores = *std::find_if(
                std::begin(kRestores), std::end(kRestores),
                [&](const PeerRestores& r) { return std::string(r.command) == peer.command; });
            const std::string where = std::string(peer.command) + " level " + std::to_string(level);
            std::map<std::string, Extracted> tree;
            EXPECT_TRUE(PeerTree(peer, saved, tree)) << where;
            for (const TreeEntry& t : kTree) {
                const auto it = tree.find(t.path);
                const unsigned type = t.mode & 0170000;
                if (type == 0120000 && !restores.links) continue;
                if (it == tree.end()) {
                    ADD_FAILURE() << where << ": no " << t.path;
                    continue;
                }
                const Extracted& e = it->second;
                EXPECT_EQ(e.kind, type == 0040000   ? 'd'
                                  : type == 0120000 ? 'l'
                                                    : 'f')
                    << where << ": " << t.path;
                if (type != 0040000) {
                    EXPECT_EQ(e.content, t.content) << where << ": " << t.path;
                }
                if (type == 0100000) {
                    EXPECT_EQ(e.mtime, kTreeTime) << where << ": " << t.path;
                }
                if (restores.modes && type != 0120000) {
                    EXPECT_EQ(e.mode, t.mode & 07777) << where << ": " << t.path;
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
