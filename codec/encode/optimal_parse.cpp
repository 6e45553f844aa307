// Levels 7 to 9: near-optimal parsing.
//
// Matches come from binary trees, one per hash of three bytes: each tree orders the
// positions inserted under its hash by the bytes that follow them, newest at the root, and
// a search walks from the root towards the new position's place, meeting the candidates
// that share the longest prefixes with it and hanging the old nodes below it. Every match
// longer than all before it is kept, so a position gets a short list of (length, distance)
// with lengths rising. The walk stops at the level's depth, or at a match of the level's
// nice length, whose subtrees the new node takes over; the positions inside such a match
// are inserted without keeping their matches.
//
// The input is parsed in segments of up to kSegment positions. For each, the least-cost
// path from its first byte to its last is found over literals and every length of every
// kept match, a step costing the bits its codes would take under a model of code lengths;
// the path's own symbol counts then give the next model (the lengths the Huffman builder
// gives those counts), and the segment is parsed again, as many times as the level says.
// A segment joins the block being gathered when one block of both costs no more bits than
// two (trees included), and the gathered block is written when it does not.
#include <bit>
#include <cstring>

#include "codec/encode/block_writer.h"
#include "codec/encode/parse_text.h"

namespace corvane {

namespace {

constexpr uint32_t kSegment = 32768;
constexpr uint32_t kMaxPerPosition = 24;
constexpr uint32_t kCacheEntries = 8 * kSegment;
constexpr uint32_t kMaxBlockItems = 65535;  // the block's 16-bit count
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct CachedMatch {
    uint16_t length;
    uint16_t offset;  // distance - 1
};

struct SymbolCounts {
    uint16_t litLen[kLitLenSymbols];
    uint16_t pos[kStaticPosSymbolsMax];
    uint32_t items;
};

struct Scratch {
    uint32_t matchIndex[kSegment + 1];  // the first cached match of each position
    CachedMatch cache[kCacheEntries + kMaxPerPosition];
    uint32_t cost[kSegment + 1];
    uint32_t choice[kSegment + 1];  // the step that reaches i: length | offset << 16
    uint32_t segmentItems[kSegment];
    uint32_t blockItems[kMaxBlockItems];
    SymbolCounts segment, block, last;
};
static_assert(sizeof(Scratch) <= kParseScratchBytes);

// Bits per symbol: a literal/length symbol, and a position symbol with its low bits.
struct Costs {
    uint32_t litLen[kLitLenSymbols];
    uint32_t pos[kStaticPosSymbolsMax];
};

struct Trees {
    uint32_t* heads;
    uint32_t* children;  // two per window byte: smaller, larger
    uint32_t mask;
    uint32_t window;
    uint32_t depth;
    uint32_t nice;
};

// Inserts pos into its tree; with out, writes the matches met that are longer than every
// one before (at most kMaxPerPosition; a longer one replaces the last) and returns their
// number.
uint32_t TreeSearch(const Trees& tr, const LHAParseText& t, uint32_t pos, uint32_t limit,
                    CachedMatch* out) {
    const uint8_t* here = TextAt(t, pos);
    const uint32_t h = Hash3(here);
    uint32_t candidate = tr.heads[h];
    tr.heads[h] = pos;
    uint32_t* smaller = &tr.children[2 * (pos & tr.mask)];
    uint32_t* larger = smaller + 1;
    uint32_t smallerLength = 0, largerLength = 0, best = 2, count = 0;
    const uint32_t nice = tr.nice < limit ? tr.nice : limit;
    for (uint32_t depth = tr.depth;; --depth) {
        if (pos - candidate >= tr.window || depth == 0) {
            *smaller = *larger = 0;
            return count;
        }
        const uint8_t* p = TextAt(t, candidate);
        uint32_t* node = &tr.children[2 * (candidate & tr.mask)];
        uint32_t len = smallerLength < largerLength ? smallerLength : largerLength;
        if (p[len] == here[len]) {
            len = MatchLength(p, here, len + 1, limit);
            if (len > best) {
                best = len;
                if (out != nullptr) {
                    if (count == kMaxPerPosition) --count;
                    out[count++] = {static_cast<uint16_t>(len),
                                    static_cast<uint16_t>(pos - candidate - 1)};
                }
            }
            if (len >= nice) {
                *smaller = node[0];
                *larger = node[1];
                return count;
            }
        }
        if (p[len] < here[len]) {
            *smaller = candidate;
            smaller = &node[1];
            candidate = *smaller;
            smallerLength = len;
        } else {
            *larger = candidate;
            larger = &node[0];
            candidate = *larger;
            largerLength = len;
        }
    }
}

// A first model, before any counts: literals of 8 bits, lengths and positions that grow
// with their size.
void InitialCosts(Costs& c, uint32_t posSymbols) {
    for (uint32_t s = 0; s < 256; ++s) c.litLen[s] = 8;
    for (uint32_t s = 256; s < kLitLenSymbols; ++s) {
        const uint32_t length = s - kMatchSymbolBias;
        c.litLen[s] = 4 + static_cast<uint32_t>(std::bit_width(length - 2));
    }
    for (uint32_t j = 0; j < posSymbols; ++j) c.pos[j] = 3 + (j >= 2 ? j - 1 : 0);
}

// The model the counts give: each symbol's code length under the code the writer would
// build; a symbol the counts leave out costs one bit more than the longest code.
void CostsOf(LHAEncoder& e, const SymbolCounts& n, Costs& c) {
    const uint32_t posSymbols = e.blockWriter.posSymbolCount;
    uint8_t litLen[kLitLenSymbols];
    uint8_t pos[kPosSymbolsMax];
    BlockCodeLengths(e, n.litLen, n.pos, litLen, pos);
    uint32_t longest = 1;
    for (uint32_t s = 0; s < kLitLenSymbols; ++s) longest = litLen[s] > longest ? litLen[s] : longest;
    const uint32_t missing = longest + 1 < kMaxCodeLength ? longest + 1 : kMaxCodeLength;
    for (uint32_t s = 0; s < kLitLenSymbols; ++s)
        c.litLen[s] = n.litLen[s] != 0 ? litLen[s] : missing;
    uint32_t posLongest = 1;
    for (uint32_t j = 0; j < posSymbols; ++j) posLongest = pos[j] > posLongest ? pos[j] : posLongest;
    for (uint32_t j = 0; j < posSymbols; ++j)
        c.pos[j] = (n.pos[j] != 0 ? pos[j] : posLongest + 1) + (j >= 2 ? j - 1 : 0);
}

// a + b where the sum fits a block; false (out untouched) where it would not.
bool AddCounts(const SymbolCounts& a, const SymbolCounts& b, SymbolCounts& out) {
    if (a.items + b.items > kMaxBlockItems) return false;
    for (uint32_t s = 0; s < kLitLenSymbols; ++s)
        out.litLen[s] = static_cast<uint16_t>(a.litLen[s] + b.litLen[s]);
    for (uint32_t j = 0; j < kStaticPosSymbolsMax; ++j)
        out.pos[j] = static_cast<uint16_t>(a.pos[j] + b.pos[j]);
    out.items = a.items + b.items;
    return true;
}

// The least-cost parse of the n bytes at text under c: the items in segmentItems and their
// counts in segment.
void ParseSegment(Scratch& x, const uint8_t* text, uint32_t n, const Costs& c) {
    uint32_t* cost = x.cost;
    cost[0] = 0;
    for (uint32_t i = 1; i <= n; ++i) cost[i] = kInfinite;
    uint32_t posCost[kMaxPerPosition];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        const uint32_t literal = here + c.litLen[text[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            x.choice[i + 1] = 1;
        }
        const uint32_t first = x.matchIndex[i], last = x.matchIndex[i + 1];
        if (first == last) continue;
        // A length may take any match at least as long: the nearest of them.
        uint32_t nearest = 0xFFFF;
        uint16_t offsets[kMaxPerPosition];
        for (uint32_t k = last; k-- > first;) {
            if (x.cache[k].offset < nearest) nearest = x.cache[k].offset;
            offsets[k - first] = static_cast<uint16_t>(nearest);
            posCost[k - first] = c.pos[std::bit_width(nearest)];
        }
        uint32_t shorter = kMinMatch - 1;
        for (uint32_t k = first; k < last; ++k) {
            uint32_t longest = x.cache[k].length;
            if (longest > n - i) longest = n - i;
            const uint32_t base = here + posCost[k - first];
            const uint32_t step = static_cast<uint32_t>(offsets[k - first]) << 16;
            for (uint32_t l = shorter + 1; l <= longest; ++l) {
                const uint32_t total = base + c.litLen[l + kMatchSymbolBias];
                if (total < cost[i + l]) {
                    cost[i + l] = total;
                    x.choice[i + l] = l | step;
                }
            }
            if (longest > shorter) shorter = longest;
        }
    }

    // Back from the end, then turned around.
    uint32_t count = 0;
    for (uint32_t i = n; i > 0;) {
        const uint32_t step = x.choice[i];
        const uint32_t length = step & 0xFFFF;
        x.segmentItems[count++] =
            length == 1 ? text[i - 1] : (kItemMatch | length << 16 | step >> 16);
        i -= length;
    }
    SymbolCounts& s = x.segment;
    std::memset(&s, 0, sizeof s);
    for (uint32_t a = 0, b = count - 1; a < b; ++a, --b) {
        const uint32_t item = x.segmentItems[a];
        x.segmentItems[a] = x.segmentItems[b];
        x.segmentItems[b] = item;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t item = x.segmentItems[k];
        if (item & kItemMatch) {
            s.litLen[(item >> 16 & 0x1FF) + kMatchSymbolBias] += 1;
            s.pos[std::bit_width(item & 0xFFFF)] += 1;
        } else {
            s.litLen[item] += 1;
        }
    }
    s.items = count;
}

// Writes the gathered block and keeps its counts as the model's start for what follows.
void WriteGatheredBlock(LHAEncoder& e, Scratch& x) {
    if (x.block.items == 0) return;
    if (e.state.coder == &blockWriterOps) {
        LHABlockWriter& b = e.blockWriter;
        std::memcpy(b.litLenFreq, x.block.litLen, sizeof x.block.litLen);
        std::memcpy(b.posFreq, x.block.pos, b.posSymbolCount * sizeof b.posFreq[0]);
        WriteItemBlock(e, x.blockItems, x.block.items);
    } else {
        for (uint32_t k = 0; k < x.block.items; ++k) {
            const uint32_t item = x.blockItems[k];
            if (item & kItemMatch)
                e.state.coder->Output(e, static_cast<uint16_t>((item >> 16 & 0x1FF) + kMatchSymbolBias),
                                      static_cast<uint16_t>(item & 0xFFFF));
            else
                e.state.coder->Output(e, static_cast<uint16_t>(item), 0);
        }
    }
    x.last = x.block;
    std::memset(&x.block, 0, sizeof x.block);
}

void AppendSegment(Scratch& x) {
    std::memcpy(x.blockItems + x.block.items, x.segmentItems, x.segment.items * sizeof(uint32_t));
    SymbolCounts sum;
    AddCounts(x.block, x.segment, sum);
    x.block = sum;
}

}  // namespace

void EncodeOptimalParse(LHAEncoder& e, const LHAEncodeInput& input) {
    LHAEncoderState& s = e.state;
    BeginBitWriter(e.bitWriter, input.sink, input.outputLimit);
    std::memset(input.buffers.hashHeads, 0, kFinderHashEntries * sizeof input.buffers.hashHeads[0]);
    s.coder->Start(e);
    LHABlockWriter& b = e.blockWriter;
    b.posSymbolCount = StaticPosSymbols(s.dictionaryBits);
    b.posCountWidth = StaticPosCountWidth(b.posSymbolCount);
    LHAParseText t;
    BeginParseText(t, s, input);
    Scratch& x = *reinterpret_cast<Scratch*>(input.buffers.parseScratch);
    std::memset(&x.block, 0, sizeof x.block);
    x.last.items = 0;

    const Trees tr{input.buffers.hashHeads, input.buffers.chainLinks, s.windowSize - 1,
                   s.windowSize,            s.params.searchDepth,     s.params.niceLength};
    const uint32_t maxMatch = s.maxMatch;
    const uint32_t need = maxMatch + 1;
    auto limitAt = [&](uint32_t p) { return t.end - p < maxMatch ? t.end - p : maxMatch; };

    uint32_t pos = t.base;
    for (const uint32_t primeEnd = t.base + input.primeBytes; pos < primeEnd; ++pos) {
        EnsureLookahead(t, pos, need, pos);
        if (limitAt(pos) >= kMinMatch) TreeSearch(tr, t, pos, limitAt(pos), nullptr);
    }

    Costs costs;
    while (!LimitReached(e.bitWriter)) {
        // The segment's matches.
        const uint32_t start = pos;
        uint32_t n = 0, used = 0;
        while (n < kSegment && used + kMaxPerPosition <= kCacheEntries) {
            EnsureLookahead(t, pos, need, start);
            if (pos >= t.end) break;
            x.matchIndex[n] = used;
            const uint32_t limit = limitAt(pos);
            const uint32_t got = limit >= kMinMatch ? TreeSearch(tr, t, pos, limit, x.cache + used) : 0;
            used += got;
            ++n;
            ++pos;
            if (got == 0 || x.cache[used - 1].length < tr.nice) continue;
            // Inside a match of the nice length only insertions.
            for (uint32_t skip = x.cache[used - 1].length - 1; skip != 0 && n < kSegment; --skip) {
                EnsureLookahead(t, pos, need, start);
                x.matchIndex[n] = used;
                if (limitAt(pos) >= kMinMatch) TreeSearch(tr, t, pos, limitAt(pos), nullptr);
                ++n;
                ++pos;
            }
        }
        x.matchIndex[n] = used;
        if (n == 0) break;
        const uint8_t* text = TextAt(t, start);

        // Parse, count, parse again under the counts.
        if (x.block.items != 0)
            CostsOf(e, x.block, costs);
        else if (x.last.items != 0)
            CostsOf(e, x.last, costs);
        else
            InitialCosts(costs, b.posSymbolCount);
        for (uint32_t pass = 0;;) {
            ParseSegment(x, text, n, costs);
            if (++pass >= s.params.passes) break;
            SymbolCounts both;
            CostsOf(e, AddCounts(x.block, x.segment, both) ? both : x.segment, costs);
        }

        // One block or two.
        if (x.block.items != 0) {
            SymbolCounts both;
            const bool fits = AddCounts(x.block, x.segment, both);
            const uint64_t apart = BlockBits(e, x.block.litLen, x.block.pos) +
                                   BlockBits(e, x.segment.litLen, x.segment.pos);
            if (!fits || BlockBits(e, both.litLen, both.pos) > apart) {
                WriteGatheredBlock(e, x);
                if (s.params.passes >= 2) {
                    CostsOf(e, x.segment, costs);
                    ParseSegment(x, text, n, costs);
                }
            }
        }
        AppendSegment(x);
    }
    if (!LimitReached(e.bitWriter)) WriteGatheredBlock(e, x);
    if (s.coder != &blockWriterOps)
        s.coder->End(e);
    else if (!input.piece && !LimitReached(e.bitWriter))
        WriteBits(e.bitWriter, 7, 0);
    FlushBitWriter(e.bitWriter);
}

}  // namespace corvane
