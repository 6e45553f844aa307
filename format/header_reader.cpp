// The header reader. A header is read into a buffer at its own offsets (byte 0 is the
// first byte of the header), so the layouts below index the buffer exactly as the format
// lays the bytes out. Every layout has the level byte at offset 20:
//   level 0 and 1  byte 0 is the length L; the base header has L + 2 bytes, and a level-1
//                  header is followed by extended headers that are counted in the packed
//                  size, each read from the source in turn
//   level 2        bytes 0-1 are the total length T, extended headers included; LHA for
//                  OS-9/68k (OS id 'K') writes T two bytes short
//   level 3        bytes 0-1 are the word size 4, bytes 24-27 the 32-bit total length;
//                  extended headers have 4-byte size fields, otherwise as level 2
// Every extended header is announced by the size field before it and ends with the size
// field of the next one (0 = no more).
//
// The buffer holds exactly the header's bytes and is never longer than what the input
// holds: a length is checked against the bytes left before anything is allocated.
// Offsets beyond the bytes read give 0, so a short level-2 header reads zeros where it
// supplies nothing (as it always has) and no field read can leave the buffer.
//
// What makes a header damaged. Every header has a method identifier of the form
// "-xxx-" (three printable characters between two dashes). A level-0 or level-1 header
// holds the byte sum of its base part after the first two bytes (through the first
// extended header's size field at level 1) in byte 1; a level-2 or level-3 header may
// carry its own CRC-16 in an extended header 0x00, taken over the whole header with that
// field read as 0. A header that fails any of these, or whose lengths do not fit the
// input, is no member: the scan stops there with a failure, and trailing bytes after the
// last member do so too.
//
// The name rules step through whole characters of the calling thread's code page. In a
// double-byte code page such as 932 the second byte of a character can be 0x5C or an
// ASCII letter (0x95 0x5C is one kanji); it belongs to that character and is neither a
// separator nor a letter. In single-byte code pages and UTF-8 every ASCII byte is a
// character of its own, so there the rules work byte by byte. 0xFF is never part of a
// double-byte character, so it is a separator in every code page.
#include "format/header_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint32_t kLevelOffset = 20;
constexpr uint32_t kMinLength = 20;       // level 0 without CRC and with an empty name
constexpr uint32_t kLevel2MinBytes = 21;  // a short one still holds its level byte
constexpr uint32_t kLevel3FixedBytes = 32;
constexpr uint32_t kLevel3WordSize = 4;
constexpr uint32_t kUsualHeaderBytes = 512;

// The bytes of one header, read from the source at their own offsets.
class HeaderBytes {
  public:
    // Room for every header of the usual size at once, so it is read with one allocation.
    HeaderBytes() { bytes_.reserve(kUsualHeaderBytes); }

    // Reads count more bytes. False, with nothing allocated, if the source holds fewer.
    bool Append(MemoryFile& source, uint64_t count) {
        const uint64_t left = source.GetLength() - source.GetPosition();
        const size_t at = bytes_.size();
        if (count > left || count > UINT32_MAX || count > bytes_.max_size() - at) return false;
        bytes_.resize(at + static_cast<size_t>(count));
        const uint32_t n = static_cast<uint32_t>(count);
        return source.Read(bytes_.data() + at, n) == n;
    }

    uint64_t Size() const { return bytes_.size(); }

    uint8_t Get8(uint64_t at) const {
        return at < bytes_.size() ? bytes_[static_cast<size_t>(at)] : 0;
    }
    uint16_t Get16(uint64_t at) const {
        return static_cast<uint16_t>(Get8(at) | Get8(at + 1) << 8);
    }
    uint32_t Get32(uint64_t at) const {
        return static_cast<uint32_t>(Get16(at)) | static_cast<uint32_t>(Get16(at + 2)) << 16;
    }
    uint64_t Get64(uint64_t at) const {
        return static_cast<uint64_t>(Get32(at)) | static_cast<uint64_t>(Get32(at + 4)) << 32;
    }
    uint32_t GetSize(uint64_t at, uint32_t width) const {
        return width == 2 ? Get16(at) : Get32(at);
    }

