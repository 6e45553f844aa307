// The text that levels 1 to 9 parse. A byte is named by its position: its index in the
// member (prime bytes included) plus one window, so that 0 (an empty hash head) always
// lies a whole window or more behind any byte coded and a candidate is in reach exactly
// when it lies less than a window back. Positions only grow, so the hash tables are never
// rebased; the buffer holds the window before the byte being parsed, up to kSlideBytes of
// input after it, and moves down once that is used up.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/encode/encoder_state.h"
#include "codec/encode/match_finder.h"

namespace corvane {

struct LHAParseText {
    uint8_t* text;
    uint32_t capacity;  // bytes of text usable before the slack
    uint32_t base;      // position of text[0]
    uint32_t end;       // position after the last byte read
    uint32_t window;
    bool sourceDone;    // the source has delivered its last byte
    LHAByteSource source;
    uint32_t* bytesRead;
};

// Fills the buffer from the source, from position `window` on.
void BeginParseText(LHAParseText& t, LHAEncoderState& s, const LHAEncodeInput& input);

// Moves the text down so that it starts at keepFrom (at most pos - window) and reads on.
void RefillParseText(LHAParseText& t, uint32_t pos, uint32_t keepFrom);

// Makes `need` bytes from pos readable where the input has them, keeping the text from
// keepFrom (and the window before pos).
inline void EnsureLookahead(LHAParseText& t, uint32_t pos, uint32_t need, uint32_t keepFrom) {
    if (t.end - pos < need && !t.sourceDone) RefillParseText(t, pos, keepFrom);
}

inline const uint8_t* TextAt(const LHAParseText& t, uint32_t pos) {
    return t.text + (pos - t.base);
}

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The four bytes at p as a little-endian number, so that the hashes (and so the packed
// bytes) are the same on every machine.
inline uint32_t LoadLittle(const uint8_t* p) {
    const uint32_t v = LoadWord(p);
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return __builtin_bswap32(v);
}

// The hash of the three bytes at p in `bits` bits.
inline uint32_t Hash3Bits(const uint8_t* p, uint32_t bits) {
    return ((LoadLittle(p) << 8) * 0x9E3779B1u) >> (32 - bits);
}

// The hash of the three bytes at p.
inline uint32_t Hash3(const uint8_t* p) {
    return Hash3Bits(p, kFinderHashBits);
}

// The hash of the four bytes at p.
inline uint32_t Hash4(const uint8_t* p) {
    return (LoadLittle(p) * 0x9E3779B1u) >> (32 - kFinderHashBits);
}

// Equal leading bytes of a and b from `from` on, at most limit; eight bytes at a time,
// never loading past a + limit or b + limit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t len = from;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        const uint64_t diff = x ^ y;
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return len + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
            else
                return len + static_cast<uint32_t>(std::countl_zero(diff)) / 8;
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

}  // namespace corvane
