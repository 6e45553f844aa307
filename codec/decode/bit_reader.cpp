// The bit input's per-thread record and its start.
#include "codec/decode/bit_reader.h"

namespace corvane {

thread_local LHABitReader bitReader;

LHABitReader LHABitReader::RefilledNearEnd(LHABitReader r) {
    while (r.bitCount < 56) {
        const uint64_t byte = r.next < r.held ? r.data[r.next] : 0;
        ++r.next;
        r.bitBuffer |= byte << (56 - r.bitCount);
        r.bitCount += 8;
    }
    return r;
}

void AttachBitReader(const uint8_t* data, uint32_t held, uint32_t packedSize) {
    bitReader.data = data;
    bitReader.held = held < packedSize ? held : packedSize;
    bitReader.packedSize = packedSize;
    bitReader.next = 0;
    bitReader.bitBuffer = 0;
    bitReader.bitCount = 0;
}

void ResetBitReader() {
    bitReader.bitBuffer = 0;
    bitReader.bitCount = 0;
    bitReader.next = 0;
    bitReader.Refill();
}

}  // namespace corvane
