// Member headers in the forms real LHA tools write beyond the plain short ones: LHa for
// UNIX's whole paths with 0xFF separators in level-0 and level-1 names, length bytes
// above 100, level-2 headers longer than 100 and 255 bytes, names longer than 255 bytes,
// the level-2 headers of LHA for OS-9/68k (their length two bytes short) and level-3
// headers (LHA for OS/2). Each is built from its byte layout, loaded through LHAArchive
// between two plain members, listed, looked up with FindFile and unpacked; the peers list
// the same archives. Hostile variants fail the scan after the members before them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "support/peers.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using namespace test;

// Shift-JIS: 表示 / ソフト / 能力.txt, each part with a character whose second byte is 0x5C.
const char kHyouji[] = "\x95\x5C\x8E\xA6";
const char kSofuto[] = "\x83\x5C\x83\x74\x83\x67";
const char kNouryoku[] = "\x94\x5C\x97\xCD.txt";

struct Form {
    std::string what;
    uint32_t codePage;
    HeaderBuilder header;
    std::string name;    // as FileName reports it, in UTF-8
    size_t headerBytes;  // the header's own length where the form is about it, else 0
    bool ffSeparators;   // the stored name holds 0xFF separators
    std::string method = "-lh0-";
};

HeaderBuilder UnixLevel0(const std::string& name) {
    return HeaderBuilder::Level0(name).Os('U').OsExtension(Bytes(11, 0));
}

// Folders "directory_name_00/" to "directory_name_NN/", 18 bytes each.
std::string LongPath(size_t folders) {
    std::string path;
    for (size_t i = 0; i < folders; ++i)
        path += "directory_name_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/";
    return path;
}

std::string WithFf(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\xff';
    }
    return path;
}

std::vector<Form> Forms() {
    const std::string sjis = std::string(kHyouji) + "\xff" + kSofuto + "\xff" + kNouryoku;
    const std::string sjisUtf8 = "表示/ソフト/能力.txt";
    const std::string name300(300, 'n');
    std::vector<Form> forms = {
        {"0xFF, level 0, 'U', 1252", 1252, UnixLevel0(WithFf("src/lib/main.c")), "src/lib/main.c",
         0, true},
        {"0xFF, level 0, 'U', 932", 932, UnixLevel0(sjis), sjisUtf8, 0, true},
        {"0xFF, level 0, 'M', 1252", 1252, HeaderBuilder::Level0(WithFf("SRC/MAIN.C")).Os('M'),
         "src/main.c", 0, true},
        {"0xFF, level 0, 'M', 932", 932, HeaderBuilder::Level0(sjis).Os('M'), sjisUtf8, 0, true},
        {"0xFF, level 0, OS id 0, 932", 932, HeaderBuilder::Level0(sjis).Os('\0'), sjisUtf8, 0,
         true},
        {"0xFF, level 0, OS id 0, 1252", 1252, HeaderBuilder::Level0(WithFf("Src/Main.c")).Os('\0'),
         "Src/Main.c", 0, true},
        {"0xFF, level 1, 'U', 1252", 1252, HeaderBuilder::Level1(WithFf("src/lib/main.c")).Os('U'),
         "src/lib/main.c", 0, true},
        {"0xFF, level 1, 'U', 932", 932, HeaderBuilder::Level1(sjis).Os('U'), sjisUtf8, 0, true},
        {"0xFF, level 1, 'M', 932", 932, HeaderBuilder::Level1(sjis).Os('M'), sjisUtf8, 0, true},
        {"0xFF, level 1, 'M', 1252", 1252, HeaderBuilder::Level1(WithFf("SRC/MAIN.C")).Os('M'),
         "src/main.c", 0, true},
        {"0xFF, level 1, OS id 0, 1252", 1252, HeaderBuilder::Level1(WithFf("Src/Main.c")).Os('\0'),
         "Src/Main.c", 0, true},
        {"level-0 length byte 101", 1252, UnixLevel0(std::string(67, 'a')), std::string(67, 'a'),
         103, false},
        {"level-0 length byte 125, a whole path", 1252, UnixLevel0(WithFf(LongPath(5) + "f")),
         LongPath(5) + "f", 127, true},
        {"level-0 length byte 255", 1252, UnixLevel0(std::string(221, 'b')), std::string(221, 'b'),
         257, false},
        {"level-1 length byte 101", 1252, HeaderBuilder::Level1(std::string(76, 'c')).Os('U'),
         std::string(76, 'c'), 103, false},
        {"level-1 length byte 255", 1252, HeaderBuilder::Level1(std::string(230, 'd')).Os('U'),
         std::string(230, 'd'), 257, false},
        {"level-2 header of 147 bytes", 1252,
         HeaderBuilder::Level2()
             .Os('U')
             .Extended(0x01, std::string(7, 'f'))
             .Extended(0x02, WithFf(LongPath(6))),
         LongPath(6) + std::string(7, 'f'), 147, false},
        {"level-2 header of 300 bytes", 1252,
         HeaderBuilder::Level2().Os('U').Extended(0x01, std::string(271, 'e')),
         std::string(271, 'e'), 300, false},
        {"level-2 header of 5000 bytes", 1252,
         HeaderBuilder::Level2().Os('U').Extended(0x01, "g").Extended(0x02, std::string(4967, 'h')),
         std::string(4967, 'h') + "/g", 5000, false},
        {"level-1 path of 260 bytes in a directory header", 1252,
         HeaderBuilder::Level1("file.txt").Os('U').Extended(0x02, WithFf(LongPath(14))),
         LongPath(14) + "file.txt", 0, false},
        {"level-1 name of 300 bytes", 1252,
         HeaderBuilder::Level1("").Os('U').Extended(0x01, name300), name300, 0, false},
        {"level-2 name of 300 bytes", 1252, HeaderBuilder::Level2().Os('U').Extended(0x01, name300),
         name300, 0, false},
        {"level-2 header of LHA for OS-9/68k", 1252,
         HeaderBuilder::Level2()
             .Os('K')
             .Extended(0x01, "file.txt")
             .Extended(0x02, "dir\xff")
             .LengthShortBy(2),
         "dir/file.txt", 0, false},
        {"level-3 file", 1252,
         HeaderBuilder::Level3()
             .Os('U')
             .Extended(0x01, "file.txt")
             .Extended(0x02, "dir\xffsub\xff"),
         "dir/sub/file.txt", 0, false},
        {"level-3 directory", 1252,
         HeaderBuilder::Level3().Os('U').Extended(0x02, "dir\xffsub\xff"), "dir/sub/", 0, false,
         "-lhd-"},
        {"level-3 long name", 1252,
         HeaderBuilder::Level3()
             .Os('U')
             .Extended(0x01, name300)
             .Extended(0x02, WithFf(LongPath(14))),
         LongPath(14) + name300, 0, false},
    };
    for (Form& form : forms) form.header.Stamp(form.header.Level() >= 2 ? 946684800 : 0x28210000);
    return forms;
}

