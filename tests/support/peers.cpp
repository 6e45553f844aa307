#include "support/peers.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace corvane::test {

bool PeersRequired() {
    return std::getenv("CORVANE_REQUIRE_PEERS") != nullptr;
}

bool HavePeer(const std::string& command) {
    return std::system(("command -v '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"),
                                               pclose);
    if (!pipe) return output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    return output;
}

std::vector<LhasaRow> LhasaListing(const std::string& path) {
    std::vector<LhasaRow> rows;
    std::istringstream lines(CommandOutput("lhasa v '" + path + "'"));
    std::string line;
    int rules = 0;
    while (std::getline(lines, line)) {
        // The rule lines hold only '-' and blanks (a member row may start with the
        // permissions "----------"); the members stand between the first two.
        if (line.find_first_not_of("- ") == std::string::npos) {
            ++rules;
            continue;
        }
        if (rules != 1) continue;
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string t; fields >> t;) tokens.push_back(t);
        // The method is found by its shape and the other fields by their distance from it: in "12
        // 34 35.3% -lh5- abcd" the sizes stand three and two places before it and the CRC one
        // after, hence both loop limits.
        for (size_t i = 3; i + 1 < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            if (t.size() == 5 && t.front() == '-' && t.back() == '-') {
                rows.push_back({t, std::stol(tokens[i - 3]), std::stol(tokens[i - 2]),
                                tokens.back(), tokens[i + 1]});
                break;
            }
        }
    }
    return rows;
}

ScratchDirectory::ScratchDirectory() {
    // Test executables run in parallel: the process id and a counter keep names apart.
    static std::atomic<int> made{0};
    path_ = std::filesystem::temp_directory_path() /
            ("corvane_" + std::to_string(getpid()) + "_" + std::to_string(++made));
    // A folder left by an earlier process with the same id would otherwise bring old files along.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    namespace fs = std::filesystem;
    std::error_code walking, ignored;
    // Folders a test made read-only (as x gives them their stored modes) are opened up
    // first, each before the iterator goes into it, so that anyone can remove them.
    for (fs::recursive_directory_iterator it(path_, walking), end; !walking && it != end;
         it.increment(walking)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::Write(const std::string& relative, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

}  // namespace corvane::test
