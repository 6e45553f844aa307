#include "format/header_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/header_builder.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using test::HeaderBuilder;
using test::Patched;
using Bytes = std::vector<uint8_t>;

struct ReadResult {
    bool ok;
    LHAHeader header;
    uint64_t position;  // where the source stands afterwards
};

ReadResult Read(const Bytes& bytes) {
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    ReadResult result{};
    result.ok = ReadHeader(file, result.header);
    result.position = file.GetPosition();
    return result;
}

Bytes WithPacked(Bytes header, const std::string& packed) {
    header.insert(header.end(), packed.begin(), packed.end());
    return header;
}

TEST(ReadHeader, EndMarkIsToldApartFromAnEmptySource) {
    const ReadResult end = Read({0x00, 0x41});
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(end.header.headerSize, kEndOfArchiveMark);

    const ReadResult empty = Read({});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.header.headerSize, 0);
}

TEST(ReadHeader, LengthBytesFromTheFixedMinimumTo255) {
    // Zeros after the length byte: a level-0 header with an empty name and no method,
    // damaged at every length (trailing bytes after the last member end the scan with a
    // failure). With a method identifier and its checksum, lengths below 20 leave no room
    // for the fixed fields, and 20 on are headers.
    struct Case {
        uint8_t length;
        bool ok;
    };
    for (const Case c : {Case{9, false}, Case{10, false}, Case{19, false}, Case{20, true},
                         Case{100, true}, Case{101, true}, Case{255, true}}) {
        Bytes bytes(300, 0);
        bytes[0] = c.length;
        EXPECT_FALSE(Read(bytes).ok) << int(c.length);
        std::memcpy(bytes.data() + 2, "-lh0-", 5);
        bytes[1] = static_cast<uint8_t>('-' + 'l' + 'h' + '0' + '-');
        EXPECT_EQ(Read(bytes).ok, c.ok) << int(c.length);
    }

    // The same lengths with a method identifier, at levels 0 and 1: the name fills the
    // header (level 0: L = N + 23 with CRC and OS id; level 1: L = N + 25).
    for (uint32_t length : {99u, 100u, 101u, 132u, 255u}) {
        for (int level = 0; level <= 1; ++level) {
            SCOPED_TRACE(testing::Message() << "length " << length << " level " << level);
            const std::string name(length - (level == 0 ? 23 : 25), 'n');
            const Bytes header = level == 0 ? HeaderBuilder::Level0(name).Os('U').Build()
                                            : HeaderBuilder::Level1(name).Os('U').Build();
            ASSERT_EQ(header[0], length);
            const ReadResult r = Read(WithPacked(header, "rest"));
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.header.name, name);
            EXPECT_EQ(r.header.level, level);
            EXPECT_EQ(r.header.headerSize, length);
            EXPECT_EQ(r.position, header.size());

            Bytes noMethod = header;
            noMethod[6] = ' ';  // "-lh0 " is no method identifier, at any length
            noMethod[1] = static_cast<uint8_t>(noMethod[1] - '-' + ' ');  // checksum kept
            EXPECT_FALSE(Read(noMethod).ok);
        }
    }
}

TEST(ReadHeader, LevelZeroFieldsAndPosition) {
    const Bytes header = HeaderBuilder::Level0("HELLO.TXT")
                             .Method("-lh5-")
                             .Packed(3)
                             .Original(7)
                             .Stamp(0x28210000)
                             .Attribute(0x21)
                             .Crc(0xBEEF)
                             .Build();
    const ReadResult r = Read(WithPacked(header, "abc"));
    ASSERT_TRUE(r.ok);
    EXPECT_STREQ(r.header.methodId, "-lh5-");
    EXPECT_EQ(r.header.packedSize, 3u);
    EXPECT_EQ(r.header.originalSize, 7u);
    EXPECT_EQ(r.header.timeStamp, 0x28210000u);
    EXPECT_EQ(r.header.attribute, 0x21);
    EXPECT_EQ(r.header.level, 0);
    EXPECT_EQ(r.header.crcPresent, 1);
    EXPECT_EQ(r.header.crc, 0xBEEF);
    EXPECT_EQ(r.header.osId, 'M');
    EXPECT_EQ(r.header.name, "hello.txt");
    EXPECT_EQ(r.header.unixTime, 946684800);
    EXPECT_EQ(r.header.unixPermissions, 0x81B6);
    EXPECT_EQ(r.header.headerSize, header[0]);
    EXPECT_EQ(r.position, header.size());  // on the first packed byte
}

TEST(ReadHeader, LevelZeroCrcAndOsPresence) {
    // L = N + 20: no CRC; L = N + 21: one stray byte, rejected; L = N + 22: CRC, no OS id.
    const ReadResult noCrc = Read(HeaderBuilder::Level0("A").NoCrc().Build());
    ASSERT_TRUE(noCrc.ok);
    EXPECT_EQ(noCrc.header.crcPresent, 0);
    EXPECT_EQ(noCrc.header.osId, 0);

    Bytes stray = HeaderBuilder::Level0("A").NoCrc().Build();
    stray.push_back(0x12);
    stray[0] = static_cast<uint8_t>(stray[0] + 1);
    EXPECT_FALSE(Read(stray).ok);

    const ReadResult crcOnly = Read(HeaderBuilder::Level0("A").Crc(0x1234).NoOs().Build());
    ASSERT_TRUE(crcOnly.ok);
    EXPECT_EQ(crcOnly.header.crcPresent, 1);
    EXPECT_EQ(crcOnly.header.crc, 0x1234);
    EXPECT_EQ(crcOnly.header.osId, 0);
}

