// Writing an archive file as a whole: where the bytes go for the name the user gave, and
// replacing a regular file without ever losing its old contents.
// - A symbolic link is followed to the name it finally leads to (which need not exist
//   yet): that file is replaced and the link stays a link.
// - A regular file (or a missing one) is replaced through a temporary file beside it,
//   named NAME.corvane-PID.tmp for the process writing it; a temporary whose process is
//   gone was left by a writer that was killed, and the next writer removes it.
// - Anything else (a device, a FIFO), and a file reached through /proc (as /dev/stdout
//   is), is written straight through, never renamed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

enum class WriteTargetKind { kMissing, kRegular, kFolder, kOther };

// The name the bytes for path go to, links followed, and what is there now. false with
// error set for a loop of links or a link that cannot be read.
bool ResolveWriteTarget(const std::string& path, std::string& target, WriteTargetKind& kind,
                        std::string& error);

// Removes the temporaries of target (NAME.corvane-PID.tmp) whose process no longer runs.
void RemoveStaleTemporaries(const std::string& target);

// Writes count bytes as the new contents of the regular file path (created when missing),
// never losing the old ones: they go to the temporary file beside it, flushed to disk,
// which is renamed over path only once complete. A failure (a full disk, a file size
// limit: the write fails with "File too large" rather than the signal ending the
// process), or an interrupt while writing, removes the temporary file and leaves path as
// it was. On POSIX an existing file keeps its permission bits and a new one gets 0666
// less the umask.
bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, size_t count,
                         std::string& error);

// Writes count bytes to standard output, a file size limit failing the write as above.
bool WriteThroughStandardOutput(const uint8_t* bytes, size_t count, std::string& error);

// Writes count bytes to the existing path opened as it is (a device, a FIFO).
bool WriteThrough(const std::string& path, const uint8_t* bytes, size_t count, std::string& error);

}  // namespace corvane
