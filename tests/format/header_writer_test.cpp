#include "format/header_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "codec/decode/test_context.h"
#include "format/crc16.h"
#include "format/header_reader.h"
#include "support/corpus.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using test::Bytes;

constexpr uint8_t kAllUnixIdFields = kUnixTimeField | kUnixModeField | kUnixIdsField;

// A record of OS id 'U' that carries a Unix time, mode and ids, as LHa for UNIX writes.
LHAHeader Record(const std::string& name, uint8_t level = 1) {
    LHAHeader r{};
    std::memcpy(r.methodId, "-lh5-", 6);
    r.packedSize = 0x01020304;
    r.originalSize = 0x0A0B0C0D;
    r.timeStamp = 0x28210000;
    r.attribute = 0x20;
    r.level = level;
    r.name = name;
    r.crc = 0xBEEF;
    r.crcPresent = 1;
    r.osId = 'U';
    r.unixTime = 946684800;
    r.unixPermissions = 0x81A4;
    r.unixUserId = 1000;
    r.unixGroupId = 0;
    r.unixFields = kAllUnixIdFields;
    return r;
}

// The record as the reader would have left it under OS id os with only `fields` carried:
// the defaults for the rest, the Unix time the reader derives, and the mark of a read.
LHAHeader AsRead(LHAHeader r, char os, uint8_t fields) {
    r.osId = static_cast<uint8_t>(os);
    r.unixFields = fields | (r.level >= 2 ? kUnixTimeField : 0);
    if (!(fields & kUnixModeField)) r.unixPermissions = 0x81B6;
    if (!(fields & kUnixIdsField)) r.unixUserId = r.unixGroupId = 0;
    if (!(fields & kUnixUserNameField)) r.userName.clear();
    if (!(fields & kUnixGroupNameField)) r.groupName.clear();
    if (r.level >= 2 && (os != 'U' || !(fields & kUnixTimeField)))
        r.unixTime = static_cast<int32_t>(r.timeStamp);
    else if (os != 'U')
        r.unixTime = DosTimeToUnix(r.timeStamp);
    else if (!(fields & kUnixTimeField))
        r.unixTime = 0;
    r.readFromHeader = 1;
    return r;
}

Bytes Written(const LHAHeader& record) {
    MemoryFile sink;
    WriteHeader(sink, record);
    Bytes out(static_cast<size_t>(sink.GetLength()));
    sink.SeekToStart();
    sink.Read(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

// The first byte counts what follows the first two bytes, and the sum runs over just that stretch,
// modulo 256. With h[0] = 34 it adds h[2] to h[35]. This holds for level 0 and 1 headers; level 2
// uses those two bytes as a 16-bit length.
uint8_t Checksum(const Bytes& h) {
    uint32_t sum = 0;
    for (size_t i = 2; i < static_cast<size_t>(h[0]) + 2; ++i) sum += h[i];
    return static_cast<uint8_t>(sum);
}

// The CRC covers the complete header with its own two bytes taken as zero. The header is passed by
// value, so the caller's bytes keep the stored CRC for the comparison, and the running value is
// reset because the engine is shared between calls.
uint16_t HeaderCrc(Bytes h, size_t crcAt) {
    h[crcAt] = h[crcAt + 1] = 0;
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), h.data(), static_cast<uint32_t>(h.size()));
}

// Reads the written header back; the source must then stand on the first packed byte.
LHAHeader ReadBack(const Bytes& header) {
    // The six extra bytes give a reader that runs too far something to consume, so the position
    // check catches it. The checks are EXPECT rather than ASSERT because a function that returns a
    // value cannot use the latter.
    MemoryFile file;
    file.Write(header.data(), static_cast<uint32_t>(header.size()));
    file.Write("packed", 6);
    file.SeekToStart();
    LHAHeader r{};
    EXPECT_TRUE(ReadHeader(file, r));
    EXPECT_EQ(file.GetPosition(), header.size());
    return r;
}

