// UTF-8 to and from the UTF-16 the Win32 calls take, for the Windows implementations
// (os/windows/ and platform/windows_*.cpp) only.
#pragma once

#include <string>
#include <string_view>

namespace corvane::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace corvane::windows
