// BSTR, the automation string: 16-bit characters preceded by a 32-bit count of their
// bytes and followed by a 16-bit NUL that the count does not include. The BSTR points at
// the first character, so it reads as a C string too, but its length is the prefix:
// it may hold embedded NULs. A null BSTR is the empty string.
//
// BStr owns one BSTR and frees it on destruction.
#pragma once

#include <memory>
#include <string_view>

#include "platform/scalar_types.h"

namespace corvane {

// Copy of a NUL-terminated string; null for a null source or when memory runs out.
BSTR SysAllocString(const OLECHAR* source);

// String of `length` characters copied from source, or zero characters when source is
// null. Null when memory runs out or when length * 2 does not fit the 32-bit prefix.
BSTR SysAllocStringLen(const OLECHAR* source, UINT length);

// Frees a string from SysAllocString*; null is ignored.
void SysFreeString(BSTR text);

// Characters in the string (from the prefix, embedded NULs included); 0 for null.
UINT SysStringLen(BSTR text);

class BStr {
  public:
    BStr() noexcept = default;
    // Takes ownership of a string made by SysAllocString*.
    explicit BStr(BSTR owned) noexcept : text_(owned) {}
    ~BStr() { SysFreeString(text_); }

    BStr(BStr&& other) noexcept : text_(other.Detach()) {}
    BStr& operator=(BStr&& other) noexcept {
        if (this != std::addressof(other)) Attach(other.Detach());
        return *this;
    }
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;

    // A new string holding a copy of text; Get() is null when memory runs out.
    static BStr Copy(std::u16string_view text) {
        return BStr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    }

    BSTR Get() const noexcept { return text_; }
    UINT Length() const noexcept { return SysStringLen(text_); }
    std::u16string_view View() const noexcept {
        return text_ == nullptr ? std::u16string_view() : std::u16string_view(text_, Length());
    }

    // Frees the string; the object is empty afterwards.
    void Release() noexcept {
        SysFreeString(text_);
        text_ = nullptr;
    }
    // Frees the current string and takes ownership of another.
    void Attach(BSTR owned) noexcept {
        if (owned == text_) return;
        SysFreeString(text_);
        text_ = owned;
    }
    // Gives up ownership: the caller frees the returned string.
    [[nodiscard]] BSTR Detach() noexcept {
        BSTR text = text_;
        text_ = nullptr;
        return text;
    }
    // For out parameters: frees the current string and hands out the slot.
    BSTR* operator&() noexcept {
        Release();
        return &text_;
    }

  private:
    BSTR text_ = nullptr;
};

}  // namespace corvane
