// The IDispatch side of the two dual interfaces, driven by the registered type library:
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
inline constexpr const IID& kDualIid = IID_NULL;
template <>
inline constexpr const IID& kDualIid<ILHAArchive> = IID_ILHAArchive;
template <>
inline constexpr const IID& kDualIid<ILHAFile> = IID_ILHAFile;

template <class Interface>
class DualInterface : public Interface {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return GetDualTypeInfo(kDualIid<Interface>, lcid, info);
    }

    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        const HRESULT hr = GetDualTypeInfo(kDualIid<Interface>, lcid, &info);
        if (FAILED(hr)) return hr;
        return info->GetIDsOfNames(names, count, ids);
    }

    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        const HRESULT hr = GetDualTypeInfo(kDualIid<Interface>, lcid, &info);
        if (FAILED(hr)) return hr;
        return info->Invoke(static_cast<Interface*>(this), id, flags, params, result, exception,
                            argError);
    }
};

}  // namespace corvane
