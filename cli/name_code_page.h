// Which code page an archive's names are in, when --codepage does not say (auto, the
// default). LHA headers do not record it: Western tools wrote names in their ANSI code
// page (1252 here), Japanese ones in Shift-JIS (932), recent Unix tools in UTF-8. The
// guess looks at the bytes of every name at once:
//   - names of ASCII alone tell nothing;
//   - UTF-8 (65001) when every name is well-formed UTF-8, which bytes of the other two
//     hardly ever are;
//   - Shift-JIS when every name decodes as Shift-JIS (each pair a character of code page
//     932, none of its user-defined area), with at least one double-byte character, and
//     the names are not plausible as Windows-1252: some name has a byte of 0x80 to 0x9F,
//     where 1252 keeps punctuation and a few rare letters that names seldom hold, but
//     where Shift-JIS puts the first byte of every kana and most kanji;
//   - otherwise 1252.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::cli {

// The code page of the names: their bytes as stored (0xFF a separator), or as a load in
// code page 1252 gives them ('/' a separator, see IsShiftJis in name_code_page.cpp).
uint32_t GuessNameCodePage(const std::vector<std::string>& names);

}  // namespace corvane::cli
