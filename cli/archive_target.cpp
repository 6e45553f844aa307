#include "cli/archive_target.h"

#include "cli/archive_lock.h"

namespace corvane::cli {

bool OpenArchiveTarget(const std::string& given, bool standardOutputAllowed, bool noWait,
                       ArchiveTarget& target, std::string& error) {
    target.given = given;
    if (given == "-") {
        if (!standardOutputAllowed) {
            error = "- (standard output) is taken only by c; name the archive's file";
            return false;
        }
        target.standardOutput = true;
        return true;
    }
    if (!ResolveWriteTarget(given, target.path, target.kind, error)) return false;
    if (target.kind == WriteTargetKind::kFolder) {
        error = "is a folder, not an archive";
        return false;
    }
    // A device or a FIFO is written where it is: there is no file to replace, and no
    // folder beside it that a lock file could be made in.
    if (target.kind == WriteTargetKind::kOther) return true;
    if (!LockArchive(target.path, given, noWait, target.lock, error)) return false;
    RemoveStaleTemporaries(target.path);
    // What stands there may have changed while the lock was awaited.
    return ResolveWriteTarget(given, target.path, target.kind, error);
}

bool WriteArchiveTarget(const ArchiveTarget& target, const uint8_t* bytes, size_t count,
                        std::string& error) {
    if (target.standardOutput) return WriteThroughStandardOutput(bytes, count, error);
    if (target.kind == WriteTargetKind::kOther)
        return WriteThrough(target.path, bytes, count, error);
    return ReplaceFileContents(target.path, bytes, count, error);
}

}  // namespace corvane::cli
