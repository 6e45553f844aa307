// Modes, owners and links over Win32 calls. A folder handle's path (os/file_system.h)
// names the folder for as long as the handle is held, so a name below it is reached by
// that path. A link is created with CreateSymbolicLinkW, unprivileged where developer
// mode allows it; it is dated through a handle opened with FILE_FLAG_OPEN_REPARSE_POINT,
// which is the link itself.
// clang-format off
#include "os/file_attributes.h"
#include "os/windows/text.h"
#include <windows.h>
// clang-format on

#include <string_view>

namespace corvane {

namespace {

using windows::Utf8;
using windows::Wide;

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

bool Failed(FileError& error, DWORD code = ::GetLastError()) {
    error.exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error.text = "system error " + std::to_string(code);
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text != nullptr ? text : L"", length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.remove_suffix(1);
    if (!message.empty()) error.text = Utf8(message);
    if (text != nullptr) ::LocalFree(text);
    return false;
}

HANDLE Native(const FileHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.native_);
}

// The full path of name below folder; the name was checked by the call that created it.
std::wstring Below(const FileHandle& folder, const std::string& name) {
    return Wide(folder.path_) + L"\\" + Wide(name);
}

FILETIME FileTimeOf(const timespec& time) {
    const uint64_t ticks =
        static_cast<uint64_t>(time.tv_sec * 10000000LL + time.tv_nsec / 100 + 116444736000000000LL);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

}  // namespace

bool SetFileMode(const FileHandle& file, uint32_t mode, FileError& error) {
    // A handle opened for writing alone may not read attributes: it is a new file, whose
    // attributes are the normal ones. Times left 0 are not changed.
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(Native(file), FileBasicInfo, &info, sizeof info)) {
        info = FILE_BASIC_INFO{};
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    const DWORD readOnly = (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
    const DWORD attributes =
        (info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL)) |
        readOnly;
    if (attributes == info.FileAttributes) return true;
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(Native(file), FileBasicInfo, &info, sizeof info) ||
           Failed(error);
}

bool SetFileOwner(const FileHandle&, const std::string&, uint32_t, const std::string&, uint32_t,
                  FileError&) {
    return true;  // Unix ids mean nothing here
}

bool CreateLinkBelow(const FileHandle& folder, const std::string& name,
                     const std::string& target, LinkError& error) {
    std::wstring to = Wide(target);
    for (wchar_t& c : to)
        if (c == L'/') c = L'\\';
    const bool folderLink = !to.empty() && to.back() == L'\\';
    const DWORD flags = (folderLink ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    const std::wstring path = Below(folder, name);
    if (::CreateSymbolicLinkW(path.c_str(), to.c_str(), flags)) {
        // Some implementations (Wine's) report success and make nothing.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
        error.linkRefused = true;
        error.exists = false;
        error.text = "the system made no link";
        return false;
    }
    const DWORD code = ::GetLastError();
    error.linkRefused = code == ERROR_PRIVILEGE_NOT_HELD || code == ERROR_INVALID_PARAMETER;
    return Failed(error, code);
}

bool SetLinkTimeBelow(const FileHandle& folder, const std::string& name,
                      const timespec& modified, FileError& error) {
    const std::wstring path = Below(folder, name);
    const HANDLE link = ::CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return Failed(error);
    const FILETIME time = FileTimeOf(modified);
    const bool set = ::SetFileTime(link, nullptr, &time, &time) != 0;
    const DWORD code = ::GetLastError();
    ::CloseHandle(link);
    return set || Failed(error, code);
}

bool SetLinkOwnerBelow(const FileHandle&, const std::string&, const std::string&, uint32_t,
                       const std::string&, uint32_t, FileError&) {
    return true;
}

bool RemoveEntryBelow(const FileHandle& folder, const std::string& name, FileError& error) {
    const std::wstring path = Below(folder, name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A link to a folder is removed as a folder; the folder it names is untouched.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ::RemoveDirectoryW(path.c_str()) || Failed(error);
    return ::DeleteFileW(path.c_str()) || Failed(error);
}

uint32_t CurrentUmask() {
    return 0;
}

bool RunningAsSuperuser() {
    return false;
}

}  // namespace corvane