// The extended headers of a level-1 or level-2 header as (type, data), from the size
// field at `at` on.
std::vector<std::pair<uint8_t, std::string>> ExtendedOf(const Bytes& h, size_t at) {
    std::vector<std::pair<uint8_t, std::string>> list;
    for (size_t size = h.at(at) | h.at(at + 1) << 8; size != 0;
         size = h.at(at) | h.at(at + 1) << 8) {
        const size_t start = at + 2;
        list.emplace_back(h.at(start),
                          std::string(h.begin() + static_cast<long>(start) + 1,
                                      h.begin() + static_cast<long>(start + size) - 2));
        at += size;
    }
    return list;
}

void ExpectSameRecord(const LHAHeader& a, const LHAHeader& b, const std::string& where) {
    EXPECT_STREQ(b.methodId, a.methodId) << where;
    EXPECT_EQ(b.packedSize, a.packedSize) << where;
    EXPECT_EQ(b.originalSize, a.originalSize) << where;
    EXPECT_EQ(b.timeStamp, a.timeStamp) << where;
    EXPECT_EQ(b.attribute, a.attribute) << where;
    EXPECT_EQ(b.level, a.level) << where;
    EXPECT_EQ(b.name, a.name) << where;
    EXPECT_EQ(b.crc, a.crc) << where;
    EXPECT_EQ(b.crcPresent, a.crcPresent) << where;
    EXPECT_EQ(b.osId, a.osId) << where;
    EXPECT_EQ(b.unixExtensionVersion, a.unixExtensionVersion) << where;
    EXPECT_EQ(b.unixTime, a.unixTime) << where;
    EXPECT_EQ(b.unixPermissions, a.unixPermissions) << where;
    EXPECT_EQ(b.unixUserId, a.unixUserId) << where;
    EXPECT_EQ(b.unixGroupId, a.unixGroupId) << where;
    EXPECT_EQ(b.comment, a.comment) << where;
    EXPECT_EQ(b.unixFields, a.unixFields) << where;
    EXPECT_EQ(b.userName, a.userName) << where;
    EXPECT_EQ(b.groupName, a.groupName) << where;
    EXPECT_EQ(b.linkTarget, a.linkTarget) << where;
}

// Names without folders keep the level-0 and level-2 forms byte for byte.
TEST(HeaderWriter, TheLevelZeroFormByteForByte) {
    LHAHeader r = Record("b.c", 0);
    r.attribute = 0x21;  // a level-0 base holds any attribute
    const Bytes expected = {37,   0x00, '-',  'l',  'h',  '5',
                            '-',  0x04, 0x03, 0x02, 0x01,  // length, sum, method, packed
                            0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00,
                            0x21, 0x28, 0x21, 0x00, 0x03,  // original, stamp, attribute, level, M
                            'b',  '.',  'c',  0xEF, 0xBE, 'U',
                            0x00, 0x80, 0x43, 0x6D, 0x38,         // name, CRC, 'U', 0, Unix time
                            0xA4, 0x81, 0xE8, 0x03, 0x00, 0x00};  // mode, uid, gid
    Bytes h = Written(r);
    ASSERT_EQ(h.size(), expected.size());
    EXPECT_EQ(h[1], Checksum(h));
    h[1] = 0;
    EXPECT_EQ(h, expected);
    EXPECT_EQ(Written(Record("", 0)).size(), 36u);
}

