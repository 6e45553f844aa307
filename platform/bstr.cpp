// BSTR storage: one platform-heap block of [uint32 byte count][characters][NUL]. The
// count is read and written with memcpy so that no aligned access to the prefix is
// assumed; the characters start 4 bytes into a block aligned for any scalar.
#include "platform/bstr.h"

#include <cstdint>
#include <cstring>

#include "os/heap.h"

namespace corvane {

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// The longest string whose byte count fits the 32-bit prefix.
constexpr UINT kMaxLength = 0x7FFFFFFFU;

uint8_t* BlockOf(BSTR text) {
    return reinterpret_cast<uint8_t*>(text) - kPrefixBytes;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* source, UINT length) {
    if (length > kMaxLength) return nullptr;
    const size_t textBytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    auto* block =
        static_cast<uint8_t*>(PlatformAllocate(kPrefixBytes + textBytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;

    const auto byteCount = static_cast<uint32_t>(textBytes);
    std::memcpy(block, &byteCount, kPrefixBytes);
    auto* text = reinterpret_cast<BSTR>(block + kPrefixBytes);
    if (source != nullptr)
        std::memcpy(text, source, textBytes);
    else
        std::memset(text, 0, textBytes);
    text[length] = u'\0';
    return text;
}

BSTR SysAllocString(const OLECHAR* source) {
    if (source == nullptr) return nullptr;
    const size_t length = std::u16string_view(source).size();
    if (length > kMaxLength) return nullptr;
    return SysAllocStringLen(source, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) PlatformFree(BlockOf(text));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t byteCount = 0;
    std::memcpy(&byteCount, BlockOf(text), kPrefixBytes);
    return static_cast<UINT>(byteCount / sizeof(OLECHAR));
}

}  // namespace corvane
