// CRC-16/ARC, table driven: one lookup, one shift and two XORs per byte.
#include "format/crc16.h"

namespace corvane {

uint16_t runningCrc = 0;
uint16_t crc16Table[256];

void PrepareCrc16Table() {
    if (crc16Table[1] == 0xC0C1 && crc16Table[2] == 0xC181) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
        crc16Table[i] = static_cast<uint16_t>(r);
    }
}

uint16_t AddBytesToCrc(const uint8_t* buffer, uint32_t count) {
    uint16_t crc = runningCrc;
    for (uint32_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ crc16Table[(crc ^ buffer[i]) & 0xFF]);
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
