// Text forms of identifiers. The registry form writes the first three fields as
// big-endian hexadecimal numbers and the last eight bytes in storage order, split 2 + 6.
#include "platform/types.h"

namespace corvane {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters of the registry form: "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}".
constexpr size_t kGuidTextLength = 38;

void AppendHex(std::string& out, uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[pos]; false if any is not a digit.
bool ReadHex(std::string_view text, size_t pos, int digits, uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[pos + static_cast<size_t>(i)]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

std::string GuidToString(REFGUID guid) {
    std::string out;
    out.reserve(kGuidTextLength);
    out.push_back('{');
    AppendHex(out, guid.Data1, 8);
    out.push_back('-');
    AppendHex(out, guid.Data2, 4);
    out.push_back('-');
    AppendHex(out, guid.Data3, 4);
    out.push_back('-');
    for (int i = 0; i < 8; ++i) {
        if (i == 2) out.push_back('-');
        AppendHex(out, guid.Data4[i], 2);
    }
    out.push_back('}');
    return out;
}

bool GuidFromString(std::string_view text, GUID* guid) {
    if (guid == nullptr || text.size() != kGuidTextLength) return false;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}')
        return false;

    GUID parsed{};
    uint64_t value = 0;
    if (!ReadHex(text, 1, 8, value)) return false;
    parsed.Data1 = static_cast<uint32_t>(value);
    if (!ReadHex(text, 10, 4, value)) return false;
    parsed.Data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text, 15, 4, value)) return false;
    parsed.Data3 = static_cast<uint16_t>(value);
    // Bytes 0-1 sit at 20..23, bytes 2-7 at 25..36.
    for (size_t i = 0; i < 8; ++i) {
        const size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
        if (!ReadHex(text, pos, 2, value)) return false;
        parsed.Data4[i] = static_cast<uint8_t>(value);
    }
    *guid = parsed;
    return true;
}

}  // namespace corvane
