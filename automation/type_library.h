// The type library CorvaneLib (automation/interfaces.inc): the component's classes and
// dual interfaces, their members in virtual-table order with dispatch identifiers,
// parameter types and directions, flags and help strings. The module publishes it as its
// type-library resource while it is loaded and registers it with the module (see
// module.h); the IDispatch side of the objects is driven by the registered library.
#pragma once

#include "platform/type_info.h"

namespace corvane {

extern const TypeLibDescription kCorvaneTypeLib;

// The type information (the dispatch view) of one of the table's interfaces, taken
// from the registered library at the caller's locale on first use and kept until
// ReleaseTypeInfoCache. TYPE_E_LIBNOTREGISTERED while the library is not registered.
// *info holds a new reference.
HRESULT GetDualTypeInfo(REFIID iid, LCID lcid, ITypeInfo** info);

// Drops the kept type information (when the module unloads).
void ReleaseTypeInfoCache();

}  // namespace corvane
