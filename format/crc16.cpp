// CRC-16/ARC, table driven. crc16Table is the classic one-byte table; for long runs the
// bytes are taken eight at a time through seven further tables derived from it (the
// CRC is linear, so the contributions of the eight bytes combine by XOR). Both paths
// give exactly the value of the one-byte loop.
#include "format/crc16.h"

namespace corvane {

thread_local uint16_t runningCrc = 0;
uint16_t crc16Table[256];

namespace {

// sliceTables[k][i]: the CRC contribution of byte value i followed by k zero bytes.
uint16_t sliceTables[8][256];

inline uint16_t AddByte(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ crc16Table[(crc ^ byte) & 0xFF]);
}

}  // namespace

void PrepareCrc16Table() {
    if (crc16Table[1] == 0xC0C1 && crc16Table[2] == 0xC181) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
        sliceTables[0][i] = static_cast<uint16_t>(r);
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t previous = sliceTables[k - 1][i];
            sliceTables[k][i] =
                static_cast<uint16_t>((previous >> 8) ^ sliceTables[0][previous & 0xFF]);
        }
    }
    // Published last: a built crc16Table means the slice tables are built too.
    for (uint32_t i = 0; i < 256; ++i) crc16Table[i] = sliceTables[0][i];
}

uint16_t AddBytesToCrc(const uint8_t* buffer, uint32_t count) {
    uint16_t crc = runningCrc;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* b = buffer + i;
        const uint32_t low = crc ^ (b[0] | static_cast<uint32_t>(b[1]) << 8);
        crc = static_cast<uint16_t>(sliceTables[7][low & 0xFF] ^ sliceTables[6][low >> 8] ^
                                    sliceTables[5][b[2]] ^ sliceTables[4][b[3]] ^
                                    sliceTables[3][b[4]] ^ sliceTables[2][b[5]] ^
                                    sliceTables[1][b[6]] ^ sliceTables[0][b[7]]);
    }
    for (; i < count; ++i) crc = AddByte(crc, buffer[i]);
    runningCrc = crc;
    return crc;
}

uint32_t ReadWithCrc(uint8_t* buffer, uint32_t count, MemoryFile& source) {
    const uint32_t n = source.Read(buffer, count);
    AddBytesToCrc(buffer, n);
    return n;
}

void WriteWithCrc(const uint8_t* buffer, uint32_t count, MemoryFile& sink) {
    AddBytesToCrc(buffer, count);
    sink.Write(buffer, count);
}

}  // namespace corvane
