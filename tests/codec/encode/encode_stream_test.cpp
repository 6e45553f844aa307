#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/decode/corpus_members.h"
#include "codec/decode/packed_input.h"
#include "codec/decode/test_context.h"
#include "codec/encode/encoder_harness.h"

namespace corvane {
namespace {

using test::Bytes;
using test::Symbol;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes RandomBytes(size_t count, uint32_t seed, uint32_t values = 256) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random() % values);
    return out;
}

// Text-like bytes: words from a small vocabulary, so matches of every length occur.
Bytes Prose(size_t count, uint32_t seed) {
    static const char* const kWords[] = {"the ", "archive ", "member ", "header ", "of ",
                                         "and ", "packed ",  "bytes ",  "\n",      "window ",
                                         "LHA ", "static ",  "code ",   "length ", "0x1F, "};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < count) {
        const char* w = kWords[random() % 15];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(count);
    return out;
}

TEST(EncodeStream, StreamsCheckedByHand) {
    // "AAA": one block of three literals, every code in its single form.
    EXPECT_EQ(test::EncodeBytes(Text("AAA")), (Bytes{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}));
    // "ABCABCABC": three literals and a match of length 6 at offset value 2.
    EXPECT_EQ(test::EncodeBytes(Text("ABCABCABC")),
              (Bytes{0x00, 0x04, 0x28, 0x05, 0x30, 0x40, 0xB7, 0x95, 0x70, 0x21, 0xB0}));
    EXPECT_EQ(test::SymbolsOf(Text("ABCABCABC")),
              (std::vector<Symbol>{{'A', 0}, {'B', 0}, {'C', 0}, {6 + 253, 2}}));
}

TEST(EncodeStream, AnEmptyInputCodesNothing) {
    auto e = test::SetUpTestEncoder();
    e->encoder.state.coder = &test::recordingOps;
    test::RecordedSymbols().clear();
    test::EncodeBytes(*e, {});
    EXPECT_TRUE(test::RecordedSymbols().empty());
    EXPECT_EQ(e->encoder.state.bytesRead, 0u);
    EXPECT_EQ(e->runningCrc, 0);
}

TEST(EncodeStream, OneByteIsOneLiteral) {
    EXPECT_EQ(test::SymbolsOf(Bytes{0x7F}), (std::vector<Symbol>{{0x7F, 0}}));
}

TEST(EncodeStream, ARunIsALiteralThenMatchesOfTheByteBefore) {
    const std::vector<Symbol> symbols = test::SymbolsOf(Bytes(1000, 'z'));
    ASSERT_GE(symbols.size(), 2u);
    EXPECT_EQ(symbols[0], (Symbol{'z', 0}));
    EXPECT_EQ(symbols[1], (Symbol{256 + 253, 0}));
    for (size_t i = 1; i < symbols.size(); ++i) {
        EXPECT_GE(symbols[i].symbol, 256);
        EXPECT_EQ(symbols[i].offset, 0);
    }
    EXPECT_EQ(test::Expand(symbols), Bytes(1000, 'z'));  // the last match ends at the end
}

// A 32-byte pattern, then random bytes, then the pattern again `distance` bytes on.
Bytes Repeated(uint32_t distance) {
    Bytes input = RandomBytes(distance + 32, 17);
    std::copy(input.begin(), input.begin() + 32, input.begin() + distance);
    return input;
}

TEST(EncodeStream, MatchesReachBackAtMostOneByteLessThanTheWindow) {
    const std::vector<Symbol> near = test::SymbolsOf(Repeated(8191));
    EXPECT_TRUE(std::any_of(near.begin(), near.end(), [](const Symbol& s) {
        return s.symbol == 32 + 253 && s.offset == 8190;
    }));
    const std::vector<Symbol> far = test::SymbolsOf(Repeated(8192));
    EXPECT_TRUE(
        std::none_of(far.begin(), far.end(), [](const Symbol& s) { return s.symbol >= 256 + 20; }));
    EXPECT_EQ(test::Expand(near), Repeated(8191));
    EXPECT_EQ(test::Expand(far), Repeated(8192));
}

