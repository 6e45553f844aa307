// The class registry (the part of the system registry under HKEY_CLASSES_ROOT), kept in
// a file so that registration lasts beyond the process: $CORVANE_REGISTRY, or
// $XDG_CONFIG_HOME/corvane/registry, or ~/.config/corvane/registry. The value ":memory:"
// for CORVANE_REGISTRY keeps it in this process only. Changes made by other processes
// are seen at the next access; every change outside a transaction is written at once,
// atomically. A key is a path of names separated by backslashes; names compare without
// regard to ASCII case and empty names are ignored, so "CLSID\\{X}\\" and "clsid\\{x}"
// are one key. Creating a key creates its parents. Each key has named string values; the
// default value has the empty name. Strings are UTF-8. All functions may be called from
// any thread.
//
// ProgIDFromCLSID reads CLSID\{clsid}\ProgID; the module's registration writes it. Until
// then a class has no programmatic identifier (and its error objects no source).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace corvane {

// Creates the key (and its parents) if needed and sets the value. False only for a path
// without any name.
bool RegistrySetValue(std::string_view key, std::string_view name, std::string_view value);

// The value, or nothing when the key or the value does not exist.
std::optional<std::string> RegistryGetValue(std::string_view key, std::string_view name);

// Creates the key (and its parents) without values. False only for a path without any name.
bool RegistryCreateKey(std::string_view key);

bool RegistryKeyExists(std::string_view key);

// The names of the key's direct subkeys, in sorted order (as the registry holds them:
// ASCII letters lower-cased). Empty when the key has none or does not exist.
std::vector<std::string> RegistrySubKeys(std::string_view key);

// Deletes one value of the key. False when it did not exist.
bool RegistryDeleteValue(std::string_view key, std::string_view name);

// Deletes the key with its values and every key below it. False when it did not exist.
bool RegistryDeleteKey(std::string_view key);

// A transaction: the changes the calling thread makes between RegistryBeginTransaction
// and the matching RegistryEndTransaction are made on the content as it is at the
// beginning and reach other processes all at once, at the end. Beginning waits while
// another thread or process has a transaction open or is making a change; other threads
// of this process wait for the end before they read or change the registry. Transactions
// nest; only the outermost end writes. The end gives false when the calling thread has
// no transaction open, or when the changes could not be written (they are then dropped,
// and the registry reads as before the transaction). On Windows, where the registry is
// the system's, each change is seen as it is made and a transaction only keeps the
// transactions of several processes from interleaving.
void RegistryBeginTransaction();
bool RegistryEndTransaction();

// Task memory: blocks that one side allocates and the other frees, such as the string
// ProgIDFromCLSID returns. CoTaskMemAlloc returns null when memory runs out.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

// The default value of CLSID\{clsid}\ProgID as a new NUL-terminated wide string, to be
// freed with CoTaskMemFree. REGDB_E_CLASSNOTREG (and *progId null) when it is absent;
// E_INVALIDARG for a null progId; E_OUTOFMEMORY when the string cannot be made.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// The class identifier a programmatic identifier (either form) is registered for: the
// default value of <progId>\CLSID. CO_E_CLASSSTRING when it is absent or not an
// identifier; E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

}  // namespace corvane
