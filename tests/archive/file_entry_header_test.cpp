// ILHAFile2's header properties over the entry's record: what each reads from the
// fields a header carried, what each put writes, and the puts refused with nothing
// changed. Times are checked in a fixed zone (TZ), so that local time has known values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "archive/archive_fixture.h"
#include "archive/file_entry.h"
#include "archive/member_builder.h"

namespace corvane {
namespace {

using namespace test;

// Nine hours east of UTC all year: 2020-01-02 03:04:06 local is 2020-01-01 18:04:06 UTC.
class FixedZone {
  public:
    // Puts the process in a known time zone for one test and gives the old setting back when the
    // object goes out of scope, even if an ASSERT returns early. TZ belongs to the whole process,
    // so tests that run side by side in one process would see each other's zone.
    FixedZone() {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the environment changes.
        if (had_) old_ = old;
        // POSIX writes the offset as hours west of UTC, so -9 means nine hours east. There is no
        // daylight saving rule, so the offset is the same on every date.
        setenv("TZ", "JST-9", 1);
        // The C library's local time conversions are sure to use the new TZ value only after
        // tzset.
        tzset();
    }
    ~FixedZone() {
        // An unset TZ is not the same as an empty one, so a variable that was not there before is
        // removed, not set to an empty string.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

// The two constants are 32400 seconds (nine hours) apart: the same clock reading, taken as local
// time in FixedZone here and as UTC below. A put that mixes up the two readings therefore gives a
// visibly different number.
constexpr int64_t kLocalSecondsUtc = 1577901846;  // 2020-01-01 18:04:06 UTC
constexpr int64_t kSameFieldsUtc = 1577934246;    // 2020-01-02 03:04:06 UTC
// 2020-01-02 03:04:06 as an MS-DOS date-time.
constexpr uint32_t kDosStamp = (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u;

// Pairs the interface under test with the record behind it, so a test can put through one and
// inspect the other. The object pointer is plain and nothing here releases it; use it only while
// file keeps the object alive.
struct Entry {
    LHAFileObject* object = nullptr;  // the record, as the archive's code sees it
    ComPtr<ILHAFile2> file;
};

// Fills the record directly, without parsing an archive, so a test can set up field combinations
// of its own. The header is assigned as a copy: changing the caller's header afterwards has no
// effect on an entry already made.
Entry EntryOf(const LHAHeader& header) {
    Entry entry;
    EXPECT_EQ(LHAFileObject::CreateInstance(&entry.object), S_OK);
    entry.object->header = header;
    EXPECT_EQ(entry.object->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&entry.file)),
              S_OK);
    return entry;
}

// A record with no Unix fields: unixFields and osId stay 0. The time stamp's form depends on the
// level, seconds since 1970 at level 2 and packed MS-DOS date and time otherwise. The method must
// have at least five characters, since five are copied.
LHAHeader Record(uint8_t level, const char* method = "-lh5-") {
    LHAHeader header{};
    std::memcpy(header.methodId, method, 5);
    header.level = level;
    header.name = "dir/member.txt";
    header.crcPresent = 1;
    header.crc = 0xBEEF;
    header.attribute = 0x21;
    header.timeStamp = level == 2 ? static_cast<uint32_t>(kSameFieldsUtc) : kDosStamp;
    return header;
}

// A Unix record: every Unix field present.
LHAHeader UnixRecord(uint8_t level) {
    LHAHeader header = Record(level);
    header.osId = 'U';
    // In FixedZone this is the same moment as the MS-DOS stamp that Record gives levels 0 and 1.
    // At level 2 the stamp is kSameFieldsUtc, nine hours later.
    header.unixTime = kLocalSecondsUtc;
    // Octal: a regular file (0100000) with permissions 755.
    header.unixPermissions = 0100755;
    header.unixUserId = 1000;
    header.unixGroupId = 100;
    header.userName = "alice";
    header.groupName = "users";
    header.unixFields = kUnixTimeField | kUnixModeField | kUnixIdsField | kUnixUserNameField |
                        kUnixGroupNameField;
    return header;
}

Variant Long(LONG value) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Carries numbers that VT_I4 cannot, such as 1.5 or 2147483648.
Variant Real(double value) {
    Variant v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

Variant String(const char16_t* text) {
    Variant v;
    v.vt = VT_BSTR;
    // A BSTR keeps its length in front of the text, so a plain literal cannot stand in for one.
    v.bstrVal = SysAllocString(text);
    return v;
}

// The resulting date is a count of days with the time as its fraction and carries no time zone.
// Whether it means local time or UTC is up to the property it is put to.
Variant Date(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    Variant v;
    v.vt = VT_DATE;
    EXPECT_TRUE(SystemTimeToVariantTime(&t, &v.date));
    return v;
}

// A property read: its type, and its number or text.
struct Read {
    VARTYPE vt;
    // Stays 0 when the variant is empty or text, so check vt before trusting a 0.
    double number = 0;
    std::string text;
};

// Takes the getter as a member pointer, so one helper serves every property. It expects S_OK even
// for a field the record lacks: absence shows as VT_EMPTY, not as a failure.
Read ReadOf(HRESULT (CORVANE_STDCALL ILHAFile2::*get)(VARIANT*), ILHAFile2* file) {
    Variant v;
    EXPECT_EQ((file->*get)(&v), S_OK);
    Read read{v.vt, 0, {}};
    if (v.vt == VT_I4) read.number = v.lVal;
    if (v.vt == VT_R8) read.number = v.dblVal;
    // VARIANT_TRUE is -1, so it is turned into 1 here; any other value counts as 0.
    if (v.vt == VT_BOOL) read.number = v.boolVal == VARIANT_TRUE ? 1 : 0;
    if (v.vt == VT_BSTR) read.text = Utf8(v.bstrVal);
    return read;
}

// Also pins the variant type, so a number returned as VT_R8 fails even if its value is right. A
// double holds each 32-bit integer exactly, which makes the equality check sound.
void ExpectNumber(const Read& read, double number) {
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.number, number);
}

// Level 2 is left out because its Unix time comes from timeStamp, not from unixTime. No FixedZone
// is needed, as the stored seconds are read back without conversion.
TEST(FileEntryHeader, AUnixRecordReadsEveryField) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(level);
        Entry e = EntryOf(UnixRecord(level));
        ILHAFile2* f = e.file.Get();
        ExpectNumber(ReadOf(&ILHAFile2::get_UnixTime, f), kLocalSecondsUtc);
        ExpectNumber(ReadOf(&ILHAFile2::get_Attributes, f), 0x21);
        ExpectNumber(ReadOf(&ILHAFile2::get_UnixMode, f), 0100755);
        ExpectNumber(ReadOf(&ILHAFile2::get_UnixUserId, f), 1000);
        ExpectNumber(ReadOf(&ILHAFile2::get_UnixGroupId, f), 100);
        EXPECT_EQ(ReadOf(&ILHAFile2::get_UnixUserName, f).text, "alice");
        EXPECT_EQ(ReadOf(&ILHAFile2::get_UnixGroupName, f).text, "users");
        ExpectNumber(ReadOf(&ILHAFile2::get_HeaderLevel, f), level);
        ExpectNumber(ReadOf(&ILHAFile2::get_OSId, f), 'U');
        ExpectNumber(ReadOf(&ILHAFile2::get_CRC, f), 0xBEEF);
        const Read folder = ReadOf(&ILHAFile2::get_IsFolder, f);
        EXPECT_EQ(folder.vt, VT_BOOL);
        EXPECT_EQ(folder.number, 0);
        // Unix fields alone do not make a link: the record's linkTarget is empty and its method is
        // -lh5-.
        EXPECT_EQ(ReadOf(&ILHAFile2::get_LinkTarget, f).vt, VT_EMPTY);
    }
}

TEST(FileEntryHeader, FieldsARecordDidNotCarryReadEmpty) {
    LHAHeader header = Record(0);
    // The crc field still holds 0xBEEF, so an empty CRC below shows that this flag decides.
    header.crcPresent = 0;
    // The reader's defaults stand in the fields; only the bits say what was carried.
    header.unixPermissions = 0x81B6;
    header.unixTime = 12345;
    header.userName = "left over";
    Entry e = EntryOf(header);
    for (auto get : {&ILHAFile2::get_UnixTime, &ILHAFile2::get_UnixMode,
                     &ILHAFile2::get_UnixUserId, &ILHAFile2::get_UnixGroupId,
                     &ILHAFile2::get_UnixUserName, &ILHAFile2::get_UnixGroupName,
                     &ILHAFile2::get_CRC, &ILHAFile2::get_LinkTarget})
        EXPECT_EQ(ReadOf(get, e.file.Get()).vt, VT_EMPTY);
    // The system identifier has no presence bit: a record without one reads as the number 0, not
    // as empty.
    ExpectNumber(ReadOf(&ILHAFile2::get_OSId, e.file.Get()), 0);
}

TEST(FileEntryHeader, LevelTwoTimeIsItsTimeField) {
    LHAHeader header = Record(2);
    Entry e = EntryOf(header);
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixTime, e.file.Get()), kSameFieldsUtc);
    header.timeStamp = 0x80000000U;  // a time field is signed: 1901
    header.level = 3;                // a level-3 record reads as level 2
    // A new entry is needed, because the first one holds its own copy of the header.
    e = EntryOf(header);
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixTime, e.file.Get()), -2147483648.0);
    ExpectNumber(ReadOf(&ILHAFile2::get_HeaderLevel, e.file.Get()), 2);
}

