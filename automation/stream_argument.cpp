// A stream argument unwrapped from its variant. A reference (VT_BYREF) is followed at most
// twice: an object by reference, or a VARIANT by reference holding one, which is what
// script engines hand over for a variable passed as an argument.
#include "automation/stream_argument.h"

namespace corvane {

HRESULT StreamArgument(const VARIANT* argument, REFIID iid, void** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    if (argument == nullptr) return E_POINTER;
    const VARIANT* value = argument;
    if (value->vt == (VT_BYREF | VT_VARIANT)) {
        value = value->pvarVal;
        if (value == nullptr) return DISP_E_TYPEMISMATCH;
    }
    IUnknown* object = nullptr;
    switch (value->vt) {
        case VT_UNKNOWN:
            object = value->punkVal;
            break;
        case VT_DISPATCH:
            object = value->pdispVal;
            break;
        case VT_BYREF | VT_UNKNOWN:
            object = value->ppunkVal == nullptr ? nullptr : *value->ppunkVal;
            break;
        case VT_BYREF | VT_DISPATCH:
            object = value->ppdispVal == nullptr ? nullptr : *value->ppdispVal;
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    if (object == nullptr) return DISP_E_TYPEMISMATCH;
    return object->QueryInterface(iid, stream);
}

ComPtr<IUnknown> IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object != nullptr)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return identity;
}

}  // namespace corvane
