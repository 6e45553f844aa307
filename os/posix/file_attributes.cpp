// Modes, owners and links over POSIX calls: fchmod and fchown on open descriptors;
// symlinkat, utimensat and fchownat with AT_SYMLINK_NOFOLLOW relative to a folder's
// descriptor. Owner names are looked up in the system's user and group databases.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/file_attributes.h"

namespace corvane {

namespace {

bool Failed(FileError& error) {
    error.exists = errno == EEXIST;
    error.text = std::strerror(errno);
    return false;
}

int Descriptor(const FileHandle& handle) {
    return static_cast<int>(handle.native_);
}

// The number the system gives name in the user (or group) database, else fallback.
uid_t UserNumber(const std::string& name, uint32_t fallback) {
    if (name.empty()) return static_cast<uid_t>(fallback);
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr)
        return found->pw_uid;
    return static_cast<uid_t>(fallback);
}

gid_t GroupNumber(const std::string& name, uint32_t fallback) {
    if (name.empty()) return static_cast<gid_t>(fallback);
    std::vector<char> buffer(16384);
    group entry{}, *found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr)
        return found->gr_gid;
    return static_cast<gid_t>(fallback);
}

}  // namespace

bool SetFileMode(const FileHandle& file, uint32_t mode, FileError& error) {
    return fchmod(Descriptor(file), static_cast<mode_t>(mode & 07777)) == 0 || Failed(error);
}

bool SetFileOwner(const FileHandle& file, const std::string& userName, uint32_t userId,
                  const std::string& groupName, uint32_t groupId, FileError& error) {
    return fchown(Descriptor(file), UserNumber(userName, userId),
                  GroupNumber(groupName, groupId)) == 0 ||
           Failed(error);
}

bool CreateLinkBelow(const FileHandle& folder, const std::string& name,
                     const std::string& target, LinkError& error) {
    return symlinkat(target.c_str(), Descriptor(folder), name.c_str()) == 0 || Failed(error);
}

bool SetLinkTimeBelow(const FileHandle& folder, const std::string& name,
                      const timespec& modified, FileError& error) {
    const timespec times[2] = {modified, modified};
    return utimensat(Descriptor(folder), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ||
           Failed(error);
}

bool SetLinkOwnerBelow(const FileHandle& folder, const std::string& name,
                       const std::string& userName, uint32_t userId,
                       const std::string& groupName, uint32_t groupId, FileError& error) {
    return fchownat(Descriptor(folder), name.c_str(), UserNumber(userName, userId),
                    GroupNumber(groupName, groupId), AT_SYMLINK_NOFOLLOW) == 0 ||
           Failed(error);
}

bool RemoveEntryBelow(const FileHandle& folder, const std::string& name, FileError& error) {
    return unlinkat(Descriptor(folder), name.c_str(), 0) == 0 || Failed(error);
}

uint32_t CurrentUmask() {
    // Reading the mask means setting it; the tool has no threads creating files meanwhile.
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<uint32_t>(mask);
}

bool RunningAsSuperuser() {
    return geteuid() == 0;
}

}  // namespace corvane
