// Safe-array storage. The descriptor and its bounds are one platform-heap block; the
// elements are a second, zero-filled block. Sizes are computed in 64 bits and checked
// against the limits before anything is allocated, so hostile bounds cost nothing.
#include "platform/safearray.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "os/heap.h"
#include "platform/bstr.h"
#include "platform/unknown.h"

namespace corvane {

namespace {

// Creates, copies, locks and frees arrays whose elements are plain values, strings, interface
// pointers or variants. Arrays are built through Allocate, which records feature bits in the
// descriptor; those bits later choose the branch in CopyElements and ReleaseElements, so they must
// match what the elements really own. Locking changes a count inside the descriptor, and
// SafeArrayDestroy refuses to work while that count is not zero. A copy is built in a fresh
// zero-filled array, so a copy that fails half way can be released by the same code as a complete
// one.
constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;
constexpr ULONG kMaxLocks = 0xFFFF;

// Element size and feature bits of a supported element type; size 0 when unsupported.
struct ElementKind {
    ULONG size;
    USHORT features;
};

// Plain numbers, booleans and dates carry no feature bit, so releasing them does nothing and
// copying them is a block copy. A type that owns memory or references needs its bit here, or its
// contents would leak and be shared by copies.
ElementKind KindOf(VARTYPE vt) {
    switch (vt) {
        case VT_UI1:
        case VT_I1:
            return {1, 0};
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return {2, 0};
        case VT_I4:
        case VT_UI4:
        case VT_R4:
            return {4, 0};
        case VT_R8:
        case VT_DATE:
            return {8, 0};
        case VT_BSTR:
            return {sizeof(BSTR), FADF_BSTR};
        case VT_UNKNOWN:
            return {sizeof(IUnknown*), FADF_UNKNOWN};
        case VT_DISPATCH:
            return {sizeof(IDispatch*), FADF_DISPATCH};
        case VT_VARIANT:
            return {sizeof(VARIANT), FADF_VARIANT};
        default:
            return {0, 0};
    }
}

// The product over the dimensions: bounds of 3 and 4 give 12, and a dimension without elements
// gives 0, so the loops over elements do not run. Allocate has already bounded this product.
uint64_t ElementCount(const SAFEARRAY* array) {
    uint64_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    return count;
}

// Gives atomic access to a field that stays a plain ULONG in the public descriptor. Code that
// changes cLocks on a shared array has to go through it.
std::atomic_ref<ULONG> LockCount(SAFEARRAY* array) {
    return std::atomic_ref<ULONG>(array->cLocks);
}

// The slot is emptied before Release because Release can run foreign code; if that code reaches
// the array again, it finds null and not a pointer that is being given up.
template <class Interface>
void ReleaseSlot(Interface*& slot) {
    Interface* item = slot;
    slot = nullptr;
    if (item != nullptr) item->Release();
}

// Frees what every element owns; the elements are left zero (null / VT_EMPTY).
void ReleaseElements(SAFEARRAY* array) {
    // KindOf sets at most one element bit, so one branch is enough.
    const uint64_t count = ElementCount(array);
    if (array->fFeatures & FADF_BSTR) {
        auto* items = static_cast<BSTR*>(array->pvData);
        for (uint64_t i = 0; i < count; ++i) {
            SysFreeString(items[i]);
            items[i] = nullptr;
        }
    } else if (array->fFeatures & FADF_UNKNOWN) {
        auto* items = static_cast<IUnknown**>(array->pvData);
        for (uint64_t i = 0; i < count; ++i) ReleaseSlot(items[i]);
    } else if (array->fFeatures & FADF_DISPATCH) {
        auto* items = static_cast<IDispatch**>(array->pvData);
        for (uint64_t i = 0; i < count; ++i) ReleaseSlot(items[i]);
    } else if (array->fFeatures & FADF_VARIANT) {
        auto* items = static_cast<VARIANT*>(array->pvData);
        for (uint64_t i = 0; i < count; ++i) VariantClear(&items[i]);
    }
}

// Descriptor and data for the given shape; bounds are copied from `bounds`. The data is
// zero-filled unless the caller is about to write all of it (plain bytes only).
SAFEARRAY* Allocate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds, bool zeroed = true) {
    const ElementKind kind = KindOf(vt);
    if (kind.size == 0 || cDims == 0 || cDims > std::numeric_limits<USHORT>::max() ||
        bounds == nullptr)
        return nullptr;

    // Each factor is below 2^32 and the running product stays within kMaxDataBytes, so
    // no multiplication here can overflow 64 bits.
    uint64_t bytes = kind.size;
    for (UINT d = 0; d < cDims; ++d) {
        // Computed in 64 bits because the sum can leave the range of a LONG: 5 elements from
        // 2147483646 would end at 2147483650 and are refused. An empty dimension from 0 ends at
        // -1, which is accepted.
        const int64_t upper = static_cast<int64_t>(bounds[d].lLbound) + bounds[d].cElements - 1;
        if (upper > std::numeric_limits<LONG>::max() ||
            upper < static_cast<int64_t>(std::numeric_limits<LONG>::min()))
            return nullptr;
        bytes *= bounds[d].cElements;
        // Tested after each factor, not once at the end, which keeps the product small enough for
        // the next multiplication. 65536 by 32768 bytes is 0x80000000, one above the limit.
        if (bytes > kMaxDataBytes) return nullptr;
    }

    const size_t descriptorBytes = sizeof(SAFEARRAY) + cDims * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<uint8_t*>(PlatformAllocate(descriptorBytes));
    if (block == nullptr) return nullptr;
    void* data = zeroed ? PlatformAllocateZeroed(static_cast<size_t>(bytes))
                        : PlatformAllocate(static_cast<size_t>(bytes));
    // An empty array asks for zero bytes, and that request too must return a non-null block for
    // the array to be made.
    if (data == nullptr) {
        PlatformFree(block);
        return nullptr;
    }

    // The bounds follow the descriptor in the same block (both are trivially copyable).
    auto* array = new (block) SAFEARRAY{};
    // Points into the descriptor's own block, so freeing the descriptor frees the bounds, and a
    // bytewise copy of a descriptor would still refer to the first one's bounds.
    array->rgsabound = reinterpret_cast<SAFEARRAYBOUND*>(block + sizeof(SAFEARRAY));
    std::memcpy(array->rgsabound, bounds, cDims * sizeof(SAFEARRAYBOUND));
    array->cDims = static_cast<USHORT>(cDims);
    array->fFeatures = static_cast<USHORT>(kind.features | FADF_HAVEVARTYPE);
    array->cbElements = kind.size;
    array->cLocks = 0;
    array->pvData = data;
    array->vt = vt;
    return array;
}

// Frees memory only; what the elements own must be released first. The data goes before the
// descriptor because its address is read from there.
void Free(SAFEARRAY* array) {
    PlatformFree(array->pvData);
    PlatformFree(array);
}

// Copies the elements of source into the zeroed data of copy (same shape).
HRESULT CopyElements(SAFEARRAY* source, SAFEARRAY* copy) {
    const uint64_t count = ElementCount(source);
    if (source->fFeatures & FADF_BSTR) {
        const auto* from = static_cast<const BSTR*>(source->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        for (uint64_t i = 0; i < count; ++i) {
            // A null string stays null in the copy and is not mistaken for a failed allocation.
            if (from[i] == nullptr) continue;
            // The length is passed on, so characters after an embedded NUL are copied too.
            to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
            if (to[i] == nullptr) return E_OUTOFMEMORY;
        }
    } else if (source->fFeatures & FADF_VARIANT) {
        const auto* from = static_cast<const VARIANT*>(source->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (uint64_t i = 0; i < count; ++i) {
            // The target has to be a valid variant already; its zero bytes are VT_EMPTY.
            const HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) return hr;
        }
    } else {
        // The pointers are copied first and then given a reference each. Nothing between the two
        // steps can fail, so the copy never holds a pointer it has no reference for.
        std::memcpy(copy->pvData, source->pvData, static_cast<size_t>(count * source->cbElements));
        if (source->fFeatures & FADF_UNKNOWN) {
            auto* items = static_cast<IUnknown**>(copy->pvData);
            for (uint64_t i = 0; i < count; ++i)
                if (items[i] != nullptr) items[i]->AddRef();
        } else if (source->fFeatures & FADF_DISPATCH) {
            auto* items = static_cast<IDispatch**>(copy->pvData);
            for (uint64_t i = 0; i < count; ++i)
                if (items[i] != nullptr) items[i]->AddRef();
        }
    }
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    return Allocate(vt, cDims, rgsabound);
}

// The bound may live on the stack because Allocate copies it into the descriptor's block.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return Allocate(vt, 1, &bound);
}

SAFEARRAY* SafeArrayCreateBytesToFill(LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    // Unset bytes are acceptable for this element type alone: bytes own nothing, so destroying the
    // array before it is filled does not interpret them.
    return Allocate(VT_UI1, 1, &bound, false);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (LockCount(array).load() != 0) return DISP_E_ARRAYISLOCKED;
    ReleaseElements(array);
    Free(array);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    auto locks = LockCount(array);
    ULONG current = locks.load();
    // A failed exchange reloads current, so the limit is tested again against the newest count
    // before the next attempt.
    do {
        if (current >= kMaxLocks) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    auto locks = LockCount(array);
    ULONG current = locks.load();
    // The test for 0 is repeated after each lost race, so the unsigned count cannot wrap to
    // 4294967295.
    do {
        if (current == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT nDim, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    // nDim is unsigned, so 0 has to be refused before 1 is subtracted from it.
    if (nDim == 0 || nDim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT nDim, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > array->cDims) return DISP_E_BADINDEX;
    // Lower bound 1 with 5 elements gives 5. An empty dimension gives one less than its lower
    // bound, with S_OK.
    const SAFEARRAYBOUND& b = array->rgsabound[nDim - 1];
    // Creation checked that this fits a LONG.
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array == nullptr ? 0 : array->cDims;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (array == nullptr || vt == nullptr) return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (source == nullptr) return S_OK;
    // The source's shape passed these same checks when it was made, so null is reported as lack of
    // memory.
    SAFEARRAY* made = Allocate(source->vt, source->cDims, source->rgsabound);
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = CopyElements(source, made);
    if (FAILED(hr)) {
        // Elements not reached by the copy are still zero, so releasing all of them is harmless.
        // The new array was never handed out, so no lock needs checking.
        ReleaseElements(made);
        Free(made);
        return hr;
    }
    *copy = made;
    return S_OK;
}

// data_ is declared before result_, so it is set to null first and then filled while result_ is
// initialised. With the two members swapped, the null would overwrite the address.
SafeArrayData::SafeArrayData(SAFEARRAY* array) noexcept
    : array_(array), result_(SafeArrayAccessData(array, &data_)) {
    if (FAILED(result_)) data_ = nullptr;
}

// Unlocks only what the constructor locked; otherwise a failed lock would end with another
// holder's lock removed. The array must outlive this object.
SafeArrayData::~SafeArrayData() {
    if (SUCCEEDED(result_)) SafeArrayUnaccessData(array_);
}

}  // namespace corvane
