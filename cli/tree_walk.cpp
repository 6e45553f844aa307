/*
 * Turns command-line operands into a flat, depth-first list of entries, each pairing a disk path
 * with a member path. The member path is first derived from the operand's text alone; the walk
 * then extends both paths by the same name at each level. One Walker serves all operands, so
 * duplicates are caught across them. The first failure ends the whole walk, leaving the entries
 * gathered so far in place.
 */
#include "cli/tree_walk.h"

#include <set>

namespace corvane::cli {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// An empty folder gives the bare name, so what "." holds gets member paths without a leading '/'.
// A separator already at the end is not doubled: "/" and "etc" give "/etc".
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

class Walker {
  public:
    explicit Walker(TreeWalk& walk) : walk_(walk) {}

    bool Visit(const std::string& diskPath, const std::string& memberPath) {
        TreeEntry entry{diskPath, memberPath, {}};
        FileError failure;
        if (!ReadEntryMetadata(diskPath, entry.metadata, failure))
            return Stop(diskPath, "cannot open: " + failure.text);
        if (entry.metadata.type == EntryType::kOther) {
            walk_.skipped.push_back(diskPath);
            return true;
        }
        if (const TreeWalk::Excluded* excluded = ExcludedAs(entry.metadata)) {
            if (excluded->said) walk_.archives.push_back(diskPath);
            return true;
        }
        // Taken before the push below, which moves entry away.
        const bool folder = entry.metadata.type == EntryType::kFolder;
        // "." or "/" itself has no member; what it holds has.
        if (!memberPath.empty() && seen_.insert(memberPath).second)
            walk_.entries.push_back(std::move(entry));
        // A folder met before is still listed again: seen_ rejects its known contents one by one
        // and lets new ones in.
        if (!folder) return true;
        std::vector<std::string> names;
        if (!ListFolderNames(diskPath, names, failure))
            return Stop(diskPath, "cannot read the folder: " + failure.text);
        for (const std::string& name : names)
            if (!Visit(Joined(diskPath, name), Joined(memberPath, name))) return false;
        return true;
    }

  private:
    const TreeWalk::Excluded* ExcludedAs(const EntryMetadata& facts) const {
        // Two zeros count as no identity; otherwise unrelated files without one would match each
        // other.
        if (facts.device == 0 && facts.fileId == 0) return nullptr;
        for (const TreeWalk::Excluded& excluded : walk_.excluded)
            if (facts.device == excluded.device && facts.fileId == excluded.fileId)
                return &excluded;
        return nullptr;
    }

    bool Stop(const std::string& path, const std::string& error) {
        walk_.failedPath = path;
        walk_.error = error;
        return false;
    }

    TreeWalk& walk_;
    // Keyed by member path, so "a" and "./a" count as one.
    std::set<std::string> seen_;
};

}  // namespace

// Works on the text without asking the disk: "C:\a\.\b\..\c" grows to "a/b", falls back to "a" and
// ends as "a/c", with stripped set for the drive.
std::string MemberPathOf(const std::string& given, bool& stripped) {
    stripped = false;
    size_t start = 0;
    if (given.size() >= 2 && given[1] == ':' &&
        ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z'))) {
        start = 2;
        stripped = true;
    }
    // Only sets the flag; the loop drops the empty component before the separator.
    if (start < given.size() && IsSeparator(given[start])) stripped = true;
    std::string path;
    while (start < given.size()) {
        size_t end = start;
        while (end < given.size() && !IsSeparator(given[end])) ++end;
        const std::string component = given.substr(start, end - start);
        if (component == "..") {
            // It takes back the component before it; one that would climb above the
            // first is left out.
            const size_t slash = path.rfind('/');
            if (path.empty())
                stripped = true;
            else
                path.erase(slash == std::string::npos ? 0 : slash);
        } else if (!component.empty() && component != ".") {
            path = path.empty() ? component : path + "/" + component;
        }
        start = end + 1;
    }
    return path;
}

bool WalkOperands(const std::vector<std::string>& operands, TreeWalk& walk) {
    Walker walker(walk);
    for (const std::string& operand : operands) {
        bool stripped = false;
        const std::string memberPath = MemberPathOf(operand, stripped);
        walk.stripped = walk.stripped || stripped;
        if (!walker.Visit(operand, memberPath)) return false;
    }
    return true;
}

}  // namespace corvane::cli
