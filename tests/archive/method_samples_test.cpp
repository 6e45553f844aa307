// Members of the methods and header forms other tools write: PMarc's -pm0-, -pm1-, -pm2-
// (and its comments), UNLHA32's -lhx-, LHARK's -lh7- and MacLHA's MacBinary members. They
// list as the format notes give them, unpack to their header CRC and to the bytes lhasa
// prints for them, and LHARK's method is told from the standard -lh7- by its header alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "format/header_reader.h"
#include "format/macbinary.h"
#include "format/memory_file.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

struct Listed {
    const char* name;
    const char* method;
    LONG packed;
    LONG original;
    uint16_t crc;
    const char* date;  // "" for none (DateStamp 0), else as far as it is given
};

struct Sample {
    const char* archive;
    std::vector<Listed> members;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"pmarc124/pm0.pma", {{"gpl-2.gz", "-pm0-", 6912, 6912, 0x978d, ""}}},
        {"pmarc124/pm1.pma", {{"copying.txt", "-pm1-", 9829, 25284, 0xe582, ""}}},
        {"pmarc2/pm0.pma", {{"gpl-2.gz", "-pm0-", 6912, 6912, 0x39cc, ""}}},
        {"pmarc2/pm2.pma", {{"gpl-2.", "-pm2-", 7098, 18176, 0x83cd, ""}}},
        {"pmarc2/comment.pma", {{"hello.txt", "-pm2-", 22, 128, 0x9784, ""}}},
        {"lhark04d/lh7.lzh", {{"gpl-2", "-lh7-", 6798, 18092, 0xa33a, "2010-01-01 00:00:00"}}},
        {"lhark04d/lh5.lzh", {{"gpl-2", "-lh5-", 6980, 18092, 0xa33a, "2010-01-01 00:00:00"}}},
        {"lhark04d/lh0.lzh", {{"gpl-2.gz", "-lh0-", 6829, 6829, 0xb6d5, "2010-01-01 00:00:00"}}},
        {"unlha32/h2_lhx.lzh", {{"gpl-2", "-lhx-", 6828, 18092, 0xa33a, "2013-07-24"}}},
        {"maclha_224/l0_lh5.lzh", {{"gpl-2", "-lh5-", 7061, 18304, 0x12dd, "2012-04-17"}}},
        {"maclha_224/l1_lh5.lzh", {{"gpl-2", "-lh5-", 7061, 18304, 0x12dd, "2012-04-17"}}},
        {"maclha_224/l1_nm_lh5.lzh", {{"gpl-2", "-lh5-", 7004, 18092, 0xa33a, "2012-04-17"}}},
        {"maclha_224/l2_lh1.lzh", {{"gpl-2", "-lh1-", 7250, 18304, 0x12dd, "2012-04-17"}}},
        {"maclha_224/l2_lh5.lzh", {{"gpl-2", "-lh5-", 7061, 18304, 0x12dd, "2012-04-17"}}},
        {"generated/pm1/pm1.pma",
         [] {
             const uint16_t crcs[32] = {0x2d48, 0x9395, 0xf8fd, 0xfaa8, 0x5424, 0xaee7, 0x892f,
                                        0x2d2c, 0xfeda, 0xbb58, 0xd839, 0xddfb, 0x3112, 0x9698,
                                        0x97c9, 0x1670, 0x8e6a, 0x8bbb, 0x9383, 0x016d, 0x3118,
                                        0xa5a0, 0x022f, 0x232a, 0x7607, 0xe4d4, 0x097a, 0x0f2e,
                                        0xfe2f, 0x2c0e, 0x7b07, 0xa389};
             static std::vector<std::string> names;
             std::vector<Listed> members;
             for (int i = 0; i < 32; ++i)
                 names.push_back("data_" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                                 ".bin");
             for (int i = 0; i < 32; ++i)
                 members.push_back({names[i].c_str(), "-pm1-", 24576, 32768, crcs[i], ""});
             return members;
         }()},
    };
    return samples;
}

