#include "codec/decode/static_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/decode/bit_reader.h"
#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;
using test::StaticBlock;
using test::Token;

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
}

test::Unpacked UnpackStatic(int32_t method, const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(method, packed, static_cast<uint32_t>(packed.size()), originalSize);
}

// Runs the method decoder by itself over `packed`, as the decode loop would start it for a member
// of the given dictionary bits (the literal/length table cleared as the loop does).
class StaticDecoderRun {
  public:
    StaticDecoderRun(const Bytes& packed, uint16_t dictionaryBits) : packed_(packed) {
        AttachBitReader(test::Codec().bitReader, packed_.data(),
                        static_cast<uint32_t>(packed_.size()),
                        static_cast<uint32_t>(packed_.size()));
        test::Codec().decoderState.dictionaryBits = dictionaryBits;
        std::memset(test::Codec().litLenDecodeTable, 0, sizeof test::Codec().litLenDecodeTable);
        StartStaticDecoder(test::Codec());
    }
    ~StaticDecoderRun() { AttachBitReader(test::Codec().bitReader, nullptr, 0, 0); }

  private:
    Bytes packed_;
};

// The single-symbol form of a small code (count field 0, then the value).
void PutSingle(BitString& out, uint32_t width, uint32_t value) {
    out.Put(0, width).Put(value, width);
}

// A header whose three codes are single symbols: no code of the block takes any bits.
void PutSingleHeader(BitString& out, uint32_t codes, uint32_t litLen, uint32_t position,
                     uint32_t posWidth = 4) {
    out.Put(codes, 16);
    PutSingle(out, 5, 0);
    PutSingle(out, 9, litLen);
    PutSingle(out, posWidth, position);
}

constexpr uint16_t kMarker = 0xA55A;

TEST(StaticMember, SingleSymbolCodesTakeNoBits) {
    const test::Unpacked u =
        UnpackStatic(kMethodLh5, {0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}, 3);
    EXPECT_EQ(u.bytes, (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(u.crc, CrcOf(u.bytes));
}

TEST(StaticMember, BlockWithRealCodes) {
    const Bytes packed{0x00, 0x04, 0x28, 0x05, 0x30, 0x40, 0xB7, 0x95, 0x70, 0x21, 0xB0};
    const test::Unpacked u = UnpackStatic(kMethodLh5, packed, 9);
    EXPECT_EQ(u.bytes, (Bytes{0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43}));
    // Its headers leave these codes behind.
    EXPECT_EQ(test::Codec().litLenLengths[65], 2);
    EXPECT_EQ(test::Codec().litLenLengths[66], 2);
    EXPECT_EQ(test::Codec().litLenLengths[67], 2);
    EXPECT_EQ(test::Codec().litLenLengths[259], 2);
    EXPECT_EQ(std::count(test::Codec().litLenLengths, test::Codec().litLenLengths + 510, 0), 506);
}

// Random blocks in random codes, several per member, for each dictionary size; the
// last block of one member is cut short by the original size.
TEST(StaticMember, RandomBlocksDecodeToWhatTheirTokensSay) {
    std::mt19937 rng(2024);
    struct Method {
        int32_t number;
        uint32_t posSymbols;
        uint32_t dictionarySize;
    };
    for (const Method m :
         {Method{kMethodLh4, 14, 4096}, Method{kMethodLh5, 14, 8192}, Method{kMethodLh6, 16, 32768},
          Method{kMethodLh7, 17, 65536}, Method{kMethodLhx, 20, 524288}}) {
        for (int member = 0; member < 3; ++member) {
            SCOPED_TRACE(testing::Message() << "method " << m.number << " member " << member);
            BitString bits;
            std::vector<Token> all;
            for (int b = 0; b < 4; ++b) {
                const uint32_t count = std::uniform_int_distribution<uint32_t>(1, 3000)(rng);
                auto [block, tokens] =
                    test::RandomStaticBlock(count, m.posSymbols, m.dictionarySize - 1, rng);
                if (b == 1) block.codeLengthLengths = test::DeepCodeLengthLengths();
                test::PutStaticHeader(bits, block);
                test::PutStaticTokens(bits, block, tokens);
                all.insert(all.end(), tokens.begin(), tokens.end());
            }
            const size_t used = member == 2 && all.size() > 200 ? all.size() - 100 : all.size();
            const Bytes expected = test::ReferenceOutput({all.begin(), all.begin() + used});
            const test::Unpacked u =
                UnpackStatic(m.number, bits.ToBytes(), static_cast<uint32_t>(expected.size()));
            ASSERT_EQ(u.bytes.size(), expected.size());
            EXPECT_TRUE(u.bytes == expected);
            EXPECT_EQ(u.crc, CrcOf(expected));
        }
    }
}

TEST(StaticBlockHeader, ZeroCodesMeansSixtyFiveThousandFiveHundredThirtySix) {
    BitString bits;
    PutSingleHeader(bits, 0, 'A', 0);
    PutSingleHeader(bits, 1, 'B', 0);
    const test::Unpacked u = UnpackStatic(kMethodLh5, bits.ToBytes(), 65537);
    ASSERT_EQ(u.bytes.size(), 65537u);
    EXPECT_EQ(std::count(u.bytes.begin(), u.bytes.end(), 'A'), 65536);
    EXPECT_EQ(u.bytes.back(), 'B');
}

TEST(StaticBlockHeader, SinglePositionSymbolReadsOnlyItsPlainBits) {
    BitString bits;
    PutSingleHeader(bits, 2, 256, 5);  // every code a match of 3; every position 16 + 4 bits
    bits.Put("0000 1111").Put(kMarker, 16);
    StaticDecoderRun row(bits.ToBytes(), 13);
    EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 256);
    EXPECT_EQ(DecodePositionStatic(test::Codec()), 16);
    EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 256);
    EXPECT_EQ(DecodePositionStatic(test::Codec()), 31);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
}

