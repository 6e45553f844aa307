// The object model's one process-wide lock: it guards every archive's entry list and
// every entry's fields (header, packed bytes) against concurrent changes, from any
// thread and across objects (an entry may outlive its archive and be shared with
// another). It is recursive, so an operation that holds it may call another that takes
// it. The engine needs none: its records are the calling thread's own, and the header
// reader keeps no state, so loads, unpacks and packs run outside this lock once they
// have copied what they need from the entries.
#pragma once

#include <mutex>

namespace corvane {

class EntryListLock {
  public:
    EntryListLock();
    EntryListLock(const EntryListLock&) = delete;
    EntryListLock& operator=(const EntryListLock&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace corvane
