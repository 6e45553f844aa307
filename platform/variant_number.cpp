// Decimal numbers for the variant conversions. A value travels as digits and a decimal
// point position, never through binary floating point unless the target is one, so
// numeric text and DECIMALs convert exactly and round once, half to even.
#include "platform/variant_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/ole_date.h"

namespace corvane::number {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Exponents are clamped far beyond any representable magnitude, so that no digit
// string makes the arithmetic overflow.
constexpr int64_t kExponentClamp = 1000000000;

// A hexadecimal ("&H1F") or octal ("&O17") literal between blanks. False when the text
// has another form; overflow when its value needs more than 64 bits.
bool ParseRadixLiteral(std::u16string_view text, int64_t& out, bool& overflow) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    if (i + 2 > n || text[i] != u'&') return false;
    const char16_t letter = text[i + 1];
    unsigned shift = 0;
    if (letter == u'h' || letter == u'H')
        shift = 4;
    else if (letter == u'o' || letter == u'O')
        shift = 3;
    else
        return false;
    i += 2;
    uint64_t value = 0;
    bool sawDigit = false;
    overflow = false;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (shift == 4 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (shift == 4 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        if (digit >= (1U << shift)) return false;  // 8 or 9 in an octal literal
        if (value >> (64 - shift) != 0) overflow = true;
        value = (value << shift) | digit;
        sawDigit = true;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (!sawDigit || i != n) return false;
    // Up to 32 bits the literal is a 32-bit two's complement value, as scripts write
    // &HFFFFFFFF for -1; longer ones are 64-bit.
    out = value <= 0xFFFFFFFFU ? static_cast<int32_t>(static_cast<uint32_t>(value))
                               : static_cast<int64_t>(value);
    return true;
}

// The 96-bit mantissa Hi32:Lo64 as three 32-bit limbs, most significant first.
struct Mantissa {
    uint32_t limb[3] = {0, 0, 0};

    bool IsZero() const { return limb[0] == 0 && limb[1] == 0 && limb[2] == 0; }
    // Divides by 10 in place and returns the remainder.
    unsigned DivideByTen() {
        uint64_t rest = 0;
        for (uint32_t& l : limb) {
            const uint64_t current = (rest << 32) | l;
            l = static_cast<uint32_t>(current / 10);
            rest = current % 10;
        }
        return static_cast<unsigned>(rest);
    }
    // this = this * 10 + digit; false when the result needs more than 96 bits.
    bool MultiplyAdd(unsigned digit) {
        uint64_t carry = digit;
        for (int k = 2; k >= 0; --k) {
            const uint64_t current = static_cast<uint64_t>(limb[k]) * 10 + carry;
            limb[k] = static_cast<uint32_t>(current);
            carry = current >> 32;
        }
        return carry == 0;
    }
};

// The digits of the integer round-half-to-even(|d| x 10^scale); empty for zero.
std::string RoundedDigits(const Decimal& d, int64_t scale) {
    const auto n = static_cast<int64_t>(d.digits.size());
    const int64_t whole = d.point + scale;  // digits before the rounding position
    if (n == 0 || whole < 0) return {};
    if (whole >= n) return d.digits + std::string(static_cast<size_t>(whole - n), '0');
    std::string head = d.digits.substr(0, static_cast<size_t>(whole));
    const int next = d.digits[static_cast<size_t>(whole)] - '0';
    const bool more = whole + 1 < n;  // digits has no trailing zeros
    const bool odd = !head.empty() && (head.back() - '0') % 2 == 1;
    if (next > 5 || (next == 5 && (more || odd))) {
        size_t k = head.size();
        while (k > 0 && head[k - 1] == '9') head[--k] = '0';
        if (k == 0)
            head.insert(head.begin(), '1');
        else
            ++head[k - 1];
    }
    return head;
}

// Integer value of a decimal rounded half to even; false when its magnitude is 10^19 or
// more (beyond every 64-bit integer).
bool DecimalToInteger(const Decimal& d, bool& negative, uint64_t& magnitude) {
    negative = d.negative;
    magnitude = 0;
    if (d.digits.empty()) return true;
    if (d.point > 19) return false;
    const auto len = static_cast<int64_t>(d.digits.size());
    for (int64_t k = 0; k < d.point; ++k)
        magnitude = magnitude * 10 + (k < len ? static_cast<uint64_t>(d.digits[k] - '0') : 0);
    // The fraction starts at digit d.point; a negative point means leading zeros, so the
    // fraction is below 0.1 and rounds down.
    if (d.point < 0 || d.point >= len) return true;
    const int first = d.digits[static_cast<size_t>(d.point)] - '0';
    // Digits has no trailing zeros, so any digit after the first one is non-zero.
    const bool more = d.point + 1 < len;
    if (first > 5 || (first == 5 && more) || (first == 5 && !more && magnitude % 2 == 1))
        ++magnitude;
    return true;
}

}  // namespace

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool ParseDecimal(std::u16string_view text, Decimal& out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';

    std::string mantissa;
    int64_t integerDigits = 0;
    bool sawDigit = false;
    while (i < n && IsDigit(text[i])) {
        mantissa.push_back(static_cast<char>(text[i++]));
        ++integerDigits;
        sawDigit = true;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            mantissa.push_back(static_cast<char>(text[i++]));
            sawDigit = true;
        }
    }
    if (!sawDigit) return false;

    int64_t exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
        if (i >= n || !IsDigit(text[i])) return false;
        while (i < n && IsDigit(text[i])) {
            if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - u'0');
            ++i;
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;

    const size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) {  // zero
        out.digits.clear();
        out.point = 0;
        return true;
    }
    const size_t last = mantissa.find_last_not_of('0');
    out.digits = mantissa.substr(first, last - first + 1);
    out.point = integerDigits - static_cast<int64_t>(first) + exponent;
    return true;
}

