// Bit input. The window refill is the innermost step of every bit-coded method, so it
// stays small: at most 23 fetched bits wait between calls (16 in the window, up to 7
// in pendingByte).
#include "codec/decode/bit_reader.h"

namespace corvane {

LHABitReader bitReader;

namespace {

// Shifts in the top `bits` of pendingByte (bits <= 8); an 8-bit shift of the byte is 0.
inline uint16_t ShiftIn(uint16_t window, uint32_t bits, uint8_t pending) {
    if (bits == 0) return window;
    const uint32_t shifted = bits >= 16 ? 0u : (static_cast<uint32_t>(window) << bits);
    return static_cast<uint16_t>(shifted + (static_cast<uint32_t>(pending) >> (8 - bits)));
}

}  // namespace

void ResetBitReader() {
    bitReader.bitBuffer = 0;
    bitReader.pendingByte = 0;
    bitReader.pendingBits = 0;
    DropBits(16);
}

void DropBitsRefilling(uint32_t n) {
    LHABitReader& r = bitReader;
    while (n > r.pendingBits) {
        n -= r.pendingBits;
        r.bitBuffer = ShiftIn(r.bitBuffer, r.pendingBits, r.pendingByte);
        uint8_t byte = 0;
        if (r.packedLeft > 0) {
            --r.packedLeft;
            if (r.source == nullptr || !r.source->ReadByte(byte)) byte = 0;
        }
        r.pendingByte = byte;
        r.pendingBits = 8;
    }
    r.pendingBits = static_cast<uint8_t>(r.pendingBits - n);
    r.bitBuffer = ShiftIn(r.bitBuffer, n, r.pendingByte);
    r.pendingByte = static_cast<uint8_t>(n >= 8 ? 0u : static_cast<uint32_t>(r.pendingByte) << n);
}

}  // namespace corvane
