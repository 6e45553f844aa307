// Writes the fuzz target's seed archives for the header forms the corpus lacks: level-3
// headers, OS-9/68k level-2 headers, long headers and names, 0xFF separators, and -lh7-
// behind a level-3 header (its packed data taken from the corpus's level-2 member).
//   seed_archives OUTPUT_DIR CORPUS_DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "archive/member_builder.h"
#include "format/header_builder.h"
#include "format/header_reader.h"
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
    };
    for (const auto& seed : seeds) {
        if (seed.bytes.empty() || !WriteFile(out + "/" + seed.file, seed.bytes)) {
            std::fprintf(stderr, "seed_archives: cannot write %s\n", seed.file);
            return 1;
        }
    }
    return 0;
}
