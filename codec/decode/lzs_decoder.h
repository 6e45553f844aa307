// The method decoders of -lzs- (a bit stream) and -lz5- (flag bytes and whole bytes): plain
// LZ77 with absolute window positions and no Huffman coding.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"

namespace corvane {

void StartLzsDecoder(LHACodecContext& c);
uint16_t DecodeLitLenLzs(LHACodecContext& c);
uint16_t DecodePositionLzs(LHACodecContext& c);

void StartLz5Decoder(LHACodecContext& c);
uint16_t DecodeLitLenLz5(LHACodecContext& c);
uint16_t DecodePositionLz5(LHACodecContext& c);

}  // namespace corvane