// The method and the link target together decide: -lhd- without a target is a folder, -lhd- with
// one is a link, and other methods are neither. The folder and link columns are thus never both
// set.
TEST(FileEntryHeader, FoldersAndLinks) {
    const struct {
        const char* method;
        const char* target;
        bool folder;
        const char* link;
    } cases[] = {
        {"-lhd-", "", true, nullptr},
        {"-lhd-", "../elsewhere", false, "../elsewhere"},
        {"-lh5-", "", false, nullptr},
        {"-lh0-", "not a link", false, nullptr},  // only a -lhd- member is a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.target);
        LHAHeader header = Record(2, c.method);
        header.linkTarget = c.target;
        Entry e = EntryOf(header);
        const Read folder = ReadOf(&ILHAFile2::get_IsFolder, e.file.Get());
        EXPECT_EQ(folder.vt, VT_BOOL);
        EXPECT_EQ(folder.number, c.folder ? 1 : 0);
        const Read link = ReadOf(&ILHAFile2::get_LinkTarget, e.file.Get());
        EXPECT_EQ(link.vt, c.link ? VT_BSTR : VT_EMPTY);
        // link is null in the rows that expect no target, and comparing a string with a null
        // pointer is undefined.
        if (c.link) {
            EXPECT_EQ(link.text, c.link);
        }
    }
}

