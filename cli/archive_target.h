// Where c, a, u and d write ARCHIVE, and taking the writers' turn on it:
// - "-" (c only) is standard output;
// - a symbolic link is followed to the file it leads to: that file is replaced, the link
//   kept;
// - a regular file, or a name where nothing is yet, is replaced whole through a
//   temporary beside it (os/file_replace.h), under the archive's lock (cli/archive_lock.h);
//   temporaries that killed writers left beside it are removed first;
// - anything else that is not a folder (a device, a FIFO) is written straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/file_lock.h"
#include "os/file_replace.h"

namespace corvane::cli {

struct ArchiveTarget {
    std::string given;  // as typed, for messages
    std::string path;   // where the bytes go, links followed; empty for standard output
    WriteTargetKind kind = WriteTargetKind::kMissing;
    bool standardOutput = false;
    FileLock lock;  // held from OpenArchiveTarget until the target is destroyed
};

// Finds where the bytes for given go and takes the archive's lock. false with error set
// for a folder, "-" where standard output is not taken, a lock that cannot be had.
bool OpenArchiveTarget(const std::string& given, bool standardOutputAllowed, bool noWait,
                       ArchiveTarget& target, std::string& error);

// Whether there is an archive to read before writing (a, u and d read it).
inline bool TargetExists(const ArchiveTarget& target) {
    return !target.standardOutput && target.kind != WriteTargetKind::kMissing;
}

// Writes the whole new archive to the target.
bool WriteArchiveTarget(const ArchiveTarget& target, const uint8_t* bytes, size_t count,
                        std::string& error);

}  // namespace corvane::cli
