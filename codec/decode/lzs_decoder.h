// Decoder rows of -lzs- (a bit stream) and -lz5- (flag bytes and whole bytes): plain
// LZ77 with absolute window positions and no Huffman coding.
#pragma once

#include <cstdint>

namespace corvane {

void StartLzsDecoder();
uint16_t DecodeLitLenLzs();
uint16_t DecodePositionLzs();

void StartLz5Decoder();
uint16_t DecodeLitLenLz5();
uint16_t DecodePositionLz5();

}  // namespace corvane
