// Every method the encoder writes at every level, through the engine's entry: what it packs
// unpacks to the input with its CRC, matches stay inside the method's window, and a member
// packed in pieces is one stream whose bytes do not depend on the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/encode/encoder_harness.h"
#include "codec/encode/pack_level.h"
#include "format/parallel_pack.h"

namespace corvane {
namespace {

using test::Bytes;
using test::Symbol;

Bytes RandomBytes(size_t count, uint32_t seed, uint32_t values = 256) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random() % values);
    return out;
}

Bytes Prose(size_t count, uint32_t seed) {
    static const char* const kWords[] = {"the ",   "archive ", "member ", "header ", "of ",
                                         "and ",   "packed ",  "bytes ",  "\n",      "window ",
                                         "LHA ",   "static ",  "code ",   "length ", "0x1F, ",
                                         "block ", "tree ",    "level ",  "piece ",  "{\n\t"};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < count) {
        const char* w = kWords[random() % 20];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        if (random() % 7 == 0) out.push_back(static_cast<uint8_t>('0' + random() % 10));
    }
    out.resize(count);
    return out;
}

// A random block, other text, then the block again `distance` bytes after its start.
Bytes FarRepeat(uint32_t distance, uint32_t length = 600) {
    Bytes input = RandomBytes(distance + length, distance, 64);
    std::copy(input.begin(), input.begin() + length, input.begin() + distance);
    return input;
}

uint16_t CrcOf(const Bytes& b) {
    LHAEngineContext e{};
    PrepareCrc16Table();
    return b.empty() ? 0 : AddBytesToCrc(e, b.data(), static_cast<uint32_t>(b.size()));
}

struct Packed {
    Bytes bytes;
    uint32_t originalSize = 0;
    uint32_t packedSize = 0;
    uint16_t crc = 0;
    std::string id;
};

Packed Pack(LHAEngineContext& e, const Bytes& input, int32_t method, int32_t level,
            uint32_t threads = 1) {
    LHAPackRequest request;
    request.method = method;
    request.level = level;
    request.threads = threads;
    MemoryFile sink;
    Packed p;
    char id[6] = {};
    p.crc = EncodeMember(e, input.data(), static_cast<uint32_t>(input.size()), sink, request,
                         p.originalSize, p.packedSize, id);
    p.id = id;
    p.bytes = test::Contents(sink);
    return p;
}

// The member unpacked by the engine's own decoder; empty with ok false on a bad CRC.
Bytes Unpack(LHAEngineContext& e, const Packed& p, int32_t method, uint32_t size, bool& ok) {
    Bytes out(size + 16);
    uint16_t crc = 0;
    const LHAPackedBytes packed{p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                p.packedSize};
    DecodeMember(e, packed, out.data(), size, method, crc);
    out.resize(size);
    ok = crc == p.crc;
    return out;
}

const int32_t kMethods[] = {kMethodLh5, kMethodLh6, kMethodLh7};

const char* IdOf(int32_t method) {
    return method == kMethodLh5 ? "-lh5-" : method == kMethodLh6 ? "-lh6-" : "-lh7-";
}

TEST(PackLevels, EveryMethodAndLevelUnpacksToItsInput) {
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"prose", Prose(200000, 1)},
        {"run", Bytes(70000, 0xAA)},
        {"two symbols", RandomBytes(60000, 4, 2)},
        {"repeat 30000 back", FarRepeat(30000)},
        {"repeat 60000 back", FarRepeat(60000)},
        {"prose and noise", [] {
             Bytes b = Prose(50000, 5);
             const Bytes noise = RandomBytes(20000, 6);
             b.insert(b.begin() + 20000, noise.begin(), noise.end());
             return b;
         }()},
    };
    auto e = test::SetUpTestEncoder();
    for (const int32_t method : kMethods) {
        for (int32_t level = 0; level < kLevelCount; ++level) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(IdOf(method)) + " level " + std::to_string(level) + " " +
                             c.what);
                const uint32_t size = static_cast<uint32_t>(c.input.size());
                const Packed p = Pack(*e, c.input, method, level);
                EXPECT_EQ(p.id, IdOf(method));
                EXPECT_EQ(p.originalSize, size);
                EXPECT_EQ(p.packedSize, p.bytes.size());
                EXPECT_EQ(p.crc, CrcOf(c.input));
                if (p.packedSize >= size) continue;  // stored instead; nothing to unpack
                bool ok = false;
                EXPECT_EQ(Unpack(*e, p, method, size, ok), c.input);
                EXPECT_TRUE(ok);
            }
        }
    }
}

