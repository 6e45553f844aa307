/*
 * Each EngineLock holds one shared mutex until it is destroyed.
 */
#include "format/engine_lock.h"

namespace corvane {

namespace {

std::recursive_mutex& EngineMutex() {
    // Recursive, so a thread holding it can lock again without deadlock.
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

EngineLock::EngineLock() : lock_(EngineMutex()) {}

}  // namespace corvane
