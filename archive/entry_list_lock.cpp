// The mutex behind EntryListLock, made on first use so that it exists before any object.
#include "archive/entry_list_lock.h"

namespace corvane {

namespace {

std::recursive_mutex& EntryListMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

EntryListLock::EntryListLock() : lock_(EntryListMutex()) {}

}  // namespace corvane