TEST(PackLevels, IncompressibleInputReachesTheLimitAtEveryLevel) {
    const Bytes noise = RandomBytes(40000, 8);
    auto e = test::SetUpTestEncoder();
    for (const int32_t method : kMethods) {
        for (int32_t level = 0; level < kLevelCount; ++level) {
            SCOPED_TRACE(level);
            const Packed p = Pack(*e, noise, method, level);
            EXPECT_EQ(p.packedSize, noise.size());  // the caller stores the member
            EXPECT_EQ(p.bytes.size(), noise.size());
        }
    }
}

TEST(PackLevels, AnEmptyInputWritesNothing) {
    auto e = test::SetUpTestEncoder();
    for (const int32_t method : kMethods) {
        for (int32_t level = 0; level < kLevelCount; ++level) {
            const Packed p = Pack(*e, {}, method, level);
            EXPECT_EQ(p.originalSize, 0u);
            EXPECT_EQ(p.packedSize, 0u);
            EXPECT_TRUE(p.bytes.empty());
            EXPECT_EQ(p.crc, 0);
        }
    }
}

// What the parse hands the coder at each level: matches reach back less than the window,
// the longest distance is used where a string repeats there, and the symbols rebuild the
// input.
TEST(PackLevels, MatchesStayInsideTheWindow) {
    for (const int32_t method : kMethods) {
        const uint32_t window = 1u << EncoderDictionaryBits(method);
        const Bytes near = FarRepeat(window - 1, 64);
        const Bytes far = FarRepeat(window, 64);
        for (int32_t level = 1; level < kLevelCount; ++level) {
            SCOPED_TRACE(std::string(IdOf(method)) + " level " + std::to_string(level));
            for (const Bytes* input : {&near, &far}) {
                auto e = test::SetUpTestEncoder();
                ASSERT_EQ(SetUpContextEncoder(*e, method, level), method);
                e->encoder.state.coder = &test::recordingOps;
                test::RecordedSymbols().clear();
                test::EncodeBytes(*e, *input);
                const std::vector<Symbol> symbols = test::RecordedSymbols();
                EXPECT_EQ(test::Expand(symbols), *input);
                uint32_t farthest = 0;
                for (const Symbol& s : symbols) {
                    if (s.symbol < 256) continue;
                    EXPECT_LT(s.offset + 1u, window);
                    if (s.symbol - kMatchSymbolBias >= 32) farthest = std::max(farthest, s.offset + 1u);
                }
                if (input == &near) EXPECT_EQ(farthest, window - 1);
                else EXPECT_EQ(farthest, 0u);
            }
        }
    }
}

TEST(PackLevels, UnknownMethodsAndLevelsAreRefused) {
    auto e = test::SetUpTestEncoder();
    const Bytes input = Prose(1000, 3);
    EXPECT_THROW(Pack(*e, input, kMethodLh4, 5), std::invalid_argument);
    EXPECT_THROW(Pack(*e, input, kMethodLh5, kLevelCount), std::invalid_argument);
    EXPECT_THROW(Pack(*e, input, kMethodLh7, -2), std::invalid_argument);
    EXPECT_EQ(SetUpEncoder(e->encoder, kMethodLzs, 5), -1);
}

// The default levels: -lh5- at the lazy level, the large windows at a near-optimal one;
// the default packs exactly as its level asked for by number.
TEST(PackLevels, DefaultLevelsAreTheMethodsOwn) {
    EXPECT_EQ(DefaultLevel(kMethodLh5), kLevelDefault);
    EXPECT_EQ(kLevelParams[DefaultLevel(kMethodLh7)].parser, LHAParser::kOptimal);
    auto e = test::SetUpTestEncoder();
    const Bytes input = Prose(100000, 7);
    for (const int32_t method : kMethods)
        EXPECT_EQ(Pack(*e, input, method, -1).bytes, Pack(*e, input, method, DefaultLevel(method)).bytes);
}

