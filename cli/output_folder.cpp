#include "cli/output_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/file_descriptor.h"
#include "cli/text_output.h"
#include "platform/code_page.h"

namespace corvane::cli {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A component path as messages show it: quoted, control characters escaped.
std::string Shown(const MemberPath& path, size_t count) {
    return "'" + DisplayName(NarrowToWide(JoinComponents(path.components, count), CP_UTF8)) + "'";
}

// Why the entry name in folder fd could not be used as a folder or file.
std::string Refusal(int fd, const std::string& name, const std::string& shown, int error) {
    struct stat status {};
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) return shown + " is a symbolic link; not followed";
        if (!S_ISDIR(status.st_mode)) return shown + " exists and is not a folder";
    }
    return shown + ": " + std::strerror(error);
}

// Creates a new file under a temporary name in folder fd; -1 when none could be made.
int CreateTemporary(int fd, std::string& name) {
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".corvane-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        const int file =
            openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST) return file;
    }
    return -1;
}

// Moves from into place as to, in folder fd, without replacing anything unless replace.
bool MoveIntoPlace(int fd, const std::string& from, const std::string& to, bool replace) {
    if (replace) return renameat(fd, from.c_str(), fd, to.c_str()) == 0;
    if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link also fails on what exists.
    if (linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return false;
    unlinkat(fd, from.c_str(), 0);
    return true;
}

}  // namespace

OutputFolder::~OutputFolder() {
    if (root_ >= 0) close(root_);
}

bool OutputFolder::Open(const std::string& path, std::string& error) {
    root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0 && errno == ENOENT && mkdir(path.c_str(), 0777) == 0)
        root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ >= 0) return true;
    error = "cannot use " + path + " as the output folder: " + std::strerror(errno);
    return false;
}

int OutputFolder::OpenPath(const MemberPath& path, size_t count, bool create, std::string& error) {
    int fd = dup(root_);
    if (fd < 0) {
        error = std::string("cannot open the output folder: ") + std::strerror(errno);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = path.components[i];
        if (create && mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + Shown(path, i + 1) + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        const int next = openat(fd, name.c_str(), kFolderFlags);
        if (next < 0) {
            error = Refusal(fd, name, Shown(path, i + 1), errno);
            close(fd);
            return -1;
        }
        close(fd);
        fd = next;
    }
    return fd;
}

bool OutputFolder::MakeFolder(const MemberPath& path, std::string& error) {
    const Descriptor folder(OpenPath(path, path.components.size(), true, error));
    return folder.Get() >= 0;
}

bool OutputFolder::WriteFile(const MemberPath& path, const uint8_t* data, size_t size, bool replace,
                             const timespec* modified, std::string& error) {
    const size_t last = path.components.size() - 1;
    const Descriptor folder(OpenPath(path, last, true, error));
    if (folder.Get() < 0) return false;
    const std::string& name = path.components[last];
    const std::string shown = Shown(path, last + 1);

    struct stat status {};
    if (fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            error = shown + " is a symbolic link; not replaced";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = shown + " exists and is not a file";
            return false;
        }
        if (!replace) {
            error = shown + " already exists (-f replaces it)";
            return false;
        }
    }

    std::string temporary;
    const int file = CreateTemporary(folder.Get(), temporary);
    if (file < 0) {
        error = "cannot create a file beside " + shown + ": " + std::strerror(errno);
        return false;
    }
    bool written = WriteAll(file, data, size);
    int failure = errno;
    if (written && modified != nullptr) {
        const timespec times[2] = {*modified, *modified};
        futimens(file, times);  // a time that cannot be set is not worth losing the file
    }
    if (close(file) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (written && MoveIntoPlace(folder.Get(), temporary, name, replace)) return true;
    if (written) failure = errno;
    unlinkat(folder.Get(), temporary.c_str(), 0);
    error = failure == EEXIST ? shown + " already exists (-f replaces it)"
                              : "cannot write " + shown + ": " + std::strerror(failure);
    return false;
}

bool OutputFolder::SetFolderTime(const MemberPath& path, const timespec& modified,
                                 std::string& error) {
    const Descriptor folder(OpenPath(path, path.components.size(), false, error));
    if (folder.Get() < 0) return false;
    const timespec times[2] = {modified, modified};
    if (futimens(folder.Get(), times) == 0) return true;
    error = "cannot set the time of " + Shown(path, path.components.size()) + ": " +
            std::strerror(errno);
    return false;
}

}  // namespace corvane::cli