    // count bytes from `at`, up to the first NUL among them (a stored name ends there).
    std::string Text(uint64_t at, uint64_t count) const {
        if (at >= bytes_.size()) return {};
        // Both fit in a size_t from here: they lie within the bytes held.
        const size_t start = static_cast<size_t>(at);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - start));
        const char* from = reinterpret_cast<const char*>(bytes_.data() + start);
        const void* nul = std::memchr(from, '\0', length);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - from) : length;
        return std::string(from, end);
    }

    // The byte sum of the count bytes from offset 2, modulo 256: a level-0/1 checksum.
    uint8_t ByteSum(uint64_t count) const {
        uint32_t sum = 0;
        // Below the size held, so every offset fits a size_t.
        const size_t end = static_cast<size_t>(std::min<uint64_t>(2 + count, bytes_.size()));
        for (size_t at = 2; at < end; ++at) sum += bytes_[at];
        return static_cast<uint8_t>(sum);
    }

    // The CRC-16 of the first count bytes with the two bytes at `field` read as 0.
    uint16_t CrcWithFieldZero(uint64_t count, uint64_t field) {
        if (count > bytes_.size() || field + 2 > count) return 0;
        const size_t at = static_cast<size_t>(field);  // below count, so below the size held
        const uint8_t saved[2] = {bytes_[at], bytes_[at + 1]};
        bytes_[at] = bytes_[at + 1] = 0;
        PrepareCrc16Table();
        const uint16_t crc = Crc16Folded(0, bytes_.data(), static_cast<uint32_t>(count));
        bytes_[at] = saved[0];
        bytes_[at + 1] = saved[1];
        return crc;
    }

    // "-" three printable characters "-": the shape of every LHA method identifier.
    bool HasMethodShape() const {
        if (Get8(2) != '-' || Get8(6) != '-') return false;
        for (uint32_t at = 3; at < 6; ++at) {
            if (Get8(at) < 0x21 || Get8(at) > 0x7E) return false;
        }
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
};

