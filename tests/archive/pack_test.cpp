// Pack and SaveToMemory of both objects, through their interfaces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "archive/archive_fixture.h"
#include "archive/dos_clock.h"
#include "archive/file_entry.h"
#include "archive/member_builder.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using namespace test;

// Packs inputs into lone entries or into archives and reads the result back, either by Unpack on
// the same entry or by saving, loading into a second archive and unpacking there. Inputs that need
// bulk come from fixed seeds, so a failure repeats with the same bytes. Header bytes, CRC and time
// stamp are also checked against values worked out in the tests. The failure cases make a Pack or
// a save fail, then look at what is left in the caller's variants and in the stored members. COM
// keeps the posted error per thread, so SetUp clears it first and a test takes it after the
// failing call.
class PackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterProgIds();
        SetErrorInfo(0, nullptr);
    }
};

// Text that compresses well: words are appended until count is reached or passed, then the last
// one is cut. With count 8, "sit " and "lorem " make 10 bytes and leave "sit lore". A count of 0
// gives no bytes.
Bytes Prose(size_t count, uint32_t seed) {
    static const char* const kWords[] = {"lorem ", "ipsum ", "dolor ",   "sit ", "amet, ",
                                         "\n",     "0123 ",  "archive ", "LHA "};
    // The standard fixes the sequence of mt19937 for a given seed, and the raw output is reduced
    // with % and not with a library distribution, whose results may differ between
    // implementations. Equal arguments therefore give equal bytes everywhere.
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < count) {
        // The 9 is the number of entries in kWords and has to change with the list.
        const char* w = kWords[random() % 9];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(count);
    return out;
}

// values sets how many different bytes can occur, and must not be 0. The default 256 gives bytes
// that do not shrink; 2 gives only the bytes 0 and 1, about one bit of content in each byte, so
// there is much to compress.
Bytes RandomBytes(size_t count, uint32_t seed, uint32_t values = 256) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random() % values);
    return out;
}

