/*
 * Drives an archive object through its COM interface: loading from a byte array, listing, lookup
 * by index and by name, deletion, enumeration and error reporting. Inputs are built in memory by
 * the member builders, passed to LoadFromMemory directly or through Load, and read back with the
 * fixture header's helpers. Errors are checked on two channels: the posted error, read with
 * TakeError, and the archive's own LastError text, which refused inputs and bad indexes leave
 * alone. Positions differ by call: File counts from 1, Delete from 0.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using namespace test;

// googletest builds a new fixture for each test, so members loaded or deleted in one test do not
// show up in the next.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterProgIds();
        // The posted error belongs to the thread, not to an archive, so one left by an earlier
        // test would still be there. Clearing it lets a test check that nothing was posted.
        SetErrorInfo(0, nullptr);
        archive = NewArchive();
        // A fatal failure here keeps the test body from running, so the bodies use the archive
        // without a null check.
        ASSERT_TRUE(archive);
    }

    // Lists the names in archive order, duplicates included. The loop runs from 1 to the count
    // inclusive because File positions are one-based.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (LONG i = 1; i <= CountOf(archive.Get()); ++i)
            names.push_back(NameOf(EntryAt(archive.Get(), i).Get()));
        return names;
    }

    ComPtr<ILHAArchive> archive;
};

// Each member's size equals its one-based position (1, 2 and 3 bytes), so a size alone tells which
// entry came back.
const Bytes kThree = ArchiveOf({StoredMember("one.txt", "1"), StoredMember("two.txt", "22"),
                                StoredMember("three.txt", "333")});

TEST_F(ArchiveTest, InputsOfEightBytesOrFewerLoadAsEmpty) {
    // Parentheses give eight bytes of 0xFF, while braces list the bytes themselves: {20, 0, 'x'}
    // is three bytes, the first of which would announce a header far longer than the input.
    for (const Bytes& input : {Bytes{}, Bytes{0}, Bytes{0x41}, Bytes(8, 0xFF), Bytes{20, 0, 'x'}}) {
        ComPtr<ILHAArchive> fresh = NewArchive();
        Variant bytes;
        MakeInput(bytes, input);
        EXPECT_EQ(fresh->LoadFromMemory(&bytes), S_OK) << input.size();
        EXPECT_EQ(bytes.vt, VT_EMPTY);  // consumed
        EXPECT_EQ(CountOf(fresh.Get()), 0);
    }
}

TEST_F(ArchiveTest, EndByteIsOptionalAndAZeroLengthEndsTheScan) {
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));

    ComPtr<ILHAArchive> noEnd = NewArchive();
    Bytes withoutEnd = kThree;
    // Drops the end byte that ArchiveOf appends; the data of the third member stays whole.
    withoutEnd.pop_back();
    EXPECT_EQ(Load(noEnd.Get(), withoutEnd), S_OK);
    EXPECT_EQ(CountOf(noEnd.Get()), 3);

    // A 0 length byte in the middle ends the scan; whatever follows is ignored.
    ComPtr<ILHAArchive> early = NewArchive();
    Bytes cut = ArchiveOf({StoredMember("one.txt", "1")});
    // ArchiveOf has already closed the archive with its end byte, so these 40 bytes lie behind the
    // 0 and are not read as a header.
    cut.insert(cut.end(), 40, 0xEE);
    EXPECT_EQ(Load(early.Get(), cut), S_OK);
    EXPECT_EQ(CountOf(early.Get()), 1);
}

TEST_F(ArchiveTest, TrailingGarbageFailsTheScanAndKeepsEarlierMembers) {
    // The false leaves out the end byte, so the garbage stands where the next header's length is
    // expected. With the end byte in place the scan would stop before it and succeed.
    Bytes input = ArchiveOf({StoredMember("one.txt", "1"), StoredMember("two.txt", "22")}, false);
    const Bytes garbage(12, 0x07);  // a length byte of 7: no valid header
    input.insert(input.end(), garbage.begin(), garbage.end());

    Variant bytes;
    MakeInput(bytes, input);
    EXPECT_EQ(archive->LoadFromMemory(&bytes), E_FAIL);
    // A failed scan still takes the caller's array, unlike an input refused for its type, which
    // stays with the caller.
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    const PostedError error = TakeError();
    EXPECT_TRUE(error.posted);
    EXPECT_EQ(error.description, "LHA Scan failed");
    EXPECT_EQ(error.source, "Corvane.LHAArchive.1");
    EXPECT_EQ(error.guid, GUID_NULL);
    EXPECT_EQ(LastErrorOf(archive.Get()), "LHA Scan failed");
    EXPECT_EQ(CountOf(archive.Get()), 2);
}

// A damaged header stops the scan where it stands: the members before it stay loaded,
// the load fails with the scan message, and nothing after it is taken for a member (the
// member after a damaged one would otherwise be found by its length alone).
TEST_F(ArchiveTest, ADamagedHeaderStopsTheScanAndKeepsTheMembersBeforeIt) {
    const Bytes first = StoredMember("one.txt", "1");
    const Bytes good =
        StoredMember(HeaderBuilder::Level2().Os('U').HeaderCrc().Extended(0x01, "two.txt"), "22");
    // Long enough that a length grown by 256 still fits the input.
    const Bytes third = StoredMember("three.txt", std::string(400, '3'));
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Offsets into the level-2 member: its length fills bytes 0 and 1, its method identifier bytes
    // 2 to 6, and its header CRC starts at byte 27. The header is shorter than 256 bytes, so
    // setting byte 1 to 1 adds exactly 256 to the length, and the XOR flips one bit so that the
    // value is sure to differ.
    const Case cases[] = {
        {"header CRC", 27, uint8_t(good[27] ^ 0x40)},
        {"high byte of the length", 1, 0x01},
        {"method identifier", 6, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ILHAArchive> fresh = NewArchive();
        // The undamaged archive must load first, so that the failure below can come only from the
        // one changed byte.
        ASSERT_EQ(Load(fresh.Get(), ArchiveOf({first, good, third})), S_OK);
        ASSERT_EQ(CountOf(fresh.Get()), 3);
        Bytes damaged = good;
        damaged[c.at] = c.value;
        ComPtr<ILHAArchive> loaded = NewArchive();
        EXPECT_EQ(Load(loaded.Get(), ArchiveOf({first, damaged, third})), E_FAIL);
        EXPECT_EQ(LastErrorOf(loaded.Get()), "LHA Scan failed");
        ASSERT_EQ(CountOf(loaded.Get()), 1);
        EXPECT_EQ(NameOf(EntryAt(loaded.Get(), 1).Get()), "one.txt");
    }
    // A level-0 member whose checksum is off by one.
    Bytes checksum = third;
    // Byte 1 of a level-0 header is its checksum. The cast wraps 255 to 0, so the new value
    // differs whatever the old one was.
    checksum[1] = static_cast<uint8_t>(checksum[1] + 1);
    ComPtr<ILHAArchive> loaded = NewArchive();
    EXPECT_EQ(Load(loaded.Get(), ArchiveOf({first, good, checksum})), E_FAIL);
    EXPECT_EQ(CountOf(loaded.Get()), 2);
}

TEST_F(ArchiveTest, NonByteArrayInputsAreRefusedAndKept) {
    Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"not an array");

    Variant byRef;
    Variant inner;
    MakeInput(inner, kThree);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    // byRef borrows the array pointer held in inner, so inner owns the array and has to live
    // through the loop below.
    byRef.pparray = &inner.parray;

    Variant words;
    words.vt = VT_ARRAY | VT_I4;
    // An array, but of 4-byte integers: the element type has to be checked too, not just the array
    // flag.
    words.parray = SafeArrayCreateVector(VT_I4, 0, 4);

    for (Variant* input : {&text, &byRef, &words}) {
        const VARTYPE before = input->vt;
        EXPECT_EQ(archive->LoadFromMemory(input), E_FAIL);
        EXPECT_EQ(input->vt, before);
        const PostedError error = TakeError();
        EXPECT_EQ(error.description, "Operation requires SAFEARRAY of type BYTE/VT_UI1");
        EXPECT_EQ(error.source, "Corvane.LHAArchive.1");
    }
    // Refusing an input posts an error but leaves LastError empty, as no scan took place.
    EXPECT_EQ(LastErrorOf(archive.Get()), "");
    EXPECT_EQ(archive->LoadFromMemory(nullptr), E_POINTER);
}

TEST_F(ArchiveTest, LoadingTwiceAppendsAndAnyLowerBoundReadsTheSame) {
    // The bytes have to be read from the start of the array's data, not from index 0: with a lower
    // bound of 1000, index 0 does not exist.
    for (const LONG lowerBound : {0, 1, -5, 1000}) {
        ComPtr<ILHAArchive> fresh = NewArchive();
        Variant bytes;
        MakeInput(bytes, kThree, lowerBound);
        ASSERT_EQ(fresh->LoadFromMemory(&bytes), S_OK) << lowerBound;
        EXPECT_EQ(CountOf(fresh.Get()), 3) << lowerBound;
        EXPECT_EQ(NameOf(EntryAt(fresh.Get(), 3).Get()), "three.txt");
        EXPECT_EQ(OriginalSizeOf(EntryAt(fresh.Get(), 3).Get()), 3);
    }
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt", "one.txt",
                                                 "two.txt", "three.txt"}));
}

TEST_F(ArchiveTest, FileConvertsItsIndexAndReportsNothingOutOfRange) {
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas capture nothing. Each pass fills
        // a new variant, so a string allocated by one case is not shared with another.
        void (*set)(Variant&);
        const char* expectedName;  // nullptr: E_INVALIDARG
    };
    const Case cases[] = {
        {"0",
         [](Variant& v) {
             v.vt = VT_I4;
             v.lVal = 0;
         },
         nullptr},
        {"count + 1",
         [](Variant& v) {
             v.vt = VT_I4;
             v.lVal = 4;
         },
         nullptr},
        {"count",
         [](Variant& v) {
             v.vt = VT_I4;
             v.lVal = 3;
         },
         "three.txt"},
        {"string 2",
         [](Variant& v) {
             v.vt = VT_BSTR;
             // The spaces around the digit are allowed by the conversion to a number.
             v.bstrVal = SysAllocString(u" 2 ");
         },
         "two.txt"},
        {"double 2.0",
         [](Variant& v) {
             v.vt = VT_R8;
             v.dblVal = 2.0;
         },
         "two.txt"},
        {"byte 1",
         [](Variant& v) {
             v.vt = VT_UI1;
             v.bVal = 1;
         },
         "one.txt"},
        {"text",
         [](Variant& v) {
             v.vt = VT_BSTR;
             v.bstrVal = SysAllocString(u"two");
         },
         nullptr},
        {"null", [](Variant& v) { v.vt = VT_NULL; }, nullptr},
        {"huge",
         [](Variant& v) {
             v.vt = VT_R8;
             // Far above 2147483647, the largest LONG, so the conversion itself overflows; the
             // caller sees the same result as for an index out of range.
             v.dblVal = 1e12;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        Variant index, item;
        c.set(index);
        const VARTYPE before = index.vt;
        const HRESULT hr = archive->get_File(&index, &item);
        EXPECT_EQ(index.vt, before) << c.label;  // the caller's variant is not converted
        if (c.expectedName == nullptr) {
            EXPECT_EQ(hr, E_INVALIDARG) << c.label;
            // A failed lookup still writes its result, a null object pointer, and reports only
            // through the return code, without a posted error.
            EXPECT_EQ(item.vt, VT_UNKNOWN) << c.label;
            EXPECT_EQ(item.punkVal, nullptr) << c.label;
            EXPECT_FALSE(TakeError().posted) << c.label;
        } else {
            ASSERT_EQ(hr, S_OK) << c.label;
            ASSERT_EQ(item.vt, VT_DISPATCH) << c.label;
            ComPtr<ILHAFile> file;
            ASSERT_EQ(item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file)),
                      S_OK);
            EXPECT_EQ(NameOf(file.Get()), c.expectedName) << c.label;
        }
    }
    Variant item;
    EXPECT_EQ(archive->get_File(nullptr, &item), E_POINTER);
}

TEST_F(ArchiveTest, DeleteTakesZeroBasedPositions) {
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    // The valid positions are 0 to 2. The 3 that names the last member for File is already one too
    // many here.
    for (const LONG bad : {3, -1}) {
        EXPECT_EQ(archive->Delete(bad), E_FAIL) << bad;
        EXPECT_EQ(TakeError().description, "Invalid index value");
    }
    EXPECT_EQ(CountOf(archive.Get()), 3);
    EXPECT_EQ(archive->Delete(0), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"two.txt", "three.txt"}));
}

TEST_F(ArchiveTest, FindFileIgnoresCaseAndTakesTheLastMatch) {
    Variant name, item;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"ONE.TXT");
    EXPECT_EQ(archive->get_FindFile(&name, &item), E_FAIL);  // empty archive
    EXPECT_EQ(TakeError().description, "File not found in archive");
    EXPECT_EQ(item.vt, VT_UNKNOWN);

    // The two names differ only in case and their contents in length, 5 and 7 bytes, so the size
    // shows which of them was found.
    ASSERT_EQ(Load(archive.Get(),
                   ArchiveOf({StoredMember("one.txt", "first"), StoredMember("One.Txt", "second!"),
                              StoredMember("123", "number")})),
              S_OK);
    // item is reused from the failed lookup, which left only a null pointer in it, so there is no
    // reference to lose.
    ASSERT_EQ(archive->get_FindFile(&name, &item), S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    ComPtr<ILHAFile> found;
    ASSERT_EQ(item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(OriginalSizeOf(found.Get()), 7);  // the later of the two
    EXPECT_EQ(name.vt, VT_BSTR);                // not consumed

    Variant number, byNumber;
    number.vt = VT_I4;
    // The number is turned into the text 123 for the comparison, in a copy, as the type check
    // below shows.
    number.lVal = 123;
    ASSERT_EQ(archive->get_FindFile(&number, &byNumber), S_OK);
    EXPECT_EQ(number.vt, VT_I4);
}

TEST_F(ArchiveTest, FindFileComparesDoubleByteCharactersWhole) {
    // In Shift-JIS, 0x83 0x41 and 0x83 0x61 are two different characters whose trail bytes
    // happen to be 'A' and 'a'; they must not match each other.
    test::ThreadCodePage shiftJis(932);
    ASSERT_EQ(Load(archive.Get(), ArchiveOf({StoredMember("\x83\x61.TXT", "x")})), S_OK);
    Variant wanted, item;
    wanted.vt = VT_BSTR;
    wanted.bstrVal = SysAllocStringFromNarrow("\x83\x41.txt");
    EXPECT_EQ(archive->get_FindFile(&wanted, &item), E_FAIL);
    TakeError();

    // The counterpart: with the same double-byte character the lookup succeeds although .txt and
    // .TXT differ, so single-byte letters are still compared without case.
    Variant same, found;
    same.vt = VT_BSTR;
    same.bstrVal = SysAllocStringFromNarrow("\x83\x61.txt");
    EXPECT_EQ(archive->get_FindFile(&same, &found), S_OK);
}

TEST_F(ArchiveTest, EntriesOutliveDeleteResetAndTheArchive) {
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    ComPtr<ILHAFile> first = EntryAt(archive.Get(), 1);
    ComPtr<ILHAFile> second = EntryAt(archive.Get(), 2);
    ComPtr<ILHAFile> third = EntryAt(archive.Get(), 3);
    // The three entries lose the archive in different ways: the first by Delete, the other two by
    // Reset, and then the archive itself is released.
    ASSERT_EQ(archive->Delete(0), S_OK);
    ASSERT_EQ(archive->Reset(), S_OK);
    EXPECT_EQ(CountOf(archive.Get()), 0);
    archive = nullptr;
    EXPECT_EQ(NameOf(first.Get()), "one.txt");
    EXPECT_EQ(OriginalSizeOf(second.Get()), 2);
    Bytes content;
    EXPECT_EQ(UnpackOf(third.Get(), content), S_OK);
    EXPECT_EQ(content, BytesOf("333"));
}

// The entries share the loaded input's bytes: an input array the caller holds locked
// is copied instead (and left with the caller), and either way every entry unpacks
// after the input, the archive and the other entries are gone.
TEST_F(ArchiveTest, EntriesShareTheInputOrItsCopy) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        ComPtr<ILHAArchive> fresh = NewArchive();
        Variant bytes;
        MakeInput(bytes, kThree, 1);
        if (locked) {
            ASSERT_EQ(SafeArrayLock(bytes.parray), S_OK);
        }
        ASSERT_EQ(fresh->LoadFromMemory(&bytes), S_OK);
        EXPECT_EQ(bytes.vt, locked ? VT_ARRAY | VT_UI1 : VT_EMPTY);
        if (locked) {
            // A locked array cannot be cleared: the caller keeps it and unlocks it.
            EXPECT_EQ(SafeArrayUnlock(bytes.parray), S_OK);
            // The input is freed before anything is unpacked, so entries that still pointed into
            // the caller's array would read freed memory.
            VariantClear(&bytes);
        }
        ComPtr<ILHAFile> second = EntryAt(fresh.Get(), 2);
        ComPtr<ILHAFile> third = EntryAt(fresh.Get(), 3);
        // Takes out three.txt, at zero-based position 2; its entry is now held only by the pointer
        // above.
        ASSERT_EQ(fresh->Delete(2), S_OK);
        fresh = nullptr;
        Bytes content;
        EXPECT_EQ(UnpackOf(third.Get(), content), S_OK);
        EXPECT_EQ(content, BytesOf("333"));
        // Releasing one entry must not free the bytes that the other still reads.
        third = nullptr;
        EXPECT_EQ(UnpackOf(second.Get(), content), S_OK);
        EXPECT_EQ(content, BytesOf("22"));
    }
}

TEST_F(ArchiveTest, EnumeratorIsASnapshot) {
    ComPtr<IUnknown> emptyUnknown;
    ASSERT_EQ(archive->get__NewEnum(&emptyUnknown), S_OK);
    ComPtr<IEnumVARIANT> empty;
    ASSERT_EQ(emptyUnknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&empty)),
              S_OK);
    VARIANT none[1];
    VariantInit(&none[0]);
    // Starts at 99 so that the 0 below has to come from Next.
    ULONG fetched = 99;
    EXPECT_EQ(empty->Next(1, none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(archive->get__NewEnum(&unknown), S_OK);
    ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
    // The enumerator already exists, so neither this deletion nor the reset and release after it
    // may change the three items it returns.
    ASSERT_EQ(archive->Delete(1), S_OK);
    ASSERT_EQ(archive->Reset(), S_OK);
    archive = nullptr;

    VARIANT got[5];
    // These are raw VARIANTs, which have to be initialised and cleared by hand; Next fills only
    // the first three of the five.
    for (VARIANT& v : got) VariantInit(&v);
    // S_FALSE means fewer items than asked for, not failure: 5 requested, 3 delivered.
    EXPECT_EQ(items->Next(5, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    const char* expected[] = {"one.txt", "two.txt", "three.txt"};
    for (ULONG i = 0; i < fetched; ++i) {
        ASSERT_EQ(got[i].vt, VT_DISPATCH);
        ComPtr<ILHAFile> file;
        ASSERT_EQ(got[i].pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file)),
                  S_OK);
        EXPECT_EQ(NameOf(file.Get()), expected[i]);
        VariantClear(&got[i]);
    }
}

TEST_F(ArchiveTest, LastErrorChangesOnlyOnScanFailures) {
    EXPECT_EQ(LastErrorOf(archive.Get()), "");
    // Twenty bytes, because an input of eight or fewer would load as empty instead of failing the
    // scan.
    Bytes bad(20, 0x07);
    EXPECT_EQ(Load(archive.Get(), bad), E_FAIL);
    EXPECT_EQ(LastErrorOf(archive.Get()), "LHA Scan failed");
    // None of the following clears or replaces the text: a reset, a good load, a deletion out of
    // range, an input of the wrong type.
    archive->Reset();
    ASSERT_EQ(Load(archive.Get(), kThree), S_OK);
    archive->Delete(7);
    Variant wrong;
    archive->LoadFromMemory(&wrong);
    EXPECT_EQ(LastErrorOf(archive.Get()), "LHA Scan failed");

    // Two reads give two independent strings.
    Variant a, b;
    archive->get_LastError(&a);
    archive->get_LastError(&b);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    // Freeing the first string must leave the second readable.
    VariantClear(&a);
    EXPECT_EQ(Utf8(b.bstrVal), "LHA Scan failed");
}

TEST_F(ArchiveTest, DeclaredPackedSizeBeyondTheDataLoadsWithoutError) {
    Bytes member = HeaderBuilder::Level0("big.bin")
                       .Method("-lh5-")
                       .Packed(0xF0000000)
                       .Original(0xF0000000)
                       .Os('U')
                       .OsExtension(Bytes(11, 0))
                       .Build();
    // Only four bytes follow a header that declares 0xF0000000, and there is no end byte; the scan
    // accepts the shortened member as the last one.
    member.insert(member.end(), {1, 2, 3, 4});
    ASSERT_EQ(Load(archive.Get(), member), S_OK);
    ASSERT_EQ(CountOf(archive.Get()), 1);
    // The size arrives as a signed 32-bit value, here -268435456; the cast brings back the
    // unsigned size.
    EXPECT_EQ(static_cast<uint32_t>(PackedSizeOf(EntryAt(archive.Get(), 1).Get())), 0xF0000000u);
}

TEST_F(ArchiveTest, SupportsErrorInfoForItsOwnInterfaceOnly) {
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(archive->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILHAArchive), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILHAFile), S_FALSE);
}

TEST_F(ArchiveTest, NullResultPointersAreRefused) {
    Variant index;
    EXPECT_EQ(archive->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(archive->get_File(&index, nullptr), E_POINTER);
    EXPECT_EQ(archive->get_FindFile(&index, nullptr), E_POINTER);
    EXPECT_EQ(archive->get_LastError(nullptr), E_POINTER);
    EXPECT_EQ(archive->get__NewEnum(nullptr), E_POINTER);
    // One check covers all five calls: a null result pointer is reported by its return code alone.
    EXPECT_FALSE(TakeError().posted);
}

}  // namespace
}  // namespace corvane
