// The table of opened modules. It holds one open of each module file, however many uses
// are counted on it; the uses are every CoLoadLibrary not yet given back, of which the
// automatic ones of CoGetClassObject may be given back by CoFreeUnusedLibraries.
//
// A module is closed only when no use is left and no call into it is in flight. The
// table's lock is held across every dlopen and dlclose (so a module's initialisation never
// overlaps its exit code) and while DllCanUnloadNow is asked, but not while
// DllGetClassObject runs, which may take its time and call back into the runtime: that
// call is counted on the module beforehand instead, and CoFreeUnusedLibraries leaves a
// module with a call in flight alone. The lock is recursive because a module's
// initialisation or exit code may open or close modules.
//
// DllCanUnloadNow answers S_OK as soon as the last object has given back its lock on the
// module, while the thread that released it is still returning through the module's
// code. CoFreeUnusedLibraries therefore lets a short settling time pass, holding the lock,
// and asks again before it closes a module.
#include "platform/com_runtime.h"

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/registry.h"

namespace corvane {

namespace {

struct OpenModule {
    long uses = 0;      // every CoLoadLibrary not yet given back
    long autoUses = 0;  // of which CoFreeUnusedLibraries may give back
    long calls = 0;     // calls into the module in flight, which keep it open
};

struct Modules {
    std::recursive_mutex lock;
    std::map<HMODULE, OpenModule> open;
};

Modules& TheModules() {
    static Modules modules;
    return modules;
}

// How long a module that answered that it can unload is left before it is asked again
// and closed.
constexpr std::chrono::milliseconds kSettleTime{20};

using CanUnloadNow = HRESULT(CORVANE_STDCALL*)();
using GetClassObject = HRESULT(CORVANE_STDCALL*)(REFCLSID, REFIID, void**);

// Opens the module file and adds a use; null when it cannot be opened. Caller holds the
// lock.
HMODULE Open(Modules& modules, LPCOLESTR path, bool autoFree) {
    if (path == nullptr) return nullptr;
    const std::string file = WideToNarrow(std::u16string_view(path), CP_UTF8);
    if (file.empty()) return nullptr;
    HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    const auto [it, added] = modules.open.try_emplace(module);
    if (!added) dlclose(module);  // the table already holds an open of this file
    ++it->second.uses;
    if (autoFree) ++it->second.autoUses;
    return module;
}

bool CanUnload(HMODULE module) {
    auto canUnload = reinterpret_cast<CanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
    return canUnload != nullptr && canUnload() == S_OK;
}

// Closes the module when neither a use nor a call is left. Caller holds the lock.
void CloseIfUnused(Modules& modules, HMODULE module) {
    const auto it = modules.open.find(module);
    if (it == modules.open.end() || it->second.uses > 0 || it->second.calls > 0) return;
    modules.open.erase(it);
    dlclose(module);  // runs the module's exit code
}

}  // namespace

HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree) {
    Modules& modules = TheModules();
    std::lock_guard guard(modules.lock);
    return Open(modules, path, autoFree != FALSE);
}

void CoFreeLibrary(HMODULE module) {
    Modules& modules = TheModules();
    std::lock_guard guard(modules.lock);
    const auto it = modules.open.find(module);
    if (it == modules.open.end() || it->second.uses <= 0) return;
    if (it->second.autoUses >= it->second.uses) --it->second.autoUses;
    --it->second.uses;
    CloseIfUnused(modules, module);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    const std::optional<std::string> path =
        RegistryGetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    const std::u16string wide = NarrowToWide(*path, CP_UTF8);
    Modules& modules = TheModules();
    HMODULE module = nullptr;
    {
        std::lock_guard guard(modules.lock);
        module = Open(modules, wide.c_str(), true);
        if (module == nullptr) return CO_E_DLLNOTFOUND;
        ++modules.open[module].calls;
    }
    auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    const HRESULT hr = get != nullptr ? get(clsid, iid, object) : CO_E_ERRORINDLL;
    std::lock_guard guard(modules.lock);
    OpenModule& entry = modules.open[module];
    --entry.calls;
    if (get == nullptr) {  // a module that serves no classes keeps no automatic use
        if (entry.uses > 0) --entry.uses;
        if (entry.autoUses > 0) --entry.autoUses;
    }
    CloseIfUnused(modules, module);
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
    Modules& modules = TheModules();
    std::lock_guard guard(modules.lock);
    // The modules that can unload now. The walk goes by handle, found again after each
    // call into a module, which may have opened or closed modules meanwhile.
    std::vector<HMODULE> idle;
    auto it = modules.open.begin();
    while (it != modules.open.end()) {
        const HMODULE module = it->first;
        if (it->second.autoUses > 0 && it->second.calls == 0 && CanUnload(module))
            idle.push_back(module);
        it = modules.open.upper_bound(module);
    }
    if (idle.empty()) return;
    // The thread whose last Release made a module idle may still be returning through its
    // code; it is given a moment to leave. The lock is held meanwhile, so no class object
    // is handed out, and each module is asked again before it is closed.
    std::this_thread::sleep_for(kSettleTime);
    for (const HMODULE module : idle) {
        it = modules.open.find(module);
        if (it == modules.open.end() || it->second.autoUses == 0 || it->second.calls > 0 ||
            !CanUnload(module))
            continue;
        it = modules.open.find(module);  // asking may have changed the table
        if (it == modules.open.end()) continue;
        it->second.uses -= it->second.autoUses;
        it->second.autoUses = 0;
        CloseIfUnused(modules, module);
    }
}

}  // namespace corvane
