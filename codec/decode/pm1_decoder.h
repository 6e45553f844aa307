// The method decoder of PMarc's method 1 (-pm1-): LZ77 with no Huffman tables. It runs its
// own loop (its RunLoop): literal runs of recency-list indexes and copy commands whose fields
// widen as the output grows, see pm1_decoder.cpp.
#pragma once

#include "codec/decode/codec_context.h"

namespace corvane {

void StartPm1Decoder(LHACodecContext& c);

// Decodes the member in c.decoderState. False when the stream is damaged: a copy from
// before the member's first byte, or a stream that ran past its packed bytes.
bool RunPm1Loop(LHACodecContext& c);

}  // namespace corvane
