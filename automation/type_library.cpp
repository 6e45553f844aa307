// The library's content as constant data, from the table in automation/interfaces.inc,
// and the type information kept for dispatch.
#include "automation/type_library.h"

#include <array>
#include <memory>
#include <mutex>

#include "automation/identifiers.h"

namespace corvane {

namespace {

// Shared by every interface in the table; the classes carry TYPEFLAG_FCANCREATE instead.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;

// The array's length comes from the argument count, so the table states no counts. A member
// without parameters gets a std::array of length zero, which a built-in array could not be.
template <class... Params>
constexpr std::array<TypeParamDescription, sizeof...(Params)> MakeParams(Params... params) {
    return {params...};
}

// A member list starts with this marker, so that each member can add itself as ", member".
struct ListStart {};
// The marker is taken as a separate parameter and not counted: MakeFuncs(ListStart{}, a, b) gives
// an array of two, and an interface without members gives an empty one.
template <class... Funcs>
constexpr std::array<TypeFuncDescription, sizeof...(Funcs)> MakeFuncs(ListStart, Funcs... funcs) {
    return {funcs...};
}

// clang-format off
#define CORVANE_VT_VARIANT_PTR VT_VARIANT, true
#define CORVANE_VT_LONG VT_I4, false
// Each of these type macros fills two fields, the variant type and whether a pointer to it is
// passed.
#define CORVANE_VT_UNKNOWN_PTR_PTR VT_UNKNOWN, true
// VT_UNKNOWN already means an IUnknown pointer, so the true above adds only the outer level.
#define CORVANE_PARAMFLAGS_ARG PARAMFLAG_NONE
#define CORVANE_PARAMFLAGS_IN PARAMFLAG_FIN
#define CORVANE_PARAMFLAGS_OPT static_cast<USHORT>(PARAMFLAG_FIN | PARAMFLAG_FOPT)
#define CORVANE_PARAMFLAGS_RETVAL static_cast<USHORT>(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)
#define CORVANE_FUNCFLAGS_NONE 0
#define CORVANE_FUNCFLAGS_RESTRICTED FUNCFLAG_FRESTRICTED
#define CORVANE_FUNCFLAGS_DEFAULTCOLLELEM FUNCFLAG_FDEFAULTCOLLELEM
// CORVANE_PARAM(IN, LONG, index) becomes TypeParamDescription{"index", VT_I4, false,
// PARAMFLAG_FIN}.
#define CORVANE_PARAM(direction, type, name) \
    TypeParamDescription{#name, CORVANE_VT_##type, CORVANE_PARAMFLAGS_##direction}

// Each member's parameters.
#define CORVANE_METHOD(interface, name, dispid, flags, help, ...) \
    constexpr auto k##interface##_##name##_Params = MakeParams(__VA_ARGS__);
#define CORVANE_PROPGET(interface, name, dispid, flags, help, ...) \
    constexpr auto k##interface##_##name##_Params = MakeParams(__VA_ARGS__);
// The put_ keeps the constant's name apart from the getter's, since a readable and writable
// property appears twice under one name.
#define CORVANE_PROPPUT(interface, name, dispid, flags, help, ...) \
    constexpr auto k##interface##_put_##name##_Params = MakeParams(__VA_ARGS__);
#include "automation/interfaces.inc"

// Each interface's own members.
#define CORVANE_INTERFACE(name, base, iid, help) \
    constexpr auto k##name##_Funcs = MakeFuncs(ListStart{}
// Continues the argument list that CORVANE_INTERFACE opened, hence the leading comma; the array
// keeps the order of the table's rows.
#define CORVANE_METHOD(interface, name, dispid, flags, help, ...)                      \
    , TypeFuncDescription{#name, dispid, INVOKE_FUNC, CORVANE_FUNCFLAGS_##flags, help, \
                          k##interface##_##name##_Params}
#define CORVANE_PROPGET(interface, name, dispid, flags, help, ...)                            \
    , TypeFuncDescription{#name, dispid, INVOKE_PROPERTYGET, CORVANE_FUNCFLAGS_##flags, help, \
                          k##interface##_##name##_Params}
#define CORVANE_PROPPUT(interface, name, dispid, flags, help, ...)                            \
    , TypeFuncDescription{#name, dispid, INVOKE_PROPERTYPUT, CORVANE_FUNCFLAGS_##flags, help, \
                          k##interface##_put_##name##_Params}
// Closes the MakeFuncs call, so an interface's members must stand between its two rows.
#define CORVANE_END_INTERFACE(name) );
#include "automation/interfaces.inc"

// The interfaces, then the classes.
constexpr TypeDescription kTypes[] = {
#define CORVANE_INTERFACE(name, base, iid, help) \
    {TKIND_INTERFACE, IID_##name, #name, help, kDualFlags, k##name##_Funcs, GUID_NULL, IID_##base},
#include "automation/interfaces.inc"
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading) \
    {TKIND_COCLASS, CLSID_##name, #name, help, TYPEFLAG_FCANCREATE, {}, IID_##interface},
#include "automation/interfaces.inc"
};

// A position here is also the position in TypeInfoCache::views, so both follow the table's order.
constexpr IID kInterfaces[] = {
#define CORVANE_INTERFACE(name, base, iid, help) IID_##name,
#include "automation/interfaces.inc"
};

#undef CORVANE_VT_VARIANT_PTR
#undef CORVANE_VT_LONG
#undef CORVANE_VT_UNKNOWN_PTR_PTR
#undef CORVANE_PARAMFLAGS_ARG
#undef CORVANE_PARAMFLAGS_IN
#undef CORVANE_PARAMFLAGS_OPT
#undef CORVANE_PARAMFLAGS_RETVAL
#undef CORVANE_FUNCFLAGS_NONE
#undef CORVANE_FUNCFLAGS_RESTRICTED
#undef CORVANE_FUNCFLAGS_DEFAULTCOLLELEM
// clang-format on

// The dispatch views taken so far, one per interface of the table.
struct TypeInfoCache {
    std::mutex lock;
    std::array<ComPtr<ITypeInfo>, std::size(kInterfaces)> views;
};

// Built on first use; the language makes that initialization thread-safe.
TypeInfoCache& TheCache() {
    static TypeInfoCache cache;
    return cache;
}

}  // namespace

// clang-format off
#define CORVANE_LIBRARY(name, libid, major, minor, lcid, help) \
    const TypeLibDescription kCorvaneTypeLib = {                \
        LIBID_##name, #name, help, major, minor, lcid, 0, "stdole2.tlb", kTypes};
#include "automation/interfaces.inc"
// clang-format on

HRESULT GetDualTypeInfo(REFIID iid, LCID lcid, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    size_t index = 0;
    while (index < std::size(kInterfaces) && kInterfaces[index] != iid) ++index;
    // Unknown interfaces are turned away before the lock is taken or the registry is read.
    if (index == std::size(kInterfaces)) return E_NOINTERFACE;
    TypeInfoCache& cache = TheCache();
    // Held through the load, so simultaneous first callers load a view once, and through the final
    // AddRef, so ReleaseTypeInfoCache cannot drop the view before the caller owns a reference.
    std::lock_guard guard(cache.lock);
    ComPtr<ITypeInfo>& slot = cache.views[index];
    // The slot is chosen by interface alone: lcid matters only to the call that fills it, and
    // later callers with another locale get the same view.
    if (!slot) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = LoadRegTypeLib(kCorvaneTypeLib.libid, kCorvaneTypeLib.majorVersion,
                                    kCorvaneTypeLib.minorVersion, lcid, &lib);
        // A failure leaves the slot empty, so the next call tries again, for example once the
        // library has been registered.
        if (FAILED(hr)) return hr;
        ComPtr<ITypeInfo> found;
        hr = lib->GetTypeInfoOfGuid(iid, &found);
        if (FAILED(hr)) return hr;
        slot = std::move(found);
    }
    *info = slot.Get();
    (*info)->AddRef();
    return S_OK;
}

// References already handed out stay valid, as each caller owns its own. A later GetDualTypeInfo
// fills the slots afresh.
void ReleaseTypeInfoCache() {
    TypeInfoCache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    for (ComPtr<ITypeInfo>& view : cache.views) view = nullptr;
}

}  // namespace corvane