TEST(EncodeStream, LazyMatchingPrefersOnlyAStrictlyLongerMatchOneByteOn) {
    // At the last "abcde2": "abcde" (5, from 14 back) at 'a' and "bcde2" (5) at 'b': the
    // pending match is sent.
    const std::vector<Symbol> equal = test::SymbolsOf(Text("abcde1-Qbcde2-abcde2"));
    ASSERT_GE(equal.size(), 2u);
    EXPECT_EQ(equal[equal.size() - 2], (Symbol{5 + 253, 13}));
    EXPECT_EQ(equal.back(), (Symbol{'2', 0}));
    // "bcde2x" (6) at 'b' beats "abcde" (5) at 'a', which goes out as a literal.
    const std::vector<Symbol> longer = test::SymbolsOf(Text("abcde1-Qbcde2x-abcde2x"));
    ASSERT_GE(longer.size(), 2u);
    EXPECT_EQ(longer[longer.size() - 2], (Symbol{'a', 0}));
    EXPECT_EQ(longer.back(), (Symbol{6 + 253, 7}));
}

TEST(EncodeStream, CrowdedChainsAreFlaggedAndStillCodedAsMatches) {
    const Bytes input = RandomBytes(200000, 3, 2);
    auto e = test::SetUpTestEncoder();
    e->encoder.state.coder = &test::recordingOps;
    test::RecordedSymbols().clear();
    test::EncodeBytes(*e, input);
    EXPECT_TRUE(std::any_of(e->storage.chainOverflow, e->storage.chainOverflow + kHashEntries,
                            [](uint8_t f) { return f != 0; }));
    size_t matched = 0;
    for (const Symbol& s : test::RecordedSymbols())
        if (s.symbol >= 256) matched += s.symbol - 253u;
    EXPECT_GT(matched, input.size() * 9 / 10);
    EXPECT_EQ(test::Expand(test::RecordedSymbols()), input);
}

struct RoundTrip {
    const char* what;
    Bytes input;
};

std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> cases = {
        {"one byte", {0x00}},
        {"two bytes", {0x00, 0x01}},
        {"run", Bytes(70000, 0xAA)},
        {"text", Prose(300000, 1)},
        {"random", RandomBytes(50000, 2)},
        {"two symbols", RandomBytes(100000, 4, 2)},
        {"several MB", Prose(3 << 20, 9)},
    };
    for (const uint32_t size : {8191u, 8192u, 8193u, 8447u, 8448u, 8449u, 16383u, 16384u, 16640u,
                                16641u, 29112u, 29113u, 65537u}) {
        cases.push_back({"size around a limit", Prose(size, size)});
    }
    Bytes mixed = Prose(40000, 5);
    const Bytes noise = RandomBytes(20000, 6);
    mixed.insert(mixed.begin() + 10000, noise.begin(), noise.end());
    cases.push_back({"text with noise", mixed});
    return cases;
}

TEST(EncodeStream, GeneratedInputsDecodeBackWithTheirCrc) {
    auto e = test::SetUpTestEncoder();
    for (const RoundTrip& c : RoundTrips()) {
        const Bytes packed = test::EncodeBytes(*e, c.input);
        const uint16_t encodedCrc = e->runningCrc;
        EXPECT_EQ(e->encoder.state.bytesRead, c.input.size()) << c.what;
        EXPECT_EQ(BytesWritten(e->encoder.bitWriter), packed.size()) << c.what;
        const test::Decoded d =
            test::DecodeWhole(kMethodLh5, 13, packed, static_cast<uint32_t>(c.input.size()));
        ASSERT_GE(d.bytes.size(), c.input.size()) << c.what << " " << c.input.size();
        EXPECT_TRUE(std::equal(c.input.begin(), c.input.end(), d.bytes.begin()))
            << c.what << " " << c.input.size();
        EXPECT_EQ(d.crc, encodedCrc) << c.what;
        EXPECT_LE(d.bytesRead, packed.size()) << c.what;
    }
}

