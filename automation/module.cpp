// The application object, the class table with its class objects, and the four entry
// points. The application object is a static object of the module: its constructor runs
// when the library is loaded and its destructor when it is unloaded, so InitInstance
// and ExitInstance bracket the module's life in any process.
#include "automation/module.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include "archive/file_entry.h"
#include "automation/identifiers.h"
#include "automation/object_creation.h"
#include "automation/type_library.h"
#include "component/com_object.h"
#include "format/engine_context.h"
#include "format/working_storage.h"
#include "os/module_file.h"
#include "platform/code_page.h"
#include "platform/registry.h"
#include "platform/type_info.h"

namespace corvane {

namespace {

using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

HRESULT CreateLHAArchiveObject(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateLHAArchive(iid, object);
}

// Without an outer object a plain LHAFile; with one the aggregated form, whose
// non-delegating IUnknown the outer object receives.
HRESULT CreateLHAFileObject(IUnknown* outer, REFIID iid, void** object) {
    if (outer == nullptr) return CreateLHAFile(iid, object);
    AggregatedObject<CLHAFile>* aggregate = nullptr;
    const HRESULT hr = AggregatedObject<CLHAFile>::CreateInstance(outer, &aggregate);
    if (FAILED(hr)) return hr;
    aggregate->AddRef();
    const HRESULT queried = aggregate->QueryInterface(iid, object);
    aggregate->Release();  // destroys it when the query failed
    return queried;
}

// A class object. The class table holds the first reference, which does not lock the
// module; the first reference beyond it locks the module and the last one unlocks it.
class ClassObject final : public IClassFactory {
  public:
    explicit ClassObject(Creator create) : create_(create) {}

    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        return PlatformAllocate(size);
    }
    static void operator delete(void* block) noexcept { PlatformFree(block); }

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG CORVANE_STDCALL AddRef() override {
        const LONG count = references_.fetch_add(1) + 1;
        if (count == 2) ModuleLock();
        return static_cast<ULONG>(count);
    }

    ULONG CORVANE_STDCALL Release() override {
        const LONG count = references_.fetch_sub(1) - 1;
        if (count == 1) ModuleUnlock();
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT CORVANE_STDCALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return create_(outer, iid, object);
    }

    HRESULT CORVANE_STDCALL LockServer(BOOL lock) override {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

  private:
    ~ClassObject() = default;

    Creator create_;
    std::atomic<LONG> references_{0};
};

struct ClassEntry {
    const CLSID* clsid;
    Creator create;
    ClassObject* object;  // made on first request, one reference held by the table
};

constexpr size_t kClassCount = 0
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading) +1
#include "automation/interfaces.inc"
    ;

class CCorvaneModule {
  public:
    // Each class of the table, made by Create<class>Object.
    ClassEntry classes[kClassCount] = {
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading) \
    {&CLSID_##name, Create##name##Object, nullptr},
#include "automation/interfaces.inc"
    };
    std::mutex classLock;  // guards the making of class objects
    std::string path;

    void ReleaseClassObjects() {
        std::lock_guard guard(classLock);
        for (ClassEntry& entry : classes) {
            if (entry.object != nullptr) entry.object->Release();
            entry.object = nullptr;
        }
    }
};

CCorvaneModule& TheModule() {
    static CCorvaneModule module;
    return module;
}

class CCorvaneApp {
  public:
    CCorvaneApp() { InitInstance(); }
    ~CCorvaneApp() { ExitInstance(); }

    void InitInstance() {
        CCorvaneModule& module = TheModule();
        module.path = GetModuleFileName(reinterpret_cast<const void*>(&DllGetClassObject));
        // Without working storage the module still loads; the engine then tries again on
        // each call and reports its failure there.
        try {
            AllocateWorkingStorage(ThreadEngineContext().storage);
        } catch (const std::bad_alloc&) {
            // what was obtained stays; the rest is obtained when a pack needs it
        }
        PublishTypeLibResource(module.path.c_str(), &kCorvaneTypeLib);
    }

