/*
 * Keeps running totals of finished members and bytes, and one status line on standard error that
 * shows them. MemberDone adds to the totals, then decides by elapsed time whether Draw rewrites
 * the line. The width on screen is kept outside the class, so that ClearProgressLine can erase the
 * line for code that holds no Progress object.
 */
#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>

#include "os/file_system.h"

namespace corvane::cli {

namespace {

constexpr double kDefaultDelaySeconds = 1.0;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The width of the line on screen now; 0 when none is shown.
size_t shownWidth = 0;

double DelaySeconds() {
    const char* text = std::getenv("CORVANE_PROGRESS_DELAY");
    if (text == nullptr || *text == '\0') return kDefaultDelaySeconds;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Text after the number ("2s"), a negative value or NaN, which fails the comparison, gives the
    // default.
    return *end == '\0' && seconds >= 0 ? seconds : kDefaultDelaySeconds;
}

// 1536 -> "1.5 KiB"
std::string Amount(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Stops at the last unit, so 2048 TiB stays "2048.0 TiB". Rounding follows the division:
    // 1048575 bytes print as "1024.0 KiB".
    while (bytes >= 1024 && unit + 1 < sizeof kUnits / sizeof *kUnits) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace

Progress::Progress(const char* verb, size_t members, uint64_t bytes, bool quiet)
    : verb_(verb),
      members_(members),
      bytes_(bytes),
      enabled_(!quiet && StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      delay_(DelaySeconds()) {}

Progress::~Progress() {
    if (enabled_) ClearProgressLine();
}

void Progress::MemberDone(uint64_t bytes) {
    ++membersDone_;
    bytesDone_ += bytes;
    // After the last member the work is done, and the line would only be erased again.
    if (!enabled_ || membersDone_ >= members_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_) return;
    // A line erased since the last drawing comes back without waiting for the interval.
    if (shownWidth != 0 && now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    Draw();
}

void Progress::Draw() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytesDone_) / seconds : 0;
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, "corvane: %s %zu of %zu members, %s of %s, %s/s", verb_.c_str(),
        membersDone_, members_, Amount(static_cast<double>(bytesDone_)).c_str(),
        Amount(static_cast<double>(bytes_)).c_str(), Amount(rate).c_str());
    if (length <= 0) return;
    // snprintf returns the length before truncation, so a cut text counts as the 159 characters
    // that text holds.
    const size_t width =
        static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
    // What is left of a longer line before is covered with spaces.
    std::fprintf(stderr, "\r%s%*s", text,
                 static_cast<int>(shownWidth > width ? shownWidth - width : 0), "");
    std::fflush(stderr);
    // The widest line counts: after 60 columns, a text of 55 gets 5 spaces and the width stays 60.
    shownWidth = width > shownWidth ? width : shownWidth;
}

void ClearProgressLine() {
    if (shownWidth == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownWidth), "");
    std::fflush(stderr);
    shownWidth = 0;
}

}  // namespace corvane::cli
