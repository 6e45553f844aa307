// The value a VT_BYREF variant refers to, read as a variant of its own: the one step
// that copying with VariantCopyInd and every conversion share. The platform library's
// own; not part of its interface.
#pragma once

#include "platform/variant.h"

namespace corvane {

// view becomes a VARIANT without VT_BYREF that borrows what src refers to (it owns
// nothing and must not be cleared); a source without VT_BYREF is copied as it is.
// E_INVALIDARG for a null reference or a VT_BYREF | VT_VARIANT referring to another
// VT_BYREF variant, DISP_E_BADVARTYPE for an invalid type.
HRESULT DereferenceVariant(const VARIANT& src, VARIANT& view);

}  // namespace corvane
