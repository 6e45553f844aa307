// A tiny program built against an installed Corvane: it opens the module, registers it,
// creates an archive by its programmatic identifier, loads the archive file given and
// prints the number of members and the first member's name.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "corvane.h"

using namespace corvane;

// Each failing step returns its own exit code, from 2 for a wrong number of arguments to 8 when
// the first member cannot be fetched, so a caller can tell how far the program got. argv[1] is the
// module's path, taken as UTF-8, and argv[2] the archive's.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::u16string modulePath = NarrowToWide(argv[1], CP_UTF8);
    HMODULE module = CoLoadLibrary(modulePath.c_str(), FALSE);
    if (module == nullptr) return 3;
    // Registration has to come before CLSIDFromProgID, which finds the class through the
    // identifier that the module registers.
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    if (registerServer == nullptr || FAILED(registerServer())) return 4;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"Corvane.LHAArchive", &clsid))) return 5;
    ComPtr<ILHAArchive> archive;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
                                reinterpret_cast<void**>(&archive))))
        return 6;
    // A file that cannot be opened yields no bytes, so it goes on as an empty array.
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    Variant input;
    input.vt = VT_ARRAY | VT_UI1;
    input.parray = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(bytes.size()));
    {
        // The scope ends the access to the array's bytes before the archive is given the array.
        SafeArrayData data(input.parray);
        if (!bytes.empty()) std::memcpy(data.Get(), bytes.data(), bytes.size());
    }
    if (FAILED(archive->LoadFromMemory(&input))) return 7;
    Variant count, index, item, name;
    archive->get_Count(&count);
    // Members are numbered from 1, not 0.
    index.vt = VT_I4;
    index.lVal = 1;
    if (FAILED(archive->get_File(&index, &item))) return 8;
    ComPtr<ILHAFile> file;
    item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    file->get_FileName(&name);
    std::printf(
        "%d %s\n", static_cast<int>(count.lVal),
        WideToNarrow(std::u16string(name.bstrVal, SysStringLen(name.bstrVal)), CP_UTF8).c_str());
    return 0;
}
