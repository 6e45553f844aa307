// The unpacking side of the codec driver (the packing side is encode_driver.cpp): fills the
// context's codecParams and runs the stored copy or the decode loop over one member, the
// loop on the engine context's codec records, handing it the CRC as the receiver of its
// output. The CRC is always the context's runningCrc as the copy or the loop left it; the
// driver itself reports nothing: damaged data surfaces as a CRC mismatch, or as the
// damaged outcome of a stream that ran past its packed bytes.
//
// The streaming decode gives the loop a sliding window and a feed (bit_reader.h) over the
// caller's source; its receiver adds every byte to the CRC and hands those within the
// original size to the sink (a damaged final match's surplus counts in the CRC only).
#include "format/codec_driver.h"

#include <memory>

#include "codec/decode/decode_loop.h"
#include "format/crc16.h"
#include "format/engine_context.h"
#include "format/header.h"
#include "format/member_method.h"
#include "format/memory_file.h"
#include "format/stored_copy.h"

namespace corvane {

namespace {

// The decode loop's receiver: the context whose CRC takes the output.
void AddToCrc(void* receiver, const uint8_t* bytes, uint32_t count) {
    AddBytesToCrc(*static_cast<LHAEngineContext*>(receiver), bytes, count);
}

// The streaming decode's receiver: the CRC, then the sink, up to the original size.
struct StreamReceiver {
    LHAEngineContext& engine;
    const LHAOutputSink& sink;
    LHAInputFeed& feed;  // stopped once the sink refuses
    uint64_t originalSize;
    uint64_t written = 0;
    bool refused = false;
};

void HandToSink(void* receiver, const uint8_t* bytes, uint32_t count) {
    StreamReceiver& s = *static_cast<StreamReceiver*>(receiver);
    AddBytesToCrc(s.engine, bytes, count);
    const uint64_t room = s.originalSize - s.written;
    const uint32_t n = count < room ? count : static_cast<uint32_t>(room);
    if (n == 0 || s.refused) return;
    if (!s.sink.write(s.sink.context, bytes, n)) {
        s.refused = true;
        s.feed.stopped = true;
        return;
    }
    s.written += n;
}

}  // namespace

LHAStreamOutcome DecodeStreamTo(LHAEngineContext& e, int32_t method, uint64_t packedSize,
                                uint64_t originalSize, const LHAPackedSource& source,
                                const LHAOutputSink& sink, const LHAStreamShape& shape) {
    LHAStreamOutcome result{DecodeOutcome::kDone, 0, false, 0};
    e.runningCrc = 0;
    if (method == kMethodLhd) return result;  // a directory: no data, CRC 0
    if (!IsDecodedMethod(method)) {
        // "-lh0-", "-lz4-", and any number outside the table, as DecodeMember copies them.
        if (originalSize > packedSize) {
            result.outcome = DecodeOutcome::kDamaged;
            return result;
        }
        if (!CopyStoredToSink(e, source, originalSize, sink, result.written))
            result.outcome = DecodeOutcome::kStopped;
        result.crc = e.runningCrc;
        return result;
    }
    const uint32_t dictionaryBits = methodTable[method].dictionaryBits;
    // A member that fits a window decodes in a buffer of its own size, which never slides.
    const uint32_t handOn = shape.handOnBytes == 0 ? kConsumeChunk : shape.handOnBytes;
    const uint64_t windowBytes = DecodeWindowBytes(dictionaryBits, shape.chunk, handOn);
    const bool slides = originalSize > windowBytes;
    const uint64_t bufferBytes = slides ? windowBytes : originalSize;
    // At least the fast loop's reach, so that a top-up always leaves it room to run.
    const uint32_t inputBytes = shape.inputBytes < 64 ? 64 : shape.inputBytes;
    std::unique_ptr<uint8_t[]> window(
        new uint8_t[bufferBytes == 0 ? 1 : static_cast<size_t>(bufferBytes)]);
    std::unique_ptr<uint8_t[]> input(new uint8_t[inputBytes]);
    LHAInputFeed feed{source.pull, source.context, input.get(), inputBytes, 0, false, false};
    StreamReceiver receiver{e, sink, feed, originalSize};
    LHADecodeInput in{nullptr,        0,      packedSize, window.get(), originalSize,
                      dictionaryBits, method, HandToSink, &receiver};
    in.windowBytes = slides ? windowBytes : 0;
    in.handOnBytes = handOn;
    in.feed = &feed;
    const bool whole = DecodeStream(e.codec, in);
    result.written = receiver.written;
    if (receiver.refused) {
        result.outcome = DecodeOutcome::kStopped;
    } else if (!whole) {
        result.outcome = DecodeOutcome::kDamaged;
    } else {
        result.crc = e.runningCrc;
    }
    return result;
}

LHAStreamOutcome DecodeMemberTo(LHAEngineContext& e, const LHAHeader& header,
                                const LHAPackedSource& source, const LHAOutputSink& sink) {
    LHAStreamOutcome result = DecodeStreamTo(e, MemberMethod(header), header.packedSize,
                                             header.originalSize, source, sink);
    result.crcMatches = result.outcome == DecodeOutcome::kDone &&
                        (header.crcPresent != 1 || result.crc == header.crc);
    return result;
}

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
