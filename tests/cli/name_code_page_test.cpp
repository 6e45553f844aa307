// The code page --codepage auto finds from the stored bytes of an archive's names.
#include "cli/name_code_page.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(NameCodePage, TheNamesTellTheirCodePage) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        uint32_t codePage;
    };
    const Case cases[] = {
        {"no names", {}, 1252},
        {"ASCII only",
         {"readme.txt",
          "src\xff"
          "main.c"},
         1252},
        // Windows-1252: accented letters next to ASCII never form Shift-JIS pairs.
        {"cafe", {"caf\xe9.txt"}, 1252},
        {"Mueller", {"M\xfcller.doc"}, 1252},
        {"naive", {"na\xefve"}, 1252},
        {"senor", {"se\xf1or.txt", "readme"}, 1252},
        // Shift-JIS: kana and kanji, whose first bytes lie in 1252's 0x80-0x9F.
        {"katakana", {"\x83\x65\x83\x58\x83\x67.txt"}, 932},
        {"a kanji ending in 0x5C", {"\x95\x5C.TXT"}, 932},
        {"a path",
         {"jp\xff\x83\x66\x81\x5B\x83\x5E\xff"
          "a.txt",
          "readme.txt"},
         932},
        {"kanji", {"\x93\xfa\x96\x7b\x8c\xea.txt"}, 932},
        {"kanji and half-width katakana", {"\x93\xfa\xb6\xc5.txt"}, 932},
        // As a load in 1252 gives the names back: 0x5C turned into '/', a second byte
        // lower-cased (0x84 0x41, Cyrillic Be, as 0x84 0x61, which is no character).
        {"a second byte 0x5C made '/'", {"\x95/.txt"}, 932},
        {"a second byte lower-cased", {"\x84\x61.txt"}, 932},
        // Shift-JIS only where every name is.
        {"one name that is not", {"\x83\x65\x83\x58\x83\x67.txt", "caf\xe9.txt"}, 1252},
        {"a lead byte at the end", {"\x83\x65\x83"}, 1252},
        {"a pair that is no character", {"\x85\x40"}, 1252},
        {"the user-defined area", {"\xf0\x40\x83\x65"}, 1252},
        // Valid Shift-JIS, but nothing in 0x80-0x9F: as plausible in 1252.
        {"first bytes from 0xE0 on only", {"\xe4\xe1\xe9\x74"}, 1252},
        {"half-width katakana only", {"\xb6\xc5"}, 1252},
        // UTF-8.
        {"UTF-8", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "plain.txt"}, 65001},
        {"UTF-8 accents", {"caf\xc3\xa9.txt"}, 65001},
        {"an overlong form", {"\xc0\xaf"}, 1252},
        {"a surrogate", {"\xed\xa0\x80"}, 1252},
    };
    for (const Case& c : cases) EXPECT_EQ(GuessNameCodePage(c.names), c.codePage) << c.what;
}

}  // namespace
}  // namespace corvane::cli
