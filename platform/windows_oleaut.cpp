// On Windows the automation types are the system's: strings, variants, safe arrays,
// error objects and dates come from oleaut32, so that a script host can own, free and
// coerce everything the component hands out. The platform's declarations have the
// system's layouts (checked below); each function here hands its call to oleaut32.
// clang-format off
// The platform's names first: the system's headers then define macros of the same
// names (S_OK, TRUE, STDAPI), which must not reach them.
#include "platform/bstr.h"
#include "platform/error_info.h"
#include "platform/ole_date.h"
#include "platform/safearray.h"
#include "platform/type_info.h"
#include "platform/variant.h"
#include <cstddef>
#undef STDAPI
#include <windows.h>
#include <oleauto.h>
// clang-format on

namespace corvane {
namespace {

static_assert(sizeof(corvane::VARIANT) == sizeof(::VARIANT));
static_assert(offsetof(corvane::VARIANT, bstrVal) == offsetof(::VARIANT, bstrVal));
static_assert(sizeof(corvane::SAFEARRAY) == sizeof(::SAFEARRAY));
static_assert(offsetof(corvane::SAFEARRAY, cLocks) == offsetof(::SAFEARRAY, cLocks));
static_assert(offsetof(corvane::SAFEARRAY, pvData) == offsetof(::SAFEARRAY, pvData));
static_assert(offsetof(corvane::SAFEARRAY, rgsabound) == offsetof(::SAFEARRAY, rgsabound));
static_assert(sizeof(corvane::DECIMAL) == sizeof(::DECIMAL));
static_assert(sizeof(corvane::SYSTEMTIME) == sizeof(::SYSTEMTIME));
static_assert(sizeof(corvane::GUID) == sizeof(::GUID));
static_assert(sizeof(OLECHAR) == sizeof(::OLECHAR));
// The component's own type information is handed to the system's clients as theirs.
static_assert(sizeof(corvane::FUNCDESC) == sizeof(::FUNCDESC));
static_assert(offsetof(corvane::FUNCDESC, oVft) == offsetof(::FUNCDESC, oVft));
static_assert(offsetof(corvane::FUNCDESC, wFuncFlags) == offsetof(::FUNCDESC, wFuncFlags));
static_assert(sizeof(corvane::ELEMDESC) == sizeof(::ELEMDESC));
static_assert(sizeof(corvane::TYPEATTR) == sizeof(::TYPEATTR));
static_assert(offsetof(corvane::TYPEATTR, wTypeFlags) == offsetof(::TYPEATTR, wTypeFlags));
static_assert(sizeof(corvane::TLIBATTR) == sizeof(::TLIBATTR));
static_assert(sizeof(corvane::DISPPARAMS) == sizeof(::DISPPARAMS));
static_assert(sizeof(corvane::EXCEPINFO) == sizeof(::EXCEPINFO));
static_assert(offsetof(corvane::EXCEPINFO, scode) == offsetof(::EXCEPINFO, scode));

::VARIANT* System(corvane::VARIANT* value) {
    return reinterpret_cast<::VARIANT*>(value);
}
// The system's declarations take no const source.
::VARIANT* System(const corvane::VARIANT* value) {
    return const_cast<::VARIANT*>(reinterpret_cast<const ::VARIANT*>(value));
}
::SAFEARRAY* System(corvane::SAFEARRAY* array) {
    return reinterpret_cast<::SAFEARRAY*>(array);
}
corvane::SAFEARRAY* Own(::SAFEARRAY* array) {
    return reinterpret_cast<corvane::SAFEARRAY*>(array);
}
const ::OLECHAR* System(const OLECHAR* text) {
    return reinterpret_cast<const ::OLECHAR*>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* source) {
    return reinterpret_cast<BSTR>(::SysAllocString(System(source)));
}
BSTR SysAllocStringLen(const OLECHAR* source, UINT length) {
    return reinterpret_cast<BSTR>(::SysAllocStringLen(System(source), length));
}
void SysFreeString(BSTR text) {
    ::SysFreeString(reinterpret_cast<::BSTR>(text));
}
UINT SysStringLen(BSTR text) {
    return ::SysStringLen(reinterpret_cast<::BSTR>(text));
}

void VariantInit(VARIANT* value) {
    ::VariantInit(System(value));
}
HRESULT VariantClear(VARIANT* value) {
    return ::VariantClear(System(value));
}
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    return ::VariantCopy(System(dest), System(src));
}
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    return ::VariantCopyInd(System(dest), System(src));
}
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return ::VariantChangeType(System(dest), System(src), flags, vt);
}
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    return Own(::SafeArrayCreate(vt, cDims, reinterpret_cast<::SAFEARRAYBOUND*>(rgsabound)));
}
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    return Own(::SafeArrayCreateVector(vt, lLbound, cElements));
}
// The system has no array left unfilled: its zero-filled one serves.
SAFEARRAY* SafeArrayCreateBytesToFill(LONG lLbound, ULONG cElements) {
    return SafeArrayCreateVector(VT_UI1, lLbound, cElements);
}
HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    return ::SafeArrayDestroy(System(array));
}
HRESULT SafeArrayLock(SAFEARRAY* array) {
    return ::SafeArrayLock(System(array));
}
HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    return ::SafeArrayUnlock(System(array));
}
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    return ::SafeArrayAccessData(System(array), data);
}
HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return ::SafeArrayUnaccessData(System(array));
}
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT nDim, LONG* bound) {
    ::LONG value = 0;
    const HRESULT hr = ::SafeArrayGetLBound(System(array), nDim, &value);
    if (SUCCEEDED(hr) && bound != nullptr) *bound = value;
    return bound == nullptr ? E_INVALIDARG : hr;
}
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT nDim, LONG* bound) {
    ::LONG value = 0;
    const HRESULT hr = ::SafeArrayGetUBound(System(array), nDim, &value);
    if (SUCCEEDED(hr) && bound != nullptr) *bound = value;
    return bound == nullptr ? E_INVALIDARG : hr;
}
UINT SafeArrayGetDim(SAFEARRAY* array) {
    return ::SafeArrayGetDim(System(array));
}
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    return ::SafeArrayGetVartype(System(array), vt);
}
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    return ::SafeArrayCopy(System(source), reinterpret_cast<::SAFEARRAY**>(copy));
}
SafeArrayData::SafeArrayData(SAFEARRAY* array) noexcept
    : array_(array), result_(SafeArrayAccessData(array, &data_)) {
    if (FAILED(result_)) data_ = nullptr;
}
SafeArrayData::~SafeArrayData() {
    if (SUCCEEDED(result_)) SafeArrayUnaccessData(array_);
}

// The interfaces keep the system's method order, so the system's objects serve them.
HRESULT CreateErrorInfo(ICreateErrorInfo** result) {
    return ::CreateErrorInfo(reinterpret_cast<::ICreateErrorInfo**>(result));
}
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    return ::SetErrorInfo(reserved, reinterpret_cast<::IErrorInfo*>(info));
}
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    return ::GetErrorInfo(reserved, reinterpret_cast<::IErrorInfo**>(info));
}

// The system's standard library: the component's own type information names its
// IDispatch as the base of the component's interfaces.
HRESULT LoadStdOleTypeLib(ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    return ::LoadRegTypeLib(reinterpret_cast<const ::GUID&>(IID_StdOle), 2, 0, 0,
                            reinterpret_cast<::ITypeLib**>(lib));
}

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
    return ::SystemTimeToVariantTime(
        const_cast<::SYSTEMTIME*>(reinterpret_cast<const ::SYSTEMTIME*>(time)), date);
}
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
    return ::VariantTimeToSystemTime(date, reinterpret_cast<::SYSTEMTIME*>(time));
}

}  // namespace corvane