// An entry that belongs to no archive, with no header loaded and no name given.
ComPtr<ILHAFile> NewFile() {
    ComPtr<ILHAFile> file;
    EXPECT_EQ(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    return file;
}

// Reaches the object behind the interface so that tests can read its header fields directly. The
// cast is not checked at run time: it holds only for entries this component made, and the
// reference lasts only as long as the caller's pointer keeps the entry alive.
CLHAFile& Inside(ILHAFile* file) {
    return *static_cast<CLHAFile*>(file);
}

// Packs bytes into the entry; returns the packed bytes it gave back.
Bytes PackInto(ILHAFile* file, const Bytes& bytes, LONG lowerBound = 1) {
    Variant input, packed;
    MakeInput(input, bytes, lowerBound);
    EXPECT_EQ(file->Pack(&input, &packed), S_OK);
    // A successful Pack consumes its input: the caller's variant comes back empty, so bytes needed
    // later must be kept elsewhere, as the bytes parameter is here.
    EXPECT_EQ(input.vt, VT_EMPTY);
    return ArrayBytes(packed);
}

// Packs through the archive, which adds a new entry under the name, and returns that entry. Both
// input variants are consumed.
ComPtr<ILHAFile> PackNamed(ILHAArchive* archive, const std::string& name, const Bytes& bytes) {
    Variant fileName, input, entry;
    fileName.vt = VT_BSTR;
    const std::u16string wide = NarrowToWide(name);
    // The length is passed explicitly, so the string is exactly as long as wide, even when that is
    // 0 or several hundred characters.
    fileName.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    MakeInput(input, bytes);
    EXPECT_EQ(archive->Pack(&fileName, &input, &entry), S_OK);
    EXPECT_EQ(fileName.vt, VT_EMPTY);
    EXPECT_EQ(input.vt, VT_EMPTY);
    ComPtr<ILHAFile> file;
    // Without an object in entry the function returns a null pointer, after the expectation above
    // has already failed. QueryInterface takes its own reference, so file stays valid when entry
    // is destroyed.
    if (entry.vt == VT_DISPATCH)
        entry.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

// For archives with at least one member; an empty one gives VT_EMPTY and no array, which has its
// own test below.
Bytes Save(ILHAArchive* archive) {
    Variant saved;
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    return ArrayBytes(saved);
}

TEST_F(PackTest, AnEmptyArrayPacksToNothing) {
    ComPtr<ILHAFile> file = NewFile();
    Variant input, packed;
    MakeInput(input, {});
    ASSERT_EQ(file->Pack(&input, &packed), S_OK);
    // No bytes means VT_EMPTY, not an array of length zero. The method still reads "-lh5-",
    // although other input that does not shrink is stored as "-lh0-".
    EXPECT_EQ(packed.vt, VT_EMPTY);
    EXPECT_EQ(input.vt, VT_EMPTY);
    EXPECT_EQ(OriginalSizeOf(file.Get()), 0);
    EXPECT_EQ(MethodOf(file.Get()), "-lh5-");
    // Starts with one byte in it, so the check for emptiness cannot pass on a vector that was
    // never written.
    Bytes out = {1};
    EXPECT_EQ(UnpackOf(file.Get(), out), S_OK);
    EXPECT_TRUE(out.empty());
    // A lone entry without content saves to nothing, yet still succeeds. Inside an archive the
    // same content is kept as a member, as the "empty" input of the round-trip test shows.
    Variant saved;
    EXPECT_EQ(file->SaveToMemory(&saved), S_OK);
    EXPECT_EQ(saved.vt, VT_EMPTY);
}

TEST_F(PackTest, CompressibleBytesAreLh5) {
    ComPtr<ILHAFile> file = NewFile();
    const Bytes zeros(1000, 0);
    const Bytes packed = PackInto(file.Get(), zeros);
    EXPECT_EQ(MethodOf(file.Get()), "-lh5-");
    EXPECT_LT(PackedSizeOf(file.Get()), 1000);
    EXPECT_EQ(packed.size(), static_cast<size_t>(PackedSizeOf(file.Get())));
    EXPECT_EQ(OriginalSizeOf(file.Get()), 1000);
    Bytes out;
    EXPECT_EQ(UnpackOf(file.Get(), out), S_OK);
    EXPECT_EQ(out, zeros);
    // The header's CRC covers the original bytes, not the packed ones.
    EXPECT_EQ(Inside(file.Get()).header.crc, ReferenceCrc16(zeros));
}

TEST_F(PackTest, BytesThatDoNotShrinkAreStored) {
    // One byte cannot get shorter, and 5000 random bytes offer no repeats worth coding. In both
    // cases the packed array is the input itself and the two sizes agree.
    for (const Bytes& input : {Bytes{0x5A}, RandomBytes(5000, 1)}) {
        ComPtr<ILHAFile> file = NewFile();
        const Bytes packed = PackInto(file.Get(), input);
        EXPECT_EQ(MethodOf(file.Get()), "-lh0-");
        EXPECT_EQ(PackedSizeOf(file.Get()), static_cast<LONG>(input.size()));
        EXPECT_EQ(OriginalSizeOf(file.Get()), static_cast<LONG>(input.size()));
        EXPECT_EQ(packed, input);
        EXPECT_EQ(Inside(file.Get()).header.crc, ReferenceCrc16(input));
        Bytes out;
        EXPECT_EQ(UnpackOf(file.Get(), out), S_OK);
        EXPECT_EQ(out, input);
    }
}

TEST_F(PackTest, EveryLowerBoundPacksAllBytes) {
    // The array's index range must not matter: with lower bound -7 the 3000 elements run from -7
    // to 2992, and the packed bytes must equal those from 0 to 2999.
    const Bytes text = Prose(3000, 2);
    ComPtr<ILHAFile> zero = NewFile(), one = NewFile(), negative = NewFile();
    const Bytes fromZero = PackInto(zero.Get(), text, 0);
    EXPECT_EQ(PackInto(one.Get(), text, 1), fromZero);
    EXPECT_EQ(PackInto(negative.Get(), text, -7), fromZero);
    EXPECT_EQ(OriginalSizeOf(zero.Get()), 3000);
}

// A new entry is saved with a real level-1 header of OS id 'U': it carries no Unix
// fields, so no extended header follows its base.
TEST_F(PackTest, TheHeaderOfAPackedMember) {
    ComPtr<ILHAArchive> archive = NewArchive();
    // The empty name keeps the offsets below fixed. The name would start at 22, so the CRC stands
    // at 22 and 23, the OS id at 24 and the size of the next extended header at 25 and 26.
    ComPtr<ILHAFile> file = PackNamed(archive.Get(), "", Bytes(1000, 0));
    const Bytes saved = Save(archive.Get());
    ASSERT_EQ(saved.size(), 27u + PackedSizeOf(file.Get()) + 1);
    EXPECT_EQ(saved.back(), 0);  // the end-of-archive mark
    // The first byte counts the header without itself and the checksum byte: 27 - 2 = 25.
    EXPECT_EQ(saved[0], 25);
    EXPECT_EQ(std::string(saved.begin() + 2, saved.begin() + 7), "-lh5-");
    EXPECT_EQ(saved[19], 0x20);
    EXPECT_EQ(saved[20], 1);
    EXPECT_EQ(saved[24], 'U');
    EXPECT_EQ(saved[25] | saved[26] << 8, 0);  // no extended headers
    // The checksum is the sum of the bytes it does not count itself among, 2 to 26, reduced to its
    // low eight bits.
    uint32_t sum = 0;
    for (size_t i = 2; i < 27; ++i) sum += saved[i];
    EXPECT_EQ(saved[1], static_cast<uint8_t>(sum));
}

// The stamp is the local time now, as an MS-DOS date-time.
TEST_F(PackTest, PackStampsTheLocalTime) {
    // The clock may move on during the Pack, so the stamp is held between two readings and not
    // compared with one.
    const std::time_t before = std::time(nullptr);
    ComPtr<ILHAFile> file = NewFile();
    PackInto(file.Get(), Bytes(10, 1));
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const uint32_t stamp = Inside(file.Get()).header.timeStamp;
    // DosDateTime takes the full year and months from 1, while tm counts years from 1900 and
    // months from 0.
    const uint32_t low =
        DosDateTime(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec);
    const uint32_t high =
        DosDateTime(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec);
    // The fields run from the year in the top bits down to the seconds, so later times are larger
    // numbers. All three values drop the odd second alike, so a Pack within the same step still
    // meets both limits.
    EXPECT_GE(stamp, low);
    EXPECT_LE(stamp, high);
    EXPECT_EQ(Inside(file.Get()).header.level, 1);
}

TEST(DosClock, HeldToTheYearsTheFormatCarries) {
    EXPECT_EQ(DosDateTime(2000, 1, 1, 0, 0, 0), 0x28210000u);
    // The year counts from 1980: 20 << 25, 3 << 21 and 1 << 16 give 0x28610000. The time is 12 <<
    // 11, 30 << 5 and 58 / 2 = 29, together 0x63DD.
    EXPECT_EQ(DosDateTime(2000, 3, 1, 12, 30, 58), 0x286163DDu);
    EXPECT_EQ(DosDateTime(2000, 3, 1, 12, 30, 59), 0x286163DDu);  // two-second steps
    // Anything before 1980 becomes the first moment of 1980, with its time of day dropped as well.
    // The seven bits of the year end at 1980 + 127 = 2107, and later dates become the last step of
    // that year.
    EXPECT_EQ(DosDateTime(1979, 12, 31, 23, 59, 59), 0x00210000u);
    EXPECT_EQ(DosDateTime(1970, 1, 1, 0, 0, 0), 0x00210000u);
    EXPECT_EQ(DosDateTime(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
    EXPECT_EQ(DosDateTime(2108, 1, 1, 0, 0, 0), 0xFF9FBF7Du);
    EXPECT_EQ(DosDateTime(3000, 6, 6, 6, 6, 6), 0xFF9FBF7Du);
}

// An entry with a header and packed bytes, as a load makes it.
ComPtr<ILHAFile> LoadedEntry(ComPtr<ILHAArchive>& archive, const std::string& name,
                             const std::string& content) {
    // The archive goes back to the caller through the reference, so it can be kept alive beside
    // the entry. The member is stored as "-lh0-", which ExpectUnchanged relies on.
    archive = NewArchive();
    EXPECT_EQ(Load(archive.Get(), ArchiveOf({StoredMember(name, content)})), S_OK);
    return EntryAt(archive.Get(), 1);
}

// Detects a Pack that changed only part of the entry. Unpack checks the header's CRC, so a new
// header over the old bytes, or the reverse, fails here even where name and size agree.
void ExpectUnchanged(ILHAFile* file, const std::string& name, const std::string& content) {
    EXPECT_EQ(NameOf(file), name);
    EXPECT_EQ(MethodOf(file), "-lh0-");
    EXPECT_EQ(OriginalSizeOf(file), static_cast<LONG>(content.size()));
    Bytes out;
    EXPECT_EQ(UnpackOf(file, out), S_OK);
    EXPECT_EQ(out, BytesOf(content));
}

TEST_F(PackTest, RefusedInputsLeaveTheEntryAndTheInputAsTheyWere) {
    ComPtr<ILHAArchive> archive;
    ComPtr<ILHAFile> file = LoadedEntry(archive, "keep.txt", "old content");

    Variant text, packed;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"not bytes");
    EXPECT_EQ(file->Pack(&text, &packed), E_FAIL);
    EXPECT_EQ(TakeError().description, "Operation requires SAFEARRAY of type BYTE/VT_UI1");
    // An entry leaves an input of the wrong type with its caller. The archive's Pack differs: it
    // empties its inputs even when it refuses them.
    EXPECT_EQ(text.vt, VT_BSTR);

    Variant byReference;
    Variant inner;
    MakeInput(inner, Bytes(5, 1));
    // An array passed by reference is refused too, although its elements are bytes.
    byReference.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byReference.pparray = &inner.parray;
    EXPECT_EQ(file->Pack(&byReference, &packed), E_FAIL);
    EXPECT_EQ(TakeError().description, "Operation requires SAFEARRAY of type BYTE/VT_UI1");
    // byReference only borrowed the array; inner stays its one owner.
    byReference.vt = VT_EMPTY;

    Variant locked;
    MakeInput(locked, Bytes(5, 1));
    // Locks are counted so that exactly as many are released below. An array that is still locked
    // cannot be destroyed, so it would outlive its variant.
    int locks = 0;
    while (SafeArrayLock(locked.parray) == S_OK) ++locks;  // no further lock can be had
    EXPECT_EQ(file->Pack(&locked, &packed), E_FAIL);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, "Access to SAFEARRAY failed");
    EXPECT_EQ(error.source, "Corvane.LHAFile.1");
    EXPECT_EQ(locked.vt, VT_ARRAY | VT_UI1);
    while (locks-- > 0) SafeArrayUnlock(locked.parray);

    ExpectUnchanged(file.Get(), "keep.txt", "old content");
}

TEST_F(PackTest, TwoGigabytesOrMoreAreRefusedBeforeAnythingChanges) {
    ComPtr<ILHAArchive> archive;
    ComPtr<ILHAFile> file = LoadedEntry(archive, "keep.txt", "old content");
    Variant input, packed;
    MakeInput(input, Bytes(16, 7));
    // The array claims 2^31 elements; nothing may be read from it.
    input.parray->rgsabound[0].lLbound = std::numeric_limits<LONG>::min();
    // With the lowest possible lower bound the last index is -2^31 + 2^31 - 1 = -1, so both bounds
    // still fit a LONG and only the count is out of range. The real buffer has 16 bytes.
    input.parray->rgsabound[0].cElements = 0x80000000u;
    EXPECT_EQ(file->Pack(&input, &packed), E_FAIL);
    EXPECT_EQ(TakeError().description, "Unhandled Exception");
    ExpectUnchanged(file.Get(), "keep.txt", "old content");
}

TEST_F(PackTest, APackThatRunsOutOfMemoryLeavesTheEntryAsItWas) {
    ComPtr<ILHAArchive> archive;
    ComPtr<ILHAFile> file = LoadedEntry(archive, "keep.txt", "old content");
    Variant input, packed;
    MakeInput(input, Prose(5000, 3));
    {
        ScopedAllocationFailure noMemory(0);             // the packed array cannot be made
        EXPECT_EQ(file->Pack(&input, &packed), E_FAIL);  // reported as 1003, if memory allows
    }
    // The input passed the type check and was taken before memory ran out, so it is consumed
    // although Pack failed. No partial result is handed out.
    EXPECT_EQ(input.vt, VT_EMPTY);
    EXPECT_EQ(packed.vt, VT_EMPTY);
    ExpectUnchanged(file.Get(), "keep.txt", "old content");
}

TEST_F(PackTest, AFailedArchivePackTakesItsEntryBackOut) {
    ComPtr<ILHAArchive> archive = NewArchive();
    PackNamed(archive.Get(), "first", Bytes(10, 'x'));
    Variant name, input, entry;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"second");
    input.vt = VT_I4;
    input.lVal = 3;
    EXPECT_EQ(archive->Pack(&name, &input, &entry), E_FAIL);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, "Operation requires SAFEARRAY of type BYTE/VT_UI1");
    // The entry, not the archive, posts this error, because the archive leaves the packing to the
    // new entry and passes the failure on.
    EXPECT_EQ(error.source, "Corvane.LHAFile.1");
    EXPECT_EQ(name.vt, VT_EMPTY);
    EXPECT_EQ(input.vt, VT_EMPTY);
    EXPECT_EQ(entry.vt, VT_EMPTY);
    // The entry for "second" is gone again, so a caller never finds a named member without
    // content.
    EXPECT_EQ(CountOf(archive.Get()), 1);

    // A name that is no string: both inputs consumed, nothing added.
    Variant object, bytes;
    object.vt = VT_UNKNOWN;
    object.punkVal = nullptr;
    MakeInput(bytes, Bytes(3, 1));
    EXPECT_TRUE(FAILED(archive->Pack(&object, &bytes, &entry)));
    EXPECT_EQ(object.vt, VT_EMPTY);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(CountOf(archive.Get()), 1);

    // A null pointer for the name is reported as E_POINTER, apart from the errors for values of
    // the wrong type.
    EXPECT_EQ(archive->Pack(nullptr, &bytes, &entry), E_POINTER);
}

