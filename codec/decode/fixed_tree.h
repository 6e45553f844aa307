// The method decoder of -lh3-: blocks with plainly sent literal/length lengths and either sent
// or fixed position lengths.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"

namespace corvane {

void StartLh3Decoder(LHACodecContext& c);
uint16_t DecodeLitLenLh3(LHACodecContext& c);

}  // namespace corvane
