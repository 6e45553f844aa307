// A stream as the stream members take it: a variant holding an object (VT_UNKNOWN or
// VT_DISPATCH, as a script passes one; by reference too, or inside a VARIANT by
// reference) asked for ISequentialStream or IStream. A host's stream object under
// Windows answers the system's identifiers, which are these.
#pragma once

#include "platform/stream.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane {

// The object the argument holds, asked for iid (IID_ISequentialStream or IID_IStream)
// into *stream (a new reference). DISP_E_TYPEMISMATCH when it holds no object,
// E_NOINTERFACE when the object is no such stream.
HRESULT StreamArgument(const VARIANT* argument, REFIID iid, void** stream);

// The object's identity (its IUnknown), for telling whether two streams are one.
ComPtr<IUnknown> IdentityOf(IUnknown* object);

}  // namespace corvane
