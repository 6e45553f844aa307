// Narrow/wide conversion in the supported code pages, and the per-thread code page.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/bstr.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using test::ThreadCodePage;

// The bytes stand in order of value, so in a single-byte code page the character at index i of the
// converted text is the one for byte i. Byte 0 is among them, so a conversion that stopped at a
// NUL would come out short.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

TEST(CodePageTest, SupportsTheFourCodePages) {
    for (const uint32_t codePage : {1252u, 437u, 932u, 65001u})
        EXPECT_TRUE(IsCodePageSupported(codePage)) << codePage;
    // 0 and 1 are the numbers Windows uses for the default ANSI and OEM code pages; here they are
    // refused like any other unsupported number.
    for (const uint32_t codePage : {0u, 1u, 850u, 1200u, 936u})
        EXPECT_FALSE(IsCodePageSupported(codePage)) << codePage;
}

// The main thread is switched to 932 before the second thread starts, so a code page shared
// between threads, or inherited from the creator, would show up as 932 in the new thread.
TEST(CodePageTest, EachThreadHasItsOwnCodePageStartingAt1252) {
    ThreadCodePage japanese(932);
    EXPECT_EQ(GetThreadCodePage(), 932u);
    SetThreadCodePage(850);  // not supported: ignored
    EXPECT_EQ(GetThreadCodePage(), 932u);

    uint32_t seen = 0;
    std::u16string converted;
    std::thread other([&] {
        seen = GetThreadCodePage();
        // Without a code page argument the conversion uses that of the calling thread. In 1252 the
        // two bytes are two characters, 0x83 as U+0192 and 0x65 as "e"; in 932 they would be the
        // single character U+30C6.
        converted = NarrowToWide("\x83\x65");
    });
    other.join();
    EXPECT_EQ(seen, 1252u);
    EXPECT_EQ(converted, u"\u0192e");  // read as 1252, not as Shift-JIS
    EXPECT_EQ(GetThreadCodePage(), 932u);
}

// Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D. They become the control
// characters of the same value, and without that the round trip over all 256 bytes would lose
// them.
TEST(CodePageTest, Cp1252MapsEveryByteAndBack) {
    const std::string bytes = AllBytes();
    const std::u16string wide = NarrowToWide(bytes, 1252);
    ASSERT_EQ(wide.size(), 256u);
    const struct {
        uint8_t byte;
        char16_t c;
    } cases[] = {
        {0x00, 0x0000}, {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
        {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x8A, 0x0160},
        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto& c : cases) EXPECT_EQ(wide[c.byte], c.c) << int{c.byte};
    EXPECT_EQ(WideToNarrow(wide, 1252), bytes);
}

// Bytes below 0x20 stay control characters instead of turning into the symbols that 437 shows on
// screen, so 0x01 reads as U+0001.
TEST(CodePageTest, Cp437MapsBoxDrawingAndEveryByteBack) {
    const std::string bytes = AllBytes();
    const std::u16string wide = NarrowToWide(bytes, 437);
    ASSERT_EQ(wide.size(), 256u);
    const struct {
        uint8_t byte;
        char16_t c;
    } cases[] = {
        {0x01, 0x0001}, {0x80, 0x00C7}, {0x81, 0x00FC}, {0x9E, 0x20A7}, {0xB0, 0x2591},
        {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF},
        {0xE3, 0x03C0}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& c : cases) EXPECT_EQ(wide[c.byte], c.c) << int{c.byte};
    EXPECT_EQ(WideToNarrow(wide, 437), bytes);
}

// The table needs pairs that map one to one, since each is checked in both directions. The last
// case holds the single bytes that are neither ASCII, katakana nor lead bytes: 0x80 keeps its
// value, while 0xA0 and 0xFD to 0xFF go to the private characters U+F8F0 to U+F8F3.
TEST(CodePageTest, Cp932ReadsJapaneseAndWritesItBack) {
    const struct {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"\x83\x65\x83\x58\x83\x67", u"テスト"},
        {"\x93\xfa\x96\x7b\x8c\xea.TXT", u"日本語.TXT"},
        {"DIR\\\x83\x74\x83\x40\x83\x43\x83\x8b", u"DIR\\ファイル"},  // 0x5C is a backslash
        {"\xb1\xb2\xb3", u"ｱｲｳ"},                                     // half-width katakana
        {"\x81\x40", u"\u3000"},
        {"\x87\x40", u"\u2460"},  // NEC row 13
        {"\xfa\x40", u"\u2170"},  // IBM extension
        {"\xf0\x40", u"\ue000"},  // user-defined area
        {"\x80\xa0\xfd\xfe\xff", u"\u0080\uf8f0\uf8f1\uf8f2\uf8f3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NarrowToWide(c.narrow, 932), c.wide) << c.narrow;
        EXPECT_EQ(WideToNarrow(c.wide, 932), c.narrow) << c.narrow;
    }
}

// The default character is U+30FB. How much it replaces depends on the second byte: 0x85 0x40 is a
// well-formed pair, so both bytes are consumed, but after 0x83 the "1" cannot trail, so just the
// lead byte is replaced and the "1" is read on its own.
TEST(CodePageTest, Cp932InvalidSequencesBecomeTheDefaultCharacterAndTheRestSurvives) {
    const struct {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"\x85\x40OK", u"\u30FBOK"},  // pair without a character
        {"\x83"
         "1"
         "\x83\x67",
         u"\u30FB"
         u"1\u30C8"},                                 // lead byte before a non-trail byte
        {"\x83\x7f\x83\x67", u"\u30FB\u007F\u30C8"},  // 0x7F never trails
        {"AB\x83", u"AB\u30FB"},                      // lead byte at the end
    };
    // This goes one way, because the replacement no longer tells which bytes it stood for.
    for (const auto& c : cases) EXPECT_EQ(NarrowToWide(c.narrow, 932), c.wide) << c.narrow;
}

