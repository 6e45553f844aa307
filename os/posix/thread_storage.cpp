// A fixed table of slots, and one table of values per thread that has set one. The
// per-thread tables are thread_local objects of the platform library, which stays
// loaded for the life of the process, so their destructors are always safe to run.
#include "os/thread_storage.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace corvane {

namespace {

constexpr uint32_t kSlots = 64;

struct ThreadValues;

struct Slots {
    std::mutex lock;
    bool used[kSlots] = {};
    PFLS_CALLBACK_FUNCTION callbacks[kSlots] = {};
    std::set<ThreadValues*> threads;  // every thread that has a table
};

Slots& TheSlots() {
    static Slots* slots = new Slots;  // never destroyed: threads may end after exit()
    return *slots;
}

extern thread_local bool tableGone;

struct ThreadValues {
    std::atomic<void*> values[kSlots] = {};

    ThreadValues() {
        Slots& slots = TheSlots();
        std::lock_guard guard(slots.lock);
        slots.threads.insert(this);
    }

    ~ThreadValues() {
        tableGone = true;
        std::vector<std::pair<PFLS_CALLBACK_FUNCTION, void*>> calls;
        {
            Slots& slots = TheSlots();
            std::lock_guard guard(slots.lock);
            slots.threads.erase(this);
            for (uint32_t i = 0; i < kSlots; ++i) {
                void* value = values[i].exchange(nullptr);
                if (value != nullptr && slots.used[i] && slots.callbacks[i] != nullptr)
                    calls.emplace_back(slots.callbacks[i], value);
            }
        }
        for (const auto& [callback, value] : calls) callback(value);
    }
};

// Set once the thread's table is gone (its destructor has run, as at the thread's end or
// for the main thread before static objects are destroyed at exit); from then on the
// thread has no values and takes none.
thread_local bool tableGone = false;

ThreadValues* ThisThread() {
    if (tableGone) return nullptr;
    thread_local ThreadValues values;
    return &values;
}

}  // namespace

uint32_t FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (slots.used[i]) continue;
        slots.used[i] = true;
        slots.callbacks[i] = callback;
        return i;
    }
    return FLS_OUT_OF_INDEXES;
}

int32_t FlsFree(uint32_t index) {
    std::vector<void*> values;
    PFLS_CALLBACK_FUNCTION callback = nullptr;
    {
        Slots& slots = TheSlots();
        std::lock_guard guard(slots.lock);
        if (index >= kSlots || !slots.used[index]) return 0;
        slots.used[index] = false;
        callback = slots.callbacks[index];
        slots.callbacks[index] = nullptr;
        for (ThreadValues* thread : slots.threads) {
            void* value = thread->values[index].exchange(nullptr);
            if (value != nullptr) values.push_back(value);
        }
    }
    if (callback != nullptr)
        for (void* value : values) callback(value);
    return 1;
}

void* FlsGetValue(uint32_t index) {
    if (index >= kSlots) return nullptr;
    ThreadValues* thread = ThisThread();
    return thread != nullptr ? thread->values[index].load(std::memory_order_acquire) : nullptr;
}

int32_t FlsSetValue(uint32_t index, void* value) {
    if (index >= kSlots) return 0;
    ThreadValues* thread = ThisThread();
    if (thread == nullptr) return 0;
    {
        Slots& slots = TheSlots();
        std::lock_guard guard(slots.lock);
        if (!slots.used[index]) return 0;
    }
    thread->values[index].store(value, std::memory_order_release);
    return 1;
}

}  // namespace corvane
