// Writes the fuzz target's seed archives for the header forms the corpus lacks: level-3
// headers, OS-9/68k level-2 headers, long headers and names, 0xFF separators, and -lh7-
// behind a level-3 header (its packed data taken from the corpus's level-2 member); small
// archives of PMarc's, UNLHA32's and LHARK's methods and a PMarc comment; and member seeds
// (*.member, the target's odd path: method, original size, packed data) of each of those
// methods, from the corpus and from hand-made streams.
//   seed_archives OUTPUT_DIR CORPUS_DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "archive/member_builder.h"
#include "format/codec_driver.h"
#include "format/header_builder.h"
#include "format/header_reader.h"
#include "format/member_method.h"
#include "format/memory_file.h"

using namespace corvane;
using namespace corvane::test;

namespace {

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first member of a level-2 -lh7- archive again, behind a level-3 header.
Bytes Lh7AtLevelThree(const std::string& corpus) {
    const Bytes level2 = ReadWhole(corpus + "/lha_unix114i/h2_lh7.lzh");
    MemoryFile file;
    file.Write(level2.data(), static_cast<uint32_t>(level2.size()));
    file.SeekToStart();
    LHAHeader header;
    if (!ReadHeader(file, header)) return {};
    const size_t at = static_cast<size_t>(file.GetPosition());
    if (at + header.packedSize > level2.size()) return {};
    Bytes member = HeaderBuilder::Level3()
                       .Method("-lh7-")
                       .Os('U')
                       .Packed(header.packedSize)
                       .Original(header.originalSize)
                       .Crc(header.crc)
                       .Extended(0x01, header.name)
                       .Build();
    member.insert(member.end(), level2.begin() + static_cast<long>(at),
                  level2.begin() + static_cast<long>(at + header.packedSize));
    return ArchiveOf({member});
}

// The packed data of the archive's first member, its original size and its method
// number as the file entry picks it; empty when it cannot be read.
struct FirstMember {
    Bytes packed;
    uint32_t originalSize = 0;
    int32_t method = 0;
};

FirstMember FirstMemberOf(const std::string& path) {
    const Bytes bytes = ReadWhole(path);
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    LHAHeader header;
    FirstMember m;
    if (!ReadHeader(file, header)) return m;
    const size_t at = static_cast<size_t>(file.GetPosition());
    if (at + header.packedSize > bytes.size()) return m;
    m.packed.assign(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + header.packedSize));
    m.originalSize = header.originalSize;
    m.method = MemberMethod(header);
    return m;
}

// A seed of the target's member path: an odd first byte, the method, a 16-bit original
// size, the packed data.
Bytes MemberSeed(int32_t method, uint32_t originalSize, const Bytes& packed) {
    Bytes seed = {1, static_cast<uint8_t>(method), static_cast<uint8_t>(originalSize),
                  static_cast<uint8_t>(originalSize >> 8)};
    seed.insert(seed.end(), packed.begin(), packed.end());
    return seed;
}

// One member of the given method and sizes behind a level-1 header (LHARK's OS id for
// -lh7-, so that it gets LHARK's decoder).
Bytes ArchiveOfPacked(const char* method, const char* name, uint32_t originalSize, uint16_t crc,
                      const Bytes& packed, uint8_t os = 'M') {
    Bytes member = HeaderBuilder::Level1(name)
                       .Method(method)
                       .Os(static_cast<char>(os))
                       .Packed(static_cast<uint32_t>(packed.size()))
                       .Original(originalSize)
                       .Crc(crc)
                       .Build();
    member.insert(member.end(), packed.begin(), packed.end());
    return ArchiveOf({member});
}

const Bytes kPm1Example = {0xEE, 0xC3, 0x8B, 0x1F, 0x61, 0x00};
const Bytes kPm2Example = {0xEC, 0xA8, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x10,
                           0x31, 0x90, 0x3E, 0x8B, 0xC9, 0x3A, 0x15, 0x95, 0x83, 0xF2, 0x00};
const Bytes kLhxExample = {0x00, 0x02, 0x20, 0x04, 0x30, 0x10, 0xB6, 0x55, 0x41, 0x34, 0x00, 0x05};
const Bytes kLharkExample = {0x00, 0x04, 0x28, 0x05, 0x30, 0x91,
                             0x37, 0x92, 0x10, 0x02, 0x1B, 0x80};

