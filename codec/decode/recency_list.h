// The recency list of PMarc's methods (-pm1-, -pm2-): all 256 byte values, most recently
// produced first. A literal is coded as an index into the list; every byte produced,
// literal or copied, then moves to the front (the bytes before it shift back by one, those
// after it stay). The list starts as
//   0x20..0x7F, 0x00..0x1F, 0xA0..0xDF, 0x80..0x9F, 0xE0..0xFF
// so index 0 is the space. It is kept as a plain array: the bytes a text uses stay near
// the front, where finding one and shifting the few before it costs little.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane {

class RecencyList {
  public:
    RecencyList() {
        uint32_t at = 0;
        for (const auto [first, last] : kRuns) {
            for (uint32_t b = first; b <= last; ++b) order_[at++] = static_cast<uint8_t>(b);
        }
    }

    uint8_t At(uint32_t index) const { return order_[index & 0xFF]; }

    // The byte at index (0..255), moved to the front.
    uint8_t TakeAt(uint32_t index) {
        index &= 0xFF;
        const uint8_t byte = order_[index];
        std::memmove(order_ + 1, order_, index);
        order_[0] = byte;
        return byte;
    }

    // Moves the byte to the front.
    void Touch(uint8_t byte) {
        if (order_[0] == byte) return;
        const uint8_t* at = static_cast<const uint8_t*>(std::memchr(order_, byte, sizeof order_));
        const size_t index = static_cast<size_t>(at - order_);  // every byte is in the list
        std::memmove(order_ + 1, order_, index);
        order_[0] = byte;
    }

    // Moves the count bytes to the front one after the other, as if each were produced in
    // turn. A long run is done in one pass: the list then starts with the run's distinct
    // bytes, latest occurrence first, and goes on with the others in their old order.
    void TouchAll(const uint8_t* bytes, uint32_t count) {
        if (count <= kShortRun) {
            for (uint32_t i = 0; i < count; ++i) Touch(bytes[i]);
            return;
        }
        bool seen[256] = {};
        uint8_t next[256];
        uint32_t front = 0;
        for (uint32_t i = count; i > 0 && front < 256; --i) {
            const uint8_t byte = bytes[i - 1];
            if (seen[byte]) continue;
            seen[byte] = true;
            next[front++] = byte;
        }
        for (const uint8_t byte : order_) {
            if (!seen[byte]) next[front++] = byte;
        }
        std::memcpy(order_, next, sizeof order_);
    }

  private:
    struct Run {
        uint8_t first, last;
    };
    static constexpr Run kRuns[5] = {
        {0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};
    // Up to this many bytes are moved one by one; beyond, the single pass costs less.
    static constexpr uint32_t kShortRun = 24;

    uint8_t order_[256];
};

}  // namespace corvane
