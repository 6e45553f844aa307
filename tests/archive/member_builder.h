// Builds small archives of stored members for tests, e.g.
//   ArchiveOf({StoredMember("a.txt", "hello"), StoredMember("b.txt", "")}, /*endByte=*/true)
#pragma once

#include <string>
#include <vector>

#include "format/header_builder.h"
#include "support/corpus.h"

namespace corvane::test {

// CRC-16/ARC computed bit by bit, independently of the component's table.
inline uint16_t ReferenceCrc16(const Bytes& bytes) {
    uint16_t crc = 0;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A level-0 "-lh0-" member: header and data, with the data's CRC.
inline Bytes StoredMember(const std::string& name, const std::string& content,
                          uint32_t stamp = 0x28210000) {
    const Bytes data = BytesOf(content);
    Bytes member = HeaderBuilder::Level0(name)
                       .Method("-lh0-")
                       .Packed(static_cast<uint32_t>(data.size()))
                       .Original(static_cast<uint32_t>(data.size()))
                       .Stamp(stamp)
                       .Crc(ReferenceCrc16(data))
                       .Os('U')
                       .OsExtension(Bytes(11, 0))
                       .Build();
    member.insert(member.end(), data.begin(), data.end());
    return member;
}

inline Bytes ArchiveOf(const std::vector<Bytes>& members, bool endByte = true) {
    Bytes archive;
    for (const Bytes& m : members) archive.insert(archive.end(), m.begin(), m.end());
    if (endByte) archive.push_back(0);
    return archive;
}

}  // namespace corvane::test
