// What the tool stores of a file, a folder or a link it packs: read without following a
// link (lstat on POSIX; on Windows a reparse point is reported, never entered), so a
// link is stored as a link and a tree is walked without leaving it. Names and link
// targets are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/file_system.h"

namespace corvane {

enum class EntryType { kFile, kFolder, kLink, kOther };

struct EntryMetadata {
    EntryType type = EntryType::kOther;
    uint64_t size = 0;     // a file's length in bytes
    int64_t modified = 0;  // Unix seconds (UTC)
    bool hasMode = false;  // POSIX: st_mode with its type bits
    uint32_t mode = 0;
    bool hasIds = false;  // POSIX: the owner's user and group ids
    uint32_t userId = 0, groupId = 0;
    std::string userName, groupName;  // empty when the system has no name for the id
    std::string linkTarget;           // a link's target as stored in it, not resolved
    // Which file it is (POSIX: st_dev and st_ino); both 0 where the system does not say.
    uint64_t device = 0, fileId = 0;
};

// The metadata of path itself (a link is not followed).
bool ReadEntryMetadata(const std::string& path, EntryMetadata& entry, FileError& error);

// The names in the folder at path ("." and ".." left out), in byte order.
bool ListFolderNames(const std::string& path, std::vector<std::string>& names, FileError& error);

}  // namespace corvane
