// Code-page conversion. The single-byte code pages are tables of their upper halves
// (0x00-0x7F are ASCII in all of them, control characters included). Code page 932 is
// built once, on first use, by asking the C library's iconv for every lead/trail pair;
// after that both directions are table look-ups and iconv is never called again, so
// conversions are thread-safe and cheap. UTF-8 is coded by hand.
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "platform/bstr.h"

namespace corvane {

namespace {

thread_local uint32_t threadCodePage = 1252;

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kNoNarrowForm = '?';

// ---------------------------------------------------------------------------------------
// Single-byte code pages

// Windows-1252, bytes 0x80-0x9F (0xA0-0xFF equal U+00A0-U+00FF). The five bytes the code
// page leaves undefined map to the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Code page 437, bytes 0x80-0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A whole single-byte code page: every byte's character, and the characters sorted for
// the reverse look-up.
struct SingleByteTable {
    std::array<char16_t, 256> toWide{};
    std::array<std::pair<char16_t, uint8_t>, 256> toNarrow{};

    explicit SingleByteTable(const char16_t* high, size_t highFirst) {
        for (size_t b = 0; b < 256; ++b)
            toWide[b] = b < highFirst ? static_cast<char16_t>(b) : high[b - highFirst];
        for (size_t b = 0; b < 256; ++b) toNarrow[b] = {toWide[b], static_cast<uint8_t>(b)};
        std::sort(toNarrow.begin(), toNarrow.end());
    }

    // False when the character has no byte in this code page.
    bool Narrow(char16_t c, uint8_t& byte) const {
        const auto it =
            std::lower_bound(toNarrow.begin(), toNarrow.end(), std::pair<char16_t, uint8_t>(c, 0));
        if (it == toNarrow.end() || it->first != c) return false;
        byte = it->second;
        return true;
    }
};

const SingleByteTable& Cp1252() {
    static const SingleByteTable table = [] {
        char16_t high[128];
        for (size_t i = 0; i < 128; ++i)
            high[i] = i < 32 ? kCp1252C1[i] : static_cast<char16_t>(0x80 + i);
        return SingleByteTable(high, 0x80);
    }();
    return table;
}

const SingleByteTable& Cp437() {
    static const SingleByteTable table(kCp437High, 0x80);
    return table;
}

// ---------------------------------------------------------------------------------------
// Code page 932

constexpr char16_t kCp932Default = 0x30FB;  // KATAKANA MIDDLE DOT

bool IsLead932(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrail932(uint8_t b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The single bytes that are not ASCII: 0x80, 0xA0 and 0xFD-0xFF keep the characters
// Windows gives them; 0xA1-0xDF are the half-width katakana. Zero marks a lead byte.
char16_t Single932(uint8_t b) {
    if (b < 0x80) return b;
    if (b == 0x80) return 0x0080;
    if (b == 0xA0) return 0xF8F0;
    if (b >= 0xA1 && b <= 0xDF) return static_cast<char16_t>(0xFF61 + (b - 0xA1));
    if (b >= 0xFD) return static_cast<char16_t>(0xF8F1 + (b - 0xFD));
    return 0;
}

bool NarrowSingle932(char16_t c, uint8_t& byte) {
    if (c < 0x80) {
        byte = static_cast<uint8_t>(c);
    } else if (c == 0x0080) {
        byte = 0x80;
    } else if (c == 0xF8F0) {
        byte = 0xA0;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
        byte = static_cast<uint8_t>(0xA1 + (c - 0xFF61));
    } else if (c >= 0xF8F1 && c <= 0xF8F3) {
        byte = static_cast<uint8_t>(0xFD + (c - 0xF8F1));
    } else {
        return false;
    }
    return true;
}

struct DoubleByteTable {
    bool available = false;
    // Indexed by lead << 8 | trail; 0 where the pair has no character.
    std::array<char16_t, 0x10000> toWide{};
    // Indexed by the character; lead << 8 | trail, 0 where there is no pair.
    std::array<uint16_t, 0x10000> toNarrow{};
};

// Decodes one pair with iconv; 0 when the pair has no (single UTF-16 unit) character.
char16_t DecodePair(iconv_t cd, uint8_t lead, uint8_t trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8];
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return 0;
    if (inLeft != 0 || sizeof out - outLeft != 2) return 0;
    return static_cast<char16_t>(out[0] | out[1] << 8);
}

std::unique_ptr<DoubleByteTable> BuildCp932() {
    auto table = std::make_unique<DoubleByteTable>();
    const iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;

    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLead932(static_cast<uint8_t>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsTrail932(static_cast<uint8_t>(trail))) continue;
            table->toWide[lead << 8 | trail] =
                DecodePair(cd, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
        }
    }
    iconv_close(cd);

    // Some characters have several pairs. Narrowing picks, as Windows does, the JIS X 0208
    // pair first, then NEC row 13 (lead 0x87), then the IBM extensions (0xFA-0xFC), and
    // the NEC-selected copies of the IBM extensions (0xED, 0xEE) only last.
    auto addReverse = [&](unsigned lead) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const uint16_t pair = static_cast<uint16_t>(lead << 8 | trail);
            const char16_t c = table->toWide[pair];
            if (c != 0 && table->toNarrow[c] == 0) table->toNarrow[c] = pair;
        }
    };
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
        if (IsLead932(static_cast<uint8_t>(lead)) && lead != 0xED && lead != 0xEE) addReverse(lead);
    addReverse(0xED);
    addReverse(0xEE);
    table->available = true;
    return table;
}