// Character lengths, one digit per character, as CharNextExA steps through text.
std::string CharacterLengths(uint32_t codePage, const std::string& text) {
    std::string lengths;
    // The walk ends at the first NUL, so the text must not contain one. For "\x95\x5C.TXT" the
    // first step covers two bytes and the other four one each, giving "21111".
    for (const char* p = text.c_str(); *p != '\0';) {
        const char* next = CharNextExA(codePage, p);
        lengths.push_back(static_cast<char>('0' + (next - p)));
        p = next;
    }
    // At the terminator the pointer must stay where it is, or a caller stepping on would leave the
    // string.
    EXPECT_EQ(CharNextExA(codePage, text.c_str() + text.size()), text.c_str() + text.size());
    return lengths;
}

// In 932 the byte 0x5C can be the second half of a character, so a search for backslashes that
// moved byte by byte would split a name there. UTF-8 text is stepped one byte at a time, so its
// three-byte character gives "111".
TEST(CodePageTest, CharNextStepsOverWholeCharacters) {
    const struct {
        uint32_t codePage;
        std::string text;
        std::string lengths;
    } cases[] = {
        {932, "\x95\x5C.TXT", "21111"},  // a trail byte that looks like '\\'
        {932,
         "\x83\x41\x83"
         "1",
         "211"},                    // a lead byte before a byte that cannot trail
        {932, "A\x83\xFF", "111"},  // 0xFF never trails
        {932, "AB\x83", "111"},     // a lead byte at the end
        {932, "\xB1\x5C", "11"},    // half-width katakana are single bytes
        {1252, "\x95\x5C", "11"},
        {CP_UTF8, "\xE8\xA1\xA8", "111"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharacterLengths(c.codePage, c.text), c.lengths) << c.codePage << " " << c.text;
}

TEST(CodePageTest, CharNextAgreesWithTheConversionIn932) {
    // Every character of 932 is one UTF-16 unit, so stepping and converting must count
    // the same characters in any byte string, valid or not.
    uint32_t seed = 12345;
    // The fixed seed makes each run produce the same strings, so a failure can be repeated.
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The byte comes from bits 16 to 23, because the low bits of this kind of generator
            // repeat in short cycles.
            const auto byte = static_cast<char>(seed >> 16 & 0xFF);
            // Zero bytes are left out, as CharacterLengths would stop there while the conversion
            // went on.
            if (byte != '\0') text.push_back(byte);
        }
        EXPECT_EQ(CharacterLengths(932, text).size(), NarrowToWide(text, 932).size()) << text;
    }
}