TEST(EncodeStream, TheOutputLimitCutsTheStreamAndStopsTheLoop) {
    const Bytes input = RandomBytes(30000, 8);
    auto e = test::SetUpTestEncoder();
    const Bytes full = test::EncodeBytes(*e, input);
    ASSERT_GT(full.size(), input.size());
    const Bytes cut = test::EncodeBytes(*e, input, static_cast<uint32_t>(input.size()));
    EXPECT_TRUE(LimitReached(e->encoder.bitWriter));
    EXPECT_EQ(BytesWritten(e->encoder.bitWriter), input.size());
    EXPECT_EQ(cut, Bytes(full.begin(), full.begin() + static_cast<long>(input.size())));
    EXPECT_LE(e->encoder.state.bytesRead, input.size());

    // Exactly the stream's own length is no cut.
    const Bytes text = Prose(5000, 3);
    const Bytes whole = test::EncodeBytes(*e, text);
    EXPECT_EQ(test::EncodeBytes(*e, text, static_cast<uint32_t>(whole.size())), whole);
    EXPECT_FALSE(LimitReached(e->encoder.bitWriter));
}

// The encoder's two ends, as its caller hands them: a source that records what it was
// asked for and a sink that records every piece it receives.
struct RecordingEnds {
    Bytes input;
    size_t nextByte = 0;
    std::vector<uint32_t> askedFor;  // the count of each read
    Bytes received;
    std::vector<uint32_t> pieces;  // the size of each write

    LHAEncodeInput For(LHAEngineContext& e, uint32_t limit) {
        return {{[](void* origin, uint8_t* buffer, uint32_t count) {
                     auto& self = *static_cast<RecordingEnds*>(origin);
                     self.askedFor.push_back(count);
                     const size_t n = std::min<size_t>(count, self.input.size() - self.nextByte);
                     std::copy_n(self.input.begin() + static_cast<long>(self.nextByte), n, buffer);
                     self.nextByte += n;
                     return static_cast<uint32_t>(n);
                 },
                 this},
                {[](void* target, const uint8_t* bytes, uint32_t count) {
                     auto& self = *static_cast<RecordingEnds*>(target);
                     self.pieces.push_back(count);
                     self.received.insert(self.received.end(), bytes, bytes + count);
                 },
                 this},
                limit,
                {e.storage.textBuffer, e.storage.hashHeads, e.storage.chainLinks,
                 e.storage.chainOverflow, nullptr}};
    }
};

// The sink receives the packed stream and nothing else: every byte once, in pieces the
// size of the bit writer's stage at most, as many as bytesWritten says, the same stream
// the driver's memory file gets; with a limit, exactly the limit's bytes and no more.
TEST(EncodeStream, TheSinkReceivesExactlyThePackedBytes) {
    auto e = test::SetUpTestEncoder();
    for (const uint32_t limit : {test::kNoLimit, 20000u, 1u, 0u}) {
        SCOPED_TRACE(limit);
        RecordingEnds ends;
        ends.input = RandomBytes(30000, 31);  // packs to more than its own size
        const Bytes viaDriver = test::EncodeBytes(*e, ends.input, limit);
        EncodeStream(e->encoder, ends.For(*e, limit));
        EXPECT_EQ(ends.received, viaDriver);
        EXPECT_EQ(ends.received.size(), BytesWritten(e->encoder.bitWriter));
        for (const uint32_t piece : ends.pieces) {
            EXPECT_GT(piece, 0u);
            EXPECT_LE(piece, kBitWriterStageBytes);
        }
        if (limit != test::kNoLimit) {
            EXPECT_EQ(ends.received.size(), limit);
            EXPECT_TRUE(LimitReached(e->encoder.bitWriter));
        } else {
            EXPECT_GT(ends.pieces.size(), 1u);  // more than one stage's worth
        }
    }
}

