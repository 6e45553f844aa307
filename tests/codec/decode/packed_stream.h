// Builders of packed streams for the decoder tests: an MSB-first bit string, the
// canonical codes a set of lengths implies, random complete codes, a writer of
// static-Huffman blocks (-lh4- to -lh6-), and a plain model of the sliding window that
// says what a token sequence must decode to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "support/corpus.h"

namespace corvane::test {

// Bits appended most significant first, padded with zero bits to whole bytes.
class BitString {
  public:
    BitString& Put(uint32_t value, uint32_t width) {
        for (uint32_t i = width; i > 0; --i) bits_.push_back((value >> (i - 1)) & 1);
        return *this;
    }
    // "0110 1": digits are bits, anything else is ignored.
    BitString& Put(std::string_view digits) {
        for (char c : digits)
            if (c == '0' || c == '1') bits_.push_back(c == '1');
        return *this;
    }
    size_t BitCount() const { return bits_.size(); }
    Bytes ToBytes() const {
        Bytes out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
        return out;
    }

  private:
    std::vector<bool> bits_;
};

struct Code {
    uint32_t bits;    // right-aligned
    uint32_t length;  // 0: the symbol has no code
};

// Canonical codes: within one length consecutive in symbol order, shorter codes first.
inline std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[17] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<Code> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = {next[lengths[s]]++, lengths[s]};
    return codes;
}

