/*
 * Runs the codec driver on hand-made members and on corpus members, and checks the bytes, sizes
 * and CRC-16 that come back. Most decoding tests pass packed bytes through Decode and compare the
 * result with the expected bytes and with CrcOf of them. The tests share the state behind
 * test::Engine() and test::Codec(): a test can read there what the last call set, but the next
 * call may overwrite it. The storing and packing tests work through a MemoryFile, which has one
 * position for reading and writing and so is rewound before it is read.
 */
#include "format/codec_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"
#include "format/memory_file.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The driver over packed bytes that are all held (the packed size may say otherwise).
test::Unpacked Decode(const Bytes& packed, uint32_t originalSize, uint32_t packedSize,
                      int32_t method) {
    // UnpackBytes takes the packed size before the original size, the reverse of the order here.
    // Both are plain integers, so swapping them would still compile.
    return test::UnpackBytes(method, packed, packedSize, originalSize);
}

// Restarts the shared running CRC from zero and leaves its result there. A test that needs the old
// running value must read it before calling this, and one that plants a starting value must plant
// it afterwards.
uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
}

TEST(MethodTable, IdentifiersAndDictionaryBitsInMethodOrder) {
    struct Row {
        const char* id;
        uint8_t bits;
    };
    // The array has kMethodCount places, so a method added without a row here leaves a null id,
    // which the string comparison reports.
    const Row expected[kMethodCount] = {
        {"-lh0-", 0},  {"-lh1-", 12}, {"-lh2-", 13}, {"-lh3-", 13}, {"-lh4-", 12}, {"-lh5-", 13},
        {"-lh6-", 15}, {"-lzs-", 11}, {"-lz5-", 12}, {"-lz4-", 0},  {"-lhd-", 0},  {"-lh7-", 16},
        {"-pm0-", 0},  {"-pm1-", 14}, {"-pm2-", 13}, {"-lhx-", 19}, {"-lk7-", 16}};
    for (int m = 0; m < kMethodCount; ++m) {
        EXPECT_STREQ(methodTable[m].id, expected[m].id) << m;
        EXPECT_EQ(methodTable[m].dictionaryBits, expected[m].bits) << m;
    }
}

TEST(LookUpMethod, MatchesIgnoringLetterCase) {
    // The whole identifier has to match: "-lh5" is one character short and "-lh5-x" one too long,
    // and both give 0. In "-lh\xb5-" the digit '5' has its top bit set (0x35 + 0x80 = 0xB5), so
    // the comparison must not drop that bit.
    const struct {
        const char* id;
        int32_t method;
    } cases[] = {
        {"-lh0-", 0},
        {"-lh1-", 1},
        {"-lh2-", 2},
        {"-lh3-", 3},
        {"-lh4-", 4},
        {"-lh5-", 5},
        {"-LH5-", 5},
        {"-Lh6-", 6},
        {"-lzs-", 7},
        {"-LZS-", 7},
        {"-lz5-", 8},
        {"-lz4-", 9},
        {"-lhd-", 10},
        {"-LHD-", 10},
        {"-lh7-", 11},
        {"-LH7-", 11},
        {"-pm0-", 12},
        {"-pm1-", 13},
        {"-PM2-", 14},
        {"-lhx-", 15},
        {"-LHX-", 15},
        {"-lk7-", 16},
        // Not in the table: taken as stored.
        {"-lh8-", 0},
        {"-pm3-", 0},
        {"-pms-", 0},
        {"", 0},
        {"-lh5", 0},
        {"-lh5-x", 0},
        {"-lh5 ", 0},
        {"-lh\xb5-", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LookUpMethod(c.id), c.method) << c.id;
    EXPECT_EQ(LookUpMethod(nullptr), 0);
}

TEST(DecodeMember, StoredMethodsCopyExactlyTheOriginalSize) {
    const Bytes packed{'s', 't', 'o', 'r', 'e', 'd', '!', '?'};
    for (int32_t method : {kMethodLh0, kMethodLz4}) {
        SCOPED_TRACE(method);
        // The packed size bounds what is taken, as the archive's member ends there; short of
        // the original size, the rest is zeros.
        for (uint32_t packedSize : {0u, 3u, 8u, 100u}) {
            const test::Unpacked d = Decode(packed, 7, packedSize, method);
            // With a packed size of 3 the result is "sto" and four zeros. With 8 or 100 the loop
            // below does not run and "stored!" stays whole; the '?' lies past the original size
            // and is not copied.
            Bytes expected(packed.begin(), packed.begin() + 7);
            for (uint32_t i = packedSize; i < 7; ++i) expected[i] = 0;
            EXPECT_EQ(d.bytes, expected);
            // The padding zeros count in the CRC too, as it covers all seven bytes given out and
            // not just those taken from the source.
            EXPECT_EQ(d.crc, CrcOf(expected));
        }
        const test::Unpacked empty = Decode(packed, 0, 8, method);
        EXPECT_TRUE(empty.bytes.empty());
        EXPECT_EQ(empty.crc, 0);
        // Stored members get 13 bits here although their rows in methodTable say 0, so the
        // driver's setting is not a plain copy of the table.
        EXPECT_EQ(test::Engine().codecParams.dictionaryBits, 13u);
        EXPECT_EQ(test::Engine().codecParams.method, method);
    }
}

TEST(DecodeMember, StoredSourceShorterThanTheOriginalSizeIsPadded) {
    const test::Unpacked d = Decode({'a', 'b'}, 5, 2, kMethodLh0);
    EXPECT_EQ(d.bytes, (Bytes{'a', 'b', 0, 0, 0}));
}

// Both sizes are 4, so the empty result comes from the method and not from a lack of bytes to
// copy.
TEST(DecodeMember, DirectoryMemberWritesNothing) {
    const test::Unpacked d = Decode({1, 2, 3, 4}, 4, 4, kMethodLhd);
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.crc, 0);
}