TEST(FileEntryHeader, DateStampPutAtEachLevel) {
    FixedZone zone;
    Variant date = Date(2020, 1, 2, 3, 4, 7);  // MS-DOS keeps even seconds: :06
    {
        // Level 1 without a Unix time: the fields as given, nothing else.
        LHAHeader header = Record(1);
        // Cleared, because Record already stores the stamp expected below and the check would
        // otherwise pass without the put.
        header.timeStamp = 0;
        Entry e = EntryOf(header);
        ASSERT_EQ(e.file->put_DateStamp(&date), S_OK);
        EXPECT_EQ(e.object->header.timeStamp, kDosStamp);
        // The put does not add a Unix time to a record that had none.
        EXPECT_EQ(e.object->header.unixFields, 0);
        Variant back;
        ASSERT_EQ(e.file->get_DateStamp(&back), S_OK);
        // The stamp stores seconds halved: 7 / 2 gives 3, which reads back as 6.
        EXPECT_EQ(back.date, Date(2020, 1, 2, 3, 4, 6).date);
    }
    {
        // Level 1 with a Unix time: that too, as the local date-time.
        Entry e = EntryOf(UnixRecord(1));
        e.object->header.timeStamp = 0;
        e.object->header.unixTime = 0;
        ASSERT_EQ(e.file->put_DateStamp(&date), S_OK);
        EXPECT_EQ(e.object->header.timeStamp, kDosStamp);
        // The Unix time keeps the odd second that the MS-DOS stamp drops: 03:04:07 local is
        // 18:04:07 UTC the day before, one more than kLocalSecondsUtc.
        EXPECT_EQ(e.object->header.unixTime, kLocalSecondsUtc + 1);
    }
    {
        // Level 2: the date read as UTC.
        LHAHeader header = Record(2);
        header.timeStamp = 0;
        Entry e = EntryOf(header);
        ASSERT_EQ(e.file->put_DateStamp(&date), S_OK);
        // Level 2 applies no zone, so even within FixedZone the result is 03:04:07 UTC,
        // 1577934247. Whole seconds are stored, so the date read back below equals the one put.
        EXPECT_EQ(e.object->header.timeStamp, static_cast<uint32_t>(kSameFieldsUtc + 1));
        Variant back;
        ASSERT_EQ(e.file->get_DateStamp(&back), S_OK);
        EXPECT_EQ(back.date, date.date);
    }
}

