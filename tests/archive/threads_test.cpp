// Many client threads at once: the engine's state is one process-wide set, so without
// the engine lock concurrent unpacks would mix their windows, tables and CRCs. Every
// thread here must still get every member's exact bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/archive_fixture.h"

namespace corvane {
namespace {

using namespace test;

TEST(Threads, ConcurrentLoadsAndUnpacksGiveExactResults) {
    const char* const archives[] = {"jlha-1/lh5_h1.lzh", "jlha-1/lh1_h0.lzh", "jlha-1/lh6_h2.lzh",
                                    "jlha-1/lzs_h1.lzh", "jlha-1/lz5_h0.lzh", "jlha-1/lh3_h2.lzh"};
    std::atomic<int> failures{0};
    std::atomic<int> members{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const std::string name = archives[(t + round) % 6];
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
    EXPECT_EQ(members.load(), 6 * 3 * 8);
}

}  // namespace
}  // namespace corvane
