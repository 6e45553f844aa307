// Header layouts, as far as the walk needs them (numbers little-endian):
//   levels 0 and 1: [0] L, the header is L + 2 bytes, [2..6] method, [7..10] packed size
//     (level 1: its extended headers included), [11..14] original size, [20] level; a
//     header of L = 20 is read as level 0 whatever its level byte says
//   level 2: [0..1] total length T, [20] level 2, [23] OS id; OS-9/68k ('K') writes T two
//     bytes short
//   level 3: [0..1] the word size 4, [20] level 3, [24..27] total length
// These are the component's own rules for where one member ends and the next begins.
#include "cli/header_levels.h"

namespace corvane::cli {

namespace {

constexpr size_t kTrailingBytesIgnored = 8;
constexpr size_t kLevel3FixedBytes = 28;
constexpr uint64_t kLevel0Length = 20;

uint64_t Get16(const uint8_t* p) {
    return static_cast<uint64_t>(p[0] | p[1] << 8);
}

uint64_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

}  // namespace

std::vector<WalkedHeader> WalkHeaders(const uint8_t* data, size_t size) {
    std::vector<WalkedHeader> headers;
    for (size_t at = 0; size - at > kTrailingBytesIgnored && data[at] != 0;) {
        const uint8_t* header = data + at;
        if (size - at < kLevel3FixedBytes) break;
        WalkedHeader walked{header[20], std::string(reinterpret_cast<const char*>(header + 2), 5),
                            static_cast<uint32_t>(Get32(header + 11))};
        uint64_t length;
        if (walked.level == 3 && Get16(header) == 4) {
            length = Get32(header + 24);
            walked.level = 2;
        } else if (walked.level == 2 && Get16(header) > kLevel0Length) {
            length = Get16(header) + (header[23] == 'K' ? 2 : 0);
        } else {
            length = header[0] + 2u;
            if (header[0] == kLevel0Length) walked.level = 0;
        }
        headers.push_back(walked);
        const uint64_t next = at + length + Get32(header + 7);
        if (next > size) break;
        at = static_cast<size_t>(next);
    }
    return headers;
}

}  // namespace corvane::cli
