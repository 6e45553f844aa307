// The method decoder of -lh4-, -lh5-, -lh6-, -lh7- and -lhx-: reading the block headers
// (laid out in codec/method.h), building the block's tables, and the fast loop over its
// codes; LHARK's method reads its blocks here too, with its own literal/length alphabet
// and position count. The code-length code and the position code share posLengths and
// the position table, one after the other. Headers are read lazily, on the first code of
// a block; the decode loop stops at the member's original size, possibly in mid-block.
#include "codec/decode/static_huffman.h"

#include <algorithm>
#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
#include "codec/method.h"

namespace corvane {

namespace {

// The entry of a position symbol j whose code is `code`, `length` bits long: its plain
// bits baked in (the position is the taken bits, as a number, plus the entry's adjust).
// The adjust is kept modulo 2^24, which is exact for every position the loop uses: it
// takes positions modulo the dictionary size, 2^19 at most. A symbol with more bits than
// an entry can count (LHARK's farthest, whose entries the fast loop never takes) gets a
// long code's entry.
constexpr uint32_t PositionEntry(uint32_t j, uint32_t code, uint32_t length) {
    const uint32_t plain = j > 1 ? j - 1 : 0;
    const uint32_t lowest = j == 0 ? 0 : 1u << (j - 1);
    if (length + plain > kEntryBits) return kEntryLong;
    const uint32_t adjust = lowest - (code << plain);  // modulo 2^32
    return (length + plain) | adjust << kEntryAdjustShift;
}

constexpr uint32_t PlainEntry(uint32_t symbol, uint32_t length) {
    return length | kEntryPlain | symbol << kEntryPayloadShift;
}

// The entry of literal/length symbol s taking `length` bits: a literal, a match, or (for a
// value past the alphabet, which only a single-value header sends) a node to walk from.
constexpr uint32_t LitLenEntry(uint32_t s, uint32_t length) {
    if (s < 256) return length | s << kEntryPayloadShift;
    if (s < kLitLenSymbols) return length | kEntryMatch | (s - kMatchSymbolBias) << kEntryPayloadShift;
    return kEntryLong | s << kEntryPayloadShift;
}

// The canonical code of lengths[0..symbolCount) counted: count[L] symbols of each length,
// and whether they make a complete code of lengths up to 16.
bool CountLengths(const uint8_t* lengths, uint32_t symbolCount, uint32_t* count) {
    std::fill_n(count, kMaxCodeLength + 1, 0u);
    for (uint32_t s = 0; s < symbolCount; ++s) {
        if (lengths[s] > kMaxCodeLength) return false;  // no place in a 16-bit code
        ++count[lengths[s]];
    }
    uint32_t space = 0;  // code space used, in units of 2^-16
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        space += count[length] << (kMaxCodeLength - length);
    return space == 1u << kMaxCodeLength;  // incomplete, oversubscribed or empty otherwise
}

// Hangs the code of symbol s (length > tableBits, canonical value `code` left-aligned in
// 16 bits) off its table entry as tree nodes, numbered from *avail in the order codes
// come, exactly as BuildDecodeTable numbers them. The table's entries past the short
// codes start as 0, which no node entry is.
void HangLongCode(LHACodecContext& c, uint32_t* table, uint32_t tableBits, uint32_t s,
                  uint32_t length, uint32_t code, uint32_t& avail) {
    uint32_t& first = table[code >> (16 - tableBits)];
    if (first == 0) {
        // A complete code makes at most symbolCount - 1 nodes: avail < kTreeNodes.
        c.treeLeft[avail] = 0;
        c.treeRight[avail] = 0;
        first = kEntryLong | avail++ << kEntryPayloadShift;
    }
    uint32_t k = code << tableBits;
    const uint32_t node = first >> kEntryPayloadShift;
    uint16_t* p = (k & 0x8000) ? &c.treeRight[node] : &c.treeLeft[node];
    k <<= 1;
    for (uint32_t depth = length - tableBits - 1; depth > 0; --depth) {
        if (*p == 0) {
            c.treeLeft[avail] = 0;
            c.treeRight[avail] = 0;
            *p = static_cast<uint16_t>(avail++);
        }
        p = (k & 0x8000) ? &c.treeRight[*p] : &c.treeLeft[*p];
        k <<= 1;
    }
    *p = static_cast<uint16_t>(s);
}

// Builds an 8-bit table of the code-length code (plain entries) or of the position code
// (entries with their plain bits) from posLengths. Returns false, changing nothing, when
// the lengths make no complete code.
bool BuildSmallTable(LHACodecContext& c, uint32_t symbolCount, bool positions) {
    const uint8_t* const lengths = c.posLengths;
    uint32_t* const table = c.staticTables.position;
    uint32_t count[kMaxCodeLength + 1];
    if (!CountLengths(lengths, symbolCount, count)) return false;
    uint32_t start[kMaxCodeLength + 2];
    start[1] = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        start[length + 1] = start[length] + (count[length] << (kMaxCodeLength - length));
    constexpr uint32_t kShift = kMaxCodeLength - kPosTableBits;
    const uint32_t firstNode = start[kPosTableBits + 1] >> kShift;
    std::fill(table + firstNode, table + (1u << kPosTableBits), 0u);
    uint32_t avail = symbolCount;
    uint8_t* const symbols = c.staticTables.positionSymbol;
    for (uint32_t s = 0; s < symbolCount; ++s) {
        const uint32_t length = lengths[s];
        if (length == 0) continue;
        const uint32_t code = start[length];
        start[length] += 1u << (kMaxCodeLength - length);
        if (length <= kPosTableBits) {
            const uint32_t entry = positions ? PositionEntry(s, code >> (kMaxCodeLength - length), length)
                                             : PlainEntry(s, length);
            std::fill_n(table + (code >> kShift), 1u << (kPosTableBits - length), entry);
            std::fill_n(symbols + (code >> kShift), 1u << (kPosTableBits - length),
                        static_cast<uint8_t>(s));
        } else {
            HangLongCode(c, table, kPosTableBits, s, length, code, avail);
        }
    }
    // Nodes number below 2 * 32 (LHARK's position code): a byte holds them.
    for (uint32_t i = firstNode; i < (1u << kPosTableBits); ++i)
        symbols[i] = static_cast<uint8_t>(table[i] >> kEntryPayloadShift);
    c.staticTables.positionFresh = false;
    return true;
}

// Reads the lengths of a code of up to count symbols (count <= 19) into posLengths and
// builds the position table from them, as the code-length code or (with `positions`) as
// the position code. A count field of at most 6 bits (LHARK's position code) sends at
// most 63 lengths, and the zero run after the third adds at most 3: index 66 at most,
// inside posLengths (128). Lengths beyond count are stored but take no part in the code.
// Returns whether the table now holds the whole of the code.
bool ReadSmallLengths(LHACodecContext& c, uint32_t count, uint32_t countWidth,
                      uint32_t zeroRunIndex, bool positions) {
    const uint32_t n = ReadBits(c.bitReader, countWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(c.bitReader, countWidth);
        std::memset(c.posLengths, 0, count);
        const bool inside = positions && single < count;
        std::fill_n(c.staticTables.position, 1u << kPosTableBits,
                    inside ? PositionEntry(single, 0, 0) : PlainEntry(single, 0));
        std::fill_n(c.staticTables.positionSymbol, 1u << kPosTableBits,
                    static_cast<uint8_t>(single));
        c.staticTables.positionFresh = false;
        return inside;
    }

    uint32_t i = 0;
    while (i < n) {
        // Lengths 0..6 are their 3-bit field; a field of 7 is followed by one 1 bit per
        // further length and an ending 0 bit, looked at in bits 12 down to 0 (L <= 20).
        uint32_t length = PeekBits16(c.bitReader) >> 13;
        if (length == 7) {
            for (uint32_t mask = 1u << 12; mask != 0 && (PeekBits16(c.bitReader) & mask);
                 mask >>= 1)
                ++length;
        }
        DropBits(c.bitReader, length < 7 ? 3 : length - 3);
        c.posLengths[i++] = static_cast<uint8_t>(length);
        if (i == zeroRunIndex) {
            const uint32_t zeros = ReadBits(c.bitReader, 2);
            for (uint32_t z = 0; z < zeros; ++z) c.posLengths[i++] = 0;
        }
    }
    if (i < count) std::memset(c.posLengths + i, 0, count - i);
    // Lengths of 17 to 20 have no place in a 16-bit code: the builder rejects such a set,
    // and the table keeps what it held, now read with the new lengths.
    return BuildSmallTable(c, count, positions) && positions;
}

// One symbol of the code-length code. The walk for codes longer than 8 bits tests the
// unrefilled window from bit 7 down, then keeps to treeLeft. A complete code of 19
// symbols needs at most 8 tree levels; nodes left by older builds may form longer or
// circular paths, so the walk gives up after 16 steps and yields symbol 0.
inline uint32_t DecodeCodeLengthSymbol(LHACodecContext& c) {
    uint32_t symbol = StaticPositionSymbol(c.staticTables, PeekBits16(c.bitReader) >> 8);
    uint32_t mask = 1u << 7;
    for (uint32_t steps = 0; symbol >= kCodeLengthSymbols; ++steps) {
        if (steps == 16 || symbol >= kTreeNodes) {
            symbol = 0;
            break;
        }
        symbol = (PeekBits16(c.bitReader) & mask) ? c.treeRight[symbol] : c.treeLeft[symbol];
        mask >>= 1;
    }
    DropBits(c.bitReader, c.posLengths[symbol]);
    return symbol;
}

// Reads the literal/length lengths of an alphabet of `symbols` symbols (510, or LHARK's
// 289), sent in the code-length code, into litLenLengths and builds the literal/length
// table. A damaged header may describe more than 510 lengths (a count of 511, or zero
// runs past the end); the surplus is read and dropped. A smaller alphabet has a count
// above it cut to its size, so that no more lengths are read than it has symbols.
// Returns whether the table now holds the whole of the code.
bool ReadLitLenLengths(LHACodecContext& c, uint32_t symbols) {
    uint32_t n = ReadBits(c.bitReader, kLitLenCountWidth);
    if (n == 0) {
        const uint16_t single = ReadBits(c.bitReader, kLitLenCountWidth);
        std::memset(c.litLenLengths, 0, sizeof c.litLenLengths);
        std::fill_n(c.staticTables.litLen, 1u << kLitLenTableBits, LitLenEntry(single, 0));
        c.staticTables.litLenFresh = false;
        return single < symbols;
    }
    if (symbols < kLitLenSymbols && n > symbols) n = symbols;

    uint32_t i = 0;
    while (i < n) {
        const uint32_t symbol = DecodeCodeLengthSymbol(c);
        if (symbol <= 2) {
            uint32_t run = 1;
            if (symbol == 1) run = ReadBits(c.bitReader, 4) + 3u;
            if (symbol == 2) run = ReadBits(c.bitReader, 9) + 20u;
            const uint32_t end = i + run;
            const uint32_t kept = end < symbols ? end : symbols;  // the rest is dropped
            if (i < kept) std::memset(c.litLenLengths + i, 0, kept - i);
            i = end;
        } else {
            if (i < symbols) c.litLenLengths[i] = static_cast<uint8_t>(symbol - 2);
            ++i;
        }
    }
    if (i < symbols) std::memset(c.litLenLengths + i, 0, symbols - i);
    return BuildStaticLitLenTable(c, symbols);
}

}  // namespace

bool BuildStaticLitLenTable(LHACodecContext& c, uint32_t symbolCount) {
    constexpr uint32_t kBits = kLitLenTableBits;
    constexpr uint32_t kShift = kMaxCodeLength - kBits;
    const uint8_t* const lengths = c.litLenLengths;
    uint32_t* const table = c.staticTables.litLen;
    uint32_t count[kMaxCodeLength + 1];
    if (!CountLengths(lengths, symbolCount, count)) return false;

    // The symbols sorted by code length (a counting sort; within a length by symbol, the
    // canonical order), and the table index each length's first code starts at.
    uint32_t offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        offset[length + 1] = offset[length] + count[length];
    uint16_t sorted[kLitLenSymbols];
    uint32_t longCodes = 0;
    {
        uint32_t at[kMaxCodeLength + 1];
        std::copy(offset + 1, offset + kMaxCodeLength + 1, at + 1);
        for (uint32_t s = 0; s < symbolCount; ++s) {
            const uint32_t length = lengths[s];
            if (length != 0) sorted[at[length]++] = static_cast<uint16_t>(s);
        }
        longCodes = offset[kMaxCodeLength + 1] - offset[kBits + 1];
    }

    // Codes of up to 12 bits: each fills the run of entries its bits begin, in code order.
    // A literal's run then takes, where the bits after its code begin another literal's
    // whole code, the pair entry of both (the second literal's run, shifted past the
    // first's code). Literals are looked at shortest first, so the second's loop stops at
    // the first too long to fit.
    uint16_t literals[256];
    uint32_t literalStart[256];
    uint32_t literalCount = 0;
    uint32_t index = 0;
    for (uint32_t k = 0; k < offset[kBits + 1]; ++k) {
        const uint32_t s = sorted[k];
        const uint32_t length = lengths[s];
        const uint32_t run = 1u << (kBits - length);
        std::fill_n(table + index, run, LitLenEntry(s, length));
        if (s < 256) {
            literals[literalCount] = static_cast<uint16_t>(s);
            literalStart[literalCount++] = index;
        }
        index += run;
    }
    // Only the fast loop takes a pair at its word (LHARK's alphabet has none of it).
    if (literalCount > 0 && symbolCount == kLitLenSymbols) {
        const uint32_t shortest = lengths[literals[0]];
        for (uint32_t a = 0; a < literalCount; ++a) {
            const uint32_t first = literals[a];
            const uint32_t firstLength = lengths[first];
            if (firstLength + shortest > kBits) break;
            const uint32_t room = kBits - firstLength;  // bits after the first code
            uint32_t* const base = table + literalStart[a];
            for (uint32_t b = 0; b < literalCount; ++b) {
                const uint32_t second = literals[b];
                const uint32_t secondLength = lengths[second];
                if (secondLength > room) break;
                const uint32_t entry = (firstLength + secondLength) | kEntryPair |
                                       first << kEntryPayloadShift |
                                       second << (kEntryPayloadShift + 8);
                std::fill_n(base + (literalStart[b] >> firstLength), 1u << (room - secondLength),
                            entry);
            }
        }
    }

    // Longer codes hang off the rest of the table as tree nodes, made in symbol order as
    // the other tables' builder makes them (a damaged later block may walk them).
    if (longCodes > 0) {
        std::fill(table + index, table + (1u << kBits), 0u);
        uint32_t start[kMaxCodeLength + 1];
        uint32_t code = index << kShift;
        for (uint32_t length = kBits + 1; length <= kMaxCodeLength; ++length) {
            start[length] = code;
            code += count[length] << (kMaxCodeLength - length);
        }
        uint32_t avail = symbolCount;
        for (uint32_t s = 0; s < symbolCount; ++s) {
            const uint32_t length = lengths[s];
            if (length <= kBits) continue;
            HangLongCode(c, table, kBits, s, length, start[length], avail);
            start[length] += 1u << (kMaxCodeLength - length);
        }
    }
    c.staticTables.litLenFresh = false;
    return true;
}

void StartStaticDecoder(LHACodecContext& c) {
    c.posSymbolCount = StaticPosSymbols(c.decoderState.dictionaryBits);
    c.posCountWidth = StaticPosCountWidth(c.posSymbolCount);
    ResetBitReader(c.bitReader);
    c.blockCodesLeft = 0;
    c.staticTables.litLenWhole = false;
    c.staticTables.positionWhole = false;
}

void ReadStaticBlockHeader(LHACodecContext& c, uint32_t litLenSymbols) {
    LHAStaticTables& t = c.staticTables;
    c.blockCodesLeft = ReadBits(c.bitReader, kBlockCountWidth);
    ReadSmallLengths(c, kCodeLengthSymbols, kCodeLengthCountWidth, kCodeLengthZeroRunIndex,
                     false);
    // A rejected literal/length code leaves the table as it was: no longer whole, since
    // the lengths it is read with are the new ones. The position table held the code-length
    // code a moment ago, and holds the position code only if that builds.
    t.litLenWhole = ReadLitLenLengths(c, litLenSymbols);
    t.positionWhole =
        ReadSmallLengths(c, c.posSymbolCount, c.posCountWidth, kNoZeroRun, true);
}

uint16_t DecodeLitLenStatic(LHACodecContext& c) {
    if (c.blockCodesLeft == 0) ReadStaticBlockHeader(c);
    --c.blockCodesLeft;  // a header value of 0 wraps to 65535: a block of 65536 codes
    const uint32_t v =
        LitLenEntrySymbol(StaticLitLenEntry(c.staticTables, PeekBits16(c.bitReader) >> (16 - kLitLenTableBits)));
    if (v < kLitLenSymbols) {
        DropBits(c.bitReader, c.litLenLengths[v]);
        return static_cast<uint16_t>(v);
    }
    return DecodeLongSymbol(c, c.bitReader, v, kLitLenTableBits, kLitLenSymbols, c.litLenLengths);
}

uint16_t DecodePositionStatic(LHACodecContext& c) {
    // A symbol below posSymbolCount (<= 17 for the methods up to -lh7-): at most 15 plain
    // bits, and a position of at most 65535. -lhx-'s wider positions are read by
    // StaticHuffmanDecoder::Position, the step its loop runs.
    uint32_t j = StaticPositionSymbol(c.staticTables, PeekBits16(c.bitReader) >> (16 - kPosTableBits));
    if (j < c.posSymbolCount) {
        DropBits(c.bitReader, c.posLengths[j]);
    } else {
        j = DecodeLongSymbol(c, c.bitReader, j, kPosTableBits, c.posSymbolCount, c.posLengths);
    }
    if (j == 0) return 0;
    return static_cast<uint16_t>((1u << (j - 1)) + ReadBits(c.bitReader, j - 1));
}

uint64_t StaticHuffmanDecoder::FastRun(const LHADecoderState& d, uint64_t produced,
                                       uint64_t stop) {
    const LHAStaticTables& t = c.staticTables;
    const uint64_t size = d.outputEnd;
    // Bytes pulled in pieces: top the input up first, so that runs stop at the output's
    // margins rather than at the end of what the feed holds.
    if (r.FeedDue(kFastInputReach + 4 * kRoundInput)) r = LHABitReader::Fed(r);
    if (!t.litLenWhole || !t.positionWhole || size < kMatchCopySlack + kRoundOutput ||
        !InFastMargin() || codesLeft < kFastRoundCodes)
        return produced;
    // The margins: the output up to outLimit, whose copy slack stays inside the output;
    // the input up to kFastInputReach before the held bytes' end; the block's codes.
    // From them, once for a stretch of rounds, how many rounds may run with no check.
    uint8_t* const base = d.output;
    uint8_t* out = base + produced;
    const uint64_t outLimit = std::min(stop, size - kMatchCopySlack);
    const uint32_t held = r.held;
    const uint32_t mask = d.dictionarySize - 1;
    uint64_t bits = r.bitBuffer;
    uint32_t count = r.bitCount;
    const uint8_t* const data = r.data;
    const uint8_t* in = data + r.next;  // the next byte to enter the buffer
    uint32_t left = codesLeft;

    // A refill with no branch: a whole word lies ahead, so it loads one and keeps the
    // whole bytes of it that fit (at least 56 bits, at most 63).
    const auto refill = [&] {
        uint64_t word;
        std::memcpy(&word, in, 8);
        bits |= __builtin_bswap64(word) >> count;
        in += 7 - (count >> 3);  // the whole bytes that fit below 64 bits
        count |= 56;
    };
    // Both bytes of a literal entry in one store, the first literal first.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "literal bytes stored little-endian");
    const auto storeLiterals = [&](uint32_t entry) {
        const auto bytes = static_cast<uint16_t>(entry >> kEntryPayloadShift);
        std::memcpy(out, &bytes, 2);
    };
    const auto take = [&](uint32_t n) {
        bits <<= n;
        count -= n;
    };
    // The tree walk of a code longer than the table, on a reader made of the registers
    // (rare: its codes are the least frequent).
    const auto walk = [&](uint32_t node, uint32_t tableBits, uint32_t symbols,
                          const uint8_t* lengths) {
        LHABitReader walking = r;
        walking.bitBuffer = bits;
        walking.bitCount = count;
        walking.next = static_cast<uint32_t>(in - data);
        const uint32_t symbol = DecodeLongSymbol(c, walking, node, tableBits, symbols, lengths);
        bits = walking.bitBuffer;
        count = walking.bitCount;
        in = data + walking.next;
        return symbol;
    };

    const auto rounds = [&]() -> uint64_t {
        const uint64_t at = static_cast<uint64_t>(out - base);
        const uint64_t next = static_cast<uint64_t>(in - data);
        if (at + kRoundOutput > outLimit || next + kFastInputReach > held ||
            left < kFastRoundCodes)
            return 0;
        const uint64_t byOutput = (outLimit - at) / kRoundOutput;
        const uint64_t byInput = (held - kFastInputReach - next) / kRoundInput + 1;
        return std::min({byOutput, byInput, uint64_t{left / kFastRoundCodes}});
    };

    // The next literal/length entry is looked up ahead, at the end of the round before
    // (its bits lie within those left, and a refill only adds bits after them), so that
    // the lookup overlaps the match copy.
    const uint32_t* const lit = litLenTable;
    const uint32_t* const pos = posTable;
    refill();  // >= 56 bits
    uint32_t e = lit[bits >> (64 - kLitLenTableBits)];
    for (uint64_t run = rounds(); run > 0; run = rounds())
    for (; run > 0; --run) {
        // Here e is the entry at the first bits, and at least 56 bits are held.
        if (!(e & (kEntryMatch | kEntryLong))) {
            // One or two literals, at most 12 bits: 44 left. Both bytes are stored; the
            // second is overwritten later when the entry holds one literal. Up to three
            // such entries before a refill.
            take(e & kEntryBits);
            storeLiterals(e);
            const uint32_t n = 1 + ((e >> 7) & 1);
            out += n;
            left -= n;
            e = lit[bits >> (64 - kLitLenTableBits)];
            if (!(e & (kEntryMatch | kEntryLong))) {
                take(e & kEntryBits);  // at least 32 left
                storeLiterals(e);
                const uint32_t m = 1 + ((e >> 7) & 1);
                out += m;
                left -= m;
                e = lit[bits >> (64 - kLitLenTableBits)];
                if (!(e & (kEntryMatch | kEntryLong))) {
                    take(e & kEntryBits);  // at least 20 left
                    storeLiterals(e);
                    const uint32_t k = 1 + ((e >> 7) & 1);
                    out += k;
                    left -= k;
                    refill();
                    e = lit[bits >> (64 - kLitLenTableBits)];
                    continue;
                }
                refill();  // >= 56 bits for the match
            }
            // After one literal entry 44 bits are left, enough for a match whose codes are
            // in the tables (at most 12 + 8 + 15 = 35).
        }
        uint32_t length;
        --left;
        if (e & kEntryLong) {
            // A refill first (a no-op where one has just run), then at most 16 bits:
            // 40 left.
            refill();
            const uint32_t s =
                walk(e >> kEntryPayloadShift, kLitLenTableBits, kLitLenSymbols, litLenBits);
            if (s < 256) {
                *out++ = static_cast<uint8_t>(s);
                refill();
                e = lit[bits >> (64 - kLitLenTableBits)];
                continue;
            }
            length = s - kMatchSymbolBias;
        } else {
            take(e & kEntryBits);  // at most 12: 32 or 44 left
            length = e >> kEntryPayloadShift;
        }
        // The position: code and plain bits, at most 8 + 18 of the 32 or more left.
        const uint32_t p = pos[bits >> (64 - kPosTableBits)];
        uint32_t position;
        if (!(p & kEntryLong)) {
            // The taken bits as a number (none when the code is a single symbol's, of no
            // bits and none plain) and the entry's adjust give the position, modulo 2^24.
            const uint32_t taken = p & kEntryBits;
            const uint32_t read = static_cast<uint32_t>((bits >> 1) >> (63 - taken));
            take(taken);
            position = read + (p >> kEntryAdjustShift);
        } else {
            // A code longer than the table: a refill (34 bits at most are needed, a code
            // of 16 and 18 plain bits), the symbol the index names or the end of its tree
            // walk, then its plain bits.
            refill();
            uint32_t j = posSymbols[bits >> (64 - kPosTableBits)];
            if (j < posCount) {
                take(posBits[j]);
            } else {
                j = walk(j, kPosTableBits, posCount, posBits);
            }
            position = j;
            if (j > 1) {
                position = (1u << (j - 1)) + static_cast<uint32_t>(bits >> (64 - (j - 1)));
                take(j - 1);
            }
        }
        refill();
        e = lit[bits >> (64 - kLitLenTableBits)];
        const uint32_t distance = (position & mask) + 1;
        const uint64_t at = static_cast<uint64_t>(out - base);
        if (distance <= at) [[likely]] {
            CopyMatchByWords(out, length, distance);
        } else {
            CopyMatchSlowly(d, nullptr, at, length, distance);
        }
        out += length;
    }

    r.bitBuffer = bits;
    r.bitCount = count;
    r.next = static_cast<uint32_t>(in - data);
    codesLeft = static_cast<uint16_t>(left);
    return static_cast<uint64_t>(out - base);
}

}  // namespace corvane
