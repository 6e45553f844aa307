// CRC-16/ARC. crc16Table is the classic one-byte table; runs of bytes are taken eight at
// a time through seven further tables derived from it (the CRC is linear, so the
// contributions of the eight bytes combine by XOR). Where the processor multiplies
// without carries (PCLMULQDQ on x86-64, PMULL on AArch64, each checked at run time),
// long runs are instead
// folded 64 bytes at a time into 16 bytes that leave the same remainder modulo the
// polynomial, and those 16 go through the tables. Every path gives exactly the value
// of the one-byte loop.
//
// The folding works on the reflected bit order of the CRC: a 16-byte block loaded
// little-endian holds the polynomial whose x^127 coefficient is bit 0. A carry-less
// product of two such reflected 64-bit halves is the reflected product shifted by one,
// which the constants absorb: a half that stands for A(x) * x^64 moves n bits on with
// the constant x^(n + 63) mod P, the other half with x^(n - 1) mod P.
#include "format/crc16.h"

#include <mutex>

#include "format/engine_context.h"
#include "format/memory_file.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVANE_CRC_FOLDING 1
#elif defined(__aarch64__) && defined(__linux__)
#include <arm_neon.h>
#include <sys/auxv.h>
#define CORVANE_CRC_FOLDING 1
#endif

namespace corvane {

uint16_t crc16Table[256];

namespace {

// sliceTables[k][i]: the CRC contribution of byte value i followed by k zero bytes.
uint16_t sliceTables[8][256];

inline uint16_t AddByte(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ crc16Table[(crc ^ byte) & 0xFF]);
}

}  // namespace

namespace {

void BuildTables() {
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
    for (uint32_t i = 0; i < 256; ++i) crc16Table[i] = sliceTables[0][i];
}

uint16_t SlicedCrc(uint16_t crc, const uint8_t* buffer, uint32_t count) {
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
    return crc;
}

#if defined(CORVANE_CRC_FOLDING)

bool foldingAvailable = false;

// x^n mod P, P = x^16 + x^15 + x^2 + 1, in plain bit order (bit d: coefficient of x^d),
// then reflected into the top of a 64-bit half.
uint64_t FoldConstant(uint32_t n) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t reflected = 0;
    for (uint32_t d = 0; d < 16; ++d) {
        if (r & (1u << d)) reflected |= uint64_t{1} << (63 - d);
    }
    return reflected;
}

#endif

#if defined(__x86_64__)

struct FoldConstants {
    __m128i by512;  // moves a block 512 bits on (low half: the x^64 part)
    __m128i by128;
    __m128i by384;
    __m128i by256;
};

FoldConstants foldConstants;

FoldConstants MakeFoldConstants() {
    auto pair = [](uint32_t n) {
        return _mm_set_epi64x(static_cast<long long>(FoldConstant(n - 1)),
                              static_cast<long long>(FoldConstant(n + 63)));
    };
    return {pair(512), pair(128), pair(384), pair(256)};
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint16_t FoldedCrc(uint16_t crc, const uint8_t* buffer,
                                                          uint32_t count) {
    if (count < 64) return SlicedCrc(crc, buffer, count);
    const FoldConstants& k = foldConstants;
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    __m128i a0 = _mm_xor_si128(load(buffer), _mm_cvtsi32_si128(crc));
    __m128i a1 = load(buffer + 16);
    __m128i a2 = load(buffer + 32);
    __m128i a3 = load(buffer + 48);
    const uint8_t* p = buffer + 64;
    uint32_t left = count - 64;
    for (; left >= 64; left -= 64, p += 64) {
        a0 = _mm_xor_si128(Fold(a0, k.by512), load(p));
        a1 = _mm_xor_si128(Fold(a1, k.by512), load(p + 16));
        a2 = _mm_xor_si128(Fold(a2, k.by512), load(p + 32));
        a3 = _mm_xor_si128(Fold(a3, k.by512), load(p + 48));
    }
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, k.by384), Fold(a1, k.by256)),
                              _mm_xor_si128(Fold(a2, k.by128), a3));
    for (; left >= 16; left -= 16, p += 16) a = _mm_xor_si128(Fold(a, k.by128), load(p));
    alignas(16) uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), a);
    return SlicedCrc(SlicedCrc(0, folded, 16), p, left);
}

#elif defined(CORVANE_CRC_FOLDING)

// The same folding on AArch64: a 16-byte block is a pair of 64-bit lanes, lane 0 the low
// half, and PMULL multiplies lane by lane.
struct FoldConstants {
    uint64x2_t by512;  // lane 0: the x^64 part, as the x86-64 pairs
    uint64x2_t by128;
    uint64x2_t by384;
    uint64x2_t by256;
};

