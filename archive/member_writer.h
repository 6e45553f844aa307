// Saving members: each entry written as its header (format/header_writer) followed by its
// packed bytes exactly as held, into one new byte array. Nothing is decoded.
#pragma once

#include <cstddef>
#include <string>

#include "archive/file_entry.h"
#include "platform/variant.h"

namespace corvane {

// What follows the last member. An entry's own save is a fragment: fragments joined one
// after another load as all their members, which an end-of-archive byte between them
// would cut short. A whole archive ends with the end-of-archive byte 0.
enum class SaveEnd { kFragment, kEndOfArchive };

// Clears result and makes it a byte array of the count entries' members in order, with
// the end that `end` asks for. On failure result stays empty and, when given, problem
// receives the text to report:
// - E_FAIL when a member's packed bytes ran past the end of the archive it was loaded
//   from (it holds fewer than packedLength: the member is damaged and cannot be written
//   whole), or when the whole would not fit one byte array (2^31 - 1 bytes);
// - E_OUTOFMEMORY when memory runs out;
// - the stream's failure when packed bytes that lie in a stream cannot be read.
// The message that a member is damaged, with its name in it.
std::string DamagedMemberText(const LHAHeader& header);

HRESULT SaveMembers(VARIANT* result, CLHAFile* const* entries, size_t count,
                    SaveEnd end = SaveEnd::kFragment, std::string* problem = nullptr);

}  // namespace corvane
