// The entry's header properties of ILHAFile2: reads and writes of its LHAHeader record,
// under the entry-list lock like every other property. What a record carries of the Unix
// fields is its unixFields bits; a field it does not carry reads as VT_EMPTY. A put checks
// its value whole before it changes anything, so a refused value leaves the record as it
// was.
//
// Time stamps: a level-0 or level-1 record holds an MS-DOS date-time, local time as the
// packing system saw it, and may carry Unix seconds beside it (extended header 0x54); a
// level-2 record holds Unix seconds in its time field. DateStamp reads the date as the
// fields stand (no zone applied, archive/date_stamp.h); its put keeps that reading, so a
// date put is the date read back. UnixTime is always UTC; its put at levels 0 and 1 also
// sets the MS-DOS fields to that moment's local time, so that readers that know only
// those agree with it.
//
// The Unix fields are taken from a header only when its OS id is 'U', so a put of one
// makes the record a Unix record.
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>

#include "archive/date_stamp.h"
#include "archive/dos_clock.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/file_entry.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/macbinary.h"
#include "os/file_system.h"
#include "platform/code_page.h"
#include "platform/safearray.h"

namespace corvane {

namespace {

constexpr uint8_t kUnixOsId = 'U';
constexpr uint16_t kFileTypeBits = 0170000;
constexpr uint16_t kFolderType = 0040000;
constexpr uint16_t kLinkType = 0120000;
// An extended header's 16-bit size counts its own three bytes (size and type).
constexpr size_t kMostExtendedText = 65535 - 3;

bool IsEmpty(const VARIANT* v) {
    return v->vt == VT_EMPTY;
}

bool IsDirectoryMember(const LHAHeader& header) {
    return std::memcmp(header.methodId, "-lhd-", 5) == 0;
}

// A conversion's failure as a put reports it: a value the platform cannot convert to the
// type (E_NOTIMPL for some text) is of the wrong type all the same.
HRESULT ConversionFailure(HRESULT hr) {
    return hr == E_NOTIMPL ? DISP_E_TYPEMISMATCH : hr;
}

// A refused value: its reason as the error's description, E_INVALIDARG.
HRESULT Refuse(const char* text) {
    ReportError(CLSID_LHAFile, text);
    return E_INVALIDARG;
}

// The new value as a whole number from low to high. DISP_E_TYPEMISMATCH (the
// conversion's own result) for a value that is no number; E_INVALIDARG with a message
// for one that is not whole or out of the range.
HRESULT WholeNumber(const VARIANT* v, double low, double high, const char* outOfRange,
                    int64_t& number) {
    Variant converted;
    const HRESULT hr = VariantChangeType(&converted, v, 0, VT_R8);
    if (FAILED(hr)) return ConversionFailure(hr);
    const double value = converted.dblVal;
    if (!(value >= low && value <= high) || std::floor(value) != value) return Refuse(outOfRange);
    number = static_cast<int64_t>(value);
    return S_OK;
}

// The new value as narrow text in the calling thread's code page, up to a NUL it holds.
HRESULT NarrowText(const VARIANT* v, std::string& text) {
    Variant converted;
    HRESULT hr = VariantCopy(&converted, const_cast<VARIANT*>(v));
    if (SUCCEEDED(hr)) hr = VariantChangeType(&converted, &converted, 0, VT_BSTR);
    if (FAILED(hr)) return ConversionFailure(hr);
    try {
        text = NarrowFromBstr(converted.bstrVal);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return S_OK;
}

HRESULT SetString(VARIANT* result, const std::string& text) {
    BSTR value = SysAllocStringFromNarrow(text);
    if (value == nullptr) return E_OUTOFMEMORY;
    result->vt = VT_BSTR;
    result->bstrVal = value;
    return S_OK;
}

void SetLong(VARIANT* result, int64_t value) {
    result->vt = VT_I4;
    result->lVal = static_cast<LONG>(value);
}

void SetBool(VARIANT* result, bool value) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Seconds as VT_I4 where they fit, as VT_R8 otherwise.
void SetSeconds(VARIANT* result, int64_t seconds) {
    if (seconds >= std::numeric_limits<LONG>::min() && seconds <= std::numeric_limits<LONG>::max())
        SetLong(result, seconds);
    else {
        result->vt = VT_R8;
        result->dblVal = static_cast<double>(seconds);
    }
}

int64_t LevelTwoSeconds(const LHAHeader& header) {
    return static_cast<int32_t>(header.timeStamp);
}

// The Unix seconds a record carries, if any.
bool RecordSeconds(const LHAHeader& header, int64_t& seconds) {
    if (header.level >= 2) {
        seconds = LevelTwoSeconds(header);
        return true;
    }
    if (!(header.unixFields & kUnixTimeField)) return false;
    seconds = header.unixTime;
    return true;
}

// The MS-DOS date-time of the moment in local time, held to 1980-2107; false when the
// system cannot convert it.
bool LocalDosTime(int64_t seconds, uint32_t& dos) {
    LocalTime local{};
    if (!UnixTimeToLocalTime(seconds, local)) return false;
    dos = DosDateTime(local.year, local.month, local.day, local.hour, local.minute, local.second);
    return true;
}

constexpr int64_t kMinSeconds = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxSeconds = std::numeric_limits<int32_t>::max();
constexpr char kSecondsRange[] =
    "The time must be whole seconds from -2147483648 to 2147483647 (1901 to 2038)";

// A 16-bit Unix field's new value, 0 to 65535.
HRESULT Word(const VARIANT* v, const char* outOfRange, uint16_t& word) {
    int64_t number = 0;
    const HRESULT hr = WholeNumber(v, 0, 65535, outOfRange, number);
    if (SUCCEEDED(hr)) word = static_cast<uint16_t>(number);
    return hr;
}

}  // namespace

int64_t CurrentUnixTime() {
    return static_cast<int64_t>(std::time(nullptr));
}

void SetRecordTime(LHAHeader& header, int64_t seconds, bool withUnixTime) {
    if (header.level >= 2) {
        header.timeStamp = static_cast<uint32_t>(seconds);
        header.unixTime = seconds;
        header.unixFields |= kUnixTimeField;
        return;
    }
    uint32_t dos = 0;
    header.timeStamp = LocalDosTime(seconds, dos) ? dos : DosDateTime(1980, 1, 1, 0, 0, 0);
    if (withUnixTime || (header.unixFields & kUnixTimeField)) {
        header.unixTime = seconds;
        header.unixFields |= kUnixTimeField;
    }
}

HRESULT CLHAFile::put_DateStamp(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    Variant date;
    const HRESULT hr = VariantChangeType(&date, newVal, 0, VT_DATE);
    if (FAILED(hr)) return ConversionFailure(hr);
    SYSTEMTIME fields{};
    if (!VariantTimeToSystemTime(date.date, &fields)) return Refuse("The date is not a valid date");

    EntryListLock lock;
    if (header.level >= 2) {
        const int64_t seconds = SecondsOfFields(fields);
        if (seconds < kMinSeconds || seconds > kMaxSeconds)
            return Refuse("A level-2 header holds dates from 1901-12-13 to 2038-01-19 (UTC)");
        SetRecordTime(header, seconds, true);
        return S_OK;
    }
    if (fields.wYear < 1980 || fields.wYear > 2107)
        return Refuse("An MS-DOS date-time holds dates from 1980 to 2107");
    const uint32_t dos = DosDateTime(fields.wYear, fields.wMonth, fields.wDay, fields.wHour,
                                     fields.wMinute, fields.wSecond);
    if (header.unixFields & kUnixTimeField) {
        // The Unix time is the same moment: the date as local time.
        const LocalTime local{fields.wYear, fields.wMonth,  fields.wDay,
                              fields.wHour, fields.wMinute, fields.wSecond};
        int64_t seconds = 0;
        if (!LocalTimeToUnixTime(local, seconds) || seconds < kMinSeconds || seconds > kMaxSeconds)
            return Refuse("The date is outside the Unix time the header carries (1901 to 2038)");
        header.unixTime = seconds;
    }
    header.timeStamp = dos;
    return S_OK;
}

HRESULT CLHAFile::get_UnixTime(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    int64_t seconds = 0;
    if (RecordSeconds(header, seconds)) SetSeconds(pVal, seconds);
    return S_OK;
}

HRESULT CLHAFile::put_UnixTime(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    if (IsEmpty(newVal)) {
        EntryListLock lock;
        if (header.level >= 2) return Refuse("A level-2 header always carries its Unix time");
        header.unixFields &= static_cast<uint8_t>(~kUnixTimeField);
        return S_OK;
    }
    int64_t seconds = 0;
    const HRESULT hr = WholeNumber(newVal, static_cast<double>(kMinSeconds),
                                   static_cast<double>(kMaxSeconds), kSecondsRange, seconds);
    if (FAILED(hr)) return hr;
    EntryListLock lock;
    uint32_t dos = 0;
    if (header.level < 2 && !LocalDosTime(seconds, dos))
        return Refuse("The system cannot give that time in local time");
    SetRecordTime(header, seconds, true);
    if (header.level < 2) header.osId = kUnixOsId;
    return S_OK;
}

HRESULT CLHAFile::get_Attributes(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetLong(pVal, header.attribute);
    return S_OK;
}

HRESULT CLHAFile::put_Attributes(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    int64_t number = 0;
    const HRESULT hr = WholeNumber(newVal, 0, 255, "Attributes are a byte, 0 to 255", number);
    if (FAILED(hr)) return hr;
    EntryListLock lock;
    header.attribute = static_cast<uint8_t>(number);
    return S_OK;
}

HRESULT CLHAFile::get_UnixMode(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    if (header.unixFields & kUnixModeField) SetLong(pVal, header.unixPermissions);
    return S_OK;
}

HRESULT CLHAFile::put_UnixMode(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    if (IsEmpty(newVal)) {
        EntryListLock lock;
        header.unixFields &= static_cast<uint8_t>(~kUnixModeField);
        return S_OK;
    }
    uint16_t mode = 0;
    const HRESULT hr = Word(newVal, "A Unix mode is 16 bits, 0 to 65535", mode);
    if (FAILED(hr)) return hr;
    EntryListLock lock;
    header.unixPermissions = mode;
    header.unixFields |= kUnixModeField;
    header.osId = kUnixOsId;
    return S_OK;
}

HRESULT CLHAFile::get_UnixUserId(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    if (header.unixFields & kUnixIdsField) SetLong(pVal, header.unixUserId);
    return S_OK;
}

HRESULT CLHAFile::get_UnixGroupId(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    if (header.unixFields & kUnixIdsField) SetLong(pVal, header.unixGroupId);
    return S_OK;
}

namespace {

// The two ids travel in one field: a put of one makes both present, the other keeping
// the value it had (0 when the field was absent); VT_EMPTY removes both.
HRESULT PutId(LHAHeader& header, VARIANT* newVal, const char* range, uint16_t& id,
              uint16_t& other) {
    if (newVal == nullptr) return E_POINTER;
    if (IsEmpty(newVal)) {
        EntryListLock lock;
        header.unixFields &= static_cast<uint8_t>(~kUnixIdsField);
        return S_OK;
    }
    uint16_t value = 0;
    const HRESULT hr = Word(newVal, range, value);
    if (FAILED(hr)) return hr;
    EntryListLock lock;
    if (!(header.unixFields & kUnixIdsField)) other = 0;
    id = value;
    header.unixFields |= kUnixIdsField;
    header.osId = kUnixOsId;
    return S_OK;
}

}  // namespace

HRESULT CLHAFile::put_UnixUserId(VARIANT* newVal) {
    return PutId(header, newVal, "A Unix user id is 0 to 65535", header.unixUserId,
                 header.unixGroupId);
}

HRESULT CLHAFile::put_UnixGroupId(VARIANT* newVal) {
    return PutId(header, newVal, "A Unix group id is 0 to 65535", header.unixGroupId,
                 header.unixUserId);
}

namespace {

HRESULT GetName(const LHAHeader& header, uint8_t bit, const std::string& name, VARIANT* pVal) {
    VariantInit(pVal);
    if (!(header.unixFields & bit)) return S_OK;
    return SetString(pVal, name);
}

// A name put: text (VT_EMPTY or "" removes the name).
HRESULT PutName(LHAHeader& header, uint8_t bit, std::string& name, const VARIANT* newVal) {
    std::string text;
    if (!IsEmpty(newVal)) {
        const HRESULT hr = NarrowText(newVal, text);
        if (FAILED(hr)) return hr;
        if (text.size() > kMostExtendedText)
            return Refuse("A Unix user or group name is at most 65532 bytes");
    }
    EntryListLock lock;
    if (text.empty()) {
        header.unixFields &= static_cast<uint8_t>(~bit);
        name.clear();
        return S_OK;
    }
    name = std::move(text);
    header.unixFields |= bit;
    header.osId = kUnixOsId;
    return S_OK;
}

}  // namespace

HRESULT CLHAFile::get_UnixUserName(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    return GetName(header, kUnixUserNameField, header.userName, pVal);
}

HRESULT CLHAFile::put_UnixUserName(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    return PutName(header, kUnixUserNameField, header.userName, newVal);
}

HRESULT CLHAFile::get_UnixGroupName(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    return GetName(header, kUnixGroupNameField, header.groupName, pVal);
}

HRESULT CLHAFile::put_UnixGroupName(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    return PutName(header, kUnixGroupNameField, header.groupName, newVal);
}

HRESULT CLHAFile::get_IsFolder(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetBool(pVal, IsDirectoryMember(header) && header.linkTarget.empty());
    return S_OK;
}

HRESULT CLHAFile::get_LinkTarget(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    if (!IsDirectoryMember(header) || header.linkTarget.empty()) return S_OK;
    return SetString(pVal, header.linkTarget);
}

// A -lhd- member is a folder without a target and a link with one; the mode's file-type
// bits, where the record carries a mode, follow.
HRESULT CLHAFile::put_LinkTarget(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    std::string target;
    if (!IsEmpty(newVal)) {
        const HRESULT hr = NarrowText(newVal, target);
        if (FAILED(hr)) return hr;
        if (target.size() > kMostExtendedText) return Refuse("A link target is at most 65532 bytes");
    }
    EntryListLock lock;
    if (!IsDirectoryMember(header))
        return Refuse("Only a folder or link member (-lhd-) can be a symbolic link");
    const uint16_t type = target.empty() ? kFolderType : kLinkType;
    header.linkTarget = std::move(target);
    if (header.unixFields & kUnixModeField)
        header.unixPermissions =
            static_cast<uint16_t>((header.unixPermissions & ~kFileTypeBits) | type);
    return S_OK;
}

HRESULT CLHAFile::get_HeaderLevel(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetLong(pVal, header.level > 2 ? 2 : header.level);
    return S_OK;
}

// The time stamp changes form with the level: level 2 holds the Unix seconds (those of
// 0x54, or of the MS-DOS fields taken as local time), levels 0 and 1 the MS-DOS fields of
// the level-2 seconds in local time, with the exact seconds kept in 0x54 for a Unix
// record.
HRESULT CLHAFile::put_HeaderLevel(VARIANT* newVal) {
    if (newVal == nullptr) return E_POINTER;
    int64_t level = 0;
    const HRESULT hr = WholeNumber(newVal, 0, 2, "The header level is 0, 1 or 2", level);
    if (FAILED(hr)) return hr;
    EntryListLock lock;
    const bool wasTwo = header.level >= 2;
    if ((level == 2) == wasTwo) {
        header.level = static_cast<uint8_t>(level);
        return S_OK;
    }
    if (level == 2) {
        int64_t seconds = 0;
        if (header.unixFields & kUnixTimeField) {
            seconds = header.unixTime;
        } else {
            const SYSTEMTIME fields = DosFields(header.timeStamp);
            const LocalTime local{fields.wYear, fields.wMonth,  fields.wDay,
                                  fields.wHour, fields.wMinute, fields.wSecond};
            if (FormsADate(fields) && !LocalTimeToUnixTime(local, seconds)) seconds = 0;
        }
        if (seconds < kMinSeconds || seconds > kMaxSeconds)
            return Refuse("The member's date is past what a level-2 header holds (2038-01-19)");
        header.level = 2;
        SetRecordTime(header, seconds, true);
        return S_OK;
    }
    const int64_t seconds = LevelTwoSeconds(header);
    header.level = static_cast<uint8_t>(level);
    if (header.osId != kUnixOsId) header.unixFields &= static_cast<uint8_t>(~kUnixTimeField);
    SetRecordTime(header, seconds, false);
    return S_OK;
}

HRESULT CLHAFile::get_OSId(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetLong(pVal, header.osId);
    return S_OK;
}

HRESULT CLHAFile::get_CRC(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantInit(pVal);
    if (header.crcPresent) SetLong(pVal, header.crc);
    return S_OK;
}

namespace {

// Whether the member could be MacBinary at all: only then is it unpacked to tell.
bool MayBeMacBinary(const LHAHeader& header) {
    return header.osId == 'm' && header.level >= 1 &&
           header.originalSize >= kMacBinaryHeaderBytes;
}

// The fork of the unpacked bytes, when a MacBinary header leads them.
bool ForkOf(const LHAHeader& header, VARIANT* bytes, MacBinaryFork& fork) {
    if (bytes->vt != (VT_ARRAY | VT_UI1) || bytes->parray == nullptr) return false;
    SafeArrayData data(bytes->parray);
    if (FAILED(data.Result())) return false;
    const int64_t count = ByteArrayCount(bytes->parray);
    if (count < 0) return false;
    return FindMacBinaryFork(header, static_cast<const uint8_t*>(data.Get()),
                             static_cast<uint32_t>(count), fork);
}

}  // namespace

HRESULT CLHAFile::get_IsMacBinary(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    LHAHeader member;
    {
        EntryListLock lock;
        member = header;
    }
    SetBool(pVal, false);
    if (!MayBeMacBinary(member)) return S_OK;
    Variant bytes;
    const HRESULT hr = Unpack(&bytes);
    if (FAILED(hr)) {
        VariantInit(pVal);
        return hr;
    }
    MacBinaryFork fork{};
    SetBool(pVal, ForkOf(member, &bytes, fork));
    return S_OK;
}

HRESULT CLHAFile::MacBinaryDataFork(VARIANT* ByteArray) {
    if (ByteArray == nullptr) return E_POINTER;
    LHAHeader member;
    {
        EntryListLock lock;
        member = header;
    }
    const HRESULT hr = Unpack(ByteArray);
    if (FAILED(hr) || !MayBeMacBinary(member)) return hr;
    MacBinaryFork fork{};
    if (!ForkOf(member, ByteArray, fork)) return S_OK;
    Variant whole;  // the unpacked bytes; ByteArray receives the fork alone
    static_cast<VARIANT&>(whole) = *ByteArray;
    VariantInit(ByteArray);
    HRESULT made;
    {
        SafeArrayData data(whole.parray);
        made = MakeByteArray(ByteArray, static_cast<const uint8_t*>(data.Get()) + fork.offset,
                             fork.length);
    }
    if (FAILED(made)) {
        ReportError(CLSID_LHAFile, kMsgUnhandledException);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace corvane
