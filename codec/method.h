// The compressed methods and the facts of their streams that more than one side must
// agree on: the method numbers, the literal/length symbols of the LZ77 methods, and the
// layout of a static-Huffman block (-lh4- to -lh7-), which the block decoder reads and
// the block writer writes. The decoders, the encoder and the codec driver all take these
// from here; a file keeps a constant of its own only when no other side needs it.
#pragma once

#include <cstdint>

namespace corvane {

// Method numbers: the order of the identifiers in the archive's method table. -lh7- comes
// after -lhd-, so that the numbers 0 to 10 keep the order of the identifiers read first.
enum LHAMethod : int32_t {
    kMethodLh0 = 0,  // stored
    kMethodLh1 = 1,
    kMethodLh2 = 2,
    kMethodLh3 = 3,
    kMethodLh4 = 4,
    kMethodLh5 = 5,
    kMethodLh6 = 6,
    kMethodLzs = 7,
    kMethodLz5 = 8,
    kMethodLz4 = 9,   // stored
    kMethodLhd = 10,  // a directory: no data
    kMethodLh7 = 11,
    // Other tools' methods.
    kMethodPm0 = 12,  // PMarc's stored method
    kMethodPm1 = 13,
    kMethodPm2 = 14,
    kMethodLhx = 15,  // UNLHA32's: the static-Huffman blocks with a 2^19 dictionary
    kMethodLk7 = 16,  // LHARK's own method, written under the identifier "-lh7-"
};

inline constexpr int kMethodCount = 17;

// True for the methods with a method decoder (1 to 8, -lh7-, and from -pm1- on); the
// others keep no coded data.
constexpr bool IsDecodedMethod(int32_t method) {
    return (method >= kMethodLh1 && method <= kMethodLz5) || method == kMethodLh7 ||
           (method >= kMethodPm1 && method < kMethodCount);
}

// Literal/length symbols: 0..255 is a literal byte; a symbol s of 256 or more is a match
// of s - kMatchSymbolBias bytes (3 and up), or of s - kLzsMatchSymbolBias bytes for -lzs-,
// whose matches start at 2.
inline constexpr uint32_t kMatchSymbolBias = 253;
inline constexpr uint32_t kLzsMatchSymbolBias = 254;
inline constexpr uint32_t kMinMatch = 3;  // the shortest match of every method but -lzs-

constexpr uint32_t MatchSymbolBias(int32_t method) {
    return method == kMethodLzs ? kLzsMatchSymbolBias : kMatchSymbolBias;
}

// A static-Huffman block, in stream order:
//   kBlockCountWidth bits    codes in the block (0 stands for 65536)
//   the code-length code     kCodeLengthSymbols symbols (0..2 are zero runs, s >= 3 is
//                            length s - 2), a kCodeLengthCountWidth-bit count, and a
//                            2-bit zero run after the length at kCodeLengthZeroRunIndex
//   the literal/length code  kLitLenSymbols symbols, a kLitLenCountWidth-bit count,
//                            lengths sent in the code-length code
//   the position code        StaticPosSymbols(dictionary bits) symbols, a count of
//                            StaticPosCountWidth bits, no zero run (kNoZeroRun)
//   the codes                a literal's code; a match's length code, position code and
//                            the position's low bits
// A count of 0 sends a single symbol instead, in a field of the count's width: every code
// of the block is that symbol and takes no bits. Codes are canonical, at most
// kMaxCodeLength bits long.
inline constexpr uint32_t kBlockCountWidth = 16;
inline constexpr uint32_t kCodeLengthSymbols = 19;
inline constexpr uint32_t kCodeLengthCountWidth = 5;
inline constexpr uint32_t kCodeLengthZeroRunIndex = 3;
inline constexpr uint32_t kNoZeroRun = 0xFFFFFFFF;
inline constexpr uint32_t kLitLenSymbols = 510;  // 256 literals and matches of 3..256 bytes
inline constexpr uint32_t kLitLenCountWidth = 9;
inline constexpr uint32_t kMaxCodeLength = 16;

// A position symbol j >= 1 stands for 2^(j-1) to 2^j - 1, so a dictionary of 2^bits bytes
// needs symbols 0 to bits; the alphabet never shrinks below the 14 of 8 KiB (-lh4- keeps
// -lh5-'s). 14 symbols take a 4-bit count, more (16 for -lh6-, 17 for -lh7-, 20 for
// -lhx-) a 5-bit one.
inline constexpr uint32_t kStaticPosSymbolsMin = 14;
inline constexpr uint32_t kStaticPosSymbolsMax = 20;

constexpr uint32_t StaticPosSymbols(uint32_t dictionaryBits) {
    return dictionaryBits + 1 > kStaticPosSymbolsMin ? dictionaryBits + 1 : kStaticPosSymbolsMin;
}

constexpr uint32_t StaticPosCountWidth(uint32_t posSymbols) {
    return posSymbols > kStaticPosSymbolsMin ? 5 : 4;
}

// The sizes of the arrays either direction keeps a code in. The widest position alphabet
// is -lh3-'s 128; the code-length code and the position code of a static block share those
// arrays one after the other. A Huffman tree over the literal/length alphabet numbers its
// leaves 0..509 and its internal nodes 510..1018, as both directions number them.
inline constexpr uint32_t kPosSymbolsMax = 128;
inline constexpr uint32_t kTreeNodes = 2 * kLitLenSymbols - 1;

}  // namespace corvane