    void ExitInstance() {
        CCorvaneModule& module = TheModule();
        module.ReleaseClassObjects();
        ReleaseTypeInfoCache();
        WithdrawTypeLibResource(module.path.c_str());
        // Every thread's engine records go with the module; none is left to call back
        // into it when its thread ends.
        ReleaseEngineContexts();
    }
};

CCorvaneApp theApp;

std::u16string Wide(const std::string& text) {
    return NarrowToWide(text, CP_UTF8);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

HRESULT RunScript(std::string_view script, bool registering) {
    return RunRegistryScript(script, ModuleReplacements(), registering);
}

}  // namespace

const std::string& ModulePath() {
    return TheModule().path;
}

RegistryReplacements ModuleReplacements() {
    return {{"MODULE", ModulePath()},
            {"APPID", GuidToString(APPID_Corvane)},
            {"LIBID", GuidToString(kCorvaneTypeLib.libid)},
            {"LIBVERSION", std::to_string(kCorvaneTypeLib.majorVersion) + "." +
                               std::to_string(kCorvaneTypeLib.minorVersion)}};
}

}  // namespace corvane

using namespace corvane;

HRESULT DllCanUnloadNow() {
    return ModuleLockCount() <= 0 ? S_OK : S_FALSE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    CCorvaneModule& module = TheModule();
    for (ClassEntry& entry : module.classes) {
        if (*entry.clsid != clsid) continue;
        {
            std::lock_guard guard(module.classLock);
            if (entry.object == nullptr) {
                auto* made = new (std::nothrow) ClassObject(entry.create);
                if (made == nullptr) return E_OUTOFMEMORY;
                made->AddRef();  // the table's reference
                entry.object = made;
            }
            return entry.object->QueryInterface(iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

namespace {

// A registration of an earlier minor version of the library by this same module file (a
// module replaced in place by a newer one) goes before the new one is written: the new
// version holds everything the old one described, and a client asking for the old one is
// given the new one. One of another module file stays, as that file does.
void UnregisterEarlierVersions() {
    const TypeLibDescription& lib = kCorvaneTypeLib;
    const char* kind = NativeSysKind() == SYS_WIN64 ? "win64" : "win32";
    for (WORD minor = 0; minor < lib.minorVersion; ++minor) {
        char version[32];
        std::snprintf(version, sizeof version, "\\%x.%x\\%x\\", lib.majorVersion, minor,
                      static_cast<unsigned>(lib.lcid));
        const std::string key = "TypeLib\\" + GuidToString(lib.libid) + version + kind;
        if (RegistryGetValue(key, "") == ModulePath())
            UnRegisterTypeLib(lib.libid, lib.majorVersion, minor, lib.lcid, NativeSysKind());
    }
}

HRESULT RegisterServer() {
    RunScript(AppIdRegistryScript(), true);  // its result is not looked at
    for (const ClassEntry& entry : TheModule().classes) {
        const HRESULT hr = RunScript(ClassRegistryScript(*entry.clsid), true);
        if (FAILED(hr)) return hr;
    }
    UnregisterEarlierVersions();
    const std::u16string path = Wide(ModulePath());
    const std::u16string folder = Wide(FolderOf(ModulePath()));
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(path.c_str(), &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib.Get(), path.c_str(), folder.c_str());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT UnregisterServer() {
    RunScript(AppIdRegistryScript(), false);
    for (const ClassEntry& entry : TheModule().classes) {
        const HRESULT hr = RunScript(ClassRegistryScript(*entry.clsid), false);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr =
        UnRegisterTypeLib(kCorvaneTypeLib.libid, kCorvaneTypeLib.majorVersion,
                          kCorvaneTypeLib.minorVersion, kCorvaneTypeLib.lcid, NativeSysKind());
    // The interfaces' keys belong to this module's registry view (a 32-bit and a 64-bit
    // module each have their own). The system leaves them while the library is still
    // registered for the other platform, so this module removes those of its view itself.
#define CORVANE_INTERFACE(name, base, iid, help) RegistryDeleteKey("Interface\\{" iid "}");
#include "automation/interfaces.inc"
    return FAILED(hr) ? hr : S_OK;
}

// A whole registration or unregistration is one registry transaction, so that another
// process registering or unregistering at the same time finds all of it or none.
HRESULT AsOneTransaction(HRESULT (*work)()) {
    RegistryBeginTransaction();
    const HRESULT hr = work();
    const bool written = RegistryEndTransaction();
    return FAILED(hr) || written ? hr : E_FAIL;
}

}  // namespace

HRESULT DllRegisterServer() {
    return AsOneTransaction(RegisterServer);
}

HRESULT DllUnregisterServer() {
    return AsOneTransaction(UnregisterServer);
}
