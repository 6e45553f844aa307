// Header layouts checked here (all numbers little-endian):
//   levels 0 and 1: [0] length L of the header after its first two bytes, [1] checksum
//     (sum of the L bytes from offset 2, modulo 256), [2..6] method, [7..10] packed size
//     (level 1: extended headers included), [20] level, [21] name length N, name, CRC.
//     The member ends at 2 + L + packed size.
//   level 2: [0..1] total header length T (extended headers included), [2..6] method,
//     [7..10] packed size, [20] level 2, then from [24] extended headers, each announced
//     by the 16-bit size field before it (0: no more); an extended header 0x00 holds the
//     CRC-16 of the whole header, taken with that field 0. The member ends at T + packed
//     size.
// A candidate is taken only where the component's reader takes it too, so a decoy the
// load would reject never hides the archive behind it.
// Every member ending within the input is accepted, so a missing end byte does not hide
// an archive.
#include "cli/self_extracting.h"

#include <cstring>

namespace corvane::cli {

namespace {

constexpr const char* kLhaMethods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-",
                                       "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-",
                                       "-lz4-", "-lhd-", "-lhx-", "-lk7-"};

constexpr size_t kMethodAt = 2;
constexpr size_t kLevelAt = 20;
constexpr size_t kNameLengthAt = 21;
// Fixed bytes a level-0/1 length covers besides the name: through the name length byte
// (20), plus the CRC, OS id and extended-header size at level 1 (25). A level-0 header
// may end right after the name, without a CRC.
constexpr uint32_t kLevel0Fixed = 20;
constexpr uint32_t kLevel1Fixed = 25;
constexpr uint32_t kMinLevel2Length = 26;
constexpr uint32_t kLevel2FirstSize = 24;  // the first extended header's size field

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A level-2 candidate walks its extended headers, up to 21,845 of them, and a crafted file
// can hold a candidate every few bytes whose chains overlap: minutes of walking for a few
// MiB. The whole search therefore shares one budget of walking steps, far beyond what the
// rare decoy headers of real program stubs use; once it is spent the file is taken to hold
// no archive.
constexpr uint64_t kSearchSteps = uint64_t{1} << 22;

// CRC-16/ARC, bit by bit: it runs only over the few candidates that got this far.
uint16_t Crc16(const uint8_t* bytes, size_t count, size_t zeroAt) {
    uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= i == zeroAt || i == zeroAt + 1 ? 0u : bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<uint16_t>(crc);
}

bool ReadsCleanly(const uint8_t* data, size_t size, size_t at, uint64_t& stepsLeft);

}  // namespace

bool IsLhaMethodId(std::string_view id) {
    if (id.size() != 5) return false;
    // PMarc's "-pm?-"; its self-extractors start with a "-pms-" decoy that is none.
    if (id[0] == '-' && AsciiLower(id[1]) == 'p' && AsciiLower(id[2]) == 'm' && id[4] == '-')
        return AsciiLower(id[3]) != 's';
    for (const char* method : kLhaMethods) {
        bool same = true;
        for (size_t i = 0; i < 5 && same; ++i) same = AsciiLower(id[i]) == method[i];
        if (same) return true;
    }
    return false;
}

bool HeaderReadsCleanly(const uint8_t* data, size_t size, size_t at) {
    uint64_t stepsLeft = UINT64_MAX;  // one header walks at most 21,845 steps
    return ReadsCleanly(data, size, at, stepsLeft);
}

namespace {

bool ReadsCleanly(const uint8_t* data, size_t size, size_t at, uint64_t& stepsLeft) {
    if (at >= size || size - at < kMinLevel2Length) return false;
    const uint8_t* header = data + at;
    const size_t room = size - at;
    if (!IsLhaMethodId(std::string_view(reinterpret_cast<const char*>(header + kMethodAt), 5)))
        return false;
    const uint64_t packed = Get32(header + 7);
    const uint8_t level = header[kLevelAt];
    if (level == 0 || level == 1) {
        const uint32_t length = header[0];
        const uint32_t fixed = level == 0 ? kLevel0Fixed : kLevel1Fixed;
        if (length + 2u > room) return false;
        if (header[kNameLengthAt] + fixed > length) return false;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum += header[2 + i];
        if ((sum & 0xFF) != header[1]) return false;
        return 2u + length + packed <= room;
    }
    if (level == 2) {
        // No checksum: instead its extended headers, from the size field at 24, must end
        // where its total length says (or one byte before: some writers pad the header so
        // that its length never ends in a zero byte).
        const uint32_t length = Get16(header);
        if (length < kMinLevel2Length || length + packed > room) return false;
        uint32_t field = kLevel2FirstSize;
        size_t crcAt = 0;
        for (uint32_t step = Get16(header + field); step != 0; step = Get16(header + field)) {
            if (step < 3 || field + step + 2 > length || stepsLeft == 0) return false;
            --stepsLeft;
            if (header[field + 2] == 0x00 && step >= 5) crcAt = field + 3;
            field += step;
        }
        if (field + 2 != length && field + 3 != length) return false;
        return crcAt == 0 || Crc16(header, length, crcAt) == Get16(header + crcAt);
    }
    return false;
}

}  // namespace

bool StartsLikeAHeader(const uint8_t* data, size_t size) {
    if (size <= kMethodAt + 4 || data[0] == 0) return false;
    return IsLhaMethodId(std::string_view(reinterpret_cast<const char*>(data + kMethodAt), 5));
}

size_t FindArchiveStart(const uint8_t* data, size_t size, size_t from) {
    // Every header has '-' at offset 2: step from one '-' to the next.
    uint64_t stepsLeft = kSearchSteps;
    for (size_t at = from; at + kMethodAt < size && stepsLeft != 0;) {
        const void* dash = std::memchr(data + at + kMethodAt, '-', size - at - kMethodAt);
        if (dash == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(dash) - data) - kMethodAt;
        if (ReadsCleanly(data, size, at, stepsLeft)) return at;
        ++at;
    }
    return kNoArchive;
}

}  // namespace corvane::cli
