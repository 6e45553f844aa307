// The Python extension's view of the component: it reaches the module only as any client
// does (as the tool in cli/ does): it opens the module file, registers it when the class
// registry does not name it yet, and creates archives by programmatic identifier through
// the module's class object. Nothing here knows Python; binding.cpp turns what these
// functions give and throw into Python objects and exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/interfaces.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane::python {

// A failed call: the component's message (its error object's description) and the
// HRESULT it returned.
struct ComponentError {
    HRESULT code;
    std::string message;
};

// A new, empty archive object; throws ComponentError when the module cannot be found or
// gives none.
ComPtr<ILHAArchive> NewArchive();

// Throws ComponentError with the calling thread's error object (taken) when hr failed.
void Check(HRESULT hr);

// The message of the calling thread's error object (taken), or a text built from hr.
std::string TakeErrorDescription(HRESULT hr);

// Conversions of property values.
std::optional<int64_t> IntegerOf(const VARIANT& value);  // VT_I4, VT_R8 (whole), VT_BOOL
std::u16string TextOf(const VARIANT& value);             // VT_BSTR, else empty
Variant TextVariant(std::u16string_view text);
Variant LongVariant(LONG value);
Variant DoubleVariant(double value);

// The bytes of a byte array the component made, locked for the view's lifetime.
class ByteArrayView {
  public:
    explicit ByteArrayView(const VARIANT& value);
    ~ByteArrayView();
    ByteArrayView(const ByteArrayView&) = delete;
    ByteArrayView& operator=(const ByteArrayView&) = delete;
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    SAFEARRAY* array_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A byte array holding a copy of size bytes; throws ComponentError when it cannot be
// made (memory, or more bytes than one array holds).
Variant ByteArrayOf(const uint8_t* data, size_t size);

}  // namespace corvane::python
