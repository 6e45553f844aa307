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

// A "-lh0-" member under the given header (its sizes and CRC are filled in), e.g.
//   StoredMember(HeaderBuilder::Level1("hello.txt").Os('A').Extended(0x02, "dir"), "hi")
inline Bytes StoredMember(HeaderBuilder header, const std::string& content) {
    const Bytes data = BytesOf(content);
    Bytes member = header.Method("-lh0-")
                       .Packed(static_cast<uint32_t>(data.size()))
                       .Original(static_cast<uint32_t>(data.size()))
                       .Crc(ReferenceCrc16(data))
                       .Build();
    member.insert(member.end(), data.begin(), data.end());
    return member;
}

// A level-0 "-lh0-" member with a UNIX extension, so its name is kept exactly as given.
inline Bytes StoredMember(const std::string& name, const std::string& content,
                          uint32_t stamp = 0x28210000) {
    return StoredMember(HeaderBuilder::Level0(name).Stamp(stamp).Os('U').OsExtension(Bytes(11, 0)),
                        content);
}

inline Bytes ArchiveOf(const std::vector<Bytes>& members, bool endByte = true) {
    Bytes archive;
    for (const Bytes& m : members) archive.insert(archive.end(), m.begin(), m.end());
    if (endByte) archive.push_back(0);
    return archive;
}

}  // namespace corvane::test
