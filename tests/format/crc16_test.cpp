/*
 * Checks the CRC-16 code against known values and against a slow bit-by-bit computation that uses
 * no table. AddBytesToCrc, ReadWithCrc and WriteWithCrc carry their result in the runningCrc of
 * the shared test engine, so tests set it before they start. Crc16Sliced and Crc16Folded take the
 * starting value as an argument instead. The lookup table is global and is prepared at the start
 * of each test, and the one test that damages it also has it rebuilt.
 */
#include "format/crc16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/decode/test_context.h"
#include "format/memory_file.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Rewinds after writing so that the next read starts at the first byte.
void Fill(MemoryFile& file, const Bytes& bytes) {
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
}

// Bit-by-bit CRC-16/ARC, independent of the table.
uint16_t SlowCrc(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ b);
        // The lowest bit goes first, and each 1 shifted out applies 0xA001. The byte 0x80 is
        // shifted seven times down to 1, and the eighth step gives 0xA001.
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Entry n is the CRC of the single byte n from a start of zero. Entry 128 therefore equals 0xA001,
// as only its last step shifts out a 1.
TEST(Crc16Table, KnownEntries) {
    PrepareCrc16Table();
    EXPECT_EQ(crc16Table[0], 0x0000);
    EXPECT_EQ(crc16Table[1], 0xC0C1);
    EXPECT_EQ(crc16Table[2], 0xC181);
    EXPECT_EQ(crc16Table[128], 0xA001);
    EXPECT_EQ(crc16Table[255], 0x4040);
}

TEST(Crc16, CheckValueAndAgreementWithTheBitwiseForm) {
    PrepareCrc16Table();
    const Bytes check = BytesOf("123456789");
    test::Engine().runningCrc = 0;
    EXPECT_EQ(AddBytesToCrc(test::Engine(), check.data(), 9),
              0xBB3D);  // the CRC-16/ARC check value
    EXPECT_EQ(test::Engine().runningCrc, 0xBB3D);

    Bytes all(1000);
    // i * 7 alone would repeat every 256 bytes; adding i / 256 makes each such stretch differ from
    // the one before.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
    test::Engine().runningCrc = 0;
    AddBytesToCrc(test::Engine(), all.data(), 500);  // two pieces give the CRC of the whole
    EXPECT_EQ(AddBytesToCrc(test::Engine(), all.data() + 500, 500), SlowCrc(all));

    // Every length around the eight-byte steps, from every alignment.
    for (uint32_t offset = 0; offset < 8; ++offset) {
        // Lengths up to 40 take in zero to five steps of eight bytes, with each possible remainder
        // from 0 to 7.
        for (uint32_t length = 0; length <= 40; ++length) {
            test::Engine().runningCrc = 0;
            const Bytes piece(all.begin() + offset, all.begin() + offset + length);
            EXPECT_EQ(AddBytesToCrc(test::Engine(), all.data() + offset, length), SlowCrc(piece))
                << offset << " " << length;
        }
    }
}

TEST(Crc16, NoBytesLeaveTheCrcUnchanged) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    // A null pointer is accepted when the count is 0.
    EXPECT_EQ(AddBytesToCrc(test::Engine(), nullptr, 0), 0);
    // A start other than zero shows that the current CRC is returned, not a fresh 0.
    test::Engine().runningCrc = 0x1234;
    EXPECT_EQ(AddBytesToCrc(test::Engine(), nullptr, 0), 0x1234);
    EXPECT_EQ(test::Engine().runningCrc, 0x1234);
}

TEST(Crc16, RebuildingTheTableChangesNothing) {
    PrepareCrc16Table();
    const uint16_t before = crc16Table[77];
    // The table is shared by the whole process, so the damage must be undone before this test
    // ends. The second PrepareCrc16Table call does that, since zeroing entry 1 makes it fill the
    // table again.
    crc16Table[200] = 0;  // entries 1 and 2 still say "built": no rebuild happens
    PrepareCrc16Table();
    EXPECT_EQ(crc16Table[200], 0);
    crc16Table[1] = 0;  // now it does
    PrepareCrc16Table();
    EXPECT_EQ(crc16Table[1], 0xC0C1);
    // The braces make a vector holding the one byte 200, not 200 bytes.
    EXPECT_EQ(crc16Table[200], SlowCrc({200}));
    EXPECT_EQ(crc16Table[77], before);
}