TEST(ReadHeader, LevelZeroUnixExtension) {
    const Bytes extension = {0x01,                    // minor version
                             0x80, 0x43, 0x6D, 0x38,  // Unix time 0x386D4380
                             0xA4, 0x81,              // mode 0100644
                             0xE8, 0x03,              // user 1000
                             0x64, 0x00};             // group 100
    const ReadResult full = Read(HeaderBuilder::Level0("Dir\\README.TXT")
                                     .Os('U')
                                     .Stamp(0x28210000)
                                     .OsExtension(extension)
                                     .Build());
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.header.osId, 'U');
    EXPECT_EQ(full.header.unixExtensionVersion, 1);
    EXPECT_EQ(full.header.unixTime, 0x386D4380);
    EXPECT_EQ(full.header.unixPermissions, 0x81A4);
    EXPECT_EQ(full.header.unixUserId, 1000);
    EXPECT_EQ(full.header.unixGroupId, 100);
    EXPECT_EQ(full.header.name, "Dir\\README.TXT");  // kept exactly as stored

    const ReadResult shortExtension =
        Read(HeaderBuilder::Level0("Dir\\README.TXT")
                 .Os('U')
                 .OsExtension(Bytes(extension.begin(), extension.end() - 1))
                 .Build());
    ASSERT_TRUE(shortExtension.ok);
    EXPECT_EQ(shortExtension.header.osId, 0);
    EXPECT_EQ(shortExtension.header.name, "Dir/README.TXT");  // generic rules
}

TEST(ReadHeader, LevelOneDirectoryAndPackedSize) {
    const Bytes header =
        HeaderBuilder::Level1("MAIN.C").Os('M').Packed(100).Extended(0x02, "SRC\xff").Build();
    const ReadResult r = Read(header);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.name, "src/main.c");
    EXPECT_EQ(r.header.packedSize, 100u);  // the stored value less the 7 extended bytes
    EXPECT_EQ(r.header.headerSize, (25 + 6 + 7) & 0xFF);
    EXPECT_EQ(r.position, header.size());
}

TEST(ReadHeader, LevelOneExtendedHeadersByOperatingSystem) {
    // 0x40 under 'U' is skipped by its size and the next header is still read.
    const ReadResult unix = Read(HeaderBuilder::Level1("f")
                                     .Os('U')
                                     .Extended(0x40, Bytes{0x07, 0x00})
                                     .Extended(0x50, Bytes{0xED, 0x41})
                                     .Extended(0x51, Bytes{0x05, 0x00, 0x06, 0x00})
                                     .Build());
    ASSERT_TRUE(unix.ok);
    EXPECT_EQ(unix.header.attribute, 0x20);
    EXPECT_EQ(unix.header.unixPermissions, 0x41ED);
    EXPECT_EQ(unix.header.unixGroupId, 5);
    EXPECT_EQ(unix.header.unixUserId, 6);
    EXPECT_EQ(unix.header.unixTime, 0);  // no 0x54 header

    const ReadResult dos =
        Read(HeaderBuilder::Level1("f").Os('M').Extended(0x40, Bytes{0x07, 0x00}).Build());
    ASSERT_TRUE(dos.ok);
    EXPECT_EQ(dos.header.attribute, 0x07);
}

TEST(ReadHeader, LevelTwoNameTimeAndLimits) {
    const Bytes header = HeaderBuilder::Level2()
                             .Os('U')
                             .Stamp(0x386D4380)
                             .Extended(0x01, "name.txt")
                             .Extended(0x02,
                                       "a\xff"
                                       "b\xff")
                             .Extended(0x54, Bytes{0x01, 0x00, 0x00, 0x00})
                             .Build();
    const ReadResult r = Read(header);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.level, 2);
    EXPECT_EQ(r.header.name, "a/b/name.txt");
    EXPECT_EQ(r.header.unixTime, 1);  // the 0x54 header wins over the base stamp
    EXPECT_EQ(r.position, header.size());

    Bytes tooLong = header;
    tooLong[1] = 1;  // a total length 256 bytes past the end of the input
    EXPECT_FALSE(Read(tooLong).ok);

    Bytes overrun = header;
    overrun[24] = 0x40;  // the first extended header claims more than the total length
    EXPECT_FALSE(Read(overrun).ok);
}

TEST(ReadHeader, ShortExtendedHeadersAndLevelThreeAreRejected) {
    Bytes tiny = HeaderBuilder::Level1("f").Extended(0x01, "").Build();
    tiny[tiny.size() - 5] = 2;  // size field below 3
    EXPECT_FALSE(Read(tiny).ok);

    Bytes cut = HeaderBuilder::Level1("f").Extended(0x01, "longer name").Build();
    cut.resize(cut.size() - 4);  // the extended header runs past the data
    EXPECT_FALSE(Read(cut).ok);

    Bytes level3 = HeaderBuilder::Level0("f").Build();
    level3[20] = 3;
    EXPECT_FALSE(Read(level3).ok);
}

