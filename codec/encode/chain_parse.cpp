// Levels 1 to 6: hash chains with a search depth and a length that ends the search, and a
// greedy or lazy parse.
//
// hashHeads holds, per hash of four bytes, the position inserted last, and after those,
// per hash of three bytes, the last position alone (matches of three bytes are worth
// little from far away, so one candidate serves); chainLinks[p mod window] holds the
// position inserted before p under the same four-byte hash. A chain is followed while its
// candidates lie less than a window back, for at most the level's depth; among equally
// long matches the first met, the nearest, stays. Lazy parse: while the match found at the
// next byte is longer, the current byte goes out as a literal and that match is pending.
#include <bit>
#include <cstring>

#include "codec/encode/block_writer.h"
#include "codec/encode/parse_text.h"

namespace corvane {

namespace {

// The three-byte table is small enough to stay in the nearest cache.
constexpr uint32_t kThreeHashBits = 12;

struct Chains {
    uint32_t* heads;   // by the hash of four bytes: the chains' heads
    uint32_t* heads3;  // by the hash of three: the last position only
    uint32_t* links;
    uint32_t linkMask;
    uint32_t window;
    uint32_t depth;
    uint32_t nice;
};

inline void Insert(const Chains& c, const LHAParseText& t, uint32_t pos) {
    const uint8_t* p = TextAt(t, pos);
    const uint32_t h = Hash4(p);
    c.links[pos & c.linkMask] = c.heads[h];
    c.heads[h] = pos;
    c.heads3[Hash3Bits(p, kThreeHashBits)] = pos;
}

constexpr uint32_t kFirstThreeBytes =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

struct Found {
    uint32_t length;
    uint32_t distance;
};

// Searches the chain of pos for a match longer than `beat` (at least 2) of at most limit
// bytes, then inserts pos.
inline Found FindAndInsert(const Chains& c, const LHAParseText& t, uint32_t pos, uint32_t limit,
                           uint32_t beat) {
    const uint8_t* here = TextAt(t, pos);
    const uint32_t h = Hash4(here);
    __builtin_prefetch(&c.heads[Hash4(here + 1)]);
    uint32_t candidate = c.heads[h];
    c.links[pos & c.linkMask] = candidate;
    c.heads[h] = pos;
    const uint32_t h3 = Hash3Bits(here, kThreeHashBits);
    const uint32_t three = c.heads3[h3];
    c.heads3[h3] = pos;

    Found best{beat, 0};
    if (limit <= beat) return best;
    // The nearest string of the same three bytes, where no longer match is pending; the
    // chains then look for four bytes or more.
    if (beat < kMinMatch && pos - three < c.window) {
        const uint8_t* start = TextAt(t, three);
        if ((LoadWord(start) & kFirstThreeBytes) == (LoadWord(here) & kFirstThreeBytes))
            best = {MatchLength(start, here, kMinMatch, limit), pos - three};
    }
    if (best.length >= limit) return best;
    const uint32_t nice = c.nice < limit ? c.nice : limit;
    // A longer match agrees with here in the four bytes that end at best (in its first
    // three while best is 2): they are compared first.
    uint32_t at = best.length >= 3 ? best.length - 3 : 0;
    uint32_t mask = best.length >= 3 ? 0xFFFFFFFFu : kFirstThreeBytes;
    uint32_t tail = LoadWord(here + at) & mask;
    for (uint32_t depth = c.depth; depth != 0 && pos - candidate < c.window; --depth) {
        const uint8_t* start = TextAt(t, candidate);
        const uint32_t next = c.links[candidate & c.linkMask];
        if ((LoadWord(start + at) & mask) == tail) {
            const uint32_t len = MatchLength(start, here, 0, limit);
            if (len > best.length) {
                best = {len, pos - candidate};
                if (len >= nice) break;
                at = len - 3;
                mask = 0xFFFFFFFFu;
                tail = LoadWord(here + at);
            }
        }
        candidate = next;
    }
    return best;
}

template <typename Output>
void Parse(LHAEncoder& e, const LHAEncodeInput& input, LHAParseText& t, Output output) {
    const LHAEncoderState& s = e.state;
    const Chains c{input.buffers.hashHeads,
                   input.buffers.hashHeads + kFinderHashEntries,
                   input.buffers.chainLinks,
                   s.windowSize - 1,
                   s.windowSize,
                   s.params.searchDepth,
                   s.params.niceLength};
    const bool lazy = s.params.parser == LHAParser::kLazy;
    const uint32_t maxMatch = s.maxMatch;
    const uint32_t need = maxMatch + 2;

    uint32_t pos = t.base;
    // The prime bytes only enter the dictionary.
    for (const uint32_t primeEnd = t.base + input.primeBytes; pos < primeEnd; ++pos) {
        EnsureLookahead(t, pos, need, pos);
        if (t.end - pos >= 3) Insert(c, t, pos);
    }

    uint32_t inserted = pos;  // positions below it are in the chains
    for (;;) {
        EnsureLookahead(t, pos, need, pos);
        if (pos >= t.end || LimitReached(e.bitWriter)) break;
        uint32_t limit = t.end - pos < maxMatch ? t.end - pos : maxMatch;
        if (limit < kMinMatch) {
            output(e, *TextAt(t, pos), 0);
            ++pos;
            continue;
        }
        for (; inserted < pos; ++inserted) Insert(c, t, inserted);
        Found m = FindAndInsert(c, t, pos, limit, 2);
        inserted = pos + 1;
        if (m.length < kMinMatch) {
            output(e, *TextAt(t, pos), 0);
            ++pos;
            continue;
        }
        while (lazy && m.length < c.nice) {
            limit = t.end - pos - 1 < maxMatch ? t.end - pos - 1 : maxMatch;
            if (limit <= m.length) break;
            const Found next = FindAndInsert(c, t, pos + 1, limit, m.length);
            inserted = pos + 2;
            if (next.length <= m.length) break;
            output(e, *TextAt(t, pos), 0);
            ++pos;
            m = next;
            EnsureLookahead(t, pos, need, pos);
        }
        output(e, static_cast<uint16_t>(m.length + kMatchSymbolBias),
               static_cast<uint16_t>(m.distance - 1));
        const uint32_t after = pos + m.length;
        for (; inserted < after; ++inserted)
            if (t.end - inserted >= 3) Insert(c, t, inserted);
        pos = after;
    }
}

}  // namespace

void EncodeChainParse(LHAEncoder& e, const LHAEncodeInput& input) {
    LHAEncoderState& s = e.state;
    BeginBitWriter(e.bitWriter, input.sink, input.outputLimit);
    std::memset(input.buffers.hashHeads, 0,
                2 * kFinderHashEntries * sizeof input.buffers.hashHeads[0]);
    s.coder->Start(e);
    LHAParseText t;
    BeginParseText(t, s, input);

    if (s.coder == &blockWriterOps) {
        Parse(e, input, t, [](LHAEncoder& x, uint16_t symbol, uint16_t offset) {
            BufferSymbol(x, symbol, offset);
        });
        if (!LimitReached(e.bitWriter)) {
            WriteBlock(e);
            if (!input.piece) WriteBits(e.bitWriter, 7, 0);
        }
    } else {
        Parse(e, input, t, s.coder->Output);
        s.coder->End(e);
    }
    FlushBitWriter(e.bitWriter);
}

}  // namespace corvane