TEST(HeaderWriter, TheLevelTwoFormByteForByte) {
    LHAHeader r = Record("two.txt", 2);
    r.timeStamp = 0x5F5E1001;  // Unix seconds, odd
    r.unixTime = 0x5F5E1001;
    r.unixGroupId = 7;
    const Bytes h = Written(r);
    const Bytes expected = {
        0x3C, 0x00, '-',  'l',  'h',  '5',  '-',  0x04, 0x03, 0x02, 0x01,  // T = 60
        0x0D, 0x0C, 0x0B, 0x0A, 0x01, 0x10, 0x5E, 0x5F, 0x20, 0x02,        // stamp, 0x20, 2
        0xEF, 0xBE, 'U',  0x05, 0x00,                                      // CRC, 'U', size 5
        0x00, 0x00, 0x00, 0x0A, 0x00,                                      // header CRC, size 10
        0x01, 't',  'w',  'o',  '.',  't',  'x',  't',  0x05, 0x00,        // name
        0x50, 0xA4, 0x81, 0x07, 0x00,                                      // mode
        0x51, 0x07, 0x00, 0xE8, 0x03, 0x07, 0x00,                          // gid, uid
        0x54, 0x01, 0x10, 0x5E, 0x5F, 0x00, 0x00};                         // Unix time, end
    ASSERT_EQ(h.size(), expected.size());
    Bytes copy = h;
    EXPECT_EQ(copy[27] | copy[28] << 8, HeaderCrc(h, 27));
    copy[27] = copy[28] = 0;
    EXPECT_EQ(copy, expected);
    ExpectSameRecord(r, ReadBack(h), "level 2");
}

// A level-1 record gets a real level-1 header: its Unix fields are extended headers, not
// bytes after the OS id where readers of level 1 take the first extended header's size.
TEST(HeaderWriter, TheLevelOneFormByteForByte) {
    LHAHeader r = Record("x.c", 1);
    r.unixGroupId = 100;
    r.groupName = "staff";
    r.userName = "al";
    r.unixFields |= kUnixGroupNameField | kUnixUserNameField;
    const Bytes h = Written(r);
    const Bytes expected = {
        28,   0x00, '-',  'l',  'h',  '5',  '-',  0x24, 0x03, 0x02, 0x01,  // packed + 32
        0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x21, 0x28, 0x20, 0x01, 0x03,  //
        'x',  '.',  'c',  0xEF, 0xBE, 'U',  0x05, 0x00,                    // first size: 5
        0x50, 0xA4, 0x81, 0x07, 0x00,                                      // mode
        0x51, 0x64, 0x00, 0xE8, 0x03, 0x08, 0x00,                          // gid, uid
        0x52, 's',  't',  'a',  'f',  'f',  0x05, 0x00,                    // group name
        0x53, 'a',  'l',  0x07, 0x00,                                      // user name
        0x54, 0x80, 0x43, 0x6D, 0x38, 0x00, 0x00};                         // Unix time, end
    Bytes copy = h;
    EXPECT_EQ(copy[1], Checksum(copy));
    copy[1] = 0;
    EXPECT_EQ(copy, expected);
    ExpectSameRecord(r, ReadBack(h), "level 1");
}

