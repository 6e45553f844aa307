// Entry metadata on Windows: the attributes, size and write time of a name. Windows keeps
// no POSIX mode or ids, so those are absent; a reparse point (a symbolic link, a
// junction) is reported as neither file nor folder, so a walk never enters one.
// clang-format off
#include "os/file_metadata.h"
#include "os/windows/text.h"
#include <windows.h>
// clang-format on

#include <algorithm>

namespace corvane {

namespace {

bool Failed(FileError& error) {
    const DWORD code = ::GetLastError();
    error.exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error.text = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? "No such file or directory"
                     : "system error " + std::to_string(code);
    return false;
}

// 100-nanosecond intervals since 1601 to seconds since 1970.
int64_t UnixSeconds(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

}  // namespace

bool ReadEntryMetadata(const std::string& path, EntryMetadata& entry, FileError& error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(windows::Wide(path).c_str(), GetFileExInfoStandard, &data))
        return Failed(error);
    entry = {};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        entry.type = EntryType::kOther;
    else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        entry.type = EntryType::kFolder;
    else
        entry.type = EntryType::kFile;
    entry.size = entry.type == EntryType::kFile
                     ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
                     : 0;
    entry.modified = UnixSeconds(data.ftLastWriteTime);
    return true;
}

bool ListFolderNames(const std::string& path, std::vector<std::string>& names, FileError& error) {
    names.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(windows::Wide(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return Failed(error);
    do {
        const std::string name = windows::Utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!complete) return Failed(error);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace corvane
