// The progress line: on standard error, only when that is a terminal (never in a pipe or
// a file), and only once the work has taken about a second, so short runs print nothing
// extra. It says how many members and bytes are done, of how many, and at what rate, and
// is rewritten in place (a carriage return, no terminal codes) at most ten times a
// second; it is erased before any other line goes to the terminal and when the work ends.
// CORVANE_PROGRESS_DELAY sets the delay in seconds (default 1; 0 shows it at once).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::cli {

class Progress {
  public:
    // Work on `members` members of `bytes` bytes in all; shown unless quiet or standard
    // error is no terminal.
    Progress(const char* verb, size_t members, uint64_t bytes, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more member done, of `bytes` bytes.
    void MemberDone(uint64_t bytes);

    // Whether a line may be shown at all (standard error is a terminal, no -q): what
    // goes to standard output is then flushed before the line is drawn again.
    bool Enabled() const { return enabled_; }

  private:
    void Draw();

    std::string verb_;
    size_t members_, membersDone_ = 0;
    uint64_t bytes_, bytesDone_ = 0;
    bool enabled_;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
    std::chrono::duration<double> delay_;
};

// Erases the progress line, if one is shown, so that a message can take its place.
void ClearProgressLine();

}  // namespace corvane::cli
