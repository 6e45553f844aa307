// The streaming decode (DecodeStreamTo, DecodeMemberTo) against the whole-array one: the
// same bytes, CRC and outcome for every corpus member, whatever the pieces the source
// gives and however often the window slides.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/test_context.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/header.h"
#include "format/memory_file.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Packed bytes given `piece` at a time (the last piece may be shorter).
struct PieceSource {
    const Bytes& bytes;
    size_t piece;
    size_t at = 0;
    static uint32_t Pull(void* context, uint8_t* to, uint32_t room) {
        PieceSource& s = *static_cast<PieceSource*>(context);
        const size_t n = std::min({static_cast<size_t>(room), s.piece, s.bytes.size() - s.at});
        std::copy_n(s.bytes.data() + s.at, n, to);
        s.at += n;
        return static_cast<uint32_t>(n);
    }
};

// Collects the output; refuses the chunk after `accepted` chunks when that is set.
struct CollectingSink {
    Bytes bytes;
    size_t chunks = 0;
    size_t largestChunk = 0;
    size_t accepted = SIZE_MAX;
    static bool Write(void* context, const uint8_t* data, uint32_t count) {
        CollectingSink& s = *static_cast<CollectingSink*>(context);
        if (s.chunks == s.accepted) return false;
        ++s.chunks;
        s.largestChunk = std::max<size_t>(s.largestChunk, count);
        s.bytes.insert(s.bytes.end(), data, data + count);
        return true;
    }
};

struct Streamed {
    LHAStreamOutcome outcome;
    Bytes bytes;
};

Streamed Stream(int32_t method, const Bytes& packed, uint64_t packedSize, uint64_t originalSize,
                size_t piece, const LHAStreamShape& shape) {
    PrepareCrc16Table();
    PieceSource source{packed, piece};
    CollectingSink sink;
    test::Engine().runningCrc = 0x5555;
    const LHAStreamOutcome outcome =
        DecodeStreamTo(test::Engine(), method, packedSize, originalSize,
                       {PieceSource::Pull, &source}, {CollectingSink::Write, &sink}, shape);
    return {outcome, std::move(sink.bytes)};
}

// The streamed decode of a member as the whole-array one gives it.
void ExpectStreamedAsWhole(int32_t method, const Bytes& packed, uint64_t packedSize,
                           uint64_t originalSize, size_t piece, const LHAStreamShape& shape) {
    const test::Unpacked whole = test::UnpackBytes(method, packed, packedSize, originalSize);
    const Streamed s = Stream(method, packed, packedSize, originalSize, piece, shape);
    const bool storedTooLong =
        !IsDecodedMethod(method) && method != kMethodLhd && originalSize > packedSize;
    if (storedTooLong) {
        EXPECT_EQ(s.outcome.outcome, DecodeOutcome::kDamaged);
        EXPECT_TRUE(s.bytes.empty());
        return;
    }
    ASSERT_EQ(s.outcome.outcome == DecodeOutcome::kDamaged, whole.damaged);
    if (whole.damaged) return;
    EXPECT_EQ(s.outcome.outcome, DecodeOutcome::kDone);
    EXPECT_EQ(s.outcome.crc, whole.crc);
    EXPECT_EQ(s.outcome.written, whole.bytes.size());
    EXPECT_TRUE(s.bytes == whole.bytes) << "the streamed bytes differ";
}

