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

// Discards the top n bits of the window and shifts in n new ones.
void DropBits(uint32_t n);

// Returns the top n bits (n = 0..16) and drops them.
uint16_t ReadBits(uint32_t n);

}  // namespace corvane
