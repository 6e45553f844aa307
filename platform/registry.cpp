// The registry: a map from the canonical path of each key (names joined by single
// backslashes, ASCII letters lower-cased) to its values, guarded by one mutex, and kept
// in a file. Every access first reads the file again if another process has replaced
// it since (its identity and time stamp differ); every change is made under an
// exclusive lock on a companion lock file, on the file's current content, and written
// back through a temporary file and a rename. A key's subtree is the range of paths
// that begin with its path and a backslash, which the sorted map yields with two
// lower_bound searches.
//
// A transaction holds the mutex and the file lock from its beginning to its end: its
// changes are made on the content read at the beginning and written once, at the end,
// so other processes see all of them or none, and other threads of the process wait.
// The mutex is recursive so that the transaction's own thread can go on calling the
// registry; a count per thread tells which thread has a transaction open.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/code_page.h"
#include "os/heap.h"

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

using KeyMap = std::map<std::string, Key>;

// ---------------------------------------------------------------------------------------
// The registry file

std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    }
    return out;
}

constexpr std::string_view kFileHeader = "CORVANE REGISTRY 1";

// Lines "K<TAB>path" start a key; "V<TAB>name<TAB>value" lines give its values. Lines of
// any other form are skipped.
KeyMap ParseFile(const std::string& text) {
    KeyMap keys;
    Key* current = nullptr;
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            if (line != kFileHeader) return {};
            continue;
        }
        if (line.size() > 2 && line[0] == 'K' && line[1] == '\t') {
            const std::string path = Canonical(Unescape(line.substr(2)));
            current = path.empty() ? nullptr : &keys[path];
        } else if (line.size() > 2 && line[0] == 'V' && line[1] == '\t' && current != nullptr) {
            const std::string_view rest = line.substr(2);
            const size_t tab = rest.find('\t');
            if (tab == std::string_view::npos) continue;
            current->values[Lowered(Unescape(rest.substr(0, tab)))] =
                Unescape(rest.substr(tab + 1));
        }
    }
    // Every key's parents exist.
    std::vector<std::string> parents;
    for (const auto& [path, key] : keys)
        for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
            parents.push_back(path.substr(0, cut));
    for (const std::string& parent : parents) keys.try_emplace(parent);
    return keys;
}

std::string FormatFile(const KeyMap& keys) {
    std::string text(kFileHeader);
    text.push_back('\n');
    for (const auto& [path, key] : keys) {
        text += "K\t" + Escape(path) + "\n";
        for (const auto& [name, value] : key.values)
            text += "V\t" + Escape(name) + "\t" + Escape(value) + "\n";
    }
    return text;
}

// Where the registry is kept: $CORVANE_REGISTRY (":memory:" keeps it in this process
// only), else $XDG_CONFIG_HOME/corvane/registry, else ~/.config/corvane/registry.
std::string RegistryFilePath() {
    if (const char* chosen = std::getenv("CORVANE_REGISTRY"); chosen != nullptr)
        return std::string_view(chosen) == ":memory:" ? std::string() : std::string(chosen);
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::string(config) + "/corvane/registry";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0)
        return std::string(home) + "/.config/corvane/registry";
    return {};
}

// The identity of a file's content as last seen: a change of any field means another
// process wrote it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    return stamp;
}

bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Creates the folders above path.
void MakeParents(const std::string& path) {
    for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1))
        ::mkdir(path.substr(0, cut).c_str(), 0700);
}

