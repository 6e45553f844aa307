// The codec driver: fills codecParams and runs the stored copy or the decode loop over
// one member. The result is always runningCrc as the copy or the loop left it; the
// driver itself reports nothing, so damaged data surfaces only as a CRC mismatch at
// the caller.
#include "format/codec_driver.h"

#include "codec/decode/decode_loop.h"
#include "format/crc16.h"
#include "format/stored_copy.h"

namespace corvane {

LHACodecParams codecParams;

uint16_t DecodeMember(MemoryFile& source, MemoryFile& sink, uint32_t originalSize,
                      uint32_t packedSize, int32_t method) {
    LHACodecParams& p = codecParams;
    p.method = method;
    p.source = &source;
    p.sink = &sink;
    p.originalSize = originalSize;
    p.packedSize = packedSize;
    p.dictionaryBits = 13;

    if (IsDecodedMethod(method)) {
        p.dictionaryBits = methodTable[method].dictionaryBits;
        DecodeStream(p);
    } else if (method == kMethodLhd) {
        // A directory member has no data, and the decode loop has no row for it.
        runningCrc = 0;
    } else {
        // "-lh0-", "-lz4-", and any number outside the table: exactly originalSize bytes
        // are taken from the source, whatever the packed size says. The copy counts in
        // 32-bit signed, so a size of 2^31 or more copies nothing.
        CopyStored(source, sink, static_cast<int32_t>(originalSize));
    }
    return runningCrc;
}

uint16_t StoreMember(MemoryFile& source, MemoryFile& sink, uint32_t count, uint32_t& originalSize,
                     uint32_t& packedSize) {
    const uint32_t copied =
        static_cast<uint32_t>(CopyStored(source, sink, static_cast<int32_t>(count)));
    originalSize = copied;
    packedSize = copied;
    return runningCrc;
}

}  // namespace corvane
