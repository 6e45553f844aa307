// The input of every compressed method: its start and its refill near the end.
#include "codec/decode/bit_reader.h"

#include <cstring>

namespace corvane {

LHABitReader LHABitReader::Fed(LHABitReader r) {
    if (r.feed == nullptr) return r;
    LHAInputFeed& f = *r.feed;
    if (f.stopped) {
        // Past the packed size by more than the overrun allows, whatever bits are held.
        r.dataStart = r.packedSize + 2 * kOverrunBytes;
        // Zero lets the first byte index step taken after this satisfy Overrun's cheap comparison,
        // so the full bit count gets checked.
        r.overrunNext = 0;
        r.next = 0;
        r.held = 0;
        return r;
    }
    if (f.ended) return r;
    const uint32_t from = r.next < r.held ? r.next : r.held;
    const uint32_t kept = r.held - from;
    if (kept > 0 && from > 0) std::memmove(f.buffer, f.buffer + from, kept);
    // Moving from out of next into dataStart keeps their sum, so BitsConsumed is unchanged by the
    // top-up. overrunNext is relative to dataStart and must follow: packedSize 100 with dataStart
    // 40 gives 68.
    r.dataStart += from;
    r.next -= from;
    const uint64_t limit = r.packedSize + kOverrunBytes;
    r.overrunNext = r.dataStart < limit ? limit - r.dataStart : 0;
    uint32_t filled = kept;
    while (filled < f.capacity && f.remaining > 0) {
        const uint32_t room = f.capacity - filled;
        const uint32_t asked = f.remaining < room ? static_cast<uint32_t>(f.remaining) : room;
        uint32_t got = f.pull(f.context, f.buffer + filled, asked);
        if (got == 0) break;
        if (got > asked) got = asked;  // a source that claims more than it was asked for
        filled += got;
        f.remaining -= got;
    }
    // A buffer filled exactly by the last bytes leaves ended false; the following top-up then
    // pulls nothing and sets it.
    if (filled < f.capacity) f.ended = true;  // the source ended, or the member's bytes did
    r.data = f.buffer;
    r.held = filled;
    return r;
}

LHABitReader LHABitReader::RefilledNearEnd(LHABitReader r) {
    if (r.feed != nullptr && (!r.feed->ended || r.feed->stopped)) r = Fed(r);
    while (r.bitCount < 56) {
        const uint64_t byte = r.next < r.held ? r.data[r.next] : 0;
        // Advances for made-up zero bytes too, since Overrun measures how far past the packed size
        // the stream went.
        ++r.next;
        // Places the byte right below the valid bits: with bitCount 13 the shift is 43. The loop
        // stops at 56 to 63 bits, so the shift stays at least 1.
        r.bitBuffer |= byte << (56 - r.bitCount);
        r.bitCount += 8;
    }
    return r;
}

void AttachBitReader(LHABitReader& r, const uint8_t* data, uint32_t held, uint64_t packedSize) {
    r.data = data;
    r.held = held < packedSize ? held : static_cast<uint32_t>(packedSize);
    r.packedSize = packedSize;
    r.dataStart = 0;
    r.feed = nullptr;
    r.overrunNext = packedSize + kOverrunBytes;
    r.next = 0;
    r.bitBuffer = 0;
    r.bitCount = 0;
}

void AttachBitReaderToFeed(LHABitReader& r, LHAInputFeed& feed, uint64_t packedSize) {
    feed.remaining = packedSize;
    feed.ended = false;
    feed.stopped = false;
    r.data = feed.buffer;
    // Nothing held puts the first Refill outside the fast margin, which makes it pull the first
    // bytes.
    r.held = 0;
    r.packedSize = packedSize;
    r.dataStart = 0;
    r.feed = &feed;
    r.overrunNext = packedSize + kOverrunBytes;
    r.next = 0;
    r.bitBuffer = 0;
    r.bitCount = 0;
}

// Leaves dataStart alone, so with a feed next 0 means the member's first byte only before a top-up
// has discarded bytes.
void ResetBitReader(LHABitReader& r) {
    r.bitBuffer = 0;
    r.bitCount = 0;
    r.next = 0;
    r.Refill();
}

}  // namespace corvane