Decimal DecimalFromDigits(bool negative, const std::string& text, int64_t scale) {
    Decimal d;
    d.negative = negative;
    const size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) return d;
    const size_t last = text.find_last_not_of('0');
    d.digits = text.substr(first, last - first + 1);
    d.point = static_cast<int64_t>(text.size() - first) - scale;
    return d;
}

Decimal DecimalFromInteger(int64_t value) {
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return DecimalFromDigits(negative, std::to_string(magnitude), 0);
}

HRESULT ParseNumber(std::u16string_view text, Decimal& out) {
    int64_t literal = 0;
    bool overflow = false;
    if (ParseRadixLiteral(text, literal, overflow)) {
        if (overflow) return DISP_E_OVERFLOW;
        out = DecimalFromInteger(literal);
        return S_OK;
    }
    return ParseDecimal(text, out) ? S_OK : DISP_E_TYPEMISMATCH;
}

Decimal DecimalFromDEC(const DECIMAL& dec) {
    Mantissa m;
    m.limb[0] = dec.Hi32;
    m.limb[1] = static_cast<uint32_t>(dec.Lo64 >> 32);
    m.limb[2] = static_cast<uint32_t>(dec.Lo64);
    std::string reversed;
    while (!m.IsZero()) reversed.push_back(static_cast<char>('0' + m.DivideByTen()));
    const std::string text(reversed.rbegin(), reversed.rend());
    return DecimalFromDigits((dec.sign & DECIMAL_NEG) != 0, text, dec.scale);
}

bool DECFromDecimal(const Decimal& d, DECIMAL& out) {
    // 10^29 and more never fit 96 bits; stopping here keeps an exponent such as
    // "1e999999999" from spelling out its zeros.
    if (!d.digits.empty() && d.point > 29) return false;
    const auto n = static_cast<int64_t>(d.digits.size());
    int64_t scale = n - d.point;
    if (scale < 0) scale = 0;
    if (scale > 28) scale = 28;
    for (;; --scale) {
        const std::string digits = RoundedDigits(d, scale);
        Mantissa m;
        bool fits = true;
        for (const char c : digits) fits = fits && m.MultiplyAdd(static_cast<unsigned>(c - '0'));
        if (fits) {
            out = DECIMAL{};
            out.scale = static_cast<BYTE>(digits.empty() ? 0 : scale);
            out.sign = d.negative && !digits.empty() ? DECIMAL_NEG : 0;
            out.Hi32 = m.limb[0];
            out.Lo64 = (static_cast<uint64_t>(m.limb[1]) << 32) | m.limb[2];
            return true;
        }
        if (scale == 0) return false;
    }
}

std::string DecimalText(const Decimal& d) {
    if (d.digits.empty()) return "0";
    const auto n = static_cast<int64_t>(d.digits.size());
    std::string text = d.negative ? "-" : "";
    if (d.point <= 0)
        text += "0." + std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    else if (d.point >= n)
        text += d.digits + std::string(static_cast<size_t>(d.point - n), '0');
    else
        text += d.digits.substr(0, static_cast<size_t>(d.point)) + "." +
                d.digits.substr(static_cast<size_t>(d.point));
    return text;
}

double RoundHalfEven(double x) {
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff > 0.5) return down + 1;
    if (diff < 0.5) return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

bool DecimalToDouble(const Decimal& d, double& out) {
    if (d.digits.empty()) {
        out = d.negative ? -0.0 : 0.0;
        return true;
    }
    if (d.point > 400) return false;
    if (d.point < -400) {
        out = d.negative ? -0.0 : 0.0;
        return true;
    }
    const std::string text =
        d.digits + "e" + std::to_string(d.point - static_cast<int64_t>(d.digits.size()));
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (d.point > 0) return false;
        value = 0;  // below the smallest double
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = d.negative ? -value : value;
    return true;
}

HRESULT IntegerFromDecimal(const Decimal& d, int64_t low, int64_t high, int64_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!DecimalToInteger(d, negative, magnitude)) return DISP_E_OVERFLOW;
    if (negative) {
        if (magnitude > static_cast<uint64_t>(-(low + 1)) + 1) return DISP_E_OVERFLOW;
        out = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
    } else {
        if (magnitude > static_cast<uint64_t>(high)) return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(magnitude);
    }
    return S_OK;
}

std::string RealText(double x, bool single) {
    if (x == 0) return "0";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    const auto result =
        single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(x),
                               std::chars_format::general, 7)
               : std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

std::string CurrencyText(int64_t value) {
    const bool negative = value < 0;
    // Magnitude in unsigned arithmetic, so that the most negative value is safe.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
        std::string f(digits);
        f.erase(f.find_last_not_of('0') + 1);
        text += "." + f;
    }
    return text;
}

bool DateText(double date, std::string& out) {
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t)) return false;
    const bool hasTime = t.wHour != 0 || t.wMinute != 0 || t.wSecond != 0;
    const bool hasDate = !(t.wYear == 1899 && t.wMonth == 12 && t.wDay == 30);
    char buffer[48];
    out.clear();
    if (hasDate) {
        std::snprintf(buffer, sizeof buffer, "%u/%u/%u", t.wMonth, t.wDay, t.wYear);
        out += buffer;
    }
    if (hasTime || !hasDate) {
        const unsigned hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
        std::snprintf(buffer, sizeof buffer, "%s%u:%02u:%02u %s", out.empty() ? "" : " ", hour12,
                      t.wMinute, t.wSecond, t.wHour < 12 ? "AM" : "PM");
        out += buffer;
    }
    return true;
}

}  // namespace corvane::number
