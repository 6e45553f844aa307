// libFuzzer target: whatever loads is saved, and the saved archive loads back the same.
//
// Byte 0 picks the code page the whole round trip runs in, as unpack_fuzzer's archive
// path does (bits 1 and 2: 1252, 932, 437 or 65001), so its seeds serve here too; the
// rest is loaded into an archive. Every member that loaded is kept, also when the load
// stopped at a bad header. The archive is saved with SaveToMemory, twice (the two
// results must be the same bytes), and the first result is loaded into a new archive,
// which must load without error and show, member by member:
//   - the same Count;
//   - the name the writer keeps: only a name's last component is written, and saving
//     turns the separators of the saved entries' names into '/' (in a double-byte code
//     page a 0x5C that ends a character is no separator), so the reloaded name is the
//     saved entry's name after its last '/'. A component too long for any header
//     (65481 bytes) is cut after a whole character: then the reloaded name is a prefix
//     of it, and only a component of more than 21827 UTF-16 units (3 bytes each at most)
//     can be that long;
//   - the same PackMethod, PackedSize, OriginalSize and DateStamp;
//   - the same packed bytes, as the entry's own SaveToMemory ends them (its header may
//     differ, see below);
//   - the same Unpack outcome: the same bytes, or the same failing HRESULT with the same
//     error description.
// The rest of a header is not compared (no property shows it, and the writer does not
// keep it in every form): the attribute byte (0x20 for a level-1 record), the OS id
// (always 'U'), the UNIX fields (not in the form without a CRC) and the header level (a
// record is written in the form that holds its fields, e.g. a level-0 record with a long
// name as level 1; the date reads the same from both, as MS-DOS fields at levels 0 and 1
// and as Unix seconds at level 2).
//
// Saving writes a member's declared packed size whole, as zeros where the archive held
// fewer bytes, so an input that declares more than 64 MiB of packed bytes is not saved
// (a few bytes could ask for gigabytes). Members of more than 1 MiB, and those after
// the unpacked sizes of an input reach 4 MiB, are not unpacked: their packed bytes are
// compared all the same, and unpack_fuzzer decodes such members.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"

using namespace corvane;
using namespace corvane::fuzz;

namespace {

constexpr uint32_t kCodePages[4] = {1252, 932, 437, CP_UTF8};
constexpr uint64_t kLargestSave = 64u << 20;
constexpr uint32_t kLargestUnpack = 1u << 20;
constexpr uint64_t kUnpackBudget = 4u << 20;  // both archives' unpacks together
constexpr size_t kLongestWholeComponent = 21827;

std::u16string AfterLastSlash(const std::u16string& name) {
    const size_t slash = name.rfind(u'/');
    return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

bool KeptName(const std::u16string& saved, const std::u16string& reloaded) {
    const std::u16string component = AfterLastSlash(saved);
    if (reloaded == component) return true;
    return component.size() > kLongestWholeComponent && reloaded.size() < component.size() &&
           component.compare(0, reloaded.size(), reloaded) == 0;
}

// The member's packed bytes and the end-of-archive byte: the tail of the entry's own
// SaveToMemory (nothing for an entry without packed bytes).
std::vector<uint8_t> PackedBytes(ILHAFile* file, uint32_t packedSize) {
    Variant saved;
    if (file->SaveToMemory(&saved) != S_OK) Fail("LHAFile.SaveToMemory failed");
    std::vector<uint8_t> bytes;
    if (!GetBytes(saved, bytes)) {
        Check(saved.vt == VT_EMPTY && packedSize == 0, "LHAFile.SaveToMemory gave no bytes");
        return bytes;
    }
    Check(bytes.size() > packedSize, "LHAFile.SaveToMemory is shorter than the member");
    bytes.erase(bytes.begin(), bytes.end() - (packedSize + 1));
    return bytes;
}

std::vector<uint8_t> Save(ILHAArchive* archive) {
    Variant saved;
    if (archive->SaveToMemory(&saved) != S_OK) Fail("SaveToMemory failed");
    std::vector<uint8_t> bytes;
    if (!GetBytes(saved, bytes)) Fail("SaveToMemory gave no byte array");
    return bytes;
}

void RoundTrip(const uint8_t* data, size_t size) {
    ComPtr<ILHAArchive> loaded = NewArchive();
    Variant input;
    PutBytes(&input, data, size);
    loaded->LoadFromMemory(&input);
    SetErrorInfo(0, nullptr);

    const LONG count = CountOf(loaded.Get());
    if (count == 0) return;
    uint64_t declared = 0;
    for (LONG i = 1; i <= count; ++i) {
        Variant packed;
        FileAt(loaded.Get(), i)->get_PackedSize(&packed);
        declared += static_cast<uint32_t>(packed.lVal);
    }
    if (declared > kLargestSave) return;

    const std::vector<uint8_t> saved = Save(loaded.Get());
    Check(Save(loaded.Get()) == saved, "a second SaveToMemory gave other bytes");

    ComPtr<ILHAArchive> reloaded = NewArchive();
    Variant again;
    PutBytes(&again, saved.data(), saved.size());
    Check(reloaded->LoadFromMemory(&again) == S_OK, "the saved archive does not load");
    Check(CountOf(reloaded.Get()) == count, "the saved archive has another Count");

    uint64_t budget = kUnpackBudget;
    for (LONG i = 1; i <= count; ++i) {
        const ComPtr<ILHAFile> first = FileAt(loaded.Get(), i);
        const ComPtr<ILHAFile> second = FileAt(reloaded.Get(), i);
        Variant original;
        first->get_OriginalSize(&original);
        const uint64_t cost = 2 * static_cast<uint64_t>(static_cast<uint32_t>(original.lVal));
        uint32_t largestUnpack = 0;
        if (cost <= 2 * static_cast<uint64_t>(kLargestUnpack) && cost <= budget) {
            largestUnpack = kLargestUnpack;
            budget -= cost;
        }
        const MemberView before = Describe(first.Get(), largestUnpack);
        const MemberView after = Describe(second.Get(), largestUnpack);
        Check(KeptName(before.name, after.name), "a name did not survive");
        Check(after.method == before.method, "a method did not survive");
        Check(after.packedSize == before.packedSize, "a packed size did not survive");
        Check(after.originalSize == before.originalSize, "an original size did not survive");
        Check(SameDate(after.date, before.date), "a date did not survive");
        Check(PackedBytes(second.Get(), after.packedSize) ==
                  PackedBytes(first.Get(), before.packedSize),
              "the packed bytes did not survive");
        Check(after.unpackResult == before.unpackResult, "Unpack's result changed");
        Check(after.unpackError == before.unpackError, "Unpack's error changed");
        Check(after.bytes == before.bytes, "the unpacked bytes changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SetThreadCodePage(kCodePages[data[0] >> 1 & 3]);
    RoundTrip(data + 1, size - 1);
    SetErrorInfo(0, nullptr);
    return 0;
}
