// Saving members: each entry written as its header (format/header_writer) followed by its
// packed bytes exactly as held, into one new byte array. Nothing is decoded.
#pragma once

#include <cstddef>

#include "archive/file_entry.h"
#include "platform/variant.h"

namespace corvane {

// Clears result and makes it a byte array of the count entries' members in order,
// followed by the end-of-archive byte 0. A
// member whose packed bytes ran past the end of its archive holds fewer than
// packedLength: the bytes held are written, then zeros up to packedLength. Returns
// E_OUTOFMEMORY, with result empty, when the whole would not fit one byte array
// (2^31 - 1 bytes) or memory runs out, or the stream's failure when packed bytes that lie
// in a stream cannot be read.
HRESULT SaveMembers(VARIANT* result, CLHAFile* const* entries, size_t count);

}  // namespace corvane
