// The scratch folder the write-command tests run the tool in, trees made in it, and
// snapshots of trees (what lstat sees of every path below a folder) to compare a tree
// with what a peer extracted of it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/peers.h"

namespace corvane::test {

namespace fs = std::filesystem;

struct ToolResult {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a tree holds at one path.
struct PathFacts {
    char type;             // 'f' file, 'd' folder, 'l' link
    std::string contents;  // a file's bytes, a link's target
    int64_t modified;      // Unix seconds
    unsigned mode;         // permission bits
    bool operator==(const PathFacts&) const = default;
};

// How a failed comparison shows one.
inline void PrintTo(const PathFacts& facts, std::ostream* out) {
    *out << facts.type << " " << facts.contents.size() << " bytes, mode " << std::oct << facts.mode
         << std::dec << ", time " << facts.modified;
    if (facts.type == 'l') *out << " -> " << facts.contents;
}

using TreeSnapshot = std::map<std::string, PathFacts>;

// What lstat sees at path.
inline PathFacts FactsOf(const fs::path& path) {
    struct stat s {};
    lstat(path.c_str(), &s);
    PathFacts facts{
        'f', {}, static_cast<int64_t>(s.st_mtime), static_cast<unsigned>(s.st_mode & 07777)};
    if (S_ISDIR(s.st_mode)) {
        facts.type = 'd';
    } else if (S_ISLNK(s.st_mode)) {
        facts.type = 'l';
        facts.contents = fs::read_symlink(path).string();
    } else {
        facts.contents = Slurp(path);
    }
    return facts;
}

// Every path below root (relative, '/' separators), links not followed.
inline TreeSnapshot SnapshotOf(const fs::path& root) {
    TreeSnapshot tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        tree.emplace(it->path().lexically_relative(root).generic_string(), FactsOf(it->path()));
    return tree;
}

class WriteFixture : public ::testing::Test {
  public:
    // Runs the tool in the scratch folder.
    ToolResult Corvane(const std::string& arguments) {
        return Shell(std::string(CORVANE_TOOL) + " " + arguments);
    }
    // Runs a shell command in the scratch folder.
    ToolResult Shell(const std::string& line) {
        static int runs = 0;
        const std::string stem = ".run" + std::to_string(++runs);
        const fs::path out = scratch.Path() / (stem + ".out"),
                       err = scratch.Path() / (stem + ".err");
        const std::string command = "cd '" + scratch.Path().string() + "' && (" + line + ") >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ToolResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }
    void File(const std::string& relative, const std::string& content) {
        scratch.Write(relative, Bytes(content.begin(), content.end()));
    }
    // Sets the modification time of a path below the scratch folder (a link itself).
    void Date(const std::string& relative, int64_t seconds) {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                   {static_cast<time_t>(seconds), 0}};
        utimensat(AT_FDCWD, (scratch.Path() / relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    Bytes ArchiveBytes(const std::string& name = "a.lzh") {
        return ReadFileBytes((scratch.Path() / name).string());
    }
    // Member paths listed by `corvane l --tsv`, in order.
    std::vector<std::string> Names(const std::string& archive = "a.lzh",
                                   const std::string& options = "") {
        std::vector<std::string> names;
        std::istringstream lines(Corvane("l --tsv " + options + " " + archive).out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line.substr(line.rfind('\t') + 1));
        return names;
    }
    // The names in the scratch folder: nothing but what the test made means no temporary
    // or lock file was left behind.
    std::vector<std::string> FilesInFolder() {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(scratch.Path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    ScratchDirectory scratch;
};

// The bytes of each member as stored (header and packed data), walked by the header
// sizes of levels 0 to 2, so that a test can see that a rewrite kept a member as it was.
inline std::vector<Bytes> MemberSpans(const Bytes& archive) {
    std::vector<Bytes> spans;
    size_t at = 0;
    while (at + 22 <= archive.size() && archive[at] != 0) {
        const unsigned level = archive[at + 20];
        const size_t header = level == 2 ? archive[at] | (archive[at + 1] << 8)
                                         : static_cast<size_t>(archive[at]) + 2;
        size_t packed = archive[at + 7] | (archive[at + 8] << 8) | (archive[at + 9] << 16) |
                        (static_cast<size_t>(archive[at + 10]) << 24);
        // Level 1 counts its extended headers in the packed size; level 2's header size
        // counts them.
        const size_t end = at + header + packed;
        if (level > 2 || end > archive.size()) break;
        spans.emplace_back(archive.begin() + static_cast<long>(at),
                           archive.begin() + static_cast<long>(end));
        at = end;
    }
    return spans;
}

}  // namespace corvane::test
