/*
 * Turns names and dates into printable text and writes the error lines. DisplayName does the
 * escaping that the other name functions build on. Both error printers first erase the progress
 * line and flush standard output, so that on a shared terminal the message starts on a clear line,
 * after the results printed before it.
 */
#include "cli/text_output.h"

#include <cstdio>

#include "cli/progress.h"
#include "platform/code_page.h"
#include "platform/ole_date.h"

namespace corvane::cli {

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string DisplayName(const std::u16string& name) {
    std::string out;
    std::u16string run;
    // Ordinary characters are converted a run at a time, which keeps surrogate pairs together.
    // Each run is flushed before an escape to keep the order: a, tab, b gives a\x09b.
    auto flush = [&] {
        out += WideToNarrow(run, 65001);
        run.clear();
    };
    for (const char16_t c : name) {
        if (!IsControl(c)) {
            run.push_back(c);
            continue;
        }
        flush();
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
        out += escaped;
    }
    flush();
    return out;
}

std::string DisplayNameInMessage(const std::u16string& name) {
    constexpr size_t kLongest = 200, kShown = 100;
    if (name.size() <= kLongest) return DisplayName(name);
    size_t shown = kShown;
    // Lengths count UTF-16 units. When unit 100 is the first half of a pair, 99 are shown.
    if (name[shown - 1] >= 0xD800 && name[shown - 1] <= 0xDBFF) --shown;  // a whole pair
    return DisplayName(name.substr(0, shown)) + "... (" + std::to_string(name.size()) +
           " characters)";
}

bool SplitSymbolicLink(const std::u16string& name, std::u16string& link, std::u16string& target) {
    // The first bar splits: "a|b|c" gives link "a" and target "b|c". Without a bar both outputs
    // stay untouched.
    const size_t bar = name.find(u'|');
    if (bar == std::u16string::npos) return false;
    link = name.substr(0, bar);
    target = name.substr(bar + 1);
    return true;
}

std::string DisplayLinkName(const std::u16string& name) {
    std::u16string link, target;
    if (!SplitSymbolicLink(name, link, target)) return DisplayName(name);
    return DisplayName(link) + " -> " + DisplayName(target);
}

void PrintArchiveError(const std::string& archive, const std::string& message) {
    ClearProgressLine();
    std::fflush(stdout);
    std::fprintf(stderr, "corvane: %s: %s\n", archive.c_str(), message.c_str());
}

void PrintMemberError(const std::string& archive, const std::u16string& name,
                      const std::string& message) {
    ClearProgressLine();
    std::fflush(stdout);
    std::fprintf(stderr, "corvane: %s: %s: %s\n", archive.c_str(),
                 DisplayNameInMessage(name).c_str(), message.c_str());
}

std::string FormatDate(DATE date) {
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t)) return "0000-00-00 00:00:00";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

}  // namespace corvane::cli