TEST(ReadHeader, LongNamesAndDirectoriesAreKeptWhole) {
    const std::string longName(300, 'n');
    const std::string longDirectory(1200, 'd');
    const std::string joined = longDirectory + "/" + longName;
    const ReadResult level1 = Read(HeaderBuilder::Level1("x")
                                       .Os('U')
                                       .Extended(0x01, longName)
                                       .Extended(0x02, longDirectory)
                                       .Build());
    ASSERT_TRUE(level1.ok);
    EXPECT_EQ(level1.header.name, joined);

    const ReadResult level2 = Read(HeaderBuilder::Level2()
                                       .Os('U')
                                       .Extended(0x01, longName)
                                       .Extended(0x02, longDirectory)
                                       .Build());
    ASSERT_TRUE(level2.ok);
    EXPECT_EQ(level2.header.name, joined);

    // Level-1 extended headers of more than 4 KiB in all, and a level-2 header as long as
    // a 16-bit length goes: a directory and a name of nearly 32 KiB each.
    const std::string huge(32750, 'h');
    const ReadResult big1 =
        Read(HeaderBuilder::Level1("x").Os('U').Extended(0x01, huge).Extended(0x02, huge).Build());
    ASSERT_TRUE(big1.ok);
    EXPECT_EQ(big1.header.name, huge + "/" + huge);
    const Bytes longest =
        HeaderBuilder::Level2().Os('U').Extended(0x01, huge).Extended(0x02, huge + "x").Build();
    ASSERT_EQ(longest.size(), 65533u);
    const ReadResult big2 = Read(longest);
    ASSERT_TRUE(big2.ok);
    EXPECT_EQ(big2.header.name, huge + "x/" + huge);
    EXPECT_EQ(big2.position, longest.size());

    // A name ends at its first NUL, as a stored C string does.
    const ReadResult nul =
        Read(HeaderBuilder::Level2().Os('U').Extended(0x01, std::string("ab\0cd", 5)).Build());
    ASSERT_TRUE(nul.ok);
    EXPECT_EQ(nul.header.name, "ab");
}

TEST(ReadHeader, NameRulesByOperatingSystem) {
    struct Case {
        char os;
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {'M', "README.TXT", "readme.txt"}, {'M', "DIR\\Ab", "dir/ab"},
        {'X', "README.TXT", "readme.txt"}, {'X', "ReadMe.TXT", "ReadMe.TXT"},
        {'X', "DIR\\Ab", "DIR/Ab"},        {'m', "a/b:c", "a:b/c"},
        {'H', "DIR\\FILE", "DIR\\FILE"},   {'U', "DIR\\FILE", "DIR\\FILE"},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(HeaderBuilder::Level1(c.stored).Os(c.os).Build());
        ASSERT_TRUE(r.ok) << c.stored;
        EXPECT_EQ(r.header.name, c.expected) << c.os << " " << c.stored;
    }
}

TEST(ReadHeader, DirectoryPartIsJoinedWithOneSeparator) {
    struct Case {
        char os;
        const char* directory;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        // Amiga LhA leaves the separator after the last folder out.
        {'A', "subdir\xffsubdir2", "hello.txt", "subdir/subdir2/hello.txt"},
        {'\0', "subdir\xffsubdir2", "hello.txt", "subdir/subdir2/hello.txt"},
        {'U', "subdir", "hello.txt", "subdir/hello.txt"},
        // A directory member (empty name) ends in '/' either way, as Unix LHA writes one.
        {'A', "subdir", "", "subdir/"},
        // A directory part that ends in a separator is joined as it stands.
        {'A', "subdir\xffsubdir2\xff", "hello.txt", "subdir/subdir2/hello.txt"},
        {'U', "a\\b/", "c", "a/b/c"},
        // MacLHA: the stored name's own '/' is a character of the file name, while the
        // directory header's separators stay separators.
        {'m', "subdir\xffsubdir2\xff", "hello.txt", "subdir/subdir2/hello.txt"},
        {'m', "subdir\xffsubdir2", "hello.txt", "subdir/subdir2/hello.txt"},
        {'m', "d\xff", "a/b:c", "d/a:b/c"},
    };
    for (const Case& c : cases) {
        const ReadResult r =
            Read(HeaderBuilder::Level1(c.name).Os(c.os).Extended(0x02, c.directory).Build());
        ASSERT_TRUE(r.ok) << c.expected;
        EXPECT_EQ(r.header.name, c.expected) << "os " << c.os;
    }

    // The 0x01 name of a level-2 Macintosh header is exchanged the same way.
    const ReadResult level2 =
        Read(HeaderBuilder::Level2().Os('m').Extended(0x02, "x\xff").Extended(0x01, "a/b").Build());
    ASSERT_TRUE(level2.ok);
    EXPECT_EQ(level2.header.name, "x/a:b");

    // However long the directory part, the separator and the whole name follow it.
    const ReadResult full =
        Read(HeaderBuilder::Level1("name").Os('U').Extended(0x02, std::string(254, 'd')).Build());
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.header.name, std::string(254, 'd') + "/name");
}