TEST(StaticBlockHeader, LargestPositionSymbolPerDictionary) {
    struct Case {
        uint16_t dictionaryBits;
        uint32_t posWidth;
        uint32_t symbol;
        uint32_t plainBits;
        uint16_t lowest;
        uint16_t highest;
    };
    for (const Case c : {Case{12, 4, 13, 12, 4096, 8191}, Case{13, 4, 13, 12, 4096, 8191},
                         Case{15, 5, 15, 14, 16384, 32767}}) {
        SCOPED_TRACE(c.dictionaryBits);
        BitString bits;
        PutSingleHeader(bits, 3, 300, c.symbol, c.posWidth);
        bits.Put(0, c.plainBits).Put((1u << c.plainBits) - 1, c.plainBits).Put(kMarker, 16);
        StaticDecoderRun row(bits.ToBytes(), c.dictionaryBits);
        EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 300);
        EXPECT_EQ(DecodePositionStatic(test::Codec()), c.lowest);
        EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 300);
        EXPECT_EQ(DecodePositionStatic(test::Codec()), c.highest);
        EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
    }
}

TEST(StaticBlockHeader, SmallCodeLengthForms) {
    // Position lengths 0, 6, 7, 8, 20 and, last, a field of 7 with thirteen ones and a 1
    // as the unlooked-at seventeenth bit: 20 again, 17 bits dropped.
    BitString bits;
    bits.Put(1, 16);
    PutSingle(bits, 5, 0);
    PutSingle(bits, 9, 'A');
    bits.Put(6, 4);
    for (uint32_t l : {0u, 6u, 7u, 8u, 20u}) test::PutSmallLength(bits, l);
    bits.Put(7, 3).Put(0x1FFF, 13).Put(1, 1);
    bits.Put(kMarker, 16);
    StaticDecoderRun row(bits.ToBytes(), 13);
    EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 'A');
    EXPECT_EQ(std::vector<uint8_t>(test::Codec().posLengths, test::Codec().posLengths + 14),
              (std::vector<uint8_t>{0, 6, 7, 8, 20, 20, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
}

// The code-length code 4, 4, 4, run of 3, then 1, 2, 4 at indexes 6..8 (complete only if
// the run puts them there), and literal/length lengths sent in it.
TEST(StaticBlockHeader, ZeroRunAfterTheThirdCodeLengthLength) {
    BitString bits;
    bits.Put(1, 16);
    bits.Put(9, 5);
    for (uint32_t l : {4u, 4u, 4u}) test::PutSmallLength(bits, l);
    bits.Put(3, 2);
    for (uint32_t l : {1u, 2u, 4u}) test::PutSmallLength(bits, l);
    // Codes: symbol 6 "0", 7 "10", 0 "1100", 1 "1101", 2 "1110", 8 "1111".
    bits.Put(5, 9).Put("0 10 1100 1111 0");  // lengths 4, 5, 0, 6, 4
    PutSingle(bits, 4, 0);
    // The incomplete set is not built: the cleared table gives symbol 0, now 4 bits long.
    bits.Put("0000").Put(kMarker, 16);
    StaticDecoderRun row(bits.ToBytes(), 13);
    std::memset(test::Codec().litLenLengths, 9, sizeof test::Codec().litLenLengths);
    EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 0);
    EXPECT_EQ(std::vector<uint8_t>(test::Codec().litLenLengths, test::Codec().litLenLengths + 6),
              (std::vector<uint8_t>{4, 5, 0, 6, 4, 0}));
    EXPECT_EQ(std::count(test::Codec().litLenLengths, test::Codec().litLenLengths + 510, 0), 506);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
}

TEST(StaticBlockHeader, ZeroRunFieldFollowsACountOfExactlyThree) {
    BitString bits;
    bits.Put(1, 16);
    bits.Put(3, 5);
    for (uint32_t l : {1u, 2u, 2u}) test::PutSmallLength(bits, l);
    bits.Put(2, 2);  // read although the count is reached
    // Codes: symbol 0 "0", 1 "10", 2 "11"; 510 zero lengths as a run of 18 + 492.
    bits.Put(510, 9).Put("10").Put(15, 4).Put("11").Put(472, 9);
    PutSingle(bits, 4, 0);
    bits.Put(kMarker, 16);
    StaticDecoderRun row(bits.ToBytes(), 13);
    DecodeLitLenStatic(test::Codec());
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
}

// Code-length code: symbols 0, 1, 2 "00" "01" "10"; 3 (length 1) "110"; 4 (length 2) "111".
void PutRunTestCodeLengthCode(BitString& bits) {
    bits.Put(5, 5);
    for (uint32_t l : {2u, 2u, 2u}) test::PutSmallLength(bits, l);
    bits.Put(0, 2);
    for (uint32_t l : {3u, 3u}) test::PutSmallLength(bits, l);
}

TEST(StaticBlockHeader, LongZeroRuns) {
    {  // plain value 0: exactly 20 zeros
        BitString bits;
        bits.Put(1, 16);
        PutRunTestCodeLengthCode(bits);
        bits.Put(22, 9).Put("110").Put("10").Put(0, 9).Put("111");
        PutSingle(bits, 4, 0);
        bits.Put("0").Put(kMarker, 16);  // not built: symbol 0 of the cleared table, 1 bit
        StaticDecoderRun row(bits.ToBytes(), 13);
        EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 0);
        EXPECT_EQ(test::Codec().litLenLengths[0], 1);
        EXPECT_EQ(std::count(test::Codec().litLenLengths + 1, test::Codec().litLenLengths + 21, 0),
                  20);
        EXPECT_EQ(test::Codec().litLenLengths[21], 2);
        EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
    }
    {  // plain value 511: 531 zeros, more than the alphabet holds
        BitString bits;
        bits.Put(1, 16);
        PutRunTestCodeLengthCode(bits);
        bits.Put(511, 9).Put("10").Put(511, 9);
        PutSingle(bits, 4, 0);
        bits.Put(kMarker, 16);
        StaticDecoderRun row(bits.ToBytes(), 13);
        std::memset(test::Codec().litLenLengths, 9, sizeof test::Codec().litLenLengths);
        EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 0);  // symbol 0, now of length 0
        EXPECT_EQ(std::count(test::Codec().litLenLengths, test::Codec().litLenLengths + 510, 0),
                  510);
        EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
    }
}

