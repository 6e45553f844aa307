// Many client threads at once: each thread's unpacks run on its own engine records, in
// parallel, and concurrent loads share only what the entry-list lock guards. Every thread
// must still get every member's exact bytes (the ThreadSanitizer build watches for races).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/archive_fixture.h"

namespace corvane {
namespace {

using namespace test;

TEST(Threads, ConcurrentLoadsAndUnpacksGiveExactResults) {
    const char* const archives[] = {"jlha-1/lh5_h1.lzh", "jlha-1/lh1_h0.lzh", "jlha-1/lh6_h2.lzh",
                                    "jlha-1/lzs_h1.lzh", "jlha-1/lz5_h0.lzh", "jlha-1/lh3_h2.lzh",
                                    "jlha-1/lh4_h0.lzh", "jlha-1/lh0_h1.lzh"};
    std::atomic<int> failures{0};
    std::atomic<int> members{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const std::string name = archives[(t + round) % 8];
                ComPtr<ILHAArchive> archive = NewArchive();
                if (Load(archive.Get(), ReadFileBytes(CorpusPath(name))) != S_OK) {
                    ++failures;
                    continue;
                }
                for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
                    ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
                    Bytes content;
                    if (UnpackOf(file.Get(), content) != S_OK ||
                        content != ReadFileBytes(CorpusPath("jlha-1/files/" + NameOf(file.Get()))))
                        ++failures;
                    ++members;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(members.load(), 8 * 3 * 8);
}

// One archive's entries unpacked by eight threads at once, while the main thread reads
// the entries' properties: the entries share the loaded bytes, read-only.
TEST(Threads, OneArchiveUnpackedOnEightThreads) {
    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), ReadFileBytes(CorpusPath("jlha-1/lh5_h2.lzh"))), S_OK);
    const LONG count = CountOf(archive.Get());
    ASSERT_GT(count, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (LONG i = 1; i <= count; ++i) {
                ComPtr<ILHAFile> file = EntryAt(archive.Get(), (i + t) % count + 1);
                Bytes content;
                if (UnpackOf(file.Get(), content) != S_OK ||
                    content != ReadFileBytes(CorpusPath("jlha-1/files/" + NameOf(file.Get()))))
                    ++failures;
            }
        });
    }
    for (LONG i = 1; i <= count; ++i) EXPECT_FALSE(NameOf(EntryAt(archive.Get(), i).Get()).empty());
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace corvane
