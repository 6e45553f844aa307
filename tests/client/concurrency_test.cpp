// Many clients at once through the module: eight threads load, unpack, pack and save
// different corpus archives (half of the loads by name through IDispatch) while another
// thread keeps creating and releasing objects and asking whether the module can unload.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "automation/identifiers.h"
#include "automation/interfaces.h"
#include "automation/script_client.h"
#include "platform/automation.h"
#include "platform/com_runtime.h"
#include "support/corpus.h"

namespace corvane::test {
namespace {

using Entry = HRESULT (*)();

// Loads the archive and checks every member's bytes against the original files; the
// count of members whose bytes were right, or -1 when a call failed.
int CheckArchive(IDispatch* object, const std::string& archivePath, bool byName) {
    const Bytes bytes = ReadFileBytes(CorpusPath(archivePath));
    int right = 0;
    // This branch goes through IDispatch, finding each member by its name at run time; the other
    // calls the same operations directly on the interface.
    if (byName) {
        ScriptObject script(object);
        std::vector<Variant> args;
        args.push_back(BytesArg(bytes));
        if (script.Call(u"LoadFromMemory", std::move(args)).hr != S_OK) return -1;
        const CallResult count = script.Get(u"Count");
        for (LONG i = 1; i <= count.value.lVal; ++i) {
            // The vector was moved from by the previous call, which leaves its content
            // unspecified; clear makes it empty for certain.
            args.clear();
            args.push_back(I4Arg(i));
            const CallResult item = script.Get(u"File", std::move(args));
            // The variant type is checked first, since pdispVal is meaningful only when the
            // variant holds an object.
            if (item.hr != S_OK || item.value.vt != VT_DISPATCH) return -1;
            ScriptObject file(item.value.pdispVal);
            const CallResult name = file.Get(u"FileName");
            const CallResult content = file.Call(u"Unpack");
            if (content.hr != S_OK) return -1;
            // A mismatch is just not counted, and only a failed call gives -1. The caller compares
            // the count with that of an earlier single-threaded run.
            if (BytesOf(content.value) ==
                ReadFileBytes(CorpusPath("jlha-1/files/" + Text(name.value.bstrVal))))
                ++right;
        }
        return right;
    }
    ComPtr<ILHAArchive> archive;
    if (object->QueryInterface(IID_ILHAArchive, reinterpret_cast<void**>(&archive)) != S_OK)
        return -1;
    Variant input = BytesArg(bytes);
    if (archive->LoadFromMemory(&input) != S_OK) return -1;
    Variant count;
    archive->get_Count(&count);
    // Members are numbered from 1, as in the branch above.
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index = I4Arg(i), item;
        if (archive->get_File(&index, &item) != S_OK) return -1;
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        Variant name, content;
        file->get_FileName(&name);
        if (file->Unpack(&content) != S_OK) return -1;
        if (BytesOf(content) == ReadFileBytes(CorpusPath("jlha-1/files/" + Text(name.bstrVal))))
            ++right;
    }
    return right;
}

// Packs the archive's members into a new archive, saves it and loads the saved bytes
// again; true when every member comes back with its bytes.
bool PackSaveAndReload(IDispatch* object, const CLSID& archiveClass) {
    // object must already hold a loaded archive, which the preceding CheckArchive call leaves in
    // it. Members are unpacked from it, packed into built, and read back through reloaded.
    ComPtr<ILHAArchive> archive, built, reloaded;
    if (object->QueryInterface(IID_ILHAArchive, reinterpret_cast<void**>(&archive)) != S_OK ||
        CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                         reinterpret_cast<void**>(&built)) != S_OK ||
        CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                         reinterpret_cast<void**>(&reloaded)) != S_OK)
        return false;
    Variant count;
    archive->get_Count(&count);
    std::vector<Bytes> originals;
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index = I4Arg(i), item, name, content, added;
        if (archive->get_File(&index, &item) != S_OK) return false;
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        file->get_FileName(&name);
        if (file->Unpack(&content) != S_OK) return false;
        // Contents are kept by position and not by name, so the order of the members has to
        // survive the round trip as well.
        originals.push_back(BytesOf(content));
        if (built->Pack(&name, &content, &added) != S_OK) return false;
    }
    Variant saved;
    if (built->SaveToMemory(&saved) != S_OK || reloaded->LoadFromMemory(&saved) != S_OK)
        return false;
    Variant again;
    reloaded->get_Count(&again);
    // Equal counts also keep originals[i - 1] in range in the loop below.
    if (again.lVal != count.lVal) return false;
    for (LONG i = 1; i <= again.lVal; ++i) {
        Variant index = I4Arg(i), item, content;
        if (reloaded->get_File(&index, &item) != S_OK) return false;
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        if (file->Unpack(&content) != S_OK || BytesOf(content) != originals[i - 1]) return false;
    }
    return true;
}

