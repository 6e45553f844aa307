/*
 * Checks CopyStored by running it from one in-memory file to another and comparing the return
 * value, bytes written, CRC and final source position. RunCopy gathers these into a Copy, and
 * CrcOf computes the expected CRC independently of the copy. Both use the shared test engine's
 * runningCrc, so a copy's CRC must be saved before CrcOf runs.
 */
#include "format/stored_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/decode/test_context.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// count bytes of a pattern that differs from chunk to chunk.
Bytes Pattern(size_t count) {
    Bytes b(count);
    // i * 13 alone repeats every 256 bytes, so all 2048-byte chunks would match; i / 2048 shifts
    // each one. Byte 0 is 1, byte 2048 is 2.
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 2048 + 1);
    return b;
}

struct Copy {
    int32_t result;
    Bytes written;
    uint16_t crc;
    uint64_t sourcePosition;
};

Copy RunCopy(const Bytes& source, int32_t count) {
    PrepareCrc16Table();
    MemoryFile in;
    if (!source.empty()) in.Write(source.data(), static_cast<uint32_t>(source.size()));
    // Writing left the position at the end, so without this rewind the copy would find no data.
    in.SeekToStart();
    MemoryFile out;
    test::Engine().runningCrc = 0x5555;  // the copy starts its own CRC
    Copy c{};
    c.result = CopyStored(test::Engine(), in, out, count);
    c.crc = test::Engine().runningCrc;
    c.sourcePosition = in.GetPosition();
    c.written.resize(static_cast<size_t>(out.GetLength()));
    out.SeekToStart();
    out.Read(c.written.data(), static_cast<uint32_t>(c.written.size()));
    return c;
}

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
}

TEST(CopyStored, CopiesExactlyTheCountWithItsCrc) {
    // The sizes straddle the 2048-byte chunk boundary; 10000 is four full chunks plus 1808 bytes.
    for (int32_t count : {1, 2047, 2048, 2049, 4096, 10000}) {
        SCOPED_TRACE(count);
        const Bytes source = Pattern(static_cast<size_t>(count) + 100);
        const Copy c = RunCopy(source, count);
        const Bytes expected(source.begin(), source.begin() + count);
        EXPECT_EQ(c.result, count);
        EXPECT_EQ(c.written, expected);
        EXPECT_EQ(c.crc, CrcOf(expected));
        EXPECT_EQ(c.sourcePosition, static_cast<uint64_t>(count));  // nothing read ahead
    }
}

TEST(CopyStored, NothingForZeroOrNegativeCounts) {
    for (int32_t count : {0, -1, -2048}) {
        const Copy c = RunCopy(Pattern(10), count);
        EXPECT_EQ(c.result, 0);
        EXPECT_TRUE(c.written.empty());
        // Zero rather than 0x5555 shows the CRC is reset even when nothing is copied.
        EXPECT_EQ(c.crc, 0);
        EXPECT_EQ(c.sourcePosition, 0u);
    }
}

TEST(CopyStored, ShortSourceInTheFirstChunkIsPaddedWithZeros) {
    const Copy c = RunCopy({1, 2, 3, 4}, 10);
    const Bytes expected{1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(c.result, 10);
    EXPECT_EQ(c.written, expected);
    // The CRC covers the six padding zeros too, not just the four source bytes.
    EXPECT_EQ(c.crc, CrcOf(expected));
}

TEST(CopyStored, ShortSourceInALaterChunkRepeatsThePreviousChunk) {
    // 2048 + 10 bytes asked, 2048 + 3 held: the second chunk is 3 new bytes followed by
    // bytes 3..9 of the first chunk, still in the copy buffer.
    const Bytes source = Pattern(2051);
    const Copy c = RunCopy(source, 2058);
    Bytes expected(source.begin(), source.end());
    // Adds seven bytes, bringing 2051 to the 2058 requested.
    for (size_t i = 3; i < 10; ++i) expected.push_back(source[i]);
    EXPECT_EQ(c.result, 2058);
    EXPECT_EQ(c.written, expected);
    EXPECT_EQ(c.crc, CrcOf(expected));
}

}  // namespace
}  // namespace corvane