// A PMarc member whose comment starts as a Unix extension would.
Bytes PmarcComment() {
    const std::string comment = "Unix-looking comment text";
    Bytes member = HeaderBuilder::Level0("HELLO.TXT")
                       .Method("-pm2-")
                       .Packed(static_cast<uint32_t>(kPm2Example.size()))
                       .Original(128)
                       .Crc(0x9784)
                       .Os(comment[0])
                       .OsExtension(Bytes(comment.begin() + 1, comment.end()))
                       .Build();
    member.insert(member.end(), kPm2Example.begin(), kPm2Example.end());
    Bytes archive = ArchiveOf({member});
    archive.resize(256, 0x1A);
    return archive;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: seed_archives OUTPUT_DIR CORPUS_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string sjis = "\x95\x5C\x8E\xA6\xff\x83\x5C\x83\x74\x83\x67\xff\x94\x5C\x97\xCD.txt";
    const std::string longName(300, 'n');
    const struct {
        const char* file;
        Bytes bytes;
    } seeds[] = {
        {"level3.lzh",
         ArchiveOf(
             {StoredMember(HeaderBuilder::Level3()
                               .Os('U')
                               .Extended(0x01, "file.txt")
                               .Extended(0x02, "dir\xffsub\xff"),
                           "level three"),
              StoredMember(HeaderBuilder::Level3().Os('M').Extended(0x02, "DIR\xff"), ""),
              StoredMember(HeaderBuilder::Level3().Os('U').Extended(0x01, longName), "long")})},
        {"os9.lzh", ArchiveOf({StoredMember(HeaderBuilder::Level2()
                                                .Os('K')
                                                .Extended(0x01, "file.txt")
                                                .Extended(0x02, "dir\xff")
                                                .LengthShortBy(2),
                                            "os-9")})},
        {"long_headers.lzh",
         ArchiveOf(
             {StoredMember(
                  HeaderBuilder::Level0(std::string(221, 'a')).Os('U').OsExtension(Bytes(11, 0)),
                  "255"),
              StoredMember(HeaderBuilder::Level1(std::string(230, 'b')).Os('U'), "255"),
              StoredMember(HeaderBuilder::Level1("").Os('U').Extended(0x01, longName), "300"),
              StoredMember(HeaderBuilder::Level2().Os('U').Extended(0x01, "g").Extended(
                               0x02, std::string(4967, 'h')),
                           "5000")})},
        {"ff_names.lzh",
         ArchiveOf(
             {StoredMember(HeaderBuilder::Level0(sjis).Os('U').OsExtension(Bytes(11, 0)), "U"),
              StoredMember(HeaderBuilder::Level1(sjis).Os('M'), "M"),
              StoredMember(HeaderBuilder::Level1("a/b\xff"
                                                 "c:d")
                               .Os('m'),
                           "m")})},
        {"lh7_level3.lzh", Lh7AtLevelThree(argv[2])},
        {"pm1_example.lzh", ArchiveOfPacked("-pm1-", "ABC.TXT", 12, 0xFFD8, kPm1Example)},
        {"lhx_example.lzh", ArchiveOfPacked("-lhx-", "A.TXT", 4, 0xEE0D, kLhxExample)},
        {"lhark_example.lzh",
         ArchiveOfPacked("-lh7-", "ABC.TXT", 15, 0xAD9B, kLharkExample, kLharkOsId)},
        {"pmarc_comment.lzh", PmarcComment()},
        {"pm1_example.member", MemberSeed(kMethodPm1, 12, kPm1Example)},
        {"pm2_example.member", MemberSeed(kMethodPm2, 128, kPm2Example)},
        {"pm2_spaces.member", MemberSeed(kMethodPm2, 3, {0xA4, 0x91, 0x08, 0x32, 0x80})},
        {"lhx_example.member", MemberSeed(kMethodLhx, 4, kLhxExample)},
        {"lhark_example.member", MemberSeed(kMethodLk7, 15, kLharkExample)},
    };
    for (const auto& seed : seeds) {
        if (seed.bytes.empty() || !WriteFile(out + "/" + seed.file, seed.bytes)) {
            std::fprintf(stderr, "seed_archives: cannot write %s\n", seed.file);
            return 1;
        }
    }
    // Members of the corpus in each of those methods, as member seeds.
    for (const char* archive : {"pmarc124/pm1.pma", "pmarc2/pm2.pma", "pmarc2/pm0.pma",
                                "unlha32/h2_lhx.lzh", "lhark04d/lh7.lzh"}) {
        const FirstMember m = FirstMemberOf(std::string(argv[2]) + "/" + archive);
        std::string file = archive;
        for (char& c : file) c = c == '/' ? '_' : c;
        if (m.packed.empty() || m.originalSize > 0xFFFF ||
            !WriteFile(out + "/" + file + ".member",
                       MemberSeed(m.method, m.originalSize, m.packed))) {
            std::fprintf(stderr, "seed_archives: no member seed from %s\n", archive);
            return 1;
        }
    }
    return 0;
}