// The date as "YYYY-MM-DD hh:mm:ss", or "" for the component's "no date" (0).
std::string DateOf(ILHAFile* file) {
    Variant date;
    EXPECT_EQ(file->get_DateStamp(&date), S_OK);
    EXPECT_EQ(date.vt, VT_DATE);
    if (date.date == 0.0) return "";
    SYSTEMTIME t{};
    EXPECT_TRUE(VariantTimeToSystemTime(date.date, &t));
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

ComPtr<ILHAArchive> Loaded(const std::string& relative) {
    ComPtr<ILHAArchive> archive = NewArchive();
    EXPECT_EQ(Load(archive.Get(), ReadFileBytes(CorpusPath(relative))), S_OK) << relative;
    return archive;
}

TEST(MethodSamples, ListWithTheNamesSizesAndDatesTheNotesGive) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.archive);
        ComPtr<ILHAArchive> archive = Loaded(s.archive);
        ASSERT_EQ(CountOf(archive.Get()), static_cast<LONG>(s.members.size()));
        for (size_t i = 0; i < s.members.size(); ++i) {
            const Listed& m = s.members[i];
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), static_cast<LONG>(i + 1));
            EXPECT_EQ(NameOf(file.Get()), m.name);
            EXPECT_EQ(MethodOf(file.Get()), m.method);
            EXPECT_EQ(PackedSizeOf(file.Get()), m.packed);
            EXPECT_EQ(OriginalSizeOf(file.Get()), m.original);
            EXPECT_EQ(DateOf(file.Get()).substr(0, std::string(m.date).size()), m.date);
        }
        // PMarc's archives end in the end byte and 0x1A padding to 128 bytes: no error.
        EXPECT_EQ(LastErrorOf(archive.Get()), "");
    }
}

// Every member unpacks whole to the CRC the notes give (which is its header's: Unpack
// fails otherwise); a MacBinary member as its whole stream.
TEST(MethodSamples, EveryMemberUnpacksToItsCrc) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.archive);
        ComPtr<ILHAArchive> archive = Loaded(s.archive);
        for (size_t i = 0; i < s.members.size(); ++i) {
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), static_cast<LONG>(i + 1));
            Bytes content;
            ASSERT_EQ(UnpackOf(file.Get(), content), S_OK) << s.members[i].name;
            EXPECT_EQ(content.size(), static_cast<size_t>(s.members[i].original));
            EXPECT_EQ(ReferenceCrc16(content), s.members[i].crc) << s.members[i].name;
        }
    }
}

// The header of the member at 1-based index in the archive's bytes.
LHAHeader HeaderAt(const Bytes& bytes, LONG index) {
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    LHAHeader header{};
    for (LONG i = 1; i <= index; ++i) {
        EXPECT_TRUE(ReadHeader(file, header));
        file.SetPosition(file.GetPosition() + header.packedSize);
    }
    return header;
}

// What lhasa prints for each member (by the name lhasa lists it under) is what Unpack
// gives, or, where a MacBinary header leads the stream, the fork lhasa strips it to.
// lhasa 0.3.1 predates LHARK's method: there the CRC above is the reference.
TEST(MethodSamples, EveryMemberUnpacksToWhatLhasaPrints) {
    CORVANE_NEED_PEER("lhasa");
    int compared = 0, forks = 0;
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.archive);
        if (std::string(s.archive) == "lhark04d/lh7.lzh") continue;
        const std::string path = CorpusPath(s.archive);
        const Bytes bytes = ReadFileBytes(path);
        const std::vector<LhasaRow> rows = LhasaListing(path);
        ComPtr<ILHAArchive> archive = Loaded(s.archive);
        ASSERT_EQ(rows.size(), s.members.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            const LONG index = static_cast<LONG>(i + 1);
            Bytes content;
            ASSERT_EQ(UnpackOf(EntryAt(archive.Get(), index).Get(), content), S_OK);
            const std::string printed =
                CommandOutput("lhasa pq '" + path + "' '" + rows[i].name + "'");
            MacBinaryFork fork{};
            if (FindMacBinaryFork(HeaderAt(bytes, index), content.data(),
                                  static_cast<uint32_t>(content.size()), fork)) {
                content = Bytes(content.begin() + fork.offset,
                                content.begin() + fork.offset + fork.length);
                ++forks;
            }
            EXPECT_TRUE(content == Bytes(printed.begin(), printed.end()));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 45);
    EXPECT_EQ(forks, 3);
}

