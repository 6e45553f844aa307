/*
 * Breaks a member name into the components to create, noting what had to be dropped, and joins
 * components back into one string.
 */
#include "cli/member_path.h"

namespace corvane::cli {

namespace {

// "C:" or "C:/..." ("C:NAME" is an ordinary file name on this system and stays as it is).
bool IsDriveLetter(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' && (text.size() == 2 || text[2] == '/') &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

MemberPath CleanMemberPath(std::string_view name) {
    MemberPath path;
    path.isFolder = !name.empty() && name.back() == '/';
    // The drive goes first, so that a slash behind it is then seen as leading: "C:/a//b" gives a
    // and b.
    if (IsDriveLetter(name)) {
        name.remove_prefix(2);
        path.droppedParts = true;
    }
    if (!name.empty() && name.front() == '/') path.droppedParts = true;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
        if (part.empty()) continue;
        // A ".." is dropped, not resolved against the part before it: "a/../b" gives a and b, not
        // b alone.
        if (part == "." || part == "..") {
            path.droppedParts = true;
            continue;
        }
        path.components.emplace_back(part);
    }
    return path;
}

std::string JoinComponents(const std::vector<std::string>& components, size_t count) {
    std::string joined;
    // Both bounds are needed, because the default count is larger than any vector.
    for (size_t i = 0; i < components.size() && i < count; ++i) {
        if (i > 0) joined += '/';
        joined += components[i];
    }
    return joined;
}

}  // namespace corvane::cli
