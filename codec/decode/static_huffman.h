// Decoder row of -lh4-, -lh5- and -lh6-: blocks of codes with static Huffman tables
// sent at the head of each block.
#pragma once

#include <cstdint>

namespace corvane {

void StartStaticDecoder();
uint16_t DecodeLitLenStatic();
uint16_t DecodePositionStatic();

}  // namespace corvane
