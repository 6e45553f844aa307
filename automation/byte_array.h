// Byte arrays at the component's boundary: a variant of type VT_ARRAY | VT_UI1 exactly.
// An input may have any lower bound and any number of dimensions (only the first one's
// extent is taken, from the start of the data); every array the component makes is
// one-dimensional with lower bound 1.
#pragma once

#include <cstdint>

#include "format/memory_file.h"
#include "platform/safearray.h"
#include "platform/types.h"
#include "platform/variant.h"

namespace corvane {

enum class ByteArrayRead {
    kOk,
    kWrongType,     // not exactly VT_ARRAY | VT_UI1
    kAccessFailed,  // the data could not be locked
    kNoBounds,      // the bounds of dimension 1 could not be read
};

// The byte count of an array: the extent of its first dimension (0 when empty), bounded by
// the elements the array really holds; -1 when the bounds cannot be read.
int64_t ByteArrayCount(SAFEARRAY* array);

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

// Clears result and makes it a new byte array holding a copy of count bytes.
HRESULT MakeByteArray(VARIANT* result, const void* bytes, uint32_t count);

// Clears result and makes it a new byte array of count elements, lower bound 1, filled by
// fill(uint8_t* data) under the array's data lock. E_OUTOFMEMORY when it cannot be made.
template <class Fill>
HRESULT MakeFilledByteArray(VARIANT* result, uint32_t count, Fill fill) {
    VariantClear(result);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, count);
    if (array == nullptr) return E_OUTOFMEMORY;
    {
        SafeArrayData data(array);
        if (FAILED(data.Result())) {
            SafeArrayDestroy(array);
            return data.Result();
        }
        fill(static_cast<uint8_t*>(data.Get()));
    }
    result->vt = VT_ARRAY | VT_UI1;
    result->parray = array;
    return S_OK;
}

}  // namespace corvane