TEST(ReadHeader, NameRulesStepOverDoubleByteCharacters) {
    // 0x95 0x5C is the kanji for "table" and 0x83 0x41 katakana "a" in Shift-JIS: their
    // second bytes look like '\\' and 'A' to a byte-by-byte rule.
    struct Case {
        uint32_t codePage;
        char os;
        std::string directory;
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {932, 'M', "", "\x95\x5C.TXT", "\x95\x5C.txt"},
        {1252, 'M', "", "\x95\x5C.TXT", "\x95/.txt"},
        {CP_UTF8, 'M', "", "\x95\x5C.TXT", "\x95/.txt"},
        {932, 'X', "",
         "\x83\x41"
         "B",
         "\x83\x41"
         "b"},
        {1252, 'X', "",
         "\x83\x41"
         "B",
         "\x83"
         "ab"},
        // A trail byte 'a' is no lower-case letter, so the rest is still folded.
        {932, 'X', "", "\x83\x61X\\Y", "\x83\x61x/y"},
        {1252, 'X', "", "\x83\x61X\\Y", "\x83\x61X/Y"},
        // The directory header's own separators, next to a kanji ending in 0x5C.
        {932, 'U', "\x95\x5C\xff\x95\x5C", "a", "\x95\x5C/\x95\x5C/a"},
        {1252, 'U', "\x95\x5C\xff\x95\x5C", "a", "\x95//\x95/a"},  // ends in a separator
    };
    for (const Case& c : cases) {
        test::ThreadCodePage codePage(c.codePage);
        HeaderBuilder builder = HeaderBuilder::Level1(c.stored).Os(c.os);
        if (!c.directory.empty()) builder.Extended(0x02, c.directory);
        const ReadResult r = Read(builder.Build());
        ASSERT_TRUE(r.ok) << c.stored;
        EXPECT_EQ(r.header.name, c.expected) << c.codePage << " " << c.stored;
    }
}

TEST(ReadHeader, FfIsASeparatorInLevelZeroAndOneNames) {
    // LHa for UNIX writes the whole path into the name with 0xFF between the parts.
    // 0xFF never belongs to a double-byte character, so it is a separator in every code
    // page and under every OS id; in a Macintosh name it becomes one after the ':'/'/'
    // exchange. A level-2 name keeps it (the directory header carries the path there).
    const Bytes unixExtension(11, 0);
    struct Case {
        uint32_t codePage;
        int level;
        char os;
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {1252, 0, 'U', "src\xfflib\xffmain.c", "src/lib/main.c"},
        {932, 0, 'U', "\x95\x5C\xff\x83\x41.txt", "\x95\x5C/\x83\x41.txt"},
        {1252, 1, 'U', "src\xfflib\xffmain.c", "src/lib/main.c"},
        {1252, 0, 'M', "SRC\xffMAIN.C", "src/main.c"},
        {932, 1, 'M', "\x95\x5C\xff\x83\x41.TXT", "\x95\x5C/\x83\x41.txt"},
        {1252, 1, 'M', "\x95\x5C\xff\x83\x41.TXT", "\x95//\x83\x61.txt"},
        {1252, 0, '\0',
         "DIR\xff"
         "FILE.TXT",
         "dir/file.txt"},
        {932, 1, '\0',
         "Dir\xff\x83\x41"
         "B",
         "Dir/\x83\x41"
         "B"},
        {1252, 1, 'm',
         "a/b\xff"
         "c:d",
         "a:b/c/d"},
        {CP_UTF8, 0, 'U', "\xe8\xa1\xa8\xff\xe8\xa1\xa8", "\xe8\xa1\xa8/\xe8\xa1\xa8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " level " << c.level << " os " << c.os);
        test::ThreadCodePage codePage(c.codePage);
        HeaderBuilder builder =
            c.level == 0 ? HeaderBuilder::Level0(c.stored) : HeaderBuilder::Level1(c.stored);
        builder.Os(c.os);
        if (c.level == 0 && c.os == 'U') builder.OsExtension(unixExtension);
        const ReadResult r = Read(builder.Build());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.header.name, c.expected);
    }

    // Also in a level-1 0x01 name, but not in a level-2 one.
    const ReadResult level1 = Read(HeaderBuilder::Level1("")
                                       .Os('U')
                                       .Extended(0x01,
                                                 "a\xff"
                                                 "b")
                                       .Build());
    ASSERT_TRUE(level1.ok);
    EXPECT_EQ(level1.header.name, "a/b");
    const ReadResult level2 = Read(HeaderBuilder::Level2()
                                       .Os('U')
                                       .Extended(0x01,
                                                 "a\xff"
                                                 "b")
                                       .Build());
    ASSERT_TRUE(level2.ok);
    EXPECT_EQ(level2.header.name,
              "a\xff"
              "b");
}

// A level-2 header of exactly `total` bytes: a name and a directory that fills the rest.
Bytes LevelTwoHeaderOf(uint32_t total, const std::string& name) {
    const uint32_t fixed = 24 + 3 + static_cast<uint32_t>(name.size()) + 3 + 2;
    return HeaderBuilder::Level2()
        .Os('U')
        .Packed(4)
        .Extended(0x01, name)
        .Extended(0x02, std::string(total - fixed, 'd'))
        .Build();
}

