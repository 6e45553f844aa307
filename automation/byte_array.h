// Byte arrays at the component's boundary: a variant of type VT_ARRAY | VT_UI1 exactly.
// An input may have any lower bound and any number of dimensions (only the first one's
// extent is taken, from the start of the data); every array the component makes is
// one-dimensional with lower bound 1. This header stands on the automation types alone, so
// clients (the tool, the benchmarks) make and measure arrays by the same rules;
// byte_array_file.h moves them in and out of the engine's memory files.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/safearray.h"
#include "platform/types.h"
#include "platform/variant.h"

namespace corvane {

namespace byte_array_detail {

// Elements the array really holds, so that a first dimension larger than the whole data
// (another dimension may be empty) never leads a copy outside it.
inline uint64_t TotalElements(SAFEARRAY* array) {
    uint64_t total = 1;
    const UINT dims = SafeArrayGetDim(array);
    for (UINT dim = 1; dim <= dims; ++dim) {
        LONG lower = 0, upper = 0;
        if (FAILED(SafeArrayGetLBound(array, dim, &lower)) ||
            FAILED(SafeArrayGetUBound(array, dim, &upper)))
            return 0;
        const int64_t extent = static_cast<int64_t>(upper) - lower + 1;
        if (extent <= 0) return 0;
        total *= static_cast<uint64_t>(extent);
    }
    return dims == 0 ? 0 : total;
}

}  // namespace byte_array_detail

// The byte count of an array: the extent of its first dimension (0 when empty), bounded by
// the elements the array really holds; -1 when the bounds cannot be read.
inline int64_t ByteArrayCount(SAFEARRAY* array) {
    LONG lower = 0, upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return -1;
    int64_t count = static_cast<int64_t>(upper) - lower + 1;
    if (count < 0) count = 0;
    const uint64_t held = byte_array_detail::TotalElements(array);
    if (static_cast<uint64_t>(count) > held) count = static_cast<int64_t>(held);
    return count;
}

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

// Clears result and makes it a new byte array holding a copy of count bytes.
inline HRESULT MakeByteArray(VARIANT* result, const void* bytes, uint32_t count) {
    return MakeFilledByteArray(result, count, [&](void* data) {
        if (count != 0) std::memcpy(data, bytes, count);
    });
}

}  // namespace corvane
