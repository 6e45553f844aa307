/*
 * Checks the in-memory file that stands in for an archive on disk: one position shared by reading
 * and writing, a length that grows as needed, and zeros wherever nothing was written. The tests
 * write bytes, move the position and compare what comes back, mostly through ReadAll, which
 * rewinds the file and leaves the position at the end.
 */
#include "format/memory_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(MemoryFile& file) {
    Bytes out(static_cast<size_t>(file.GetLength()));
    file.SeekToStart();
    // An empty vector's data pointer may be null, so an empty file is not read at all.
    if (!out.empty()) {
        EXPECT_EQ(file.Read(out.data(), static_cast<uint32_t>(out.size())), out.size());
    }
    return out;
}

TEST(MemoryFile, StartsEmpty) {
    MemoryFile file(MemoryFile::kGrowBy);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    // A marker value that shows whether a failed read touches the caller's byte.
    uint8_t byte = 0x5A;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_FALSE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0x5A);
}

TEST(MemoryFile, WriteAdvancesAndExtendsOverwriteDoesNot) {
    MemoryFile file;
    const uint8_t abc[] = {'a', 'b', 'c', 'd'};
    file.Write(abc, 4);
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(file.GetLength(), 4u);
    file.SeekToStart();
    file.Write(abc + 2, 2);  // overwrite inside: the length stays
    EXPECT_EQ(file.GetPosition(), 2u);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(ReadAll(file), (Bytes{'c', 'd', 'c', 'd'}));
}

TEST(MemoryFile, ReadDeliversWhatIsLeft) {
    MemoryFile file;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    file.Write(bytes, 5);
    file.SeekToStart();
    uint8_t buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    // Five bytes were written and three are gone, so a request for eight yields two. They land at
    // the start of the buffer, over the 1 and 2 read before.
    EXPECT_EQ(file.Read(buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
}

TEST(MemoryFile, ReadByteStepsThroughTheBytes) {
    MemoryFile file;
    const uint8_t bytes[] = {0xAB, 0xCD};
    file.Write(bytes, 2);
    file.SeekToStart();
    uint8_t byte = 0;
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0xAB);
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0xCD);
    EXPECT_FALSE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0xCD);  // untouched at the end
}

TEST(MemoryFile, SetLengthLengthensWithZerosAndShortensThePosition) {
    MemoryFile file;
    const uint8_t bytes[] = {9, 9, 9};
    file.Write(bytes, 3);
    file.SetLength(6);
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_EQ(ReadAll(file), (Bytes{9, 9, 9, 0, 0, 0}));
    file.SetLength(2);
    // ReadAll left the position at 6, beyond the new length, so shortening pulls it back to 2.
    EXPECT_EQ(file.GetPosition(), 2u);
    file.SetLength(5);  // bytes once cut off come back as zeros, not as the old nines
    EXPECT_EQ(ReadAll(file), (Bytes{9, 9, 0, 0, 0}));
    file.SetLength(0);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
}

TEST(MemoryFile, WritingBeyondUnwrittenBytesKeepsThemZero) {
    MemoryFile file;
    // Lengthens the file without writing, then walks to offset 3000 by reading. The write there
    // has to leave zeros on both sides, not whatever the storage held.
    file.SetLength(4000);
    file.SeekToStart();
    uint8_t byte = 0;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(file.ReadByte(byte));
    const uint8_t seven = 7;
    file.Write(&seven, 1);  // at 3000, past everything ever written
    const Bytes all = ReadAll(file);
    ASSERT_EQ(all.size(), 4000u);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i == 3000 ? 7 : 0) << i;
}

TEST(MemoryFile, ManySmallWritesKeepEveryByte) {
    MemoryFile file;
    Bytes expected;
    // Many one-byte writes force the storage to grow repeatedly, and the content must survive each
    // move. Stepping by 31 modulo 256 makes neighbouring bytes differ, so a lost or doubled byte
    // shifts the pattern.
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint8_t b = static_cast<uint8_t>(i * 31);
        file.Write(&b, 1);
        expected.push_back(b);
    }
    EXPECT_EQ(ReadAll(file), expected);
}

TEST(MemoryFile, CloseEmptiesTheFile) {
    MemoryFile file;
    const uint8_t bytes[] = {1, 2};
    file.Write(bytes, 2);
    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
}

}  // namespace
}  // namespace corvane
