// The unpacking side of the codec driver (the packing side is encode_driver.cpp): fills the
// context's codecParams and runs the stored copy or the decode loop over one member, the
// loop on the engine context's codec records, handing it the CRC as the receiver of its
// output. The CRC is always the context's runningCrc as the copy or the loop left it; the
// driver itself reports nothing: damaged data surfaces as a CRC mismatch, or as the
// damaged outcome of a stream that ran past its packed bytes.
#include "format/codec_driver.h"

#include "codec/decode/decode_loop.h"
#include "format/crc16.h"
#include "format/engine_context.h"
#include "format/memory_file.h"
#include "format/stored_copy.h"

namespace corvane {

namespace {

// The decode loop's receiver: the context whose CRC takes the output.
void AddToCrc(void* receiver, const uint8_t* bytes, uint32_t count) {
    AddBytesToCrc(*static_cast<LHAEngineContext*>(receiver), bytes, count);
}

}  // namespace

DecodeOutcome DecodeMember(LHAEngineContext& e, const LHAPackedBytes& packed, uint8_t* output,
                           uint32_t originalSize, int32_t method, uint16_t& crc) {
    LHACodecParams& p = e.codecParams;
    p.method = method;
    p.source = nullptr;
    p.sink = nullptr;
    p.originalSize = originalSize;
    p.packedSize = packed.packedSize;
    p.dictionaryBits = 13;
    e.runningCrc = 0;

    DecodeOutcome outcome = DecodeOutcome::kDone;
    if (IsDecodedMethod(method)) {
        p.dictionaryBits = methodTable[method].dictionaryBits;
        const LHADecodeInput input{packed.bytes, packed.held,  packed.packedSize,
                                   output,       originalSize, p.dictionaryBits,
                                   method,       AddToCrc,     &e};
        if (!DecodeStream(e.codec, input)) outcome = DecodeOutcome::kDamaged;
    } else if (method != kMethodLhd) {
        // "-lh0-", "-lz4-", and any number outside the table: exactly originalSize bytes
        // are produced from the packed bytes, and past them as the stored copy says
        // (stored_copy.h). The copy counts in 32-bit signed, so a size of 2^31 or more
        // copies nothing.
        CopyStoredBytes(e, packed.bytes, packed.held, packed.packedSize, output,
                        static_cast<int32_t>(originalSize));
    }
    // A directory member has no data, and the decode loop has no row for it: CRC 0.
    crc = e.runningCrc;
    return outcome;
}

uint16_t StoredMemberCrc(LHAEngineContext& e, const LHAPackedBytes& packed, uint32_t originalSize) {
    CopyStoredBytes(e, packed.bytes, packed.held, packed.packedSize, nullptr,
                    static_cast<int32_t>(originalSize));
    return e.runningCrc;
}

uint16_t StoreMember(LHAEngineContext& e, MemoryFile& source, MemoryFile& sink, uint32_t count,
                     uint32_t& originalSize, uint32_t& packedSize) {
    const uint32_t copied =
        static_cast<uint32_t>(CopyStored(e, source, sink, static_cast<int32_t>(count)));
    originalSize = copied;
    packedSize = copied;
    return e.runningCrc;
}

}  // namespace corvane
