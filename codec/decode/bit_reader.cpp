// The input of every compressed method: its start and its refill near the end.
#include "codec/decode/bit_reader.h"

namespace corvane {

LHABitReader LHABitReader::RefilledNearEnd(LHABitReader r) {
    while (r.bitCount < 56) {
        const uint64_t byte = r.next < r.held ? r.data[r.next] : 0;
        ++r.next;
        r.bitBuffer |= byte << (56 - r.bitCount);
        r.bitCount += 8;
    }
    return r;
}

void AttachBitReader(LHABitReader& r, const uint8_t* data, uint32_t held, uint32_t packedSize) {
    r.data = data;
    r.held = held < packedSize ? held : packedSize;
    r.packedSize = packedSize;
    r.next = 0;
    r.bitBuffer = 0;
    r.bitCount = 0;
}

void ResetBitReader(LHABitReader& r) {
    r.bitBuffer = 0;
    r.bitCount = 0;
    r.next = 0;
    r.Refill();
}

}  // namespace corvane