// Every level keeps the whole path in its own form and reads it back.
TEST(HeaderWriter, PathsInEachLevelsForm) {
    struct Case {
        uint8_t level;
        char os;
        const char* name;
        const char* nameField;  // level 0, 1: the base name; level 2: the 0x01 header
        const char* directory;  // the 0x02 header, "" for none
    };
    const Case cases[] = {
        {0, 'U', "dir/sub/f.txt", "dir/sub/f.txt", ""},
        {0, 'M', "dir/sub/f.txt", "dir\\sub\\f.txt", ""},
        {0, 'H', "dir/F\\G", "dir/F\\G", ""},
        {0, 'm', "a:b/c", "a/b:c", ""},
        {1, 'U', "dir/sub/f.txt", "f.txt", "dir\xffsub\xff"},
        {1, 'M', "/abs/f.txt", "f.txt",
         "\xff"
         "abs\xff"},
        {1, 'm', "d/a:b", "a/b", "d\xff"},
        {1, 'U', "dir/", "", "dir\xff"},
        {1, 'U', "a\\b", "a\\b", ""},      // a UNIX name's backslash is a character
        {1, 'U', "a\\b/c", "a\\b/c", ""},  // which a directory header would lose
        {2, 'H', "a\\b/c", "a\\b/c", ""},
        {2, 'U',
         "a\xff"
         "b/c",
         "a\xff"
         "b/c",
         ""},
        {2, 'U', "dir/sub/f.txt", "f.txt", "dir\xffsub\xff"},
        {2, 'U', "dir/", "", "dir\xff"},
        {2, 'U',
         "a\xff"
         "b",
         "a\xff"
         "b",
         ""},  // a level-2 name keeps a 0xFF it holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.os << " " << c.name);
        LHAHeader r = AsRead(Record(c.name, c.level), c.os, c.os == 'U' ? kAllUnixIdFields : 0);
        const Bytes h = Written(r);
        EXPECT_EQ(h[20], c.level);
        if (c.level < 2) {
            EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 22 + h[21]), c.nameField);
        }
        std::string name, directory;
        if (c.level >= 1) {
            for (const auto& [type, data] : ExtendedOf(h, c.level == 1 ? h[0] : 24)) {
                if (type == 0x01) name = data;
                if (type == 0x02) directory = data;
            }
            if (c.level == 2) {
                EXPECT_EQ(name, c.nameField);
            }
            EXPECT_EQ(directory, c.directory);
        }
        if (c.level < 2) {
            EXPECT_EQ(h[1], Checksum(h));
        }
        ExpectSameRecord(r, ReadBack(h), c.name);
    }
}

// A link goes out as "path|target", the target's folders in the directory header with
// the path's, as LHa for UNIX writes it, and comes back split.
TEST(HeaderWriter, LinksAreWrittenAsPathBarTarget) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        LHAHeader r = Record("sub/link", level);
        std::memcpy(r.methodId, "-lhd-", 6);
        r.linkTarget = "../to/target";
        r.unixPermissions = 0xA1FF;
        const Bytes h = Written(r);
        if (level == 0) {
            EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 22 + h[21]), "sub/link|../to/target");
        } else {
            const auto list = ExtendedOf(h, level == 1 ? h[0] : 24);
            ASSERT_FALSE(list.empty());
            const auto directory =
                std::make_pair(uint8_t{0x02}, std::string("sub\xfflink|..\xffto\xff"));
            EXPECT_NE(std::find(list.begin(), list.end(), directory), list.end()) << int(level);
        }
        ExpectSameRecord(r, ReadBack(h), "link at level " + std::to_string(level));
    }
}

// A name the reader folds to lower case (an MS-DOS name; another OS's name in capitals
// only) is written back in the case it was stored in, at every level; a name folded but
// since changed is written as it now is.
TEST(HeaderWriter, AFoldedNameIsWrittenInItsStoredCase) {
    struct Case {
        char os;
        const char* stored;
        const char* read;
    };
    const Case cases[] = {
        {'M', "DOCS\\GPL-2.GZ", "docs/gpl-2.gz"},
        {'M', "Docs/ReadMe.Txt", "docs/readme.txt"},
        {'A', "DIR/INSTALL", "dir/install"},
    };
    for (const Case& c : cases) {
        for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
            const std::string where = std::string(c.stored) + " level " + std::to_string(level);
            LHAHeader r = AsRead(Record(c.stored, level), c.os, 0);
            r.readFromHeader = 0;
            const LHAHeader first = ReadBack(Written(r));
            ASSERT_EQ(first.name, c.read) << where;
            LHAHeader second = ReadBack(Written(first));
            EXPECT_EQ(second.name, c.read) << where;
            EXPECT_EQ(second.storedCaseName, first.storedCaseName) << where;
            // What the second save stored is the first one's stored case, not the folded name.
            std::string stored = c.stored;
            std::replace(stored.begin(), stored.end(), '\\', '/');
            EXPECT_EQ(first.storedCaseName, stored) << where;
        }
    }
    // A record whose name no longer matches its stored form writes the name it has.
    LHAHeader changed = ReadBack(Written(AsRead(Record("OLD.TXT", 2), 'M', 0)));
    changed.name = "new.txt";
    EXPECT_EQ(ReadBack(Written(changed)).name, "new.txt");
    EXPECT_TRUE(ReadBack(Written(changed)).storedCaseName.empty());
}