const DoubleByteTable& Cp932() {
    static const std::unique_ptr<DoubleByteTable> table = BuildCp932();
    return *table;
}

// ---------------------------------------------------------------------------------------
// Narrow to wide

std::u16string FromSingleByte(std::string_view text, const SingleByteTable& table) {
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text) out.push_back(table.toWide[static_cast<uint8_t>(c)]);
    return out;
}

std::u16string From932(std::string_view text) {
    const DoubleByteTable& table = Cp932();
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (!IsLead932(b)) {
            out.push_back(Single932(b));
            ++i;
            continue;
        }
        // i + 1 < size guards the trail read.
        if (i + 1 < text.size() && IsTrail932(static_cast<uint8_t>(text[i + 1]))) {
            const char16_t c = table.toWide[b << 8 | static_cast<uint8_t>(text[i + 1])];
            out.push_back(c != 0 ? c : kCp932Default);
            i += 2;
        } else {
            out.push_back(kCp932Default);  // the next byte, if any, is read on its own
            ++i;
        }
    }
    return out;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Continuation bytes needed and the allowed range of the first one, which excludes
        // overlong forms, surrogates and values above U+10FFFF.
        size_t needed = 0;
        uint8_t low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            needed = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            needed = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            needed = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t used = 1;
        bool complete = true;
        for (size_t k = 0; k < needed; ++k) {
            if (i + used >= text.size()) {
                complete = false;
                break;
            }
            const auto b = static_cast<uint8_t>(text[i + used]);
            if (b < low || b > high) {
                complete = false;
                break;
            }
            cp = cp << 6 | (b & 0x3F);
            ++used;
            low = 0x80;
            high = 0xBF;
        }
        // A broken sequence is replaced as a whole; the byte that broke it starts afresh.
        if (complete)
            AppendCodePoint(out, cp);
        else
            out.push_back(kReplacement);
        i += used;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Wide to narrow

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Calls emit(unit) for each character that is one UTF-16 unit, and emitPair() or
// emitLone() for surrogate pairs and unpaired surrogates.
template <class Unit, class Pair, class Lone>
void ForEachCharacter(std::u16string_view text, Unit emit, Pair emitPair, Lone emitLone) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            emitPair(c, text[i + 1]);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            emitLone();
        } else {
            emit(c);
        }
    }
}

