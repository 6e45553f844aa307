// PackWith on the objects: the method and level a client names, what it refuses, and
// archives of every method and several levels, a member packed in pieces among them, that
// every LHA reader at hand (lhasa, bsdtar, 7-Zip, unar, jlha) extracts to the bytes packed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_fixture.h"
#include "archive/file_entry.h"
#include "format/parallel_pack.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// Packs generated text with CLHAArchive::PackWith and checks the entry that comes back by its
// method identifier, its packed size and the bytes it unpacks to. Text gives the same bytes for
// the same count and seed on each run, so a failure can be repeated. The helper PackWith hides the
// variants of a call; the refusal test calls the object directly because it must look at those
// variants afterwards. The last test collects members of several methods and levels in one
// archive, saves it once and gives the same bytes to each outside extractor it finds.
Bytes Text(size_t count, int seed) {
    Bytes out;
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (int i = 0; out.size() < count; ++i) {
        const std::string line = "line " + std::to_string(random() % 5000) + " of member " +
                                 std::to_string(seed) + (i % 5 == 0 ? " with a longer tail\n" : "\n");
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(count);
    return out;
}

Bytes Saved(ILHAArchive* archive) {
    Variant saved;
    // EXPECT is used because ASSERT can only return from a void function, and this one returns the
    // bytes.
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    return ArrayBytes(saved);
}

Variant Number(LONG n) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

Variant Text16(const char16_t* s) {
    Variant v;
    v.vt = VT_BSTR;
    // A VT_BSTR must point to a string from the BSTR allocator, which keeps a length before the
    // text, so the literal is copied into one.
    v.bstrVal = SysAllocString(s);
    return v;
}

// Packs input under name with the method and level variants; the entry, or null.
ComPtr<ILHAFile> PackWith(ILHAArchive* archive, const std::string& name, const Bytes& input,
                          VARIANT* method, VARIANT* level, HRESULT* result = nullptr) {
    Variant fileName, bytes, entry;
    fileName.vt = VT_BSTR;
    // Widening char by char is right for ASCII names only, which is what the tests here pass.
    const std::u16string wide(name.begin(), name.end());
    fileName.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    MakeInput(bytes, input);
    // PackWith is called on the class, not the interface, so archive must really be a CLHAArchive.
    // A null method or level is handed on as null.
    const HRESULT hr =
        static_cast<CLHAArchive*>(archive)->PackWith(&fileName, &bytes, method, level, &entry);
    if (result != nullptr) *result = hr;
    if (hr != S_OK) return {};
    ComPtr<ILHAFile> file;
    // QueryInterface gives file a reference of its own, so the entry stays alive after the entry
    // variant is gone.
    entry.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

// A number N and the text "-lhN-" must choose the same method, in either letter case, and an empty
// variant must give -lh5-. The level is null throughout.
TEST(PackWith, TheMethodIsANumberOrAnIdentifier) {
    const Bytes input = Text(50000, 1);
    ComPtr<ILHAArchive> archive = NewArchive();
    const struct {
        Variant method;
        const char* id;
    } cases[] = {{Number(5), "-lh5-"},           {Number(6), "-lh6-"},
                 {Number(7), "-lh7-"},           {Text16(u"-lh6-"), "-lh6-"},
                 {Text16(u"-LH7-"), "-lh7-"},    {Variant(), "-lh5-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Variant method;
        // The cases are const while PackWith takes a plain VARIANT pointer, so each round passes a
        // copy.
        VariantCopy(&method, &c.method);
        ComPtr<ILHAFile> file = PackWith(archive.Get(), "a.txt", input, &method, nullptr);
        ASSERT_TRUE(file);
        EXPECT_EQ(MethodOf(file.Get()), c.id);
        Bytes back;
        EXPECT_EQ(UnpackOf(file.Get(), back), S_OK);
        EXPECT_EQ(back, input);
    }
}

TEST(PackWith, MethodsAndLevelsItLacksAreRefusedAndNothingIsConsumed) {
    const Bytes input = Text(1000, 2);
    ComPtr<ILHAArchive> archive = NewArchive();
    // The table below keeps pointers to these variants, so they must outlive the loop. Methods 4
    // and 8 lie just outside 5 to 7, "lh5" lacks its dashes, and levels 10 and -1 lie just outside
    // 0 to 9.
    Variant four = Number(4), eight = Number(8), name = Text16(u"lh5"), five = Number(5);
    Variant ten = Number(10), minus = Number(-1), word = Text16(u"best");
    const struct {
        VARIANT* method;
        VARIANT* level;
    } cases[] = {{&four, nullptr}, {&eight, nullptr}, {&name, nullptr},
                 {&five, &ten},    {&five, &minus},   {&five, &word}};
    for (const auto& c : cases) {
        Variant fileName = Text16(u"x.txt"), bytes, entry;
        MakeInput(bytes, input);
        EXPECT_EQ(static_cast<CLHAArchive*>(archive.Get())
                      ->PackWith(&fileName, &bytes, c.method, c.level, &entry),
                  E_INVALIDARG);
        EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);  // still the caller's
        EXPECT_EQ(fileName.vt, VT_BSTR);
    }
    // Six refused calls must leave no half-made entry behind.
    EXPECT_EQ(CountOf(archive.Get()), 0);
}

TEST(PackWith, LevelsChangeTheSizeNotTheContent) {
    const Bytes input = Text(300000, 3);
    ComPtr<ILHAArchive> archive = NewArchive();
    LONG sizes[3] = {};
    const LONG levels[3] = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        Variant method = Number(5), level = Number(levels[i]);
        ComPtr<ILHAFile> file = PackWith(archive.Get(), "t.txt", input, &method, &level);
        ASSERT_TRUE(file);
        sizes[i] = PackedSizeOf(file.Get());
        Bytes back;
        EXPECT_EQ(UnpackOf(file.Get(), back), S_OK);
        EXPECT_EQ(back, input);
    }
    // The comparison is strict, so equal sizes fail too: the input has to be long and varied
    // enough for levels 1, 5 and 9 to pack it differently.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

struct Member {
    std::string name;
    LONG method;
    LONG level;
    Bytes content;
};

struct Peer {
    const char* command;
    const char* extract;  // run in the output folder, with the archive path appended
};

// The tests look for the files directly in the output folder, so unar is told with -D not to make
// a folder of its own.
const Peer kPeers[] = {
    {"lhasa", "lhasa xq"},
    {"bsdtar", "bsdtar -xf"},
    {"7zz", "7zz x -y -bso0 -bsp0"},
    {"unar", "unar -q -D -f -o ."},
    {"jlha", "jlha xq"},
};

TEST(PackWith, PeersExtractEveryMethodAndLevel) {
    // Three methods at ten levels give 30 members with seeds 10 to 39, from 60000 + 977 * 10 =
    // 69770 bytes up to 98103, so no two share size or text.
    std::vector<Member> members;
    int seed = 10;
    for (const LONG method : {5, 6, 7}) {
        for (LONG level = 0; level <= 9; ++level) {
            members.push_back({"m" + std::to_string(method) + "_" + std::to_string(level) + ".txt",
                               method, level, Text(60000 + 977 * seed, seed)});
            ++seed;
        }
    }
    // A far repetition only -lh7- reaches, and members in pieces.
    Bytes far = Text(20000, 40);
    // The first 20000 bytes and this filler make 60000 bytes, more than the 32768-byte window of
    // -lh6- and less than the 65536 of -lh7-.
    const Bytes middle = Text(40000, 41);
    far.insert(far.end(), middle.begin(), middle.end());
    far.insert(far.end(), far.begin(), far.begin() + 20000);
    members.push_back({"far7.txt", 7, 9, far});
    // The lengths run 12345 and 777 bytes past a multiple of kPieceBytes, so they do not end on a
    // piece boundary.
    members.push_back({"pieces5.txt", 5, 5, Text(2 * kPieceBytes + 12345, 42)});
    members.push_back({"pieces7.txt", 7, 7, Text(kPieceBytes + 777, 43)});

    ComPtr<ILHAArchive> archive = NewArchive();
    for (Member& m : members) {
        Variant method = Number(m.method), level = Number(m.level);
        ComPtr<ILHAFile> file = PackWith(archive.Get(), m.name, m.content, &method, &level);
        ASSERT_TRUE(file) << m.name;
        EXPECT_EQ(MethodOf(file.Get()), "-lh" + std::to_string(m.method) + "-") << m.name;
        EXPECT_LT(PackedSizeOf(file.Get()), static_cast<LONG>(m.content.size())) << m.name;
    }
    const Bytes saved = Saved(archive.Get());
    for (const Peer& peer : kPeers) {
        // A missing program is passed over, unless peers are required; then it counts as a failure
        // and the loop still tries the rest.
        if (!HavePeer(peer.command)) {
            if (PeersRequired()) ADD_FAILURE() << peer.command << " is required";
            continue;
        }
        // Each peer gets a fresh folder, so files left by one cannot pass for the output of the
        // next.
        ScratchDirectory scratch;
        const std::string path = scratch.Write("saved.lzh", saved);
        std::filesystem::create_directories(scratch.Path() / "out");
        // The shell changes folder before it extracts, so path must not depend on the folder the
        // test runs in.
        const std::string command = "cd '" + (scratch.Path() / "out").string() + "' && " +
                                    peer.extract + " '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // An exit code of 0 does not prove the content, so each file is read back. A mismatch
        // names the peer and the member instead of printing the bytes.
        for (const Member& m : members)
            EXPECT_TRUE(ReadFileBytes((scratch.Path() / "out" / m.name).string()) == m.content)
                << peer.command << ": " << m.name;
    }
}

}  // namespace
}  // namespace corvane
