// Reading and moving the parsed text. A read that delivers fewer bytes than asked for
// ends the input; the slack after the last byte read is kept zero, so that word loads
// that reach past it see defined bytes (no match ever counts them).
#include "codec/encode/parse_text.h"

namespace corvane {

namespace {

void ReadOn(LHAParseText& t) {
    const uint32_t held = t.end - t.base;
    const uint32_t want = t.capacity - held;
    uint32_t n = 0;
    if (want != 0) n = t.source.read(t.source.origin, t.text + held, want);
    if (n < want) t.sourceDone = true;
    t.end += n;
    *t.bytesRead += n;
    std::memset(t.text + held + n, 0, kTextSlack);
}

}  // namespace

void BeginParseText(LHAParseText& t, LHAEncoderState& s, const LHAEncodeInput& input) {
    t.text = input.buffers.text;
    t.capacity = kTextBytesNeeded - kTextSlack;
    t.window = s.windowSize;
    t.base = t.end = s.windowSize;
    t.sourceDone = false;
    t.source = input.source;
    s.bytesRead = 0;
    t.bytesRead = &s.bytesRead;
    ReadOn(t);
}

void RefillParseText(LHAParseText& t, uint32_t pos, uint32_t keepFrom) {
    uint32_t from = pos - t.window;
    if (keepFrom < from) from = keepFrom;
    if (from < t.base) from = t.base;
    if (from == t.base && t.end - t.base == t.capacity) return;  // nothing can move
    std::memmove(t.text, t.text + (from - t.base), t.end - from);
    t.base = from;
    ReadOn(t);
}

}  // namespace corvane
