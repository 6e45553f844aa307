// The entry's properties and Unpack. The properties take the entry-list lock, as they read
// fields that other methods may change; Unpack takes it only to read the member, and
// decodes on the calling thread's engine records, so unpacks run in parallel.
#include "archive/file_entry.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "archive/date_stamp.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "automation/byte_array.h"
#include "automation/string_table.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/member_method.h"
#include "platform/code_page.h"
#include "platform/safearray.h"

namespace corvane {

namespace {

HRESULT SetString(VARIANT* result, const std::string& text) {
    BSTR value = SysAllocStringFromNarrow(text);
    if (value == nullptr) return E_OUTOFMEMORY;
    result->vt = VT_BSTR;
    result->bstrVal = value;
    return S_OK;
}

// A size as the properties have always given it, a VT_I4 holding its 32 bits (so sizes
// of 2 GiB to 4 GiB read as negative numbers, which a client takes as unsigned); a size
// that needs more than 32 bits, which VT_I4 cannot hold, is a VT_R8 holding it exactly.
void SetSize(VARIANT* result, uint64_t value) {
    if (value <= UINT32_MAX) {
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(static_cast<uint32_t>(value));
    } else {
        result->vt = VT_R8;
        result->dblVal = static_cast<double>(value);
    }
}

// The largest byte array: 2^31 - 1 elements with its lower bound of 1.
constexpr uint64_t kMaxByteArrayBytes = static_cast<uint64_t>(std::numeric_limits<LONG>::max());

// Bytes a decoder may read past a member's packed bytes before its stream counts as
// overrun (the bit reader allows 8), with room to spare.
constexpr uint64_t kReadAheadBytes = 16;

}  // namespace

// How the bound is found. A stored member
// (-lh0-, -lz4-, -pm0-, and identifiers the table lacks, which are copied as stored) makes its
// declared packed bytes, those the archive lacks read as zeros (its CRC is checked before
// anything is allocated for it). A compressed stream makes its output from the `held`
// bytes the archive really has: it is at most bits = 8 x (held + kReadAheadBytes) long,
// past which its decoder gives up, and every method is a sequence of units that each cost
// at least some bits and make at most some bytes:
//   -lh4- to -lh7-, -lhx-: blocks of at most 65536 codes, each a literal or a match of
//       at most 256 bytes; a block header is at least 52 bits (16 for the count, then the
//       three codes sent as single symbols: 5 + 5, 9 + 9, 4 + 4 or more), after which a
//       code may take no bits at all
//   LHARK's -lh7- (-lk7-): the same blocks, matches of at most 514 bytes
//   -lh3-: the same blocks, matches of at most 287 bytes, a header of at least 41 bits
//       (16, the single-value form of 3 x 5 + 9 bits, 1 for the position code)
//   -lh1-, -lh2-: an adaptive code over every symbol, so each code takes at least 1 bit,
//       and makes at most 256 bytes
//   -lzs-: a 1-bit flag and at least 8 bits per item, at most 17 bytes
//   -lz5-: a flag bit and at least one byte per item, at most 18 bytes
//   -pm1-: a literal takes at least 4 bits (its index's extra bits), a copy at least 7
//       and makes at most 244 bytes: at most 244 bytes for every 4 bits
//   -pm2-: a code of a single symbol takes no bits and makes a match of 256 bytes, but
//       at every 4096 bytes of output the stream reads at least a flag bit: at most 4096
//       bytes for every bit
// The bounds are loose (a -lh5- member of 50 bytes may claim up to 11 blocks, 176 MiB),
// and a member inside one is still checked by its CRC; they only keep a few bytes from
// claiming gigabytes.
HRESULT TooLargeForByteArray(uint64_t originalSize) {
    const std::string text = "The member's original size of " + std::to_string(originalSize) +
                             " bytes is too large for a byte array (at most " +
                             std::to_string(kMaxByteArrayBytes) + " bytes)";
    ReportError(CLSID_LHAFile, text.c_str());
    return E_FAIL;
}

uint64_t MostOutput(int32_t method, uint64_t held, uint64_t declared) {
    struct Unit {
        uint64_t bits;
        uint64_t bytes;
    };
    if (method < 0 || method >= kMethodCount) return declared;  // copied as stored
    Unit unit{};
    // Every method has its row: a method added to the table does not build without one.
    switch (static_cast<LHAMethod>(method)) {
        case kMethodLh0:
        case kMethodLz4:
        case kMethodPm0:
            return declared;
        case kMethodLhd:
            return 0;
        case kMethodLh4:
        case kMethodLh5:
        case kMethodLh6:
        case kMethodLh7:
        case kMethodLhx:
            unit = {52, uint64_t{65536} * 256};
            break;
        case kMethodLk7:
            unit = {52, uint64_t{65536} * 514};
            break;
        case kMethodPm1:
            unit = {4, 244};
            break;
        case kMethodPm2:
            unit = {1, 4096};
            break;
        case kMethodLh3:
            unit = {41, uint64_t{65536} * 287};
            break;
        case kMethodLh1:
        case kMethodLh2:
            unit = {1, 256};
            break;
        case kMethodLzs:
            unit = {9, 17};
            break;
        case kMethodLz5:
            unit = {9, 18};
            break;
    }
    const uint64_t bits = (held + kReadAheadBytes) * 8;
    return (bits / unit.bits + 1) * unit.bytes;
}

HRESULT CLHAFile::InternalQueryInterface(REFIID iid, void** object) {
    if (AnswersWithDual<ILHAFile2>(iid)) {
        *object = static_cast<ILHAFile2*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CLHAFile::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsDualInterfaceOf<ILHAFile2>(iid) ? S_OK : S_FALSE;
}

HRESULT CLHAFile::get_FileName(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    return SetString(pVal, header.name);
}

HRESULT CLHAFile::get_PackMethod(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    // The five identifier characters as a C string: it ends at a NUL among them, so a new
    // entry's all-zero identifier gives "".
    return SetString(pVal, std::string(header.methodId, strnlen(header.methodId, 5)));
}

HRESULT CLHAFile::get_PackedSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetSize(pVal, header.packedSize);
    return S_OK;
}

HRESULT CLHAFile::get_OriginalSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    SetSize(pVal, header.originalSize);
    return S_OK;
}

