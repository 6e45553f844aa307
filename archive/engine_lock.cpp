#include "archive/engine_lock.h"

#include "format/working_storage.h"

namespace corvane {

namespace {

std::recursive_mutex& EngineMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

EngineLock::EngineLock() : lock_(EngineMutex()) {
    // The module normally obtains the storage when it starts; a client that reaches the
    // engine before that (or after a failed start) gets it here, under the lock.
    if (hashHeads == nullptr || chainLinks == nullptr || textBuffer == nullptr ||
        chainOverflow == nullptr)
        AllocateWorkingStorage();
}

}  // namespace corvane
