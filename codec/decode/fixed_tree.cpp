// The -lh3- decoder. A member is a run of blocks; each block opens with its code count,
// its literal/length code lengths sent plainly (1 presence bit, then 4 bits of length
// minus 1), and either its own position lengths or the fixed position code of table 1.
// Positions are decoded by DecodePositionFixed, shared with -lh1-.
//
// A length list whose first three lengths are all 1 cannot belong to a prefix code; it
// stands for one 9-bit value that every code of the block decodes to, consuming no
// bits. A value outside the alphabet (a literal/length value of 286 or more, a position
// value of 128 or more) is taken as symbol 0, so the table never names a node that no
// build of this block made.
#include "codec/decode/fixed_tree.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/dynamic_huffman.h"

namespace corvane {

namespace {

constexpr uint32_t kLh3LitLenSymbols = 286;
constexpr uint32_t kLh3PosSymbols = kPosSymbolsMax;  // the widest position alphabet
constexpr uint16_t kLh3Escape = 285;                 // followed by 8 plain bits: code 285 + x
constexpr uint32_t kSingleValueBits = 9;

uint16_t ReadSingleValue(LHACodecContext& c, uint32_t symbolCount) {
    const uint16_t value = ReadBits(c.bitReader, kSingleValueBits);
    return value < symbolCount ? value : 0;
}

void ReadLh3LitLenLengths(LHACodecContext& c) {
    for (uint32_t i = 0; i < kLh3LitLenSymbols; ++i) {
        c.litLenLengths[i] = ReadBits(c.bitReader, 1)
                                 ? static_cast<uint8_t>(ReadBits(c.bitReader, 4) + 1)
                                 : uint8_t{0};
        if (i == 2 && c.litLenLengths[0] == 1 && c.litLenLengths[1] == 1 &&
            c.litLenLengths[2] == 1) {
            const uint16_t value = ReadSingleValue(c, kLh3LitLenSymbols);
            std::memset(c.litLenLengths, 0, kLh3LitLenSymbols);  // so a lookup drops no bits
            for (uint16_t& entry : c.litLenDecodeTable) entry = value;
            return;
        }
    }
    BuildDecodeTable(c, kLh3LitLenSymbols, c.litLenLengths, kLitLenTableBits, c.litLenDecodeTable);
}

// Leaves the build of posDecodeTable to the caller; after the single-value form the
// lengths are all 0, that build rejects them and the filled table stays.
void ReadLh3PosLengths(LHACodecContext& c) {
    for (uint32_t i = 0; i < kLh3PosSymbols; ++i) {
        c.posLengths[i] = static_cast<uint8_t>(ReadBits(c.bitReader, 4));
        if (i == 2 && c.posLengths[0] == 1 && c.posLengths[1] == 1 && c.posLengths[2] == 1) {
            const uint16_t value = ReadSingleValue(c, kLh3PosSymbols);
            std::memset(c.posLengths, 0, kLh3PosSymbols);
            for (uint16_t& entry : c.posDecodeTable) entry = value;
            return;
        }
    }
}

}  // namespace

void StartLh3Decoder(LHACodecContext& c) {
    ResetBitReader(c.bitReader);
    c.fixedPosSymbolCount = kLh3PosSymbols;
    c.lh3BlockCodesLeft = 0;
}

uint16_t DecodeLitLenLh3(LHACodecContext& c) {
    // lh3BlockCodesLeft counts the codes left in the current block; at 0 the next code
    // opens a new block. The field is 16 bits, so a count of 0 read from a header stands
    // for 65536 codes.
    if (c.lh3BlockCodesLeft == 0) {
        c.lh3BlockCodesLeft = ReadBits(c.bitReader, 16);
        ReadLh3LitLenLengths(c);
        if (ReadBits(c.bitReader, 1)) {
            ReadLh3PosLengths(c);
        } else {
            BuildFixedPosCode(c, 1);
        }
        BuildDecodeTable(c, kLh3PosSymbols, c.posLengths, kPosTableBits, c.posDecodeTable);
    }
    --c.lh3BlockCodesLeft;

    const uint16_t symbol =
        DecodeSymbol(c, c.litLenDecodeTable, kLitLenTableBits, kLh3LitLenSymbols, c.litLenLengths);
    if (symbol == kLh3Escape) return static_cast<uint16_t>(kLh3Escape + ReadBits(c.bitReader, 8));
    return symbol;
}

}  // namespace corvane
