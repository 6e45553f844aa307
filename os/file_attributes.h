// What x gives a file beyond its bytes and time: permission bits, owner, and symbolic
// links, over the system's own calls (os/posix/file_attributes.cpp,
// os/windows/file_attributes.cpp), with the same guarantee as os/file_system.h: a name
// below a folder is reached without following a link, and a link is created, dated and
// owned as the link itself, never through it.
// Windows has no Unix modes or ids: a mode without the owner's write bit makes a file
// read-only, folders keep their attributes, owners are left as they are, and a link is
// created only where the user may (developer mode or the privilege), else the call fails
// with linkRefused set.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "os/file_system.h"

namespace corvane {

// Sets the permission bits (the low 12 bits of mode) of an open file or folder.
bool SetFileMode(const FileHandle& file, uint32_t mode, FileError& error);

// Gives an open file or folder the user and group, by name where the system knows the
// name (as tar does), else by number; an empty name is none.
bool SetFileOwner(const FileHandle& file, const std::string& userName, uint32_t userId,
                  const std::string& groupName, uint32_t groupId, FileError& error);

struct LinkError : FileError {
    bool linkRefused = false;  // the system does not let this user create links
};

// Creates the symbolic link name below folder, pointing at target exactly as given
// (never resolved); fails (error.exists) when anything already has that name.
bool CreateLinkBelow(const FileHandle& folder, const std::string& name,
                     const std::string& target, LinkError& error);

// Sets the modification time of the link name below folder, not of what it points at.
bool SetLinkTimeBelow(const FileHandle& folder, const std::string& name,
                      const timespec& modified, FileError& error);

// Gives the link name below folder the user and group (as SetFileOwner), not what it
// points at.
bool SetLinkOwnerBelow(const FileHandle& folder, const std::string& name,
                       const std::string& userName, uint32_t userId,
                       const std::string& groupName, uint32_t groupId, FileError& error);

// Removes the file or link name below folder; false when it could not.
bool RemoveEntryBelow(const FileHandle& folder, const std::string& name, FileError& error);

// The process's file-creation mask (0 on Windows).
uint32_t CurrentUmask();

// Whether the process runs as the superuser, who may give files any owner and set-id
// bits (never on Windows, where neither exists).
bool RunningAsSuperuser();

}  // namespace corvane
