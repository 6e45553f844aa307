#include "codec/decode/lzs_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// count copies of first followed by 18 - count copies of then: an 18-byte match.
Bytes EighteenOf(size_t count, uint8_t first, uint8_t then) {
    Bytes b(18, then);
    std::fill_n(b.begin(), count, first);
    return b;
}

Bytes Decode(int32_t method, const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(method, packed, static_cast<uint32_t>(packed.size()), originalSize)
        .bytes;
}

void PutLzsLiterals(BitString& bits, const std::string& text) {
    for (char c : text) bits.Put(1, 1).Put(static_cast<uint8_t>(c), 8);
}

void PutLzsMatch(BitString& bits, uint32_t windowField, uint32_t lengthField) {
    bits.Put(0, 1).Put(windowField, 11).Put(lengthField, 4);
}

const std::string kTwenty = "abcdefghijklmnopqrst";  // window indexes 0..19

TEST(LzsMember, LiteralsAreFlagAndByte) {
    EXPECT_EQ(Decode(kMethodLzs, {0xA0, 0xD0, 0x80}, 2), (Bytes{0x41, 0x42}));
}

TEST(LzsMember, MatchesNameAnAbsoluteWindowIndex) {
    struct Case {
        uint32_t windowField;
        uint32_t lengthField;
        std::string copied;
    };
    const Case cases[] = {
        {0, 3, "rstrs"},               // from index 17, running into its own bytes at 20
        {2047, 0, "qr"},               // (2047 + 17) wraps to index 16
        {1, 15, "ststststststststs"},  // index 18, the longest match, 17 bytes
        {2, 0, "tt"},                  // index 19, the last literal, then itself
        {3, 1, "   "},                 // index 20 is not written yet: the initial spaces
    };
    for (const Case& c : cases) {
        BitString bits;
        PutLzsLiterals(bits, kTwenty);
        PutLzsMatch(bits, c.windowField, c.lengthField);
        const uint32_t length = c.lengthField + 2;
        const Bytes out = Decode(kMethodLzs, bits.ToBytes(), 20 + length);
        EXPECT_EQ(out, Text(kTwenty + c.copied)) << c.windowField;
    }
}

TEST(LzsMember, AtTheStartAMatchCopiesSpaces) {
    BitString bits;
    PutLzsMatch(bits, 0, 0);
    EXPECT_EQ(Decode(kMethodLzs, bits.ToBytes(), 2), Text("  "));
}

TEST(LzsMember, DataThatRunsOutIsMatchesOfTwoFromIndexSeventeen) {
    BitString bits;
    PutLzsLiterals(bits, kTwenty);
    EXPECT_EQ(Decode(kMethodLzs, bits.ToBytes(), 26), Text(kTwenty + "rsrsrs"));
}

TEST(Lz5Member, FlagBitsFromBitZeroOnePerItem) {
    EXPECT_EQ(Decode(kMethodLz5, {0xFF, 0x41, 0x42}, 2), (Bytes{0x41, 0x42}));
    // Eight literals use up the flag byte; the next byte is a new one.
    EXPECT_EQ(Decode(kMethodLz5, Text("\377abcdefgh\001X"), 9), Text("abcdefghX"));
}

TEST(Lz5Member, MatchesCopyFromTheInitialPattern) {
    // 0x00 0x0F: index 18, length 18: thirteen 0x00 and five 0x01.
    EXPECT_EQ(Decode(kMethodLz5, {0xFE, 0x00, 0x0F}, 18), EighteenOf(13, 0x00, 0x01));
}

TEST(Lz5Member, WindowFieldWrapsAtFourKilobytes) {
    // Seven literals, then 0xEE 0xF0: field 0xFEE, length 3; 0xFEE + 18 wraps to index 0.
    EXPECT_EQ(Decode(kMethodLz5, Text("\177abcdefg\356\360"), 10), Text("abcdefgabc"));
    // 0x08 0x2F: field 0x208 = 520, index 538 = 18 + 13 * 40: value 40, length 18.
    EXPECT_EQ(Decode(kMethodLz5, {0x00, 0x08, 0x2F}, 18), EighteenOf(13, 40, 41));
    // 0xEE 0xFF at the start: field 0xFEE, length 18, indexes 0..17: eighteen zeros.
    EXPECT_EQ(Decode(kMethodLz5, {0x00, 0xEE, 0xFF}, 18), Bytes(18, 0));
}

TEST(Lz5Member, BytesPastTheEndReadAsZero) {
    // Flag 0xFF, 'A', then nothing: the further literals are 0.
    EXPECT_EQ(Decode(kMethodLz5, {0xFF, 0x41}, 4), (Bytes{0x41, 0, 0, 0}));
}

TEST(Lz5Window, InitialPattern) {
    test::UnpackBytes(kMethodLz5, {}, 0, 0);  // the start lays the pattern, nothing decoded
    ASSERT_NE(test::Codec().decoderState.initialWindow, nullptr);
    const uint8_t* const window = test::Codec().decoderState.initialWindow;
    Bytes expected(4096, ' ');  // the last 110 stay spaces
    auto at = expected.begin();
    at = std::fill_n(at, 18, 0);  // zeros, as LArc's members need (see the corpus test)
    for (int v = 0; v < 256; ++v) at = std::fill_n(at, 13, static_cast<uint8_t>(v));
    for (int v = 0; v < 256; ++v) *at++ = static_cast<uint8_t>(v);
    for (int v = 255; v >= 0; --v) *at++ = static_cast<uint8_t>(v);
    at = std::fill_n(at, 128, 0);
    ASSERT_EQ(expected.end() - at, 110);
    EXPECT_TRUE(Bytes(window, window + 4096) == expected);

    // Matches read it back from before the first output byte: the top half of the window,
    // 18 bytes at a time from its end, each from indexes the output has not yet reached.
    Bytes packed;
    Bytes shown;
    for (uint32_t k = 0; k < 112; ++k) {
        if (k % 8 == 0) packed.push_back(0);  // eight matches per flag byte
        const uint32_t from = 4096 - 18 * (k + 1);
        const uint32_t field = (from - 18) & 0xFFF;
        packed.push_back(static_cast<uint8_t>(field & 0xFF));
        packed.push_back(static_cast<uint8_t>(((field >> 4) & 0xF0) | 15));
        shown.insert(shown.end(), expected.begin() + from, expected.begin() + from + 18);
    }
    const test::Unpacked u =
        test::UnpackBytes(kMethodLz5, packed, static_cast<uint32_t>(packed.size()),
                          static_cast<uint32_t>(shown.size()));
    EXPECT_FALSE(u.damaged);
    EXPECT_TRUE(u.bytes == shown);
}

TEST(LzsCorpus, EveryLzsAndLz5MemberDecodesToItsCrcAndOriginal) {
    const size_t checked = test::ExpectCorpusMembersDecode({kMethodLzs, kMethodLz5});
    EXPECT_GE(checked, 40u);  // 17 -lzs- and 23 -lz5- members
}

}  // namespace
}  // namespace corvane