// The notes' worked examples as whole archives: -pm1-'s 38 bytes, -lhx-'s level-1
// archive, LHARK's level-1 archive (OS id 0x20, listed by its header's "-lh7-").
TEST(MethodSamples, TheWorkedExampleArchives) {
    const struct {
        Bytes archive;
        const char* name;
        const char* method;
        std::string content;
    } cases[] = {
        {{0x1d, 0x6c, 0x2d, 0x70, 0x6d, 0x31, 0x2d, 0x06, 0x00, 0x00, 0x00, 0x0c, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x07, 0x41, 0x42, 0x43, 0x2e,
          0x54, 0x58, 0x54, 0xd8, 0xff, 0xee, 0xc3, 0x8b, 0x1f, 0x61, 0x00, 0x00},
         "abc.txt",
         "-pm1-",
         "ABCABCABCABC"},
        {{0x1e, 0xdc, 0x2d, 0x6c, 0x68, 0x78, 0x2d, 0x0c, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x21, 0x28, 0x20, 0x01, 0x05, 0x41, 0x2e, 0x54, 0x58, 0x54, 0x0d, 0xee, 0x4d,
          0x00, 0x00, 0x00, 0x02, 0x20, 0x04, 0x30, 0x10, 0xb6, 0x55, 0x41, 0x34, 0x00, 0x05, 0x00},
         "a.txt",
         "-lhx-",
         "A   "},
        {{0x20, 0x4d, 0x2d, 0x6c, 0x68, 0x37, 0x2d, 0x0c, 0x00, 0x00, 0x00, 0x0f,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x28, 0x20, 0x01, 0x07, 0x41, 0x42,
          0x43, 0x2e, 0x54, 0x58, 0x54, 0x9b, 0xad, 0x20, 0x00, 0x00, 0x00, 0x04,
          0x28, 0x05, 0x30, 0x91, 0x37, 0x92, 0x10, 0x02, 0x1b, 0x80, 0x00},
         "abc.txt",
         "-lh7-",
         "abcabcabcabcabc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), c.archive), S_OK);
        ASSERT_EQ(CountOf(archive.Get()), 1);
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), 1);
        EXPECT_EQ(NameOf(file.Get()), c.name);
        EXPECT_EQ(MethodOf(file.Get()), c.method);
        Bytes content;
        ASSERT_EQ(UnpackOf(file.Get(), content), S_OK);
        EXPECT_EQ(std::string(content.begin(), content.end()), c.content);
    }
}

// The packed data of a member behind another header.
Bytes Reheaded(const std::string& relative, HeaderBuilder header) {
    const Bytes bytes = ReadFileBytes(CorpusPath(relative));
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    LHAHeader h{};
    EXPECT_TRUE(ReadHeader(file, h));
    const size_t at = static_cast<size_t>(file.GetPosition());
    Bytes member = header.Method(h.methodId)
                       .Packed(static_cast<uint32_t>(h.packedSize))
                       .Original(static_cast<uint32_t>(h.originalSize))
                       .Crc(h.crc)
                       .Stamp(h.timeStamp)
                       .Build();
    member.insert(member.end(), bytes.begin() + static_cast<long>(at),
                  bytes.begin() + static_cast<long>(at + h.packedSize));
    return ArchiveOf({member});
}

