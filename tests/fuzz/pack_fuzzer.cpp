// libFuzzer target: bytes packed with Pack come back unchanged.
//
// Byte 0 chooses: bits 0-2 the member name (from kNames, each with the code page it is
// packed in and the name the saved header keeps: the whole path, '\\' made '/'), bits
// 3-4 how many pieces (1 to 4) the rest is cut into, bits 5-7 the lower bound of the
// byte arrays handed to Pack (-1 to 6). Each piece is packed into one archive with
// LHAArchive.Pack, and the first piece also into a stand-alone LHAFile with its own
// Pack. Then:
//   - every Pack succeeds and consumes its arguments (they are VT_EMPTY afterwards);
//   - the new entry holds the piece's size, as -lh5- packed smaller or as -lh0- stored
//     whole (an empty piece: -lh5- with nothing packed), and unpacks to the piece;
//   - the stand-alone entry's PackedByteArray is its packed size, and its SaveToMemory
//     loads as one member that unpacks to the piece;
//   - the archive saved and loaded back has as many members, each with the kept name,
//     the same method, sizes and date, unpacking to its piece, and FindFile of the kept
//     name gives the last of them (all have that name).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"

using namespace corvane;
using namespace corvane::fuzz;

namespace {

struct NameCase {
    const char16_t* name;
    uint32_t codePage;
    const char16_t* kept;  // the name as the saved header holds it
};

const std::u16string kLongName(300, u'n');
const std::u16string kLongKept = kLongName;
const NameCase kNames[8] = {
    {u"a.txt", 1252, u"a.txt"},
    {u"", 1252, u""},
    {u"dir/sub/file.bin", 1252, u"dir/sub/file.bin"},
    {u"C:\\path\\Name.DAT", 437, u"C:/path/Name.DAT"},
    // Shift-JIS 0x95 0x5C: the second byte of the first character is no separator.
    {u"\u8868\u793A\\\u30BD\u30D5\u30C8.txt", 932, u"\u8868\u793A/\u30BD\u30D5\u30C8.txt"},
    {u"caf\u00E9/\u00FCber.txt", CP_UTF8, u"caf\u00E9/\u00FCber.txt"},
    {u"trailing/", 1252, u"trailing/"},
    {kLongName.c_str(), 1252, kLongKept.c_str()},
};

constexpr uint32_t kLargestUnpack = 1u << 30;

struct Packed {
    std::vector<uint8_t> piece;
    MemberView view;
};

void CheckEntry(ILHAFile* file, const std::vector<uint8_t>& piece, MemberView& view) {
    view = Describe(file, kLargestUnpack);
    Check(view.originalSize == piece.size(), "OriginalSize is not the piece's size");
    if (view.method == u"-lh5-") {
        Check(piece.empty() ? view.packedSize == 0 : view.packedSize < view.originalSize,
              "an -lh5- member is not smaller");
    } else {
        Check(view.method == u"-lh0-", "Pack chose a method other than -lh5- and -lh0-");
        Check(view.packedSize == view.originalSize, "a stored member is not its size");
    }
    Check(view.unpackResult == S_OK, "a packed member does not unpack");
    Check(view.bytes == piece, "a packed member unpacks to other bytes");
}

void PackIntoFile(const std::vector<uint8_t>& piece, LONG lowerBound) {
    ComPtr<ILHAFile> file;
    if (FAILED(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file))))
        Fail("cannot create an LHAFile");
    Variant input, packed;
    PutBytes(&input, piece.data(), piece.size(), lowerBound);
    Check(file->Pack(&input, &packed) == S_OK, "LHAFile.Pack failed");
    Check(input.vt == VT_EMPTY, "LHAFile.Pack left its input");
    MemberView view;
    CheckEntry(file.Get(), piece, view);
    std::vector<uint8_t> packedBytes;
    if (piece.empty()) {
        Check(packed.vt == VT_EMPTY, "packing nothing gave packed bytes");
    } else {
        Check(GetBytes(packed, packedBytes) && packedBytes.size() == view.packedSize,
              "PackedByteArray is not the packed size");
    }

    Variant saved;
    Check(file->SaveToMemory(&saved) == S_OK, "LHAFile.SaveToMemory failed");
    if (piece.empty()) {
        Check(saved.vt == VT_EMPTY, "an entry without packed bytes saved something");
        return;
    }
    ComPtr<ILHAArchive> archive = NewArchive();
    Check(archive->LoadFromMemory(&saved) == S_OK, "a saved entry does not load");
    Check(CountOf(archive.Get()) == 1, "a saved entry is not one member");
    MemberView again;
    CheckEntry(FileAt(archive.Get(), 1).Get(), piece, again);
    Check(again.method == view.method && again.packedSize == view.packedSize,
          "a saved entry changed its method or packed size");
}