TEST(StaticBlockHeader, LengthsBeyondTheAlphabetAreReadAndDropped) {
    // A count of 511: 508 zeros, lengths 1 and 1, and a 511th length (2) with no symbol.
    BitString bits;
    bits.Put(1, 16);
    PutRunTestCodeLengthCode(bits);
    bits.Put(511, 9).Put("10").Put(488, 9).Put("110 110 111");
    PutSingle(bits, 4, 0);
    bits.Put("1").Put(kMarker, 16);  // the code built: "1" is symbol 509
    StaticDecoderRun row(bits.ToBytes(), 13);
    EXPECT_EQ(DecodeLitLenStatic(test::Codec()), 509);
    EXPECT_EQ(std::count(test::Codec().litLenLengths, test::Codec().litLenLengths + 508, 0), 508);
    EXPECT_EQ(test::Codec().litLenLengths[508], 1);
    EXPECT_EQ(test::Codec().litLenLengths[509], 1);
    EXPECT_EQ(PeekBits16(test::Codec().bitReader), kMarker);
    // {1, 1} on symbols 508 and 509 is a complete code: built, the surplus length ignored.
    EXPECT_EQ(test::Codec().litLenDecodeTable[0], 508);
    EXPECT_EQ(test::Codec().litLenDecodeTable[4095], 509);
}