// Only the fields a record carries are written; the others stay absent on reading back.
TEST(HeaderWriter, OnlyTheCarriedUnixFieldsAreWritten) {
    struct Case {
        uint8_t fields;
        std::vector<uint8_t> types;  // the extended headers written after the name
    };
    const Case cases[] = {
        {0, {}},
        {kUnixModeField, {0x50}},
        {kUnixIdsField, {0x51}},
        {kUnixTimeField, {0x54}},
        {kUnixUserNameField, {0x53}},
        {kUnixGroupNameField | kUnixModeField, {0x50, 0x52}},
    };
    for (const Case& c : cases) {
        for (const uint8_t level : {uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(testing::Message()
                         << "fields " << int(c.fields) << " level " << int(level));
            LHAHeader r = Record("f", level);
            r.unixFields = c.fields | (level == 2 ? kUnixTimeField : 0);
            r.userName = "owner";
            r.groupName = "group";
            if (level == 2) r.unixTime = r.timeStamp;
            std::vector<uint8_t> types;
            for (const auto& e : ExtendedOf(Written(r), level == 1 ? 26 : 24))
                if (e.first != 0x00 && e.first != 0x01) types.push_back(e.first);
            std::vector<uint8_t> expected = c.types;
            if (level == 2 && !(c.fields & kUnixTimeField)) expected.push_back(0x54);
            EXPECT_EQ(types, expected);
            const LHAHeader back = ReadBack(Written(r));
            EXPECT_EQ(back.unixFields, r.unixFields);
            EXPECT_EQ(back.userName, c.fields & kUnixUserNameField ? "owner" : "");
            EXPECT_EQ(back.groupName, c.fields & kUnixGroupNameField ? "group" : "");
        }
    }
    // Level 2 carries its time in the base: under another OS id, 0x54 is left out.
    const LHAHeader jlha = AsRead(Record("f", 2), 'J', 0);
    EXPECT_EQ(ExtendedOf(Written(jlha), 24).size(), 2u);  // 0x00 and 0x01 only
}

// The base of a level-1 or level-2 header holds 0x20 (libarchive takes nothing else for a
// header); another attribute goes in 0x40.
TEST(HeaderWriter, AttributesBesideTheBaseGoInExtendedHeader0x40) {
    for (const uint8_t level : {uint8_t{1}, uint8_t{2}}) {
        for (const uint8_t attribute : {uint8_t{0x20}, uint8_t{0x21}, uint8_t{0x00}}) {
            LHAHeader r = AsRead(Record("f", level), 'M', 0);
            r.attribute = attribute;
            const Bytes h = Written(r);
            EXPECT_EQ(h[19], 0x20);
            const auto list = ExtendedOf(h, level == 1 ? 26 : 24);
            const bool has40 = std::any_of(list.begin(), list.end(),
                                           [](const auto& e) { return e.first == 0x40; });
            EXPECT_EQ(has40, attribute != 0x20) << int(attribute);
            EXPECT_EQ(ReadBack(h).attribute, attribute);
        }
        // A new entry's attribute 0 is none at all.
        LHAHeader fresh = Record("f", level);
        fresh.attribute = 0;
        EXPECT_EQ(ReadBack(Written(fresh)).attribute, 0x20);
    }
}

// A record no header gave (a new entry) is written with OS id 'U'; one read from a
// level-0 header without an OS id keeps having none.
TEST(HeaderWriter, ANewEntryIsWrittenWithOsIdU) {
    LHAHeader fresh = Record("README.TXT", 1);
    fresh.osId = 0;
    fresh.unixFields = 0;
    const Bytes h = Written(fresh);
    EXPECT_EQ(h[24 + 10], 'U');
    EXPECT_EQ(ReadBack(h).name, "README.TXT");  // no name rule changes it

    const LHAHeader read = AsRead(Record("readme.txt", 0), 0, 0);
    const Bytes plain = Written(read);
    EXPECT_EQ(plain[0], 10 + 22);  // name and CRC, nothing after
    ExpectSameRecord(read, ReadBack(plain), "level 0 without OS id");
}

// Without a CRC the header ends right after the name: the OS id and the Unix fields stand behind
// the CRC and go with it. That leaves 22 + 9 = 31 bytes, and a length byte of 29.
TEST(HeaderWriter, ALevelZeroRecordWithoutCrcIsWrittenWithoutOne) {
    LHAHeader r = Record("nocrc.bin", 0);
    r.crcPresent = 0;
    r.crc = 0;
    const Bytes h = Written(r);
    ASSERT_EQ(h.size(), 9u + 22);
    EXPECT_EQ(h[0], 9 + 20);
    EXPECT_EQ(h[1], Checksum(h));
    const LHAHeader back = ReadBack(h);
    EXPECT_EQ(back.crcPresent, 0);
    EXPECT_EQ(back.level, 0);
    EXPECT_EQ(back.name, "nocrc.bin");
    EXPECT_EQ(back.packedSize, r.packedSize);
}

TEST(HeaderWriter, APmarcCommentFollowsTheCrc) {
    LHAHeader r = AsRead(Record("hello.txt", 0), 0, 0);
    std::memcpy(r.methodId, "-pm2-", 6);
    r.comment = "a comment on hello.txt";
    const Bytes h = Written(r);
    EXPECT_EQ(std::string(h.end() - static_cast<long>(r.comment.size()), h.end()), r.comment);
    ExpectSameRecord(r, ReadBack(h), "PMarc");
}

// OS-9/68k's level-2 length leaves out its own two bytes; the reader knows it by the OS id.
TEST(HeaderWriter, AnOs9LevelTwoLengthIsTwoBytesShort) {
    const LHAHeader r = AsRead(Record("os9file", 2), 'K', 0);
    const Bytes h = Written(r);
    EXPECT_EQ(static_cast<size_t>(h[0] | h[1] << 8), h.size() - 2);
    ExpectSameRecord(r, ReadBack(h), "OS-9");
}

TEST(HeaderWriter, ALongLastComponentGoesToAnExtendedNameHeader) {
    for (const size_t length : {222u, 230u, 231u, 300u, 5000u}) {
        LHAHeader r = Record("dir/" + std::string(length, 'n'), 1);
        const Bytes h = Written(r);
        EXPECT_EQ(h[20], 1) << length;
        EXPECT_EQ(h[1], Checksum(h));
        if (length <= 230) {
            EXPECT_EQ(h[0], length + 25);
            EXPECT_EQ(h[21], length);
        } else {
            ASSERT_EQ(h[0], 25);
            EXPECT_EQ(h[21], 0);
            EXPECT_EQ(h[27], 0x01);  // the name header follows the base part
            EXPECT_EQ(h[25] | h[26] << 8, length + 3);
        }
        ExpectSameRecord(r, ReadBack(h), std::to_string(length));
    }
    // A level-0 path longer than its length byte holds gets a level-1 header.
    for (const size_t length : {221u, 222u}) {
        LHAHeader r = Record(std::string(length, 'z'), 0);
        const Bytes h = Written(r);
        EXPECT_EQ(h[20], length <= 221 ? 0 : 1) << length;
        EXPECT_EQ(ReadBack(h).name, r.name);
    }
}

// No header carries a last component over 65481 bytes; it is cut between characters.
TEST(HeaderWriter, ALastComponentTooLongForAnyHeaderIsCutBetweenCharacters) {
    test::ThreadCodePage japanese(932);
    LHAHeader r = Record(std::string(65480, 'a') + "\x95\x5C" + "tail", 2);
    const Bytes h = Written(r);
    EXPECT_EQ(h.size(), 53u + 65480);
    EXPECT_EQ(ReadBack(h).name, std::string(65480, 'a'));
    LHAHeader one = Record(std::string(65480, 'b') + "cd", 1);
    EXPECT_EQ(ReadBack(Written(one)).name, std::string(65480, 'b') + "c");
    // Folders, names of owner and group: a level-2 header holds what its length allows.
    LHAHeader all = Record(std::string(40000, 'd') + "/" + std::string(40000, 'f'), 2);
    all.userName = std::string(70000, 'u');
    all.unixFields |= kUnixUserNameField;
    const Bytes cut = Written(all);
    EXPECT_LE(cut.size(), 65535u);
    const LHAHeader back = ReadBack(cut);
    EXPECT_EQ(back.name.substr(back.name.find('/')), "/" + std::string(40000, 'f'));
    EXPECT_EQ(back.userName, "");
}

// Sizes beyond 32 bits go to an extended header 0x42, in a level-2 header whatever the
// record's level, and read back whole; the header's CRC covers it.
TEST(HeaderWriter, SizesBeyondThirtyTwoBitsGetExtendedHeader0x42) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(int(level));
        LHAHeader r = Record("big.bin", level);
        r.originalSize = (uint64_t{5} << 32) + 7;
        r.packedSize = 0x123456789;
        const Bytes h = Written(r);
        EXPECT_EQ(h[20], 2);
        EXPECT_EQ(h[11] | h[12] << 8 | h[13] << 16 | uint32_t{h[14]} << 24, 7u);  // low 32 bits
        EXPECT_EQ(h[31], 0x42);
        EXPECT_EQ(h[27] | h[28] << 8, HeaderCrc(h, 27));
        const LHAHeader back = ReadBack(h);
        EXPECT_EQ(back.originalSize, r.originalSize);
        EXPECT_EQ(back.packedSize, r.packedSize);
        EXPECT_EQ(back.name, "big.bin");
        EXPECT_EQ(back.unixTime, r.unixTime);
        EXPECT_EQ(back.timeStamp, level == 2 ? r.timeStamp : r.unixTime);  // Unix seconds
    }
    // 2^32 - 1 still fits the base fields; at level 1 the extended headers count too.
    LHAHeader fits = Record("fits.bin", 1);
    fits.originalSize = UINT32_MAX;
    EXPECT_EQ(Written(fits)[20], 1);
    EXPECT_EQ(ReadBack(Written(fits)).originalSize, UINT32_MAX);
    LHAHeader counted = Record("fits.bin", 1);
    counted.packedSize = UINT32_MAX - 5;
    EXPECT_EQ(Written(counted)[20], 2);
    EXPECT_EQ(ReadBack(Written(counted)).packedSize, UINT32_MAX - 5);
}

