/*
 * Pins down what WriteHeader puts into an archive by building records, writing them to a memory
 * file and examining the bytes. Record supplies a filled-in header, Written turns it into bytes,
 * and ReadBack feeds such bytes to ReadHeader, so that writer and reader are checked against one
 * another. The record's level, name length, group id and sizes decide which form comes out: a
 * compact one with the Unix fields at fixed places, a level-1 header with a chain of extended
 * headers, or a level-2 header with a CRC of its own.
 */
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

void SetName(LHAHeader& r, const std::string& name) {
    r.name = name;
}

// The sizes hold distinct bytes, so a swapped or misplaced one shows up in the byte-for-byte
// tests. The group id is zero because a level-1 record with another value takes a different form,
// and the OS id 'M' differs from the 'U' that the writer stores.
LHAHeader Record(const std::string& name, uint8_t level = 1) {
    LHAHeader r{};
    std::memcpy(r.methodId, "-lh5-", 6);
    r.packedSize = 0x01020304;
    r.originalSize = 0x0A0B0C0D;
    r.timeStamp = 0x28210000;
    r.attribute = 0x21;
    r.level = level;
    SetName(r, name);
    r.crc = 0xBEEF;
    r.crcPresent = 1;
    r.osId = 'M';
    r.unixTime = 946684800;
    r.unixPermissions = 0x81A4;
    r.unixUserId = 1000;
    r.unixGroupId = 0;
    return r;
}

// The record is passed by reference because writing can change it: the separators in its name come
// back as slashes. A test that needs the name as it was must keep a copy.
Bytes Written(LHAHeader& record) {
    MemoryFile sink;
    WriteHeader(sink, record);
    Bytes out(static_cast<size_t>(sink.GetLength()));
    // Writing leaves the position at the end, where a read would deliver nothing.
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

// The compact form has 22 bytes before the name and 14 after it: CRC 2, 'U' 1, a zero 1, time 4,
// mode 2, user id 2, group id 2. The length byte leaves out itself and the checksum, hence 34.
TEST(HeaderWriter, AnEmptyNameGivesThirtySixBytes) {
    LHAHeader r = Record("");
    const Bytes h = Written(r);
    ASSERT_EQ(h.size(), 36u);
    EXPECT_EQ(h[0], 34);
    EXPECT_EQ(h[21], 0);
    EXPECT_EQ(h[1], Checksum(h));
}

// Slash, backslash and 0xFF each end a folder. The stored name is the 10 bytes after it, so the
// size is 22 + 10 + 14 = 46, while the record keeps its folder with the separator turned into a
// slash.
TEST(HeaderWriter, OnlyTheLastComponentIsWrittenAndTheNameKeepsSlashes) {
    for (const char* name : {"docs/readme.txt", "docs\\readme.txt", "docs\xFFreadme.txt"}) {
        LHAHeader r = Record(name);
        const Bytes h = Written(r);
        ASSERT_EQ(h.size(), 46u) << name;
        EXPECT_EQ(h[0], 44);
        EXPECT_EQ(h[21], 10);
        EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 32), "readme.txt");
        EXPECT_EQ(r.name, "docs/readme.txt");
    }
}

TEST(HeaderWriter, TheUsualFormByteForByte) {
    // The name shrinks to "b.c", so the header takes 22 + 3 + 14 = 39 bytes and its length byte is
    // 37.
    LHAHeader r = Record("a/b.c", 0);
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
    // The checksum has been verified by now; it is cleared to match the zero that stands in its
    // place in the expected bytes.
    h[1] = 0;
    EXPECT_EQ(h, expected);
}

// Level 1 puts 0x20 where level 0 keeps the record's attribute, so the 0x21 of the record is not
// expected back. With a group id of zero the compact form serves here too: its last two bytes read
// as "no extended header follows".
TEST(HeaderWriter, ALevelOneRecordIsWrittenWithAttribute0x20AndReadsBackAsLevelOne) {
    LHAHeader r = Record("src/main.c", 1);
    const Bytes h = Written(r);
    EXPECT_EQ(h[19], 0x20);
    EXPECT_EQ(h[20], 1);
    const LHAHeader back = ReadBack(h);
    EXPECT_EQ(back.level, 1);
    EXPECT_EQ(back.osId, 'U');
    EXPECT_EQ(back.name, "main.c");
    EXPECT_EQ(back.packedSize, r.packedSize);
    EXPECT_EQ(back.originalSize, r.originalSize);
    EXPECT_EQ(back.timeStamp, r.timeStamp);
    EXPECT_EQ(back.crc, r.crc);
    EXPECT_EQ(std::string(back.methodId), "-lh5-");
}

