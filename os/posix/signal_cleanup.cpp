/*
 * Keeps a fixed table of paths that a handler unlinks when SIGINT, SIGTERM or SIGHUP arrives. The
 * first slot taken installs the handler, and the last one given back restores the earlier
 * handlers.
 */
#include "os/posix/signal_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace corvane {

namespace {

constexpr int kSlots = 4;
constexpr size_t kPathBytes = 4096;
char paths[kSlots][kPathBytes];
volatile std::sig_atomic_t used[kSlots];
int holders = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
void (*previous[kSignalCount])(int);

void RemoveAndRaise(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (used[i]) unlink(paths[i]);
    // The default action is restored first, so the raised signal ends the process instead of
    // entering this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int RemoveOnSignal(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (used[i]) continue;
        // Copied before used is set, so the handler cannot see a half-written path.
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        used[i] = 1;
        if (holders++ == 0)
            for (size_t s = 0; s < kSignalCount; ++s)
                previous[s] = std::signal(kSignals[s], RemoveAndRaise);
        return i;
    }
    return -1;
}

void ForgetOnSignal(int slot) {
    if (slot < 0 || slot >= kSlots || !used[slot]) return;
    used[slot] = 0;
    if (--holders == 0)
        for (size_t s = 0; s < kSignalCount; ++s) std::signal(kSignals[s], previous[s]);
}

}  // namespace corvane
