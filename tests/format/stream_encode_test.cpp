// The streaming encode (EncodeMemberFrom) against the encode of the same bytes in memory:
// the same packed bytes, sizes and CRC at every level family, for members shorter than a
// piece, of exactly a piece, one byte longer and several pieces long, whatever the pieces
// the source gives and however many threads pack them; and a refusing sink stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/test_context.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/memory_file.h"
#include "format/parallel_pack.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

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

struct CollectingSink {
    Bytes bytes;
    size_t accepted = SIZE_MAX;  // writes taken before it refuses
    size_t writes = 0;
    static bool Write(void* context, const uint8_t* data, uint32_t count) {
        CollectingSink& s = *static_cast<CollectingSink*>(context);
        if (s.writes == s.accepted) return false;
        ++s.writes;
        s.bytes.insert(s.bytes.end(), data, data + count);
        return true;
    }
};

// Text with words, noise and far copies, so that every level finds matches of every kind.
Bytes MixedText(size_t size) {
    static const char* const words[] = {"stream ", "window ", "piece\n", "chunk ", "slide, "};
    Bytes text;
    uint32_t seed = 99;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    while (text.size() < size) {
        const uint32_t r = next();
        if (r % 13 == 0 && text.size() > 70000) {
            const size_t from = text.size() - 1 - r % 65000;
            for (size_t k = 0; k < 50 + r % 200; ++k) text.push_back(text[from + k]);
        } else if (r % 3 == 0) {
            text.push_back(static_cast<uint8_t>(next()));
        } else {
            const char* w = words[r % 5];
            text.insert(text.end(), w, w + std::char_traits<char>::length(w));
        }
    }
    text.resize(size);
    return text;
}

struct InMemory {
    Bytes packed;
    uint32_t originalSize;
    uint16_t crc;
};

InMemory PackInMemory(const Bytes& text, const LHAPackRequest& request) {
    MemoryFile sink;
    InMemory r{};
    uint32_t packedSize = 0;
    char id[6] = {};
    r.crc = EncodeMember(test::Engine(), text.data(), static_cast<uint32_t>(text.size()), sink,
                         request, r.originalSize, packedSize, id);
    r.packed.resize(packedSize);
    sink.SeekToStart();
    sink.Read(r.packed.data(), packedSize);
    return r;
}

TEST(EncodeMemberFrom, SameBytesAsTheEncodeInMemory) {
    PrepareCrc16Table();
    const Bytes text = MixedText(2 * kPieceBytes + kPieceBytes / 2);
    const size_t sizes[] = {0, 1, 5000, kPieceBytes, kPieceBytes + 1, 2 * kPieceBytes + 12345};
    struct Case {
        int32_t method;
        int32_t level;
    };
    const Case cases[] = {{kMethodLh5, 0}, {kMethodLh5, 1}, {kMethodLh5, 5},
                          {kMethodLh6, 4}, {kMethodLh7, 7}, {kMethodLh7, 0}};
    size_t compared = 0;
    for (const Case& c : cases) {
        for (const size_t size : sizes) {
            for (const size_t piece : {size_t{4097}, size_t{1} << 30}) {
                SCOPED_TRACE(std::to_string(c.method) + " level " + std::to_string(c.level) +
                             " size " + std::to_string(size) + " piece " + std::to_string(piece));
                const Bytes member(text.begin(), text.begin() + static_cast<ptrdiff_t>(size));
                LHAPackRequest request;
                request.method = c.method;
                request.level = c.level;
                const InMemory whole = PackInMemory(member, request);
                // The pieces packed on the calling thread, and on three workers.
                request.threads = piece == 4097 ? 1 : 3;
                PieceSource source{member, piece};
                CollectingSink sink;
                const LHAStreamPackOutcome s =
                    EncodeMemberFrom(test::Engine(), {PieceSource::Pull, &source},
                                     {CollectingSink::Write, &sink}, request);
                EXPECT_EQ(s.originalSize, size);
                EXPECT_EQ(s.crc, whole.crc);
                EXPECT_FALSE(s.stopped);
                EXPECT_EQ(s.packedSize, sink.bytes.size());
                // In memory the stream stops at the original size (the member is then
                // stored); only a stream that stayed shorter is whole there.
                if (whole.packed.size() < size) {
                    ++compared;
                    EXPECT_FALSE(s.limitReached);
                    EXPECT_TRUE(sink.bytes == whole.packed) << "the packed bytes differ";
                }
                // Either way the streamed bytes decode to the member.
                if (size > 0 && size <= 5000) continue;  // short ones may not shrink
                const test::Unpacked u =
                    test::UnpackBytes(c.method, sink.bytes, sink.bytes.size(), size);
                EXPECT_FALSE(u.damaged);
                EXPECT_TRUE(u.bytes == member);
            }
        }
    }
    EXPECT_GE(compared, 48u);  // every case but the empty and one-byte members
}

// The output limit stops the stream there, the sink having taken exactly that much, as in
// memory where the limit is the original size.
TEST(EncodeMemberFrom, StopsAtTheOutputLimit) {
    const Bytes text = MixedText(3 * kPieceBytes);
    for (const int32_t level : {0, 5}) {
        LHAPackRequest request;
        request.level = level;
        PieceSource source{text, 10000};
        CollectingSink sink;
        const LHAStreamPackOutcome s =
            EncodeMemberFrom(test::Engine(), {PieceSource::Pull, &source},
                             {CollectingSink::Write, &sink}, request, 20000);
        EXPECT_TRUE(s.limitReached) << level;
        EXPECT_EQ(s.packedSize, 20000u) << level;
        EXPECT_EQ(sink.bytes.size(), 20000u) << level;
    }
}

// A sink that refuses stops the encode: nothing more reaches it, and little more is read.
TEST(EncodeMemberFrom, SinkRefusalStopsTheEncode) {
    const Bytes text = MixedText(8 * kPieceBytes);
    for (const int32_t level : {0, 5}) {
        LHAPackRequest request;
        request.level = level;
        request.threads = 2;
        PieceSource source{text, 65536};
        CollectingSink sink;
        sink.accepted = 2;
        const LHAStreamPackOutcome s = EncodeMemberFrom(
            test::Engine(), {PieceSource::Pull, &source}, {CollectingSink::Write, &sink}, request);
        EXPECT_TRUE(s.stopped) << level;
        EXPECT_EQ(sink.writes, 2u) << level;
        EXPECT_EQ(s.packedSize, sink.bytes.size()) << level;
        EXPECT_LT(source.at, text.size()) << level;
    }
}

}  // namespace
}  // namespace corvane