// Whichever allocation fails, a Pack either succeeds whole or leaves the archive as it was.
TEST_F(PackTest, AnArchivePackWithoutMemoryLeavesTheArchiveAsItWas) {
    const Bytes text = Prose(20000, 10);
    // Each round lets one more allocation succeed and starts with a fresh archive, so the failure
    // point moves through the whole Pack. The test does not fix how many allocations a Pack needs:
    // either outcome is accepted if the archive matches it.
    for (unsigned allowed = 0; allowed < 40; ++allowed) {
        ComPtr<ILHAArchive> archive = NewArchive();
        PackNamed(archive.Get(), "first", BytesOf("kept"));
        Variant name, input, entry;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(u"second");
        MakeInput(input, text);
        HRESULT hr;
        {
            // Ends before the checks, which need memory themselves to unpack and compare.
            ScopedAllocationFailure noMemory(allowed);
            hr = archive->Pack(&name, &input, &entry);
        }
        EXPECT_EQ(name.vt, VT_EMPTY);
        EXPECT_EQ(input.vt, VT_EMPTY);
        if (FAILED(hr)) {
            EXPECT_EQ(CountOf(archive.Get()), 1) << allowed;
            EXPECT_EQ(entry.vt, VT_EMPTY);
        } else {
            ASSERT_EQ(CountOf(archive.Get()), 2) << allowed;
            Bytes out;
            EXPECT_EQ(UnpackOf(EntryAt(archive.Get(), 2).Get(), out), S_OK);
            EXPECT_EQ(out, text);
        }
        // The first member must survive in both outcomes, content included, not only in the count.
        Bytes first;
        EXPECT_EQ(UnpackOf(EntryAt(archive.Get(), 1).Get(), first), S_OK);
        EXPECT_EQ(first, BytesOf("kept"));
    }
}