TEST(FileEntryHeader, UnixTimePutSetsTheMsDosFieldsToLocalTime) {
    FixedZone zone;
    LHAHeader header = Record(1);
    // A system other than Unix, so that the change to 'U' below can be seen.
    header.osId = 'M';
    Entry e = EntryOf(header);
    Variant seconds = Real(static_cast<double>(kLocalSecondsUtc));
    ASSERT_EQ(e.file->put_UnixTime(&seconds), S_OK);
    EXPECT_EQ(e.object->header.timeStamp, kDosStamp);
    EXPECT_EQ(e.object->header.unixTime, kLocalSecondsUtc);
    EXPECT_TRUE(e.object->header.unixFields & kUnixTimeField);
    EXPECT_EQ(e.object->header.osId, 'U');  // the field is read from Unix headers only
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixTime, e.file.Get()), kLocalSecondsUtc);

    // An empty variant takes the field away. The MS-DOS stamp stays, so the record still has a
    // date.
    Variant empty;
    ASSERT_EQ(e.file->put_UnixTime(&empty), S_OK);
    EXPECT_EQ(ReadOf(&ILHAFile2::get_UnixTime, e.file.Get()).vt, VT_EMPTY);
    EXPECT_EQ(e.object->header.timeStamp, kDosStamp);

    // Before 1980 the MS-DOS fields hold their first moment; the Unix time is exact.
    Variant epoch = Long(0);
    // Zero is a real time here, not a missing one: the property reads back as the number 0, not as
    // empty.
    ASSERT_EQ(e.file->put_UnixTime(&epoch), S_OK);
    EXPECT_EQ(e.object->header.timeStamp, (1u << 21) | (1u << 16));  // 1980-01-01 00:00:00
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixTime, e.file.Get()), 0);

    // At level 2 the stamp itself holds the seconds, so there is no 1980 limit. One day before
    // 1970 is stored as the unsigned form of -86400, which is 4294880896.
    Entry two = EntryOf(Record(2));
    Variant early = Long(-86400);
    ASSERT_EQ(two.file->put_UnixTime(&early), S_OK);
    EXPECT_EQ(two.object->header.timeStamp, static_cast<uint32_t>(-86400));
    EXPECT_EQ(two.file->put_UnixTime(&empty), E_INVALIDARG);  // level 2 always has one
}

// One presence bit, kUnixIdsField, covers both identifiers, so putting or clearing either one
// affects whether the other can be read.
TEST(FileEntryHeader, IdsTravelTogether) {
    Entry e = EntryOf(Record(2));
    e.object->header.unixGroupId = 77;  // not carried: a put makes it 0
    Variant user = Long(501);
    ASSERT_EQ(e.file->put_UnixUserId(&user), S_OK);
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixUserId, e.file.Get()), 501);
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixGroupId, e.file.Get()), 0);
    Variant group = String(u"20");  // anything convertible
    ASSERT_EQ(e.file->put_UnixGroupId(&group), S_OK);
    // The user id was already carried, so putting the group leaves it alone, unlike the leftover
    // 77 above.
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixUserId, e.file.Get()), 501);
    ExpectNumber(ReadOf(&ILHAFile2::get_UnixGroupId, e.file.Get()), 20);
    EXPECT_EQ(e.object->header.osId, 'U');
    Variant empty;
    ASSERT_EQ(e.file->put_UnixUserId(&empty), S_OK);
    // Clearing the user id cleared the shared bit, and the group id went with it.
    EXPECT_EQ(ReadOf(&ILHAFile2::get_UnixGroupId, e.file.Get()).vt, VT_EMPTY);
}

TEST(FileEntryHeader, NamesModeAndAttributesPut) {
    Entry e = EntryOf(Record(1));
    Variant mode = Long(0100644), attributes = Long(0x01), user = String(u"bob"),
            group = String(u"staff");
    ASSERT_EQ(e.file->put_UnixMode(&mode), S_OK);
    ASSERT_EQ(e.file->put_Attributes(&attributes), S_OK);
    ASSERT_EQ(e.file->put_UnixUserName(&user), S_OK);
    ASSERT_EQ(e.file->put_UnixGroupName(&group), S_OK);
    // A reference to the live record, so the checks see what the puts above wrote.
    const LHAHeader& h = e.object->header;
    EXPECT_EQ(h.unixPermissions, 0100644);
    EXPECT_EQ(h.attribute, 0x01);
    EXPECT_EQ(h.userName, "bob");
    EXPECT_EQ(h.groupName, "staff");
    // Compared as a whole, so a stray bit fails too. The attribute adds none, having no presence
    // bit among these.
    EXPECT_EQ(h.unixFields, kUnixModeField | kUnixUserNameField | kUnixGroupNameField);
    // An empty name counts as no name: the property then reads as empty, not as a string of length
    // 0.
    Variant none = String(u"");
    ASSERT_EQ(e.file->put_UnixUserName(&none), S_OK);
    EXPECT_EQ(ReadOf(&ILHAFile2::get_UnixUserName, e.file.Get()).vt, VT_EMPTY);
}

