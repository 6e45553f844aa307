// Copying a match inside the output, which is the window: the fast copy for a match that
// lies wholly after the output's first byte, by words whatever its distance. The decode
// loop's slower copy (for a match that reaches back before the first byte or runs past
// the end) is in decode_loop.cpp.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane {

struct LHADecoderState;

// The slow copy (decode_loop.cpp): a match at output index `at` that reaches back before
// the output's first byte into what the window held before it, or runs past the original
// size into `tail`. Byte by byte, so that it repeats what it has just written.
void CopyMatchSlowly(const LHADecoderState& d, uint8_t* tail, uint64_t at, uint32_t length,
                     uint32_t distance);

// Bytes a fast copy may write past its match's end: it writes the first 32 bytes whatever
// the length (most matches are shorter, so the loop after them seldom runs), and its last
// store then starts below the end. They hold garbage until later output overwrites them,
// so a caller keeps this much room after every match it copies this way.
inline constexpr uint32_t kMatchCopySlack = 32;

// Copies length bytes (at least 1) from distance bytes back (distance >= 1, at most the
// bytes already written before dst) to dst, repeating what it has just written where the
// distance is shorter than the length. Writes up to kMatchCopySlack - 1 bytes past the
// end, and never reads a byte at or after dst before writing it.
inline void CopyMatchByWords(uint8_t* dst, uint32_t length, uint32_t distance) {
    const uint8_t* src = dst - distance;
    uint8_t* const end = dst + length;
    const auto copy16 = [](uint8_t* to, const uint8_t* from) {
        uint8_t chunk[16];
        std::memcpy(chunk, from, 16);
        std::memcpy(to, chunk, 16);
    };
    const auto copy8 = [](uint8_t* to, const uint8_t* from) {
        uint64_t word;
        std::memcpy(&word, from, 8);
        std::memcpy(to, &word, 8);
    };
    if (distance >= 16) {
        // Each 16 bytes read lie wholly before the 16 being written.
        copy16(dst, src);
        copy16(dst + 16, src + 16);
        for (dst += 32, src += 32; dst < end; dst += 16, src += 16) copy16(dst, src);
        return;
    }
    if (distance >= 8) {
        // Likewise, a word at a time.
        copy8(dst, src);
        copy8(dst + 8, src + 8);
        copy8(dst + 16, src + 16);
        copy8(dst + 24, src + 24);
        for (dst += 32, src += 32; dst < end; dst += 8, src += 8) copy8(dst, src);
        return;
    }
    // A distance of 1 to 7 repeats the pattern of its last `distance` bytes. One word holds
    // the pattern from its start on (made from the word at src, whose bytes from dst on
    // are not yet the match's and are masked off); storing it every `step` bytes, the
    // largest multiple of the distance that fits in a word, keeps each store in phase.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pattern is built little-endian");
    uint64_t pattern;
    if (distance == 1) {
        pattern = 0x0101010101010101ull * *src;  // a run of one byte, the commonest
    } else {
        std::memcpy(&pattern, src, 8);
        const uint32_t shift = distance * 8;
        pattern &= (uint64_t{1} << shift) - 1;
        pattern |= pattern << shift;
        if (shift < 32) pattern |= pattern << (2 * shift);
    }
    static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};
    const uint32_t step = kStep[distance];
    // Four stores cover at least 23 bytes (step 5) and at most 32.
    std::memcpy(dst, &pattern, 8);
    std::memcpy(dst + step, &pattern, 8);
    std::memcpy(dst + 2 * step, &pattern, 8);
    std::memcpy(dst + 3 * step, &pattern, 8);
    for (dst += 4 * step; dst < end; dst += step) std::memcpy(dst, &pattern, 8);
}

}  // namespace corvane
