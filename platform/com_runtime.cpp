// The table of opened modules. dlopen itself counts opens per file; the table adds the
// automatic uses of CoGetClassObject, so that CoFreeUnusedLibraries knows which uses it
// may give back.
#include "platform/com_runtime.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/registry.h"

namespace corvane {

namespace {

struct OpenModule {
    std::string path;
    long uses = 0;      // every CoLoadLibrary not yet given back
    long autoUses = 0;  // of which CoFreeUnusedLibraries may give back
};

struct Modules {
    std::mutex lock;
    std::map<HMODULE, OpenModule> open;
};

Modules& TheModules() {
    static Modules modules;
    return modules;
}

using CanUnloadNow = HRESULT(CORVANE_STDCALL*)();
using GetClassObject = HRESULT(CORVANE_STDCALL*)(REFCLSID, REFIID, void**);

// Gives back uses; the last one closes the file. Caller holds the lock.
void Release(Modules& modules, std::map<HMODULE, OpenModule>::iterator it, long count) {
    it->second.uses -= count;
    for (long i = 0; i < count; ++i) dlclose(it->first);
    if (it->second.uses <= 0) modules.open.erase(it);
}

}  // namespace

HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree) {
    if (path == nullptr) return nullptr;
    const std::string file = WideToNarrow(std::u16string_view(path), CP_UTF8);
    if (file.empty()) return nullptr;
    HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    Modules& modules = TheModules();
    std::lock_guard guard(modules.lock);
    OpenModule& entry = modules.open[module];
    entry.path = file;
    ++entry.uses;
    if (autoFree) ++entry.autoUses;
    return module;
}

void CoFreeLibrary(HMODULE module) {
    Modules& modules = TheModules();
    std::lock_guard guard(modules.lock);
    const auto it = modules.open.find(module);
    if (it == modules.open.end()) return;
    if (it->second.autoUses >= it->second.uses) --it->second.autoUses;
    Release(modules, it, 1);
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
    HMODULE module = CoLoadLibrary(wide.c_str(), TRUE);
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (get == nullptr) {
        CoFreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    return get(clsid, iid, object);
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
    for (auto it = modules.open.begin(); it != modules.open.end();) {
        auto next = std::next(it);
        const long autoUses = it->second.autoUses;
        auto canUnload = reinterpret_cast<CanUnloadNow>(dlsym(it->first, "DllCanUnloadNow"));
        if (autoUses > 0 && canUnload != nullptr && canUnload() == S_OK) {
            it->second.autoUses = 0;
            Release(modules, it, autoUses);
        }
        it = next;
    }
}

}  // namespace corvane
