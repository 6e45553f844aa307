// The tool's files and folders over POSIX descriptors: names below a folder are opened
// relative to its descriptor (openat, mkdirat, renameat2), each with O_NOFOLLOW.
#include "os/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Must run before any other call can overwrite errno. The result is false so that callers can end
// a chain of conditions with it, and exists lets them tell a taken name from other failures.
bool Failed(FileError& error) {
    error.exists = errno == EEXIST;
    error.text = std::strerror(errno);
    return false;
}

int Descriptor(const FileHandle& handle) {
    return static_cast<int>(handle.native_);
}

}  // namespace

FileHandle::~FileHandle() {
    if (IsOpen()) close(Descriptor(*this));
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : native_(other.native_), path_(std::move(other.path_)) {
    // Without this both destructors would close the same descriptor number, which might by then
    // belong to another file.
    other.native_ = kClosed;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Assigning a handle to itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (IsOpen()) close(Descriptor(*this));
        native_ = other.native_;
        path_ = std::move(other.path_);
        other.native_ = kClosed;
    }
    return *this;
}

bool OpenFileForReading(const std::string& path, FileHandle& file, FileInfo& info,
                        FileError& error) {
    file.native_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file.IsOpen()) return Failed(error);
    struct stat status {};
    if (fstat(Descriptor(file), &status) != 0) return Failed(error);
    info.folder = S_ISDIR(status.st_mode);
    // A regular file of size 0 counts as unknown, since files under /proc report 0 and still yield
    // bytes when read.
    info.sizeKnown = S_ISREG(status.st_mode) && status.st_size > 0;
    info.size = info.sizeKnown ? static_cast<uint64_t>(status.st_size) : 0;
    return true;
}

// Repeats read until count bytes have arrived or the file ends, because a pipe or terminal may
// deliver less than asked. A result below count therefore means the end was reached. On -1, bytes
// from earlier rounds may already be in the buffer.
int64_t ReadFromFile(const FileHandle& file, uint8_t* into, uint64_t count, FileError& error) {
    uint64_t done = 0;
    while (done < count) {
        // One request is at most 1 GiB, so a count of 2.5 GiB takes at least three reads.
        const uint64_t chunk = count - done < (1u << 30) ? count - done : (1u << 30);
        const ssize_t got = read(Descriptor(file), into + done, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            Failed(error);
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool OpenFolder(const std::string& path, FileHandle& folder, FileError& error) {
    folder.native_ = open(path.c_str(), kFolderFlags);
    // Only the last component is created; a missing parent makes mkdir fail, and its errno is the
    // one reported.
    if (!folder.IsOpen() && errno == ENOENT && mkdir(path.c_str(), 0777) == 0)
        folder.native_ = open(path.c_str(), kFolderFlags);
    return folder.IsOpen() || Failed(error);
}

bool MakeFolderBelow(const FileHandle& folder, const std::string& name, FileError& error) {
    // An existing name passes whatever it is; OpenFolderBelow then refuses a file or a link there.
    return mkdirat(Descriptor(folder), name.c_str(), 0777) == 0 || errno == EEXIST || Failed(error);
}

bool OpenFolderBelow(const FileHandle& folder, const std::string& name, FileHandle& opened,
                     FileError& error) {
    opened.native_ = openat(Descriptor(folder), name.c_str(), kFolderFlags | O_NOFOLLOW);
    return opened.IsOpen() || Failed(error);
}

EntryKind KindBelow(const FileHandle& folder, const std::string& name) {
    struct stat status {};
    // The link itself is examined, not what it leads to. A failure other than a missing name gives
    // kOther, so an entry that cannot be examined is not taken for a free name.
    if (fstatat(Descriptor(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
    if (S_ISLNK(status.st_mode)) return EntryKind::kLink;
    if (S_ISDIR(status.st_mode)) return EntryKind::kFolder;
    if (S_ISREG(status.st_mode)) return EntryKind::kFile;
    return EntryKind::kOther;
}

// O_EXCL makes creation fail on a name that exists, even a dangling link, and error.exists is then
// set. The umask narrows 0666.
bool CreateFileBelow(const FileHandle& folder, const std::string& name, FileHandle& file,
                     FileError& error) {
    file.native_ = openat(Descriptor(folder), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return file.IsOpen() || Failed(error);
}

// A write may take only part of the data: if 600 of 1000 bytes are accepted, the next round starts
// at byte 600 with 400 left. A size of 0 succeeds without a call.
bool WriteToFile(const FileHandle& file, const uint8_t* data, size_t size, FileError& error) {
    while (size > 0) {
        const ssize_t written = write(Descriptor(file), data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Failed(error);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool SetModifiedTime(const FileHandle& file, const timespec& modified, FileError& error) {
    // The first entry is the access time, the second the modification time; both get the same
    // moment.
    const timespec times[2] = {modified, modified};
    return futimens(Descriptor(file), times) == 0 || Failed(error);
}

bool CloseFile(FileHandle& file, FileError& error) {
    const int fd = Descriptor(file);
    // Marked closed before the call, so that the destructor does not close the number again even
    // if close reports an error. Some file systems report a delayed write error only here, which
    // is why the result counts.
    file.native_ = FileHandle::kClosed;
    return close(fd) == 0 || Failed(error);
}

bool RenameBelow(const FileHandle& folder, const std::string& from, const std::string& to,
                 bool replace, FileError& error) {
    const int fd = Descriptor(folder);
    if (replace) return renameat(fd, from.c_str(), fd, to.c_str()) == 0 || Failed(error);
    if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two codes lead to the hard link; others, such as EEXIST for a taken name, are
    // final.
    if (errno != EINVAL && errno != ENOSYS) return Failed(error);
    // A file system without the no-replace rename: a hard link also fails on what exists.
    if (linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return Failed(error);
    unlinkat(fd, from.c_str(), 0);
    return true;
}

// With flags 0 this removes files and links but not folders, and a failure goes unreported.
void RemoveBelow(const FileHandle& folder, const std::string& name) {
    unlinkat(Descriptor(folder), name.c_str(), 0);
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

void UseBinaryStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// The handle only borrows the descriptor so that ReadFromFile can serve here; returning before it
// is reset would close standard input.
int64_t ReadStandardInput(uint8_t* into, uint64_t count, FileError& error) {
    FileHandle input;
    input.native_ = STDIN_FILENO;
    const int64_t got = ReadFromFile(input, into, count, error);
    input.native_ = FileHandle::kClosed;  // standard input stays open
    return got;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool LocalTimeToUnixTime(const LocalTime& local, int64_t& seconds) {
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. mktime carries
    // fields that are out of range, turning 31 April into 1 May.
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1;  // the zone's rule for that day decides
    const std::time_t moment = std::mktime(&fields);
    if (moment == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<int64_t>(moment);
    return true;
}

bool UnixTimeToLocalTime(int64_t seconds, LocalTime& local) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // Fails when the year does not fit in tm_year.
    if (localtime_r(&moment, &fields) == nullptr) return false;
    local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
             fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    return true;
}

bool WriteStandardOutput(const uint8_t* data, size_t size, FileError& error) {
    FileHandle output;
    output.native_ = STDOUT_FILENO;
    const bool written = WriteToFile(output, data, size, error);
    output.native_ = FileHandle::kClosed;  // standard output stays open
    return written;
}

}  // namespace corvane
