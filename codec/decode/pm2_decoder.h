// The method decoder of PMarc's method 2 (-pm2-): LZ77 over an 8 KiB window with two prefix
// codes, re-sent at fixed output counts. It runs its own loop (its RunLoop), see
// pm2_decoder.cpp.
#pragma once

#include "codec/decode/codec_context.h"

namespace corvane {

void StartPm2Decoder(LHACodecContext& c);

// Decodes the member in c.decoderState. False when the stream is damaged: a code that is
// not a complete prefix code, a symbol with no meaning, or a stream that ran past its
// packed bytes.
bool RunPm2Loop(LHACodecContext& c);

}  // namespace corvane