TEST_F(PackTest, ArchivePackAppendsAndHandsBackTheSameEntry) {
    ComPtr<ILHAArchive> archive = NewArchive();
    ComPtr<ILHAFile> a = PackNamed(archive.Get(), "same.txt", BytesOf("one"));
    ComPtr<ILHAFile> b = PackNamed(archive.Get(), "same.txt", BytesOf("two"));
    EXPECT_EQ(CountOf(archive.Get()), 2);
    // Compares pointers: the entry Pack returned is the very object the archive lists, not a copy.
    EXPECT_EQ(EntryAt(archive.Get(), 2).Get(), b.Get());

    ComPtr<ILHAArchive> reloaded = NewArchive();
    ASSERT_EQ(Load(reloaded.Get(), Save(archive.Get())), S_OK);
    EXPECT_EQ(CountOf(reloaded.Get()), 2);
    Variant wanted, found;
    wanted.vt = VT_BSTR;
    // The search ignores case, and of two members with the same name it finds the later one, hence
    // "two" below.
    wanted.bstrVal = SysAllocString(u"SAME.TXT");
    ASSERT_EQ(reloaded->get_FindFile(&wanted, &found), S_OK);
    ComPtr<ILHAFile> last;
    found.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&last));
    Bytes out;
    EXPECT_EQ(UnpackOf(last.Get(), out), S_OK);
    EXPECT_EQ(out, BytesOf("two"));
}

