// On Windows the class registry, task memory, code pages and the component runtime are
// the system's (advapi32, ole32, kernel32). The one thing of the platform's own here is
// the calling thread's chosen code page, which Windows does not keep: a thread that has
// chosen none converts in the system's ANSI code page (CP_ACP), as a Japanese Windows
// gives Shift-JIS names.
// clang-format off
// The platform's names first: the system's headers then define macros of the same
// names (S_OK, TRUE, STDAPI), which must not reach them.
#include "platform/code_page.h"
#include "platform/com_runtime.h"
#include "platform/ole_date.h"
#include "platform/registry.h"
#include "os/windows/text.h"
#undef STDAPI
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

namespace corvane {

namespace {

using windows::Utf8;
using windows::Wide;

// True when the key holds something besides backslashes: "CLSID\\x" passes, "" and "\\" do not. An
// empty path names HKEY_CLASSES_ROOT itself to the registry calls, so RegistrySetValue,
// RegistryCreateKey and RegistryDeleteKey refuse one before touching the registry.
bool HasName(std::string_view key) {
    return key.find_first_not_of('\\') != std::string_view::npos;
}

// The key opened under HKEY_CLASSES_ROOT, or null; closed on destruction.
class Key {
  public:
    // With create, an existing key is opened and a missing one is made along with its missing
    // parents; without it, a missing key leaves the handle null. The cause of a failure is not
    // kept, so callers test Get() for null.
    Key(std::string_view path, bool create) {
        const std::wstring wide = Wide(path);
        const LSTATUS status =
            create ? ::RegCreateKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                   : ::RegOpenKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, KEY_ALL_ACCESS, &key_);
        // The destructor goes by this null to tell whether there is a handle to close.
        if (status != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

thread_local uint32_t threadCodePage = 0;  // 0: the system's ANSI code page

// The mutex of each registry transaction the thread has begun and not ended.
thread_local std::vector<HANDLE> transactionMutexes;

}  // namespace

// Makes the key and its missing parents first, so the caller need not create them; an existing
// value of that name is replaced.
bool RegistrySetValue(std::string_view key, std::string_view name, std::string_view value) {
    if (!HasName(key)) return false;
    Key opened(key, true);
    if (opened.Get() == nullptr) return false;
    const std::wstring text = Wide(value);
    // REG_SZ data is counted in bytes and includes the terminating zero: "abc" is stored as (3 +
    // 1) * 2 = 8 bytes.
    return ::RegSetValueExW(opened.Get(), Wide(name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

// Empty when the key or value is missing or the value is not REG_SZ; a stored empty text comes
// back as an empty string instead.
std::optional<std::string> RegistryGetValue(std::string_view key, std::string_view name) {
    Key opened(key, false);
    if (opened.Get() == nullptr) return std::nullopt;
    const std::wstring valueName = Wide(name);
    ::DWORD type = 0;
    ::DWORD bytes = 0;
    // Without a buffer, the call reports just the type and the size in bytes.
    if (::RegQueryValueExW(opened.Get(), valueName.c_str(), nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // The extra element covers an odd byte count, which the division rounds down. A value that
    // grows between the two calls no longer fits in bytes, so the second call fails and the result
    // is empty.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(opened.Get(), valueName.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // The second call has set bytes to what it delivered. Stored data may or may not include its
    // terminator, so trailing zeros are stripped: 8 bytes for "abc" give 4 elements, then 3.
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return Utf8(text);
}

// Succeeds for a key that exists already, since creating then just opens it.
bool RegistryCreateKey(std::string_view key) {
    if (!HasName(key)) return false;
    Key opened(key, true);
    return opened.Get() != nullptr;
}

bool RegistryKeyExists(std::string_view key) {
    Key opened(key, false);
    return opened.Get() != nullptr;
}

// Direct children, by name and not by full path; a key that cannot be opened gives the same empty
// list as one without children.
std::vector<std::string> RegistrySubKeys(std::string_view key) {
    std::vector<std::string> names;
    Key opened(key, false);
    if (opened.Get() == nullptr) return names;
    // Key names have at most 255 characters, which leaves room for the terminator.
    wchar_t name[256];
    // The end of the list shows as a failing call. The length is both capacity and result, so it
    // must be set back to 256 for each index, or a short name would shrink the room for the next.
    for (DWORD index = 0;; ++index) {
        ::DWORD length = 256;
        if (::RegEnumKeyExW(opened.Get(), index, name, &length, nullptr, nullptr, nullptr,
                            nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(Utf8(std::wstring_view(name, length)));
    }
    return names;
}

bool RegistryDeleteValue(std::string_view key, std::string_view name) {
    Key opened(key, false);
    if (opened.Get() == nullptr) return false;
    return ::RegDeleteValueW(opened.Get(), Wide(name).c_str()) == ERROR_SUCCESS;
}

// Removes the key with everything below it; the name check keeps an empty path from aiming this at
// the whole root.
bool RegistryDeleteKey(std::string_view key) {
    if (!HasName(key)) return false;
    return ::RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(key).c_str()) == ERROR_SUCCESS;
}

// Transactions are kept from interleaving by a mutex named for the session, which
// Windows lets its owning thread take again (so they nest).
void RegistryBeginTransaction() {
    // The name makes every process of the session open the same mutex. It is created unowned and
    // taken by the wait, which works alike for a new and an existing one.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\Corvane.RegistryTransaction");
    if (mutex != nullptr) ::WaitForSingleObject(mutex, INFINITE);  // or abandoned: ours now
    // A null handle is pushed too, so that every begin has its matching end.
    transactionMutexes.push_back(mutex);
}

// Must run on the thread that began the transaction: the list is per thread, and a mutex can be
// released only by its owner. Nothing is committed or rolled back here, as registry writes take
// effect when made.
bool RegistryEndTransaction() {
    if (transactionMutexes.empty()) return false;
    HANDLE mutex = transactionMutexes.back();
    transactionMutexes.pop_back();
    // The mutex could not be created, so there is nothing to release, but the transaction still
    // counts as ended.
    if (mutex == nullptr) return true;
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return true;
}

// The system's allocator, so that memory passed across an interface can be freed by the other
// side.
void* CoTaskMemAlloc(size_t size) {
    return ::CoTaskMemAlloc(size);
}
void CoTaskMemFree(void* block) {
    ::CoTaskMemFree(block);
}
// On success the caller frees the text with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    return ::ProgIDFromCLSID(reinterpret_cast<const ::CLSID&>(clsid),
                             reinterpret_cast<::LPOLESTR*>(progId));
}
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    return ::CLSIDFromProgID(reinterpret_cast<::LPCOLESTR>(progId),
                             reinterpret_cast<::CLSID*>(clsid));
}

// An unsupported code page is ignored and the thread's earlier choice stays.
void SetThreadCodePage(uint32_t codePage) {
    if (IsCodePageSupported(codePage)) threadCodePage = codePage;
}
uint32_t GetThreadCodePage() {
    return threadCodePage != 0 ? threadCodePage : ::GetACP();
}
bool IsCodePageSupported(uint32_t codePage) {
    return ::IsValidCodePage(codePage) != 0;
}
// Converts in two passes, the first measuring and the second filling. In code page 932, "A"
// followed by one double-byte character is 3 bytes and gives 2 units. A failed measurement gives
// length 0 and so an empty string.
std::u16string NarrowToWide(std::string_view text, uint32_t codePage) {
    // The system call rejects a length of zero as an invalid argument.
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(length), u'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                          reinterpret_cast<wchar_t*>(wide.data()), length);
    return wide;
}
std::u16string NarrowToWide(std::string_view text) {
    return NarrowToWide(text, GetThreadCodePage());
}
// Characters the code page lacks become its default character. The last two arguments stay null
// because UTF-8 (65001) accepts nothing else there.
std::string WideToNarrow(std::u16string_view text, uint32_t codePage) {
    if (text.empty()) return {};
    const auto* source = reinterpret_cast<const wchar_t*>(text.data());
    const int count = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(codePage, 0, source, count, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, 0, source, count, narrow.data(), length, nullptr, nullptr);
    return narrow;
}
std::string WideToNarrow(std::u16string_view text) {
    return WideToNarrow(text, GetThreadCodePage());
}
bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte) {
    return ::IsDBCSLeadByteEx(codePage, byte) != 0;
}
const char* CharNextExA(uint32_t codePage, const char* current) {
    return ::CharNextExA(static_cast<WORD>(codePage), current, 0);
}
char* CharNextExA(uint32_t codePage, char* current) {
    return const_cast<char*>(::CharNextExA(static_cast<WORD>(codePage), current, 0));
}
// Passing the length keeps embedded zeros, and empty text gives an allocated empty BSTR, not null.
// The caller frees it with SysFreeString.
BSTR SysAllocStringFromNarrow(std::string_view text) {
    const std::u16string wide = NarrowToWide(text);
    return reinterpret_cast<BSTR>(::SysAllocStringLen(reinterpret_cast<const wchar_t*>(wide.data()),
                                                      static_cast<UINT>(wide.size())));
}
// A null BSTR counts as empty text; otherwise its stored length is used, so embedded zeros
// survive.
std::string NarrowFromBstr(BSTR text) {
    if (text == nullptr) return {};
    return WideToNarrow(std::u16string_view(text, ::SysStringLen(reinterpret_cast<::BSTR>(text))));
}

void GetLocalTime(SYSTEMTIME* time) {
    ::GetLocalTime(reinterpret_cast<::SYSTEMTIME*>(time));
}

// The system's declaration takes a non-const path, hence the cast.
HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree) {
    return ::CoLoadLibrary(const_cast<::LPOLESTR>(reinterpret_cast<::LPCOLESTR>(path)), autoFree);
}
void CoFreeLibrary(HMODULE module) {
    ::CoFreeLibrary(static_cast<::HMODULE>(module));
}
void* GetProcAddress(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<::HMODULE>(module), name));
}
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object) {
    return ::CoGetClassObject(reinterpret_cast<const ::CLSID&>(clsid), context,
                              static_cast<COSERVERINFO*>(reserved),
                              reinterpret_cast<const ::IID&>(iid), object);
}
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    return ::CoCreateInstance(reinterpret_cast<const ::CLSID&>(clsid),
                              reinterpret_cast<::IUnknown*>(outer), context,
                              reinterpret_cast<const ::IID&>(iid), object);
}
void CoFreeUnusedLibraries() {
    ::CoFreeUnusedLibraries();
}

}  // namespace corvane
