// Narrow (8-bit, multibyte) and wide (UTF-16) text in "the calling thread's ANSI code
// page". Each thread has its own code page, Windows-1252 until it sets another.
//
// Supported code pages: 1252 (Western European), 437 (the original PC character set),
// 932 (Japanese Shift-JIS as Windows extends it, the usual encoding of names in LHA
// archives) and 65001 (UTF-8). Conversions never stop early: every byte that a code page
// cannot map becomes one character and the rest of the string is still converted.
//   1252: the five undefined bytes 0x81 0x8D 0x8F 0x90 0x9D map to U+0081 and so on.
//   932:  a double-byte pair with no character, a lead byte followed by a byte that
//         cannot trail (that byte is then read again on its own), or a lead byte at the
//         end becomes U+30FB, the code page's default character.
//   65001: each maximal invalid subsequence becomes U+FFFD.
// Wide to narrow, a character without a narrow form becomes '?' (a surrogate pair counts
// as one character); in UTF-8 an unpaired surrogate becomes U+FFFD. No "best fit"
// substitution is made. A code page that is not supported converts as Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/scalar_types.h"

namespace corvane {

inline constexpr uint32_t CP_UTF8 = 65001;

// Changes the calling thread's code page; a code page that is not supported is ignored.
void SetThreadCodePage(uint32_t codePage);
uint32_t GetThreadCodePage();
bool IsCodePageSupported(uint32_t codePage);

std::u16string NarrowToWide(std::string_view text);
std::u16string NarrowToWide(std::string_view text, uint32_t codePage);
std::string WideToNarrow(std::u16string_view text);
std::string WideToNarrow(std::u16string_view text, uint32_t codePage);

// True when byte starts a double-byte character in codePage (only 932 has them here).
bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte);

// The character after the one at current, in codePage: two bytes on for a lead byte
// followed by a byte that can trail it, one byte on otherwise (a lone lead byte counts as
// a character of its own, as the conversions read it). At the terminating NUL, current.
const char* CharNextExA(uint32_t codePage, const char* current);
char* CharNextExA(uint32_t codePage, char* current);

// New BSTR holding text converted in the thread's code page; null when memory runs out.
BSTR SysAllocStringFromNarrow(std::string_view text);

// The whole string (embedded NULs included) converted to the thread's code page; "" for
// a null BSTR.
std::string NarrowFromBstr(BSTR text);

}  // namespace corvane
