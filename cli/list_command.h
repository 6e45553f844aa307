// corvane l: lists an archive's members.
#pragma once

#include <string>

namespace corvane::cli {

struct ListOptions {
    bool tsv = false;
    std::string archivePath;
};

// Returns the process exit code: 0, or 1 when the archive could not be read or loaded
// (the members loaded before a failure are still listed).
int RunList(const ListOptions& options);

}  // namespace corvane::cli