TEST(ReadWithCrc, OnlyDeliveredBytesEnterTheCrc) {
    PrepareCrc16Table();
    MemoryFile source;
    Fill(source, BytesOf("abcd"));
    uint8_t buffer[10] = {};
    test::Engine().runningCrc = 0;
    // Ten bytes are asked for and four exist. The six zeros left in the buffer must stay out of
    // the CRC.
    EXPECT_EQ(ReadWithCrc(test::Engine(), buffer, 10, source), 4u);
    EXPECT_EQ(test::Engine().runningCrc, SlowCrc(BytesOf("abcd")));

    const uint16_t atEnd = test::Engine().runningCrc;
    // The source is not rewound, so this read starts at the end and delivers nothing.
    EXPECT_EQ(ReadWithCrc(test::Engine(), buffer, 10, source), 0u);
    EXPECT_EQ(test::Engine().runningCrc, atEnd);
}

TEST(WriteWithCrc, WritesEveryByteAndAddsItToTheCrc) {
    PrepareCrc16Table();
    const Bytes data = BytesOf("hello, world");
    MemoryFile sink;
    test::Engine().runningCrc = 0;
    WriteWithCrc(test::Engine(), data.data(), 5, sink);
    // The second write continues from the running CRC of the first: 5 bytes, then the remaining 7.
    WriteWithCrc(test::Engine(), data.data() + 5, static_cast<uint32_t>(data.size() - 5), sink);
    EXPECT_EQ(test::Engine().runningCrc, SlowCrc(data));
    ASSERT_EQ(sink.GetLength(), data.size());
    Bytes written(data.size());
    sink.SeekToStart();
    sink.Read(written.data(), static_cast<uint32_t>(written.size()));
    EXPECT_EQ(written, data);
}

// Both long-run paths against the bit-by-bit form: every length up to 300 at every
// alignment, from a zero and from a running CRC, and long runs whose folding loop turns
// many times (the folded path is the tables' where the processor cannot fold).
TEST(Crc16, FoldedAndSlicedPathsAgreeWithTheBitwiseForm) {
    PrepareCrc16Table();
    // The 16 spare bytes leave room for the alignment offsets: the longest run starts at 3 and
    // ends at 4099, within 4112.
    Bytes data(4096 + 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 5) ^ (i * i >> 9));
    // Unlike SlowCrc, this takes a starting value, which is needed to check runs that continue an
    // earlier CRC.
    auto bitwise = [&](uint16_t crc, size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) {
            crc = static_cast<uint16_t>(crc ^ data[i]);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
        return crc;
    };
    for (uint16_t start : {uint16_t{0}, uint16_t{0xBEEF}}) {
        for (uint32_t count = 0; count <= 300; ++count) {
            for (uint32_t align = 0; align < 16; ++align) {
                const uint16_t expected = bitwise(start, align, count);
                // Stopping at the first mismatch keeps one broken path from reporting thousands of
                // combinations.
                ASSERT_EQ(Crc16Sliced(start, data.data() + align, count), expected)
                    << count << " at " << align;
                ASSERT_EQ(Crc16Folded(start, data.data() + align, count), expected)
                    << count << " at " << align;
            }
        }
    }
    // 4095 is one short of a multiple of 16, so a long run with an uneven tail is covered as well.
    for (uint32_t count : {1024u, 4095u, 4096u}) {
        const uint16_t expected = bitwise(0x1234, 3, count);
        EXPECT_EQ(Crc16Folded(0x1234, data.data() + 3, count), expected) << count;
        EXPECT_EQ(Crc16Sliced(0x1234, data.data() + 3, count), expected) << count;
    }
    // Where folding is not available, Crc16Folded goes through the tables, so this line tells
    // which code the comparisons above really exercised.
    std::printf("carry-less folding %s\n", Crc16FoldingAvailable() ? "in use" : "not available");
}

}  // namespace
}  // namespace corvane
