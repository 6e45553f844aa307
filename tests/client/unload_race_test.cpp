// The component runtime's exports called from several threads while the module comes and
// goes: clients create objects by programmatic identifier and release them, others open
// the module by path and call an entry point, and one thread keeps closing unused
// modules. No call may fail and none may run into a module that is being closed; the
// module is closed and opened again many times along the way.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/interfaces.h"
#include "platform/automation.h"
#include "platform/com_runtime.h"

namespace corvane::test {
namespace {

using Entry = HRESULT (*)();

// Whether the module file is mapped into the process, as the kernel lists the mappings
// (an open of our own would hold the module loaded, and its close could unload it
// behind the runtime's back).
bool ModuleMapped() {
    static const std::string file = [] {
        char* real = realpath(CORVANE_MODULE, nullptr);
        std::string path = real != nullptr ? real : CORVANE_MODULE;
        std::free(real);
        return path;
    }();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0)
            return true;
    return false;
}

HRESULT RegisterModule() {
    const std::u16string path = NarrowToWide(CORVANE_MODULE, CP_UTF8);
    HMODULE module = CoLoadLibrary(path.c_str(), FALSE);
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = entry != nullptr ? entry() : CO_E_ERRORINDLL;
    CoFreeLibrary(module);
    return hr;
}

// One client round: the class identifier from the programmatic identifier, an object,
// one call on it, and its release.
HRESULT CreateUseAndRelease(const char16_t* progId, bool archive) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    if (archive) {
        ComPtr<ILHAArchive> object;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                              reinterpret_cast<void**>(&object));
        if (FAILED(hr)) return hr;
        Variant count;
        hr = object->get_Count(&count);
        if (SUCCEEDED(hr) && (count.vt != VT_I4 || count.lVal != 0)) hr = E_UNEXPECTED;
        return hr;
    }
    ComPtr<ILHAFile> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAFile,
                          reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    Variant name;
    return object->get_FileName(&name);
}

// Opens the module by path, asks it whether it can unload and gives the use back.
HRESULT OpenAskAndClose() {
    const std::u16string path = NarrowToWide(CORVANE_MODULE, CP_UTF8);
    HMODULE module = CoLoadLibrary(path.c_str(), FALSE);
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    auto canUnload = reinterpret_cast<Entry>(GetProcAddress(module, "DllCanUnloadNow"));
    const HRESULT hr = canUnload != nullptr ? canUnload() : CO_E_ERRORINDLL;
    CoFreeLibrary(module);
    return hr == S_OK || hr == S_FALSE ? S_OK : hr;
}

TEST(UnloadRaceTest, CreatingByProgIdWhileUnusedLibrariesAreFreed) {
    ASSERT_EQ(RegisterModule(), S_OK);
    ASSERT_FALSE(ModuleMapped());

    // The work goes in phases. Within a phase the clients run their rounds while this
    // thread keeps freeing unused libraries; at its end they wait, idle, and the module
    // must close, so that the next phase opens it again under the same race.
    constexpr int kPhases = 25, kRounds = 200;
    struct Client {
        const char16_t* progId;
        bool archive;  // else a file object
        bool byPath;   // else opens the module by path and calls an entry point
    };
    const Client clients[] = {{u"Corvane.LHAArchive", true, false},
                              {u"Corvane.LHAArchive", true, false},
                              {u"Corvane.LHAFile", false, false},
                              {nullptr, false, true}};
    constexpr int kThreads = static_cast<int>(std::size(clients));
    std::barrier phaseEnd(kThreads + 1);
    std::atomic<int> idle{0};
    std::vector<std::vector<HRESULT>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Client& client = clients[t];
            for (int phase = 0; phase < kPhases; ++phase) {
                for (int round = 0; round < (client.byPath ? kRounds / 4 : kRounds); ++round) {
                    const HRESULT hr = client.byPath
                                           ? OpenAskAndClose()
                                           : CreateUseAndRelease(client.progId, client.archive);
                    if (hr != S_OK) failures[t].push_back(hr);
                }
                ++idle;
                phaseEnd.arrive_and_wait();
            }
        });
    }
    int closedAtPhaseEnd = 0, closedInPhase = 0;
    for (int phase = 0; phase < kPhases; ++phase) {
        bool wasOpen = false;
        while (idle.load() < kThreads) {
            CoFreeUnusedLibraries();
            const bool open = ModuleMapped();
            if (wasOpen && !open) ++closedInPhase;
            wasOpen = open;
        }
        idle = 0;
        CoFreeUnusedLibraries();
        if (!ModuleMapped()) ++closedAtPhaseEnd;
        phaseEnd.arrive_and_wait();
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(failures[t].empty())
            << "thread " << t << ": " << failures[t].size() << " failed calls, the first 0x"
            << std::hex << static_cast<unsigned>(failures[t].empty() ? 0 : failures[t][0]);
    }
    EXPECT_EQ(closedAtPhaseEnd, kPhases);
    RecordProperty("closedWhileClientsRan", closedInPhase);
}

}  // namespace
}  // namespace corvane::test