TEST_F(PackTest, NamesAreKeptWhole) {
    ComPtr<ILHAArchive> archive = NewArchive();
    // A level-1 base header takes 25 bytes plus the name in its one-byte size. 25 + 255 = 280 is
    // already too much, and the longer name has 7 + 300 = 307 characters, so neither fits there
    // whole.
    const std::string exact(255, 'e');
    const std::string longer = "folder/" + std::string(300, 'l');
    EXPECT_EQ(NameOf(PackNamed(archive.Get(), exact, Bytes(4, 0)).Get()), exact);
    EXPECT_EQ(NameOf(PackNamed(archive.Get(), longer, Bytes(4, 0)).Get()), longer);

    // Saved, each keeps its whole name.
    ComPtr<ILHAArchive> reloaded = NewArchive();
    ASSERT_EQ(Load(reloaded.Get(), Save(archive.Get())), S_OK);
    ASSERT_EQ(CountOf(reloaded.Get()), 2);
    EXPECT_EQ(NameOf(EntryAt(reloaded.Get(), 1).Get()), exact);
    EXPECT_EQ(NameOf(EntryAt(reloaded.Get(), 2).Get()), longer);
}

TEST_F(PackTest, SavingAnEmptyArchiveGivesNothing) {
    ComPtr<ILHAArchive> archive = NewArchive();
    Variant saved;
    // Set to another type beforehand, so VT_EMPTY afterwards shows that the call wrote the result.
    saved.vt = VT_I4;
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    EXPECT_EQ(saved.vt, VT_EMPTY);
    EXPECT_EQ(archive->SaveToMemory(nullptr), E_POINTER);
}