int64_t SignExtend32(uint32_t value) {
    return static_cast<int32_t>(value);
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Calls visit on every byte of a NUL-terminated name that is a character of its own in
// the calling thread's code page; both bytes of a double-byte character are passed over.
template <typename Visit>
void ForEachSingleByteCharacter(char* name, Visit visit) {
    const uint32_t codePage = GetThreadCodePage();
    for (char* p = name; *p != '\0';) {
        char* next = CharNextExA(codePage, p);
        if (next == p + 1) visit(*p);
        p = next;
    }
}

// What a header gives beyond the record: its directory part, to be joined to the name,
// and where its own CRC stands (level 2 and 3), if it carries one.
struct HeaderParts {
    HeaderBytes bytes;
    std::string directory;
    uint64_t headerCrcAt = 0;  // 0: no extended header 0x00 with a CRC
};

// The fields every layout keeps at the same offsets.
void ReadCommonFields(const HeaderBytes& h, LHAHeader& record) {
    for (uint32_t i = 0; i < 5; ++i) record.methodId[i] = static_cast<char>(h.Get8(2 + i));
    record.packedSize = h.Get32(7);
    record.originalSize = h.Get32(11);
    record.timeStamp = h.Get32(15);
    record.attribute = h.Get8(19);
    record.level = h.Get8(kLevelOffset);
    record.unixPermissions = 0x81B6;
}

// Applies one extended header whose type byte is at `at` and whose data has dataBytes
// bytes. Fields shorter than their content are ignored.
void ApplyExtendedHeader(HeaderParts& parts, LHAHeader& record, uint64_t at, uint64_t dataBytes) {
    const HeaderBytes& h = parts.bytes;
    const uint8_t type = h.Get8(at);
    const uint64_t data = at + 1;
    const uint8_t os = record.osId;
    switch (type) {
        case 0x00:
            if (record.level >= 2 && dataBytes >= 2) parts.headerCrcAt = data;
            break;
        case 0x01:
            record.name = h.Text(data, dataBytes);
            break;
        case 0x02:
            parts.directory = h.Text(data, dataBytes);
            ReplaceSeparators(parts.directory.data(), '/');
            break;
        case 0x42:
            // The sizes in 64 bits, packed then original, for members of 4 GiB and more
            // (the base fields hold their low 32 bits). At level 1 the packed size still
            // counts the extended headers.
            if (dataBytes >= 16) {
                record.packedSize = h.Get64(data);
                record.originalSize = h.Get64(data + 8);
            }
            break;
        case 0x40:
            if ((os == 'M' || os == 'H' || os == 0) && dataBytes >= 2)
                record.attribute = h.Get8(data);
            break;
        case 0x50:
            if (os == 'U' && dataBytes >= 2) {
                record.unixPermissions = h.Get16(data);
                record.unixFields |= kUnixModeField;
            }
            break;
        case 0x51:
            if (os == 'U' && dataBytes >= 4) {
                record.unixGroupId = h.Get16(data);
                record.unixUserId = h.Get16(data + 2);
                record.unixFields |= kUnixIdsField;
            }
            break;
        case 0x52:
            if (os == 'U') {
                record.groupName = h.Text(data, dataBytes);
                record.unixFields |= kUnixGroupNameField;
            }
            break;
        case 0x53:
            if (os == 'U') {
                record.userName = h.Text(data, dataBytes);
                record.unixFields |= kUnixUserNameField;
            }
            break;
        case 0x54:
            if (os == 'U' && dataBytes >= 4) {
                record.unixTime = SignExtend32(h.Get32(data));
                record.unixFields |= kUnixTimeField;
            }
            break;
        default:
            break;  // checksums, comments, OS/2 attributes and the rest are not needed
    }
}

// Walks the extended headers from the size field at sizeField, whose fields are `width`
// bytes wide. Level 1 reads each one from the source; levels 2 and 3 already hold them
// all within their total length. Returns false on a bad extended header; extendedBytes
// receives their total size.
bool ReadExtendedHeaders(MemoryFile& source, HeaderParts& parts, LHAHeader& record,
                         uint64_t sizeField, uint32_t width, uint64_t totalLength,
                         uint64_t& extendedBytes) {
    HeaderBytes& h = parts.bytes;
    extendedBytes = 0;
    for (uint64_t size = h.GetSize(sizeField, width); size != 0;
         size = h.GetSize(sizeField, width)) {
        if (size < 1 + width) return false;  // a type byte and the next size field at least
        const uint64_t start = sizeField + width;
        if (record.level == 1) {
            if (!h.Append(source, size)) return false;
        } else if (start + size > totalLength) {
            return false;
        }
        ApplyExtendedHeader(parts, record, start, size - 1 - width);
        extendedBytes += size;
        sizeField += size;  // the next size field ends this extended header
    }
    return true;
}

// A Macintosh name uses ':' between folders and may hold '/' inside a file name, so the
// two are exchanged. Only the name as stored is exchanged: a directory header's
// separators are already '/'. Neither byte can be the second byte of a character.
void ExchangeMacintoshSeparators(std::string& name) {
    for (char& c : name) {
        if (c == ':')
            c = '/';
        else if (c == '/')
            c = ':';
    }
}

// LHa for UNIX writes a whole path into a level-0 or level-1 name with 0xFF between the
// components, whatever the OS id.
void ReplaceFfSeparators(std::string& name) {
    for (char& c : name) {
        if (static_cast<uint8_t>(c) == 0xFF) c = '/';
    }
}

// Puts the directory part in front of the name, with a '/' between them unless the
// directory part already ends in one (Amiga LhA writes its last folder without a
// separator).
void JoinDirectory(std::string& directory, LHAHeader& record) {
    if (directory.empty()) return;
    if (directory.back() != '/') directory += '/';
    record.name.insert(0, directory);
}

// The name and time conversions by operating system, over the whole joined name.
void ConvertByOs(LHAHeader& record) {
    switch (record.osId) {
        case 'U':
            return;
        case 'M':
            NormaliseMsDosName(record.name.data());
            break;
        case 'H':
        case 'm':  // exchanged before the directory part was joined
            break;
        default:
            NormaliseOtherName(record.name.data());
            break;
    }
    record.unixTime =
        record.level == 2 ? SignExtend32(record.timeStamp) : DosTimeToUnix(record.timeStamp);
}

void FinishName(HeaderParts& parts, LHAHeader& record) {
    if (record.osId == 'm') ExchangeMacintoshSeparators(record.name);
    if (record.level < 2) ReplaceFfSeparators(record.name);
    JoinDirectory(parts.directory, record);
    ConvertByOs(record);
}

// The level-0 UNIX extension laid into a level-1 header, as this component's earlier
// versions wrote it: the minor version, Unix time, mode and user id after the OS id. The
// group id stood where the first extended header's size goes, so it was 0 whenever the
// header was read this way (a header with a 0x51 extended header gives both ids again).
constexpr int32_t kLevel1UnixExtensionBytes = 9;

void ReadLevelOneUnixExtension(const HeaderBytes& h, uint32_t at, LHAHeader& record) {
    record.unixExtensionVersion = h.Get8(at);
    record.unixTime = SignExtend32(h.Get32(at + 1));
    record.unixPermissions = h.Get16(at + 5);
    record.unixUserId = h.Get16(at + 7);
    record.unixFields = kUnixTimeField | kUnixModeField | kUnixIdsField;
}

// PMarc's identifiers, "-pm" and one more character.
bool IsPmarcMethod(const char* methodId) {
    return methodId[0] == '-' && ToLower(methodId[1]) == 'p' && ToLower(methodId[2]) == 'm';
}

// Levels 0 and 1; the buffer holds offsets 0 to 20.
bool ReadLevelZeroOrOne(MemoryFile& source, HeaderParts& parts, LHAHeader& record) {
    HeaderBytes& h = parts.bytes;
    const uint32_t length = h.Get8(0);
    if (!h.Append(source, length + 2 - h.Size())) return false;
    if (h.ByteSum(length) != h.Get8(1)) return false;
    ReadCommonFields(h, record);
    // A 20-byte header holds no more than an empty name; it has always been read as
    // level 0, whatever its level byte says.
    if (length == kMinLength) record.level = 0;

    const uint32_t nameLength = h.Get8(21);
    const int32_t afterName = static_cast<int32_t>(length) - static_cast<int32_t>(nameLength);
    if (record.level == 0) {
        int32_t rest = afterName - 22;  // bytes after the CRC
        if (rest < -2 || rest == -1) return false;
        record.name = h.Text(22, nameLength);
        if (rest >= 0) {
            record.crcPresent = 1;
            record.crc = h.Get16(22 + nameLength);
            if (rest >= 1 && IsPmarcMethod(record.methodId)) {
                // PMarc writes no OS id: what follows its CRC is a text comment, whose
                // first byte must not be taken for one (a 'U' would make the rest a Unix
                // extension).
                record.comment = h.Text(24 + nameLength, static_cast<uint32_t>(rest));
                rest = 0;
            } else if (rest >= 1) {
                record.osId = h.Get8(24 + nameLength);
                --rest;
            }
        }
        if (record.osId == 'U') {
            if (rest < 11) {
                record.osId = 0;
            } else {
                const uint32_t at = 25 + nameLength;
                record.unixExtensionVersion = h.Get8(at);
                record.unixTime = SignExtend32(h.Get32(at + 1));
                record.unixPermissions = h.Get16(at + 5);
                record.unixUserId = h.Get16(at + 7);
                record.unixGroupId = h.Get16(at + 9);
                record.unixFields = kUnixTimeField | kUnixModeField | kUnixIdsField;
                // A UNIX name and time are kept as stored, but for the 0xFF separators.
                ReplaceFfSeparators(record.name);
                record.headerSize = static_cast<uint8_t>(length);
                return true;
            }
        }
    } else {
        if (afterName - 25 < 0) return false;
        record.name = h.Text(22, nameLength);
        record.crcPresent = 1;
        record.crc = h.Get16(22 + nameLength);
        record.osId = h.Get8(24 + nameLength);
        if (record.osId == 'U' && afterName - 25 >= kLevel1UnixExtensionBytes)
            ReadLevelOneUnixExtension(h, 25 + nameLength, record);
        uint64_t extendedBytes = 0;
        if (!ReadExtendedHeaders(source, parts, record, length, 2, 0, extendedBytes)) return false;
        // The stored packed size counts the extended headers; the record's does not. One
        // smaller than they are wraps around in 32 bits, as it always has: the member then
        // claims nearly 4 GiB, more than any input holds.
        if (record.packedSize >= extendedBytes)
            record.packedSize -= extendedBytes;
        else
            record.packedSize = (record.packedSize - extendedBytes) & UINT32_MAX;
        record.headerSize = static_cast<uint8_t>(length + extendedBytes);
        FinishName(parts, record);
        return true;
    }
    record.headerSize = static_cast<uint8_t>(length);
    FinishName(parts, record);
    return true;
}

// Whether a level-2 or level-3 header's own CRC, if it carries one, holds over its total
// length. An OS-9/68k length leaves out the two length bytes; whether its writer took the
// CRC over the length it wrote or over the whole header, either is taken.
bool HeaderCrcHolds(HeaderParts& parts, uint64_t total, bool os9) {
    if (parts.headerCrcAt == 0) return true;
    HeaderBytes& h = parts.bytes;
    const uint16_t stored = h.Get16(parts.headerCrcAt);
    if (h.CrcWithFieldZero(total, parts.headerCrcAt) == stored) return true;
    return os9 && h.CrcWithFieldZero(total - 2, parts.headerCrcAt) == stored;
}

// Levels 2 and 3 (a level-3 record is a level-2 record from here on); the buffer holds
// offsets 0 to 20, and a level-2 total length of at least 21.
bool ReadLevelTwoOrThree(MemoryFile& source, HeaderParts& parts, LHAHeader& record, bool three) {
    HeaderBytes& h = parts.bytes;
    uint64_t total;
    uint32_t width;
    bool os9 = false;
    if (three) {
        if (!h.Append(source, kLevel3FixedBytes - h.Size())) return false;
        total = h.Get32(24);
        width = 4;
        if (total < kLevel3FixedBytes) return false;
        if (!h.Append(source, total - h.Size())) return false;
    } else {
        total = h.Get16(0);
        width = 2;
        if (!h.Append(source, total - h.Size())) return false;
        if (h.Get8(23) == 'K') {
            // OS-9/68k leaves the two bytes of the length itself out of the length.
            if (!h.Append(source, 2)) return false;
            total += 2;
            os9 = true;
        }
    }

    ReadCommonFields(h, record);
    record.level = 2;
    // The base header's time stamp is Unix seconds: every level-2 header carries one.
    record.unixTime = SignExtend32(record.timeStamp);
    record.unixFields = kUnixTimeField;
    record.crcPresent = 1;
    record.crc = h.Get16(21);
    record.osId = h.Get8(23);
    uint64_t extendedBytes = 0;
    const uint64_t firstSizeField = three ? 28 : 24;
    if (!ReadExtendedHeaders(source, parts, record, firstSizeField, width, total, extendedBytes))
        return false;
    if (!HeaderCrcHolds(parts, total, os9)) return false;
    record.headerSize = h.Get8(0);
    FinishName(parts, record);
    return true;
}

// LHa for UNIX stores a symbolic link as a -lhd- member named "path|target", at every
// level (the target's folders may reach into the directory header). The name is split at
// its first '|' unless the header says the member is something else: a mode that is not
// a link's, or nothing after the '|' (a folder whose name holds one).
void SplitLinkTarget(LHAHeader& record) {
    if (std::memcmp(record.methodId, "-lhd-", 5) != 0) return;
    constexpr uint16_t kFileTypeBits = 0xF000, kLinkType = 0xA000;
    if ((record.unixFields & kUnixModeField) &&
        (record.unixPermissions & kFileTypeBits) != kLinkType)
        return;
    const size_t bar = record.name.find('|');
    if (bar == std::string::npos || bar + 1 == record.name.size()) return;
    record.linkTarget = record.name.substr(bar + 1);
    record.name.resize(bar);
}

}  // namespace