TEST(HeaderWriter, ALevelZeroRecordReadsBackWhole) {
    LHAHeader r = Record("README.TXT", 0);
    const LHAHeader back = ReadBack(Written(r));
    EXPECT_EQ(back.level, 0);
    EXPECT_EQ(back.name, "README.TXT");  // a 'U' name is kept as stored
    EXPECT_EQ(back.attribute, r.attribute);
    EXPECT_EQ(back.unixTime, r.unixTime);
    EXPECT_EQ(back.unixPermissions, r.unixPermissions);
    EXPECT_EQ(back.unixUserId, r.unixUserId);
    EXPECT_EQ(back.crcPresent, 1);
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

// The group id would stand where a level-1 reader takes the first extended header's size.
TEST(HeaderWriter, ALevelOneRecordWithAGroupIdGetsARealLevelOneHeader) {
    // A level-1 packed size includes the extended headers: 5 for the mode, 7 for the ids and 7 for
    // the time make 19, so 0x01020304 is stored as 0x01020317 and the reader must take the 19 off
    // again. Each size covers the type byte, the data and the two-byte size of the next header; a
    // size of zero ends the chain.
    LHAHeader r = Record("x.c", 1);
    r.unixGroupId = 100;
    const Bytes h = Written(r);
    const Bytes expected = {
        28,   0x00, '-',  'l',  'h',  '5',  '-',  0x17, 0x03, 0x02, 0x01,  // packed + 19
        0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x21, 0x28, 0x20, 0x01, 0x03,  //
        'x',  '.',  'c',  0xEF, 0xBE, 'U',  0x05, 0x00,                    // first size: 5
        0x50, 0xA4, 0x81, 0x07, 0x00,                                      // mode
        0x51, 0x64, 0x00, 0xE8, 0x03, 0x07, 0x00,                          // gid, uid
        0x54, 0x80, 0x43, 0x6D, 0x38, 0x00, 0x00};                         // Unix time, end
    Bytes copy = h;
    EXPECT_EQ(copy[1], Checksum(copy));
    copy[1] = 0;
    EXPECT_EQ(copy, expected);
    const LHAHeader back = ReadBack(h);
    EXPECT_EQ(back.level, 1);
    EXPECT_EQ(back.packedSize, r.packedSize);
    EXPECT_EQ(back.unixGroupId, 100);
    EXPECT_EQ(back.unixUserId, 1000);
    EXPECT_EQ(back.unixPermissions, 0x81A4);
    EXPECT_EQ(back.unixTime, r.unixTime);
    EXPECT_EQ(back.name, "x.c");
}

// The lengths sit on the limits of the one-byte header length. The compact form needs length + 34,
// which at 222 is 256 and no longer fits, so even a level-0 record becomes level 1. That form
// needs length + 25, which fits up to 230 (255); from 231 on the name moves out and the base part
// keeps an empty one.
TEST(HeaderWriter, ALongLastComponentGoesToAnExtendedNameHeader) {
    for (const size_t length : {222u, 230u, 231u, 300u, 5000u}) {
        for (const int level : {0, 1}) {
            LHAHeader r = Record("dir/" + std::string(length, 'n'), static_cast<uint8_t>(level));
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
                // The base part is 27 bytes long and ends with this size, which counts the type
                // byte, the name and the next header's size: 1 + length + 2.
                EXPECT_EQ(h[25] | h[26] << 8, length + 3);
                EXPECT_EQ(std::string(h.begin() + 28, h.begin() + 28 + static_cast<long>(length)),
                          std::string(length, 'n'));
            }
            const LHAHeader back = ReadBack(h);
            EXPECT_EQ(back.name, std::string(length, 'n'));
            EXPECT_EQ(back.packedSize, r.packedSize);
            EXPECT_EQ(back.crc, r.crc);
            // A level-0 record keeps its own attribute although it was written as level 1; the
            // constant 0x20 belongs to records that were level 1 to begin with.
            EXPECT_EQ(back.attribute, level == 0 ? r.attribute : 0x20);
        }
    }
}

