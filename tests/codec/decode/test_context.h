// The engine context the engine's tests work on: the calling thread's own, the one the
// codec driver (and so Unpack) uses on this thread, so that a test can set up records
// before a call and look at them after it.
#pragma once

#include "codec/decode/codec_context.h"
#include "format/engine_context.h"

namespace corvane::test {

inline LHAEngineContext& Engine() {
    return ThreadEngineContext();
}

inline LHACodecContext& Codec() {
    return ThreadEngineContext().codec;
}

}  // namespace corvane::test