bool ReadHeader(MemoryFile& source, LHAHeader& record) {
    record = LHAHeader{};
    HeaderParts parts;
    HeaderBytes& h = parts.bytes;

    if (!h.Append(source, 1)) return false;
    const uint32_t first = h.Get8(0);
    if (first == 0) {
        record.headerSize = kEndOfArchiveMark;
        return false;
    }
    // Offsets 0 to 20 are the same in every layout and end with the level byte.
    if (!h.Append(source, kLevelOffset)) return false;
    if (!h.HasMethodShape()) return false;
    const uint8_t level = h.Get8(kLevelOffset);
    bool read;
    if (level == 3 && h.Get16(0) == kLevel3WordSize) {
        read = ReadLevelTwoOrThree(source, parts, record, true);
    } else if (level == 2 && h.Get16(0) >= kLevel2MinBytes) {
        read = ReadLevelTwoOrThree(source, parts, record, false);
    } else {
        // A 20-byte level-0 header holds no more than an empty name; it has always been
        // read as level 0, whatever its level byte says.
        if (first < kMinLength) return false;
        if (first > kMinLength && level > 1) return false;
        read = ReadLevelZeroOrOne(source, parts, record);
    }
    if (read) {
        SplitLinkTarget(record);
        record.readFromHeader = 1;
    }
    return read;
}

