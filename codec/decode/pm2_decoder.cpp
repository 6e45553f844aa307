// PMarc's method 2. The stream, read most significant bit first, opens with one ignored
// bit, the main code and the distance-class code of 5 classes. Codes are canonical, sent
// as lengths:
//   main code      n = bits(5) symbols, min = bits(3); min 0: the single symbol n - 1,
//                  decoded with no bits; else width = bits(3) and n values v of that
//                  width, length min + v - 1 (v = 0: no code)
//   distance code  m lengths of 3 bits (m = 5..8 classes); one non-zero length: that
//                  class alone, decoded with no bits. Sent only while the main code has
//                  matches that use it (n >= 10, and not the lone symbol 28)
// Then symbols until the original size is reached:
//   0..7    literal: recency-list index LIT_BASE[s] + bits(LIT_EXTRA[s])
//   8       copy of 2 bytes, D = bits(6)
//   9..22   copy of s - 6 bytes; 23..27 copy of LEN_BASE + bits(LEN_EXTRA) bytes (17..256);
//           both with a distance class d: D = bits(6) for d = 0, else 2^(d+5) + bits(d+5)
//   28      copy of 256 bytes from distance 1
// The copy starts D + 1 bytes back (up to 8192). The window starts as spaces, and a copy
// may reach into them. When the output reaches 1024 and 2048 bytes, the distance code is
// sent again for 6 and 7 classes; at 4096 a flag bit says whether a new main code comes,
// and the distance code for 8 classes follows either way; from 8192 on, every 4096 bytes,
// a flag bit says whether both codes come again. A copy crosses at most one such count
// (it is at most 256 bytes long) and reads no bits of its own after it, so the codes are
// read once it is done.
//
// The main code lives in the literal/length records of the context (its long codes hang
// off the table as tree nodes from symbol n on), the distance code in the position
// records; distance lengths are at most 7 bits, within the position table, so that code
// never makes nodes of its own.
#include "codec/decode/pm2_decoder.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/match_copy.h"
#include "codec/decode/recency_list.h"

namespace corvane {

namespace {

constexpr uint32_t kMeaningfulSymbols = 29;  // 29 and 30 can be sent but mean nothing
constexpr uint32_t kMatchTwo = 8;
constexpr uint32_t kLongRepeat = 28;
constexpr uint32_t kFirstDistanceClasses = 5;

constexpr uint8_t kLitBase[8] = {0, 8, 16, 32, 64, 96, 128, 192};
constexpr uint8_t kLitExtra[8] = {3, 3, 4, 5, 5, 5, 6, 6};
constexpr uint16_t kLenBase[5] = {17, 25, 33, 65, 129};  // symbols 23..27
constexpr uint8_t kLenExtra[5] = {3, 3, 5, 6, 7};

// The next n bits (0..32), refilling first when fewer are buffered.
inline uint32_t TakeBits(LHABitReader& r, uint32_t n) {
    if (n == 0) return 0;
    if (r.bitCount < n) r.Refill();
    const uint32_t value = static_cast<uint32_t>(r.bitBuffer >> (64 - n));
    r.bitBuffer <<= n;
    r.bitCount -= n;
    return value;
}

class Pm2Codes {
  public:
    explicit Pm2Codes(LHACodecContext& c) : c_(c) {}

    // Reads a main code. False when it is no code: no symbols, or lengths that do not make
    // a complete prefix code of at most 16 bits.
    bool ReadMain(LHABitReader& r) {
        const uint32_t n = TakeBits(r, 5);
        const uint32_t min = TakeBits(r, 3);
        needDistance_ = n >= 10 && !(n == kMeaningfulSymbols && min == 0);
        mainSymbols_ = n;
        if (n == 0) return false;
        if (min == 0) {
            std::memset(c_.litLenLengths, 0, n);
            for (uint32_t& e : c_.staticTables.litLen) e = n - 1;  // no bits, the one symbol
            return true;
        }
        const uint32_t width = TakeBits(r, 3);
        for (uint32_t s = 0; s < n; ++s) {
            const uint32_t v = TakeBits(r, width);
            c_.litLenLengths[s] = static_cast<uint8_t>(v == 0 ? 0 : min + v - 1);
        }
        return BuildDecodeTable(c_, n, c_.litLenLengths, kLitLenTableBits, c_.litLenDecodeTable,
                                c_.staticTables.litLen);
    }

    // Reads the distance code of `classes` classes, if the main code needs one. False when
    // its lengths do not make a prefix code; a code with no class at all is kept as
    // unusable, an error only once a match asks for it.
    bool ReadDistance(LHABitReader& r, uint32_t classes) {
        if (!needDistance_) return true;
        uint32_t nonZero = 0, last = 0;
        for (uint32_t d = 0; d < classes; ++d) {
            c_.posLengths[d] = static_cast<uint8_t>(TakeBits(r, 3));
            if (c_.posLengths[d] != 0) {
                ++nonZero;
                last = d;
            }
        }
        distanceClasses_ = classes;
        distanceUsable_ = nonZero > 0;
        if (nonZero == 1) {
            c_.posLengths[last] = 0;
            for (uint32_t& e : c_.staticTables.position) e = last;
            return true;
        }
        return nonZero == 0 || BuildDecodeTable(c_, classes, c_.posLengths, kPosTableBits,
                                                c_.posDecodeTable, c_.staticTables.position);
    }