// Writes text to path through a temporary file in the same folder and a rename, so that
// readers see the old content or the new, never a part.
bool WriteAtomically(const std::string& path, const std::string& text) {
    MakeParents(path);
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// An exclusive lock on path + ".lock" while a change is read, made and written, so that
// changes of different processes do not overwrite each other.
class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        if (path.empty()) return;
        MakeParents(path);
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

struct Registry {
    std::recursive_mutex lock;
    KeyMap keys;
    std::string file;  // empty: kept in memory only
    FileStamp loaded;
    bool stale = false;  // keys differ from the file: read it again at the next access

    // The open transaction (held by the thread that holds the lock while depth > 0).
    int depth = 0;
    std::unique_ptr<FileLock> transactionLock;
    bool changed = false;  // the transaction has changes to write at its end

    Registry() : file(RegistryFilePath()) {}

    // Reads the file again when another process has changed it. Caller holds the lock;
    // not within a transaction, whose content is read once at its beginning.
    void Refresh() {
        if (file.empty()) return;
        const FileStamp now = StampOf(file);
        if (now == loaded && !stale) return;
        std::string text;
        keys = now.exists && ReadWhole(file, text) ? ParseFile(text) : KeyMap();
        loaded = now;
        stale = false;
    }

    // Writes the keys out after a change. Caller holds the lock and the file lock.
    bool Save() {
        if (file.empty()) return true;
        if (!WriteAtomically(file, FormatFile(keys))) return false;
        loaded = StampOf(file);
        return true;
    }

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

// Transactions this thread has begun and not ended.
thread_local int threadTransactions = 0;

// Runs a reading step on the current content.
template <class Step>
auto Read(Step step) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (registry.depth == 0) registry.Refresh();
    return step(registry);
}

// Runs a changing step on the current content and writes the result, or within a
// transaction leaves it to be written at the end; the step returns whether it changed
// anything.
template <class Step>
bool Change(Step step) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (registry.depth > 0) {  // this thread's transaction: the lock says so
        if (!step(registry)) return false;
        registry.changed = true;
        return true;
    }
    FileLock fileLock(registry.file);
    registry.Refresh();
    if (!step(registry)) return false;
    registry.Save();
    return true;
}

}  // namespace

void RegistryBeginTransaction() {
    Registry& registry = TheRegistry();
    registry.lock.lock();  // held until the matching end
    ++threadTransactions;
    if (registry.depth++ > 0) return;
    registry.transactionLock = std::make_unique<FileLock>(registry.file);
    registry.Refresh();
    registry.changed = false;
}

bool RegistryEndTransaction() {
    if (threadTransactions == 0) return false;
    Registry& registry = TheRegistry();
    --threadTransactions;
    bool written = true;
    if (--registry.depth == 0) {
        if (registry.changed && !registry.Save()) {
            registry.stale = true;  // the changes are dropped: the file is what holds
            written = false;
        }
        registry.changed = false;
        registry.transactionLock.reset();
    }
    registry.lock.unlock();
    return written;
}

bool RegistrySetValue(std::string_view key, std::string_view name, std::string_view value) {
    const std::string path = Canonical(key);
    if (path.empty()) return false;
    Change([&](Registry& registry) {
        registry.Create(path).values[Lowered(name)] = std::string(value);
        return true;
    });
    return true;
}

std::optional<std::string> RegistryGetValue(std::string_view key, std::string_view name) {
    const std::string path = Canonical(key);
    return Read([&](Registry& registry) -> std::optional<std::string> {
        const auto found = registry.keys.find(path);
        if (found == registry.keys.end()) return std::nullopt;
        const auto value = found->second.values.find(Lowered(name));
        if (value == found->second.values.end()) return std::nullopt;
        return value->second;
    });
}

bool RegistryCreateKey(std::string_view key) {
    const std::string path = Canonical(key);
    if (path.empty()) return false;
    Change([&](Registry& registry) {
        if (registry.keys.count(path) != 0) return false;
        registry.Create(path);
        return true;
    });
    return true;
}

bool RegistryKeyExists(std::string_view key) {
    const std::string path = Canonical(key);
    return Read([&](Registry& registry) { return registry.keys.count(path) != 0; });
}

std::vector<std::string> RegistrySubKeys(std::string_view key) {
    const std::string prefix = Canonical(key) + '\\';
    return Read([&](Registry& registry) {
        std::vector<std::string> names;
        for (auto it = registry.keys.lower_bound(prefix);
             it != registry.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            const std::string rest = it->first.substr(prefix.size());
            if (rest.find('\\') == std::string::npos) names.push_back(rest);
        }
        return names;
    });
}

bool RegistryDeleteValue(std::string_view key, std::string_view name) {
    const std::string path = Canonical(key);
    return Change([&](Registry& registry) {
        const auto found = registry.keys.find(path);
        if (found == registry.keys.end()) return false;
        return found->second.values.erase(Lowered(name)) != 0;
    });
}

bool RegistryDeleteKey(std::string_view key) {
    const std::string path = Canonical(key);
    return Change([&](Registry& registry) {
        const auto found = registry.keys.find(path);
        if (found == registry.keys.end()) return false;
        // Every key below sorts after path + '\' and before path + ']' ('\' + 1).
        const auto first = registry.keys.lower_bound(path + '\\');
        const auto last = registry.keys.lower_bound(path + static_cast<char>('\\' + 1));
        registry.keys.erase(first, last);
        registry.keys.erase(path);
        return true;
    });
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