TEST(ReadHeader, LevelTwoLengthsUpToWhatTheInputHolds) {
    // 147: the low byte alone is above 100; 261 and 266: low bytes 5 and 10; 300 and
    // 5000: more than 255; 65535: the largest.
    for (uint32_t total : {41u, 100u, 147u, 261u, 266u, 300u, 5000u, 65535u}) {
        SCOPED_TRACE(total);
        const Bytes header = LevelTwoHeaderOf(total, "file.txt");
        ASSERT_EQ(header.size(), total);
        const ReadResult r = Read(WithPacked(header, "data"));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.header.level, 2);
        EXPECT_EQ(r.header.name, std::string(total - 40, 'd') + "/file.txt");
        EXPECT_EQ(r.header.packedSize, 4u);
        EXPECT_EQ(r.header.headerSize, total & 0xFF);
        EXPECT_EQ(r.position, total);

        // One byte of the header missing from the input.
        EXPECT_FALSE(Read(Bytes(header.begin(), header.end() - 1)).ok);
        // At every length a header needs a method identifier.
        Bytes noMethod = header;
        noMethod[2] = 'x';
        EXPECT_FALSE(Read(noMethod).ok);
    }

    // A 300-byte name in a level-2 header.
    const std::string name(300, 'n');
    const ReadResult longName = Read(HeaderBuilder::Level2().Os('U').Extended(0x01, name).Build());
    ASSERT_TRUE(longName.ok);
    EXPECT_EQ(longName.header.name, name);
}

TEST(ReadHeader, OsNineLevelTwoLengthIsTwoBytesShort) {
    const Bytes header = HeaderBuilder::Level2()
                             .Os('K')
                             .Stamp(0x386D4380)
                             .Packed(3)
                             .Extended(0x01, "file.txt")
                             .Extended(0x02, "dir\xff")
                             .LengthShortBy(2)
                             .Build();
    const ReadResult r = Read(WithPacked(header, "abc"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.osId, 'K');
    EXPECT_EQ(r.header.name, "dir/file.txt");
    EXPECT_EQ(r.header.unixTime, 0x386D4380);
    EXPECT_EQ(r.position, header.size());  // the whole header, on the first packed byte

    // A long OS-9 header, and one whose two missing bytes are missing from the input too.
    const Bytes longer = HeaderBuilder::Level2()
                             .Os('K')
                             .Extended(0x01, std::string(200, 'k'))
                             .LengthShortBy(2)
                             .Build();
    const ReadResult rl = Read(longer);
    ASSERT_TRUE(rl.ok);
    EXPECT_EQ(rl.header.name, std::string(200, 'k'));
    EXPECT_FALSE(Read(Bytes(longer.begin(), longer.end() - 1)).ok);
}

TEST(ReadHeader, LevelThreeReadsAsLevelTwo) {
    // A file with a UNIX time, permissions and ids, a directory member and a long name.
    const Bytes file = HeaderBuilder::Level3()
                           .Method("-lh5-")
                           .Os('U')
                           .Packed(5)
                           .Original(9)
                           .Stamp(0x386D4380)
                           .Crc(0x1234)
                           .Extended(0x01, "file.txt")
                           .Extended(0x02, "dir\xffsub\xff")
                           .Extended(0x50, Bytes{0xA4, 0x81})
                           .Extended(0x51, Bytes{0x05, 0x00, 0x06, 0x00})
                           .Build();
    const ReadResult r = Read(WithPacked(file, "12345"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.level, 2);  // everything else treats it as a level-2 record
    EXPECT_STREQ(r.header.methodId, "-lh5-");
    EXPECT_EQ(r.header.packedSize, 5u);
    EXPECT_EQ(r.header.originalSize, 9u);
    EXPECT_EQ(r.header.timeStamp, 0x386D4380u);
    EXPECT_EQ(r.header.unixTime, 0x386D4380);
    EXPECT_EQ(r.header.crc, 0x1234);
    EXPECT_EQ(r.header.crcPresent, 1);
    EXPECT_EQ(r.header.osId, 'U');
    EXPECT_EQ(r.header.name, "dir/sub/file.txt");
    EXPECT_EQ(r.header.unixPermissions, 0x81A4);
    EXPECT_EQ(r.header.unixGroupId, 5);
    EXPECT_EQ(r.header.unixUserId, 6);
    EXPECT_EQ(r.position, file.size());

    const ReadResult directory =
        Read(HeaderBuilder::Level3().Method("-lhd-").Os('M').Extended(0x02, "SUB\xff").Build());
    ASSERT_TRUE(directory.ok);
    EXPECT_STREQ(directory.header.methodId, "-lhd-");
    EXPECT_EQ(directory.header.name, "sub/");

    // Level 3 is not held to 64 KiB.
    const std::string name(70000, 'n');
    const Bytes longName = HeaderBuilder::Level3().Os('U').Extended(0x01, name).Build();
    const ReadResult rl = Read(longName);
    ASSERT_TRUE(rl.ok);
    EXPECT_EQ(rl.header.name, name);
    EXPECT_EQ(rl.position, longName.size());
}

TEST(ReadHeader, HostileLengthsFailWithinTheInput) {
    const Bytes level2 =
        HeaderBuilder::Level2().Os('U').Extended(0x01, std::string(200, 'n')).Build();
    const Bytes level3 = HeaderBuilder::Level3().Os('U').Extended(0x01, "name").Build();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"level-2 length past the end", Patched(level2, 0, {0x01, 0x40})},
        {"level-2 length below its fixed part", Patched(level2, 0, {0x05, 0x00})},
        {"level-2 extended header past the length", Patched(level2, 24, {0xF0, 0x00})},
        {"level-2 extended header of 2 bytes", Patched(level2, 24, {0x02, 0x00})},
        {"level-3 word size 2", Patched(level3, 0, {0x02, 0x00})},
        {"level-3 word size 5", Patched(level3, 0, {0x05, 0x00})},
        {"level-3 word size 8", Patched(level3, 0, {0x08, 0x00})},
        {"level-3 word size 260", Patched(level3, 0, {0x04, 0x01})},
        {"level-3 length past the end", Patched(level3, 24, {0x00, 0x00, 0x01, 0x00})},
        {"level-3 length of 4 GiB", Patched(level3, 24, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"level-3 length below its fixed part", Patched(level3, 24, {0x1F, 0x00, 0x00, 0x00})},
        {"level-3 extended header past the end", Patched(level3, 28, {0x00, 0x01, 0x00, 0x00})},
        {"level-3 extended header of 4 GiB", Patched(level3, 28, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"level-3 extended header of 4 bytes", Patched(level3, 28, {0x04, 0x00, 0x00, 0x00})},
        {"level-3 without a method", Patched(level3, 2, {'?'})},
        {"level 4", Patched(level3, 20, {4})},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.header.headerSize, kEndOfArchiveMark) << c.what;
        EXPECT_LE(r.position, c.bytes.size()) << c.what;
    }
    // Intact, both read.
    EXPECT_TRUE(Read(level2).ok);
    EXPECT_TRUE(Read(level3).ok);

    // A failing header whose length byte is 255 is not taken for the end mark.
    Bytes failing = HeaderBuilder::Level0(std::string(232, 'n')).Build();
    ASSERT_EQ(failing[0], 255);
    failing[21] = 240;  // the name runs past the header
    const ReadResult r = Read(failing);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.header.headerSize, kEndOfArchiveMark);
}