    // A main-code symbol; r holds at least 16 bits.
    uint32_t Main(LHABitReader& r) const {
        return DecodeFastSymbol<kLitLenTableBits>(c_, r, c_.staticTables.litLen, mainSymbols_,
                                                  c_.litLenLengths);
    }

    // A distance class, or classes (no class) when the code has none; r holds at least
    // 16 bits.
    uint32_t Distance(LHABitReader& r) const {
        if (!distanceUsable_) return kNoDistance;
        return DecodeFastSymbol<kPosTableBits>(c_, r, c_.staticTables.position, distanceClasses_,
                                               c_.posLengths);
    }

    static constexpr uint32_t kNoDistance = 0xFFFFFFFF;

  private:
    LHACodecContext& c_;
    uint32_t mainSymbols_ = 0;
    uint32_t distanceClasses_ = 0;
    bool needDistance_ = false;
    bool distanceUsable_ = false;
};

// The codes due when the output reaches `count` (a multiple of 1024); false on a code that
// is none.
bool ReadCodesAt(LHABitReader& r, Pm2Codes& codes, uint64_t count) {
    if (count < 4096) return codes.ReadDistance(r, count == 1024 ? 6 : 7);
    const bool newMain = TakeBits(r, 1) == 1;
    if (newMain && !codes.ReadMain(r)) return false;
    if (newMain || count == 4096) return codes.ReadDistance(r, 8);
    return true;
}

uint64_t NextCount(uint64_t count) {
    return count < 4096 ? count * 2 : count + 4096;
}

}  // namespace

void StartPm2Decoder(LHACodecContext& c) {
    ResetBitReader(c.bitReader);
}

bool RunPm2Loop(LHACodecContext& c) {
    LHADecoderState& d = c.decoderState;
    LHABitReader r = c.bitReader;
    uint8_t* const out = d.output;
    uint64_t size = d.outputEnd;
    uint64_t base = d.outputBase;  // p is a window index; base + p the output so far
    RecencyList recent;
    Pm2Codes codes(c);
    // listed: the bytes the recency list has taken in. Copies only write the output; the
    // list takes their bytes in just before the next literal needs it.
    uint32_t p = 0, listed = 0, handedOn = 0;
    const uint32_t stretch = d.handOnBytes;
    uint64_t nextCount = 1024;

    TakeBits(r, 1);  // always 1 in PMarc's streams; its meaning is unknown
    bool whole = codes.ReadMain(r) && codes.ReadDistance(r, kFirstDistanceClasses);
    while (whole && p < size) {
        // Bit budget: a refill leaves at least 56 bits; a symbol takes at most 16 + 7 (a
        // length's extra bits) + 7 (a distance class) + 12 (the distance's extra bits).
        r.Refill();
        const uint32_t s = codes.Main(r);
        if (s < kMatchTwo) {
            const uint32_t extra = kLitExtra[s];
            const uint32_t index = kLitBase[s] + static_cast<uint32_t>(r.bitBuffer >> (64 - extra));
            r.bitBuffer <<= extra;
            r.bitCount -= extra;
            recent.Produce(out + listed, p - listed);
            out[p++] = recent.TakeAt(index);
            listed = p;
        } else {
            if (s >= kMeaningfulSymbols) {
                whole = false;
                break;
            }
            uint32_t length, position;
            if (s == kMatchTwo) {
                length = 2;
                position = TakeBits(r, 6);
            } else if (s == kLongRepeat) {
                length = 256;
                position = 0;
            } else {
                length = s <= 22 ? s - 6 : kLenBase[s - 23] + TakeBits(r, kLenExtra[s - 23]);
                const uint32_t klass = codes.Distance(r);
                if (klass == Pm2Codes::kNoDistance) {
                    whole = false;
                    break;
                }
                position =
                    klass == 0 ? TakeBits(r, 6) : (1u << (klass + 5)) + TakeBits(r, klass + 5);
            }
            const uint32_t distance = position + 1;  // 1..8192
            const uint32_t n = length < size - p ? length : static_cast<uint32_t>(size - p);
            // Once the window has slid, p is at least the 8 KiB it keeps.
            if (distance <= p && size - p - n >= kMatchCopySlack) {
                CopyMatchByWords(out + p, n, distance);
            } else {
                // Near the end, or reaching into the spaces the window held before the
                // first byte.
                for (uint32_t k = 0; k < n; ++k)
                    out[p + k] = p + k >= distance ? out[p + k - distance] : uint8_t{' '};
            }
            p += n;
        }
        if (base + p >= nextCount) {
            if (p < size && !ReadCodesAt(r, codes, nextCount)) whole = false;
            nextCount = NextCount(nextCount);
        }
        if (r.Overrun()) whole = false;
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
    if (!whole) return false;
    if (p > handedOn) d.consume(d.receiver, out + handedOn, p - handedOn);
    return true;
}

}  // namespace corvane