TEST(ConcurrencyTest, EightClientsAndACreatorThroughTheModule) {
    const std::u16string path = NarrowToWide(CORVANE_MODULE, CP_UTF8);
    // This handle keeps the module loaded for the whole test, so that its entry points stay
    // callable.
    HMODULE module = CoLoadLibrary(path.c_str(), FALSE);
    ASSERT_NE(module, nullptr);
    // The two entry points looked up here take no arguments and return an HRESULT, so one function
    // type fits both.
    auto entry = [&](const char* name) {
        return reinterpret_cast<Entry>(GetProcAddress(module, name));
    };
    // Registration comes first because the ProgID lookups below read what it writes.
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    CLSID archiveClass{}, fileClass{};
    ASSERT_EQ(CLSIDFromProgID(u"Corvane.LHAArchive", &archiveClass), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"Corvane.LHAFile", &fileClass), S_OK);

    const char* archives[] = {"jlha-1/lh5_h0.lzh", "jlha-1/lh6_h1.lzh", "jlha-1/lh1_h2.lzh",
                              "jlha-1/lh4_h0.lzh", "jlha-1/lh3_h1.lzh", "jlha-1/lzs_h2.lzh",
                              "jlha-1/lz5_h0.lzh", "jlha-1/lh0_h1.lzh"};
    // The members whose originals are in files/ (all but the directory entries).
    std::vector<int> expected;
    {
        // A single-threaded pass sets the number of right members for each archive. The block ends
        // the life of object before the threads start; a reference kept here would make the final
        // DllCanUnloadNow answer S_FALSE.
        ComPtr<IDispatch> object;
        for (const char* archive : archives) {
            ASSERT_EQ(CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                       reinterpret_cast<void**>(&object)),
                      S_OK);
            expected.push_back(CheckArchive(object.Get(), archive, false));
            // A count of 0 or -1 must not become the expectation, or workers failing in the same
            // way would pass.
            ASSERT_GT(expected.back(), 0) << archive;
        }
    }

    constexpr int kRounds = 3;
    std::atomic<bool> done{false};
    std::atomic<int> answers{0};
    std::thread creator([&] {
        auto canUnload = entry("DllCanUnloadNow");
        while (!done) {
            ComPtr<IClassFactory> factory;
            if (CoGetClassObject(fileClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)) != S_OK)
                continue;
            ComPtr<ILHAFile> file;
            factory->CreateInstance(nullptr, IID_ILHAFile, reinterpret_cast<void**>(&file));
            // While this thread holds an object the module must not be ready to unload, whatever
            // the workers are doing, so S_FALSE is the one right answer here.
            if (file && canUnload() == S_FALSE) ++answers;  // an object is alive
            // The object and its factory are given back before the second question. That answer
            // depends on what the workers hold at the moment, so it is ignored: the call is there
            // to run alongside their work.
            file = nullptr;
            factory = nullptr;
            canUnload();
        }
    });
    std::vector<std::thread> workers;
    // Sized before the threads start and never resized: each worker appends only to its own
    // element, so no lock is needed, and the main thread reads them after the joins.
    std::vector<std::vector<int>> results(8);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the joined threads.
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                ComPtr<IDispatch> object;
                if (CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     reinterpret_cast<void**>(&object)) != S_OK) {
                    // Negative results tell the failures apart: -1 for a failed call while
                    // checking, -2 for an object that could not be created, -3 for a failed round
                    // trip, which replaces the count.
                    results[t].push_back(-2);
                    continue;
                }
                // The sum alternates the access path: thread 0 loads by name in rounds 0 and 2,
                // thread 1 in round 1. In each round four of the eight threads go through
                // IDispatch.
                int right = CheckArchive(object.Get(), archives[t], (t + round) % 2 == 0);
                if (!PackSaveAndReload(object.Get(), archiveClass)) right = -3;
                results[t].push_back(right);
            }
        });
    }
    // The workers are joined before done is set, so the creator keeps running as long as any of
    // them does.
    for (std::thread& worker : workers) worker.join();
    done = true;
    creator.join();

    // Each round must reach the single-threaded count: a baseline of 8 demands {8, 8, 8}.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(results[t], std::vector<int>(kRounds, expected[t])) << archives[t];
    // Shows that the creator did see the module in use at least once, and did not merely loop over
    // failures.
    EXPECT_GT(answers.load(), 0);
    // With all threads joined no object may be left, so any answer but S_OK points to a leaked
    // reference. It has to be asked before the module is freed.
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_OK);
    CoFreeUnusedLibraries();
    CoFreeLibrary(module);
}

