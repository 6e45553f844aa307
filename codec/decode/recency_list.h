// The recency list of PMarc's methods (-pm1-, -pm2-): all 256 byte values, most recently
// produced first. A literal is coded as an index into the list; every byte produced,
// literal or copied, then moves to the front (the bytes before it shift back by one, those
// after it stay). The list starts as
//   0x20..0x7F, 0x00..0x1F, 0xA0..0xDF, 0x80..0x9F, 0xE0..0xFF
// so index 0 is the space.
//
// The list is a plain array, so an index is one load and a literal's move shifts the
// bytes before it, a chunk at a time (TakeAt). Most bytes come from copies, and moving
// each of them on its own would cost more than the copy; a decoder instead copies its
// matches as bytes and hands the list everything produced since the last literal at once
// (Produce), just before the next one. Moving the bytes b1..bn to the front one after
// another leaves, in front, the distinct ones in the order of their last occurrence, most
// recent first, and behind them the rest of the list in its old order: Produce builds
// exactly that, from one backward pass over the bytes and one forward pass over the list
// down to the deepest byte it moves.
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

    // The byte at index (0..255).
    uint8_t At(uint32_t index) const { return order_[index & 0xFF]; }

    // The byte at index, moved to the front: the bytes before it move back by one, 16 at a
    // time. Below kBlended every chunk there is written whatever the index, each byte
    // taking its shifted or its own value, so that the index (random in a program's
    // bytes) sends no branch astray; chunks go from the top down, each reading bytes no
    // chunk above it has written. Deeper, a loop moves the chunks down to the index, and
    // the bottom one, read first, is written last.
    uint8_t TakeAt(uint32_t index) {
        index &= 0xFF;
        const uint8_t byte = order_[index];
        if (index < kBlended) {
            for (uint32_t at = kBlended - kChunk;; at -= kChunk) {
                ShiftChunk(order_, at, index);
                if (at == 0) break;
            }
        } else {
            uint8_t bottom[kChunk];
            std::memcpy(bottom, order_, kChunk);
            for (uint32_t at = index - kChunk; at > 0; at = at > kChunk ? at - kChunk : 0)
                std::memmove(order_ + at + 1, order_ + at, kChunk);
            std::memcpy(order_ + 1, bottom, kChunk);
        }
        order_[0] = byte;
        return byte;
    }

    // Moves the byte to the front, as producing it does.
    void Touch(uint8_t byte) {
        const void* at = std::memchr(order_, byte, sizeof order_);  // every byte is there
        TakeAt(static_cast<uint32_t>(static_cast<const uint8_t*>(at) - order_));
    }

    // Moves the `count` bytes at `bytes`, in that order, to the front: the list that
    // Touch on each of them in turn would leave.
    void Produce(const uint8_t* bytes, uint32_t count) {
        if (count == 0) return;
        // The distinct bytes, last occurrence first. Once all 256 are found the older
        // bytes can change nothing.
        uint8_t front[256];
        uint32_t distinct = 0;
        for (uint32_t i = count; i > 0 && distinct < 256;) {
            const uint8_t byte = bytes[--i];
            front[distinct] = byte;
            distinct += marked_[byte] ^ 1;
            marked_[byte] = 1;
        }
        // The list's other bytes down to the deepest one that moves, closed up; the bytes
        // behind that one keep their places (as many moved in front as left before them).
        // Every entry looked at is either kept or moved.
        uint8_t kept[256];
        uint32_t at = 0, keptCount = 0;
        do {
            for (uint32_t j = at; j < at + 8; ++j) {  // 256 is a multiple of 8
                const uint8_t byte = order_[j];
                kept[keptCount] = byte;
                keptCount += marked_[byte] ^ 1;
            }
            at += 8;
        } while (at - keptCount < distinct);
        std::memcpy(order_ + distinct, kept, keptCount);
        std::memcpy(order_, front, distinct);
        for (uint32_t i = 0; i < distinct; ++i) marked_[front[i]] = 0;
    }

  private:
    struct Run {
        uint8_t first, last;
    };
    static constexpr Run kRuns[5] = {
        {0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};

    static constexpr uint32_t kChunk = 16;
    static constexpr uint32_t kBlended = 128;
    typedef uint8_t Chunk __attribute__((vector_size(kChunk)));
    static constexpr Chunk kPlaces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

    // Writes the kChunk bytes from list + at + 1 on (at + kChunk <= kBlended): each the
    // byte before it where that one's index is below `index` (< kBlended), else its own.
    // The vectors stay inside, so that none crosses a call on a target without vector
    // registers.
    static void ShiftChunk(uint8_t* list, uint32_t at, uint32_t index) {
        Chunk shifted, own;
        std::memcpy(&shifted, list + at, kChunk);
        std::memcpy(&own, list + at + 1, kChunk);
        const Chunk moves =
            kPlaces + static_cast<uint8_t>(at) < Chunk{} + static_cast<uint8_t>(index);
        const Chunk result = moves ? shifted : own;
        std::memcpy(list + at + 1, &result, kChunk);
    }

    uint8_t order_[256];        // the bytes, index 0 first
    uint8_t marked_[256] = {};  // 1 on the bytes the current Produce moves, else 0
};

}  // namespace corvane
