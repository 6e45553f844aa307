// Start, reset and flush of the bit writer; the per-code work is inline in the header.
#include "codec/encode/bit_writer.h"

namespace corvane {

void BeginBitWriter(LHABitWriter& w, const LHAByteSink& sink, uint32_t outputLimit) {
    w.sink = sink;
    w.outputLimit = outputLimit;
    w.bytesWritten = 0;
    w.limitReached = false;
    w.staged = 0;
}

void ResetBitWriter(LHABitWriter& w) {
    w.freeBits = 8;
    w.pendingByte = 0;
}

void FlushBitWriter(LHABitWriter& w) {
    if (w.staged == 0) return;
    const uint32_t count = w.staged;
    w.staged = 0;
    w.sink.write(w.sink.target, w.stage, count);
}

}  // namespace corvane
