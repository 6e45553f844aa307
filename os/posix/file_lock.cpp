// Lock files over flock(2): the lock belongs to the open file, so it goes with the
// descriptor (and with the process, however it ends), and a killed writer never leaves
// the archive locked. An interrupt removes the lock file too (os/posix/signal_cleanup.h);
// one left by a kill is simply locked and removed by the next writer.
#include "os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/posix/signal_cleanup.h"

namespace corvane {

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (!Held()) return;
    // Removed while still held, so a writer that opens the name now gets a new file and
    // one that already waits on the old one finds it gone once it has the lock.
    // Forgotten first: once unlinked, the name may be another writer's new lock file.
    ForgetOnSignal(signalSlot_);
    signalSlot_ = -1;
    unlink(path_.c_str());
    close(static_cast<int>(handle_.native_));
    handle_.native_ = FileHandle::kClosed;
}

LockAttempt TryLockFile(const std::string& lockPath, FileLock& lock, FileError& error) {
    lock.Release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Someone else's lock file in a folder we may write: locking needs no write access.
        if (fd < 0 && errno == EACCES)
            fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error.exists = false;
            error.text =
                std::string("cannot open the lock file ") + lockPath + ": " + std::strerror(errno);
            return LockAttempt::kFailed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            close(fd);
            if (why == EWOULDBLOCK || why == EINTR) return LockAttempt::kBusy;
            error.exists = false;
            error.text = std::string("cannot lock ") + lockPath + ": " + std::strerror(why);
            return LockAttempt::kFailed;
        }
        struct stat locked {
        }, named{};
        if (fstat(fd, &locked) == 0 && lstat(lockPath.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            lock.handle_.native_ = fd;
            lock.path_ = lockPath;
            lock.signalSlot_ = RemoveOnSignal(lockPath);
            return LockAttempt::kLocked;
        }
        close(fd);  // its holder removed it after we opened it: the name has a new file
    }
    return LockAttempt::kBusy;
}

}  // namespace corvane
