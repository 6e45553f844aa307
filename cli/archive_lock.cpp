/*
 * Turns an archive's path into its lock's path and tries that lock repeatedly until it is taken,
 * the try fails, or the caller declines to wait.
 */
#include "cli/archive_lock.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/progress.h"

namespace corvane::cli {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kQuietWait = std::chrono::seconds(1);

}  // namespace

std::string LockPathOf(const std::string& target) {
    return target + ".corvane-lock";
}

bool LockArchive(const std::string& target, const std::string& shownName, bool noWait,
                 FileLock& lock, std::string& error) {
    const std::string lockPath = LockPathOf(target);
    const auto start = std::chrono::steady_clock::now();
    bool said = false;
    for (;;) {
        FileError failure;
        switch (TryLockFile(lockPath, lock, failure)) {
            case LockAttempt::kLocked:
                return true;
            case LockAttempt::kFailed:
                error = failure.text;
                return false;
            case LockAttempt::kBusy:
                // Leaves only the switch, so a busy lock goes on to the wait below.
                break;
        }
        // Tested after a try, so noWait still takes a free lock.
        if (noWait) {
            error = "another corvane is writing this archive (--no-wait given; " + lockPath +
                    " is its lock)";
            return false;
        }
        // At 10 ms or more a round, at most about 100 tries pass before this notice, which said
        // keeps to one.
        if (!said && std::chrono::steady_clock::now() - start >= kQuietWait) {
            ClearProgressLine();
            std::fprintf(stderr, "corvane: %s: waiting for another corvane writing it\n",
                         shownName.c_str());
            said = true;
        }
        // The wait has no time limit.
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace corvane::cli