HRESULT CLHAFile::get_DateStamp(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    EntryListLock lock;
    pVal->vt = VT_DATE;
    pVal->date = MemberDate(header);
    return S_OK;
}

HRESULT CLHAFile::Unpack(VARIANT* ByteArray) {
    if (ByteArray == nullptr) return E_POINTER;
    VariantClear(ByteArray);
    try {
        return UnpackLocked(ByteArray);
    } catch (const std::bad_alloc&) {
        VariantClear(ByteArray);
        ReportError(CLSID_LHAFile, kMsgUnhandledException);
        return E_FAIL;
    }
}

HRESULT CLHAFile::UnpackLocked(VARIANT* ByteArray) {
    // The member as it is now; the decode itself runs without the lock, on this thread's
    // engine records, and keeps the packed bytes alive through its own reference.
    LHAHeader member;
    std::shared_ptr<uint8_t[]> store;
    LHAPackedBytes packed{};
    PackedCursor sourced;
    {
        EntryListLock lock;
        member = header;
        if (packedSource != nullptr) sourced = PackedBytesLocked();
        store = packedStore;
        const uint64_t declared = header.packedSize < UINT32_MAX ? header.packedSize : UINT32_MAX;
        packed = {packedData, packedData == nullptr ? 0 : packedHeld,
                  static_cast<uint32_t>(declared)};
        if (packed.held > packedLength) packed.held = static_cast<uint32_t>(packedLength);
    }
    const int32_t method = MemberMethod(member);
    // A directory member has no data: its result is an empty array.
    if (method == kMethodLhd) {
        const HRESULT made = MakeByteArray(ByteArray, nullptr, 0);
        if (made == E_OUTOFMEMORY) throw std::bad_alloc();
        return made;
    }
    if (sourced.source != nullptr) return UnpackFromSource(member, std::move(sourced), ByteArray);
    // A member that declares more than its packed bytes can make is damaged, whatever its
    // output would be: nothing is allocated for it.
    if (member.originalSize > MostOutput(method, packed.held, member.packedSize)) {
        ReportError(CLSID_LHAFile, kMsgCrcError);
        return E_FAIL;
    }
    if (member.originalSize > kMaxByteArrayBytes) return TooLargeForByteArray(member.originalSize);
    const uint32_t originalSize = static_cast<uint32_t>(member.originalSize);

    PrepareCrc16Table();
    LHAEngineContext& engine = ThreadEngineContext();
    const bool checked = member.crcPresent == 1;
    // A stored member whose bytes the archive does not hold is mostly zeros: its CRC is
    // checked before its result is allocated.
    if (!IsDecodedMethod(method) && checked && packed.held < originalSize &&
        StoredMemberCrc(engine, packed, originalSize) != member.crc) {
        ReportError(CLSID_LHAFile, kMsgCrcError);
        return E_FAIL;
    }

    // Decoded straight into the array handed back, which every decode fills whole (a
    // damaged stream that stops early loses the array).
    SAFEARRAY* array = SafeArrayCreateBytesToFill(1, originalSize);
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        throw std::bad_alloc();
    }
    uint16_t crc = 0;
    const DecodeOutcome outcome =
        DecodeMember(engine, packed, static_cast<uint8_t*>(data), originalSize, method, crc);
    SafeArrayUnaccessData(array);
    if (outcome == DecodeOutcome::kDamaged || (checked && crc != member.crc)) {
        SafeArrayDestroy(array);
        ReportError(CLSID_LHAFile, kMsgCrcError);
        return E_FAIL;
    }
    ByteArray->vt = VT_ARRAY | VT_UI1;
    ByteArray->parray = array;
    return S_OK;
}

}  // namespace corvane
