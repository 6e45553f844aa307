// Advisory locks that let writers of one archive take turns: a writer holds the lock on a
// lock file beside the archive from before it reads the archive until after it has
// renamed the new one into place. The lock file is removed when the lock is released; a
// writer that locked a lock file which its holder removed meanwhile sees the name no
// longer leading to what it locked, and tries again, so two writers never hold locks on
// two files of one name. The locks are advisory: only writers that take them take turns.
#pragma once

#include <string>

#include "os/file_system.h"

namespace corvane {

// A held lock; releases (and removes its lock file) when destroyed.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return handle_.IsOpen(); }
    // Removes the lock file and gives up the lock.
    void Release();

    FileHandle handle_;
    std::string path_;
    int signalSlot_ = -1;  // POSIX: the lock file is removed on a signal that ends the process
};

enum class LockAttempt { kLocked, kBusy, kFailed };

// Takes the lock on the file at lockPath (created when missing) without waiting: kBusy
// when another holds it, kFailed (error set) when the file cannot be made or locked.
LockAttempt TryLockFile(const std::string& lockPath, FileLock& lock, FileError& error);

}  // namespace corvane
