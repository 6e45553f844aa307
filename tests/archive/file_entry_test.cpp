#include "archive/file_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "automation/byte_array.h"

namespace corvane {
namespace {

using namespace test;

// A stand-alone entry with the given header and packed bytes, as a scan would make it.
ComPtr<ILHAFile> EntryOf(const LHAHeader& header, const Bytes& packed) {
    LHAFileObject* object = nullptr;
    EXPECT_EQ(LHAFileObject::CreateInstance(&object), S_OK);
    object->header = header;
    object->packedLength = header.packedSize;
    object->packedHeld = static_cast<uint32_t>(packed.size());
    object->packedStore.reset(new uint8_t[packed.size() + 1]);
    if (!packed.empty()) std::memcpy(object->packedStore.get(), packed.data(), packed.size());
    object->packedData = object->packedStore.get();
    ComPtr<ILHAFile> file;
    EXPECT_EQ(object->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    return file;
}

LHAHeader StoredHeader(const Bytes& data, const char* method = "-lh0-") {
    LHAHeader header{};
    std::memcpy(header.methodId, method, 5);
    header.packedSize = header.originalSize = static_cast<uint32_t>(data.size());
    header.crc = ReferenceCrc16(data);
    header.crcPresent = 1;
    header.name = "member.bin";
    return header;
}

class FileEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterProgIds();
        SetErrorInfo(0, nullptr);
    }
};

TEST_F(FileEntryTest, ANewEntryIsEmpty) {
    ComPtr<ILHAFile> file;
    ASSERT_EQ(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(NameOf(file.Get()), "");
    EXPECT_EQ(MethodOf(file.Get()), "");
    EXPECT_EQ(PackedSizeOf(file.Get()), 0);
    EXPECT_EQ(OriginalSizeOf(file.Get()), 0);

    Variant date;
    ASSERT_EQ(file->get_DateStamp(&date), S_OK);
    EXPECT_EQ(date.vt, VT_DATE);
    EXPECT_EQ(date.date, 0.0);  // stamp 0 has month 0 and day 0: no calendar date

    Variant bytes;
    ASSERT_EQ(file->Unpack(&bytes), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(bytes.parray, 1, &lower);
    SafeArrayGetUBound(bytes.parray, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 0);
}

TEST_F(FileEntryTest, DateStampByLevel) {
    struct Case {
        uint8_t level;
        uint32_t stamp;
        double expected;
    };
    const Case cases[] = {
        {1, 0x28210000, 36526.0},                      // 2000-01-01 00:00:00
        {0, 0x286163DD, 36586.0 + 45058.0 / 86400.0},  // 2000-03-01 12:30:58
        {2, 946684800, 36526.0},                       // Unix seconds of 2000-01-01
        {2, 951913858, 36586.0 + 45058.0 / 86400.0},
        {1, 0x28200000, 0.0},  // day 0
        {1, 0x2821F800, 0.0},  // hour 31
        // Fields outside the calendar give 0.0 on every platform, never a neighbouring
        // date (Windows' own conversion would take month 0 for the year before's December).
        {1, 0x00000000, 0.0},                          // stamp 0: 1980, month 0, day 0
        {0, 0x28010000, 0.0},                          // month 0
        {0, 0x29A10000, 0.0},                          // month 13
        {1, 0x2A5E0000, 0.0},                          // 2001-02-30
        {1, 0x2A5D0000, 0.0},                          // 2001-02-29, no leap year
        {1, 0x285D0000, 36585.0},                      // 2000-02-29
        {1, 0x2A9F0000, 0.0},                          // 2001-04-31
        {1, 0x2A7F0000, 36981.0},                      // 2001-03-31
        {0, 0x2821077E, 0.0},                          // 00:59:60, second field 30
        {0, 0x28210F80, 0.0},                          // 01:60:00
        {0, 0x2821BF7D, 36526.0 + 86398.0 / 86400.0},  // 23:59:58, the last DOS second
    };
    for (const Case& c : cases) {
        LHAHeader header{};
        header.level = c.level;
        header.timeStamp = c.stamp;
        Variant date;
        ASSERT_EQ(EntryOf(header, {})->get_DateStamp(&date), S_OK);
        EXPECT_NEAR(date.date, c.expected, 1e-9) << std::hex << c.stamp;
    }
}

TEST_F(FileEntryTest, PropertiesReportTheHeader) {
    LHAHeader header = StoredHeader(BytesOf("abc"), "-lh5-");
    header.packedSize = 0x80000001;  // sizes are reported as signed 32-bit values
    ComPtr<ILHAFile> file = EntryOf(header, {});
    EXPECT_EQ(NameOf(file.Get()), "member.bin");
    EXPECT_EQ(MethodOf(file.Get()), "-lh5-");
    EXPECT_EQ(PackedSizeOf(file.Get()), static_cast<LONG>(0x80000001u));
    EXPECT_EQ(OriginalSizeOf(file.Get()), 3);
    EXPECT_EQ(file->get_FileName(nullptr), E_POINTER);
    EXPECT_EQ(file->Unpack(nullptr), E_POINTER);
}

TEST_F(FileEntryTest, UnpackChecksTheCrc) {
    const Bytes data = BytesOf("stored member bytes");
    Bytes out;
    EXPECT_EQ(UnpackOf(EntryOf(StoredHeader(data), data).Get(), out), S_OK);
    EXPECT_EQ(out, data);

    Bytes altered = data;
    altered[3] ^= 0x20;
    Variant bytes;
    EXPECT_EQ(EntryOf(StoredHeader(data), altered)->Unpack(&bytes), E_FAIL);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, "CRC error on compressed data");
    EXPECT_EQ(error.source, "Corvane.LHAFile.1");

    LHAHeader noCrc = StoredHeader(data);
    noCrc.crcPresent = 0;
    EXPECT_EQ(UnpackOf(EntryOf(noCrc, altered).Get(), out), S_OK);
    EXPECT_EQ(out, altered);  // returned as decoded, wrong or not
}

TEST_F(FileEntryTest, UnknownMethodsAreCopiedAsStoredAndDirectoriesAreEmpty) {
    const Bytes data = BytesOf("payload");
    Bytes out;
    EXPECT_EQ(UnpackOf(EntryOf(StoredHeader(data, "-lz4-"), data).Get(), out), S_OK);
    EXPECT_EQ(out, data);
    EXPECT_EQ(UnpackOf(EntryOf(StoredHeader(data, "-LH0-"), data).Get(), out), S_OK);
    EXPECT_EQ(out, data);
    // An unknown identifier is copied as stored too; with the right CRC it unpacks.
    EXPECT_EQ(UnpackOf(EntryOf(StoredHeader(data, "-lh8-"), data).Get(), out), S_OK);
    EXPECT_EQ(out, data);

    LHAHeader directory = StoredHeader({}, "-lhd-");
    directory.originalSize = 5;  // whatever the header says, a directory has no data
    EXPECT_EQ(UnpackOf(EntryOf(directory, {}).Get(), out), S_OK);
    EXPECT_TRUE(out.empty());
}

TEST_F(FileEntryTest, AMissingTailReadsAsZeros) {
    const Bytes data = {'a', 'b', 0, 0, 0, 0};
    LHAHeader header = StoredHeader(data);
    Bytes out;
    // The archive ended after two of the six packed bytes.
    EXPECT_EQ(UnpackOf(EntryOf(header, {'a', 'b'}).Get(), out), S_OK);
    EXPECT_EQ(out, data);
}

// An -lh5- stream of three codes (every one the literal 'A') in a block of single-symbol
// codes; past its 7 bytes the zeros read as further blocks of literal 0, whose headers
// take 52 bits each.
const Bytes kThreeAs = {0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00};

LHAHeader Lh5Header(uint32_t originalSize, uint16_t crc, uint8_t crcPresent) {
    LHAHeader header = StoredHeader(kThreeAs, "-lh5-");
    header.originalSize = originalSize;
    header.crc = crc;
    header.crcPresent = crcPresent;
    return header;
}

// A stream that has run more than 8 bytes past its packed bytes is damaged: Unpack stops
// there and fails with the CRC error, even where the header carries no CRC to check, and
// a member declaring 2^31 - 1 bytes costs no more than that.
TEST_F(FileEntryTest, AStreamRunningPastItsPackedBytesFails) {
    Bytes out;
    EXPECT_EQ(
        UnpackOf(EntryOf(Lh5Header(3, ReferenceCrc16(BytesOf("AAA")), 1), kThreeAs).Get(), out),
        S_OK);
    EXPECT_EQ(out, BytesOf("AAA"));
    // 3 + 65536 bytes: one more header, 13.5 bytes taken in all: not yet damaged.
    Bytes second = BytesOf("AAA");
    second.resize(3 + 65536, 0);
    EXPECT_EQ(UnpackOf(EntryOf(Lh5Header(3 + 65536, 0, 0), kThreeAs).Get(), out), S_OK);
    EXPECT_EQ(out, second);
    // One byte more needs a third header, 20 bytes taken in all, 13 past the 7.
    for (const uint32_t size : {3u + 65536 + 1, 0x7FFFFFFFu}) {
        SCOPED_TRACE(size);
        for (const uint8_t crcPresent : {uint8_t{0}, uint8_t{1}}) {
            Variant bytes;
            EXPECT_EQ(EntryOf(Lh5Header(size, 0, crcPresent), kThreeAs)->Unpack(&bytes), E_FAIL);
            EXPECT_EQ(bytes.vt, VT_EMPTY);
            EXPECT_EQ(TakeError().description, "CRC error on compressed data");
        }
    }
}

// Sizes are read unsigned: up to 2^32 - 1 in the VT_I4 the properties have always
// given (2 GiB and more read as negative numbers there), beyond that as an exact VT_R8.
TEST_F(FileEntryTest, SizesBeyondThirtyTwoBitsAreGivenWhole) {
    struct Case {
        uint64_t size;
        VARTYPE vt;
        LONG asLong;
        double asDouble;
    };
    const Case cases[] = {
        {0x7FFFFFFF, VT_I4, 0x7FFFFFFF, 0},
        {0x80000000, VT_I4, INT32_MIN, 0},
        {0xFFFFFFFF, VT_I4, -1, 0},
        {0x100000000, VT_R8, 0, 4294967296.0},
        {(uint64_t{5} << 30) + 1, VT_R8, 0, 5368709121.0},
    };
    for (const Case& c : cases) {
        LHAHeader header = StoredHeader(BytesOf("x"));
        header.originalSize = c.size;
        header.packedSize = c.size;
        ComPtr<ILHAFile> file = EntryOf(header, BytesOf("x"));
        for (const bool packed : {false, true}) {
            Variant value;
            ASSERT_EQ(packed ? file->get_PackedSize(&value) : file->get_OriginalSize(&value), S_OK);
            ASSERT_EQ(value.vt, c.vt) << c.size;
            if (c.vt == VT_I4)
                EXPECT_EQ(value.lVal, c.asLong) << c.size;
            else
                EXPECT_EQ(value.dblVal, c.asDouble) << c.size;
        }
    }
}

// Before anything is allocated, Unpack bounds the output by what the method can make from
// the packed bytes the member holds; a member that declares more is damaged. 100 bytes
// of each method, followed by nothing:
//   -lh5-: (116 x 8 / 52 + 1) blocks of at most 65536 x 256 bytes: 285,212,672 bytes
//   -lh3-: (928 / 41 + 1) x 65536 x 287 = 432,799,744
//   -lh1-: (928 + 1) x 256 = 237,824;  -lzs-: (928 / 9 + 1) x 17 = 1,768
//   -lz5-: (928 / 9 + 1) x 18 = 1,872;  -lh0-: the 100 bytes
TEST_F(FileEntryTest, AMemberDeclaringMoreThanItsBytesCanMakeFailsAtOnce) {
    struct Case {
        const char* method;
        uint64_t most;
    };
    const Case cases[] = {
        {"-lh5-", 285212672}, {"-lh7-", 285212672}, {"-lh3-", 432799744}, {"-lh1-", 237824},
        {"-lh2-", 237824},    {"-lzs-", 1768},      {"-lz5-", 1872},      {"-lh0-", 100},
    };
    const Bytes packed(100, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        for (const uint64_t declared :
             {c.most + 1, uint64_t{0x7FFFFFF0}, uint64_t{0x80000000}, uint64_t{1} << 40}) {
            LHAHeader header = StoredHeader(packed, c.method);
            header.originalSize = declared;
            Variant bytes;
            EXPECT_EQ(EntryOf(header, packed)->Unpack(&bytes), E_FAIL) << declared;
            EXPECT_EQ(bytes.vt, VT_EMPTY);
            EXPECT_EQ(TakeError().description, "CRC error on compressed data") << declared;
        }
        // At the bound the member is decoded, and fails (or not) by its CRC alone.
        if (c.most < (1u << 20)) {
            LHAHeader header = StoredHeader(packed, c.method);
            header.originalSize = c.most;
            header.crcPresent = 0;
            Variant bytes;
            const HRESULT hr = EntryOf(header, packed)->Unpack(&bytes);
            if (hr == S_OK) {
                EXPECT_EQ(ByteArrayCount(bytes.parray), static_cast<int64_t>(c.most));
            } else {
                EXPECT_EQ(TakeError().description, "CRC error on compressed data");
            }
        }
    }
}

// A member its packed bytes could make but no byte array can hold fails with a message
// that names its size, never with "Unhandled Exception".
TEST_F(FileEntryTest, AMemberTooLargeForAByteArraySaysSo) {
    const Bytes packed(4000, 0);  // blocks of 65536 literal zeros, as far as they go
    for (const uint64_t declared :
         {uint64_t{0x80000000}, uint64_t{0xFFFFFFFF}, uint64_t{5} << 30}) {
        LHAHeader header = StoredHeader(packed, "-lh5-");
        header.originalSize = declared;
        Variant bytes;
        EXPECT_EQ(EntryOf(header, packed)->Unpack(&bytes), E_FAIL);
        EXPECT_EQ(bytes.vt, VT_EMPTY);
        EXPECT_EQ(TakeError().description,
                  "The member's original size of " + std::to_string(declared) +
                      " bytes is too large for a byte array (at most 2147483647 bytes)");
    }
}

// A stored member whose archive holds fewer bytes than its original size has its CRC
// checked before its result is made: a wrong one fails without the result, a right one
// (or none) unpacks the held bytes and the zeros.
TEST_F(FileEntryTest, AShortStoredMemberIsCheckedBeforeItsResultIsMade) {
    const Bytes held = BytesOf("held");
    Bytes whole = held;
    whole.resize(1u << 20, 0);
    LHAHeader header = StoredHeader(whole);
    Bytes out;
    EXPECT_EQ(UnpackOf(EntryOf(header, held).Get(), out), S_OK);
    EXPECT_TRUE(out == whole);

    header.crc ^= 1;
    ComPtr<ILHAFile> wrong = EntryOf(header, held);
    Variant bytes;
    EXPECT_EQ(wrong->Unpack(&bytes), E_FAIL);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(TakeError().description, "CRC error on compressed data");

    LHAHeader huge = StoredHeader(held);
    huge.originalSize = 0x7FFFFFFF;
    huge.packedSize = 0x7FFFFFF0;
    EXPECT_EQ(EntryOf(huge, held)->Unpack(&bytes), E_FAIL);
    EXPECT_EQ(TakeError().description, "CRC error on compressed data");
}

TEST_F(FileEntryTest, NoMemoryForTheResultFailsCleanly) {
    const Bytes data = BytesOf("no room for me");
    ComPtr<ILHAFile> file = EntryOf(StoredHeader(data), data);
    Variant bytes;
    {
        ScopedAllocationFailure noMemory(0);  // the result array cannot be made
        EXPECT_EQ(file->Unpack(&bytes), E_FAIL);
    }
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    Bytes out;
    EXPECT_EQ(UnpackOf(file.Get(), out), S_OK);  // nothing was left half done
    EXPECT_EQ(out, data);
}

TEST_F(FileEntryTest, SupportsErrorInfoForItsOwnInterfaceOnly) {
    ComPtr<ILHAFile> file;
    ASSERT_EQ(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(file->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILHAFile), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILHAArchive), S_FALSE);
}

}  // namespace
}  // namespace corvane