// What form i holds: nothing for a directory.
Bytes Content(const Form& form, size_t i) {
    if (form.method == "-lhd-") return {};
    return BytesOf("content of form " + std::to_string(i) + "\n");
}

Bytes FormArchive(const Form& form, size_t i) {
    const Bytes content = Content(form, i);
    HeaderBuilder header = form.header;
    Bytes member = header.Method(form.method)
                       .Packed(static_cast<uint32_t>(content.size()))
                       .Original(static_cast<uint32_t>(content.size()))
                       .Crc(ReferenceCrc16(content))
                       .Build();
    member.insert(member.end(), content.begin(), content.end());
    return ArchiveOf({StoredMember("before.txt", "b"), member, StoredMember("after.txt", "a")});
}

ComPtr<ILHAFile> Found(ILHAArchive* archive, const std::string& utf8Name) {
    Variant wanted, item;
    wanted.vt = VT_BSTR;
    const std::u16string wide = NarrowToWide(utf8Name, CP_UTF8);
    wanted.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    ComPtr<ILHAFile> file;
    if (archive->get_FindFile(&wanted, &item) == S_OK && item.vt == VT_DISPATCH)
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

TEST(HeaderForms, EachFormListsLooksUpAndUnpacks) {
    const std::vector<Form> forms = Forms();
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form& form = forms[i];
        SCOPED_TRACE(form.what);
        if (form.headerBytes != 0) {
            EXPECT_EQ(form.header.Build().size(), form.headerBytes);
        }
        ThreadCodePage codePage(form.codePage);
        ComPtr<ILHAArchive> archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), FormArchive(form, i)), S_OK) << TakeError().description;
        ASSERT_EQ(CountOf(archive.Get()), 3);
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), 2);
        EXPECT_EQ(NameOf(file.Get()), form.name);
        EXPECT_EQ(MethodOf(file.Get()), form.method);
        EXPECT_EQ(OriginalSizeOf(file.Get()), static_cast<LONG>(Content(form, i).size()));
        EXPECT_EQ(PackedSizeOf(file.Get()), static_cast<LONG>(Content(form, i).size()));
        Bytes content;
        EXPECT_EQ(UnpackOf(file.Get(), content), S_OK);
        EXPECT_EQ(content, Content(form, i));
        // 2000-01-01 00:00:00 whether the stamp is MS-DOS or Unix time.
        Variant date;
        ASSERT_EQ(file->get_DateStamp(&date), S_OK);
        EXPECT_EQ(date.date, 36526.0);

        ComPtr<ILHAFile> found = Found(archive.Get(), form.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found.Get(), file.Get());
        // The member after it was found where the header ended.
        EXPECT_EQ(NameOf(EntryAt(archive.Get(), 3).Get()), "after.txt");
    }
}

