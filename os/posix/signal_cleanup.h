// Files a signal that ends the process must not leave behind: the temporary an archive is
// being written to, the lock file a writer holds. While a RemovedOnSignal lives, SIGINT,
// SIGTERM and SIGHUP remove its path before they end the process as they would have.
// There are as many slots as one writer needs (a lock and a temporary); the handler only
// unlinks, which is safe in a signal handler.
#pragma once

#include <string>

namespace corvane {

// Takes a slot for path: the number to give back, or -1 when none is free.
int RemoveOnSignal(const std::string& path);
// Gives the slot back; -1 does nothing.
void ForgetOnSignal(int slot);

class RemovedOnSignal {
  public:
    explicit RemovedOnSignal(const std::string& path) : slot_(RemoveOnSignal(path)) {}
    ~RemovedOnSignal() { Forget(); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // The path is no longer removed on a signal (it has been renamed into place).
    void Forget() {
        ForgetOnSignal(slot_);
        slot_ = -1;
    }

  private:
    int slot_ = -1;
};

}  // namespace corvane