// Several codes of 932 can read as the same character, so writing has to settle on one. U+2252 is
// found at both 0x81E0 and 0x8790 and must be written as 0x81E0.
TEST(CodePageTest, Cp932WritesDuplicatedCharactersAsWindowsDoes) {
    const struct {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"\u2252", "\x81\xe0"},  // JIS X 0208 before NEC row 13 (0x8790)
        {u"\u2160", "\x87\x54"},  // NEC row 13 before the IBM extension (0xFA4A)
        {u"\u2170", "\xfa\x40"},  // IBM extension before its NEC-selected copy (0xEEEF)
        {u"\uffe2", "\x81\xca"},
    };
    for (const auto& c : cases) EXPECT_EQ(WideToNarrow(c.wide, 932), c.narrow);
}

TEST(CodePageTest, Utf8CodesEveryPlaneAndReplacesInvalidBytes) {
    const struct {
        std::string narrow;
        std::u16string wide;
    } valid[] = {
        {"plain", u"plain"},
        {"h\xc3\xa9llo", u"héllo"},
        {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", u"テスト"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
    };
    for (const auto& c : valid) {
        EXPECT_EQ(NarrowToWide(c.narrow, CP_UTF8), c.wide) << c.narrow;
        EXPECT_EQ(WideToNarrow(c.wide, CP_UTF8), c.narrow) << c.narrow;
    }
    // A sequence that was valid as far as it went is replaced as a whole: 0xE3 0x81 before "a"
    // gives one U+FFFD. Where the second byte is already impossible, each byte is replaced
    // separately: 0xA0 may not follow 0xED, so that case gives three.
    const struct {
        std::string narrow;
        std::u16string wide;
    } invalid[] = {
        {"a\xff"
         "b",
         u"a\uFFFDb"},
        {"\xe3\x81"
         "a",
         u"\uFFFDa"},                                       // truncated sequence, then a letter
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80x", u"\uFFFDx"},
        {"\xf0\x9f\x98", u"\uFFFD"},
    };
    for (const auto& c : invalid) EXPECT_EQ(NarrowToWide(c.narrow, CP_UTF8), c.wide) << c.narrow;
    // A surrogate without its partner has no UTF-8 form and is written as the three bytes of
    // U+FFFD.
    EXPECT_EQ(WideToNarrow(u"x\xD800y", CP_UTF8), "x\xef\xbf\xbdy");
}

TEST(CodePageTest, CharactersWithoutANarrowFormBecomeQuestionMarks) {
    const std::u16string text =
        u"a\u3042b\U0001F600c\xDC00"
        u"d";
    // A surrogate pair counts as one character and gives one question mark, not two; the lone
    // 0xDC00 gives one as well.
    EXPECT_EQ(WideToNarrow(text, 1252), "a?b?c?d");
    EXPECT_EQ(WideToNarrow(text, 437), "a?b?c?d");
    EXPECT_EQ(WideToNarrow(u"caf\u00e9 \u20ac", 437), "caf\x82 ?");
    // The accent is not dropped to reach a similar letter: U+00E9 has no code in 932, so it
    // becomes "?" and not "e".
    EXPECT_EQ(WideToNarrow(u"\u00e9\u0100", 932), "??");
}

TEST(CodePageTest, ThreadCodePageDrivesTheConveniences) {
    ThreadCodePage japanese(932);
    EXPECT_EQ(NarrowToWide("\x83\x65"), u"テ");
    EXPECT_EQ(WideToNarrow(u"テ"), "\x83\x65");

    // The explicit length of 5 keeps the NUL in the middle. Two pairs and the NUL make three
    // characters, and the way back must rely on the BSTR's length, or it would end after the first
    // pair.
    BSTR text = SysAllocStringFromNarrow(std::string("\x83\x65\0\x83\x58", 5));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), std::u16string(u"テ\0ス", 3));
    EXPECT_EQ(NarrowFromBstr(text), std::string("\x83\x65\0\x83\x58", 5));
    SysFreeString(text);
    EXPECT_EQ(NarrowFromBstr(nullptr), "");
}

}  // namespace
}  // namespace corvane
