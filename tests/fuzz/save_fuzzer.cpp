// libFuzzer target: whatever loads is saved, and the saved archive loads back the same.
//
// Byte 0 picks the code page the whole round trip runs in, as unpack_fuzzer's archive
// path does (bits 1 and 2: 1252, 932, 437 or 65001), so its seeds serve here too; the
// rest is loaded into an archive. Every member that loaded is kept, also when the load
// stopped at a bad header. The archive is saved with SaveToMemory, twice (the two
// results must be the same bytes), and the first result is loaded into a new archive,
// which must load without error and show, member by member:
//   - the same Count;
//   - the same name: the writer keeps whole names. A last component too long for any
//     header (65481 bytes) is cut after a whole character, and a level-2 header's 64 KiB
//     hold a path of about that length: then the reloaded name is shorter than the saved
//     one, and only a name of more than 21827 UTF-16 units (3 bytes each at most) can
//     be that long;
//   - the same PackMethod, PackedSize, OriginalSize and DateStamp;
//   - the same packed bytes, as the entry's own SaveToMemory ends them (its header may
//     differ: a record is written in the form that holds its fields, e.g. a level-0
//     record with a long path as level 1);
//   - the same Unpack outcome: the same bytes, or the same failing HRESULT with the same
//     error description.
// A member whose packed bytes run past the end of the input cannot be saved whole: then
// SaveToMemory must fail and say the member is damaged, and there is nothing to reload.
// Members of more than 1 MiB, and those after the unpacked sizes of an input reach 4 MiB,
// are not unpacked: their packed bytes are compared all the same, and unpack_fuzzer
// decodes such members.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"

using namespace corvane;
using namespace corvane::fuzz;

namespace {

constexpr uint32_t kCodePages[4] = {1252, 932, 437, CP_UTF8};
constexpr uint32_t kLargestUnpack = 1u << 20;
constexpr uint64_t kUnpackBudget = 4u << 20;  // both archives' unpacks together
constexpr size_t kLongestWholeComponent = 21827;

bool KeptName(const std::u16string& saved, const std::u16string& reloaded) {
    if (reloaded == saved) return true;
    return saved.size() > kLongestWholeComponent && reloaded.size() < saved.size();
}

// The member's packed bytes: the tail of the entry's own SaveToMemory, which adds no
// end-of-archive byte (nothing for an entry without packed bytes).
std::vector<uint8_t> PackedBytes(ILHAFile* file, uint32_t packedSize) {
    Variant saved;
    if (file->SaveToMemory(&saved) != S_OK) Fail("LHAFile.SaveToMemory failed");
    std::vector<uint8_t> bytes;
    if (!GetBytes(saved, bytes)) {
        Check(saved.vt == VT_EMPTY && packedSize == 0, "LHAFile.SaveToMemory gave no bytes");
        return bytes;
    }
    Check(bytes.size() > packedSize, "LHAFile.SaveToMemory is shorter than the member");
    bytes.erase(bytes.begin(), bytes.end() - packedSize);
    return bytes;
}

// The saved bytes, or false when the save was refused for a damaged member.
bool Save(ILHAArchive* archive, std::vector<uint8_t>& bytes) {
    Variant saved;
    if (archive->SaveToMemory(&saved) != S_OK) {
        Check(TakeErrorDescription().find(u" is damaged: ") != std::u16string::npos,
              "SaveToMemory failed for another reason than a damaged member");
        return false;
    }
    if (!GetBytes(saved, bytes)) Fail("SaveToMemory gave no byte array");
    Check(!bytes.empty() && bytes.back() == 0, "SaveToMemory did not end with the end mark");
    return true;
}

void RoundTrip(const uint8_t* data, size_t size) {
    ComPtr<ILHAArchive> loaded = NewArchive();
    Variant input;
    PutBytes(&input, data, size);
    loaded->LoadFromMemory(&input);
    SetErrorInfo(0, nullptr);

    const LONG count = CountOf(loaded.Get());
    if (count == 0) return;
    std::vector<uint8_t> saved, second;
    if (!Save(loaded.Get(), saved)) return;
    Check(Save(loaded.Get(), second) && second == saved, "a second SaveToMemory gave other bytes");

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
