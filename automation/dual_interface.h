// What the component knows of each of its dual interfaces (automation/interfaces.inc):
// its identifier and its base; the identifiers an object answers with an interface; and
// the IDispatch side of the interfaces, driven by the registered type library:
// GetTypeInfo, GetIDsOfNames and Invoke use the interface's type information (kept for
// the life of the module once loaded). Until the library is registered they fail with
// TYPE_E_LIBNOTREGISTERED, while calls through the virtual table work as always.
#pragma once

#include "automation/identifiers.h"
#include "automation/interfaces.h"
#include "automation/type_library.h"
#include "platform/type_info.h"
#include "platform/unknown.h"

namespace corvane {

template <class Interface>
struct DualTraits;  // only the table's interfaces have one

#define CORVANE_INTERFACE(name, base, iid, help)       \
    template <>                                        \
    struct DualTraits<name> {                          \
        using Base = base;                             \
        static constexpr const IID& kIid = IID_##name; \
    };
#include "automation/interfaces.inc"

// True when iid names Interface or an interface of the table it derives from: the
// identifiers whose errors an object implementing Interface reports (ISupportErrorInfo).
template <class Interface>
constexpr bool IsDualInterfaceOf(REFIID iid) {
    if (iid == DualTraits<Interface>::kIid) return true;
    using Base = typename DualTraits<Interface>::Base;
    if constexpr (requires { DualTraits<Base>::kIid; })
        return IsDualInterfaceOf<Base>(iid);
    else
        return false;
}

// ... or IDispatch or IUnknown: every identifier a query answers with Interface itself.
template <class Interface>
constexpr bool AnswersWithDual(REFIID iid) {
    return iid == IID_IUnknown || iid == IID_IDispatch || IsDualInterfaceOf<Interface>(iid);
}

template <class Interface>
class DualInterface : public Interface {
  public:
    HRESULT CORVANE_STDCALL GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return GetDualTypeInfo(DualTraits<Interface>::kIid, lcid, info);
    }

    HRESULT CORVANE_STDCALL GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        const HRESULT hr = GetDualTypeInfo(DualTraits<Interface>::kIid, lcid, &info);
        if (FAILED(hr)) return hr;
        return info->GetIDsOfNames(names, count, ids);
    }

    HRESULT CORVANE_STDCALL Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        const HRESULT hr = GetDualTypeInfo(DualTraits<Interface>::kIid, lcid, &info);
        if (FAILED(hr)) return hr;
        return info->Invoke(static_cast<Interface*>(this), id, flags, params, result, exception,
                            argError);
    }
};

}  // namespace corvane
