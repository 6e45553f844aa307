// The module frame: what happens when the library is loaded and unloaded, the table of
// the two creatable classes with their class objects, and the four entry points through
// which clients find, create, register and unload the classes.
//
// Load: the application object's InitInstance obtains the engine's working storage and
// publishes the type library as the module's resource. Unload: ExitInstance frees the
// storage, releases the class objects and the kept type information, and withdraws the
// resource. A client's reference to a class object and LockServer(TRUE) lock the
// module; the class table's own reference does not. DllCanUnloadNow answers S_OK when
// no object, class-object reference or server lock is left.
#pragma once

#include <string>
#include <string_view>

#include "platform/registrar.h"
#include "platform/types.h"

STDAPI DllCanUnloadNow();
STDAPI DllGetClassObject(corvane::REFCLSID clsid, corvane::REFIID iid, void** object);
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace corvane {

// Registry script resources: the application identifier, LHAArchive, LHAFile.
inline constexpr int kAppIdScript = 1007;
inline constexpr int kArchiveScript = 1008;
inline constexpr int kFileScript = 1009;

// The text of a registry script; empty for an unknown identifier.
std::string_view RegistryScript(int id);

// The module file's full path.
const std::string& ModulePath();

// %MODULE% and %APPID% for this module.
RegistryReplacements ModuleReplacements();

}  // namespace corvane