// A damaged header is no member: a level-0/1 checksum or a level-2/3 header CRC that
// does not hold, or a method identifier that is not "-xxx-". Each case is a header
// followed by enough bytes for any length it claims.
TEST(ReadHeader, DamagedHeadersAreNoMembers) {
    const Bytes level0 = HeaderBuilder::Level0("a.txt").Method("-lh5-").Build();
    const Bytes level1 =
        HeaderBuilder::Level1("a.txt").Method("-lh5-").Extended(0x40, Bytes{0x20, 0}).Build();
    const Bytes level2 =
        HeaderBuilder::Level2().Method("-lh5-").Os('U').HeaderCrc().Extended(0x01, "a.txt").Build();
    const Bytes level2NoCrc =
        HeaderBuilder::Level2().Method("-lh5-").Os('U').Extended(0x01, "a.txt").Build();
    const Bytes level3 =
        HeaderBuilder::Level3().Method("-lh5-").Os('U').HeaderCrc().Extended(0x01, "a.txt").Build();
    const size_t level2Name = level2.size() - 7;  // the 'a' of the 0x01 header
    const size_t level3Name = level3.size() - 9;
    ASSERT_EQ(level2[level2Name], 'a');
    ASSERT_EQ(level3[level3Name], 'a');
    auto method = [](Bytes bytes, const char* id) {
        const int before = bytes[2] + bytes[3] + bytes[4] + bytes[5] + bytes[6];
        std::memcpy(bytes.data() + 2, id, 5);
        const int after = bytes[2] + bytes[3] + bytes[4] + bytes[5] + bytes[6];
        if (bytes[20] < 2) bytes[1] = static_cast<uint8_t>(bytes[1] + after - before);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"level 0", level0, true},
        {"level 0, checksum off by one", Patched(level0, 1, {uint8_t(level0[1] + 1)}), false},
        {"level 0, a name byte changed", Patched(level0, 22, {'b'}), false},
        {"level 1", level1, true},
        {"level 1, checksum off by one", Patched(level1, 1, {uint8_t(level1[1] + 1)}), false},
        // The checksum covers the base header; an extended header is not part of it.
        {"level 1, an extended header changed", Patched(level1, level1.size() - 4, {0x21}), true},
        {"level 2 with its CRC", level2, true},
        {"level 2, a name byte changed", Patched(level2, level2Name, {'b'}), false},
        {"level 2, the CRC changed", Patched(level2, 27, {uint8_t(level2[27] ^ 1)}), false},
        {"level 2, the stamp changed", Patched(level2, 15, {0x01}), false},
        // The length's high byte, as a damaged LHa header shows it: T grows by 256.
        {"level 2, length byte 1 set", Patched(level2, 1, {0x01}), false},
        {"level 2 without a CRC, a name byte changed",
         Patched(level2NoCrc, level2NoCrc.size() - 7, {'b'}), true},
        {"level 3 with its CRC", level3, true},
        {"level 3, a name byte changed", Patched(level3, level3Name, {'b'}), false},
        {"method -pm2-", method(level0, "-pm2-"), true},
        {"method -LHX-", method(level1, "-LHX-"), true},
        {"method with a space", method(level0, "-lh5 "), false},
        {"method without its first dash", method(level1, "xlh5-"), false},
        {"method with a control character",
         method(level0,
                "-l\x01"
                "5-"),
         false},
        {"method with DEL", method(level0, "-lh\x7f-"), false},
        {"level 2, method without dashes", method(level2NoCrc, "\x03\x04\x14\x00\x00"), false},
        {"zip local header",
         Bytes{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Bytes input = c.bytes;
        input.resize(input.size() + 600, 0x55);  // room for a length that grew
        EXPECT_EQ(Read(input).ok, c.ok) << c.what;
    }
}

// LHA for OS-9/68k writes its total length two bytes short; its header CRC is taken
// either over the length it wrote or over the whole header.
TEST(ReadHeader, AnOs9HeaderCrcHoldsOverEitherLength) {
    for (const int32_t over : {0, -2}) {
        const Bytes header = HeaderBuilder::Level2()
                                 .Method("-lh5-")
                                 .Os('K')
                                 .HeaderCrc(over)
                                 .Extended(0x01, "a.txt")
                                 .LengthShortBy(2)
                                 .Build();
        EXPECT_TRUE(Read(header).ok) << over;
        EXPECT_FALSE(Read(Patched(header, header.size() - 7, {'b'})).ok) << over;
    }
}

// An extended header 0x42 carries both sizes in 64 bits, packed then original, where the
// base fields hold only their low 32 bits; at level 1 its packed size still counts the
// extended headers.
TEST(ReadHeader, SixtyFourBitSizesComeFromExtendedHeader0x42) {
    auto sizes = [](uint64_t packed, uint64_t original) {
        Bytes data;
        for (const uint64_t v : {packed, original})
            for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return data;
    };
    const uint64_t fiveGiB = uint64_t{5} << 30;
    const ReadResult level2 = Read(HeaderBuilder::Level2()
                                       .Method("-lh5-")
                                       .Packed(0x1234)
                                       .Original(static_cast<uint32_t>(fiveGiB))
                                       .Os('U')
                                       .HeaderCrc()
                                       .Extended(0x42, sizes(0x100001234, fiveGiB))
                                       .Extended(0x01, "big.bin")
                                       .Build());
    ASSERT_TRUE(level2.ok);
    EXPECT_EQ(level2.header.packedSize, 0x100001234u);
    EXPECT_EQ(level2.header.originalSize, fiveGiB);

    // Level 1: 19 bytes of the 0x42 header and 3 of an empty 0x01 header, then the end.
    const ReadResult level1 = Read(HeaderBuilder::Level1("big.bin")
                                       .Method("-lh5-")
                                       .Os('M')
                                       .Extended(0x42, sizes(0x200000000 + 19 + 3, fiveGiB + 1))
                                       .Extended(0x01, "")
                                       .Build());
    ASSERT_TRUE(level1.ok);
    EXPECT_EQ(level1.header.packedSize, 0x200000000u);
    EXPECT_EQ(level1.header.originalSize, fiveGiB + 1);

    // Without 0x42 the 32-bit fields stand, read unsigned.
    const ReadResult plain = Read(
        HeaderBuilder::Level0("a").Method("-lh5-").Packed(0xFFFFFFFF).Original(0x80000000).Build());
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.header.packedSize, 0xFFFFFFFFu);
    EXPECT_EQ(plain.header.originalSize, 0x80000000u);
}

