// The decoders' bit input: packed bytes read most significant bit first through a
// 16-bit window. bitBuffer bit 15 is the next bit; pendingByte holds the fetched bits
// that have not yet entered the window, left-aligned. Bytes are fetched one at a time,
// never beyond the member's packed size: past it, and past the end of the source,
// every bit reads as 0.
#pragma once

#include <cstdint>

#include "format/memory_file.h"

namespace corvane {

struct LHABitReader {
    uint16_t bitBuffer;
    uint8_t pendingByte;
    uint8_t pendingBits;  // 0..8
    uint32_t packedLeft;
    MemoryFile* source;
};

extern LHABitReader bitReader;

// Clears the window and fills it with the first 16 bits.
void ResetBitReader();

// The refill step of DropBits, when the pending byte holds fewer than n bits.
void DropBitsRefilling(uint32_t n);

// Discards the top n bits of the window and shifts in n new ones. Most calls are served
// from the pending byte alone; those stay inline in the decoders' loops.
inline void DropBits(uint32_t n) {
    LHABitReader& r = bitReader;
    if (n > r.pendingBits) {
        DropBitsRefilling(n);
        return;
    }
    if (n == 0) return;
    r.pendingBits = static_cast<uint8_t>(r.pendingBits - n);
    r.bitBuffer = static_cast<uint16_t>((static_cast<uint32_t>(r.bitBuffer) << n) +
                                        (static_cast<uint32_t>(r.pendingByte) >> (8 - n)));
    r.pendingByte = static_cast<uint8_t>(static_cast<uint32_t>(r.pendingByte) << n);
}

// Returns the top n bits (n = 0..16) and drops them.
inline uint16_t ReadBits(uint32_t n) {
    if (n == 0) return 0;
    if (n > 16) n = 16;  // only damaged data asks for more; the window has 16
    const uint16_t value = static_cast<uint16_t>(bitReader.bitBuffer >> (16 - n));
    DropBits(n);
    return value;
}

}  // namespace corvane
