// The files, folders and links named on c's, a's and u's command line, walked into the
// members they become. A member's path is the operand's path as given, relative: a leading
// '/', a drive ("C:") and "." components are left out, and ".." takes back the component
// before it or, with none before it, is left out, as LHa leaves them out, so that
// extracting the archive never writes above the folder it is extracted in. A
// folder is a member of its own (an empty one too) followed by what it holds, in name
// order; a link is stored as a link and never followed, whether named or met in a folder.
#pragma once

#include <string>
#include <vector>

#include "os/file_metadata.h"

namespace corvane::cli {

struct TreeEntry {
    std::string diskPath;    // the path the system reaches it by
    std::string memberPath;  // UTF-8, '/' between components; empty for "." or "/" itself
    EntryMetadata metadata;
};

// The member path of a path as given; stripped says whether a leading '/', a drive or a
// ".." that would climb above the first component was left out.
std::string MemberPathOf(const std::string& given, bool& stripped);

struct TreeWalk {
    // Files left out of the walk, when a folder given holds them: the archive being
    // written (said in archives) and its lock file (left out silently).
    struct Excluded {
        uint64_t device, fileId;  // as EntryMetadata has them
        bool said;
    };
    std::vector<Excluded> excluded;
    std::vector<TreeEntry> entries;     // in command-line order, each folder before its contents
    std::vector<std::string> skipped;   // paths that are no file, folder or link (a FIFO, a device)
    std::vector<std::string> archives;  // paths left out as the archive itself
    bool stripped = false;              // some path had a part left out (MemberPathOf)
    std::string failedPath, error;      // why the walk stopped, when it returns false
};

// Walks every operand. A path met twice (given twice, or inside a folder also given)
// gives one member, the first. false when an operand or something in a folder cannot be
// read.
bool WalkOperands(const std::vector<std::string>& operands, TreeWalk& walk);

}  // namespace corvane::cli
