#include "format/header_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "format/header_builder.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using test::HeaderBuilder;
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

TEST(ReadHeader, LengthByteOutsideTenToHundredIsRejected) {
    struct Case {
        uint8_t length;
        bool passesLengthCheck;
    };
    for (const Case c : {Case{9, false}, Case{101, false}, Case{10, true}, Case{100, true}}) {
        Bytes bytes(200, 0);
        bytes[0] = c.length;
        const ReadResult r = Read(bytes);
        // A rejected length stops before any further byte is read; an accepted one goes
        // on to read the header (10 then fails on its missing name, 100 is a whole header
        // with an empty name).
        EXPECT_EQ(r.ok, c.length == 100) << int(c.length);
        EXPECT_EQ(r.position > 1, c.passesLengthCheck) << int(c.length);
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
    tooLong[1] = 1;  // total length of 256 or more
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

TEST(ReadHeader, OverlongNamesAreCutToTheField) {
    const std::string longName(300, 'n');
    const std::string longDirectory(1200, 'd');
    // Level 1 reads its extended headers into the 4096-byte buffer, so both fit there.
    const ReadResult r = Read(HeaderBuilder::Level1("x")
                                  .Os('U')
                                  .Extended(0x01, longName)
                                  .Extended(0x02, longDirectory)
                                  .Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.name, std::string(255, 'd'));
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

    // The separator counts against the name field: the whole is still cut to 255 bytes.
    const ReadResult full =
        Read(HeaderBuilder::Level1("name").Os('U').Extended(0x02, std::string(254, 'd')).Build());
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.header.name, std::string(254, 'd') + "/");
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