std::string ToSingleByte(std::u16string_view text, const SingleByteTable& table) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(
        text,
        [&](char16_t c) {
            uint8_t byte = 0;
            out.push_back(table.Narrow(c, byte) ? static_cast<char>(byte) : kNoNarrowForm);
        },
        [&](char16_t, char16_t) { out.push_back(kNoNarrowForm); },
        [&] { out.push_back(kNoNarrowForm); });
    return out;
}

std::string To932(std::u16string_view text) {
    const DoubleByteTable& table = Cp932();
    std::string out;
    out.reserve(text.size() * 2);
    ForEachCharacter(
        text,
        [&](char16_t c) {
            uint8_t byte = 0;
            if (NarrowSingle932(c, byte)) {
                out.push_back(static_cast<char>(byte));
            } else if (const uint16_t pair = table.toNarrow[c]; pair != 0) {
                out.push_back(static_cast<char>(pair >> 8));
                out.push_back(static_cast<char>(pair & 0xFF));
            } else {
                out.push_back(kNoNarrowForm);
            }
        },
        [&](char16_t, char16_t) { out.push_back(kNoNarrowForm); },
        [&] { out.push_back(kNoNarrowForm); });
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(
        text, [&](char16_t c) { AppendUtf8(out, c); },
        [&](char16_t high, char16_t low) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                                (static_cast<char32_t>(low) - 0xDC00));
        },
        [&] { AppendUtf8(out, kReplacement); });
    return out;
}

}  // namespace

bool IsCodePageSupported(uint32_t codePage) {
    switch (codePage) {
        case 1252:
        case 437:
        case CP_UTF8:
            return true;
        case 932:
            return Cp932().available;
        default:
            return false;
    }
}

void SetThreadCodePage(uint32_t codePage) {
    if (IsCodePageSupported(codePage)) threadCodePage = codePage;
}

uint32_t GetThreadCodePage() {
    return threadCodePage;
}

std::u16string NarrowToWide(std::string_view text, uint32_t codePage) {
    switch (codePage) {
        case 437:
            return FromSingleByte(text, Cp437());
        case 932:
            return From932(text);
        case CP_UTF8:
            return FromUtf8(text);
        default:
            return FromSingleByte(text, Cp1252());
    }
}

std::string WideToNarrow(std::u16string_view text, uint32_t codePage) {
    switch (codePage) {
        case 437:
            return ToSingleByte(text, Cp437());
        case 932:
            return To932(text);
        case CP_UTF8:
            return ToUtf8(text);
        default:
            return ToSingleByte(text, Cp1252());
    }
}

std::u16string NarrowToWide(std::string_view text) {
    return NarrowToWide(text, threadCodePage);
}

std::string WideToNarrow(std::u16string_view text) {
    return WideToNarrow(text, threadCodePage);
}

BSTR SysAllocStringFromNarrow(std::string_view text) {
    const std::u16string wide = NarrowToWide(text);
    if (wide.size() > 0x7FFFFFFFU) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string NarrowFromBstr(BSTR text) {
    if (text == nullptr) return {};
    return WideToNarrow(std::u16string_view(text, SysStringLen(text)));
}

bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte) {
    return codePage == 932 && IsLead932(byte);
}

const char* CharNextExA(uint32_t codePage, const char* current) {
    const auto lead = static_cast<uint8_t>(current[0]);
    if (lead == 0) return current;
    // current[1] is at worst the terminating NUL, which cannot trail.
    if (IsDBCSLeadByteEx(codePage, lead) && IsTrail932(static_cast<uint8_t>(current[1])))
        return current + 2;
    return current + 1;
}

char* CharNextExA(uint32_t codePage, char* current) {
    return const_cast<char*>(CharNextExA(codePage, static_cast<const char*>(current)));
}

}  // namespace corvane