int64_t DosTimeToUnix(uint32_t dosTime) {
    if (dosTime == 0) return 0;
    // Months 0 and 13 to 15 are not in the calendar; they count as if at the year's start.
    static constexpr uint32_t kDaysBeforeMonth[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                                      212, 243, 273, 304, 334, 0,   0,   0};
    const uint32_t seconds = (dosTime & 0x1F) * 2;
    const uint32_t minute = (dosTime >> 5) & 0x3F;
    const uint32_t hour = (dosTime >> 11) & 0x1F;
    const uint32_t day = (dosTime >> 16) & 0x1F;
    const uint32_t month = (dosTime >> 21) & 0x0F;
    const uint32_t year = ((dosTime >> 25) & 0x7F) + 1980;

    // 32-bit arithmetic with wrap-around, as stamps have always been converted.
    uint32_t days = (year - 1970) * 365 + (year - 1969) / 4 + kDaysBeforeMonth[month] + day - 1;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (leap && month >= 3) days += 1;
    const uint32_t result = ((days * 24 + hour) * 60 + minute) * 60 + seconds;
    return static_cast<int32_t>(result);
}

void ReplaceSeparators(char* name, char replacement) {
    ForEachSingleByteCharacter(name, [replacement](char& c) {
        if (c == '/' || c == '\\' || static_cast<uint8_t>(c) == 0xFF) c = replacement;
    });
}

void NormaliseMsDosName(char* name) {
    ForEachSingleByteCharacter(name, [](char& c) { c = c == '\\' ? '/' : ToLower(c); });
}

void NormaliseOtherName(char* name) {
    bool hasLower = false;
    ForEachSingleByteCharacter(name, [&hasLower](char& c) { hasLower = hasLower || IsLower(c); });
    ForEachSingleByteCharacter(name, [hasLower](char& c) {
        if (c == '\\')
            c = '/';
        else if (!hasLower)
            c = ToLower(c);
    });
}

}  // namespace corvane
