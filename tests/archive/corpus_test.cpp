// Real archives from LHA tools no one here wrote. The listing is compared with what an
// independent reader (Debian's lhasa) shows for the same file; members unpack to the
// CRC in their headers and, for jlha-1, to the original files kept beside the archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "archive/archive_fixture.h"
#include "archive/file_entry.h"
#include "archive/member_builder.h"
#include "format/codec_driver.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsSelfExtracting(const std::string& file) {
    return EndsWith(file, ".exe") || EndsWith(file, ".com") || EndsWith(file, ".tos");
}

// The corpus files that are archives at their first byte.
std::vector<std::string> CorpusArchives() {
    std::vector<std::string> archives;
    for (const std::string& file : CorpusFiles()) {
        if (EndsWith(file, ".lzh") || EndsWith(file, ".lzs") || EndsWith(file, ".lha") ||
            EndsWith(file, ".pma"))
            archives.push_back(file);
    }
    return archives;
}

TEST(Corpus, EveryArchiveListsAsAnIndependentReaderShowsIt) {
    CORVANE_NEED_PEER("lhasa");
    const std::vector<std::string> archives = CorpusArchives();
    ASSERT_GT(archives.size(), 50u);
    for (const std::string& name : archives) {
        SCOPED_TRACE(name);
        const std::string path = CorpusPath(name);
        std::vector<LhasaRow> expected = LhasaListing(path);
        if (name == "lha_unix114i/h0_subdir.lzh") {
            // The peer lists nothing for this archive (level-0 directory headers with an
            // empty name); its members as its bytes show them:
            ASSERT_TRUE(expected.empty());
            expected = {{"-lhd-", 0, 0, ""}, {"-lhd-", 0, 0, ""}, {"-lh0-", 12, 12, ""}};
        }
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), ReadFileBytes(path)), S_OK);
        ASSERT_EQ(CountOf(archive.Get()), static_cast<LONG>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), static_cast<LONG>(i + 1));
            EXPECT_EQ(MethodOf(file.Get()), expected[i].method) << i;
            EXPECT_EQ(PackedSizeOf(file.Get()), expected[i].packed) << i;
            EXPECT_EQ(OriginalSizeOf(file.Get()), expected[i].original) << i;
        }
    }
}

// Names as Amiga LhA and MacLHA store them (neither tool runs here, so the headers are
// built from their byte layouts): the peer must list the same paths.
TEST(Corpus, AmigaAndMacintoshDirectoryNamesListAsAnIndependentReaderShowsThem) {
    CORVANE_NEED_PEER("lhasa");
    const Bytes bytes = ArchiveOf({
        StoredMember(HeaderBuilder::Level1("a.txt").Os('A').Extended(0x02, "sub\xffsub2"), "amiga"),
        StoredMember(HeaderBuilder::Level1("b.txt").Os('m').Extended(0x02, "sub\xffsub\xff"),
                     "mac"),
    });
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("names.lzh", bytes);
    const std::vector<LhasaRow> expected = LhasaListing(path);

    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), bytes), S_OK);
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(CountOf(archive.Get()), 2);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(NameOf(EntryAt(archive.Get(), static_cast<LONG>(i + 1)).Get()), expected[i].name);
}

// A self-extracting program starts with its executable stub, not with a member header,
// and every stub fails the scan at its first byte. The Atari stub begins with a byte that
// would be a plausible level-0 length (0x60), but no method identifier follows.
TEST(Corpus, SelfExtractingProgramsAreNoArchiveAtTheirFirstByte) {
    int seen = 0;
    for (const std::string& name : CorpusFiles()) {
        if (!IsSelfExtracting(name)) continue;
        SCOPED_TRACE(name);
        ++seen;
        ComPtr<ILHAArchive> archive = NewArchive();
        const HRESULT hr = Load(archive.Get(), ReadFileBytes(CorpusPath(name)));
        EXPECT_EQ(CountOf(archive.Get()), 0);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(LastErrorOf(archive.Get()), "LHA Scan failed");
    }
    EXPECT_EQ(seen, 5);
}

bool IsReadMethod(const std::string& method) {
    static const char* const kMethods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                           "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lz4-", "-lhd-",
                                           "-pm0-", "-pm1-", "-pm2-", "-lhx-", "-lk7-"};
    for (const char* m : kMethods) {
        if (method == m) return true;
    }
    return false;
}

