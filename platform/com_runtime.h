// The component runtime's side of in-process servers, for client programs: a server
// module is opened by its path, its class objects are found through the class registry
// (CLSID\{clsid}\InprocServer32 names the module file), objects are created through
// them, and modules that serve nothing any more are closed again.
//
//   CoLoadLibrary(u"/usr/lib/Corvane.so", FALSE)   open a module by path
//   GetProcAddress(module, "DllRegisterServer")     reach one of its entry points
//   CLSIDFromProgID(u"Corvane.LHAArchive", &clsid)  (registry.h)
//   CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive, &archive)
//   CoFreeUnusedLibraries()                         close modules that answer S_OK to
//                                                   DllCanUnloadNow
//
// A module file is opened once per process; each CoLoadLibrary adds one use, which
// CoFreeLibrary gives back, and the file is closed when no use is left.
#pragma once

#include "platform/types.h"
#include "platform/unknown.h"

namespace corvane {

using HMODULE = void*;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8U);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9U);

// Opens the module at path (UTF-16). With autoFree the use is given back by
// CoFreeUnusedLibraries once the module can unload. Null when it cannot be opened.
HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree);

// Gives back one use of the module.
void CoFreeLibrary(HMODULE module);

// The module's exported function of that name, or null.
void* GetProcAddress(HMODULE module, const char* name);

// The class object of a registered in-process class: the module named by its
// InprocServer32 key is opened (autoFree) and asked through DllGetClassObject.
// REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND when its
// module cannot be opened, CO_E_ERRORINDLL when it has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);

// A new object of a registered class, through its class object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Closes the modules opened for CoGetClassObject that answer S_OK to DllCanUnloadNow.
void CoFreeUnusedLibraries();

}  // namespace corvane