// No header carries a last component over 65481 bytes; it is cut between characters.
TEST(HeaderWriter, ALastComponentTooLongForAnyHeaderIsCutBetweenCharacters) {
    test::ThreadCodePage japanese(932);
    // The two-byte character occupies bytes 65481 and 65482 of the name, so the limit falls inside
    // it and the whole character is dropped. The header is then 53 fixed bytes plus 65480. The
    // level-1 record below has single-byte characters there and keeps one more, the "c".
    LHAHeader r = Record(std::string(65480, 'a') + "\x95\x5C" + "tail", 2);
    const Bytes h = Written(r);
    EXPECT_EQ(h.size(), 53u + 65480);
    EXPECT_EQ(ReadBack(h).name, std::string(65480, 'a'));
    LHAHeader one = Record(std::string(65480, 'b') + "cd", 1);
    EXPECT_EQ(ReadBack(Written(one)).name, std::string(65480, 'b') + "c");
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

// The length is 53 fixed bytes plus the 7 of "two.txt", 60 in all. The packed size is stored as it
// is, without the extended headers that level 1 adds in, and the attribute 0x21 is kept. An odd
// second would not survive a DOS stamp, which counts in steps of two.
TEST(HeaderWriter, ALevelTwoRecordGetsALevelTwoHeader) {
    LHAHeader r = Record("dir/two.txt", 2);
    r.timeStamp = 0x5F5E1001;  // Unix seconds, odd
    r.unixTime = 0x5F5E1001;
    r.unixGroupId = 7;
    const Bytes h = Written(r);
    const Bytes expected = {
        0x3C, 0x00, '-',  'l',  'h',  '5',  '-',  0x04, 0x03, 0x02, 0x01,  // T = 60
        0x0D, 0x0C, 0x0B, 0x0A, 0x01, 0x10, 0x5E, 0x5F, 0x21, 0x02,        // stamp, attribute, 2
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
    const LHAHeader back = ReadBack(h);
    EXPECT_EQ(back.level, 2);
    EXPECT_EQ(back.timeStamp, r.timeStamp);
    EXPECT_EQ(back.unixTime, r.unixTime);
    EXPECT_EQ(back.unixGroupId, 7);
    EXPECT_EQ(back.crc, r.crc);
    EXPECT_EQ(back.name, "two.txt");
}

// Sizes beyond 32 bits go to an extended header 0x42, in a level-2 header whatever the
// record's level, and read back whole; the header's CRC covers it.
TEST(HeaderWriter, SizesBeyondThirtyTwoBitsGetExtendedHeader0x42) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(int(level));
        LHAHeader r = Record("big.bin", level);
        r.originalSize = (uint64_t{5} << 32) + 7;
        // This takes 33 bits, so both sizes exceed the base fields.
        r.packedSize = 0x123456789;
        const Bytes h = Written(r);
        EXPECT_EQ(h[20], 2);
        EXPECT_EQ(h[11] | h[12] << 8 | h[13] << 16 | uint32_t{h[14]} << 24, 7u);  // low 32 bits
        // The header CRC's extended header fills bytes 26 to 30, so the sizes come directly after
        // it, ahead of the name.
        EXPECT_EQ(h[31], 0x42);
        EXPECT_EQ(h[27] | h[28] << 8, HeaderCrc(h, 27));
        const LHAHeader back = ReadBack(h);
        EXPECT_EQ(back.originalSize, r.originalSize);
        EXPECT_EQ(back.packedSize, r.packedSize);
        EXPECT_EQ(back.name, "big.bin");
    }
    // 2^32 - 1 still fits the base fields.
    LHAHeader fits = Record("fits.bin", 1);
    fits.originalSize = UINT32_MAX;
    const Bytes h = Written(fits);
    EXPECT_EQ(h[20], 1);
    EXPECT_EQ(ReadBack(h).originalSize, UINT32_MAX);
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
    LHAHeader r = Record("three", 3);
    EXPECT_EQ(Written(r)[20], 2);
}

// 表 is 0x95 0x5C in Shift-JIS: its second byte is a backslash only outside that code page.
TEST(HeaderWriter, ADoubleByteCharacterIsNeitherSplitNorChanged) {
    const std::string kanji = "\x95\x5C";
    {
        test::ThreadCodePage japanese(932);
        LHAHeader r = Record("dir/" + kanji + ".txt", 1);
        const Bytes h = Written(r);
        EXPECT_EQ(h[21], 6);
        EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 28), kanji + ".txt");
        EXPECT_EQ(std::string(r.name), "dir/" + kanji + ".txt");
    }
    {
        // The same bytes are two characters here, the second a separator. The last component
        // shrinks to ".txt", and the backslash in the record's name becomes a slash.
        test::ThreadCodePage western(1252);
        LHAHeader r = Record("dir/" + kanji + ".txt", 1);
        const Bytes h = Written(r);
        EXPECT_EQ(h[21], 4);  // "\x95\\" ends a folder in 1252
        EXPECT_EQ(std::string(r.name), "dir/\x95/.txt");
    }
}

