// Packing levels: how hard the encoder looks for matches. Every level writes a stream any
// reader of the method reads; they differ in the parse and so in size and speed.
//   0        the original loop: hash chains walked in full (crowded chains skipped ahead),
//            one step of lazy matching; its output is fixed byte for byte
//   1, 2     greedy: the first good match is taken
//   3 to 6   lazy: a match one byte on that is longer wins; deeper chains as the level rises
//   7 to 9   near-optimal: every match a binary tree finds, a parse of least cost under the
//            block's own Huffman code lengths, repeated with the lengths it produced, and
//            block boundaries where splitting costs fewer bits than keeping one block
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr int32_t kLevelClassic = 0;
inline constexpr int32_t kLevelDefault = 5;
inline constexpr int32_t kLevelBest = 9;
inline constexpr int32_t kLevelCount = 10;

enum class LHAParser : uint8_t { kClassic, kGreedy, kLazy, kOptimal };

struct LHALevelParams {
    LHAParser parser;
    uint16_t searchDepth;  // candidates looked at per search
    uint16_t niceLength;   // a match this long ends the search
    uint8_t passes;        // parses per segment (near-optimal levels)
};

inline constexpr LHALevelParams kLevelParams[kLevelCount] = {
    {LHAParser::kClassic, 0, 0, 0},    {LHAParser::kGreedy, 4, 16, 0},
    {LHAParser::kGreedy, 12, 32, 0},   {LHAParser::kLazy, 8, 32, 0},
    {LHAParser::kLazy, 16, 64, 0},     {LHAParser::kLazy, 48, 128, 0},
    {LHAParser::kLazy, 256, 256, 0},   {LHAParser::kOptimal, 16, 64, 2},
    {LHAParser::kOptimal, 48, 128, 3}, {LHAParser::kOptimal, 160, 256, 4},
};

constexpr bool IsPackLevel(int32_t level) {
    return level >= 0 && level < kLevelCount;
}

// The level a method packs at when none is asked for: -lh5-, the method every reader
// reads, at the lazy default; the large dictionaries, chosen for size, at the first
// near-optimal level (the lazy parse leaves much of what their window offers unused).
inline constexpr int32_t kLevelDefaultLargeWindow = 7;
constexpr int32_t DefaultLevel(int32_t method) {
    return method == 5 ? kLevelDefault : kLevelDefaultLargeWindow;
}

}  // namespace corvane
