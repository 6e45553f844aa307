// Start, reset, the word step and the flush of the bit writer; the per-code work is
// inline in the header.
#include "codec/encode/bit_writer.h"

namespace corvane {

namespace {

void HandToSink(LHABitWriter& w) {
    if (w.staged == 0) return;
    const uint32_t count = w.staged;
    w.staged = 0;
    w.sink.write(w.sink.target, w.stage, count);
}

// Moves the top `bytes` bytes of the accumulator on: staged while under the limit,
// dropped past it.
void MoveBytes(LHABitWriter& w, uint32_t bytes) {
    uint32_t keep = 0;
    if (w.completed < w.outputLimit) {
        const uint32_t room = w.outputLimit - w.completed;
        keep = bytes < room ? bytes : room;
    }
    if (keep < bytes) w.limitReached = true;
    if (w.staged + keep > kBitWriterStageBytes) HandToSink(w);
    for (uint32_t i = 0; i < keep; ++i)
        w.stage[w.staged + i] = static_cast<uint8_t>(w.bitBuffer >> (56 - 8 * i));
    w.staged += keep;
    w.completed += bytes;
    w.bitBuffer = bytes == 8 ? 0 : w.bitBuffer << (8 * bytes);
    w.bitCount -= 8 * bytes;
}

}  // namespace

void BeginBitWriter(LHABitWriter& w, const LHAByteSink& sink, uint32_t outputLimit) {
    w.sink = sink;
    w.outputLimit = outputLimit;
    w.completed = 0;
    w.limitReached = false;
    w.staged = 0;
    w.bitBuffer = 0;
    w.bitCount = 0;
}

void ResetBitWriter(LHABitWriter& w) {
    w.bitBuffer = 0;
    w.bitCount = 0;
}

void EmitWordSlowly(LHABitWriter& w) {
    MoveBytes(w, 4);
}

void FlushBitWriter(LHABitWriter& w) {
    if (w.bitCount >= 8) MoveBytes(w, w.bitCount >> 3);
    HandToSink(w);
}

}  // namespace corvane
