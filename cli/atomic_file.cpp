/*
 * Writes the new contents to a temporary file beside the target, flushes it and renames it over
 * the target. Meanwhile a PendingFile keeps the temporary path in static storage, where a signal
 * handler can find and remove it. That state belongs to the whole process, so only one replacement
 * may run at a time.
 */
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/file_descriptor.h"

namespace corvane::cli {

namespace {

// The temporary file being written, for the signal handler; empty when none.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

// Raising the signal again under its default action lets the parent process see that the signal
// ended this one.
void RemovePendingAndRaise(int signal) {
    if (pendingSet) unlink(pendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

class PendingFile {
  public:
    explicit PendingFile(const std::string& path) {
        std::strncpy(pendingPath, path.c_str(), sizeof pendingPath - 1);
        // Path and flag are both set before the first handler is installed, so the handler finds
        // them ready.
        pendingSet = 1;
        for (size_t i = 0; i < kSignalCount; ++i)
            previous_[i] = std::signal(kSignals[i], RemovePendingAndRaise);
    }
    ~PendingFile() {
        if (!kept_) unlink(pendingPath);
        pendingSet = 0;
        for (size_t i = 0; i < kSignalCount; ++i) std::signal(kSignals[i], previous_[i]);
    }
    // For use after the rename, when the temporary name no longer exists and there is nothing to
    // remove.
    void Keep() {
        kept_ = true;
        pendingSet = 0;
    }

  private:
    void (*previous_[kSignalCount])(int) = {};
    bool kept_ = false;
};

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, size_t count,
                         std::string& error) {
    // The suffix takes 7 characters and the terminator 1, so 16 leaves room and PendingFile never
    // cuts the path: 4079 characters pass, 4080 do not.
    if (path.size() + 16 >= sizeof pendingPath) {
        error = "path too long";
        return false;
    }
    mode_t mode;
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error = "not a regular file";
            return false;
        }
        mode = existing.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = SystemError("cannot create a temporary file beside it");
        return false;
    }
    PendingFile pending(temporary);
    // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename
    // so that the new name does not reach the disk ahead of the data.
    const bool written = WriteAll(fd, bytes, count) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close may overwrite errno, and the earlier failure is the one to report.
    const int savedErrno = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : savedErrno;
        error = SystemError("cannot write");
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot replace");
        return false;
    }
    pending.Keep();
    return true;
}

}  // namespace corvane::cli
