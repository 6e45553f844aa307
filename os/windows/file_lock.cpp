// Lock files on Windows: the file is opened for deletion on close and locked with
// LockFileEx. While a holder has it open, another opens it too (the sharing allows it)
// and finds the lock taken; once the holder closes it, the name is pending deletion and
// refuses new opens until the last handle goes, which reads as busy.
// clang-format off
#include "os/file_lock.h"
#include "os/windows/text.h"
#include <windows.h>
// clang-format on

namespace corvane {

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (!Held()) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_.native_));
    handle_.native_ = FileHandle::kClosed;
}

LockAttempt TryLockFile(const std::string& lockPath, FileLock& lock, FileError& error) {
    lock.Release();
    const HANDLE file =
        ::CreateFileW(windows::Wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            return LockAttempt::kBusy;
        error.exists = false;
        error.text =
            "cannot open the lock file " + lockPath + ": system error " + std::to_string(code);
        return LockAttempt::kFailed;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        ::CloseHandle(file);
        return LockAttempt::kBusy;
    }
    lock.handle_.native_ = reinterpret_cast<intptr_t>(file);
    lock.path_ = lockPath;
    return LockAttempt::kLocked;
}

}  // namespace corvane