// A single code-length value outside the 19 symbols makes the length decode walk from
// that value through whatever the node arrays hold. Past the window's bit 0 the walk
// keeps to treeLeft; a walk that does not end within 16 steps gives symbol 0.
TEST(StaticBlockHeader, CodeLengthWalksPastTheWindowKeepLeftAndEnd) {
    struct Case {
        uint32_t single;
        uint8_t length;  // what every literal/length length decodes to
    };
    for (const Case c : {Case{20, 3}, Case{30, 0}}) {
        for (uint16_t v = 20; v < 28; ++v)
            test::Codec().treeRight[v] = static_cast<uint16_t>(v + 1);
        test::Codec().treeLeft[28] = 5;   // code-length symbol 5: length 3
        test::Codec().treeRight[28] = 6;  // symbol 6 would be length 4
        test::Codec().treeLeft[30] = test::Codec().treeRight[30] = 30;
        BitString bits;
        bits.Put(1, 16);
        PutSingle(bits, 5, c.single);
        bits.Put(510, 9).Put(0xFFFF, 16);  // the window stays all ones: no length takes bits
        StaticDecoderRun row(bits.ToBytes(), 13);
        std::memset(test::Codec().litLenLengths, 9, sizeof test::Codec().litLenLengths);
        DecodeLitLenStatic(test::Codec());
        EXPECT_EQ(
            std::count(test::Codec().litLenLengths, test::Codec().litLenLengths + 510, c.length),
            510)
            << c.single;
    }
}

TEST(StaticBlockHeader, RejectedLengthsKeepThePreviousBlocksCode) {
    // Block 1 sends a real code (literals 'x' and 'y'); block 2 sends an incomplete one
    // (three lengths 1), which is ignored, so its codes still decode as block 1's.
    BitString bits;
    StaticBlock first{2, std::vector<uint8_t>(19, 0), std::vector<uint8_t>(510, 0),
                      std::vector<uint8_t>(14, 0)};
    first.codeLengthLengths = test::DeepCodeLengthLengths();
    first.litLenLengths['x'] = 1;
    first.litLenLengths['y'] = 1;
    first.posLengths[0] = 1;
    first.posLengths[1] = 1;
    test::PutStaticHeader(bits, first);
    test::PutStaticTokens(bits, first, {test::Literal('x'), test::Literal('y')});
    StaticBlock second = first;
    second.codeCount = 3;
    second.litLenLengths['z'] = 1;
    test::PutStaticHeader(bits, second);
    bits.Put("1 0 0");  // y x x under block 1's code
    const test::Unpacked u = UnpackStatic(kMethodLh5, bits.ToBytes(), 5);
    EXPECT_EQ(u.bytes, (Bytes{'x', 'y', 'y', 'x', 'x'}));
}

// -lhx-: a 5-bit position count, symbol 19 with 18 plain bits; D = 262149 lies before the
// first byte, so the copy is of spaces.
TEST(LhxMember, TheWorkedExample) {
    const Bytes packed{0x00, 0x02, 0x20, 0x04, 0x30, 0x10, 0xB6, 0x55, 0x41, 0x34, 0x00, 0x05};
    const test::Unpacked u = UnpackStatic(kMethodLhx, packed, 4);
    EXPECT_FALSE(u.damaged);
    EXPECT_EQ(u.bytes, (Bytes{0x41, 0x20, 0x20, 0x20}));
    EXPECT_EQ(u.crc, 0xEE0D);
}

