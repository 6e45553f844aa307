// ILHAArchive2 on the archive: AddFolder and AddLink make -lhd- members, Pack and PackWith
// keep folders in the names they are given ('\' becomes '/') and give a name with folders a
// level-2 header; calls refused leave the archive as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using namespace test;

// Failures in these helpers are recorded with EXPECT, since gtest's fatal ASSERT macros work only
// in functions that return void. The caller still gets the pointer back.
ComPtr<ILHAArchive2> NewArchive2() {
    ComPtr<ILHAArchive2> archive;
    EXPECT_EQ(CreateLHAArchive(IID_ILHAArchive2, reinterpret_cast<void**>(&archive)), S_OK);
    return archive;
}

// A text argument from narrow bytes in the calling thread's code page.
Variant Name(const std::string& narrow) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringFromNarrow(narrow);
    return v;
}

// QueryInterface adds a reference of its own, so the returned pointer stays valid after the
// VARIANT it came from is cleared.
ComPtr<ILHAFile2> FileOf(const VARIANT& result) {
    ComPtr<ILHAFile2> file;
    EXPECT_EQ(result.vt, VT_DISPATCH);
    // EXPECT_EQ does not stop the function, so the type is tested again before the union is read:
    // with another vt, pdispVal would not be a dispatch pointer.
    if (result.vt == VT_DISPATCH) {
        EXPECT_EQ(result.pdispVal->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&file)),
                  S_OK);
    }
    return file;
}

