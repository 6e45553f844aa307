// Decoder row of -lh3-: blocks with plainly sent literal/length lengths and either sent
// or fixed position lengths.
#pragma once

#include <cstdint>

namespace corvane {

void StartLh3Decoder();
uint16_t DecodeLitLenLh3();

}  // namespace corvane