// LHARK's method only under a level-1 header with the OS id 0x20: the same packed data
// under any other header is read as the standard -lh7- and fails its CRC, and a standard
// -lh7- member under LHARK's header fails the other way. Every one lists as "-lh7-".
TEST(MethodSamples, LharksMethodIsChosenByItsHeaderAlone) {
    const struct {
        const char* what;
        Bytes archive;
        bool unpacks;
    } cases[] = {
        {"LHARK's data, LHARK's header",
         Reheaded("lhark04d/lh7.lzh", HeaderBuilder::Level1("GPL-2").Os(0x20)), true},
        {"LHARK's data at level 2",
         Reheaded("lhark04d/lh7.lzh", HeaderBuilder::Level2().Os(0x20).Extended(0x01, "GPL-2")),
         false},
        {"LHARK's data at level 0",
         Reheaded("lhark04d/lh7.lzh", HeaderBuilder::Level0("GPL-2").Os(0x20)), false},
        {"LHARK's data, OS id M",
         Reheaded("lhark04d/lh7.lzh", HeaderBuilder::Level1("GPL-2").Os('M')), false},
        {"LHARK's data, OS id 0",
         Reheaded("lhark04d/lh7.lzh", HeaderBuilder::Level1("GPL-2").Os(0)), false},
        {"LHa for UNIX's -lh7-, LHARK's header",
         Reheaded("lha_unix114i/h1_lh7.lzh", HeaderBuilder::Level1("gpl-2").Os(0x20)), false},
        {"LHa for UNIX's -lh7-, level 2",
         Reheaded("lha_unix114i/h1_lh7.lzh",
                  HeaderBuilder::Level2().Os(0x20).Extended(0x01, "gpl-2")),
         true},
        {"LHa for UNIX's -lh7-, level 1",
         Reheaded("lha_unix114i/h1_lh7.lzh", HeaderBuilder::Level1("gpl-2").Os('U')), true},
    };
    SetErrorInfo(0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), c.archive), S_OK);
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), 1);
        EXPECT_EQ(MethodOf(file.Get()), "-lh7-");
        Bytes content;
        const HRESULT hr = UnpackOf(file.Get(), content);
        if (c.unpacks) {
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(TakeError().description, "CRC error on compressed data");
        }
    }
}

// PMarc's comments: the sample's, and one built to look like a Unix extension, which
// must not change the member's name or time.
TEST(MethodSamples, PmarcCommentsAreNoOsArea) {
    ComPtr<ILHAArchive> sample = Loaded("pmarc2/comment.pma");
    Bytes content;
    ASSERT_EQ(UnpackOf(EntryAt(sample.Get(), 1).Get(), content), S_OK);
    Bytes hello = BytesOf("hello world\n");
    hello.resize(128, 0);
    EXPECT_EQ(content, hello);

    const Bytes stored = BytesOf("stored by PMarc\x1a\x1a");
    const std::string comment = "Unix time and mode follow";
    Bytes member = HeaderBuilder::Level0("NOTE.TXT")
                       .Method("-pm0-")
                       .Stamp(0x28210000)
                       .Packed(static_cast<uint32_t>(stored.size()))
                       .Original(static_cast<uint32_t>(stored.size()))
                       .Crc(ReferenceCrc16(stored))
                       .Os(comment[0])
                       .OsExtension(Bytes(comment.begin() + 1, comment.end()))
                       .Build();
    member.insert(member.end(), stored.begin(), stored.end());
    Bytes padded = ArchiveOf({member});
    padded.resize(128, 0x1A);
    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), padded), S_OK);
    ASSERT_EQ(CountOf(archive.Get()), 1);
    ComPtr<ILHAFile> file = EntryAt(archive.Get(), 1);
    EXPECT_EQ(NameOf(file.Get()), "note.txt");
    EXPECT_EQ(DateOf(file.Get()), "2000-01-01 00:00:00");
    ASSERT_EQ(UnpackOf(file.Get(), content), S_OK);
    EXPECT_EQ(content, stored);
}

}  // namespace
}  // namespace corvane