TEST_F(PackTest, SavingAfterDeleteStartsWithTheNextMember) {
    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), ArchiveOf({StoredMember("one", "1"), StoredMember("two", "22")})),
              S_OK);
    // Delete counts from 0, while EntryAt counts from 1.
    ASSERT_EQ(archive->Delete(0), S_OK);
    const Bytes saved = Save(archive.Get());
    ASSERT_GT(saved.size(), 25u);
    // In this header byte 21 is the length of the name and the name follows at 22.
    EXPECT_EQ(saved[21], 3);
    EXPECT_EQ(std::string(saved.begin() + 22, saved.begin() + 25), "two");
    // The name has 3 bytes and the content 2. The other 36 are the 22 before the name, 2 of CRC,
    // the OS id and the 11 bytes of its extension.
    EXPECT_EQ(saved.size(), 3u + 36 + 2 + 1);  // and the end-of-archive byte
}

// A member whose packed bytes ran past the end of its input cannot be saved whole: the
// save fails and says which member, and writes nothing (not the missing bytes as zeros).
TEST_F(PackTest, AMemberWhosePackedBytesRunPastItsArchiveIsNotSaved) {
    // The header still claims 6 packed bytes, but only "ab" is left of them. The second case
    // claims nearly 2^31 bytes and has 100.
    Bytes cut = StoredMember("cut", "abcdef");
    cut.resize(cut.size() - 4);
    Bytes huge = HeaderBuilder::Level0("huge")
                     .Method("-lh0-")
                     .Packed(0x7FFFFFF0)
                     .Original(0x7FFFFFF0)
                     .Os('U')
                     .OsExtension(Bytes(11, 0))
                     .Build();
    huge.insert(huge.end(), 100, 'h');
    for (const auto& [input, name] : {std::pair{cut, "cut"}, std::pair{huge, "huge"}}) {
        ComPtr<ILHAArchive> archive = NewArchive();
        // Loading accepts the damaged member; only saving refuses it. It stands last because its
        // claimed size would cover whatever followed it.
        ASSERT_EQ(Load(archive.Get(), ArchiveOf({StoredMember("whole", "12"), input})), S_OK);
        Variant saved;
        EXPECT_EQ(archive->SaveToMemory(&saved), E_FAIL);
        EXPECT_EQ(TakeError().description,
                  std::string("Member ") + name +
                      " is damaged: its packed data runs past the end of the archive it was "
                      "loaded from");
        // The intact first member is not handed out either: a save gives the whole archive or
        // nothing.
        EXPECT_EQ(saved.vt, VT_EMPTY);
        // The entry alone fails the same way, with the same message.
        ComPtr<ILHAFile> damaged = EntryAt(archive.Get(), 2);
        Variant fragment;
        EXPECT_EQ(damaged->SaveToMemory(&fragment), E_FAIL);
        EXPECT_EQ(TakeError().description,
                  std::string("Member ") + name +
                      " is damaged: its packed data runs past the end of the archive it was "
                      "loaded from");
        EXPECT_EQ(fragment.vt, VT_EMPTY);
    }
}

