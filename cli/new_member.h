// One walked file, folder or link made a member of an archive, with what the system
// keeps of it: its modification time, its mode, its owner's ids and names, and the header
// level asked for. Files are packed with the method and level chosen
// (ILHAArchive2.PackWith), folders and links added as such (AddFolder, AddLink), and the
// facts set through ILHAFile2.
#pragma once

#include <cstdint>
#include <string>

#include "automation/interfaces.h"
#include "cli/tree_walk.h"

namespace corvane::cli {

struct PackChoice {
    uint32_t method = 5;  // 5, 6 or 7
    int32_t level = -1;   // the encoder's level; -1: the method's default
    uint32_t headerLevel = 2;
};

// Adds entry to archive under wideName (its member path in UTF-16). false with error set
// (the component's message, or why the file could not be read).
bool AddTreeEntry(ILHAArchive2* archive, const TreeEntry& entry, const std::u16string& wideName,
                  const PackChoice& choice, std::string& error);

// The member's Unix time when its header holds one (ILHAFile2.UnixTime).
bool MemberUnixTime(ILHAFile* file, int64_t& seconds);

}  // namespace corvane::cli