// unixFields says which Unix fields the header carried; only a header of OS id 'U' gives
// any, and every level-2 header carries a Unix time in its base.
TEST(ReadHeader, TheUnixFieldsAHeaderCarried) {
    const Bytes extension = {0x00, 0x80, 0x43, 0x6D, 0x38, 0xED, 0x41, 0xE8, 0x03, 0x64, 0x00};
    const uint8_t ids = kUnixTimeField | kUnixModeField | kUnixIdsField;
    struct Case {
        const char* what;
        Bytes header;
        uint8_t fields;
    };
    const Case cases[] = {
        {"level 0 U", HeaderBuilder::Level0("f").Os('U').OsExtension(extension).Build(), ids},
        {"level 0 M", HeaderBuilder::Level0("f").Os('M').OsExtension(extension).Build(), 0},
        {"level 1 none", HeaderBuilder::Level1("f").Os('U').Build(), 0},
        {"level 1 mode",
         HeaderBuilder::Level1("f").Os('U').Extended(0x50, Bytes{0xA4, 0x81}).Build(),
         kUnixModeField},
        {"level 1 ids",
         HeaderBuilder::Level1("f").Os('U').Extended(0x51, Bytes{1, 0, 2, 0}).Build(),
         kUnixIdsField},
        {"level 1 time",
         HeaderBuilder::Level1("f").Os('U').Extended(0x54, Bytes{1, 0, 0, 0}).Build(),
         kUnixTimeField},
        {"level 1 names",
         HeaderBuilder::Level1("f").Os('U').Extended(0x52, "staff").Extended(0x53, "alice").Build(),
         kUnixGroupNameField | kUnixUserNameField},
        {"level 1 M", HeaderBuilder::Level1("f").Os('M').Extended(0x50, Bytes{0xA4, 0x81}).Build(),
         0},
        {"level 1 short mode",
         HeaderBuilder::Level1("f").Os('U').Extended(0x50, Bytes{0xA4}).Build(), 0},
        {"level 2 J", HeaderBuilder::Level2().Os('J').Extended(0x01, "f").Build(), kUnixTimeField},
        {"level 2 U mode",
         HeaderBuilder::Level2()
             .Os('U')
             .Extended(0x01, "f")
             .Extended(0x50, Bytes{0xA4, 0x81})
             .Build(),
         kUnixTimeField | kUnixModeField},
        // The level-0 UNIX extension laid into a level-1 header (the group id stands where
        // the first extended header's size goes, so it is 0).
        {"level 1 extension form",
         HeaderBuilder::Level1("f")
             .Os('U')
             .OsExtension(Bytes(extension.begin(), extension.end() - 2))
             .Build(),
         ids},
        {"level 1 extension form too short",
         HeaderBuilder::Level1("f")
             .Os('U')
             .OsExtension(Bytes(extension.begin(), extension.end() - 3))
             .Build(),
         0},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(c.header);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.header.unixFields, c.fields) << c.what;
        EXPECT_EQ(r.position, c.header.size()) << c.what;
    }
    const ReadResult names = Read(cases[6].header);
    EXPECT_EQ(names.header.groupName, "staff");  // 0x52
    EXPECT_EQ(names.header.userName, "alice");   // 0x53
    const ReadResult form = Read(cases[11].header);
    EXPECT_EQ(form.header.unixTime, 0x386D4380);
    EXPECT_EQ(form.header.unixPermissions, 0x41ED);
    EXPECT_EQ(form.header.unixUserId, 1000);
    EXPECT_EQ(form.header.unixGroupId, 0);
    EXPECT_EQ(form.header.name, "f");
}

