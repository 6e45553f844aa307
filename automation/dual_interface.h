// The IDispatch side of the two dual interfaces. Calls by name are driven by the
// registered type library; until it is registered, every call that needs its type
// information fails with the platform's error for a missing registration, while calls
// through the virtual table work as always.
#pragma once

#include "platform/types.h"
#include "platform/unknown.h"

namespace corvane {

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801DU);

template <class Interface>
class DualInterface : public Interface {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return TYPE_E_LIBNOTREGISTERED;
    }
};

}  // namespace corvane
