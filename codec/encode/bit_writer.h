// The encoder's bit output. Bits are packed most significant bit first: the first bit
// written becomes bit 7 of the first byte. They gather in a 64-bit accumulator, left
// aligned, and leave it four bytes at a time into a stage that is handed to the sink in
// chunks; what a caller can see (the bytes, their count, the limit flag, the partly
// filled byte) is what a writer that delivered each byte the moment its last bit was
// filled would show, through the accessors below.
//
// The writer enforces the packing limit: a packed member never grows past its original
// size. Bytes past outputLimit are dropped and the limit counts as reached from the write
// that completed the first of them; the writer goes on dropping, and its callers stop on
// LimitReached.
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
    uint64_t bitBuffer;     // pending bits from bit 63 down; the bits below them are zero
    uint32_t bitCount;      // pending bits: 0..31 between calls
    uint32_t completed;     // bytes that have left bitBuffer, dropped ones included
    uint32_t outputLimit;   // the most bytes that may be delivered
    LHAByteSink sink;
    bool limitReached;      // a byte past the limit has left bitBuffer (or a caller said so)
    uint32_t staged;        // bytes in stage that the sink has not received yet
    uint8_t stage[kBitWriterStageBytes];
};

// Starts an encode: sink and limit set, nothing delivered, flag clear.
void BeginBitWriter(LHABitWriter& w, const LHAByteSink& sink, uint32_t outputLimit);

// No bit pending. Leaves the counts, the sink, the limit and the flag alone.
void ResetBitWriter(LHABitWriter& w);

// Hands every completed byte to the sink; a partly filled byte stays pending.
void FlushBitWriter(LHABitWriter& w);

// Moves the top four bytes of the accumulator on where the stage is full or the limit
// near (the write path's slow step).
void EmitWordSlowly(LHABitWriter& w);

// Moves the top four bytes of the accumulator into the stage.
inline void EmitWord(LHABitWriter& w) {
    if (w.staged + 4 > kBitWriterStageBytes || w.outputLimit - w.completed < 4 ||
        w.completed > w.outputLimit)
        return EmitWordSlowly(w);
    const uint32_t top = static_cast<uint32_t>(w.bitBuffer >> 32);
    uint8_t* out = w.stage + w.staged;
    out[0] = static_cast<uint8_t>(top >> 24);
    out[1] = static_cast<uint8_t>(top >> 16);
    out[2] = static_cast<uint8_t>(top >> 8);
    out[3] = static_cast<uint8_t>(top);
    w.staged += 4;
    w.completed += 4;
    w.bitBuffer <<= 32;
    w.bitCount -= 32;
}

// Bytes completed so far that lie within the limit: the packed size.
inline uint32_t BytesWritten(const LHABitWriter& w) {
    const uint64_t done = static_cast<uint64_t>(w.completed) + (w.bitCount >> 3);
    return done < w.outputLimit ? static_cast<uint32_t>(done) : w.outputLimit;
}

inline bool LimitReached(const LHABitWriter& w) {
    return w.limitReached ||
           static_cast<uint64_t>(w.completed) + (w.bitCount >> 3) > w.outputLimit;
}

// The free low bits of the partly filled byte (1..8) and that byte.
inline uint32_t FreeBits(const LHABitWriter& w) {
    return 8 - (w.bitCount & 7);
}
inline uint8_t PendingByte(const LHABitWriter& w) {
    return static_cast<uint8_t>(w.bitBuffer >> (56 - (w.bitCount & ~7u)));
}

// Writes the top n bits (n = 0..16) of a left-aligned code whose other bits are zero.
inline void WriteCode(LHABitWriter& w, uint32_t n, uint16_t code) {
    w.bitBuffer |= static_cast<uint64_t>(code) << (48 - w.bitCount);
    w.bitCount += n;
    if (w.bitCount >= 32) EmitWord(w);
}

// Writes all 32 bits of value, most significant first (joining streams a word at a time).
inline void WriteWord(LHABitWriter& w, uint32_t value) {
    w.bitBuffer |= static_cast<uint64_t>(value) << (32 - w.bitCount);
    w.bitCount += 32;
    EmitWord(w);
}

// Writes the low n bits (n = 0..16) of value, most significant first; higher bits of
// value are ignored (a run of ones ended by a zero is written as the low bits of 0xFFFE).
inline void WriteBits(LHABitWriter& w, uint32_t n, uint32_t value) {
    WriteCode(w, n, static_cast<uint16_t>((value << (16 - n)) & 0xFFFF));
}

}  // namespace corvane
