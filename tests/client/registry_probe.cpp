// A client process for the tests of lasting registration. It knows the module only by
// its path and the component only by its public interfaces.
//   registry_probe register MODULE     DllRegisterServer of the module
//   registry_probe unregister MODULE   DllUnregisterServer of the module
//   registry_probe count ARCHIVE       creates "Corvane.LHAArchive" by its programmatic
//                                      identifier, loads the file and prints Count
// Prints the HRESULT of a failure as 0xXXXXXXXX and exits 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "platform/automation.h"
#include "platform/com_runtime.h"

using namespace corvane;

namespace {

int Fail(HRESULT hr) {
    std::printf("0x%08X\n", static_cast<unsigned>(hr));
    return 1;
}

int RunEntry(const char* modulePath, const char* entry) {
    const std::u16string path = NarrowToWide(modulePath, CP_UTF8);
    HMODULE module = CoLoadLibrary(path.c_str(), FALSE);
    if (module == nullptr) return Fail(CO_E_DLLNOTFOUND);
    auto function = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
    if (function == nullptr) return Fail(CO_E_ERRORINDLL);
    const HRESULT hr = function();
    CoFreeLibrary(module);
    return FAILED(hr) ? Fail(hr) : 0;
}

int Count(const char* archivePath) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"Corvane.LHAArchive", &clsid);
    if (FAILED(hr)) return Fail(hr);
    ComPtr<ILHAArchive> archive;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                          reinterpret_cast<void**>(&archive));
    if (FAILED(hr)) return Fail(hr);
    std::ifstream in(archivePath, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    Variant input;
    input.vt = VT_ARRAY | VT_UI1;
    input.parray = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(bytes.size()));
    {
        SafeArrayData data(input.parray);
        if (!bytes.empty()) std::memcpy(data.Get(), bytes.data(), bytes.size());
    }
    hr = archive->LoadFromMemory(&input);
    if (FAILED(hr)) return Fail(hr);
    Variant count;
    hr = archive->get_Count(&count);
    if (FAILED(hr)) return Fail(hr);
    std::printf("%d\n", static_cast<int>(count.lVal));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string command = argv[1];
    if (command == "register") return RunEntry(argv[2], "DllRegisterServer");
    if (command == "unregister") return RunEntry(argv[2], "DllUnregisterServer");
    if (command == "count") return Count(argv[2]);
    return 2;
}