// The length comes first, low byte first, so 256 would begin with a zero byte, which marks the end
// of an archive. One zero byte of padding makes it 257 (0x01 0x01), and the header CRC has to
// include that byte.
TEST(HeaderWriter, ALevelTwoHeaderNeverStartsWithTheEndMark) {
    LHAHeader r = Record(std::string(203, 'p'), 2);  // 53 + 203 = 256 bytes before padding
    const Bytes h = Written(r);
    ASSERT_EQ(h.size(), 257u);
    EXPECT_EQ(h[0], 0x01);
    EXPECT_EQ(h[1], 0x01);
    EXPECT_EQ(h.back(), 0);
    EXPECT_EQ(h[27] | h[28] << 8, HeaderCrc(h, 27));
}

TEST(HeaderWriter, ALevelThreeRecordIsWrittenAsLevelTwo) {
    EXPECT_EQ(Written(Record("three", 3))[20], 2);
}

// 表 is 0x95 0x5C in Shift-JIS: the writer splits at '/' only, so no code page can make
// its second byte a separator, and a text is cut only between characters.
TEST(HeaderWriter, ADoubleByteCharacterIsNeitherSplitNorChanged) {
    const std::string kanji = "\x95\x5C";
    for (const uint32_t codePage : {932u, 1252u}) {
        test::ThreadCodePage page(codePage);
        const LHAHeader r = Record("dir/" + kanji + ".txt", 1);
        const Bytes h = Written(r);
        EXPECT_EQ(h[21], 6);
        EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 28), kanji + ".txt");
        EXPECT_EQ(r.name, "dir/" + kanji + ".txt");
    }
}

