// The recency list of PMarc's methods (-pm1-, -pm2-): all 256 byte values, most recently
// produced first. A literal is coded as an index into the list; every byte produced,
// literal or copied, then moves to the front (the bytes before it shift back by one, those
// after it stay). The list starts as
//   0x20..0x7F, 0x00..0x1F, 0xA0..0xDF, 0x80..0x9F, 0xE0..0xFF
// so index 0 is the space.
//
// Most bytes come from copies, and each moves to the front, so that must cost little: the
// list is circular and doubly linked, one node per byte value, and a move is a few stores.
// An index is found by walking from the front, the back, or the byte at index 128, which
// the list keeps track of (and which bytes stand behind it); a text's literals sit near
// the front.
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
            if (i > kMiddle) MarkBehind(order[i]);
        }
        front_ = order[0];
        middle_ = order[kMiddle];
        back_ = order[255];
    }

    // The byte at index (0..255), walked to from the nearest of the front, the middle and
    // the back: at most 64 steps.
    uint8_t At(uint32_t index) const {
        index &= 0xFF;
        uint8_t byte;
        if (index < 64) {
            byte = front_;
            for (; index > 0; --index) byte = next_[byte];
        } else if (index < kMiddle) {
            byte = middle_;
            for (index = kMiddle - index; index > 0; --index) byte = previous_[byte];
        } else if (index < 192) {
            byte = middle_;
            for (index -= kMiddle; index > 0; --index) byte = next_[byte];
        } else {
            byte = back_;
            for (index = 255 - index; index > 0; --index) byte = previous_[byte];
        }
        return byte;
    }

    // The byte at index, moved to the front.
    uint8_t TakeAt(uint32_t index) {
        const uint8_t byte = At(index);
        Touch(byte);
        return byte;
    }

    // Moves the byte to the front. The bytes before it move back one place: when it stood
    // behind the middle, or was the middle, the byte before the middle becomes the middle.
    void Touch(uint8_t byte) {
        if (byte == front_) return;
        const bool behind = IsBehind(byte);
        if (behind) {
            behind_[byte >> 6] &= ~(uint64_t{1} << (byte & 63));
            MarkBehind(middle_);
        }
        const uint8_t middle = behind || byte == middle_ ? previous_[middle_] : middle_;
        const uint8_t before = previous_[byte];
        if (byte == back_) {  // the list is a circle: the oldest byte is next to the front
            back_ = before;
        } else {
            const uint8_t after = next_[byte];
            next_[before] = after;
            previous_[after] = before;
            next_[byte] = front_;
            previous_[byte] = back_;
            next_[back_] = byte;
            previous_[front_] = byte;
        }
        front_ = byte;
        middle_ = middle;
    }

  private:
    struct Run {
        uint8_t first, last;
    };
    static constexpr Run kRuns[5] = {
        {0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};

    static constexpr uint32_t kMiddle = 128;

    bool IsBehind(uint8_t byte) const { return (behind_[byte >> 6] >> (byte & 63)) & 1; }
    void MarkBehind(uint8_t byte) { behind_[byte >> 6] |= uint64_t{1} << (byte & 63); }

    uint8_t next_[256];        // towards older bytes; the oldest's next is the front
    uint8_t previous_[256];    // towards newer bytes
    uint64_t behind_[4] = {};  // the bytes behind the middle: indexes 129 to 255
    uint8_t front_;            // index 0
    uint8_t middle_;           // index 128
    uint8_t back_;             // index 255
};

}  // namespace corvane
