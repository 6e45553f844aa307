// What the tool reads of each member header itself, from the archive's own bytes: its
// level, and its name as stored. ILHAFile tells neither. The level decides what a
// member's date is (a level-0 or level-1 header holds MS-DOS date fields in the local
// time of the machine that wrote it, a level-2 header Unix seconds, which DateStamp gives
// as their UTC fields); the stored bytes of the names tell which code page they are in,
// before the component converts them. The walk follows the headers by their lengths
// only; a member's level is used only where the walk found the member the component
// found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::cli {

inline constexpr uint8_t kLevelUnknown = 0xFF;

struct WalkedHeader {
    uint8_t level;          // 0, 1 or 2 (a level-3 header counts as 2)
    uint32_t originalSize;  // the 32-bit field of the base header
    // The name's bytes as stored: the directory and name extended headers (0x02, 0x01)
    // and the base header's name, each followed by 0xFF.
    std::string storedName;
};

// Every member header from data[0] on, in order, up to the end byte or the last 8 bytes
// (where the component's scan ends too), or past the first header whose member does not
// fit the input. Each header is followed by its packed size (levels 0 and 1: the stored
// one, which counts a level-1 header's extended headers).
std::vector<WalkedHeader> WalkHeaders(const uint8_t* data, size_t size);

}  // namespace corvane::cli
