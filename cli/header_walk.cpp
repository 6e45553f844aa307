// Header layouts, as far as the walk needs them (numbers little-endian):
//   levels 0 and 1: [0] L, the header is L + 2 bytes, [7..10] packed size
//     (level 1: its extended headers included), [11..14] original size, [20] level,
//     [21] name length N, [22..] name; a header of L = 20 is read as level 0 whatever its
//     level byte says. A level-1 header's extended headers follow it, the first one's
//     size in its last two bytes.
//   level 2: [0..1] total length T, [20] level 2, [23] OS id, [24..25] the first extended
//     header's size; OS-9/68k ('K') writes T two bytes short
//   level 3: [0..1] the word size 4, [20] level 3, [24..27] total length, [28..31] the
//     first extended header's size
//   an extended header: its type, its data, the next one's size (0: no more); a size
//     counts all three.
// These are the component's own rules for where one member ends and the next begins.
#include "cli/header_walk.h"

namespace corvane::cli {

namespace {

constexpr size_t kTrailingBytesIgnored = 8;
constexpr size_t kBaseFieldBytes = 21;  // through the level byte
constexpr size_t kLevel3FixedBytes = 32;
constexpr uint64_t kLevel0Length = 20;

uint64_t Get16(const uint8_t* p) {
    return static_cast<uint64_t>(p[0] | p[1] << 8);
}

uint64_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

// The names in the extended headers from the size field at `field` (of `width` bytes),
// all of which lie before `end`: the directory first, then the name.
void ReadNames(const uint8_t* header, uint64_t field, uint64_t end, uint32_t width,
               std::string& directory, std::string& name) {
    while (field + width <= end) {
        const uint64_t size = width == 2 ? Get16(header + field) : Get32(header + field);
        if (size == 0 || size < 1 + width || field + width + size > end) return;
        const uint8_t type = header[field + width];
        const char* data = reinterpret_cast<const char*>(header + field + width + 1);
        // Within end, at most the input's size, so the length fits a size_t.
        const size_t length = static_cast<size_t>(size - 1 - width);
        if (type == 0x01) name.assign(data, length);
        if (type == 0x02) directory.assign(data, length);
        field += size;
    }
}

}  // namespace

std::vector<WalkedHeader> WalkHeaders(const uint8_t* data, size_t size) {
    std::vector<WalkedHeader> headers;
    for (size_t at = 0; size - at > kTrailingBytesIgnored && data[at] != 0;) {
        const size_t room = size - at;
        if (room < kBaseFieldBytes) break;
        // The header's bytes, as far as the input holds them: 0 beyond.
        uint8_t header[kLevel3FixedBytes] = {};
        for (size_t i = 0; i < kLevel3FixedBytes && i < room; ++i) header[i] = data[at + i];
        WalkedHeader walked{header[20], static_cast<uint32_t>(Get32(header + 11)), {}};
        const uint64_t packed = Get32(header + 7);
        const uint8_t* whole = data + at;
        std::string directory, name;
        uint64_t length;
        if (walked.level == 3 && Get16(header) == 4) {
            length = Get32(header + 24);
            walked.level = 2;
            ReadNames(whole, 28, length < room ? length : room, 4, directory, name);
        } else if (walked.level == 2 && Get16(header) > kLevel0Length) {
            length = Get16(header) + (header[23] == 'K' ? 2 : 0);
            ReadNames(whole, 24, length < room ? length : room, 2, directory, name);
        } else {
            length = header[0] + 2u;
            if (header[0] == kLevel0Length) walked.level = 0;
            const size_t nameLength = header[21];
            if (22 + nameLength <= length && length <= room)
                name.assign(reinterpret_cast<const char*>(whole + 22), nameLength);
            if (walked.level == 1 && length <= room) {
                const uint64_t end = length + packed < room ? length + packed : room;
                ReadNames(whole, length - 2, end, 2, directory, name);
            }
        }
        walked.storedName = directory + '\xFF' + name + '\xFF';
        headers.push_back(std::move(walked));
        const uint64_t next = at + length + packed;
        if (next > size) break;
        at = static_cast<size_t>(next);
    }
    return headers;
}

}  // namespace corvane::cli
