// The engine context: the records one call into the engine works on, one context per
// thread (engine_handle.h hands them out). A thread's context is made on its first use
// (all records zero) and kept until the thread ends; the codec driver, the decoders and
// the encoder work on the context they are handed and keep nothing of their own, so that
// loads, unpacks and packs on different threads never share a record. Only the engine's
// own files (and its tests) look inside; its clients see the opaque handle.
#pragma once

#include <cstdint>

#include "codec/decode/codec_context.h"
#include "codec/encode/encoder_state.h"
#include "format/engine_handle.h"
#include "format/working_storage.h"

namespace corvane {

class MemoryFile;

// One decode or encode; filled by the driver just before it runs the engine.
struct LHACodecParams {
    MemoryFile* source;
    MemoryFile* sink;
    uint32_t originalSize;
    uint32_t packedSize;
    uint32_t dictionaryBits;
    int32_t method;
};

struct LHAEngineContext {
    LHACodecContext codec;  // the decoders' records
    LHAEncoder encoder;     // the encoder's records, set up on the thread's first pack
    uint16_t runningCrc;    // CRC-16 of the member being processed (crc16.h)
    LHACodecParams codecParams;
    LHAWorkingStorage storage;  // the encoder's buffers, released with the context
};

}  // namespace corvane