// Higher levels look harder: on text the near-optimal levels pack smaller than the original
// loop and the lazy default, which stays near the original loop (on this prose of few
// words, whose chains are long, within 3%; bench/pack_bench measures real text).
TEST(PackLevels, LevelsOrderBySize) {
    auto e = test::SetUpTestEncoder();
    const Bytes input = Prose(400000, 11);
    const size_t classic = Pack(*e, input, kMethodLh5, 0).bytes.size();
    const size_t lazy = Pack(*e, input, kMethodLh5, kLevelDefault).bytes.size();
    const size_t best = Pack(*e, input, kMethodLh5, kLevelBest).bytes.size();
    EXPECT_LE(lazy, classic + classic * 3 / 100);
    EXPECT_LT(best, lazy);
    EXPECT_LT(best, classic);
    EXPECT_LT(Pack(*e, input, kMethodLh7, kLevelBest).bytes.size(), best + best / 100);
}

// Members above kPieceBytes: pieces primed with the window before them and joined mid-byte.
// Sizes around the piece boundaries, strings that run across them, and the same bytes
// whatever the number of threads.
TEST(PackLevels, PiecesJoinIntoOneStreamWhateverTheThreads) {
    Bytes crossing = Prose(kPieceBytes + 5000, 21);
    // A long run and a long repetition straddle the first boundary.
    std::fill(crossing.begin() + kPieceBytes - 300, crossing.begin() + kPieceBytes + 300, 'z');
    std::copy(crossing.begin() + 1000, crossing.begin() + 3000, crossing.begin() + kPieceBytes + 1000);
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"one piece exactly", Prose(kPieceBytes, 22)},
        {"one byte over", Prose(kPieceBytes + 1, 23)},
        {"strings across the boundary", crossing},
        {"two pieces and a bit", Prose(2 * kPieceBytes + 300, 24)},
        {"a noisy piece between", [] {
             Bytes b = Prose(kPieceBytes / 2, 25);
             const Bytes noise = RandomBytes(kPieceBytes, 26);
             b.insert(b.end(), noise.begin(), noise.end());
             const Bytes tail = Prose(kPieceBytes, 27);
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
         }()},
    };
    const struct {
        int32_t method;
        int32_t level;
        size_t cases;  // the first this many (the near-optimal level is slow in debug builds)
    } requests[] = {{kMethodLh5, 1, 5}, {kMethodLh5, kLevelDefault, 5}, {kMethodLh6, 4, 5},
                    {kMethodLh7, 7, 3}};
    auto e = test::SetUpTestEncoder();
    for (const auto& r : requests) {
        for (size_t k = 0; k < r.cases; ++k) {
            const auto& c = cases[k];
            SCOPED_TRACE(std::string(IdOf(r.method)) + " level " + std::to_string(r.level) + " " +
                         c.what);
            const uint32_t size = static_cast<uint32_t>(c.input.size());
            const Packed alone = Pack(*e, c.input, r.method, r.level, 1);
            ASSERT_LT(alone.packedSize, size);
            EXPECT_EQ(alone.crc, CrcOf(c.input));
            bool ok = false;
            EXPECT_TRUE(Unpack(*e, alone, r.method, size, ok) == c.input);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(Pack(*e, c.input, r.method, r.level, 3).bytes == alone.bytes);
        }
    }
}

// The limit ends a pieced pack too: noise throughout is cut at its own size.
TEST(PackLevels, PiecesStopAtTheLimit) {
    const Bytes noise = RandomBytes(3 * kPieceBytes, 28);
    auto e = test::SetUpTestEncoder();
    for (const uint32_t threads : {1u, 4u}) {
        const Packed p = Pack(*e, noise, kMethodLh5, kLevelDefault, threads);
        EXPECT_EQ(p.packedSize, noise.size());
        EXPECT_EQ(p.bytes.size(), noise.size());
        EXPECT_EQ(p.crc, CrcOf(noise));
    }
}

}  // namespace
}  // namespace corvane
