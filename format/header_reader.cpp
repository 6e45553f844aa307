// The header reader. A header is read into headerBuffer at its own offsets (byte 0 is the
// length byte), so the layouts below index the buffer exactly as the format lays the
// bytes out. Levels 0 and 1 carry a length byte L and occupy L + 2 bytes before any
// extended header; level 2 carries a 16-bit total length T that includes its extended
// headers. Every extended header is announced by the 16-bit size field before it and
// ends with the size field of the next one (0 = no more).
//
// The base region of the buffer is cleared before each read, so bytes a short header
// does not supply read as 0 instead of as an earlier member's bytes. Names that would
// not fit the record's 256-byte field are cut to 255 bytes; nothing is ever written
// outside the name field or the directory buffer.
//
// The name rules step through whole characters of the calling thread's code page. In a
// double-byte code page such as 932 the second byte of a character can be 0x5C or an
// ASCII letter (0x95 0x5C is one kanji); it belongs to that character and is neither a
// separator nor a letter. In single-byte code pages and UTF-8 every ASCII byte is a
// character of its own, so there the rules work byte by byte.
#include "format/header_reader.h"

#include <cstring>
#include <string>

#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint32_t kHeaderBufferBytes = 4096;
constexpr uint32_t kDirectoryBytes = 1024;
constexpr uint32_t kBaseRegionBytes = 512;  // covers the base header and its longest name

constexpr uint32_t kMinLength = 10;
constexpr uint32_t kMaxLength = 100;

// Process-wide, like the rest of the engine: one header read or write at a time.
uint8_t headerBuffer[kHeaderBufferBytes];
char directoryBuffer[kDirectoryBytes];

uint16_t Get16(uint32_t at) {
    return static_cast<uint16_t>(headerBuffer[at] | headerBuffer[at + 1] << 8);
}

uint32_t Get32(uint32_t at) {
    return static_cast<uint32_t>(headerBuffer[at]) |
           static_cast<uint32_t>(headerBuffer[at + 1]) << 8 |
           static_cast<uint32_t>(headerBuffer[at + 2]) << 16 |
           static_cast<uint32_t>(headerBuffer[at + 3]) << 24;
}

int64_t SignExtend32(uint32_t value) {
    return static_cast<int32_t>(value);
}

// Copies count bytes of the buffer into a NUL-terminated field of capacity bytes,
// cutting what does not fit.
void CopyField(char* field, uint32_t capacity, uint32_t from, uint32_t count) {
    if (count > capacity - 1) count = capacity - 1;
    std::memcpy(field, headerBuffer + from, count);
    field[count] = '\0';
}

constexpr uint32_t kNameBytes = 256;

