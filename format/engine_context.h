// The engine context: the records one call into the engine works on, one context per
// thread. A thread's context is made on its first use (all records zero) and kept until
// the thread ends; the codec driver hands its parts to the codec, which keeps nothing of
// its own, so that loads and unpacks on different threads never share a record.
#pragma once

#include "codec/decode/codec_context.h"
#include "codec/encode/encoder_state.h"

namespace corvane {

struct LHAEngineContext {
    LHACodecContext codec;  // the decoders' records
    LHAEncoder encoder;     // the encoder's records, set up on the thread's first pack
};

// The calling thread's context. Throws std::bad_alloc when its first use finds no
// memory for it.
LHAEngineContext& ThreadEngineContext();

// Releases the context of every thread, when the module that holds the engine unloads.
void ReleaseEngineContexts();

}  // namespace corvane
