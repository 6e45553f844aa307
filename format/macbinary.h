// MacBinary headers in MacLHA members. MacLHA may pack a Macintosh file as a MacBinary
// stream: a 128-byte header, then the data fork and the resource fork. The member's
// original size and CRC-16 describe that whole stream; the file's own bytes are one fork
// inside it. No flag says so: MacLHA's members of plain files carry the same OS id, so
// only the header's own fields tell the two apart, and the checks are strict enough that
// a member that merely starts with a zero byte and a plausible name is not taken for one.
#pragma once

#include <cstdint>

#include "format/header.h"

namespace corvane {

inline constexpr uint32_t kMacBinaryHeaderBytes = 128;

// Where the file's content lies in the decoded stream.
struct MacBinaryFork {
    uint32_t offset;  // 128: the fork follows the header
    uint32_t length;
};

// Whether the member's decoded stream starts with a MacBinary header. Only members with
// the Macintosh OS id 'm' under a level-1, -2 or -3 header are looked at (MacLHA's level-0
// headers carry no OS id), of an original size of at least 128. decoded holds the first
// `count` decoded bytes (at least 128 are needed). The header's name must be the
// member's file name without its folders, as stored; its forks' lengths, rounded up to
// 128 bytes with the header, must make the original size; the reserved fields must be 0
// and the modification date not before 1970. On success fork receives the data fork, or
// the resource fork when the data fork is empty.
bool FindMacBinaryFork(const LHAHeader& header, const uint8_t* decoded, uint32_t count,
                       MacBinaryFork& fork);

}  // namespace corvane
