// Wildcards in the NAME arguments of p, x and d, matched against whole member paths as
// the component names them ('/' between folders): '*' stands for any run of characters,
// '/' included, '?' for one character, and [...] for one character of a set (ranges such
// as a-z; a leading '!' or '^' takes the characters outside it, and a ']' right after the
// opening bracket or its negation is one of the set). ASCII letters match without regard
// to case, as FindFile matches names. A NAME without '*', '?' or '[' is no pattern: it
// names the member FindFile finds.
#pragma once

#include <string_view>

namespace corvane::cli {

bool HasWildcards(std::u16string_view name);

// Whether the whole of name matches pattern.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace corvane::cli
