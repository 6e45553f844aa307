// PMarc's method 1. The stream, read most significant bit first:
//   bits(5)  the class-code selector S, fixed for the member
//   then commands until the original size is reached:
//     1, run length R (1..216), R literals, then a copy command at once unless R = 216
//     0, a copy command
// A literal is a class k (0..5), sent in selector S's class code (kClassCodes), then
// bits(LIT_EXTRA[k]) added to LIT_BASE[k]: an index into the recency list. A copy command
// is a kind (0..5), a count (2 for kinds 0 and 1, else 3..244) and a distance field whose
// width for kinds 3 to 5 grows with the output produced so far (P): the smallest width
// of at least 8 bits that reaches P, up to the kind's full width. Bits that P forces are
// not sent at all, so the kind's code depends on P too. A copy never reaches before the
// member's first byte (D < P), so the output is the whole window (copies reach at most
// 10816 bytes back; a sliding window keeps the dictionary's 16 KiB).
//
// A member may need a few bits beyond its packed bytes; they read as zeros, which is what
// PMarc's own stream ends with (zero bits are two-byte copies of the last byte).
#include "codec/decode/pm1_decoder.h"

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/match_copy.h"
#include "codec/decode/recency_list.h"

namespace corvane {

namespace {

constexpr uint32_t kLongestRun = 216;

// Literal classes: recency-list index = base + bits(extra).
constexpr uint8_t kLitBase[6] = {0, 16, 32, 64, 128, 192};
constexpr uint8_t kLitExtra[6] = {4, 4, 5, 6, 6, 6};

// The class codes of the 32 selectors: for each class 0..5 its bit string, "-" when the
// selector cannot send it; selector 17 sends classes 3 and 4 by two strings each ("|"),
// and selector 31 sends class 0 with no bits at all. These are fixed strings, not
// canonical codes.
constexpr const char* kClassCodes[32] = {
    "0000 0001 001 01 10 11",     // 0
    "000 001 010 10 11 011",      // 1
    "000 001 01 10 110 111",      // 2
    "00 010 011 10 110 111",      // 3
    "00 010 10 011 110 111",      // 4
    "00 010 10 11 0110 0111",     // 5
    "00 01 100 101 110 111",      // 6
    "00 01 100 11 1010 1011",     // 7
    "00 01 10 110 1110 1111",     // 8
    "0 1000 101 110 111 1001",    // 9
    "0 1000 101 11 10010 10011",  // 10
    "0 1000 1001 101 110 111",    // 11
    "0 100 1010 110 111 1011",    // 12
    "0 100 101 110 1110 1111",    // 13
    "0 100 11 1010 10110 10111",  // 14
    "0 10 1100 1101 1110 1111",   // 15
    "0 10 110 1110 11110 11111",  // 16
    "- - 01 10|000 11|001 -",     // 17
    "00 010 10 11 011 -",         // 18
    "00 01 10 110 111 -",         // 19
    "0 1000 101 11 1001 -",       // 20
    "0 100 101 110 111 -",        // 21
    "0 100 11 1010 1011 -",       // 22
    "0 10 110 1110 1111 -",       // 23
    "000 001 01 1 - -",           // 24
    "00 010 1 011 - -",           // 25
    "00 01 10 11 - -",            // 26
    "0 100 11 101 - -",           // 27
    "0 10 110 111 - -",           // 28
    "0 10 11 - - -",              // 29
    "0 1 - - - -",                // 30
    "",                           // 31
};

// One lookup per class: the entry for the next five bits holds the class and its code's
// length. Every selector's strings form a complete prefix code, so every entry is set
// (kNoClass would mark one that is not; the check below proves there is none).
constexpr uint8_t kNoClass = 0xFF;

struct ClassEntry {
    uint8_t klass;
    uint8_t length;
};

struct ClassTable {
    ClassEntry entries[32][32];
};

constexpr ClassTable BuildClassTable() {
    ClassTable t{};
    for (uint32_t s = 0; s < 32; ++s) {
        for (ClassEntry& e : t.entries[s]) e = {kNoClass, 0};
        const char* p = kClassCodes[s];
        if (*p == '\0') {
            for (ClassEntry& e : t.entries[s]) e = {0, 0};
            continue;
        }
        for (uint8_t klass = 0; *p != '\0'; ++klass) {
            while (*p == ' ') ++p;
            while (*p != ' ' && *p != '\0') {
                uint32_t code = 0, length = 0;
                for (; *p == '0' || *p == '1'; ++p, ++length) code = code << 1 | (*p == '1');
                if (*p == '-') ++p;
                if (*p == '|') ++p;
                if (length == 0) continue;
                const uint32_t first = code << (5 - length), count = 1u << (5 - length);
                for (uint32_t i = first; i < first + count; ++i)
                    t.entries[s][i] = {klass, static_cast<uint8_t>(length)};
            }
        }
    }
    return t;
}

constexpr ClassTable kClassTable = BuildClassTable();

constexpr bool EveryEntryHasAClass(const ClassTable& t) {
    for (const auto& row : t.entries) {
        for (const ClassEntry& e : row) {
            if (e.klass == kNoClass) return false;
        }
    }
    return true;
}
static_assert(EveryEntryHasAClass(kClassTable), "a selector's class code is not complete");

// A literal in one lookup: the next kLiteralBits bits (a class code of at most 5 bits and
// at most 6 extra bits) index the selector's table, whose entry holds the recency-list
// index (low byte) and the bits the literal takes (high byte). Built per member, as the
// selector is.
constexpr uint32_t kLiteralBits = 11;

struct LiteralTable {
    uint16_t entries[1 << kLiteralBits];
};

void BuildLiteralTable(uint32_t selector, LiteralTable& t) {
    const ClassEntry(&classes)[32] = kClassTable.entries[selector];
    for (uint32_t v = 0; v < (1u << kLiteralBits); ++v) {
        const ClassEntry e = classes[v >> (kLiteralBits - 5)];
        const uint32_t extra = kLitExtra[e.klass];
        const uint32_t length = e.length + extra;
        const uint32_t index =
            kLitBase[e.klass] + ((v >> (kLiteralBits - length)) & ((1u << extra) - 1));
        t.entries[v] = static_cast<uint16_t>(length << 8 | index);
    }
}

// The next n bits (1..32), which the caller has made sure are buffered.
inline uint32_t Bits(LHABitReader& r, uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(r.bitBuffer >> (64 - n));
    r.bitBuffer <<= n;
    r.bitCount -= n;
    return value;
}

// The variable-length fields as one lookup each: the entry for the field's next bits holds
// its value (or the base its extra bits add to), the bits that prefix takes and the count
// of extra bits that follow.
struct Field {
    uint8_t base, length, extra;
};

// The next n bits of `width`-bit v after `used` of them, for building the tables.
constexpr uint32_t BitsOf(uint32_t v, uint32_t width, uint32_t& used, uint32_t n) {
    used += n;
    return (v >> (width - used)) & ((1u << n) - 1);
}

// The literal run length R (1..216): 2 bits, then 3, then 4, the last two values of those
// announcing 6 or 7 extra bits.
constexpr uint32_t kRunBits = 9;
struct RunTable {
    Field entries[1 << kRunBits];
};
constexpr RunTable BuildRunTable() {
    RunTable t{};
    for (uint32_t v = 0; v < (1u << kRunBits); ++v) {
        uint32_t used = 0;
        const uint32_t x2 = BitsOf(v, kRunBits, used, 2);
        const uint32_t x3 = x2 < 3 ? 0 : BitsOf(v, kRunBits, used, 3);
        const uint32_t x4 = x2 < 3 || x3 < 7 ? 0 : BitsOf(v, kRunBits, used, 4);
        Field f{};
        if (x2 < 3)
            f = {static_cast<uint8_t>(x2 + 1), 2, 0};
        else if (x3 < 7)
            f = {static_cast<uint8_t>(x3 + 4), 5, 0};
        else if (x4 < 14)
            f = {static_cast<uint8_t>(x4 + 11), 9, 0};
        else
            f = x4 == 14 ? Field{25, 9, 6} : Field{89, 9, 7};
        t.entries[v] = f;
    }
    return t;
}
constexpr RunTable kRunTable = BuildRunTable();

// The count of a copy of kind 2 to 5 (3..244): 2 bits, then 3, then 6, some values
// announcing extra bits. Kinds 0 and 1 copy 2 bytes and send no count.
constexpr uint32_t kCountBits = 11;
struct CountTable {
    Field entries[1 << kCountBits];
};
constexpr CountTable BuildCountTable() {
    CountTable t{};
    for (uint32_t v = 0; v < (1u << kCountBits); ++v) {
        uint32_t used = 0;
        const uint32_t x2 = BitsOf(v, kCountBits, used, 2);
        const uint32_t x3 = x2 < 3 ? 0 : BitsOf(v, kCountBits, used, 3);
        const uint32_t y = x2 < 3 || x3 < 7 ? 0 : BitsOf(v, kCountBits, used, 6);
        Field f{};
        if (x2 < 3)
            f = {static_cast<uint8_t>(x2 + 3), 2, 0};
        else if (x3 < 5)
            f = {static_cast<uint8_t>(x3 + 6), 5, 0};
        else if (x3 == 5)
            f = {11, 5, 2};
        else if (x3 == 6)
            f = {15, 5, 3};
        else if (y < 62)
            f = {static_cast<uint8_t>(y + 23), 11, 0};
        else
            f = y == 62 ? Field{85, 11, 5} : Field{117, 11, 7};
        t.entries[v] = f;
    }
    return t;
}
constexpr CountTable kCountTable = BuildCountTable();

// The value of a field whose first `bits` bits index `entries`; r holds enough bits for
// the prefix and its extra bits.
template <uint32_t bits>
uint32_t TakeField(LHABitReader& r, const Field (&entries)[1 << bits]) {
    const Field f = entries[r.bitBuffer >> (64 - bits)];
    r.bitBuffer <<= f.length;
    r.bitCount -= f.length;
    return f.extra == 0 ? f.base : f.base + Bits(r, f.extra);
}

uint32_t RunLength(LHABitReader& r) {
    return TakeField<kRunBits>(r, kRunTable.entries);
}

// The copy command's kind; the bits P forces are not in the stream. Branches rather than
// a lookup: in text the kinds run in patterns the branches learn, and each branch then
// leads to code that knows its kind.
uint32_t CopyKind(LHABitReader& r, uint32_t p) {
    if (Bits(r, 1) == 0) {
        if (p >= 576 && Bits(r, 1) == 1) return 4;
        return p >= 64 ? Bits(r, 1) : 0;
    }
    if (p >= 64 && Bits(r, 1) == 0) return 3;
    return p >= 2624 && Bits(r, 1) == 0 ? 5 : 2;
}

uint32_t CopyCount(LHABitReader& r, uint32_t kind) {
    return kind <= 1 ? 2 : TakeField<kCountBits>(r, kCountTable.entries);
}

// D, the distance minus one. Kinds 3 to 5 send the fewest bits (8 at least, their full
// width at most) that reach every D below BASE + 2^width covering P: the bit length of
// P - BASE, within those bounds.
uint32_t CopyPosition(LHABitReader& r, uint32_t kind, uint32_t p) {
    struct Distance {
        uint32_t base, fullWidth;
    };
    static constexpr Distance kDistances[6] = {{0, 6},  {64, 8},   {0, 6},
                                               {64, 9}, {576, 11}, {2624, 13}};
    const Distance f = kDistances[kind];
    uint32_t width = f.fullWidth;
    if (kind >= 3) {
        const uint32_t above = p > f.base ? p - f.base : 0;
        const uint32_t length = 32 - static_cast<uint32_t>(__builtin_clz(above | 1));
        width = length < 8 ? 8 : length > f.fullWidth ? f.fullWidth : length;
    }
    return f.base + Bits(r, width);
}

}  // namespace

void StartPm1Decoder(LHACodecContext& c) {
    ResetBitReader(c.bitReader);
}

bool RunPm1Loop(LHACodecContext& c) {
    LHADecoderState& d = c.decoderState;
    LHABitReader r = c.bitReader;
    uint8_t* const out = d.output;
    uint64_t size = d.outputEnd;
    uint64_t base = d.outputBase;  // p is a window index; base + p the output so far
    RecencyList recent;
    // listed: the bytes the recency list has taken in. Copies only write the output; the
    // list takes their bytes in just before the next literal needs it.
    uint32_t p = 0, listed = 0, handedOn = 0;
    const uint32_t stretch = d.handOnBytes;
    bool whole = true;

    // Bit budget: a refill leaves at least 56 bits. A command bit and a run length take at
    // most 17, a copy command at most 35 (a command bit, 3 of kind, 18 of count, 13 of
    // distance); each literal refills for its class code and extra bits (at most 11).
    r.Refill();
    LiteralTable literals;
    BuildLiteralTable(Bits(r, 5), literals);
    while (p < size) {
        r.Refill();
        if (Bits(r, 1) == 1) {
            const uint32_t run = RunLength(r);
            const uint32_t n = run < size - p ? run : static_cast<uint32_t>(size - p);
            recent.Produce(out + listed, p - listed);
            for (uint32_t k = 0; k < n; ++k) {
                if (r.bitCount < kLiteralBits) r.Refill();
                const uint16_t e = literals.entries[r.bitBuffer >> (64 - kLiteralBits)];
                r.bitBuffer <<= e >> 8;
                r.bitCount -= e >> 8;
                out[p++] = recent.TakeAt(e & 0xFF);
            }
            listed = p;
            if (p >= size) break;
            if (run == kLongestRun) continue;
            r.Refill();
        }
        // The output so far, which only the first 2624 bytes' commands depend on.
        const uint32_t seen = base == 0 ? p : 0xFFFFFFFFu;
        const uint32_t kind = CopyKind(r, seen);
        const uint32_t count = CopyCount(r, kind);
        const uint32_t position = CopyPosition(r, kind, seen);
        if (position >= seen || r.Overrun()) {
            whole = false;
            break;
        }
        const uint32_t n = count < size - p ? count : static_cast<uint32_t>(size - p);
        if (size - p - n >= kMatchCopySlack) {
            CopyMatchByWords(out + p, n, position + 1);
        } else {
            const uint8_t* from = out + p - position - 1;
            for (uint32_t k = 0; k < n; ++k) out[p + k] = from[k];  // may repeat what it wrote
        }
        p += n;
        if (p - handedOn >= stretch) {
            d.consume(d.receiver, out + handedOn, p - handedOn);
            handedOn = p;
            // The list takes in what a slide would move away.
            recent.Produce(out + listed, p - listed);
            listed = p;
            if (const uint64_t shift = SlideWindow(d, p); shift != 0) {
                p -= static_cast<uint32_t>(shift);
                handedOn = listed = p;
                size = d.outputEnd;
                base = d.outputBase;
            }
        }
    }
    c.bitReader = r;
    d.byteCount = base + p;
    if (!whole || r.Overrun()) return false;
    if (p > handedOn) d.consume(d.receiver, out + handedOn, p - handedOn);
    return true;
}

}  // namespace corvane
