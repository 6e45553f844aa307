// Per-thread slots: each thread's own value, the callback at thread end, and the
// callback for every live thread's value when the index is freed.
#include "os/thread_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/scalar_types.h"

namespace corvane {
namespace {

std::atomic<int> released{0};
void Count(void* value) {
    released += *static_cast<int*>(value);
}

TEST(ThreadStorageTest, EachThreadHasItsOwnValueAndItsEndRunsTheCallback) {
    released = 0;
    const DWORD index = FlsAlloc(Count);
    ASSERT_NE(index, FLS_OUT_OF_INDEXES);
    int mine = 1, theirs = 10;
    EXPECT_EQ(FlsGetValue(index), nullptr);
    ASSERT_EQ(FlsSetValue(index, &mine), TRUE);
    std::thread other([&] {
        EXPECT_EQ(FlsGetValue(index), nullptr);
        FlsSetValue(index, &theirs);
        EXPECT_EQ(FlsGetValue(index), &theirs);
    });
    other.join();
    EXPECT_EQ(released, 10);  // the other thread's value, when it ended
    EXPECT_EQ(FlsGetValue(index), &mine);
    ASSERT_EQ(FlsFree(index), TRUE);
    EXPECT_EQ(released, 11);  // this thread's value, when the index went
    EXPECT_EQ(FlsGetValue(index), nullptr);
    EXPECT_EQ(FlsFree(index), FALSE);
    EXPECT_EQ(FlsSetValue(index, &mine), FALSE);
}

TEST(ThreadStorageTest, FreeingReleasesTheValuesOfLiveThreads) {
    released = 0;
    const DWORD index = FlsAlloc(Count);
    std::vector<int> values(4, 100);
    std::mutex lock;
    std::condition_variable changed;
    int ready = 0;
    bool freed = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            FlsSetValue(index, &values[t]);
            std::unique_lock held(lock);
            ++ready;
            changed.notify_all();
            changed.wait(held, [&] { return freed; });
            EXPECT_EQ(FlsGetValue(index), nullptr);  // taken when the index was freed
        });
    }
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return ready == 4; });
    }
    ASSERT_EQ(FlsFree(index), TRUE);
    EXPECT_EQ(released, 400);
    {
        std::lock_guard held(lock);
        freed = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(released, 400);  // nothing twice at the threads' end
}

// Runs at the end of a thread, after the platform has released the thread's values.
struct LateAtThreadEnd {
    DWORD index = FLS_OUT_OF_INDEXES;
    std::atomic<int>* seen = nullptr;
    int value = 5;
    ~LateAtThreadEnd() {
        if (FlsGetValue(index) == nullptr && FlsSetValue(index, &value) == FALSE) ++*seen;
    }
};

TEST(ThreadStorageTest, AfterItsValuesAreReleasedAThreadTakesNoMore) {
    released = 0;
    std::atomic<int> seen{0};
    const DWORD index = FlsAlloc(Count);
    std::thread worker([&] {
        thread_local LateAtThreadEnd late;  // made first, so destroyed last
        late.index = index;
        late.seen = &seen;
        static int one = 1;
        FlsSetValue(index, &one);
    });
    worker.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(released, 1);  // the value set before the end, not the late one
    FlsFree(index);
}

TEST(ThreadStorageTest, IndexesRunOut) {
    std::vector<DWORD> taken;
    for (;;) {
        const DWORD index = FlsAlloc(nullptr);
        if (index == FLS_OUT_OF_INDEXES) break;
        taken.push_back(index);
        ASSERT_LT(taken.size(), 1000U);
    }
    EXPECT_FALSE(taken.empty());
    for (const DWORD index : taken) EXPECT_EQ(FlsFree(index), TRUE);
    const DWORD again = FlsAlloc(nullptr);  // freed indexes serve again
    EXPECT_NE(again, FLS_OUT_OF_INDEXES);
    FlsFree(again);
}

}  // namespace
}  // namespace corvane
