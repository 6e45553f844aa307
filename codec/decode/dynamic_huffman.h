// Decoder rows of -lh1- and -lh2-: an adaptive Huffman code for literals and lengths
// (and for -lh2- positions), and the fixed position code shared with -lh3-.
#pragma once

#include <cstdint>

namespace corvane {

void StartLh1Decoder();
void StartLh2Decoder();
uint16_t DecodeLitLenAdaptive();
uint16_t DecodePositionAdaptive();
uint16_t DecodePositionFixed();

// Builds the fixed position code of table 0 (-lh1-) or 1 (-lh3-) into posLengths and
// posCodes for fixedPosSymbolCount symbols.
extern thread_local uint32_t fixedPosSymbolCount;
void BuildFixedPosCode(int table);

}  // namespace corvane
