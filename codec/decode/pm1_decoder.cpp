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

// The next n bits (1..32), which the caller has made sure are buffered.
inline uint32_t Bits(LHABitReader& r, uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(r.bitBuffer >> (64 - n));
    r.bitBuffer <<= n;
    r.bitCount -= n;
    return value;
}

uint32_t RunLength(LHABitReader& r) {
    uint32_t x = Bits(r, 2);
    if (x < 3) return x + 1;
    x = Bits(r, 3);
    if (x < 7) return x + 4;
    x = Bits(r, 4);
    if (x < 14) return x + 11;
    return x == 14 ? Bits(r, 6) + 25 : Bits(r, 7) + 89;
}

// The copy command's kind; the bits P forces are not in the stream.
uint32_t CopyKind(LHABitReader& r, uint32_t p) {
    if (Bits(r, 1) == 0) {
        if (p >= 576 && Bits(r, 1) == 1) return 4;
        return p >= 64 ? Bits(r, 1) : 0;
    }
    if (p >= 64 && Bits(r, 1) == 0) return 3;
    return p >= 2624 && Bits(r, 1) == 0 ? 5 : 2;
}

uint32_t CopyCount(LHABitReader& r, uint32_t kind) {
    if (kind <= 1) return 2;
    uint32_t x = Bits(r, 2);
    if (x < 3) return x + 3;
    x = Bits(r, 3);
    if (x < 5) return x + 6;
    if (x == 5) return Bits(r, 2) + 11;
    if (x == 6) return Bits(r, 3) + 15;
    const uint32_t y = Bits(r, 6);
    if (y < 62) return y + 23;
    return y == 62 ? Bits(r, 5) + 85 : Bits(r, 7) + 117;
}

// D, the distance minus one. Kinds 3 to 5 send the fewest bits (8 at least, their full
// width at most) that reach every D below BASE + 2^width covering P.
uint32_t CopyPosition(LHABitReader& r, uint32_t kind, uint32_t p) {
    struct Field {
        uint32_t base, fullWidth;
    };
    static constexpr Field kFields[6] = {{0, 6}, {64, 8}, {0, 6}, {64, 9}, {576, 11}, {2624, 13}};
    const Field f = kFields[kind];
    uint32_t width = f.fullWidth;
    if (kind >= 3) {
        width = 8;
        while (width < f.fullWidth && f.base + (1u << width) <= p) ++width;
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
    uint32_t p = 0, handedOn = 0;
    const uint32_t stretch = d.handOnBytes;
    bool whole = true;

    // Bit budget: a refill leaves at least 56 bits. A command bit and a run length take at
    // most 17, a copy command at most 35 (a command bit, 3 of kind, 18 of count, 13 of
    // distance); each literal refills for its class code and extra bits (at most 11).
    r.Refill();
    const ClassEntry(&classes)[32] = kClassTable.entries[Bits(r, 5)];
    while (p < size) {
        r.Refill();
        if (Bits(r, 1) == 1) {
            const uint32_t run = RunLength(r);
            uint32_t left = run;
            for (; left > 0 && p < size; --left) {
                if (r.bitCount < 11) r.Refill();  // a class code (<= 5 bits) and its extra bits
                const ClassEntry e = classes[r.bitBuffer >> 59];
                r.bitBuffer <<= e.length;
                r.bitCount -= e.length;
                const uint32_t index = kLitBase[e.klass] + Bits(r, kLitExtra[e.klass]);
                out[p++] = recent.TakeAt(index);
            }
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
        const uint8_t* from = out + p - position - 1;
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t byte = from[k];  // may be one this copy has just written
            out[p + k] = byte;
            recent.Touch(byte);
        }
        p += n;
        if (p - handedOn >= stretch) {
            d.consume(d.receiver, out + handedOn, p - handedOn);
            handedOn = p;
            if (const uint64_t shift = SlideWindow(d, p); shift != 0) {
                p -= static_cast<uint32_t>(shift);
                handedOn = p;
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
