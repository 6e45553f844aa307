// The decoders' input, for every compressed method (-lh1- to -lh7- and -lzs- take bits,
// -lz5- whole bytes): a member's packed bytes read most significant bit first
// through a 64-bit buffer. bitBuffer bit 63 is the next bit and bitCount bits are valid;
// the bits below them are always 0. The buffer is refilled eight bytes at a time while
// eight real bytes remain, and byte by byte near the end, where every byte beyond the
// packed bytes the member holds reads as 0 (a member's held bytes may be fewer than its
// packed size when the archive was cut short).
//
// The reader is one of the records of a decoders' context (codec_context.h).
//
// The packed bytes are either all in memory (data, held of them) or come in pieces from
// a feed (LHAInputFeed): then data is the feed's buffer, dataStart the member offset of
// its first byte, and the near-end refill moves the unread bytes to the front and pulls
// more before it goes on byte by byte. Within the fast margin nothing changes: a refill
// still loads a word from data.
//
// Every decoder sees the stream through the same 16-bit window (Window16) whatever the
// buffer's refill schedule, so decoding does not depend on it. The reader also counts
// how far it has gone: a stream that needs more than kOverrunBytes bytes past its packed
// size cannot be a valid one (a valid stream ends within its last buffer), and Overrun
// reports it, so that the decode loop stops there.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane {

inline constexpr uint32_t kOverrunBytes = 8;
inline constexpr uint32_t kRefillBytes = 8;  // one word: a refill from the held bytes loads it

// Packed bytes read in pieces: pull(context, to, room) copies up to room of the next bytes
// to `to` and returns how many (0 once the source has no more). The reader asks for no
// more than `remaining`, the packed bytes not yet pulled; a source that ends early leaves
// the rest reading as zeros, as a member cut short does in memory.
struct LHAInputFeed {
    uint32_t (*pull)(void* context, uint8_t* to, uint32_t room);
    void* context;
    uint8_t* buffer;
    uint32_t capacity;   // bytes of buffer
    uint64_t remaining;  // packed bytes not yet pulled
    bool ended;          // the source has given its last byte
    // The receiver asks for no more: the next top-up leaves the reader past the packed
    // size, so that the decode stops there as on a damaged stream (within a buffer of input).
    bool stopped;
};

struct LHABitReader {
    uint64_t bitBuffer;
    uint32_t bitCount;    // valid bits in bitBuffer, 0..64
    uint32_t next;        // index of the next byte to enter bitBuffer; may pass `held`
    const uint8_t* data;  // the member's packed bytes (or those of them the feed holds)
    uint32_t held;        // bytes of data that exist (at most packedSize)
    uint64_t packedSize;
    uint64_t dataStart;  // member offset of data[0]: 0 in memory
    LHAInputFeed* feed;  // nullptr when data holds every byte there is
    // The `next` past which the reader may have overrun: packedSize + kOverrunBytes -
    // dataStart (0 once dataStart is beyond it), kept so that Overrun's usual answer costs
    // one comparison.
    uint64_t overrunNext;

    // The input margin of the decode loop's fast loop: whether a whole word (kRefillBytes)
    // lies at next among the held bytes. Inside it a refill loads that word in one step,
    // and the reader has not yet passed the packed bytes, so the fast loop needs no
    // overrun check. Computed in 64 bits: next reaches past held on a damaged stream, up
    // to 2^32 when the packed size claims 4 GiB, where a 32-bit next + 8 would wrap around
    // to a small value.
    bool InFastMargin() const { return uint64_t{next} + kRefillBytes <= held; }

    // Refills to at least 56 valid bits (at most 63): a whole word inside the margin, byte
    // by byte beyond it.
    void Refill() {
        if (InFastMargin()) {
            uint64_t word;
            std::memcpy(&word, data + next, kRefillBytes);
            word = __builtin_bswap64(word);
            bitBuffer |= word >> bitCount;
            next += (63 - bitCount) >> 3;
            bitCount |= 56;
            return;
        }
        *this = RefilledNearEnd(*this);
    }

    // The byte-by-byte refill near the end, out of line and on a copy, so that a reader
    // the decode loop keeps in registers never has its address taken. With a feed it
    // first tops the buffer up (Fed).
    static LHABitReader RefilledNearEnd(LHABitReader r);

    // The reader with its feed's buffer topped up: the unread bytes moved to the front and
    // as many more pulled as fit. Unchanged without a feed or once the source has ended.
    static LHABitReader Fed(LHABitReader r);

    // Whether a feed could add bytes within `reach` of next: the caller tops up first.
    bool FeedDue(uint32_t reach) const {
        return feed != nullptr && (!feed->ended || feed->stopped) && uint64_t{next} + reach > held;
    }

    // The next 16 bits (zeros past the end).
    uint32_t Window16() {
        if (bitCount < 16) Refill();
        return static_cast<uint32_t>(bitBuffer >> 48);
    }

    // Discards n bits, n <= 32.
    void Drop(uint32_t n) {
        if (n > bitCount) Refill();
        bitBuffer <<= n;
        bitCount -= n;
    }

    // One byte straight from the packed bytes, for the byte-coded -lz5- (which keeps no
    // bits in the buffer): 0 past the held bytes.
    uint8_t NextByte() {
        if (next >= held) [[unlikely]] {
            if (feed != nullptr) *this = Fed(*this);
            if (next >= held) {
                ++next;
                return 0;
            }
        }
        return data[next++];
    }

    // Bits taken off the stream so far.
    uint64_t BitsConsumed() const { return (dataStart + next) * 8 - bitCount; }

    bool Overrun() const {
        return next > overrunNext &&
               BitsConsumed() > (packedSize + kOverrunBytes) * 8;
    }
};

// Points the reader at a member's packed bytes; ResetBitReader must follow.
void AttachBitReader(LHABitReader& r, const uint8_t* data, uint32_t held, uint64_t packedSize);

// Points the reader at a feed of packedSize bytes (its buffer empty, remaining packedSize);
// ResetBitReader must follow.
void AttachBitReaderToFeed(LHABitReader& r, LHAInputFeed& feed, uint64_t packedSize);

// Starts reading at the first packed byte.
void ResetBitReader(LHABitReader& r);

// The stream's next 16 bits.
inline uint32_t PeekBits16(LHABitReader& r) {
    return r.Window16();
}

// Discards the next n bits (any n).
inline void DropBits(LHABitReader& r, uint32_t n) {
    while (n > 32) {
        r.Drop(32);
        n -= 32;
    }
    r.Drop(n);
}

// Returns the next n bits (n = 0..16) and drops them.
inline uint16_t ReadBits(LHABitReader& r, uint32_t n) {
    if (n == 0) return 0;
    if (n > 16) n = 16;  // only damaged data asks for more; the window has 16
    const uint16_t value = static_cast<uint16_t>(PeekBits16(r) >> (16 - n));
    r.Drop(n);
    return value;
}

}  // namespace corvane