// More than 512 KiB of literals, then a copy from the furthest position, 524288 bytes
// back (symbol 19 with all 18 plain bits set).
TEST(LhxMember, TheFurthestPositionReachesHalfAMegabyteBack) {
    StaticBlock block{0, std::vector<uint8_t>(19, 0), std::vector<uint8_t>(510, 0),
                      std::vector<uint8_t>(20, 0)};
    for (uint32_t s = 0; s < 16; ++s) block.codeLengthLengths[s] = 4;
    for (uint32_t s = 0; s < 255; ++s) block.litLenLengths[s] = 8;
    block.litLenLengths[255] = 9;
    block.litLenLengths[509] = 9;  // a match of 256
    block.posLengths[19] = 1;
    block.posLengths[0] = 1;
    std::mt19937 rng(6);
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < 530000; ++i)
        tokens.push_back(test::Literal(static_cast<uint8_t>(rng())));
    tokens.push_back(test::Match(256, 524287));
    BitString bits;
    for (size_t at = 0; at < tokens.size(); at += 60000) {
        const std::vector<Token> part(
            tokens.begin() + static_cast<long>(at),
            tokens.begin() + static_cast<long>(std::min(at + 60000, tokens.size())));
        block.codeCount = static_cast<uint32_t>(part.size());
        test::PutStaticHeader(bits, block);
        test::PutStaticTokens(bits, block, part);
    }
    const Bytes expected = test::ReferenceOutput(tokens);
    const test::Unpacked u =
        UnpackStatic(kMethodLhx, bits.ToBytes(), static_cast<uint32_t>(expected.size()));
    ASSERT_FALSE(u.damaged);
    EXPECT_TRUE(u.bytes == expected);
    EXPECT_TRUE(
        std::equal(u.bytes.begin() + 530000, u.bytes.end(), u.bytes.begin() + 530000 - 524288));
}

TEST(LhxCorpus, TheUnlha32MemberDecodesToItsCrc) {
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodLhx}), 1u);
}

TEST(StaticCorpus, EveryStaticMemberDecodesToItsCrcAndOriginal) {
    const size_t checked =
        test::ExpectCorpusMembersDecode({kMethodLh4, kMethodLh5, kMethodLh6, kMethodLh7});
    // 15 -lh4-, 31 -lh5- (one more is the truncated one), 19 -lh6-, 4 -lh7-
    EXPECT_GE(checked, 69u);
}

TEST(StaticCorpus, Jlha1HasEveryStaticMethodAtEveryLevel) {
    for (const char* archive : {"jlha-1/lh4_h0.lzh", "jlha-1/lh4_h1.lzh", "jlha-1/lh4_h2.lzh",
                                "jlha-1/lh5_h0.lzh", "jlha-1/lh5_h1.lzh", "jlha-1/lh5_h2.lzh",
                                "jlha-1/lh6_h0.lzh", "jlha-1/lh6_h1.lzh", "jlha-1/lh6_h2.lzh"}) {
        size_t compressed = 0;
        for (const test::CorpusMember& m : test::ArchiveMembers(archive))
            if (m.Method() >= kMethodLh4 && m.Method() <= kMethodLh6) ++compressed;
        EXPECT_GE(compressed, 4u) << archive;
    }
}

TEST(StaticCorpus, TruncatedMemberFailsItsCrcOrStopsDamaged) {
    const std::vector<test::CorpusMember> members =
        test::ArchiveMembers("regression/truncated.lzh");
    ASSERT_EQ(members.size(), 1u);
    const test::CorpusMember& m = members[0];
    ASSERT_EQ(m.Method(), kMethodLh5);
    ASSERT_LT(m.packed.size(), m.header.packedSize);
    const test::Unpacked u = test::Unpack(m);
    EXPECT_TRUE(u.damaged || u.crc != m.header.crc);
}

}  // namespace
}  // namespace corvane
