// The writers' turn on an archive: c, a, u and d hold the lock on ARCHIVE.corvane-lock
// beside the archive (os/file_lock.h) from before they read it until the new archive has
// been renamed into place, so two writers of one archive never both start from the same
// old one and lose what the other added.
#pragma once

#include <string>

#include "os/file_lock.h"

namespace corvane::cli {

// The lock file of the archive at target (links already followed).
std::string LockPathOf(const std::string& target);

// Takes the lock of the archive at target, waiting for its holder (saying so on standard
// error once a second has gone by) unless noWait. false, with error set, when it cannot
// be had.
bool LockArchive(const std::string& target, const std::string& shownName, bool noWait,
                 FileLock& lock, std::string& error);

}  // namespace corvane::cli