// Every corpus member (the damaged ones too), from whole pieces, 1-byte pieces and odd
// ones, with a window that slides at every hand-on of a few bytes, at the default chunk,
// and with the smallest input buffer.
TEST(DecodeStreamTo, EveryCorpusMemberAsTheWholeArrayDecode) {
    struct Mode {
        size_t piece;
        LHAStreamShape shape;
    };
    const Mode modes[] = {
        {SIZE_MAX, {}},           {1, {0, kDecodeInputBytes, 1}}, {7, {1, 64, 100}},
        {4093, {100000, 300, 0}}, {SIZE_MAX, {0, 64, 3000}},
    };
    size_t members = 0;
    std::set<int32_t> slidMethods;
    for (const test::CorpusMember& m : test::AllCorpusMembers()) {
        const int32_t method = m.Method();
        const uint32_t bits = IsDecodedMethod(method) ? methodTable[method].dictionaryBits : 0;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(m.archive + ": " + m.header.name + " " + m.header.methodId + " piece " +
                         std::to_string(mode.piece) + " chunk " + std::to_string(mode.shape.chunk) +
                         " hand-on " + std::to_string(mode.shape.handOnBytes));
            ExpectStreamedAsWhole(method, m.packed, m.header.packedSize, m.header.originalSize,
                                  mode.piece, mode.shape);
            const uint32_t handOn =
                mode.shape.handOnBytes == 0 ? kConsumeChunk : mode.shape.handOnBytes;
            if (bits != 0 &&
                m.header.originalSize > DecodeWindowBytes(bits, mode.shape.chunk, handOn))
                slidMethods.insert(method);
        }
        ++members;
    }
    EXPECT_GT(members, 100u);
    // The methods with corpus members larger than a window (-lh2-'s, -lhx-'s and LHARK's
    // are all smaller: they share the loops of -lh1- and -lh5-, which slide here).
    for (const int32_t method : {kMethodLh1, kMethodLh3, kMethodLh4, kMethodLh5, kMethodLh6,
                                 kMethodLh7, kMethodLzs, kMethodLz5, kMethodPm1, kMethodPm2})
        EXPECT_TRUE(slidMethods.count(method) == 1) << methodTable[method].id;
}

