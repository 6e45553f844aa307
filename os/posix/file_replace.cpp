// Archive files written whole, over POSIX calls. The temporary beside the archive is
// named for the writing process (NAME.corvane-PID.tmp): the process id is what lets the
// next writer tell a temporary being written (its process runs) from one a killed writer
// left (kill(pid, 0) says no such process). SIGXFSZ is ignored while writing, so a file
// size limit makes write() fail with EFBIG instead of ending the process with the
// temporary still on disk; SIGINT, SIGTERM and SIGHUP remove the temporary before the
// process ends by them (os/posix/signal_cleanup.h).
#include "os/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "os/file_system.h"
#include "os/posix/signal_cleanup.h"

namespace corvane {

namespace {

constexpr std::string_view kTemporaryInfix = ".corvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kMostLinks = 40;  // as the kernel's own limit on a chain of links

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// While it lives, the temporary is removed on a signal that ends the process, and on
// destruction unless kept.
class PendingFile {
  public:
    explicit PendingFile(const std::string& path) : path_(path), onSignal_(path) {}
    ~PendingFile() {
        if (!kept_) unlink(path_.c_str());
    }
    void Keep() {
        kept_ = true;
        onSignal_.Forget();
    }

  private:
    std::string path_;
    RemovedOnSignal onSignal_;
    bool kept_ = false;
};

// While it lives, a write past the file size limit fails with EFBIG.
class FileSizeSignalIgnored {
  public:
    FileSizeSignalIgnored() : previous_(std::signal(SIGXFSZ, SIG_IGN)) {}
    ~FileSizeSignalIgnored() { std::signal(SIGXFSZ, previous_); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

  private:
    void (*previous_)(int);
};

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string& target, WriteTargetKind& kind,
                        std::string& error) {
    target = path;
    // What the name finally is, links followed: a device, a FIFO, a socket is written
    // where it is, whatever links lead to it.
    struct stat reached {};
    if (stat(path.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode) &&
        !S_ISDIR(reached.st_mode)) {
        kind = WriteTargetKind::kOther;
        return true;
    }
    for (int links = 0;; ++links) {
        // The links under /proc (/dev/stdout leads to /proc/self/fd/1) stand for open
        // files, not for names a file could be renamed to.
        if (target.rfind("/proc/", 0) == 0) {
            target = path;
            kind = WriteTargetKind::kOther;
            return true;
        }
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                error = SystemError("cannot reach it");
                return false;
            }
            kind = WriteTargetKind::kMissing;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            kind = S_ISREG(status.st_mode)   ? WriteTargetKind::kRegular
                   : S_ISDIR(status.st_mode) ? WriteTargetKind::kFolder
                                             : WriteTargetKind::kOther;
            return true;
        }
        if (links == kMostLinks) {
            error = "too many levels of symbolic links";
            return false;
        }
        char buffer[4096];
        const ssize_t got = readlink(target.c_str(), buffer, sizeof buffer);
        if (got < 0 || static_cast<size_t>(got) == sizeof buffer) {
            error = got < 0 ? SystemError("cannot read the link") : "the link's target is too long";
            return false;
        }
        const std::string next(buffer, static_cast<size_t>(got));
        target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
    }
}

void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = BaseOf(target) + std::string(kTemporaryInfix);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* item = readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name.size() <= prefix.size() + kTemporarySuffix.size() ||
            name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
            continue;
        const std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        if (pid <= 0 || (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH))) continue;
        unlinkat(dirfd(listing), std::string(name).c_str(), 0);
    }
    closedir(listing);
}

bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, size_t count,
                         std::string& error) {
    mode_t mode;
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error = "not a regular file";
            return false;
        }
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    const std::string temporary = path + std::string(kTemporaryInfix) + std::to_string(getpid()) +
                                  std::string(kTemporarySuffix);
    unlink(temporary.c_str());  // one of this process's number is left from a dead one
    FileHandle file;
    file.native_ =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!file.IsOpen()) {
        error = SystemError("cannot create a temporary file beside it");
        return false;
    }
    PendingFile pending(temporary);
    FileSizeSignalIgnored sizeLimit;
    const int fd = static_cast<int>(file.native_);
    FileError failure;
    bool written = WriteToFile(file, bytes, count, failure);
    if (written && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
        failure.text = std::strerror(errno);
        written = false;
    }
    FileError closing;
    if (!CloseFile(file, closing) && written) {
        written = false;
        failure = closing;
    }
    if (!written) {
        error = "cannot write: " + failure.text;
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot replace");
        return false;
    }
    pending.Keep();
    return true;
}

bool WriteThroughStandardOutput(const uint8_t* bytes, size_t count, std::string& error) {
    FileSizeSignalIgnored sizeLimit;
    FileError failure;
    if (WriteStandardOutput(bytes, count, failure)) return true;
    error = "cannot write to standard output: " + failure.text;
    return false;
}

bool WriteThrough(const std::string& path, const uint8_t* bytes, size_t count, std::string& error) {
    // A regular file reached through /proc is written from its start to its new end.
    struct stat status {};
    const bool regular = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    FileHandle file;
    file.native_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | (regular ? O_TRUNC : 0));
    if (!file.IsOpen()) {
        error = SystemError("cannot open");
        return false;
    }
    FileSizeSignalIgnored sizeLimit;
    FileError failure;
    if (!WriteToFile(file, bytes, count, failure) || !CloseFile(file, failure)) {
        error = "cannot write: " + failure.text;
        return false;
    }
    return true;
}

}  // namespace corvane