// Every member in a method the component reads unpacks and matches the CRC in its
// header; members in other methods would be copied as stored and fail that check.
// The jlha-1 members also match the original files kept beside them.
TEST(Corpus, EveryMemberUnpacksToItsCrc) {
    SetErrorInfo(0, nullptr);
    int unpacked = 0, compared = 0;
    for (const std::string& name : CorpusArchives()) {
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), ReadFileBytes(CorpusPath(name))), S_OK) << name;
        const bool jlha = name.rfind("jlha-1/", 0) == 0;
        for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
            const std::string method = MethodOf(file.Get());
            const std::string member = NameOf(file.Get());
            SCOPED_TRACE(name + ": " + member + " " + method);
            Bytes content;
            const HRESULT hr = UnpackOf(file.Get(), content);
            if (!IsReadMethod(method) || name == "regression/truncated.lzh") {
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_EQ(TakeError().description, "CRC error on compressed data");
                continue;
            }
            ASSERT_EQ(hr, S_OK) << TakeError().description;
            ++unpacked;
            EXPECT_EQ(content.size(), static_cast<size_t>(OriginalSizeOf(file.Get())));
            if (jlha && method != "-lhd-") {
                EXPECT_EQ(content, ReadFileBytes(CorpusPath("jlha-1/files/" + member)));
                ++compared;
            }
        }
    }
    EXPECT_GT(unpacked, 150);
    EXPECT_GT(compared, 80);
}

// What Unpack takes for the most a member can make from its packed bytes holds every
// real member with room to spare. The closest are -lz5- members of long runs, where
// nearly every item is a match of 18 bytes in 17 bits: about half their bound, which
// counts 18 bytes for every 9 bits.
TEST(Corpus, EveryMemberLiesWellWithinItsOutputBound) {
    double closest = 0;
    std::string which;
    for (const std::string& name : CorpusArchives()) {
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), ReadFileBytes(CorpusPath(name))), S_OK) << name;
        for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
            const std::string method = MethodOf(file.Get());
            // Stored members make exactly their packed bytes.
            const int32_t number = LookUpMethod(method.c_str());
            if (!IsReadMethod(method) || number == kMethodLhd || number == kMethodLh0 ||
                number == kMethodLz4 || number == kMethodPm0)
                continue;
            const uint64_t packed = static_cast<uint32_t>(PackedSizeOf(file.Get()));
            const uint64_t original = static_cast<uint32_t>(OriginalSizeOf(file.Get()));
            const uint64_t most = MostOutput(number, packed, packed);
            const double share = static_cast<double>(original) / static_cast<double>(most);
            if (share > closest) {
                closest = share;
                which = name + " " + method;
            }
        }
    }
    std::printf("closest to its bound: %s, %.5f of it\n", which.c_str(), closest);
    EXPECT_LT(closest, 0.75) << which;
}

// Damaged copies of every corpus archive: cut at many lengths and with bits flipped.
// Each one loads or fails with the scan's messages, and never crashes.
TEST(Corpus, DamagedArchivesLoadOrFailCleanly) {
    std::mt19937 random(20261218);
    for (const std::string& name : CorpusArchives()) {
        SCOPED_TRACE(name);
        const Bytes original = ReadFileBytes(CorpusPath(name));
        std::vector<Bytes> damaged;
        for (size_t cut : {size_t{1}, size_t{9}, size_t{21}, size_t{30}, original.size() / 2,
                           original.size() - 1}) {
            if (cut < original.size())
                damaged.emplace_back(original.begin(), original.begin() + cut);
        }
        for (int flips = 0; flips < 12; ++flips) {
            Bytes copy = original;
            const size_t limit = std::min<size_t>(copy.size(), 200);  // mostly headers
            for (int k = 0; k < 3; ++k)
                copy[random() % limit] ^= static_cast<uint8_t>(1u << (random() % 8));
            damaged.push_back(std::move(copy));
        }
        for (const Bytes& input : damaged) {
            ComPtr<ILHAArchive> archive = NewArchive();
            const HRESULT hr = Load(archive.Get(), input);
            // Whatever loaded unpacks to its size or fails the CRC check.
            for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
                ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
                // A flipped size bit can declare a gigabyte; that would only test time.
                if (static_cast<uint32_t>(OriginalSizeOf(file.Get())) > (16u << 20)) continue;
                Bytes content;
                const HRESULT unpacked = UnpackOf(file.Get(), content);
                if (unpacked == S_OK) {
                    if (MethodOf(file.Get()) != "-lhd-") {
                        EXPECT_EQ(content.size(),
                                  static_cast<uint32_t>(OriginalSizeOf(file.Get())));
                    }
                } else {
                    const std::string message = TakeError().description;
                    EXPECT_TRUE(message == "CRC error on compressed data" ||
                                message == "Unhandled Exception")
                        << message;
                }
            }
            if (hr == S_OK) continue;
            EXPECT_EQ(hr, E_FAIL);
            const std::string message = LastErrorOf(archive.Get());
            EXPECT_TRUE(message == "LHA Scan failed" || message == "Unhandled Exception")
                << message;
        }
    }
}

}  // namespace
}  // namespace corvane
