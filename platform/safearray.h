// SAFEARRAY, the automation array: a descriptor with per-dimension bounds, a lock count
// and one block of elements of a single type.
//
// Bounds order: in this layer rgsabound[0] describes dimension 1, rgsabound[1] dimension
// 2 and so on, both in the argument of SafeArrayCreate and in the descriptor (the
// platform itself stores the descriptor's bounds last dimension first; nothing here
// depends on that). The elements are stored with dimension 1 varying fastest.
//
// Limits: 1 to 65535 dimensions; the data block is at most 0x7FFFFFFF bytes and every
// dimension's upper bound must fit a LONG, so a request beyond either gives null before
// anything is allocated. pvData is never null, even for an array without elements, so
// copying zero bytes to or from it is well-defined.
//
// While an array is locked (SafeArrayAccessData, SafeArrayLock) it cannot be destroyed;
// SafeArrayData holds one lock for a scope and releases it on every path.
#pragma once

#include "platform/scalar_types.h"
#include "platform/variant.h"

namespace corvane {

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// fFeatures bits: what the elements are, so that destroying the array frees them.
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

#ifdef _WIN32
// The system's descriptor (oleaut32 makes and frees every array): its bounds follow it,
// last dimension first, and the element type is kept in front of it.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;  // bytes per element
    ULONG cLocks;      // changed atomically
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
#else
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;  // bytes per element
    ULONG cLocks;      // changed atomically
    void* pvData;
    VARTYPE vt;                 // element type
    SAFEARRAYBOUND* rgsabound;  // cDims entries, dimension 1 first, in the same block
};
#endif

// New zero-filled array (VT_EMPTY variants, null strings and interfaces) of one of the
// element types VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BSTR,
// VT_VARIANT, VT_UNKNOWN, VT_DISPATCH, VT_BOOL, VT_DATE; null for any other type, for
// cDims 0, a null bounds array, a size beyond the limits above or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);

// One-dimensional form of SafeArrayCreate.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);

// A one-dimensional VT_UI1 array like SafeArrayCreateVector's, whose bytes are left
// unset for a caller that writes every one of them before the array is handed on.
SAFEARRAY* SafeArrayCreateBytesToFill(LONG lLbound, ULONG cElements);

// Frees the array and what its elements own (strings, variants, interface references).
// S_OK for null; DISP_E_ARRAYISLOCKED, with nothing freed, while it is locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);

// Lock count + 1 / - 1. E_INVALIDARG for null; E_UNEXPECTED when the count would pass
// 65535 or, for unlock, is already 0.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);

// Locks the array and gives its data; E_INVALIDARG for a null argument.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// Releases a lock taken by SafeArrayAccessData; E_UNEXPECTED when it is not locked.
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// Bounds of dimension nDim (1-based). E_INVALIDARG for a null argument, DISP_E_BADINDEX
// for nDim 0 or above the number of dimensions.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT nDim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT nDim, LONG* bound);

// Number of dimensions; 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* array);

// Element type; E_INVALIDARG for a null argument.
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);

// Deep copy (strings and variants copied, interfaces with a new reference), unlocked.
// A null source gives S_OK and a null copy; E_INVALIDARG for a null result pointer;
// E_OUTOFMEMORY (or an element's copy error) with *copy null when copying fails.
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

// Holds one data lock of an array for its lifetime.
class SafeArrayData {
  public:
    explicit SafeArrayData(SAFEARRAY* array) noexcept;
    ~SafeArrayData();
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;

    // The result of taking the lock; Get() is null unless it succeeded.
    HRESULT Result() const noexcept { return result_; }
    void* Get() const noexcept { return data_; }

  private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    HRESULT result_;
};

}  // namespace corvane
