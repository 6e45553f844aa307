// The method decoders of -lh1- and -lh2-: an adaptive Huffman code for literals and lengths
// (and for -lh2- positions), and the fixed position code shared with -lh3-.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"

namespace corvane {

void StartLh1Decoder(LHACodecContext& c);
void StartLh2Decoder(LHACodecContext& c);
uint16_t DecodeLitLenAdaptive(LHACodecContext& c);
uint16_t DecodePositionAdaptive(LHACodecContext& c);
uint16_t DecodePositionFixed(LHACodecContext& c);

// Builds the fixed position code of table 0 (-lh1-) or 1 (-lh3-) into posLengths and
// posCodes for fixedPosSymbolCount symbols.
void BuildFixedPosCode(LHACodecContext& c, int table);

}  // namespace corvane