TEST(HeaderWriter, ANameEndingInASeparatorHasAnEmptyLastComponent) {
    LHAHeader r = Record("folder/", 1);
    const Bytes h = Written(r);
    EXPECT_EQ(h.size(), 36u);
    EXPECT_EQ(h[21], 0);
}

// Random records of every level, written and read back: what each form promises survives.
TEST(HeaderWriter, RandomRecordsReadBackWhole) {
    // In a single-byte code page the plain byte scan for separators below finds the same last
    // component as the writer. In a double-byte one, a trailing 0x5C would mislead it.
    test::ThreadCodePage western(1252);
    // The fixed seed yields the same records on every run, so a reported round can be reproduced.
    std::mt19937 random(2026);
    const auto draw = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    for (int round = 0; round < 3000; ++round) {
        LHAHeader r{};
        // Any method identifier of the form "-xxx-": the reader takes no other.
        r.methodId[0] = r.methodId[4] = '-';
        for (int i = 1; i < 4; ++i) r.methodId[i] = static_cast<char>('!' + draw(94));
        r.packedSize = static_cast<uint32_t>(random());
        r.originalSize = static_cast<uint32_t>(random());
        r.timeStamp = static_cast<uint32_t>(random());
        r.attribute = static_cast<uint8_t>(draw(256));
        r.level = static_cast<uint8_t>(draw(3));
        r.crc = static_cast<uint16_t>(draw(65536));
        r.crcPresent = r.level == 0 ? static_cast<uint8_t>(draw(2)) : 1;
        r.unixTime = static_cast<int32_t>(random());
        r.unixPermissions = static_cast<uint16_t>(draw(65536));
        r.unixUserId = static_cast<uint16_t>(draw(65536));
        // At least about half the records get a group id of zero, so both level-1 forms turn up.
        r.unixGroupId = draw(2) ? static_cast<uint16_t>(draw(65536)) : 0;
        std::string name;
        // Draws 0 to 44 bytes with values from 1 to 255: no NUL, but separators and high bytes do
        // occur.
        for (uint32_t i = draw(45); i > 0; --i) name += static_cast<char>(1 + draw(255));
        SetName(r, name);
        const LHAHeader original = r;
        const Bytes h = Written(r);
        std::string last = name;
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if (c == '/' || c == '\\' || c == '\xFF') last = name.substr(i + 1);
        }

        const LHAHeader back = ReadBack(h);
        const std::string where = "round " + std::to_string(round);
        EXPECT_EQ(std::string(back.methodId), std::string(original.methodId)) << where;
        EXPECT_EQ(back.packedSize, original.packedSize) << where;
        EXPECT_EQ(back.originalSize, original.originalSize) << where;
        EXPECT_EQ(back.timeStamp, original.timeStamp) << where;
        EXPECT_EQ(back.crcPresent, original.crcPresent) << where;
        if (original.crcPresent) {
            EXPECT_EQ(back.crc, original.crc) << where;
        }
        // A header without a CRC has no OS id either, so it reloads under the generic name
        // rule: a name without a lower-case letter is folded to lower case.
        if (!original.crcPresent &&
            std::none_of(last.begin(), last.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            std::transform(last.begin(), last.end(), last.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
        EXPECT_EQ(std::string(back.name), last) << where;
        EXPECT_EQ(back.level, original.level) << where;
        EXPECT_EQ(back.attribute, original.level == 1 ? 0x20 : original.attribute) << where;
        // The Unix fields are compared where the reader can find them. A header without a CRC does
        // not hold them, and a level-1 record with group id zero gets the compact form, whose Unix
        // fields a level-1 reader does not look for.
        const bool unixFieldsKept =
            original.crcPresent && (original.level != 1 || original.unixGroupId != 0);
        if (unixFieldsKept) {
            EXPECT_EQ(back.unixGroupId, original.unixGroupId) << where;
            EXPECT_EQ(back.unixUserId, original.unixUserId) << where;
            EXPECT_EQ(back.unixPermissions, original.unixPermissions) << where;
            EXPECT_EQ(back.unixTime, original.unixTime) << where;
        }
    }
}

}  // namespace
}  // namespace corvane
