// The engine's one process-wide lock. The engine's records (bit reader, decoder state,
// tables, CRC, codec parameters, working storage) are the calling thread's own, and the
// header reader keeps no state, so loading and decoding need no lock; what stays shared
// takes this one: an archive's entry list and the entries' fields, against concurrent
// changes.
#pragma once

#include <mutex>

namespace corvane {

class EngineLock {
  public:
    EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace corvane
