// The recency list of PMarc's methods (-pm1-, -pm2-): all 256 byte values, most recently
// produced first. A literal is coded as an index into the list; every byte produced,
// literal or copied, then moves to the front (the bytes before it shift back by one, those
// after it stay). The list starts as
//   0x20..0x7F, 0x00..0x1F, 0xA0..0xDF, 0x80..0x9F, 0xE0..0xFF
// so index 0 is the space.
//
// Most bytes come from copies, and each moves to the front, so that must cost little: the
// list is circular and doubly linked, one node per byte value, and a move is a few stores.
// An index is found by walking from the front, or from the back for the indexes from 128
// on; a text's literals sit near the front.
#pragma once

#include <cstdint>

namespace corvane {

class RecencyList {
  public:
    RecencyList() {
        uint8_t order[256];
        uint32_t at = 0;
        for (const auto [first, last] : kRuns) {
            for (uint32_t b = first; b <= last; ++b) order[at++] = static_cast<uint8_t>(b);
        }
        for (uint32_t i = 0; i < 256; ++i) {
            next_[order[i]] = order[(i + 1) & 0xFF];
            previous_[order[i]] = order[(i + 255) & 0xFF];
        }
        front_ = order[0];
        back_ = order[255];
    }

    // The byte at index (0..255).
    uint8_t At(uint32_t index) const {
        index &= 0xFF;
        uint8_t byte = front_;
        if (index < 128) {
            for (; index > 0; --index) byte = next_[byte];
        } else {
            for (index = 256 - index; index > 0; --index) byte = previous_[byte];
        }
        return byte;
    }

    // The byte at index, moved to the front.
    uint8_t TakeAt(uint32_t index) {
        const uint8_t byte = At(index);
        Touch(byte);
        return byte;
    }

    // Moves the byte to the front.
    void Touch(uint8_t byte) {
        if (byte == front_) return;
        const uint8_t before = previous_[byte];
        if (byte == back_) {  // the list is a circle: the oldest byte is next to the front
            back_ = before;
            front_ = byte;
            return;
        }
        const uint8_t after = next_[byte];
        next_[before] = after;
        previous_[after] = before;
        next_[byte] = front_;
        previous_[byte] = back_;
        next_[back_] = byte;
        previous_[front_] = byte;
        front_ = byte;
    }

    // Moves the count bytes to the front one after the other, as if each were produced in
    // turn.
    void TouchAll(const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Touch(bytes[i]);
    }

  private:
    struct Run {
        uint8_t first, last;
    };
    static constexpr Run kRuns[5] = {
        {0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};

    uint8_t next_[256];      // towards older bytes; the oldest's next is the front
    uint8_t previous_[256];  // towards newer bytes
    uint8_t front_;
    uint8_t back_;
};

}  // namespace corvane