// A random complete prefix code over `symbols` symbols (>= 2) with no code longer than
// maxLength: split random leaves of a one-leaf tree, then deal the lengths out at random.
inline std::vector<uint8_t> RandomCompleteLengths(uint32_t symbols, uint32_t maxLength,
                                                  std::mt19937& rng) {
    std::vector<uint8_t> leaves{0};
    while (leaves.size() < symbols) {
        const size_t at = std::uniform_int_distribution<size_t>(0, leaves.size() - 1)(rng);
        if (leaves[at] >= maxLength) continue;
        const uint8_t deeper = static_cast<uint8_t>(leaves[at] + 1);
        leaves[at] = deeper;
        leaves.push_back(deeper);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    return leaves;
}

// One literal (length 0) or match (length >= 2 or 3, position = distance - 1).
struct Token {
    uint32_t value;     // literal byte, or match length
    uint32_t position;  // matches only
    bool IsMatch() const { return position != kLiteral; }
    static constexpr uint32_t kLiteral = 0xFFFFFFFF;
};

inline Token Literal(uint8_t byte) {
    return {byte, Token::kLiteral};
}
inline Token Match(uint32_t length, uint32_t position) {
    return {length, position};
}

// What the tokens decode to when the window starts as spaces and every position stays
// below the dictionary size: a match copies byte by byte from distance position + 1.
inline Bytes ReferenceOutput(const std::vector<Token>& tokens) {
    Bytes out;
    for (const Token& t : tokens) {
        if (!t.IsMatch()) {
            out.push_back(static_cast<uint8_t>(t.value));
            continue;
        }
        const size_t distance = size_t{t.position} + 1;
        for (uint32_t k = 0; k < t.value; ++k)
            out.push_back(out.size() >= distance ? out[out.size() - distance] : ' ');
    }
    return out;
}

// A static-Huffman block with every length sent plainly: the code-length code has all 19
// symbols (so any length can be sent), the literal/length lengths go one symbol each
// (symbol 0 for an absent symbol, length + 2 otherwise), no zero runs.
struct StaticBlock {
    uint32_t codeCount;                      // the 16-bit field (65536 is sent as 0)
    std::vector<uint8_t> codeLengthLengths;  // 19, a complete code
    std::vector<uint8_t> litLenLengths;      // 510
    std::vector<uint8_t> posLengths;         // the position alphabet (14 or 16)
};

// A code length in the small-code form: 3 bits for 0..6, else 7, (L - 7) ones and a 0.
inline void PutSmallLength(BitString& out, uint32_t length) {
    if (length < 7) {
        out.Put(length, 3);
        return;
    }
    out.Put(7, 3);
    for (uint32_t i = 7; i < length; ++i) out.Put(1, 1);
    out.Put(0, 1);
}

inline uint32_t PosCountWidth(size_t posSymbols) {
    return posSymbols > 14 ? 5 : 4;
}

inline void PutStaticHeader(BitString& out, const StaticBlock& block) {
    out.Put(block.codeCount & 0xFFFF, 16);
    out.Put(19, 5);
    for (size_t i = 0; i < 19; ++i) {
        PutSmallLength(out, block.codeLengthLengths[i]);
        if (i == 2) out.Put(0, 2);  // the zero run after the third length
    }
    const std::vector<Code> lengthCodes = CanonicalCodes(block.codeLengthLengths);
    out.Put(510, 9);
    for (uint8_t l : block.litLenLengths) {
        const Code& c = lengthCodes[l == 0 ? 0 : l + 2u];
        out.Put(c.bits, c.length);
    }
    out.Put(static_cast<uint32_t>(block.posLengths.size()), PosCountWidth(block.posLengths.size()));
    for (uint8_t l : block.posLengths) PutSmallLength(out, l);
}

// The tokens in the block's codes; a match is its length symbol, its position symbol
// and the position's plain bits.
inline void PutStaticTokens(BitString& out, const StaticBlock& block,
                            const std::vector<Token>& tokens) {
    const std::vector<Code> litLen = CanonicalCodes(block.litLenLengths);
    const std::vector<Code> pos = CanonicalCodes(block.posLengths);
    for (const Token& t : tokens) {
        const uint32_t symbol = t.IsMatch() ? t.value + 253 : t.value;
        out.Put(litLen[symbol].bits, litLen[symbol].length);
        if (!t.IsMatch()) continue;
        uint32_t j = 0;
        while ((t.position >> j) != 0) ++j;  // the position's bit length
        out.Put(pos[j].bits, pos[j].length);
        if (j > 1) out.Put(t.position & ((1u << (j - 1)) - 1), j - 1);
    }
}

// A random complete code over a random subset of `symbols` (at least two coded); the
// rest have length 0.
inline std::vector<uint8_t> RandomSparseLengths(uint32_t symbols, std::mt19937& rng) {
    const uint32_t coded = std::uniform_int_distribution<uint32_t>(2, symbols)(rng);
    std::vector<uint8_t> lengths(symbols, 0);
    const std::vector<uint8_t> code = RandomCompleteLengths(coded, 16, rng);
    std::copy(code.begin(), code.end(), lengths.begin());
    std::shuffle(lengths.begin(), lengths.end(), rng);
    return lengths;
}

// A code-length code with the longest codes it can have (1 to 13, 15, 15, 16 x 4), the
// longest given to the symbols for zero lengths and short literal/length lengths, so
// that reading the header walks the 16-bit paths.
inline std::vector<uint8_t> DeepCodeLengthLengths() {
    return {16, 16, 16, 16, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
}

// A block of `count` random tokens in random codes (a random literal/length subset, all
// position symbols). Positions stay below maxPosition + 1, the dictionary size.
inline std::pair<StaticBlock, std::vector<Token>> RandomStaticBlock(uint32_t count,
                                                                    uint32_t posSymbols,
                                                                    uint32_t maxPosition,
                                                                    std::mt19937& rng) {
    StaticBlock block{count, RandomCompleteLengths(19, 16, rng), RandomSparseLengths(510, rng),
                      RandomCompleteLengths(posSymbols, 16, rng)};
    std::vector<uint32_t> coded;
    for (uint32_t s = 0; s < 510; ++s)
        if (block.litLenLengths[s] != 0) coded.push_back(s);
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = coded[rng() % coded.size()];
        if (s < 256) {
            tokens.push_back(Literal(static_cast<uint8_t>(s)));
            continue;
        }
        // Near and far matches alike, so that every position symbol occurs.
        const uint32_t bits = std::uniform_int_distribution<uint32_t>(0, posSymbols - 1)(rng);
        const uint32_t limit = std::min(maxPosition, (1u << bits) - 1);
        tokens.push_back(Match(s - 253, std::uniform_int_distribution<uint32_t>(0, limit)(rng)));
    }
    return {block, tokens};
}

}  // namespace corvane::test