TEST_F(PackTest, AnEntrySavesItselfAsAOneMemberArchive) {
    ComPtr<ILHAFile> file = NewFile();
    const Bytes text = Prose(4000, 4);
    const Bytes packed = PackInto(file.Get(), text);
    Variant saved;
    ASSERT_EQ(file->SaveToMemory(&saved), S_OK);
    ComPtr<ILHAArchive> archive = NewArchive();
    ASSERT_EQ(Load(archive.Get(), ArrayBytes(saved)), S_OK);
    ASSERT_EQ(CountOf(archive.Get()), 1);
    ComPtr<ILHAFile> back = EntryAt(archive.Get(), 1);
    EXPECT_EQ(MethodOf(back.Get()), "-lh5-");
    // The packed size is the one Pack reported, so saving carries the data over without packing it
    // again.
    EXPECT_EQ(PackedSizeOf(back.Get()), static_cast<LONG>(packed.size()));
    EXPECT_EQ(OriginalSizeOf(back.Get()), 4000);
    Bytes out;
    EXPECT_EQ(UnpackOf(back.Get(), out), S_OK);
    EXPECT_EQ(out, text);
}

TEST_F(PackTest, GeneratedInputsSurvivePackSaveLoadUnpack) {
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", {}},
        {"one", {0x42}},
        {"run", Bytes(100000, 'r')},
        {"text", Prose(200000, 5)},
        {"random", RandomBytes(70000, 6)},
        {"two symbols", RandomBytes(90000, 7, 2)},
        {"several MB", Prose(4 << 20, 8)},
    };
    // 8192 is the window of "-lh5-", so these lengths lie just below, at and beyond the point
    // where matches can no longer reach the start. The size also serves as the seed, which gives
    // each input its own text.
    for (const uint32_t size : {8191u, 8192u, 8448u, 8449u, 16384u, 29112u, 32768u, 65536u})
        inputs.push_back({"around " + std::to_string(size), Prose(size, size)});
    // All inputs share one archive, so a wrong packed size in one member would also misplace the
    // headers after it.
    ComPtr<ILHAArchive> archive = NewArchive();
    for (const auto& [name, bytes] : inputs) PackNamed(archive.Get(), name, bytes);

    ComPtr<ILHAArchive> reloaded = NewArchive();
    ASSERT_EQ(Load(reloaded.Get(), Save(archive.Get())), S_OK);
    ASSERT_EQ(CountOf(reloaded.Get()), static_cast<LONG>(inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        ComPtr<ILHAFile> file = EntryAt(reloaded.Get(), static_cast<LONG>(i + 1));
        EXPECT_EQ(NameOf(file.Get()), inputs[i].first);
        Bytes out;
        EXPECT_EQ(UnpackOf(file.Get(), out), S_OK) << inputs[i].first;
        EXPECT_EQ(out, inputs[i].second) << inputs[i].first;
    }
}

TEST_F(PackTest, AnUnpackBetweenTwoPacksChangesNothing) {
    const Bytes text = Prose(50000, 9);
    ComPtr<ILHAFile> first = NewFile(), second = NewFile();
    const Bytes packedFirst = PackInto(first.Get(), text);
    ComPtr<ILHAArchive> other = NewArchive();
    ASSERT_EQ(Load(other.Get(), ReadFileBytes(CorpusPath("lha_unix114i/lh6_long.lzh"))), S_OK);
    Bytes out;
    EXPECT_EQ(UnpackOf(EntryAt(other.Get(), 1).Get(), out), S_OK);
    // Packed bytes may depend on the input alone. Unpacking another tool's archive in between must
    // leave nothing behind that changes how the same text is packed the second time.
    EXPECT_EQ(PackInto(second.Get(), text), packedFirst);
}

}  // namespace
}  // namespace corvane
