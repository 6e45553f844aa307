// The component's dual interfaces (automation/interfaces.inc), in virtual-table order
// after their base. Property gets and puts carry the get_ and put_ prefixes of the
// platform's convention; every member returns an HRESULT.
#pragma once

#include "automation/identifiers.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane {

// clang-format off
#define CORVANE_CPP_VARIANT_PTR VARIANT*
#define CORVANE_CPP_LONG LONG
#define CORVANE_CPP_UNKNOWN_PTR_PTR IUnknown**
#define CORVANE_PARAM(direction, type, name) CORVANE_CPP_##type name
#define CORVANE_INTERFACE(name, base, iid, help) \
    class name : public base {                   \
      public:
#define CORVANE_METHOD(interface, name, dispid, flags, help, ...) \
    virtual HRESULT CORVANE_STDCALL name(__VA_ARGS__) = 0;
#define CORVANE_PROPGET(interface, name, dispid, flags, help, ...) \
    virtual HRESULT CORVANE_STDCALL get_##name(__VA_ARGS__) = 0;
#define CORVANE_PROPPUT(interface, name, dispid, flags, help, ...) \
    virtual HRESULT CORVANE_STDCALL put_##name(__VA_ARGS__) = 0;
#define CORVANE_END_INTERFACE(name) \
  protected:                        \
    ~name() = default;              \
    };
#include "automation/interfaces.inc"
#undef CORVANE_CPP_VARIANT_PTR
#undef CORVANE_CPP_LONG
#undef CORVANE_CPP_UNKNOWN_PTR_PTR
// clang-format on

}  // namespace corvane
