#include "cli/name_code_page.h"

#include <string_view>

#include "platform/code_page.h"

namespace corvane::cli {

namespace {

constexpr uint32_t kWestern = 1252;
constexpr uint32_t kShiftJis = 932;

bool HasHighBytes(std::string_view name) {
    for (const char c : name)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t value;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, value = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, value = b & 0x07;
        } else {
            return false;
        }
        if (i + length > name.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(name[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Whether the pair (a lead byte and the byte after it) is a character of code page 932
// outside the user-defined area.
bool IsShiftJisPair(std::string_view pair) {
    constexpr char16_t kDefault = 0x30FB;  // what 932 gives for a pair that is no character
    const std::u16string wide = NarrowToWide(pair, kShiftJis);
    return wide.size() == 1 && (wide[0] != kDefault || pair == "\x81\x45") &&
           !(wide[0] >= 0xE000 && wide[0] <= 0xF8FF);
}

// Every byte is a character of code page 932 of its own, or the first of a pair that is
// one, outside the user-defined area. The names are as a load in 1252 gives them: the
// component turned each 0x5C of the header into '/' (in Shift-JIS the second byte of
// some characters) and may have lower-cased the second byte of others, so a pair whose
// second byte is '/' is read with 0x5C, one whose second byte is a lower-case letter
// also with the upper-case one. doubleByte counts the pairs.
bool IsShiftJis(std::string_view name, size_t& doubleByte) {
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (b == 0xFF || b < 0x80) continue;
        if (!IsDBCSLeadByteEx(kShiftJis, b)) {
            if (b < 0xA1 || b > 0xDF) return false;  // half-width katakana are single bytes
            continue;
        }
        if (i + 1 == name.size()) return false;
        std::string pair(name.substr(i, 2));
        if (pair[1] == '/') pair[1] = '\\';
        bool character = IsShiftJisPair(pair);
        if (!character && pair[1] >= 'a' && pair[1] <= 'z') {
            pair[1] = static_cast<char>(pair[1] - 'a' + 'A');
            character = IsShiftJisPair(pair);
        }
        if (!character) return false;
        ++doubleByte;
        ++i;
    }
    return true;
}

bool HasC1Bytes(std::string_view name) {
    for (const char c : name) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b >= 0x80 && b <= 0x9F) return true;
    }
    return false;
}

}  // namespace

uint32_t GuessNameCodePage(const std::vector<std::string>& names) {
    bool anyHigh = false, allUtf8 = true, allShiftJis = true, c1 = false;
    size_t doubleByte = 0;
    for (const std::string& name : names) {
        if (!HasHighBytes(name)) continue;
        // 0xFF separates the parts of a stored path; it is no character of any of them.
        std::string text = name;
        for (char& c : text)
            if (static_cast<uint8_t>(c) == 0xFF) c = '/';
        anyHigh = anyHigh || HasHighBytes(text);
        allUtf8 = allUtf8 && IsUtf8(text);
        allShiftJis = allShiftJis && IsShiftJis(name, doubleByte);
        c1 = c1 || HasC1Bytes(text);
    }
    if (!anyHigh) return kWestern;
    if (allUtf8) return CP_UTF8;
    if (allShiftJis && doubleByte > 0 && c1) return kShiftJis;
    return kWestern;
}

}  // namespace corvane::cli
