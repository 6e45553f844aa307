// The in-process registry: a map from the canonical path of each key (names joined by
// single backslashes, ASCII letters lower-cased) to its values, guarded by one mutex.
// A key's subtree is the range of paths that begin with its path and a backslash, which
// the sorted map yields with two lower_bound searches.
#include "platform/registry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/code_page.h"
#include "platform/heap.h"

namespace corvane {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Canonical path; empty when the path names nothing.
std::string Canonical(std::string_view key) {
    std::string out;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) {
            if (!out.empty()) out.push_back('\\');
            out += Lowered(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

struct Key {
    // Lower-cased value name -> value.
    std::map<std::string, std::string> values;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, Key> keys;

    // The key at a canonical path, created with its parents. Caller holds the lock.
    Key& Create(const std::string& path) {
        for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
            keys.try_emplace(path.substr(0, cut));
        return keys[path];
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

bool RegistrySetValue(std::string_view key, std::string_view name, std::string_view value) {
    const std::string path = Canonical(key);
    if (path.empty()) return false;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.Create(path).values[Lowered(name)] = std::string(value);
    return true;
}

std::optional<std::string> RegistryGetValue(std::string_view key, std::string_view name) {
    const std::string path = Canonical(key);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.keys.find(path);
    if (found == registry.keys.end()) return std::nullopt;
    const auto value = found->second.values.find(Lowered(name));
    if (value == found->second.values.end()) return std::nullopt;
    return value->second;
}

bool RegistryCreateKey(std::string_view key) {
    const std::string path = Canonical(key);
    if (path.empty()) return false;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.Create(path);
    return true;
}

bool RegistryKeyExists(std::string_view key) {
    const std::string path = Canonical(key);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.keys.count(path) != 0;
}

std::vector<std::string> RegistrySubKeys(std::string_view key) {
    const std::string prefix = Canonical(key) + '\\';
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    std::vector<std::string> names;
    for (auto it = registry.keys.lower_bound(prefix);
         it != registry.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string rest = it->first.substr(prefix.size());
        if (rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return names;
}

bool RegistryDeleteValue(std::string_view key, std::string_view name) {
    const std::string path = Canonical(key);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.keys.find(path);
    if (found == registry.keys.end()) return false;
    return found->second.values.erase(Lowered(name)) != 0;
}

bool RegistryDeleteKey(std::string_view key) {
    const std::string path = Canonical(key);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.keys.find(path);
    if (found == registry.keys.end()) return false;
    // Every key below sorts after path + '\' and before path + ']' ('\' + 1).
    const auto first = registry.keys.lower_bound(path + '\\');
    const auto last = registry.keys.lower_bound(path + static_cast<char>('\\' + 1));
    registry.keys.erase(first, last);
    registry.keys.erase(path);
    return true;
}

void* CoTaskMemAlloc(size_t size) {
    return PlatformAllocate(size);
}

void CoTaskMemFree(void* block) {
    PlatformFree(block);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (progId == nullptr) return E_INVALIDARG;
    *progId = nullptr;
    const std::optional<std::string> value =
        RegistryGetValue("CLSID\\" + GuidToString(clsid) + "\\ProgID", "");
    if (!value) return REGDB_E_CLASSNOTREG;
    const std::u16string wide = NarrowToWide(*value, CP_UTF8);
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = text;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    const std::string name = WideToNarrow(std::u16string_view(progId), CP_UTF8);
    if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    const std::optional<std::string> value = RegistryGetValue(name + "\\CLSID", "");
    if (!value || !GuidFromString(*value, clsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

}  // namespace corvane