void PackAll(const uint8_t* data, size_t size, const NameCase& name, size_t pieces,
             LONG lowerBound) {
    ComPtr<ILHAArchive> archive = NewArchive();
    std::vector<Packed> packed(pieces);
    for (size_t k = 0; k < pieces; ++k) {
        const size_t from = size * k / pieces, to = size * (k + 1) / pieces;
        packed[k].piece.assign(data + from, data + to);
        Variant fileName, input, entry;
        fileName.vt = VT_BSTR;
        fileName.bstrVal = SysAllocString(name.name);
        PutBytes(&input, packed[k].piece.data(), packed[k].piece.size(), lowerBound);
        Check(archive->Pack(&fileName, &input, &entry) == S_OK, "LHAArchive.Pack failed");
        Check(fileName.vt == VT_EMPTY && input.vt == VT_EMPTY, "Pack left its arguments");
        Check(entry.vt == VT_DISPATCH && entry.pdispVal != nullptr, "Pack gave no entry");
        ComPtr<ILHAFile> file;
        if (FAILED(entry.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file))))
            Fail("Pack's entry is not an ILHAFile");
        CheckEntry(file.Get(), packed[k].piece, packed[k].view);
    }
    Check(CountOf(archive.Get()) == static_cast<LONG>(pieces), "Pack did not add one member");
    if (pieces == 1) PackIntoFile(packed[0].piece, lowerBound);

    Variant saved;
    Check(archive->SaveToMemory(&saved) == S_OK, "SaveToMemory failed");
    ComPtr<ILHAArchive> reloaded = NewArchive();
    Check(reloaded->LoadFromMemory(&saved) == S_OK, "the saved archive does not load");
    Check(CountOf(reloaded.Get()) == static_cast<LONG>(pieces), "the saved archive lost members");
    for (size_t k = 0; k < pieces; ++k) {
        MemberView view;
        CheckEntry(FileAt(reloaded.Get(), static_cast<LONG>(k + 1)).Get(), packed[k].piece, view);
        Check(view.name == name.kept, "a saved member's name is not the one it was packed with");
        Check(view.method == packed[k].view.method &&
                  view.packedSize == packed[k].view.packedSize &&
                  SameDate(view.date, packed[k].view.date),
              "a saved member changed its method, packed size or date");
    }

    Variant wanted, found;
    wanted.vt = VT_BSTR;
    wanted.bstrVal = SysAllocString(name.kept);
    Check(reloaded->get_FindFile(&wanted, &found) == S_OK && found.vt == VT_DISPATCH,
          "FindFile does not find the kept name");
    ComPtr<ILHAFile> last;
    if (FAILED(found.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&last))))
        Fail("FindFile's entry is not an ILHAFile");
    Check(last == FileAt(reloaded.Get(), static_cast<LONG>(pieces)),
          "FindFile did not give the last member of the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const NameCase& name = kNames[data[0] & 7];
    const size_t pieces = (data[0] >> 3 & 3) + 1u;
    const LONG lowerBound = static_cast<LONG>(data[0] >> 5) - 1;
    SetThreadCodePage(name.codePage);
    PackAll(data + 1, size - 1, name, pieces, lowerBound);
    SetErrorInfo(0, nullptr);
    return 0;
}
