// The module frame: what happens when the library is loaded and unloaded, the table of
// the creatable classes (automation/interfaces.inc) with their class objects, and the
// four entry points through which clients find, create, register and unload the classes.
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

#include "component/registrar.h"
#include "platform/types.h"

STDAPI DllCanUnloadNow();
STDAPI DllGetClassObject(corvane::REFCLSID clsid, corvane::REFIID iid, void** object);
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace corvane {

// The registry scripts: the application identifier's, and each class's (empty for a
// class the module does not have).
std::string_view AppIdRegistryScript();
std::string_view ClassRegistryScript(REFCLSID clsid);

// The module file's full path.
const std::string& ModulePath();

// %MODULE%, %APPID% and %LIBID% for this module.
RegistryReplacements ModuleReplacements();

}  // namespace corvane
