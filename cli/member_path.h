// Where a member may be written: its name made into a path that stays below the output
// folder whatever the name holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

struct MemberPath {
    std::vector<std::string> components;  // never empty strings, ".", ".." or a drive
    bool isFolder = false;                // the name ends in '/'
    bool droppedParts = false;            // a leading '/', a drive, '.' or '..' was dropped
};

// Splits a member name (UTF-8, '/' between folders) into the components to create. A
// leading '/', a drive letter at the start ("C:" or "C:/"), and "." and ".." components are
// dropped and flagged; empty components (from "//") are dropped silently.
MemberPath CleanMemberPath(std::string_view name);

// The components joined with '/'; the first count of them when count is given.
std::string JoinComponents(const std::vector<std::string>& components,
                           size_t count = static_cast<size_t>(-1));

}  // namespace corvane::cli