// The name field as stored, up to its first NUL and cut to 255 bytes.
void CopyName(std::string& name, uint32_t from, uint32_t count) {
    char field[kNameBytes];
    CopyField(field, kNameBytes, from, count);
    name = field;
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

// Applies one extended header whose type byte is at `at` and whose data has dataBytes
// bytes. Fields shorter than their content are ignored.
void ApplyExtendedHeader(LHAHeader& record, uint32_t at, uint32_t dataBytes) {
    const uint8_t type = headerBuffer[at];
    const uint32_t data = at + 1;
    const uint8_t os = record.osId;
    switch (type) {
        case 0x01:
            CopyName(record.name, data, dataBytes);
            break;
        case 0x02:
            CopyField(directoryBuffer, kDirectoryBytes, data, dataBytes);
            ReplaceSeparators(directoryBuffer, '/');
            break;
        case 0x40:
            if ((os == 'M' || os == 'H' || os == 0) && dataBytes >= 2)
                record.attribute = headerBuffer[data];
            break;
        case 0x50:
            if (os == 'U' && dataBytes >= 2) record.unixPermissions = Get16(data);
            break;
        case 0x51:
            if (os == 'U' && dataBytes >= 4) {
                record.unixGroupId = Get16(data);
                record.unixUserId = Get16(data + 2);
            }
            break;
        case 0x54:
            if (os == 'U' && dataBytes >= 4) record.unixTime = SignExtend32(Get32(data));
            break;
        default:
            break;  // checksums, comments, OS/2 attributes and the rest are not needed
    }
}

// Walks the extended headers from the size field at sizeField. Level 1 reads each one
// from the source; level 2 already holds them all within its total length.
// Returns false on a bad extended header; extendedBytes receives their total size.
bool ReadExtendedHeaders(MemoryFile& source, LHAHeader& record, uint32_t sizeField,
                         uint32_t totalLength, uint32_t& extendedBytes) {
    extendedBytes = 0;
    for (uint32_t size = Get16(sizeField); size != 0; size = Get16(sizeField)) {
        if (size < 3) return false;
        const uint32_t start = sizeField + 2;
        if (record.level == 1) {
            if (start + size > kHeaderBufferBytes) return false;
            if (source.Read(headerBuffer + start, size) != size) return false;
        } else if (start + size > totalLength) {
            return false;
        }
        ApplyExtendedHeader(record, start, size - 3);
        extendedBytes += size;
        sizeField += size;  // the next size field ends this extended header
    }
    return true;
}

// A Macintosh name uses ':' between folders and may hold '/' inside a file name, so the
// two are exchanged. Only the name as stored is exchanged: a directory header's
// separators are already '/'. Neither byte can be the second byte of a character.
void ExchangeMacintoshSeparators(char* name) {
    for (char* p = name; *p != '\0'; ++p) {
        if (*p == ':')
            *p = '/';
        else if (*p == '/')
            *p = ':';
    }
}

// Puts the directory part in front of the name, with a '/' between them unless the
// directory part already ends in one (Amiga LhA writes its last folder without a
// separator). The whole is cut to the name field.
void JoinDirectory(LHAHeader& record) {
    const size_t directoryLength = std::strlen(directoryBuffer);
    if (directoryLength == 0) return;
    constexpr size_t kRoom = kNameBytes - 1;
    std::string joined(directoryBuffer, directoryLength < kRoom ? directoryLength : kRoom);
    if (directoryBuffer[directoryLength - 1] != '/' && joined.size() < kRoom) joined += '/';
    joined.append(record.name, 0, kRoom - joined.size());
    record.name = std::move(joined);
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

}  // namespace

bool ReadHeader(MemoryFile& source, LHAHeader& record) {
    record = LHAHeader{};
    std::memset(headerBuffer, 0, kBaseRegionBytes);
    directoryBuffer[0] = '\0';

    if (source.Read(headerBuffer, 1) != 1) return false;
    const uint32_t length = headerBuffer[0];
    if (length == 0) {
        record.headerSize = kEndOfArchiveMark;
        return false;
    }
    if (length < kMinLength || length > kMaxLength) return false;
    if (source.Read(headerBuffer + 1, length - 1) != length - 1) return false;

    const uint8_t level = headerBuffer[20];
    if (level != 2 && source.Read(headerBuffer + length, 2) != 2) return false;
    if (level >= 3) return false;
    if (level == 2 && headerBuffer[1] != 0) return false;  // total length of 256 or more

    record.headerSize = static_cast<uint8_t>(length);
    std::memcpy(record.methodId, headerBuffer + 2, 5);
    record.packedSize = Get32(7);
    record.originalSize = Get32(11);
    record.timeStamp = Get32(15);
    record.attribute = headerBuffer[19];
    record.level = level;

    uint32_t nameLength = 0;
    if (level < 2) {
        nameLength = headerBuffer[21];
        CopyName(record.name, 22, nameLength);
    } else {
        record.unixTime = SignExtend32(record.timeStamp);
    }
    record.unixPermissions = 0x81B6;

    const int32_t afterName = static_cast<int32_t>(length) - static_cast<int32_t>(nameLength);
    if (level == 0) {
        int32_t rest = afterName - 22;  // bytes after the CRC
        if (rest == -2) {
            record.crcPresent = 0;
            record.osId = 0;
        } else if (rest < 0) {
            return false;
        } else {
            record.crcPresent = 1;
            record.crc = Get16(22 + nameLength);
            if (rest >= 1) {
                record.osId = headerBuffer[24 + nameLength];
                --rest;
            }
        }
        if (record.osId == 'U') {
            if (rest < 11) {
                record.osId = 0;
            } else {
                const uint32_t at = 25 + nameLength;
                record.unixExtensionVersion = headerBuffer[at];
                record.unixTime = SignExtend32(Get32(at + 1));
                record.unixPermissions = Get16(at + 5);
                record.unixUserId = Get16(at + 7);
                record.unixGroupId = Get16(at + 9);
                return true;  // a UNIX name and time are kept exactly as stored
            }
        }
    } else {
        uint32_t sizeField;
        if (level == 1) {
            if (afterName - 25 < 0) return false;
            record.crcPresent = 1;
            record.crc = Get16(22 + nameLength);
            record.osId = headerBuffer[24 + nameLength];
            sizeField = length;
        } else {
            record.crcPresent = 1;
            record.crc = Get16(21);
            record.osId = headerBuffer[23];
            sizeField = 24;
        }
        uint32_t extendedBytes = 0;
        if (!ReadExtendedHeaders(source, record, sizeField, length, extendedBytes)) return false;
        if (level == 1 && extendedBytes != 0) {
            record.packedSize -= extendedBytes;
            record.headerSize = static_cast<uint8_t>(record.headerSize + extendedBytes);
        }
    }

    if (record.osId == 'm') ExchangeMacintoshSeparators(record.name.data());
    JoinDirectory(record);
    ConvertByOs(record);
    return true;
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
