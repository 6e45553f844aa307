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
#include "format/header_reader.h"

#include <cstring>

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

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Applies one extended header whose type byte is at `at` and whose data has dataBytes
// bytes. Fields shorter than their content are ignored.
void ApplyExtendedHeader(LHAHeader& record, uint32_t at, uint32_t dataBytes) {
    const uint8_t type = headerBuffer[at];
    const uint32_t data = at + 1;
    const uint8_t os = record.osId;
    switch (type) {
        case 0x01:
            CopyField(record.name, kNameBytes, data, dataBytes);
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

// The name and time conversions by operating system.
void ConvertByOs(LHAHeader& record) {
    switch (record.osId) {
        case 'U':
            return;
        case 'M':
            NormaliseMsDosName(record.name);
            break;
        case 'H':
            break;
        case 'm':
            for (char* p = record.name; *p != '\0'; ++p) {
                if (*p == ':')
                    *p = '/';
                else if (*p == '/')
                    *p = ':';
            }
            break;
        default:
            NormaliseOtherName(record.name);
            break;
    }
    record.unixTime =
        record.level == 2 ? SignExtend32(record.timeStamp) : DosTimeToUnix(record.timeStamp);
}

// Puts the directory part in front of the name, cutting the whole to the name field.
void PrependDirectory(LHAHeader& record) {
    const size_t directoryLength = std::strlen(directoryBuffer);
    if (directoryLength == 0) return;
    char joined[kNameBytes];
    const size_t head = directoryLength < kNameBytes - 1 ? directoryLength : kNameBytes - 1;
    std::memcpy(joined, directoryBuffer, head);
    const size_t room = kNameBytes - 1 - head;
    size_t tail = std::strlen(record.name);
    if (tail > room) tail = room;
    std::memcpy(joined + head, record.name, tail);
    joined[head + tail] = '\0';
    std::memcpy(record.name, joined, head + tail + 1);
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
        CopyField(record.name, kNameBytes, 22, nameLength);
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

    PrependDirectory(record);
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
    for (char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || static_cast<uint8_t>(*p) == 0xFF) *p = replacement;
    }
}

void NormaliseMsDosName(char* name) {
    for (char* p = name; *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
        else if (IsUpper(*p))
            *p = static_cast<char>(*p - 'A' + 'a');
    }
}

void NormaliseOtherName(char* name) {
    bool hasLower = false;
    for (const char* p = name; *p != '\0'; ++p) hasLower = hasLower || IsLower(*p);
    for (char* p = name; *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
        else if (!hasLower && IsUpper(*p))
            *p = static_cast<char>(*p - 'A' + 'a');
    }
}

}  // namespace corvane
