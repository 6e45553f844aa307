// Wildcards in NAME arguments, matched against whole member paths.
#include "cli/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::cli {
namespace {

TEST(NamePattern, WildcardsMatchWholePaths) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    };
    const Case cases[] = {
        {u"*", u"a.txt", true},
        {u"*", u"", true},
        {u"*.txt", u"a.txt", true},
        {u"*.txt", u"dir/sub/a.txt", true},  // '*' crosses folders
        {u"*.txt", u"a.txt.gz", false},      // the whole path must match
        {u"dir/*", u"dir/sub/a.txt", true},
        {u"dir/*", u"other/dir/a", false},
        {u"*/a.txt", u"a.txt", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a?c", u"a/c", true},
        {u"A*.TXT", u"abc.txt", true},  // ASCII letters in any case
        {u"[abc]x", u"bx", true},
        {u"[abc]x", u"dx", false},
        {u"[a-c]x", u"Bx", true},
        {u"[!a-c]x", u"dx", true},
        {u"[^a-c]x", u"ax", false},
        {u"[]]x", u"]x", true},
        {u"[!]]x", u"]x", false},
        {u"[a-]x", u"-x", true},
        {u"[ab", u"[ab", true},  // an unclosed set is an ordinary '['
        {u"*a*b*c*", u"xaxbxcx", true},
        {u"*a*b*c*", u"xaxcxbx", false},
        {u"**", u"anything/at/all", true},
        {u"\u8868*", u"\u8868.txt", true},  // characters beyond ASCII as they are
        {u"?.txt", u"\u8868.txt", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
    EXPECT_TRUE(HasWildcards(u"a*"));
    EXPECT_TRUE(HasWildcards(u"[x]"));
    EXPECT_TRUE(HasWildcards(u"?"));
    EXPECT_FALSE(HasWildcards(u"dir/a.txt"));
}

// A hostile pattern against a long name takes pattern x name steps, not more.
TEST(NamePattern, StarsNeverBacktrackWithoutEnd) {
    const std::u16string name(100000, u'a');
    EXPECT_FALSE(MatchesPattern(u"*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(MatchesPattern(u"*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace corvane::cli