TEST(ConcurrencyTest, OneArchiveSharedByThreads) {
    const std::u16string path = NarrowToWide(CORVANE_MODULE, CP_UTF8);
    HMODULE module = CoLoadLibrary(path.c_str(), FALSE);
    ASSERT_NE(module, nullptr);
    // Registers again, so that this test does not depend on the other having run in the same
    // process.
    ASSERT_EQ(reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"))(), S_OK);
    CLSID archiveClass{};
    ASSERT_EQ(CLSIDFromProgID(u"Corvane.LHAArchive", &archiveClass), S_OK);
    ComPtr<ILHAArchive> archive;
    ASSERT_EQ(CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                               reinterpret_cast<void**>(&archive)),
              S_OK);
    const Bytes bytes = ReadFileBytes(CorpusPath("jlha-1/lh5_h1.lzh"));
    Variant input = BytesArg(bytes);
    ASSERT_EQ(archive->LoadFromMemory(&input), S_OK);

    // Readers look members up and unpack them while a writer appends and deletes; every
    // member a reader gets is whole.
    std::atomic<bool> done{false};
    // Readers only count failures in an atomic; the main thread checks the total once they are
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                Variant name = TextArg(u"text_small.txt"), item;
                // The lookup has to succeed at any moment, because the writer never deletes a
                // member of the first load, which holds text_small.txt.
                if (archive->get_FindFile(&name, &item) != S_OK) {
                    ++wrong;
                    continue;
                }
                ComPtr<ILHAFile> file;
                item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
                Variant content;
                if (file->Unpack(&content) != S_OK ||
                    BytesOf(content) != ReadFileBytes(CorpusPath("jlha-1/files/text_small.txt")))
                    ++wrong;
                // The enumerator is released at the end of the pass without being used: creating
                // it while the list changes is what is exercised.
                ComPtr<IUnknown> enumerator;
                archive->get__NewEnum(&enumerator);
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        Variant more = BytesArg(bytes);
        // A further load appends to the members already there. The checks in this loop do not
        // return early, since leaving the test with running threads would destroy joinable
        // std::thread objects and end the process.
        EXPECT_EQ(archive->LoadFromMemory(&more), S_OK);
        Variant count;
        archive->get_Count(&count);
        // In the first round the count goes from 8 to 16, so index 15 lies among the members just
        // appended.
        EXPECT_EQ(archive->Delete(count.lVal - 1), S_OK);
    }
    // The readers loop until they see this flag, so it must be set before the joins.
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    Variant count;
    archive->get_Count(&count);
    // Each of the 20 rounds adds 8 members and deletes one: 8 + 20 * 7 = 148.
    EXPECT_EQ(count.lVal, 8 + 20 * 7);
    // Released by hand because the destructor would run only after CoFreeLibrary, when the code of
    // Release may be gone.
    archive = nullptr;
    CoFreeUnusedLibraries();
    CoFreeLibrary(module);
}

}  // namespace
}  // namespace corvane::test
