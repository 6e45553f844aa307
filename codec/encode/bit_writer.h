// The encoder's bit output. Bits are packed most significant bit first: the first bit
// written becomes bit 7 of the first byte. pendingByte fills from bit 7 downwards and
// freeBits (1..8 between calls) counts its free low bits, which are always zero.
//
// The writer enforces the packing limit: a packed member never grows past its original
// size. A completed byte that would pass outputLimit is dropped and limitReached is set;
// the writer goes on dropping, and its callers stop on the flag. Delivered bytes are
// staged and handed to the sink in chunks, which changes nothing a caller can see: the
// bytes and bytesWritten are those of a byte-at-a-time writer once FlushBitWriter ran.
//
// The sink is whatever the encoder's caller hands it (LHAByteSink); the writer knows
// nothing of where the bytes go.
#pragma once

#include <cstdint>

namespace corvane {

// Where the packed bytes go: write(target, bytes, count) receives them in order, each byte
// once, in pieces of 1 to kBitWriterStageBytes bytes.
struct LHAByteSink {
    void (*write)(void* target, const uint8_t* bytes, uint32_t count);
    void* target;  // passed on to write
};

inline constexpr uint32_t kBitWriterStageBytes = 4096;

struct LHABitWriter {
    uint8_t freeBits;
    uint8_t pendingByte;
    uint32_t bytesWritten;  // delivered since the encode began: the packed size
    uint32_t outputLimit;   // the most bytes that may be delivered
    LHAByteSink sink;
    bool limitReached;
    uint32_t staged;  // delivered bytes in stage that the sink has not received yet
    uint8_t stage[kBitWriterStageBytes];
};

// Starts an encode: sink and limit set, nothing delivered, flag clear.
void BeginBitWriter(LHABitWriter& w, const LHAByteSink& sink, uint32_t outputLimit);

// No bit pending. Leaves the counts, the sink, the limit and the flag alone.
void ResetBitWriter(LHABitWriter& w);

// Hands every staged byte to the sink.
void FlushBitWriter(LHABitWriter& w);

inline void DeliverByte(LHABitWriter& w, uint8_t byte) {
    if (w.bytesWritten < w.outputLimit) {
        w.stage[w.staged++] = byte;
        ++w.bytesWritten;
        if (w.staged == sizeof w.stage) FlushBitWriter(w);
    } else {
        w.limitReached = true;
    }
}

// Writes the top n bits (n = 0..16) of a left-aligned code whose other bits are zero. A
// byte is delivered the moment its last bit is filled; one call delivers at most two.
inline void WriteCode(LHABitWriter& w, uint32_t n, uint16_t code) {
    uint32_t c = code;
    while (n >= w.freeBits) {
        w.pendingByte = static_cast<uint8_t>(w.pendingByte | c >> (16 - w.freeBits));
        n -= w.freeBits;
        c = (c << w.freeBits) & 0xFFFF;
        DeliverByte(w, w.pendingByte);
        w.pendingByte = 0;
        w.freeBits = 8;
    }
    w.pendingByte = static_cast<uint8_t>(w.pendingByte | c >> (16 - w.freeBits));
    w.freeBits = static_cast<uint8_t>(w.freeBits - n);
}

// Writes the low n bits (n = 0..16) of value, most significant first; higher bits of
// value are ignored (a run of ones ended by a zero is written as the low bits of 0xFFFE).
inline void WriteBits(LHABitWriter& w, uint32_t n, uint32_t value) {
    WriteCode(w, n, static_cast<uint16_t>((value << (16 - n)) & 0xFFFF));
}

}  // namespace corvane
