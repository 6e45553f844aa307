// LHAHeader: the in-memory record of one member header, a value copied whole into every
// file entry. Names are narrow strings in the archive's own encoding, components
// separated by '/' once read. A name is as long as its header makes it (a level-2 header
// carries up to 64 KiB of name and directory), so it is held in a std::string that costs
// only its own length; name.c_str() is the NUL-terminated form.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct LHAHeader {
    uint8_t headerSize;  // the first byte as read; 0xFF after a read that met the end mark
    char methodId[6];    // e.g. "-lh5-", NUL-terminated
    // Packed bytes that follow the header, and the unpacked size: 32-bit fields in the base
    // header, 64-bit ones in an extended header 0x42 where a member needs them.
    uint64_t packedSize;
    uint64_t originalSize;
    uint32_t timeStamp;  // MS-DOS date-time (levels 0, 1) or Unix seconds (level 2)
    uint8_t attribute;   // MS-DOS attribute byte
    uint8_t level;       // 0, 1 or 2; a level-3 header is read as a level-2 record
    std::string name;    // never holds a NUL: a stored name ends at its first NUL byte
    uint16_t crc;        // CRC-16/ARC of the unpacked member
    uint8_t crcPresent;  // only a level-0 header may lack the CRC
    uint8_t osId;        // 'U', 'M', 'H', 'm', any other byte, or 0 when absent
    uint8_t unixExtensionVersion;
    int64_t unixTime;  // seconds since 1970-01-01, no time-zone adjustment
    uint16_t unixPermissions;
    uint16_t unixUserId;
    uint16_t unixGroupId;
    std::string comment;  // PMarc's memorandum: the level-0 bytes after the CRC of a -pm?- member
    // Which of the Unix fields above the header really carried (kUnix* bits): a field
    // it did not carry holds the reader's default and reads as absent through the objects.
    //   kUnixTimeField  a 0x54 extended header, or the UNIX extension of a level-0 header
    //                   (also as earlier versions laid it into a level-1 header); every
    //                   level-2 record, whose base time stamp is Unix seconds
    //   kUnixModeField, kUnixIdsField   0x50 and 0x51, or that UNIX extension (which
    //                   carries time, mode and both ids together)
    //   kUnixUserNameField, kUnixGroupNameField   0x53 and 0x52
    // The reader takes Unix fields only from a header of OS id 'U'. The writer writes at
    // levels 1 and 2 the extended headers whose bits are set and no others (0x54 at level
    // 2 only under 'U'); a level-0 header under 'U' always has the whole extension.
    uint8_t unixFields;
    std::string userName;   // extended header 0x53 (the owner's name), as stored
    std::string groupName;  // extended header 0x52, as stored
    // A symbolic link is a -lhd- member stored as "path|target": the reader keeps the path
    // in name and the target here, and the writer joins them again. Empty for any other.
    std::string linkTarget;
    // 1 when ReadHeader filled the record; 0 in a new entry's, whose OS id 0 means none was
    // ever given (the writer then writes the component's own, 'U').
    uint8_t readFromHeader;
};

inline constexpr uint8_t kUnixTimeField = 1;
inline constexpr uint8_t kUnixModeField = 2;
inline constexpr uint8_t kUnixIdsField = 4;
inline constexpr uint8_t kUnixUserNameField = 8;
inline constexpr uint8_t kUnixGroupNameField = 16;

inline constexpr uint8_t kEndOfArchiveMark = 0xFF;

}  // namespace corvane
