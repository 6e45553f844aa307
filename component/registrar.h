// The registrar: runs a registry script, the text form in which a module states the
// keys and values its registration writes under HKEY_CLASSES_ROOT.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'LHAArchive Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// A key is a name (bare, or quoted with '...' where '' stands for one quote), with an
// optional default value "= s 'text'" (or "= d 123", a number kept as its decimal
// text) and an optional block of subkeys and named values ("val Name = s 'text'").
// Replacements %NAME% are made in the whole text first ("%%" is one "%").
//
// Registering creates every key in order, sets its values, and first deletes a key
// marked ForceRemove with everything below it. Unregistering deletes every key with
// its subtree, except that a key marked NoRemove stays and only what the script lists
// below it is removed. A key marked Delete is deleted on registration and left alone by
// unregistration. Missing keys are not an error when unregistering.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace corvane {

struct RegistryAction {
    enum Kind { kDeleteKey, kCreateKey, kSetValue, kDeleteValue };
    Kind kind;
    std::string key;    // full path below HKEY_CLASSES_ROOT
    std::string name;   // kSetValue / kDeleteValue: the value's name, "" for the default
    std::string value;  // kSetValue
};

using RegistryReplacements = std::vector<std::pair<std::string, std::string>>;

// The registry changes the script makes, in order, without making them. E_FAIL for a
// script that cannot be read (with nothing planned).
HRESULT PlanRegistryScript(std::string_view script, const RegistryReplacements& replacements,
                           bool registering, std::vector<RegistryAction>& actions);

// Plans the script and makes the changes, as one registry transaction. E_FAIL for an
// unreadable script (nothing changed) or a key that cannot be written.
HRESULT RunRegistryScript(std::string_view script, const RegistryReplacements& replacements,
                          bool registering);

}  // namespace corvane