// A -lhd- member stored as "path|target" is a symbolic link, as LHa for UNIX writes one.
TEST(ReadHeader, ALinkMembersNameIsSplitAtItsFirstBar) {
    struct Case {
        const char* method;
        const char* stored;
        Bytes mode;  // a 0x50 header's data, none when empty
        const char* name;
        const char* target;
    };
    const Bytes link = {0xFF, 0xA1}, folder = {0xED, 0x41};
    const Case cases[] = {
        {"-lhd-", "sub/link|../a|b", {}, "sub/link", "../a|b"},
        {"-lhd-", "sub/link|/abs", link, "sub/link", "/abs"},
        {"-lhd-", "a|b", folder, "a|b", ""},  // a folder whose name holds a bar
        {"-lhd-", "a|", {}, "a|", ""},
        {"-lhd-", "dir/", {}, "dir/", ""},
        {"-lh0-", "a|b", {}, "a|b", ""},
    };
    for (const Case& c : cases) {
        HeaderBuilder builder = HeaderBuilder::Level1(c.stored).Os('U').Method(c.method);
        if (!c.mode.empty()) builder.Extended(0x50, c.mode);
        const ReadResult r = Read(builder.Build());
        ASSERT_TRUE(r.ok) << c.stored;
        EXPECT_EQ(r.header.name, c.name) << c.stored;
        EXPECT_EQ(r.header.linkTarget, c.target) << c.stored;
    }
    // The target's folders may stand in the directory header, at every level.
    const ReadResult split = Read(HeaderBuilder::Level2()
                                      .Os('U')
                                      .Method("-lhd-")
                                      .Extended(0x02,
                                                "subdir\xffsymlink|\xff"
                                                "absolute\xff")
                                      .Extended(0x01, "path")
                                      .Build());
    ASSERT_TRUE(split.ok);
    EXPECT_EQ(split.header.name, "subdir/symlink");
    EXPECT_EQ(split.header.linkTarget, "/absolute/path");
    const ReadResult zero = Read(HeaderBuilder::Level0("l|t")
                                     .Os('U')
                                     .Method("-lhd-")
                                     .OsExtension(Bytes{0, 0, 0, 0, 0, 0xFF, 0xA1, 0, 0, 0, 0})
                                     .Build());
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.header.name, "l");
    EXPECT_EQ(zero.header.linkTarget, "t");
}

TEST(DosTimeToUnix, KnownStamps) {
    struct Case {
        uint32_t dos;
        int64_t unix;
    };
    for (const Case c : {Case{0, 0}, Case{0x28210000, 946684800}, Case{0x286163DD, 951913858},
                         Case{0x00210000, 315532800}}) {
        EXPECT_EQ(DosTimeToUnix(c.dos), c.unix) << std::hex << c.dos;
    }
}

TEST(DosTimeToUnix, ImpossibleMonthsGiveDefinedValues) {
    // Month 0 and months 13 to 15 count from the start of the year, like January
    // (2001-01-01, 2001-00-01 and 2001-13-01 here; 2001 is no leap year).
    const int64_t january = DosTimeToUnix(0x2A210000);
    EXPECT_EQ(january, 978307200);
    EXPECT_EQ(DosTimeToUnix(0x2A010000), january);
    EXPECT_EQ(DosTimeToUnix(0x2BA10000), january);
}

}  // namespace
}  // namespace corvane
