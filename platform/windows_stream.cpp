// On Windows the streams are the system's: a file's from the shell (SHCreateStreamOnFileEx),
// memory's from ole32 (CreateStreamOnHGlobal). The platform's declarations have the
// system's layouts (checked below), so the system's objects are handed out as they are.
// clang-format off
// The platform's names first: the system's headers then define macros of the same
// names (S_OK, TRUE, STDAPI), which must not reach them.
#include "platform/stream.h"
#include <cstddef>
#include <string>
#include "os/windows/text.h"
#undef STDAPI
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
// clang-format on

namespace corvane {
namespace {

static_assert(sizeof(corvane::STATSTG) == sizeof(::STATSTG));
static_assert(offsetof(corvane::STATSTG, cbSize) == offsetof(::STATSTG, cbSize));
static_assert(offsetof(corvane::STATSTG, clsid) == offsetof(::STATSTG, clsid));
static_assert(sizeof(corvane::LARGE_INTEGER) == sizeof(::LARGE_INTEGER));
static_assert(sizeof(corvane::ULARGE_INTEGER) == sizeof(::ULARGE_INTEGER));
// The access modes are the system's values (platform/stream.h), passed on unchanged.
static_assert(STGM_READWRITE == 2 && STGM_CREATE == 0x1000);

}  // namespace

HRESULT CreateStreamOnFile(std::string_view path, DWORD mode, IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    std::wstring wide;
    try {
        wide = windows::Wide(path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    ::IStream* made = nullptr;
    // Shared for reading, as the platform's own streams leave a file to others.
    const ::HRESULT hr =
        ::SHCreateStreamOnFileEx(wide.c_str(), mode | STGM_SHARE_DENY_WRITE, attributes,
                                 (mode & STGM_CREATE) != 0 ? TRUE : FALSE, nullptr, &made);
    if (FAILED(hr)) {
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
            hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
            return STG_E_FILENOTFOUND;
        if (hr == E_ACCESSDENIED) return STG_E_ACCESSDENIED;
        return static_cast<corvane::HRESULT>(hr);
    }
    *stream = reinterpret_cast<corvane::IStream*>(made);
    return S_OK;
}

HRESULT CreateMemoryStream(IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    ::IStream* made = nullptr;
    const ::HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &made);
    if (FAILED(hr)) return static_cast<corvane::HRESULT>(hr);
    *stream = reinterpret_cast<corvane::IStream*>(made);
    return S_OK;
}

}  // namespace corvane