FoldConstants foldConstants;

FoldConstants MakeFoldConstants() {
    auto pair = [](uint32_t n) {
        const uint64_t lanes[2] = {FoldConstant(n + 63), FoldConstant(n - 1)};
        return vld1q_u64(lanes);
    };
    return {pair(512), pair(128), pair(384), pair(256)};
}

__attribute__((target("+crypto"))) inline uint64x2_t Fold(uint64x2_t a, uint64x2_t k) {
    const poly128_t low = vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(a, 0)),
                                    static_cast<poly64_t>(vgetq_lane_u64(k, 0)));
    const poly128_t high = vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(k));
    return veorq_u64(vreinterpretq_u64_p128(low), vreinterpretq_u64_p128(high));
}

__attribute__((target("+crypto"))) uint16_t FoldedCrc(uint16_t crc, const uint8_t* buffer,
                                                      uint32_t count) {
    if (count < 64) return SlicedCrc(crc, buffer, count);
    const FoldConstants& k = foldConstants;
    auto load = [](const uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); };
    uint64x2_t a0 = veorq_u64(load(buffer), vsetq_lane_u64(crc, vdupq_n_u64(0), 0));
    uint64x2_t a1 = load(buffer + 16);
    uint64x2_t a2 = load(buffer + 32);
    uint64x2_t a3 = load(buffer + 48);
    const uint8_t* p = buffer + 64;
    uint32_t left = count - 64;
    for (; left >= 64; left -= 64, p += 64) {
        a0 = veorq_u64(Fold(a0, k.by512), load(p));
        a1 = veorq_u64(Fold(a1, k.by512), load(p + 16));
        a2 = veorq_u64(Fold(a2, k.by512), load(p + 32));
        a3 = veorq_u64(Fold(a3, k.by512), load(p + 48));
    }
    uint64x2_t a = veorq_u64(veorq_u64(Fold(a0, k.by384), Fold(a1, k.by256)),
                             veorq_u64(Fold(a2, k.by128), a3));
    for (; left >= 16; left -= 16, p += 16) a = veorq_u64(Fold(a, k.by128), load(p));
    uint8_t folded[16];
    vst1q_u8(folded, vreinterpretq_u8_u64(a));
    return SlicedCrc(SlicedCrc(0, folded, 16), p, left);
}

#endif

void Prepare() {
    BuildTables();
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2")) {
        foldConstants = MakeFoldConstants();
        foldingAvailable = true;
    }
#elif defined(CORVANE_CRC_FOLDING)
    if (getauxval(AT_HWCAP) & HWCAP_PMULL) {
        foldConstants = MakeFoldConstants();
        foldingAvailable = true;
    }
#endif
}

}  // namespace

void PrepareCrc16Table() {
    static std::once_flag prepared;
    std::call_once(prepared, Prepare);
    // A table found damaged (its first entries are not what a build gives) is built again.
    if (crc16Table[1] != 0xC0C1 || crc16Table[2] != 0xC181) {
        static std::mutex rebuilding;
        const std::lock_guard<std::mutex> lock(rebuilding);
        BuildTables();
    }
}

bool Crc16FoldingAvailable() {
#if defined(CORVANE_CRC_FOLDING)
    return foldingAvailable;
#else
    return false;
#endif
}

uint16_t Crc16Sliced(uint16_t crc, const uint8_t* buffer, uint32_t count) {
    return SlicedCrc(crc, buffer, count);
}

uint16_t Crc16Folded(uint16_t crc, const uint8_t* buffer, uint32_t count) {
#if defined(CORVANE_CRC_FOLDING)
    if (foldingAvailable) return FoldedCrc(crc, buffer, count);
#endif
    return SlicedCrc(crc, buffer, count);
}

uint16_t AddBytesToCrc(LHAEngineContext& e, const uint8_t* buffer, uint32_t count) {
    e.runningCrc = Crc16Folded(e.runningCrc, buffer, count);
    return e.runningCrc;
}

uint32_t ReadWithCrc(LHAEngineContext& e, uint8_t* buffer, uint32_t count, MemoryFile& source) {
    const uint32_t n = source.Read(buffer, count);
    AddBytesToCrc(e, buffer, n);
    return n;
}

void WriteWithCrc(LHAEngineContext& e, const uint8_t* buffer, uint32_t count, MemoryFile& sink) {
    AddBytesToCrc(e, buffer, count);
    sink.Write(buffer, count);
}

}  // namespace corvane