TEST(HeaderForms, HostileVariantsFailTheScanAfterEarlierMembers) {
    const Bytes level2 = StoredMember(HeaderBuilder::Level2().Os('U').Extended(0x01, "f"), "data");
    const Bytes level3 = StoredMember(HeaderBuilder::Level3().Os('U').Extended(0x01, "f"), "data");
    struct Case {
        const char* what;
        Bytes member;
    };
    const Case cases[] = {
        {"level-2 length past the end", Patched(level2, 0, {0x10, 0x30})},
        {"level-2 extended header past the length", Patched(level2, 24, {0x40, 0x00})},
        {"level-3 word size 2", Patched(level3, 0, {0x02, 0x00})},
        {"level-3 word size 8", Patched(level3, 0, {0x08, 0x00})},
        {"level-3 length past the end", Patched(level3, 24, {0x00, 0x10, 0x00, 0x00})},
        {"level-3 extended-header size past the end",
         Patched(level3, 28, {0x00, 0x02, 0x00, 0x00})},
        {"level-0 length byte 200 without a method", Patched(StoredMember("x", ""), 0, {200})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ILHAArchive> archive = NewArchive();
        EXPECT_EQ(Load(archive.Get(), ArchiveOf({StoredMember("first.txt", "1"), c.member})),
                  E_FAIL);
        EXPECT_EQ(TakeError().description, "LHA Scan failed");
        EXPECT_EQ(LastErrorOf(archive.Get()), "LHA Scan failed");
        EXPECT_EQ(CountOf(archive.Get()), 1);
    }
}

TEST(HeaderForms, TrailingBytesAfterTheLastMemberStillFailTheScan) {
    // Bytes that are no header, whatever their first byte: text, a block of 0xFF, bytes
    // that pass for a level byte of 0, 1 or 2, and random bytes.
    std::vector<Bytes> trailers = {BytesOf("This file was written on a Tuesday, and then padded."),
                                   Bytes(512, 0xFF), Bytes(300, 0x02), Bytes(300, 0x01),
                                   Bytes(300, 0xE5)};
    uint32_t seed = 12345;
    for (int n = 0; n < 200; ++n) {
        Bytes random(64 + n);
        for (uint8_t& b : random) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>(seed >> 16);
        }
        if (random[0] == 0 || (random[0] >= 10 && random[0] <= 100)) random[0] = 0xC8;
        trailers.push_back(random);
    }
    for (const Bytes& trailer : trailers) {
        SCOPED_TRACE(testing::Message() << "first byte " << int(trailer[0]));
        Bytes input = ArchiveOf({StoredMember("one.txt", "1")}, false);
        input.insert(input.end(), trailer.begin(), trailer.end());
        ComPtr<ILHAArchive> archive = NewArchive();
        EXPECT_EQ(Load(archive.Get(), input), E_FAIL);
        EXPECT_EQ(TakeError().description, "LHA Scan failed");
        EXPECT_EQ(CountOf(archive.Get()), 1);
    }
}

// Names as `lsar` lists them, one a line after the archive's own line.
std::vector<std::string> LsarNames(const std::string& path, const char* encoding) {
    std::vector<std::string> names;
    std::istringstream lines(CommandOutput(std::string("lsar -e ") + encoding + " '" + path + "'"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) names.push_back(line);
    return names;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// lhasa checks the level-3 and OS-9 layouts, sizes and CRCs; it shows 0xFF in a level-0
// or level-1 name as it stands, so for those forms unar's lsar, which reads them as LHa
// for UNIX means them, is the reference for the name.
TEST(HeaderForms, PeersListEachFormAsWeDo) {
    CORVANE_NEED_PEER("lhasa");
    CORVANE_NEED_PEER("lsar");
    const std::vector<Form> forms = Forms();
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form& form = forms[i];
        SCOPED_TRACE(form.what);
        const ScratchDirectory scratch;
        const std::string path = scratch.Write("form.lzh", FormArchive(form, i));
        const std::vector<LhasaRow> rows = LhasaListing(path);
        ASSERT_EQ(rows.size(), 3u);
        const LhasaRow& row = rows[1];
        EXPECT_EQ(row.method, form.method);
        EXPECT_EQ(row.packed, static_cast<long>(Content(form, i).size()));
        EXPECT_EQ(row.original, static_cast<long>(Content(form, i).size()));
        EXPECT_EQ(row.crc, Hex4(ReferenceCrc16(Content(form, i))));
        EXPECT_EQ(rows[2].name, "after.txt");
        if (!form.ffSeparators && form.codePage == 1252) {
            EXPECT_EQ(row.name, form.name);
        }

        if (form.header.OsId() == 'K') continue;  // lsar refuses OS-9 headers
        const std::vector<std::string> names =
            LsarNames(path, form.codePage == 932 ? "shift_jis" : "windows-1252");
        ASSERT_EQ(names.size(), 3u);
        // lsar keeps the letter case of MS-DOS names; this component folds them.
        EXPECT_EQ(form.header.OsId() == 'M' ? AsciiLower(names[1]) : names[1], form.name);
    }
}

}  // namespace
}  // namespace corvane
