// Member names made into paths below the output folder.
#include "cli/member_path.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(MemberPath, NamesBecomeComponentsThatStayInside) {
    // folder is set by a trailing '/', dropped by the removal of a root, a drive, "." or "..". A
    // ".." is left out, not resolved, so "foo/../../evil2.txt" keeps foo. A drive counts only as a
    // whole first component: "C:/windows/win.ini" loses "C:", while "C:foo" stays. Both ".." and
    // "" give no components, and only the flag tells them apart, so a caller has to be ready for
    // an empty list.
    const struct Case {
        const char* name;
        std::vector<std::string> components;
        bool folder;
        bool dropped;
    } cases[] = {
        {"a.txt", {"a.txt"}, false, false},
        {"sub/dir/nested.txt", {"sub", "dir", "nested.txt"}, false, false},
        {"dir/", {"dir"}, true, false},
        {"a//b", {"a", "b"}, false, false},  // an empty component is no danger
        {"C:foo", {"C:foo"}, false, false},  // an ordinary name here
        {"a:b/c", {"a:b", "c"}, false, false},
        {"/tmp/absolute_path.txt", {"tmp", "absolute_path.txt"}, false, true},
        {"//server/x", {"server", "x"}, false, true},
        {"C:/windows/win.ini", {"windows", "win.ini"}, false, true},
        {"c:", {}, false, true},
        {"../evil1.txt", {"evil1.txt"}, false, true},
        {"foo/../../evil2.txt", {"foo", "evil2.txt"}, false, true},
        {"./a/./b/", {"a", "b"}, true, true},
        {"..", {}, false, true},
        {"../", {}, true, true},
        {"", {}, false, false},
        {"...", {"..."}, false, false},
        {"..a/b..", {"..a", "b.."}, false, false},
    };
    for (const Case& c : cases) {
        const MemberPath path = CleanMemberPath(c.name);
        EXPECT_EQ(path.components, c.components) << c.name;
        EXPECT_EQ(path.isFolder, c.folder) << c.name;
        EXPECT_EQ(path.droppedParts, c.dropped) << c.name;
    }
}

TEST(MemberPath, JoinComponentsJoinsWithSlashes) {
    const std::vector<std::string> components{"a", "b", "c"};
    EXPECT_EQ(JoinComponents(components), "a/b/c");
    // The second argument is how many leading components to join, which gives the path of a parent
    // folder.
    EXPECT_EQ(JoinComponents(components, 2), "a/b");
    EXPECT_EQ(JoinComponents(components, 0), "");
}

}  // namespace
}  // namespace corvane::cli
