// Entry metadata over lstat and readlink. The names of user and group ids are looked up
// once per id: a tree of ten thousand files has a handful of owners, and the lookups
// (NSS) are far slower than the stat.
#include "os/file_metadata.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace corvane {

namespace {

// Reads errno, so it has to run straight after the call that failed, before anything else can
// change it. The constant false lets callers report and return in one statement.
bool Failed(FileError& error) {
    error.exists = errno == EEXIST;
    error.text = std::strerror(errno);
    return false;
}

// An id without a name is stored too, as an empty string, so it isn't looked up again. The
// returned reference stays valid because a std::map doesn't move its elements on insertion.
const std::string& UserName(uid_t id) {
    static std::map<uid_t, std::string> names;
    const auto found = names.find(id);
    if (found != names.end()) return found->second;
    std::string name;
    char buffer[4096];
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the id is simply unknown, so both are tested.
    // pw_name points into the local buffer and has to be copied before returning.
    if (getpwuid_r(id, &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr)
        name = result->pw_name;
    return names.emplace(id, name).first->second;
}

const std::string& GroupName(gid_t id) {
    static std::map<gid_t, std::string> names;
    const auto found = names.find(id);
    if (found != names.end()) return found->second;
    std::string name;
    char buffer[4096];
    group entry{};
    group* result = nullptr;
    if (getgrgid_r(id, &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr)
        name = result->gr_name;
    return names.emplace(id, name).first->second;
}

}  // namespace

bool ReadEntryMetadata(const std::string& path, EntryMetadata& entry, FileError& error) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return Failed(error);
    // Clears what an earlier use left, such as a linkTarget. The type falls back to kOther, which
    // devices, pipes and sockets keep because no branch below matches them.
    entry = {};
    if (S_ISREG(status.st_mode))
        entry.type = EntryType::kFile;
    else if (S_ISDIR(status.st_mode))
        entry.type = EntryType::kFolder;
    else if (S_ISLNK(status.st_mode))
        entry.type = EntryType::kLink;
    entry.size = entry.type == EntryType::kFile ? static_cast<uint64_t>(status.st_size) : 0;
    entry.modified = static_cast<int64_t>(status.st_mtim.tv_sec);
    entry.hasMode = true;
    entry.mode = static_cast<uint32_t>(status.st_mode);
    entry.hasIds = true;
    entry.userId = static_cast<uint32_t>(status.st_uid);
    entry.groupId = static_cast<uint32_t>(status.st_gid);
    entry.userName = UserName(status.st_uid);
    entry.groupName = GroupName(status.st_gid);
    entry.device = static_cast<uint64_t>(status.st_dev);
    entry.fileId = static_cast<uint64_t>(status.st_ino);
    if (entry.type == EntryType::kLink) {
        // st_size is the target's length, but a link may change between the calls.
        std::string target(status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : 256,
                           '\0');
        // readlink cuts a long target short without an error and adds no terminator, so only a
        // result shorter than the buffer is known to be whole. With st_size 10 the buffer has 11
        // bytes: 10 read is complete, but if the target has grown to 15, 11 come back, the buffer
        // doubles to 22 and the next read gets all 15.
        for (;;) {
            const ssize_t got = readlink(path.c_str(), target.data(), target.size());
            if (got < 0) return Failed(error);
            if (static_cast<size_t>(got) < target.size()) {
                target.resize(static_cast<size_t>(got));
                break;
            }
            target.resize(target.size() * 2);
        }
        entry.linkTarget = std::move(target);
    }
    return true;
}

bool ListFolderNames(const std::string& path, std::vector<std::string>& names, FileError& error) {
    names.clear();
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return Failed(error);
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, zeroed beforehand,
        // tells them apart.
        errno = 0;
        const dirent* item = readdir(folder);
        if (item == nullptr) break;
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Saved because closedir may overwrite errno.
    const int readError = errno;
    closedir(folder);
    if (readError != 0) {
        errno = readError;
        return Failed(error);
    }
    // readdir gives no particular order; std::string compares bytes as unsigned, whatever the
    // locale.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace corvane
