#include "cli/name_pattern.h"

namespace corvane::cli {

namespace {

char16_t Folded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether c belongs to the set that starts after the '[' at pattern[at]; end receives the
// index after its ']'. False with end = npos when the set is not closed (the '[' is then
// an ordinary character).
bool InSet(std::u16string_view pattern, size_t at, char16_t c, size_t& end) {
    size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == u'!' || pattern[i] == u'^');
    if (negated) ++i;
    const size_t first = i;
    bool found = false;
    const char16_t folded = Folded(c);
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == u']' && i != first) {
            end = i + 1;
            return found != negated;
        }
        char16_t low = Folded(pattern[i]), high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']') {
            high = Folded(pattern[i + 2]);
            i += 2;
        }
        found = found || (low <= folded && folded <= high);
    }
    end = std::u16string_view::npos;
    return false;
}

// Whether one character of the name matches the pattern's element at p; next receives
// the index after that element.
bool MatchesOne(std::u16string_view pattern, size_t p, char16_t c, size_t& next) {
    if (pattern[p] == u'?') {
        next = p + 1;
        return true;
    }
    if (pattern[p] == u'[') {
        size_t end = 0;
        const bool in = InSet(pattern, p, c, end);
        if (end != std::u16string_view::npos) {
            next = end;
            return in;
        }
    }
    next = p + 1;
    return Folded(pattern[p]) == Folded(c);
}

}  // namespace

bool HasWildcards(std::u16string_view name) {
    return name.find_first_of(u"*?[") != std::u16string_view::npos;
}

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
    // Greedy, with one way back: the last '*' seen takes one more character of the name
    // whenever what follows it fails. Every '*' before it has matched as little as it
    // can, which never loses a match, so the work is at most pattern x name steps.
    size_t p = 0, n = 0;
    size_t starPattern = std::u16string_view::npos, starName = 0;
    while (n < name.size()) {
        size_t next = 0;
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && MatchesOne(pattern, p, name[n], next)) {
            p = next;
            ++n;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace corvane::cli