// Reads one VT_I4 property through a pointer to its getter, so one helper serves HeaderLevel,
// UnixMode, OSId and UnixTime.
LONG Long(HRESULT (CORVANE_STDCALL ILHAFile2::*get)(VARIANT*), ILHAFile2* file) {
    Variant v;
    EXPECT_EQ((file->*get)(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    return v.lVal;
}

std::string NarrowName(ILHAFile2* file) {
    Variant name;
    EXPECT_EQ(file->get_FileName(&name), S_OK);
    return NarrowFromBstr(name.bstrVal);
}

bool IsFolder(ILHAFile2* file) {
    Variant v;
    EXPECT_EQ(file->get_IsFolder(&v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so a getter that answered with a plain 1 would count as false here.
    return v.boolVal == VARIANT_TRUE;
}

TEST(AddMembers, PackKeepsFoldersAndGivesThemLevelTwo) {
    const struct {
        const char* given;
        const char* stored;
        LONG level;
    } cases[] = {
        {"plain.txt", "plain.txt", 1},
        {"src\\sub\\main.c", "src/sub/main.c", 2},
        {"src/lib.c", "src/lib.c", 2},
        {"C:NAME.TXT", "C:NAME.TXT", 1},  // no folder: the name as given
    };
    // One archive takes all the cases; each is checked through the entry its own Pack call
    // returned, so members added earlier do not matter.
    ComPtr<ILHAArchive2> archive = NewArchive2();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Variant name = Name(c.given), bytes, entry;
        MakeInput(bytes, BytesOf("some member bytes"));
        ASSERT_EQ(archive->Pack(&name, &bytes, &entry), S_OK);
        ComPtr<ILHAFile2> file = FileOf(entry);
        EXPECT_EQ(NarrowName(file.Get()), c.stored);
        EXPECT_EQ(Long(&ILHAFile2::get_HeaderLevel, file.Get()), c.level);
    }
}

// In a double-byte code page a '\' byte may be the second byte of a character, which
// stays as it is: 0x95 0x5C is one Shift-JIS character.
TEST(AddMembers, PackTurnsOnlyBackslashCharactersIntoSlashes) {
    // Must be in place before Name converts the bytes and still hold when NarrowName converts them
    // back, so it is declared first and lives to the end of the test.
    ThreadCodePage shiftJis(932);
    // The bytes are 95 5C, 5C, 95 5C, then ".txt". Of the three 5C bytes only the middle one is a
    // character by itself, so only that one may become '/'.
    const std::string given = "\x95\x5C\\\x95\x5C.txt";
    ComPtr<ILHAArchive2> archive = NewArchive2();
    Variant name = Name(given), bytes, entry;
    MakeInput(bytes, BytesOf("x"));
    ASSERT_EQ(archive->Pack(&name, &bytes, &entry), S_OK);
    EXPECT_EQ(NarrowName(FileOf(entry).Get()), "\x95\x5C/\x95\x5C.txt");
}

TEST(AddMembers, AddFolderMakesALevelTwoFolderMember) {
    ComPtr<ILHAArchive2> archive = NewArchive2();
    // The member is stamped during the call, so the time is bracketed by a reading on each side
    // rather than compared with one value.
    const int64_t before = std::time(nullptr);
    Variant name = Name("tree\\empty\\"), entry;
    ASSERT_EQ(archive->AddFolder(&name, &entry), S_OK);
    const int64_t after = std::time(nullptr);
    ComPtr<ILHAFile2> folder = FileOf(entry);
    // The trailing separator is dropped as well as the inner one converted: "tree\empty\" is
    // stored as "tree/empty".
    EXPECT_EQ(NarrowName(folder.Get()), "tree/empty");
    EXPECT_EQ(MethodOf(folder.Get()), "-lhd-");
    EXPECT_TRUE(IsFolder(folder.Get()));
    EXPECT_EQ(Long(&ILHAFile2::get_HeaderLevel, folder.Get()), 2);
    // Octal 040000 is the Unix directory type and 0755 the permissions.
    EXPECT_EQ(Long(&ILHAFile2::get_UnixMode, folder.Get()), 040755);
    EXPECT_EQ(Long(&ILHAFile2::get_OSId, folder.Get()), 'U');
    EXPECT_EQ(OriginalSizeOf(folder.Get()), 0);
    const LONG stamp = Long(&ILHAFile2::get_UnixTime, folder.Get());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    Bytes content;
    // Unpacking a folder succeeds and gives no bytes; it is not an error.
    EXPECT_EQ(UnpackOf(folder.Get(), content), S_OK);
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(CountOf(archive.Get()), 1);
}

TEST(AddMembers, AddLinkMakesALinkMember) {
    ComPtr<ILHAArchive2> archive = NewArchive2();
    Variant name = Name("bin\\sh"), target = Name("..\\usr/bin/dash"), entry;
    ASSERT_EQ(archive->AddLink(&name, &target, &entry), S_OK);
    ComPtr<ILHAFile2> link = FileOf(entry);
    EXPECT_EQ(NarrowName(link.Get()), "bin/sh");
    EXPECT_FALSE(IsFolder(link.Get()));
    Variant stored;
    ASSERT_EQ(link->get_LinkTarget(&stored), S_OK);
    EXPECT_EQ(NarrowFromBstr(stored.bstrVal), "..\\usr/bin/dash");  // a target is kept as given
    // Octal 0120000 is the Unix symbolic link type, with permissions 0777.
    EXPECT_EQ(Long(&ILHAFile2::get_UnixMode, link.Get()), 0120777);
    EXPECT_EQ(MethodOf(link.Get()), "-lhd-");
    // The entry the call returned is the archive's own.
    ComPtr<ILHAFile> listed = EntryAt(archive.Get(), 1);
    // COM promises a single pointer per object only for IUnknown, so both entries are asked for it
    // before they are compared; pointers to two different interfaces would prove nothing.
    ComPtr<IUnknown> a, b;
    listed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a.Get(), b.Get());
}

TEST(AddMembers, RefusedAdditionsLeaveTheArchiveAsItWas) {
    ComPtr<ILHAArchive2> archive = NewArchive2();
    // Clears any error object left on this thread, so that the description read below can only
    // come from a call in this test.
    SetErrorInfo(0, nullptr);
    // The arguments are taken by value so that a temporary from Name has an address to pass. The
    // entry is dropped, as only the HRESULT matters here.
    const auto folder = [&](Variant name) {
        Variant entry;
        return archive->AddFolder(&name, &entry);
    };
    const auto link = [&](Variant name, Variant target) {
        Variant entry;
        return archive->AddLink(&name, &target, &entry);
    };
    EXPECT_EQ(folder(Name("")), E_INVALIDARG);
    // A name made only of separators leaves nothing to store, so it is refused like the empty one.
    EXPECT_EQ(folder(Name("//")), E_INVALIDARG);
    Variant unknown;
    unknown.vt = VT_UNKNOWN;  // no text
    unknown.punkVal = nullptr;
    EXPECT_EQ(folder(std::move(unknown)), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(link(Name("a"), Name("")), E_INVALIDARG);
    EXPECT_EQ(link(Name(""), Name("b")), E_INVALIDARG);
    EXPECT_EQ(folder(Name("a|b")), E_INVALIDARG);  // read back, it would be a link
    EXPECT_EQ(link(Name("a|b"), Name("c")), E_INVALIDARG);
    // The description belongs to the latest failure, the link named "a|b".
    EXPECT_EQ(TakeError().description, "A folder or link name cannot hold '|'");
    // The method is text, the right type, but names none that PackWith accepts, hence E_INVALIDARG
    // and not a type mismatch.
    Variant method = Name("-lh9-"), name = Name("x"), bytes, entry;
    MakeInput(bytes, BytesOf("abc"));
    EXPECT_EQ(archive->PackWith(&name, &bytes, &method, nullptr, &entry), E_INVALIDARG);
    // The archive began empty, so one count covers every refusal above.
    EXPECT_EQ(CountOf(archive.Get()), 0);
    EXPECT_EQ(archive->AddFolder(nullptr, &entry), E_POINTER);
}

TEST(AddMembers, PackWithThroughTheInterface) {
    const Bytes content = BytesOf(std::string(5000, 'a') + std::string(5000, 'b'));
    // Each case holds a function, not a value, because the loop needs a fresh method VARIANT for
    // two calls. The forms are an empty value, which gives -lh5-, text in upper case, and the
    // number 7 for -lh7-.
    const struct {
        Variant (*method)();
        const char* id;
    } cases[] = {
        {[] { return Variant(); }, "-lh5-"},
        {[] { return Name("-LH6-"); }, "-lh6-"},
        {[] {
             Variant v;
             v.vt = VT_I4;
             v.lVal = 7;
             return v;
         },
         "-lh7-"},
    };
    ComPtr<ILHAArchive2> archive = NewArchive2();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Variant name = Name("d\\member.bin"), bytes, method = c.method(), level, entry;
        level.vt = VT_I4;
        // This level is an argument to the packing and separate from the header level, which is 2
        // below because the name has a folder.
        level.lVal = 9;
        MakeInput(bytes, content);
        ASSERT_EQ(archive->PackWith(&name, &bytes, &method, &level, &entry), S_OK);
        ComPtr<ILHAFile2> file = FileOf(entry);
        EXPECT_EQ(MethodOf(file.Get()), c.id);
        EXPECT_EQ(Long(&ILHAFile2::get_HeaderLevel, file.Get()), 2);
        Bytes back;
        EXPECT_EQ(UnpackOf(file.Get(), back), S_OK);
        EXPECT_EQ(back, content);

        // The entry's own PackWith, omitted arguments as a caller by name leaves them.
        Variant again, missing, packed;
        // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation passes an optional argument that
        // was left out; it has to be taken as absent, not as a wrong type.
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        MakeInput(again, content);
        method = c.method();
        ASSERT_EQ(file->PackWith(&again, &method, &missing, &packed), S_OK);
        EXPECT_EQ(MethodOf(file.Get()), c.id);
        EXPECT_EQ(again.vt, VT_EMPTY);  // consumed
        EXPECT_EQ(ArrayBytes(packed).size(), static_cast<size_t>(PackedSizeOf(file.Get())));
    }
}

// A folder or link saves as its header alone; packing bytes into one makes it a file.
TEST(AddMembers, FoldersSaveAndBecomeFilesWhenPacked) {
    ComPtr<ILHAArchive2> archive = NewArchive2();
    Variant name = Name("lnk"), target = Name("t"), entry;
    ASSERT_EQ(archive->AddLink(&name, &target, &entry), S_OK);
    ComPtr<ILHAFile2> link = FileOf(entry);
    Variant saved;
    ASSERT_EQ(link->SaveToMemory(&saved), S_OK);
    EXPECT_FALSE(ArrayBytes(saved).empty());

    Variant bytes, packed;
    MakeInput(bytes, BytesOf("now a file"));
    ASSERT_EQ(link->Pack(&bytes, &packed), S_OK);
    EXPECT_FALSE(IsFolder(link.Get()));
    Variant nothing;
    ASSERT_EQ(link->get_LinkTarget(&nothing), S_OK);
    EXPECT_EQ(nothing.vt, VT_EMPTY);
    // The type bits change from link (0120000) to regular file (0100000), while the permissions
    // 0777 stay.
    EXPECT_EQ(Long(&ILHAFile2::get_UnixMode, link.Get()), 0100777);
}

TEST(AddMembers, QueryInterfaceAnswersTheOldAndTheNewIdentifiers) {
    ComPtr<ILHAArchive2> archive = NewArchive2();
    for (REFIID iid : {IID_ILHAArchive, IID_ILHAArchive2, IID_IDispatch, IID_IUnknown}) {
        void* p = nullptr;
        EXPECT_EQ(archive->QueryInterface(iid, &p), S_OK);
        // The identifiers share one pointer, which is also what makes the cast from void* to
        // IUnknown* below valid. Each successful query added a reference, released by hand because
        // p is a raw pointer.
        EXPECT_EQ(p, static_cast<void*>(archive.Get()));
        static_cast<IUnknown*>(p)->Release();
    }
    void* p = nullptr;
    EXPECT_EQ(archive->QueryInterface(IID_ILHAFile2, &p), E_NOINTERFACE);
    ComPtr<ILHAFile2> file;
    // Asks for the older identifier but stores the result as ILHAFile2, which relies on both
    // giving the same pointer; the loop below checks that.
    ASSERT_EQ(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    for (REFIID iid : {IID_ILHAFile, IID_ILHAFile2, IID_IDispatch}) {
        EXPECT_EQ(file->QueryInterface(iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(file.Get()));
        static_cast<IUnknown*>(p)->Release();
    }
    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(file->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ILHAFile2), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ILHAFile), S_OK);
    // S_FALSE is the interface's way of saying no, yet it is a success code, so the exact value is
    // compared.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ILHAArchive2), S_FALSE);
}

}  // namespace
}  // namespace corvane
