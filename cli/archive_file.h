// Reading an archive file: its bytes go straight into the byte array that the load is
// given, so the tool holds no other copy of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/variant.h"

namespace corvane::cli {

// The largest file one byte array can hold (its data block is at most 2^31 - 1 bytes).
inline constexpr uint64_t kMaxArchiveBytes = 0x7FFFFFFF;

// Makes result a byte array (lower bound 1) holding the whole file at path. On failure
// returns false with error saying why (a folder, cannot open, a read error, too large)
// and leaves result empty.
bool ReadFileIntoByteArray(const std::string& path, VARIANT* result, std::string& error);

// The same for the whole of standard input.
bool ReadStandardInputIntoByteArray(VARIANT* result, std::string& error);

}  // namespace corvane::cli
