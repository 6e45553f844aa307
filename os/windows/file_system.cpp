// The tool's files and folders over Win32 handles. Windows has no calls relative to a
// folder handle, so a folder handle is held open without FILE_SHARE_DELETE: while it is
// held, the folder can be neither renamed nor removed, and the full path of a name below
// it (kept in the handle, in the \\?\ form, which the system takes literally: no device
// names, no "." or "..", no "/") names that folder. Every folder below the output folder
// is opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a reparse point
// (symbolic link, junction, mount point), and files are created with CREATE_NEW, which
// fails on any name that exists, so no link is ever followed below the output folder.
// Member names holding a character Windows reads as a separator, a stream name or a
// wildcard are refused, never reinterpreted.
// clang-format off
#include "os/file_system.h"
#include "os/windows/text.h"
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include <cstdio>
#include <string_view>

namespace corvane {

namespace {

using windows::Utf8;
using windows::Wide;

// Always returns false, so callers can end with "return Failed(error)" or "call || Failed(error)".
// The default argument is evaluated at the call, which captures the code before FormatMessageW can
// change it. Callers that detect a problem themselves pass a code explicitly.
bool Failed(FileError& error, DWORD code = ::GetLastError()) {
    error.exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer, hence the cast. IGNORE_INSERTS leaves marks such as %1 as they are, since no
    // arguments are given.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end in a full stop and a line break. Trimming turns "Access is denied.\r\n"
    // into "Access is denied", which can stand inside a longer message.
    std::wstring_view message(text != nullptr ? text : L"", length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.remove_suffix(1);
    error.text = message.empty() ? "system error " + std::to_string(code) : Utf8(message);
    // Freed only after Utf8 has copied the text, because message points into this buffer.
    if (text != nullptr) ::LocalFree(text);
    return false;
}

HANDLE Native(const FileHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.native_);
}

// Maps INVALID_HANDLE_VALUE to kClosed so that IsOpen tells success from failure. A handle already
// held is overwritten, not closed, so the FileHandle must be closed beforehand. The path is left
// as it was.
void Adopt(FileHandle& handle, HANDLE native) {
    handle.native_ =
        native == INVALID_HANDLE_VALUE ? FileHandle::kClosed : reinterpret_cast<intptr_t>(native);
}

// A name Windows would read as more than one component, a stream or a pattern.
bool IsValidName(std::string_view name) {
    // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 are negative and would
    // count as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    return !name.empty();
}

// The full path of name below folder, or empty (with error) for a name that is refused.
std::wstring Below(const FileHandle& folder, const std::string& name, FileError& error) {
    // An empty result can only mean a refusal, since an accepted name always yields at least the
    // backslash. Callers therefore test just for empty.
    if (!IsValidName(name)) {
        error.exists = false;
        error.text = "not a valid file name on Windows";
        return {};
    }
    // Needs a folder whose path_ was set by OpenFolder or OpenFolderBelow. With \\?\C:\out and
    // a.txt the result is \\?\C:\out\a.txt.
    return Wide(folder.path_) + L"\\" + Wide(name);
}

constexpr DWORD kShareButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// FILE_WRITE_ATTRIBUTES is what SetFileTime requires, so SetModifiedTime works on a folder handle
// as well.
constexpr DWORD kFolderAccess = GENERIC_READ | FILE_WRITE_ATTRIBUTES;

// The \\?\ path of an open folder, as the system resolved it.
bool FinalPath(HANDLE handle, std::string& path, FileError& error) {
    // MAX_PATH is only a first guess, and the loop grows the buffer until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (length == 0) return Failed(error);
        // On success the length excludes the terminator and is below the buffer size; otherwise it
        // is the size needed, terminator included. A path of 300 characters first returns 301, the
        // buffer grows to 302, and the second call returns 300.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    while (buffer.size() > 1 && buffer.back() == L'\\') buffer.pop_back();
    // Trailing backslashes are gone by now, so a drive root reads \\?\C: and Below adds exactly
    // one separator.
    if (buffer.rfind(L"\\\\?\\", 0) != 0) buffer = L"\\\\?\\" + buffer;
    path = Utf8(buffer);
    return true;
}

// FILETIME counts 100 ns from 1601.
FILETIME FileTimeOf(const timespec& time) {
    // The constant is 1970 counted from 1601 in 100 ns ticks. For 1 s and 500 ns the sum is
    // 10000000 + 5 + 116444736000000000 = 116444736010000005; anything finer than 100 ns is
    // dropped.
    const uint64_t ticks =
        static_cast<uint64_t>(time.tv_sec * 10000000LL + time.tv_nsec / 100 + 116444736000000000LL);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

}  // namespace

// A FileHandle owns its handle, so code that only borrows one must set native_ back to kClosed
// before the object goes.
FileHandle::~FileHandle() {
    if (IsOpen()) ::CloseHandle(Native(*this));
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : native_(other.native_), path_(std::move(other.path_)) {
    // The source gives up the handle, so only one of the two objects closes it.
    other.native_ = kClosed;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test, moving an object onto itself would close the handle it is meant to keep.
    if (this != &other) {
        if (IsOpen()) ::CloseHandle(Native(*this));
        native_ = other.native_;
        path_ = std::move(other.path_);
        other.native_ = kClosed;
    }
    return *this;
}

bool OpenFileForReading(const std::string& path, FileHandle& file, FileInfo& info,
                        FileError& error) {
    // Backup semantics open a folder too, so that it can be told apart.
    Adopt(file, ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsOpen()) return Failed(error);
    // Pipes and consoles have no size or attributes to ask for. They succeed with info exactly as
    // the caller passed it in.
    if (::GetFileType(Native(file)) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION status;
    if (!::GetFileInformationByHandle(Native(file), &status)) return Failed(error);
    info.folder = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = (static_cast<uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
    // A size of zero is reported as not known, so such a file has to be read until its end.
    info.sizeKnown = !info.folder && info.size > 0;
    return true;
}

// Reads until count bytes have arrived or the input ends, so a result below count means the end
// was reached. On failure it returns -1, even if some bytes were already stored.
int64_t ReadFromFile(const FileHandle& file, uint8_t* into, uint64_t count, FileError& error) {
    uint64_t done = 0;
    while (done < count) {
        // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 2.5 GiB is
        // asked for as 1, 1 and 0.5.
        const DWORD chunk =
            static_cast<DWORD>(count - done < (1u << 30) ? count - done : (1u << 30));
        DWORD got = 0;
        if (!::ReadFile(Native(file), into + done, chunk, &got, nullptr)) {
            const DWORD code = ::GetLastError();
            // A pipe whose writer has closed it reports a broken pipe. That is the normal end of
            // piped input, not an error.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
            Failed(error, code);
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

// Opens the base folder, creating it when missing. Links are followed here, and FinalPath then
// records where the handle really leads, so later names are built on the resolved folder.
bool OpenFolder(const std::string& path, FileHandle& folder, FileError& error) {
    const std::wstring wide = Wide(path);
    const auto open = [&] {
        Adopt(folder, ::CreateFileW(wide.c_str(), kFolderAccess, kShareButDelete, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    };
    open();
    // ERROR_FILE_NOT_FOUND means that only the last name is missing. With a missing parent the
    // code is ERROR_PATH_NOT_FOUND and nothing is created. If the creation fails, its own error is
    // the one reported.
    if (!folder.IsOpen() && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        ::CreateDirectoryW(wide.c_str(), nullptr))
        open();
    if (!folder.IsOpen()) return Failed(error);
    BY_HANDLE_FILE_INFORMATION status;
    if (!::GetFileInformationByHandle(Native(folder), &status)) return Failed(error);
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Closes the handle so the caller is not left holding a file as a folder. No system call
        // failed here, so the code is given explicitly.
        folder = FileHandle();
        return Failed(error, ERROR_DIRECTORY);
    }
    return FinalPath(Native(folder), folder.path_, error);
}

// Any existing entry counts as success, even a file or a link. OpenFolderBelow is the one that
// tells whether the entry is a real folder.
bool MakeFolderBelow(const FileHandle& folder, const std::string& name, FileError& error) {
    const std::wstring path = Below(folder, name, error);
    if (path.empty()) return false;
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS ||
           Failed(error);
}

bool OpenFolderBelow(const FileHandle& folder, const std::string& name, FileHandle& opened,
                     FileError& error) {
    const std::wstring path = Below(folder, name, error);
    if (path.empty()) return false;
    Adopt(opened,
          ::CreateFileW(path.c_str(), kFolderAccess, kShareButDelete, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.IsOpen()) return Failed(error);
    BY_HANDLE_FILE_INFORMATION status;
    // The attributes come from the open handle rather than from the name, so the entry checked is
    // the very one being held.
    if (!::GetFileInformationByHandle(Native(opened), &status)) return Failed(error);
    const DWORD attributes = status.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        opened = FileHandle();
        return Failed(error, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                 ? ERROR_CANT_ACCESS_FILE
                                 : ERROR_DIRECTORY);
    }
    // Set only after both checks have passed, because further names are built on this path.
    opened.path_ = Utf8(path);
    return true;
}

// Looks at the entry itself without following a link. A name that Below refuses is reported as
// missing.
EntryKind KindBelow(const FileHandle& folder, const std::string& name) {
    FileError ignored;
    const std::wstring path = Below(folder, name, ignored);
    if (path.empty()) return EntryKind::kMissing;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // Only the two "not found" codes mean that the name is free. Other failures, such as
        // access denied, give kOther, so an entry that cannot be examined is not taken for a
        // missing one.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? EntryKind::kMissing
                                                                            : EntryKind::kOther;
    }
    // Tested before the folder attribute, because a junction or a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
    return EntryKind::kFile;
}

bool CreateFileBelow(const FileHandle& folder, const std::string& name, FileHandle& file,
                     FileError& error) {
    const std::wstring path = Below(folder, name, error);
    if (path.empty()) return false;
    // Share mode 0 keeps others from opening the file while it is written. If the name is taken,
    // CREATE_NEW fails with ERROR_FILE_EXISTS and Failed sets error.exists.
    Adopt(file, ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.IsOpen() || Failed(error);
}

// Repeats until every byte is accepted, since one call may take fewer than asked and its count is
// limited to 32 bits. A size of zero succeeds without a call.
bool WriteToFile(const FileHandle& file, const uint8_t* data, size_t size, FileError& error) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!::WriteFile(Native(file), data, chunk, &written, nullptr)) return Failed(error);
        data += written;
        size -= written;
    }
    return true;
}

bool SetModifiedTime(const FileHandle& file, const timespec& modified, FileError& error) {
    const FILETIME time = FileTimeOf(modified);
    // The creation time is left unchanged (null), while the access and write times both get the
    // new value.
    return ::SetFileTime(Native(file), nullptr, &time, &time) || Failed(error);
}

bool CloseFile(FileHandle& file, FileError& error) {
    const HANDLE handle = Native(file);
    // Marked closed before the call, so the destructor does not close the handle a second time
    // even when CloseHandle fails.
    file.native_ = FileHandle::kClosed;
    return ::CloseHandle(handle) || Failed(error);
}

bool RenameBelow(const FileHandle& folder, const std::string& from, const std::string& to,
                 bool replace, FileError& error) {
    const std::wstring source = Below(folder, from, error);
    // An empty source skips the second check, so the error from the first refused name is kept.
    const std::wstring target = source.empty() ? source : Below(folder, to, error);
    if (target.empty()) return false;
    // Without replace, an existing target makes the move fail, and Failed then sets error.exists.
    return ::MoveFileExW(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) ||
           Failed(error);
}

// Best effort: a refused name or a failed deletion is ignored. DeleteFileW does not remove
// folders.
void RemoveBelow(const FileHandle& folder, const std::string& name) {
    FileError ignored;
    const std::wstring path = Below(folder, name, ignored);
    if (!path.empty()) ::DeleteFileW(path.c_str());
}

uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

void UseBinaryStandardStreams() {
    // In text mode the C runtime would write each byte 0x0A as 0x0D 0x0A, which corrupts binary
    // output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // The UTF-16 command line is parsed instead of argv, whose text is in the system's code page
    // and may have lost characters. If parsing fails, argv is used as it is.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

int64_t ReadStandardInput(uint8_t* into, uint64_t count, FileError& error) {
    FileHandle input;
    // The standard handle is only borrowed for ReadFromFile, which bypasses the C runtime and its
    // text mode.
    Adopt(input, ::GetStdHandle(STD_INPUT_HANDLE));
    const int64_t got = ReadFromFile(input, into, count, error);
    input.native_ = FileHandle::kClosed;  // standard input stays open
    return got;
}

bool StandardErrorIsTerminal() {
    return ::GetFileType(::GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

namespace {

// FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
constexpr int64_t kFileTimeToUnixSeconds = 11644473600;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

}  // namespace

// Returns false, leaving seconds untouched, when the system rejects the date or time fields.
bool LocalTimeToUnixTime(const LocalTime& local, int64_t& seconds) {
    ::SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(local.year);
    fields.wMonth = static_cast<WORD>(local.month);
    fields.wDay = static_cast<WORD>(local.day);
    fields.wHour = static_cast<WORD>(local.hour);
    fields.wMinute = static_cast<WORD>(local.minute);
    fields.wSecond = static_cast<WORD>(local.second);
    ::SYSTEMTIME utc{};
    ::FILETIME time{};
    // The null zone means the current one, including its daylight saving rules.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &fields, &utc) ||
        !::SystemTimeToFileTime(&utc, &time))
        return false;
    const int64_t ticks =
        static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    // 1970-01-01 00:00:00 UTC is 116444736000000000 ticks; divided by 10000000 that is
    // 11644473600, and the subtraction leaves 0.
    seconds = ticks / kFileTimeTicksPerSecond - kFileTimeToUnixSeconds;
    return true;
}

bool UnixTimeToLocalTime(int64_t seconds, LocalTime& local) {
    // Times before 1601 would make the sum below negative and wrap in the unsigned cast. Exactly
    // -11644473600 is accepted and gives 0 ticks.
    if (seconds < -kFileTimeToUnixSeconds) return false;
    const uint64_t ticks =
        static_cast<uint64_t>(seconds + kFileTimeToUnixSeconds) * kFileTimeTicksPerSecond;
    const ::FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SYSTEMTIME utc{}, fields{};
    if (!::FileTimeToSystemTime(&time, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &fields))
        return false;
    local = {fields.wYear, fields.wMonth,  fields.wDay,
             fields.wHour, fields.wMinute, fields.wSecond};
    return true;
}

bool WriteStandardOutput(const uint8_t* data, size_t size, FileError& error) {
    // Text still buffered in stdout has to go out first, because the write below uses the handle
    // directly and would otherwise overtake it.
    std::fflush(stdout);
    FileHandle output;
    Adopt(output, ::GetStdHandle(STD_OUTPUT_HANDLE));
    const bool written = WriteToFile(output, data, size, error);
    output.native_ = FileHandle::kClosed;  // standard output stays open
    return written;
}

}  // namespace corvane