TEST(DecodeMember, CompressedMethodsRunTheLoopWithTheirDictionary) {
    // An empty member still runs the loop: its dictionary size shows what the driver set.
    for (int32_t method = 0; method < kMethodCount; ++method) {
        // The checks on decoderState below concern what the decode loop is set up with, so methods
        // that do not go through it are left out.
        if (!IsDecodedMethod(method)) continue;
        SCOPED_TRACE(method);
        const test::Unpacked d = Decode({0xFF, 0xFF, 0xFF}, 0, 3, method);
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_EQ(d.crc, 0);
        EXPECT_EQ(test::Engine().codecParams.method, method);
        EXPECT_EQ(test::Engine().codecParams.dictionaryBits, methodTable[method].dictionaryBits);
        // For example, 13 bits for -lh5- give 8192 and 19 bits for -lhx- give 524288.
        EXPECT_EQ(test::Codec().decoderState.dictionarySize,
                  1u << methodTable[method].dictionaryBits);
        EXPECT_EQ(test::Codec().decoderState.lengthBias, method == kMethodLzs ? 254u : 253u);
    }
}

TEST(DecodeMember, CompressedMemberGivesItsCrc) {
    // The first 16 bits, 0x0003, announce a block of three symbols. The code tables that follow
    // each name a single symbol, 0x41 for the literals, so the three literals themselves take no
    // bits.
    const test::Unpacked lh5 = Decode({0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}, 3, 7, kMethodLh5);
    EXPECT_EQ(lh5.bytes, (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(lh5.crc, CrcOf({0x41, 0x41, 0x41}));
    // Each literal is a 1 bit and then eight bits of data: 1 01000001 gives 0x41 and 1 01000010
    // gives 0x42. That makes 18 bits, and the last six are filler.
    const test::Unpacked lzs = Decode({0xA0, 0xD0, 0x80}, 2, 3, kMethodLzs);
    EXPECT_EQ(lzs.bytes, (Bytes{0x41, 0x42}));
    EXPECT_EQ(lzs.crc, CrcOf({0x41, 0x42}));
}

// A call works on the context it is handed: one of its own takes the member's records
// and CRC, and the thread's context keeps what it held.
TEST(DecodeMember, WorksOnTheContextItIsHanded) {
    // DecodeMember runs here before the first CrcOf call, so the table is prepared by hand.
    PrepareCrc16Table();
    const Bytes packed{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00};
    // These values match nothing the decode below would produce, so a write to the thread's
    // context instead of the one handed over would show in the method or the byte count.
    test::Engine().runningCrc = 0x5A5A;
    test::Engine().codecParams.method = -7;
    test::Codec().decoderState.byteCount = 12345;
    auto own = std::make_unique<LHAEngineContext>();
    Bytes output(3);
    uint16_t crc = 0;
    EXPECT_EQ(DecodeMember(*own, {packed.data(), 7, 7}, output.data(), 3, kMethodLh5, crc),
              DecodeOutcome::kDone);
    EXPECT_EQ(output, (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(crc, CrcOf({0x41, 0x41, 0x41}));
    EXPECT_EQ(own->runningCrc, crc);
    EXPECT_EQ(own->codecParams.method, kMethodLh5);
    EXPECT_EQ(own->codec.decoderState.byteCount, 3u);
    EXPECT_EQ(test::Engine().codecParams.method, -7);
    EXPECT_EQ(test::Codec().decoderState.byteCount, 12345u);
    // At this point the running CRC in own is still that of the three decoded bytes, so the match
    // shows that StoredMemberCrc starts afresh. It covers the packed bytes as they stand, without
    // decoding them.
    EXPECT_EQ(StoredMemberCrc(*own, {packed.data(), 7, 7}, 7), CrcOf(packed));
    test::Engine().runningCrc = 0x5A5A;
    EXPECT_EQ(StoredMemberCrc(*own, {packed.data(), 7, 7}, 7), CrcOf(packed));
}

TEST(StoreMember, CopiesAndReportsBothSizes) {
    PrepareCrc16Table();
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 3));
    MemoryFile source;
    source.Write(data.data(), static_cast<uint32_t>(data.size()));
    // Writing leaves the position at the end, where StoreMember would find nothing to read.
    source.SeekToStart();
    MemoryFile sink;
    uint32_t originalSize = 1, packedSize = 1;
    const uint16_t crc = StoreMember(test::Engine(), source, sink, 5000, originalSize, packedSize);
    EXPECT_EQ(originalSize, 5000u);
    EXPECT_EQ(packedSize, 5000u);
    EXPECT_EQ(crc, CrcOf(data));
    EXPECT_EQ(sink.GetLength(), 5000u);

    MemoryFile emptySource, emptySink;
    // A leftover CRC is planted and both sizes still hold 5000 from the call above. The zeros
    // below show that the CRC is restarted and both sizes are written even when there is nothing
    // to store.
    test::Engine().runningCrc = 0x4321;
    EXPECT_EQ(StoreMember(test::Engine(), emptySource, emptySink, 0, originalSize, packedSize), 0);
    EXPECT_EQ(originalSize, 0u);
    EXPECT_EQ(packedSize, 0u);
    EXPECT_EQ(emptySink.GetLength(), 0u);
}

// The driver's sink is the caller's memory file, and its source the caller's bytes: the
// file receives exactly the packed stream (appended at its position), which decodes back
// to the bytes read, whose CRC-16 the call returns; where packing would not make the
// member smaller, the file receives no more than the member's own size.
TEST(EncodeMember, TheMemoryFileReceivesExactlyThePackedStream) {
    PrepareCrc16Table();
    Bytes text;
    // The lines repeat after every 97, which gives the packer long matches to find.
    for (uint32_t i = 0; text.size() < 40000; ++i) {
        const std::string line = "member " + std::to_string(i % 97) + " of the archive\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes noise(20000);
    uint32_t x = 12345;
    // The multiplication wraps at 32 bits, and bits 16 to 23 of each state become the byte. The
    // fixed seed makes the noise the same on every run.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const struct {
        const char* what;
        const Bytes& input;
        bool smaller;  // whether packing makes it smaller
    } cases[] = {{"text", text, true}, {"noise", noise, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t count = static_cast<uint32_t>(c.input.size());
        MemoryFile sink;
        // Four bytes already in the file show that packing appends: they must survive, and the
        // final length is 4 + packedSize.
        const Bytes before{'h', 'e', 'a', 'd'};
        sink.Write(before.data(), 4);
        uint32_t originalSize = 0, packedSize = 0;
        char methodId[6] = "xxxxx";
        test::Engine().runningCrc = 0x5A5A;
        const uint16_t crc = EncodeMember(test::Engine(), c.input.data(), count, sink, kMethodLh5,
                                          originalSize, packedSize, methodId);
        EXPECT_STREQ(methodId, "-lh5-");
        // This must stop the test on failure, because the next line takes the first originalSize
        // bytes of the input and would run past its end.
        ASSERT_LE(originalSize, count);
        EXPECT_EQ(crc, CrcOf(Bytes(c.input.begin(), c.input.begin() + originalSize)));
        EXPECT_EQ(sink.GetLength(), 4u + packedSize);
        Bytes written(static_cast<size_t>(sink.GetLength()));
        sink.SeekToStart();
        sink.Read(written.data(), static_cast<uint32_t>(written.size()));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), written.begin()));
        const Bytes packed(written.begin() + 4, written.end());
        if (c.smaller) {
            EXPECT_EQ(originalSize, count);
            ASSERT_LT(packedSize, count);
            // The packed bytes are decoded without the four leading ones, and the CRC from
            // decoding must equal the one from packing.
            const test::Unpacked u = Decode(packed, count, packedSize, kMethodLh5);
            EXPECT_EQ(u.bytes, c.input);
            EXPECT_EQ(u.crc, crc);
        } else {
            EXPECT_EQ(packedSize, count);  // cut at the limit: the caller stores it instead
        }
    }
}

TEST(DecodeMember, StoredCorpusMembersGiveTheirCrc) {
    const size_t checked = test::ExpectCorpusMembersDecode({kMethodLh0, kMethodLz4});
    // The floor keeps the test from passing when few or no members were found to check.
    EXPECT_GE(checked, 100u);  // -lh0- members in most archives, -lz4- from LArc
}

}  // namespace
}  // namespace corvane
