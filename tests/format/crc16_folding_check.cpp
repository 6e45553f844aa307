// A standalone check of the CRC-16's paths, for a build of the CRC code alone on another
// processor (scripts/test-aarch64.sh cross-compiles it for AArch64 and runs it under
// qemu-user). Every length from 0 to
// 600 and then some long runs, from every alignment and with starting values, through the
// folded and the sliced paths against the bitwise form. Prints which path folds; exits
// non-zero on any difference, or when the folding the caller expects (argv[1]: "yes" or
// "no") is not the one in use.
#include <cstdio>
#include <cstring>
#include <vector>

#include "format/crc16.h"

namespace {

uint16_t BitwiseCrc(uint16_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    PrepareCrc16Table();
    const bool folding = Crc16FoldingAvailable();
    std::printf("carry-less folding %s\n", folding ? "in use" : "not available");
    if (argc > 1 && std::strcmp(argv[1], folding ? "yes" : "no") != 0) {
        std::printf("expected folding: %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> data(70000);
    uint32_t state = 12345;
    for (uint8_t& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    int failures = 0;
    auto check = [&](uint16_t start, size_t at, uint32_t count) {
        const uint16_t expected = BitwiseCrc(start, data.data() + at, count);
        const uint16_t folded = Crc16Folded(start, data.data() + at, count);
        const uint16_t sliced = Crc16Sliced(start, data.data() + at, count);
        if (folded != expected || sliced != expected) {
            if (++failures <= 10)
                std::printf("start %04x at %zu count %u: bitwise %04x folded %04x sliced %04x\n",
                            start, at, count, expected, folded, sliced);
        }
    };
    for (uint32_t count = 0; count <= 600; ++count) {
        for (size_t align = 0; align < 16; ++align) check(0, align, count);
        check(0x1234, 3, count);
        check(0xFFFF, 7, count);
    }
    for (uint32_t count : {4095u, 4096u, 32768u, 65535u, 69000u}) check(0xBEEF, 1, count);
    const uint8_t nine[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    if (Crc16Folded(0, nine, 9) != 0xBB3D) ++failures;
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
