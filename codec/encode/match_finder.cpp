// The match finder and encode loop of level 0, and the set-up and entry of every level.
//
// The text buffer holds the sliding text: up to windowSize bytes already coded before
// position and the bytes still to come. The input is read windowSize bytes at a time;
// when position reaches textSpan - maxMatch the upper part of the text moves down by one
// window and every stored text index is lowered by windowSize (indexes that would fall
// to windowSize or below become 0, which ends a chain: text index 0 never names a
// string). hashHeads holds, per 15-bit hash of three bytes, the index inserted last;
// chainLinks[p mod windowSize] the one inserted before p under the same hash.
//
// A chain that held 256 or more candidates in one search is flagged in chainOverflow,
// and later searches under that hash start from the chain of a later three-byte group
// of the same string (up to maxMatch - 4 bytes further on), falling back to the
// position's own chain when that finds no match longer than the skip. The flags are
// cleared at every slide. Among candidates of equal length the first one met, the most
// recent, stays the best.
//
// Lazy matching: a match found one byte further on that is strictly longer wins over the
// match pending at the previous byte, which is then sent as a literal.
#include "codec/encode/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/encode/block_writer.h"
#include "codec/encode/parse_text.h"

namespace corvane {

namespace {

// The buffers of one encode (a copy of the caller's, so that their pointers stay in
// registers).
using Buffers = LHAMatchBuffers;

inline uint32_t RollHash(uint32_t h, uint8_t next) {
    return ((h << 5) ^ next) & (kHashEntries - 1);
}

// Reads up to count bytes of the member into buffer, through the caller's source.
inline uint32_t ReadSource(LHAEncoderState& s, uint8_t* buffer, uint32_t count) {
    return s.source.read(s.source.origin, buffer, count);
}

// Equal leading bytes of a and b, at most limit (the shared word-at-a-time scan).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    return MatchLength(a, b, 0, limit);
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Mask of the bytes of Load32(p + best - 3) that lie at or after p (best >= 2).
inline uint32_t TailMask(uint32_t best) {
    if (best >= 3) return 0xFFFFFFFF;
    return std::endian::native == std::endian::little ? 0xFFFFFF00 : 0x00FFFFFF;
}

inline void Insert(const LHAEncoderState& s, const Buffers& m, uint32_t p) {
    m.chainLinks[p & (s.windowSize - 1)] = m.hashHeads[s.hashValue];
    m.hashHeads[s.hashValue] = p;
}

// Lowers every index by one window; those at or below it become 0.
void Rebase(uint32_t* indexes, uint32_t count, uint32_t windowSize) {
    for (uint32_t i = 0; i < count; ++i) indexes[i] = std::max(indexes[i], windowSize) - windowSize;
}

void SlideWindow(LHAEncoderState& s, const Buffers& m) {
    const uint32_t ws = s.windowSize;
    std::memmove(m.text, m.text + ws, s.textSpan - ws);
    const uint32_t n = ReadSource(s, m.text + s.textSpan - ws, ws);
    s.remaining += n;
    s.bytesRead += n;
    s.position -= ws;
    Rebase(m.hashHeads, kHashEntries, ws);
    std::memset(m.chainOverflow, 0, kHashEntries);
    Rebase(m.chainLinks, ws, ws);
}

// One byte on: slides when due and rolls the hash onto the new position.
inline void StepPosition(LHAEncoderState& s, const Buffers& m) {
    --s.remaining;
    ++s.position;
    if (s.position >= s.textSpan - s.maxMatch) SlideWindow(s, m);
    s.hashValue = RollHash(s.hashValue, m.text[s.position + 2]);
}

// Searches for a match at position longer than matchLength (at least 2), then inserts
// position. matchPosition is position itself when nothing better is found.
void FindMatch(LHAEncoderState& s, const Buffers& m) {
    const uint8_t* const text = m.text;
    const uint32_t position = s.position;
    uint32_t limit = s.maxMatch;
    if (s.matchLength < 2) s.matchLength = 2;

    uint32_t offset = 0;
    uint32_t h = s.hashValue;
    while (m.chainOverflow[h] && offset < s.maxMatch - 3u) {
        ++offset;
        h = RollHash(h, text[position + offset + 2]);
    }
    if (offset == s.maxMatch - 3u) {
        offset = 0;
        h = s.hashValue;
    }

    const uint32_t* const links = m.chainLinks;
    const uint32_t linkMask = s.windowSize - 1;
    const uint8_t* const here = text + position;
    uint32_t best = static_cast<uint32_t>(s.matchLength);
    uint32_t bestPosition = position;
    for (;;) {
        uint32_t count = 0;
        uint32_t candidate = m.hashHeads[h];
        const uint32_t floor = position > s.windowSize ? position + offset - s.windowSize : offset;
        // A candidate can only be longer than best if its bytes 0..best all agree: the
        // four ending at best are compared first (three while best is 2: the byte before
        // the string is masked off), the byte at best among them.
        uint32_t tailMask = TailMask(best);
        uint32_t tail = Load32(here + best - 3) & tailMask;
        while (candidate > floor) {
            ++count;
            const uint32_t next = links[candidate & linkMask];  // loaded ahead of the compare
            const uint8_t* start = text + candidate - offset;
            if ((Load32(start + best - 3) & tailMask) == tail) {
                const uint32_t len = CommonLength(start, here, limit);
                if (len > best) {
                    bestPosition = candidate - offset;
                    best = len;
                    if (len == limit) break;
                    tailMask = TailMask(best);
                    tail = Load32(here + best - 3) & tailMask;
                }
            }
            candidate = next;
        }
        if (count >= kCrowdedChain) m.chainOverflow[h] = 1;
        if (best > offset + 2 || offset == 0) break;
        // The later group found nothing longer than the skip: search the position's own
        // chain, for matches up to the skipped length.
        limit = offset + 2;
        offset = 0;
        h = s.hashValue;
    }
    s.matchLength = static_cast<int32_t>(best);
    s.matchPosition = bestPosition;
    Insert(s, m, position);
}

inline void CutToRemaining(LHAEncoderState& s) {
    if (static_cast<uint32_t>(s.matchLength) > s.remaining)
        s.matchLength = static_cast<int32_t>(s.remaining);
}

// The encode loop, instantiated per coder so that the block writer's Output inlines;
// output(e, symbol, offset) is the coder row's Output.
template <typename Output>
void RunEncodeLoop(LHAEncoder& e, const Buffers& m, Output output) {
    LHAEncoderState& s = e.state;
    const uint32_t ws = s.windowSize;
    while (s.remaining > 0) {
        if (LimitReached(e.bitWriter)) break;
        const int32_t lastLength = s.matchLength;
        const uint32_t lastOffset = s.position - s.matchPosition - 1;
        --s.matchLength;
        StepPosition(s, m);
        FindMatch(s, m);
        CutToRemaining(s);
        if (s.matchLength > lastLength || lastLength < static_cast<int32_t>(kMinMatch)) {
            output(e, m.text[s.position - 1], 0);
            continue;
        }
        output(e, static_cast<uint16_t>(lastLength + kMatchSymbolBias),
               static_cast<uint16_t>(lastOffset & (ws - 1)));
        // Inside the match only insertions; the next search is at the byte after it.
        for (int32_t k = lastLength - 2; k > 0; --k) {
            StepPosition(s, m);
            Insert(s, m, s.position);
        }
        StepPosition(s, m);
        s.matchLength = 2;
        FindMatch(s, m);
        CutToRemaining(s);
    }
}

}  // namespace

int32_t SetUpEncoder(LHAEncoder& e, int32_t method, int32_t level) {
    const uint32_t bits = EncoderDictionaryBits(method);
    if (bits == 0 || !IsPackLevel(level)) return -1;
    LHAEncoderState& s = e.state;
    s.dictionaryBits = static_cast<uint16_t>(bits);
    s.maxMatch = kEncoderMaxMatch;
    s.coder = &blockWriterOps;
    s.windowSize = 1u << s.dictionaryBits;
    s.textSpan = s.maxMatch + 2 * s.windowSize;
    s.level = level;
    s.params = kLevelParams[level];
    e.blockWriter.blockLimit = static_cast<uint16_t>(kBlockBufferBytes);
    return method;
}

void EncodeStream(LHAEncoder& e, const LHAEncodeInput& input) {
    LHAEncoderState& s = e.state;
    if (s.params.parser == LHAParser::kOptimal) return EncodeOptimalParse(e, input);
    if (s.params.parser != LHAParser::kClassic) return EncodeChainParse(e, input);
    const Buffers m = input.buffers;

    s.source = input.source;
    BeginBitWriter(e.bitWriter, input.sink, input.outputLimit);
    std::memset(m.hashHeads, 0, kHashEntries * sizeof m.hashHeads[0]);
    std::memset(m.chainOverflow, 0, kHashEntries);
    s.coder->Start(e);
    std::memset(m.text, ' ', s.textSpan + kTextSlack);

    const uint32_t n = ReadSource(s, m.text + s.windowSize, s.textSpan - s.windowSize);
    s.remaining = n;
    s.bytesRead = n;
    s.matchLength = n < 2 ? static_cast<int32_t>(n) : 2;
    s.position = s.windowSize;
    s.matchPosition = s.position;
    const uint8_t* t = m.text + s.position;
    s.hashValue =
        ((static_cast<uint32_t>(t[0]) << 10) ^ (static_cast<uint32_t>(t[1]) << 5) ^ t[2]) &
        (kHashEntries - 1);
    Insert(s, m, s.position);

    const LHACoderOps* coder = s.coder;
    if (coder == &blockWriterOps)
        RunEncodeLoop(e, m, [](LHAEncoder& x, uint16_t symbol, uint16_t offset) {
            BufferSymbol(x, symbol, offset);
        });
    else
        RunEncodeLoop(e, m, coder->Output);
    s.coder->End(e);
    FlushBitWriter(e.bitWriter);
}

}  // namespace corvane
