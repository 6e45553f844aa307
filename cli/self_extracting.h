// Self-extracting files: an LHA tool's .exe/.com/.tos/.x holds an ordinary archive after
// its program stub. The component loads only what starts with a header, so the tool
// finds where the archive begins before it hands the bytes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::cli {

inline constexpr size_t kNoArchive = static_cast<size_t>(-1);

// True for the method identifiers of the LHA format ("-lh0-" to "-lh7-", "-lzs-",
// "-lz5-", "-lz4-", "-lhd-", "-lhx-", "-lk7-") and PMarc's "-pm?-" but "-pms-", in any
// case.
bool IsLhaMethodId(std::string_view id);

// True when a member header starts at data[at] and reads cleanly: an LHA method
// identifier, a level of 0, 1 or 2 with a length the format allows, the checksum of a
// level-0 or level-1 header or the CRC of a level-2 header (when it carries one)
// holding, and the member's data within size bytes.
bool HeaderReadsCleanly(const uint8_t* data, size_t size, size_t at);

// True when the bytes at data[0] start as a member header does: a first byte that is not
// the end mark, then an LHA method identifier (IsLhaMethodId; PMarc's self-extractors
// begin with a "-pms-" decoy, which is none). Such a file is an archive, perhaps a
// damaged one, never a program stub to search past.
bool StartsLikeAHeader(const uint8_t* data, size_t size);

// The first offset from `from` on at which a header reads cleanly, or kNoArchive. The
// whole input is searched: Windows stubs put the archive well past 32 KiB.
size_t FindArchiveStart(const uint8_t* data, size_t size, size_t from);

}  // namespace corvane::cli
