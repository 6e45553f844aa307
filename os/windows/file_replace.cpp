// Archive files written whole, over Win32 calls. The temporary beside the archive is
// named for the writing process (NAME.corvane-PID.tmp); one whose process cannot be
// opened any more was left by a writer that was killed. Windows has no symbolic-link
// chains a program meets by accident here: a name is written where it stands, and only a
// device is written straight through.
// clang-format off
#include "os/file_replace.h"
#include "os/file_system.h"
#include "os/windows/text.h"
#include <windows.h>
// clang-format on

#include <csignal>
#include <cwchar>
#include <string_view>

namespace corvane {

namespace {

using windows::Wide;

constexpr std::wstring_view kTemporaryInfix = L".corvane-";
constexpr std::wstring_view kTemporarySuffix = L".tmp";

// Reads the last error itself, so it has to be called straight after the Win32 call that failed,
// before anything else can change that value.
std::string SystemError(const char* what) {
    return std::string(what) + ": system error " + std::to_string(::GetLastError());
}

// The temporary file being written, for the interrupt handler; empty when none.
wchar_t pendingPath[32768];
// A sig_atomic_t, because the handler may read it between any two steps of the normal code. It is
// nonzero only while pendingPath holds a complete path.
volatile std::sig_atomic_t pendingSet = 0;

void RemovePendingAndRaise(int signal) {
    if (pendingSet) ::DeleteFileW(pendingPath);
    // The default action is put back before the signal is raised again, so the process ends as
    // that signal normally ends it and this handler is not entered twice.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Ties the temporary file's name to a scope: unless Keep is called, leaving the scope deletes the
// file. The path and flag are shared globals, so only one PendingFile may exist at a time.
class PendingFile {
  public:
    explicit PendingFile(const std::wstring& path) {
        // At most 32767 characters are copied. The static buffer starts zeroed and its last
        // element is never written, so the path stays terminated.
        std::wcsncpy(pendingPath, path.c_str(), sizeof pendingPath / sizeof pendingPath[0] - 1);
        // Set after the copy and before the handlers are installed, so a handler never sees the
        // flag with a half-written path.
        pendingSet = 1;
        for (size_t i = 0; i < kSignalCount; ++i)
            previous_[i] = std::signal(kSignals[i], RemovePendingAndRaise);
    }
    ~PendingFile() {
        // The temporary is opened with no sharing, so its handle must be closed before this runs
        // or the deletion is refused.
        if (!kept_) ::DeleteFileW(pendingPath);
        pendingSet = 0;
        for (size_t i = 0; i < kSignalCount; ++i) std::signal(kSignals[i], previous_[i]);
    }
    // Called once the temporary has been renamed. The destructor then deletes nothing but still
    // puts the earlier signal handlers back.
    void Keep() {
        kept_ = true;
        pendingSet = 0;
    }

  private:
    void (*previous_[kSignalCount])(int) = {};
    bool kept_ = false;
};

// Leans towards "running" in doubt, since a false answer lets the caller delete that process's
// file.
bool ProcessRuns(DWORD id) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    // ERROR_INVALID_PARAMETER is how OpenProcess reports an id that no process has. Any other
    // failure, such as access denied, means that the process is there.
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    // A process that has ended can still be opened while someone holds a handle to it. Its handle
    // is then signalled, so a zero wait returns at once instead of timing out.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

size_t LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

}  // namespace

// Never fails: the target is the path as given, and attributes that cannot be read count as a
// missing file.
bool ResolveWriteTarget(const std::string& path, std::string& target, WriteTargetKind& kind,
                        std::string&) {
    target = path;
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        kind = WriteTargetKind::kMissing;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        kind = WriteTargetKind::kFolder;
    else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        kind = WriteTargetKind::kOther;
    else
        kind = WriteTargetKind::kRegular;
    return true;
}

// Takes the digits between prefix and suffix as a process id. For a.zip, the name
// a.zip.corvane-1234.tmp has 22 characters: 14 of prefix, 4 of suffix, and the 4 between them give
// 1234.
void RemoveStaleTemporaries(const std::string& target) {
    const std::wstring wide = Wide(target);
    const size_t separator = LastSeparator(wide);
    const std::wstring folder = separator == std::wstring::npos ? L"." : wide.substr(0, separator);
    const std::wstring prefix =
        (separator == std::wstring::npos ? wide : wide.substr(separator + 1)) +
        std::wstring(kTemporaryInfix);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name = found.cFileName;
        // The search ignores case and may match short names too, so the name is compared again
        // exactly. The length test guarantees at least one digit.
        if (name.size() <= prefix.size() + kTemporarySuffix.size() ||
            name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
            continue;
        const std::wstring_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
        // Nine digits at most keep the value within a DWORD, so stoul cannot throw. Longer numbers
        // are left alone.
        if (digits.size() > 9 || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
            continue;
        const DWORD id = static_cast<DWORD>(std::stoul(std::wstring(digits)));
        // A file with this process's own number counts as stale, so this must not run while
        // ReplaceFileContents is at work.
        if (id == ::GetCurrentProcessId() || !ProcessRuns(id))
            ::DeleteFileW((folder + L"\\" + std::wstring(name)).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Writes and flushes a temporary in the target's folder, then renames it over the target. Until
// that rename the old contents stay untouched, and every failure after the temporary is made
// leaves through PendingFile, which deletes it.
bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, size_t count,
                         std::string& error) {
    const std::wstring target = Wide(path);
    // The added name needs at most 9 + 10 + 4 = 23 characters (infix, process id, suffix), so a
    // margin of 32 also covers the terminator.
    if (target.size() + 32 >= sizeof pendingPath / sizeof pendingPath[0]) {
        error = "path too long";
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        error = "not a regular file";
        return false;
    }

    const std::wstring temporary = target + std::wstring(kTemporaryInfix) +
                                   std::to_wstring(::GetCurrentProcessId()) +
                                   std::wstring(kTemporarySuffix);
    ::DeleteFileW(temporary.c_str());  // one of this process's number is left from a dead one
    FileHandle file;
    const HANDLE created =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        error = SystemError("cannot create a temporary file beside it");
        return false;
    }
    file.native_ = reinterpret_cast<intptr_t>(created);
    // Made only after the creation succeeded, so a failed CREATE_NEW never leads to deleting a
    // file that this call did not make.
    PendingFile pending(temporary);
    FileError failure;
    bool written = WriteToFile(file, bytes, count, failure);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (written && !::FlushFileBuffers(created)) {
        written = false;
        failure.text = "system error " + std::to_string(::GetLastError());
    }
    FileError closing;
    // CloseFile stands first in the condition so that the handle is closed even after a failed
    // write. Its error is reported only when nothing failed earlier.
    if (!CloseFile(file, closing) && written) {
        written = false;
        failure = closing;
    }
    if (!written) {
        error = "cannot write: " + failure.text;
        return false;
    }
    if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = SystemError("cannot replace");
        return false;
    }
    pending.Keep();
    return true;
}

bool WriteThroughStandardOutput(const uint8_t* bytes, size_t count, std::string& error) {
    FileError failure;
    if (WriteStandardOutput(bytes, count, failure)) return true;
    error = "cannot write to standard output: " + failure.text;
    return false;
}

// Opens what exists without truncating or replacing it, and the bytes go straight in from the
// start.
bool WriteThrough(const std::string& path, const uint8_t* bytes, size_t count, std::string& error) {
    const HANDLE opened =
        ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        error = SystemError("cannot open");
        return false;
    }
    FileHandle file;
    file.native_ = reinterpret_cast<intptr_t>(opened);
    FileError failure;
    // When the write fails CloseFile is skipped, and the destructor of file closes the handle.
    if (!WriteToFile(file, bytes, count, failure) || !CloseFile(file, failure)) {
        error = "cannot write: " + failure.text;
        return false;
    }
    return true;
}

}  // namespace corvane
