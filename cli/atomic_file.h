// Replacing a file without ever losing it: the new contents go to a temporary file in the
// same folder, which is renamed over the old one only once it is complete and on disk.
// A failure, or an interrupt (SIGINT, SIGTERM, SIGHUP) while writing, removes the
// temporary file and leaves the old one exactly as it was.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// Writes count bytes as the new contents of path. A file that already exists keeps its
// permission bits; a new one gets 0666 less the umask. On failure returns false with
// error set to what went wrong.
bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, size_t count,
                         std::string& error);

}  // namespace corvane::cli