TEST(FileEntryHeader, ALinkTargetPutTurnsAFolderIntoALink) {
    LHAHeader header = Record(2, "-lhd-");
    // Octal: a directory (040000) with permissions 755.
    header.unixPermissions = 040755;
    header.unixFields = kUnixModeField;
    Entry e = EntryOf(header);
    Variant target = String(u"real/place");
    ASSERT_EQ(e.file->put_LinkTarget(&target), S_OK);
    EXPECT_EQ(ReadOf(&ILHAFile2::get_LinkTarget, e.file.Get()).text, "real/place");
    EXPECT_EQ(ReadOf(&ILHAFile2::get_IsFolder, e.file.Get()).number, 0);
    // Only the file type part of the mode changes, from directory (040000) to symbolic link
    // (0120000); the 755 stays. Clearing the target below reverses this.
    EXPECT_EQ(e.object->header.unixPermissions, 0120755);
    Variant empty;
    ASSERT_EQ(e.file->put_LinkTarget(&empty), S_OK);
    EXPECT_EQ(ReadOf(&ILHAFile2::get_IsFolder, e.file.Get()).number, 1);
    EXPECT_EQ(e.object->header.unixPermissions, 040755);

    // Record's default method is -lh5-, an ordinary file, so the put is refused and the reason is
    // posted as the thread's error object.
    Entry file = EntryOf(Record(2));
    Variant again = String(u"x");
    EXPECT_EQ(file.file->put_LinkTarget(&again), E_INVALIDARG);
    EXPECT_EQ(TakeError().description,
              "Only a folder or link member (-lhd-) can be a symbolic link");
}

// The level decides how timeStamp is encoded, so changing the level must convert the stamp as
// well; otherwise packed MS-DOS bits would be read as seconds.
TEST(FileEntryHeader, HeaderLevelPutChangesTheTimeStampsForm) {
    FixedZone zone;
    // 1 -> 2: the MS-DOS fields as local time become level 2's seconds.
    Entry e = EntryOf(Record(1));
    Variant two = Long(2), one = Long(1);
    ASSERT_EQ(e.file->put_HeaderLevel(&two), S_OK);
    EXPECT_EQ(e.object->header.level, 2);
    // 03:04:06 on 2 January, nine hours east, is 18:04:06 UTC on 1 January.
    EXPECT_EQ(e.object->header.timeStamp, static_cast<uint32_t>(kLocalSecondsUtc));
    // 2 -> 1: the local fields of those seconds again.
    ASSERT_EQ(e.file->put_HeaderLevel(&one), S_OK);
    EXPECT_EQ(e.object->header.timeStamp, kDosStamp);
    EXPECT_FALSE(e.object->header.unixFields & kUnixTimeField);  // not a Unix record
    // A Unix record keeps its exact seconds in 0x54, odd ones too.
    LHAHeader header = UnixRecord(2);
    // Differs by one second from the record's unixTime, so the check after the put shows that
    // unixTime was taken from the stamp and not just left in place.
    header.timeStamp = static_cast<uint32_t>(kLocalSecondsUtc + 1);
    e = EntryOf(header);
    ASSERT_EQ(e.file->put_HeaderLevel(&one), S_OK);
    EXPECT_EQ(e.object->header.timeStamp, kDosStamp);
    EXPECT_EQ(e.object->header.unixTime, kLocalSecondsUtc + 1);
    ASSERT_EQ(e.file->put_HeaderLevel(&two), S_OK);
    // The way back uses the Unix time. Going through the MS-DOS stamp would have lost the odd
    // second and given kLocalSecondsUtc.
    EXPECT_EQ(e.object->header.timeStamp, static_cast<uint32_t>(kLocalSecondsUtc + 1));
}