// A level-0 path of an MS-DOS-style OS id has '\\' for its separators, but not after a
// lone lead byte (a hostile name's, 0x83 followed by 0xFF, which the reader made '/'):
// a backslash there would read back as one double-byte character with it (0x83 0x5C).
TEST(HeaderWriter, ALevelZeroSeparatorNeverJoinsALoneLeadByte) {
    test::ThreadCodePage page(932);
    const std::string name = std::string("a\x83\xFF") + "b/c";
    const LHAHeader first = ReadBack(Written(AsRead(Record(name, 0), 'M', 0)));
    ASSERT_EQ(first.name, "a\x83/b/c");
    const Bytes h = Written(first);
    EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 22 + h[21]), "a\x83/b\\c");
    EXPECT_EQ(ReadBack(h).name, first.name);
}

// Random records of every level and OS id, read once (what a load makes of them), then
// written and read again: the second reading gives the first whole.
TEST(HeaderWriter, RandomRecordsSurviveWriteAndRead) {
    test::ThreadCodePage western(1252);
    std::mt19937 random(2026);
    const auto draw = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    const char kOs[] = {'U', 'U', 'M', 'm', 'H', 'J', 'K', 0};
    const char kLetters[] = "abcXYZ019._-|:\\/ \xe9\xff";
    for (int round = 0; round < 3000; ++round) {
        LHAHeader r{};
        r.methodId[0] = r.methodId[4] = '-';
        for (int i = 1; i < 4; ++i) r.methodId[i] = static_cast<char>('!' + draw(94));
        if (draw(4) == 0) std::memcpy(r.methodId, "-lhd-", 5);
        r.packedSize = static_cast<uint32_t>(random());
        r.originalSize = static_cast<uint32_t>(random());
        r.timeStamp = static_cast<uint32_t>(random());
        r.attribute = static_cast<uint8_t>(draw(256));
        r.level = static_cast<uint8_t>(draw(3));
        r.crc = static_cast<uint16_t>(draw(65536));
        r.crcPresent = r.level == 0 ? static_cast<uint8_t>(draw(4) != 0) : 1;
        r.osId = static_cast<uint8_t>(kOs[draw(sizeof kOs)]);
        r.readFromHeader = static_cast<uint8_t>(draw(2));
        r.unixTime = static_cast<int32_t>(random());
        r.unixPermissions = static_cast<uint16_t>(draw(65536));
        r.unixUserId = static_cast<uint16_t>(draw(65536));
        r.unixGroupId = static_cast<uint16_t>(draw(65536));
        r.unixFields = static_cast<uint8_t>(draw(32));
        r.unixExtensionVersion = static_cast<uint8_t>(draw(3));
        for (uint32_t i = draw(12); i > 0; --i) r.userName += kLetters[draw(sizeof kLetters - 1)];
        for (uint32_t i = draw(12); i > 0; --i) r.groupName += kLetters[draw(sizeof kLetters - 1)];
        for (uint32_t i = draw(60); i > 0; --i) r.name += kLetters[draw(sizeof kLetters - 1)];
        if (draw(4) == 0) r.linkTarget = "t/" + std::to_string(round);

        const std::string where = "round " + std::to_string(round);
        const LHAHeader loaded = ReadBack(Written(r));
        ExpectSameRecord(loaded, ReadBack(Written(loaded)), where);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace corvane
