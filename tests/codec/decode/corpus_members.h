// The members of the corpus archives, as the decoder tests need them: header, packed
// bytes as far as the archive holds them, and where they came from. Also the one way
// these tests unpack a member: through DecodeMember, the way the file entry does it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/decode/test_context.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/header_reader.h"
#include "format/member_method.h"
#include "support/corpus.h"

namespace corvane::test {

struct CorpusMember {
    std::string archive;  // relative to the corpus directory
    LHAHeader header;
    Bytes packed;  // at most header.packedSize bytes: what the archive holds
    // The method whose decoder reads the member, as the file entry picks it.
    int32_t Method() const { return MemberMethod(header); }
    // The method number only for identifiers in the table: -1 for others (-pm3-, say), which
    // LookUpMethod would take as stored.
    int32_t KnownMethod() const {
        const int32_t m = LookUpMethod(header.methodId);
        for (int i = 0; i < 6; ++i) {
            const char c = header.methodId[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            if (lower != methodTable[m].id[i]) return -1;
            if (c == '\0') break;
        }
        return Method();
    }
};

// Offset of the first member header: 0 for a plain archive, behind the program stub for
// a self-extracting one (a "-l??-" or "-pm?-" identifier at offset 2 and a header that
// reads).
inline size_t FirstHeaderOffset(const Bytes& bytes) {
    for (size_t at = 0; at + 22 <= bytes.size(); ++at) {
        const bool pmarc = bytes[at + 3] == 'p' && bytes[at + 4] == 'm';
        if (bytes[at + 2] != '-' || (bytes[at + 3] != 'l' && !pmarc) || bytes[at + 6] != '-')
            continue;
        MemoryFile file;
        file.Write(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at));
        file.SeekToStart();
        LHAHeader header{};
        if (ReadHeader(file, header)) return at;
    }
    return bytes.size();
}

// Every member of one archive, walked as the archive scan does: until a header fails
// (the end mark included) or 8 or fewer bytes remain.
inline std::vector<CorpusMember> ArchiveMembers(const std::string& relative) {
    const Bytes bytes = ReadFileBytes(CorpusPath(relative));
    const size_t start = FirstHeaderOffset(bytes);
    std::vector<CorpusMember> members;
    if (start >= bytes.size()) return members;
    MemoryFile file;
    file.Write(bytes.data() + start, static_cast<uint32_t>(bytes.size() - start));
    file.SeekToStart();
    while (file.GetLength() - file.GetPosition() > 8) {
        CorpusMember m{relative, {}, {}};
        if (!ReadHeader(file, m.header)) break;
        const uint64_t left = file.GetLength() - file.GetPosition();
        m.packed.resize(static_cast<size_t>(std::min<uint64_t>(left, m.header.packedSize)));
        file.Read(m.packed.data(), static_cast<uint32_t>(m.packed.size()));
        members.push_back(std::move(m));
    }
    return members;
}

// The archives of the corpus: every file but the README and jlha-1's original files.
inline std::vector<std::string> CorpusArchives() {
    std::vector<std::string> archives;
    for (const std::string& f : CorpusFiles()) {
        if (f == "README.md" || f.rfind("jlha-1/files/", 0) == 0) continue;
        archives.push_back(f);
    }
    return archives;
}

// Every member of every corpus archive, read once per test program.
inline const std::vector<CorpusMember>& AllCorpusMembers() {
    static const std::vector<CorpusMember> all = [] {
        std::vector<CorpusMember> members;
        for (const std::string& archive : CorpusArchives()) {
            for (CorpusMember& m : ArchiveMembers(archive)) members.push_back(std::move(m));
        }
        return members;
    }();
    return all;
}

inline std::vector<CorpusMember> CorpusMembersOf(const std::vector<int32_t>& methods) {
    std::vector<CorpusMember> found;
    for (const CorpusMember& m : AllCorpusMembers()) {
        if (std::find(methods.begin(), methods.end(), m.KnownMethod()) != methods.end())
            found.push_back(m);
    }
    return found;
}

struct Unpacked {
    Bytes bytes;  // the output: originalSize bytes (none for a directory)
    uint16_t crc;
    bool damaged;  // the stream ran past its packed bytes; bytes and crc mean nothing
};

// Unpacks like the file entry: the packed bytes the archive lacks read as zeros.
inline Unpacked UnpackBytes(int32_t method, const Bytes& packed, uint64_t packedSize,
                            uint64_t wholeSize) {
    const uint32_t originalSize = static_cast<uint32_t>(wholeSize);
    PrepareCrc16Table();
    test::Engine().runningCrc =
        0x7777;  // whatever an earlier call left, the result is the member's own
    Unpacked u;
    u.bytes.assign(method == kMethodLhd ? 0 : originalSize, 0xEE);
    u.crc = 0;
    u.damaged =
        DecodeMember(ThreadEngineContext(),
                     {packed.data(), static_cast<uint32_t>(packed.size()),
                      static_cast<uint32_t>(packedSize)},
                     u.bytes.data(), originalSize, method, u.crc) == DecodeOutcome::kDamaged;
    return u;
}

inline Unpacked Unpack(const CorpusMember& m) {
    return UnpackBytes(m.Method(), m.packed, m.header.packedSize, m.header.originalSize);
}

// The original of a jlha-1 member, kept in jlha-1/files/ under the member's name.
inline Bytes Jlha1Original(const CorpusMember& m) {
    return ReadFileBytes(CorpusPath(std::string("jlha-1/files/") + m.header.name));
}

// Every member of the methods decodes to its header's CRC-16, and to the original
// bytes where the corpus keeps them. Damaged archives (regression/truncated.lzh) are
// left to their own test. Returns how many members were checked.
inline size_t ExpectCorpusMembersDecode(const std::vector<int32_t>& methods) {
    size_t checked = 0;
    for (const CorpusMember& m : CorpusMembersOf(methods)) {
        if (m.archive == "regression/truncated.lzh") continue;
        SCOPED_TRACE(m.archive + ": " + m.header.name + " " + m.header.methodId);
        EXPECT_EQ(m.packed.size(), m.header.packedSize);
        const Unpacked u = Unpack(m);
        EXPECT_FALSE(u.damaged);
        EXPECT_EQ(u.crc, m.header.crc);
        if (m.archive.rfind("jlha-1/", 0) == 0) {
            const Bytes original = Jlha1Original(m);
            EXPECT_TRUE(u.bytes == original) << "bytes differ from the original";
        }
        ++checked;
    }
    return checked;
}

}  // namespace corvane::test