// Every refused put leaves the whole record as it was.
TEST(FileEntryHeader, RefusedPutsChangeNothing) {
    FixedZone zone;
    using Put = HRESULT (CORVANE_STDCALL ILHAFile2::*)(VARIANT*);
    // value is a function that builds the variant when its case runs; lambdas without captures
    // convert to this pointer type.
    struct Case {
        const char* what;
        Put put;
        uint8_t level;
        Variant (*value)();
        HRESULT hr;
    };
    // Many values sit just outside a limit: 256 needs more than 8 bits, 65536 more than 16, and
    // 2147483648 is one past the largest signed 32-bit number. 1979 is before the first MS-DOS
    // year. 2040 fits the MS-DOS fields but not signed 32-bit seconds, which end in January 2038.
    // Text that cannot be converted gives a type mismatch, not an invalid argument.
    const Case cases[] = {
        {"attributes 256", &ILHAFile2::put_Attributes, 1, [] { return Long(256); }, E_INVALIDARG},
        {"attributes -1", &ILHAFile2::put_Attributes, 1, [] { return Long(-1); }, E_INVALIDARG},
        {"attributes text", &ILHAFile2::put_Attributes, 1, [] { return String(u"many"); },
         DISP_E_TYPEMISMATCH},
        {"mode 65536", &ILHAFile2::put_UnixMode, 1, [] { return Long(65536); }, E_INVALIDARG},
        {"mode 1.5", &ILHAFile2::put_UnixMode, 1, [] { return Real(1.5); }, E_INVALIDARG},
        {"user id 65536", &ILHAFile2::put_UnixUserId, 1, [] { return Long(65536); },
         E_INVALIDARG},
        {"group id -1", &ILHAFile2::put_UnixGroupId, 1, [] { return Long(-1); }, E_INVALIDARG},
        {"level 3", &ILHAFile2::put_HeaderLevel, 1, [] { return Long(3); }, E_INVALIDARG},
        {"time 2^31", &ILHAFile2::put_UnixTime, 1, [] { return Real(2147483648.0); },
         E_INVALIDARG},
        {"time text", &ILHAFile2::put_UnixTime, 2, [] { return String(u"soon"); },
         DISP_E_TYPEMISMATCH},
        {"date 1979 at level 1", &ILHAFile2::put_DateStamp, 1,
         [] { return Date(1979, 12, 31, 23, 59, 58); }, E_INVALIDARG},
        {"date 2040 at level 2", &ILHAFile2::put_DateStamp, 2,
         [] { return Date(2040, 1, 1, 0, 0, 0); }, E_INVALIDARG},
        {"date 2040 with a Unix time", &ILHAFile2::put_DateStamp, 1,
         [] { return Date(2040, 1, 1, 0, 0, 0); }, E_INVALIDARG},
        {"date text", &ILHAFile2::put_DateStamp, 1, [] { return String(u"someday"); },
         DISP_E_TYPEMISMATCH},
        {"link on a file", &ILHAFile2::put_LinkTarget, 1, [] { return String(u"t"); },
         E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept apart from the entry's copy, so it still shows the values from before the put. The
        // record has all its Unix fields, which is why a level 1 date put must also fit the Unix
        // time.
        const LHAHeader before = UnixRecord(c.level);
        Entry e = EntryOf(before);
        Variant value = c.value();
        EXPECT_EQ((e.file.Get()->*c.put)(&value), c.hr);
        const LHAHeader& after = e.object->header;
        // Matters most for the 2040 date at level 1: the MS-DOS stamp could hold it and the Unix
        // time cannot, so both must be checked before either is written.
        EXPECT_EQ(after.timeStamp, before.timeStamp);
        EXPECT_EQ(after.unixTime, before.unixTime);
        EXPECT_EQ(after.unixFields, before.unixFields);
        EXPECT_EQ(after.unixPermissions, before.unixPermissions);
        EXPECT_EQ(after.unixUserId, before.unixUserId);
        EXPECT_EQ(after.unixGroupId, before.unixGroupId);
        EXPECT_EQ(after.attribute, before.attribute);
        EXPECT_EQ(after.level, before.level);
        EXPECT_EQ(after.linkTarget, before.linkTarget);
        // A value out of range comes with a posted description. For type mismatches only the
        // result code is checked.
        if (c.hr == E_INVALIDARG) {
            EXPECT_FALSE(TakeError().description.empty());
        }
    }
}

}  // namespace
}  // namespace corvane