// A member cut short: the source ends before the packed size, and the rest reads as
// zeros, as in a cut archive held in memory.
TEST(DecodeStreamTo, SourceEndingEarlyReadsAsZeros) {
    size_t checked = 0;
    for (const test::CorpusMember& m : test::AllCorpusMembers()) {
        if (m.packed.size() < 64 || !IsDecodedMethod(m.Method())) continue;
        const Bytes cut(m.packed.begin(), m.packed.begin() + m.packed.size() * 2 / 3);
        SCOPED_TRACE(m.archive + ": " + m.header.name);
        ExpectStreamedAsWhole(m.Method(), cut, m.header.packedSize, m.header.originalSize, 5,
                              {0, 64, 10});
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

// Text of words from a small vocabulary, with now and then a copy of what lay nearly a
// dictionary back: long matches at every distance the methods have.
Bytes GeneratedText(size_t size, uint32_t reach) {
    static const char* const words[] = {"alpha ",   "beta ",  "gamma\n", "delta ",
                                        "epsilon ", "zeta, ", "eta ",    "theta. "};
    Bytes text;
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    while (text.size() < size) {
        const uint32_t r = next();
        if (r % 17 == 0 && text.size() > reach) {
            const size_t from = text.size() - reach + r % 64;
            for (size_t k = 0; k < 200 + r % 300; ++k) text.push_back(text[from + k]);
        } else if (r % 5 == 0) {
            text.push_back(static_cast<uint8_t>(next()));
        } else {
            const char* w = words[r % 8];
            text.insert(text.end(), w, w + std::char_traits<char>::length(w));
        }
    }
    text.resize(size);
    return text;
}

Bytes Packed(const Bytes& text, int32_t method, int32_t level) {
    MemoryFile sink;
    LHAPackRequest request;
    request.method = method;
    request.level = level;
    uint32_t originalSize = 0, packedSize = 0;
    char id[6] = {};
    EncodeMember(test::Engine(), text.data(), static_cast<uint32_t>(text.size()), sink, request,
                 originalSize, packedSize, id);
    Bytes packed(packedSize);
    sink.SeekToStart();
    sink.Read(packed.data(), packedSize);
    return packed;
}

// Members several windows long of each encoded method, with matches that reach across
// the slides, at the original loop's level (one stream) and a piece-packing one; the
// -lh7- ones read as -lhx- as well.
TEST(DecodeStreamTo, LargeEncodedMembersAcrossManySlides) {
    for (const int32_t method : {kMethodLh5, kMethodLh6, kMethodLh7}) {
        const uint32_t window = 1u << methodTable[method].dictionaryBits;
        const Bytes text = GeneratedText(3u << 20, window - 100);
        for (const int32_t level : {0, 5}) {
            SCOPED_TRACE(std::string(methodTable[method].id) + " level " + std::to_string(level));
            const Bytes packed = Packed(text, method, level);
            // An -lh7- stream is an -lhx- one whose positions stay below 64 KiB: it
            // decodes through -lhx-'s 512 KiB window too.
            std::vector<int32_t> readers{method};
            if (method == kMethodLh7) readers.push_back(kMethodLhx);
            for (const int32_t reader : readers) {
                for (const LHAStreamShape shape :
                     {LHAStreamShape{0, 64, 0}, LHAStreamShape{5000, 1000, 333},
                      LHAStreamShape{}}) {
                    const Streamed s =
                        Stream(reader, packed, packed.size(), text.size(), 999, shape);
                    ASSERT_EQ(s.outcome.outcome, DecodeOutcome::kDone);
                    EXPECT_TRUE(s.bytes == text);
                    EXPECT_EQ(s.outcome.crc,
                              test::UnpackBytes(reader, packed, packed.size(), text.size()).crc);
                }
            }
        }
    }
}

// The sink sees chunks of at most the hand-on stretch, and a refusal stops the decode
// there: nothing more is written, and the outcome says so.
TEST(DecodeStreamTo, SinkRefusalStopsTheDecode) {
    const Bytes text = GeneratedText(1u << 20, 8000);
    const Bytes packed = Packed(text, kMethodLh5, 5);
    for (const size_t accepted : {size_t{0}, size_t{3}}) {
        PieceSource source{packed, SIZE_MAX};
        CollectingSink sink;
        sink.accepted = accepted;
        const LHAStreamOutcome outcome = DecodeStreamTo(
            test::Engine(), kMethodLh5, packed.size(), text.size(), {PieceSource::Pull, &source},
            {CollectingSink::Write, &sink}, {0, 4096, 0});
        EXPECT_EQ(outcome.outcome, DecodeOutcome::kStopped);
        EXPECT_EQ(sink.chunks, accepted);
        EXPECT_EQ(outcome.written, sink.bytes.size());
        EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), text.begin()));
        EXPECT_LE(sink.largestChunk, kConsumeChunk);
        EXPECT_LT(source.at, packed.size());  // the rest of the input was never read
    }
}

// DecodeMemberTo checks the header's CRC (when it has one) and picks LHARK's decoder by
// the header as MemberMethod does.
TEST(DecodeMemberTo, ChecksTheHeadersCrc) {
    size_t checked = 0;
    for (const test::CorpusMember& m : test::AllCorpusMembers()) {
        if (m.archive == "regression/truncated.lzh" || m.header.crcPresent != 1) continue;
        const test::Unpacked whole = test::Unpack(m);
        if (whole.damaged || whole.crc != m.header.crc) continue;
        SCOPED_TRACE(m.archive + ": " + m.header.name);
        for (const bool damagedCrc : {false, true}) {
            LHAHeader header = m.header;
            if (damagedCrc) header.crc = static_cast<uint16_t>(header.crc ^ 0x0100);
            PieceSource source{m.packed, 333};
            CollectingSink sink;
            const LHAStreamOutcome outcome =
                DecodeMemberTo(test::Engine(), header, {PieceSource::Pull, &source},
                               {CollectingSink::Write, &sink});
            EXPECT_EQ(outcome.outcome, DecodeOutcome::kDone);
            EXPECT_EQ(outcome.crcMatches, !damagedCrc);
            EXPECT_TRUE(sink.bytes == whole.bytes);
        }
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace corvane
