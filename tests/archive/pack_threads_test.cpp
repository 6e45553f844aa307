// Packs on many threads at once, beside unpacks: every pack must give exactly the bytes
// the same pack gives alone (the stream is fixed), and every member must read back; large
// members, packed in pieces on threads of their own, among them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_fixture.h"

namespace corvane {
namespace {

using namespace test;

Bytes ThreadText(int seed) {
    Bytes out;
    for (int i = 0; out.size() < 150000; ++i) {
        const std::string line = "thread " + std::to_string(seed) + " line " +
                                 std::to_string(i * (seed + 3) % 977) + " of its own text\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

Bytes PackedBytesOf(const Bytes& input) {
    ComPtr<ILHAFile> file;
    if (CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file)) != S_OK) return {};
    Variant bytes, packed;
    MakeInput(bytes, input);
    if (file->Pack(&bytes, &packed) != S_OK) return {};
    return ArrayBytes(packed);
}

TEST(PackThreads, ConcurrentPacksGiveTheBytesOfAPackAlone) {
    constexpr int kThreads = 6;
    std::vector<Bytes> inputs, expected;
    for (int t = 0; t < kThreads; ++t) {
        inputs.push_back(ThreadText(t));
        expected.push_back(PackedBytesOf(inputs.back()));
        ASSERT_FALSE(expected.back().empty());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                if (PackedBytesOf(inputs[t]) != expected[t]) ++failures;
                // An unpack on the same thread between two packs changes nothing.
                ComPtr<ILHAArchive> archive = NewArchive();
                if (Load(archive.Get(), ReadFileBytes(CorpusPath("jlha-1/lh6_h1.lzh"))) != S_OK) {
                    ++failures;
                    continue;
                }
                Bytes content;
                if (UnpackOf(EntryAt(archive.Get(), 1).Get(), content) != S_OK) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Members large enough to be packed in pieces start threads of their own inside each
// pack; packs of such members on several client threads at once still give the bytes of
// a pack alone, which unpack to the input.
TEST(PackThreads, PiecedPacksOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 3;
    std::vector<Bytes> inputs, expected;
    for (int t = 0; t < kThreads; ++t) {
        Bytes input;
        while (input.size() < (3u << 19) + 1000u * t) {
            const Bytes part = ThreadText(t + 10 * static_cast<int>(input.size() / 150000));
            input.insert(input.end(), part.begin(), part.end());
        }
        inputs.push_back(input);
        expected.push_back(PackedBytesOf(input));
        ASSERT_FALSE(expected.back().empty());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ComPtr<ILHAArchive> archive = NewArchive();
            Variant name, bytes, entry;
            name.vt = VT_BSTR;
            name.bstrVal = SysAllocString(u"big.txt");
            MakeInput(bytes, inputs[t]);
            if (archive->Pack(&name, &bytes, &entry) != S_OK) {
                ++failures;
                return;
            }
            Bytes content;
            if (UnpackOf(EntryAt(archive.Get(), 1).Get(), content) != S_OK || content != inputs[t])
                ++failures;
            if (PackedBytesOf(inputs[t]) != expected[t]) ++failures;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace corvane
