// The module that holds an address, asked of the system without taking a use of it, and
// its file name in UTF-8.
// clang-format off
// The platform's name first: the system's headers then define GetModuleFileName as a
// macro.
#include "os/module_file.h"
#include "os/windows/text.h"
#include <windows.h>
#undef GetModuleFileName
// clang-format on

namespace corvane {

std::string GetModuleFileName(const void* address) {
    ::HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH * 4);
    return windows::Utf8(std::wstring_view(path, length));
}

}  // namespace corvane