// The source is read from the front and only as far as the encoder needs: bytesRead is
// what it delivered, and a member longer than the text span is read a window at a time.
TEST(EncodeStream, TheSourceIsReadOnceInOrder) {
    auto e = test::SetUpTestEncoder();
    RecordingEnds ends;
    ends.input = Prose(50000, 32);
    EncodeStream(e->encoder, ends.For(*e, test::kNoLimit));
    EXPECT_EQ(ends.nextByte, ends.input.size());
    EXPECT_EQ(e->encoder.state.bytesRead, ends.input.size());
    ASSERT_GE(ends.askedFor.size(), 2u);
    const uint32_t window = e->encoder.state.windowSize;
    EXPECT_EQ(ends.askedFor[0], e->encoder.state.textSpan - window);
    for (size_t i = 1; i < ends.askedFor.size(); ++i) EXPECT_EQ(ends.askedFor[i], window) << i;
    const test::Decoded d = test::DecodeWhole(kMethodLh5, 13, ends.received, 50000);
    EXPECT_TRUE(std::equal(ends.input.begin(), ends.input.end(), d.bytes.begin()));
}

// The encoder keeps nothing a decode can change: a member decoded between two packs of
// the same bytes leaves the second pack identical to the first.
TEST(EncodeStream, ADecodeBetweenTwoEncodesChangesNothing) {
    const Bytes input = Prose(100000, 12);
    MemoryFile first, second;
    uint32_t o = 0, p = 0;
    char id[6] = {};
    PrepareCrc16Table();
    AllocateWorkingStorage(test::Engine().storage);
    const uint16_t crc1 =
        EncodeMember(test::Engine(), input.data(), static_cast<uint32_t>(input.size()), first,
                     kMethodLh5, o, p, id);
    EXPECT_STREQ(id, "-lh5-");
    for (const test::CorpusMember& m : test::ArchiveMembers("lha_unix114i/lh6_long.lzh")) {
        const test::Unpacked u =
            test::UnpackBytes(m.Method(), m.packed, m.header.packedSize, m.header.originalSize);
        EXPECT_EQ(u.crc, m.header.crc);
    }
    const uint16_t crc2 =
        EncodeMember(test::Engine(), input.data(), static_cast<uint32_t>(input.size()), second,
                     kMethodLh5, o, p, id);
    EXPECT_EQ(crc1, crc2);
    EXPECT_EQ(test::Contents(first), test::Contents(second));
    EXPECT_STREQ(id, "-lh5-");
}

// The stream is fixed byte for byte, so a faster match finder must not change it: these
// sizes and CRCs of whole packed streams were taken from the first, plain implementation.
TEST(EncodeStream, LongStreamsStayExactlyAsFirstWritten) {
    struct Golden {
        const char* what;
        Bytes input;
        size_t packedSize;
        uint16_t packedCrc;
    };
    const Golden cases[] = {
        {"text", Prose(1 << 20, 21), 163845, 41744},
        {"two symbols", RandomBytes(200000, 22, 2), 30505, 64163},
        {"random", RandomBytes(40000, 23), 40100, 5637},
    };
    auto e = test::SetUpTestEncoder();
    for (const Golden& g : cases) {
        const Bytes packed = test::EncodeBytes(*e, g.input);
        test::Engine().runningCrc = 0;
        EXPECT_EQ(packed.size(), g.packedSize) << g.what;
        EXPECT_EQ(
            AddBytesToCrc(test::Engine(), packed.data(), static_cast<uint32_t>(packed.size())),
            g.packedCrc)
            << g.what;
    }
}

}  // namespace
}  // namespace corvane
