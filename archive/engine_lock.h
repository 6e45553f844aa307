// One process-wide lock serialises every object method that reaches the engine (its
// working storage, codec parameters, CRC, bit reader, tables and header cursor are one
// process-wide set). Holding an EngineLock also guarantees the working storage exists.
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
