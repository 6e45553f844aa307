// Variant lifetime and copying: which type codes are valid, what a variant owns and
// how it is freed, deep copies, and the borrowed view of what a VT_BYREF variant
// refers to. Conversion between types is in variant_change_type.cpp.
#include "platform/variant.h"

#include <cstring>

#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/unknown.h"
#include "platform/variant_view.h"

namespace corvane {

namespace {

// Accepts the codes that may stand alone, inside an array or behind a reference. VT_EMPTY, VT_NULL
// and VT_VARIANT are left out because IsValidVariantType has separate rules for them; an
// unassigned number such as 15 falls to the default.
bool IsScalarType(VARTYPE base) {
    switch (base) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Releases what a valid variant owns; the caller has checked the type.
HRESULT Release(VARIANT* value) {
    // Tested before VT_ARRAY because VT_BYREF | VT_ARRAY carries both flags, and its array belongs
    // to whoever owns the referenced variable.
    if (value->vt & VT_BYREF) return S_OK;
    // Destroying an array can fail, for example while it is locked; VariantClear then passes the
    // error on and skips its reset.
    if (value->vt & VT_ARRAY) return SafeArrayDestroy(value->parray);
    switch (value->vt) {
        case VT_BSTR:
            SysFreeString(value->bstrVal);
            break;
        case VT_UNKNOWN:
            if (value->punkVal != nullptr) value->punkVal->Release();
            break;
        case VT_DISPATCH:
            if (value->pdispVal != nullptr) value->pdispVal->Release();
            break;
        default:
            break;
    }
    return S_OK;
}

}  // namespace

// Fills view with a shallow copy that borrows strings, arrays and interfaces from src, so callers
// must not clear it, nor use it once that content is freed. They check src.vt with
// IsValidVariantType first. After a failure view may be half written and has to be dropped.
HRESULT DereferenceVariant(const VARIANT& src, VARIANT& view) {
    view = src;
    if (!(src.vt & VT_BYREF)) return S_OK;
    if (src.byref == nullptr) return E_INVALIDARG;
    const auto base = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
    view.vt = base;
    // The union still holds the pointer copied from src; zeroing it keeps stray pointer bytes out
    // of the part that a narrow value such as VT_UI1 does not write.
    view.llVal = 0;
    if (base & VT_ARRAY) {
        view.parray = *src.pparray;
        return S_OK;
    }
    switch (base) {
        case VT_VARIANT:
            if (!IsValidVariantType(src.pvarVal->vt)) return DISP_E_BADVARTYPE;
            // Following a second reference is refused, so a successful view never carries
            // VT_BYREF.
            if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
            view = *src.pvarVal;
            return S_OK;
        case VT_I1:
            view.cVal = *src.pcVal;
            break;
        case VT_UI1:
            view.bVal = *src.pbVal;
            break;
        case VT_I2:
            view.iVal = *src.piVal;
            break;
        case VT_UI2:
            view.uiVal = *src.puiVal;
            break;
        case VT_I4:
            view.lVal = *src.plVal;
            break;
        case VT_UI4:
            view.ulVal = *src.pulVal;
            break;
        case VT_INT:
            view.intVal = *src.pintVal;
            break;
        case VT_UINT:
            view.uintVal = *src.puintVal;
            break;
        case VT_I8:
            view.llVal = *src.pllVal;
            break;
        case VT_UI8:
            view.ullVal = *src.pullVal;
            break;
        case VT_R4:
            view.fltVal = *src.pfltVal;
            break;
        case VT_R8:
            view.dblVal = *src.pdblVal;
            break;
        case VT_DATE:
            view.date = *src.pdate;
            break;
        case VT_CY:
            view.cyVal = *src.pcyVal;
            break;
        case VT_BOOL:
            view.boolVal = *src.pboolVal;
            break;
        case VT_ERROR:
            view.scode = *src.pscode;
            break;
        case VT_BSTR:
            view.bstrVal = *src.pbstrVal;
            break;
        case VT_UNKNOWN:
            view.punkVal = *src.ppunkVal;
            break;
        case VT_DISPATCH:
            view.pdispVal = *src.ppdispVal;
            break;
        case VT_DECIMAL:
            VariantSetDecimal(&view, *src.pdecVal);
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

DECIMAL VariantGetDecimal(const VARIANT& value) {
    DECIMAL decimal;
    std::memcpy(&decimal, &value, sizeof decimal);
    return decimal;
}

void VariantSetDecimal(VARIANT* value, const DECIMAL& decimal) {
    std::memcpy(value, &decimal, sizeof decimal);
    // Has to follow the copy, which has just overwritten vt with the decimal's wReserved.
    value->vt = VT_DECIMAL;
}

bool IsValidVariantType(VARTYPE vt) {
    // The allowed bits add up to 0x6FFF, so any code with 0x1000 or 0x8000 set is rejected
    // whatever its base type.
    if (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) return false;
    const auto base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    // VT_ARRAY | VT_VARIANT (0x200C) passes here, while VT_BYREF | VT_EMPTY (0x4000) does not.
    // Plain VT_VARIANT (12) reaches the last line and fails there.
    if (vt & (VT_ARRAY | VT_BYREF)) return IsScalarType(base) || base == VT_VARIANT;
    return base == VT_EMPTY || base == VT_NULL || IsScalarType(base);
}

void VariantInit(VARIANT* value) {
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->llVal = 0;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(value->vt)) return DISP_E_BADVARTYPE;
    const HRESULT hr = Release(value);
    if (FAILED(hr)) return hr;
    // Resetting the type code means that a second VariantClear finds nothing to free.
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    // The copy is complete before dest is cleared: src may live inside what dest owns
    // (an element of dest's array), and a failed copy must leave dest as it was.
    VARIANT copy = *src;
    // A reference needs no more than the structure copy above, since both variants may point at
    // the same storage.
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (copy.vt == VT_BSTR && src->bstrVal != nullptr) {
            // Passing the stored length keeps embedded null characters. A null string skips this
            // branch and stays null in the copy.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if (copy.vt == VT_UNKNOWN && copy.punkVal != nullptr) {
            // The new reference is taken before dest is cleared, so an object that dest alone was
            // keeping alive survives the clear.
            copy.punkVal->AddRef();
        } else if (copy.vt == VT_DISPATCH && copy.pdispVal != nullptr) {
            copy.pdispVal->AddRef();
        }
    }
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        // The copy is a plain VARIANT without a destructor, so its string, array or reference
        // would leak here if it were not released by hand.
        Release(&copy);
        return cleared;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    // Deliberately a VARIANT and not a Variant: the view is borrowed, and a destructor would free
    // the referenced value.
    VARIANT view;
    const HRESULT hr = DereferenceVariant(*src, view);
    if (FAILED(hr)) return hr;
    // This one owns its content, so the early return after a failed clear frees the finished copy.
    Variant copy;
    const HRESULT copied = VariantCopy(&copy, &view);
    if (FAILED(copied)) return copied;
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    // Detach overwrites dest without releasing anything, which is why the clear has to come first.
    copy.Detach(dest);
    return S_OK;
}

}  // namespace corvane
