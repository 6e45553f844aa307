// Byte arrays in and out of the engine's memory files, by the rules of byte_array.h.
#pragma once

#include <cstdint>

#include "automation/byte_array.h"
#include "format/memory_file.h"
#include "platform/variant.h"

namespace corvane {

enum class ByteArrayRead {
    kOk,
    kWrongType,     // not exactly VT_ARRAY | VT_UI1
    kAccessFailed,  // the data could not be locked
    kNoBounds,      // the bounds of dimension 1 could not be read
};

// Appends the array's bytes to file and rewinds it. Every lock taken is released
// before this returns, whatever the outcome.
ByteArrayRead ReadByteArray(const VARIANT& value, MemoryFile& file);

// Like ReadByteArray, but takes the array out of the variant (which is left VT_EMPTY)
// instead of copying it: the file shares the array's bytes, and the array is destroyed
// when the last holder of those bytes lets them go. The file must then only be read. An
// array that someone holds locked is copied instead, and left in the variant.
ByteArrayRead TakeByteArray(VARIANT& value, MemoryFile& file);

// Clears result and makes it a new byte array of count bytes taken from the start of file.
HRESULT MakeByteArray(VARIANT* result, MemoryFile& file, uint32_t count);

}  // namespace corvane
