// The packing side of the codec driver. A context's encoder is set up on its first pack;
// its parameters are its own, so decodes in between change nothing. It reads the
// member's bytes where they lie (the caller's locked array), so packing costs no
// copy of its input.
#include <cstring>

#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/engine_context.h"

namespace corvane {

uint16_t EncodeMember(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                      MemoryFile& sink, int32_t requested, uint32_t& originalSize,
                      uint32_t& packedSize, char* methodId) {
    LHAEncoder& e = engine.encoder;
    if (e.preparedMethod < 0) e.preparedMethod = SetUpEncoder(engine, requested);
    EncodeStream(engine, source, count, sink, count);
    originalSize = e.state.bytesRead;
    packedSize = e.bitWriter.bytesWritten;
    std::memcpy(methodId, "-lh -", 5);
    methodId[3] = static_cast<char>('0' + e.preparedMethod);
    return engine.runningCrc;
}

uint16_t StoreBytes(LHAEngineContext& e, const uint8_t* source, uint32_t count,
                    uint8_t* destination) {
    e.runningCrc = 0;
    if (count == 0) return 0;
    std::memcpy(destination, source, count);
    return AddBytesToCrc(e, destination, count);
}

}  // namespace corvane
