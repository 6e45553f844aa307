// Variant lifetime, copying and conversion. Conversion works in two steps: the source is
// first dereferenced into a borrowed view (a VARIANT without VT_BYREF that owns
// nothing), then the view is read as one of four kinds of value (integer, floating
// point, currency, text) and written as the target type into a local result, which
// replaces dest only once it is complete. So a failed conversion never touches dest,
// and dest may alias src or what src refers to.
#include "platform/variant.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/ole_date.h"
#include "platform/safearray.h"
#include "platform/unknown.h"

namespace corvane {

namespace {

// ---------------------------------------------------------------------------------------
// Type codes

bool IsScalarType(VARTYPE base) {
    switch (base) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// Dereferencing

// The value a VT_BYREF variant refers to, as a non-owning VARIANT. A non-VT_BYREF
// source is returned as it is.
HRESULT Dereference(const VARIANT& src, VARIANT& view) {
    view = src;
    if (!(src.vt & VT_BYREF)) return S_OK;
    if (src.byref == nullptr) return E_INVALIDARG;
    const auto base = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
    view.vt = base;
    view.llVal = 0;
    if (base & VT_ARRAY) {
        view.parray = *src.pparray;
        return S_OK;
    }
    switch (base) {
        case VT_VARIANT:
            if (!IsValidVariantType(src.pvarVal->vt)) return DISP_E_BADVARTYPE;
            if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
            view = *src.pvarVal;
            return S_OK;
        case VT_I1:
            view.cVal = *src.pcVal;
            break;
        case VT_UI1:
            view.bVal = *src.pbVal;
            break;
        case VT_I2:
            view.iVal = *src.piVal;
            break;
        case VT_UI2:
            view.uiVal = *src.puiVal;
            break;
        case VT_I4:
            view.lVal = *src.plVal;
            break;
        case VT_UI4:
            view.ulVal = *src.pulVal;
            break;
        case VT_INT:
            view.intVal = *src.pintVal;
            break;
        case VT_UINT:
            view.uintVal = *src.puintVal;
            break;
        case VT_I8:
            view.llVal = *src.pllVal;
            break;
        case VT_UI8:
            view.ullVal = *src.pullVal;
            break;
        case VT_R4:
            view.fltVal = *src.pfltVal;
            break;
        case VT_R8:
            view.dblVal = *src.pdblVal;
            break;
        case VT_DATE:
            view.date = *src.pdate;
            break;
        case VT_CY:
            view.cyVal = *src.pcyVal;
            break;
        case VT_BOOL:
            view.boolVal = *src.pboolVal;
            break;
        case VT_ERROR:
            view.scode = *src.pscode;
            break;
        case VT_BSTR:
            view.bstrVal = *src.pbstrVal;
            break;
        case VT_UNKNOWN:
            view.punkVal = *src.ppunkVal;
            break;
        case VT_DISPATCH:
            view.pdispVal = *src.ppdispVal;
            break;
        case VT_DECIMAL:
            VariantSetDecimal(&view, *src.pdecVal);
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Reading a value

// A number written in decimal: value = 0.digits x 10^point, digits without leading or
// trailing zeros (empty for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t point = 0;
};

enum class Kind { kSigned, kUnsigned, kReal, kCurrency, kDecimal, kText, kNone };

struct Value {
    Kind kind = Kind::kNone;
    int64_t i = 0;             // kSigned, kCurrency (ten-thousandths)
    uint64_t u = 0;            // kUnsigned
    double r = 0;              // kReal
    bool single = false;       // kReal read from VT_R4 (formats with 7 digits)
    bool date = false;         // kReal read from VT_DATE (formats as a date)
    std::u16string_view text;  // kText
    Decimal number;            // kDecimal
};

Decimal DecimalFromDEC(const DECIMAL& dec);

// The value of a dereferenced variant; kNone for types that carry no number or text.
Value Read(const VARIANT& v) {
    Value out;
    switch (v.vt) {
        case VT_EMPTY:
            out.kind = Kind::kSigned;
            break;
        case VT_I1:
            out.kind = Kind::kSigned;
            out.i = static_cast<signed char>(v.cVal);
            break;
        case VT_I2:
            out.kind = Kind::kSigned;
            out.i = v.iVal;
            break;
        case VT_I4:
            out.kind = Kind::kSigned;
            out.i = v.lVal;
            break;
        case VT_INT:
            out.kind = Kind::kSigned;
            out.i = v.intVal;
            break;
        case VT_I8:
            out.kind = Kind::kSigned;
            out.i = v.llVal;
            break;
        case VT_BOOL:
            out.kind = Kind::kSigned;
            out.i = v.boolVal;
            break;
        case VT_UI1:
            out.kind = Kind::kSigned;
            out.i = v.bVal;
            break;
        case VT_UI2:
            out.kind = Kind::kSigned;
            out.i = v.uiVal;
            break;
        case VT_UI4:
            out.kind = Kind::kSigned;
            out.i = v.ulVal;
            break;
        case VT_UINT:
            out.kind = Kind::kSigned;
            out.i = v.uintVal;
            break;
        case VT_UI8:
            out.kind = Kind::kUnsigned;
            out.u = v.ullVal;
            break;
        case VT_R4:
            out.kind = Kind::kReal;
            out.r = v.fltVal;
            out.single = true;
            break;
        case VT_R8:
            out.kind = Kind::kReal;
            out.r = v.dblVal;
            break;
        case VT_DATE:
            out.kind = Kind::kReal;
            out.r = v.date;
            out.date = true;
            break;
        case VT_CY:
            out.kind = Kind::kCurrency;
            out.i = v.cyVal.int64;
            break;
        case VT_DECIMAL:
            out.kind = Kind::kDecimal;
            out.number = DecimalFromDEC(VariantGetDecimal(v));
            break;
        case VT_BSTR:
            out.kind = Kind::kText;
            if (v.bstrVal != nullptr)
                out.text = std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal));
            break;
        default:
            break;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Numeric text

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Exponents are clamped far beyond any representable magnitude, so that no digit
// string makes the arithmetic overflow.
constexpr int64_t kExponentClamp = 1000000000;

// Blanks, optional sign, digits with an optional fraction, optional exponent, blanks.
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

// The number a string holds, in either of the forms above.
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

// The DECIMAL nearest to d: scale as small as keeps every digit, at most 28, and
// smaller still when the mantissa would need more than 96 bits. False on overflow.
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

// "123", "-1.5", "0.05": the significant decimals only.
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

// ---------------------------------------------------------------------------------------
// Rounding and range

double RoundHalfEven(double x) {
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff > 0.5) return down + 1;
    if (diff < 0.5) return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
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

// The decimal's nearest double; false on overflow.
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

// A decimal as an integer in [low, high], rounded half to even.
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

// The value as an integer in [low, high], rounded half to even.
HRESULT ToInteger(const Value& v, int64_t low, int64_t high, int64_t& out) {
    switch (v.kind) {
        case Kind::kSigned:
            if (v.i < low || v.i > high) return DISP_E_OVERFLOW;
            out = v.i;
            return S_OK;
        case Kind::kUnsigned:
            if (v.u > static_cast<uint64_t>(high)) return DISP_E_OVERFLOW;
            out = static_cast<int64_t>(v.u);
            return S_OK;
        case Kind::kReal: {
            if (std::isnan(v.r)) return DISP_E_OVERFLOW;
            const double rounded = RoundHalfEven(v.r);
            if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
                return DISP_E_OVERFLOW;
            out = static_cast<int64_t>(rounded);
            return S_OK;
        }
        case Kind::kCurrency: {
            int64_t whole = v.i / 10000;
            const int64_t rest = v.i % 10000;  // same sign as v.i
            const int64_t half = rest < 0 ? -rest : rest;
            if (half > 5000 || (half == 5000 && whole % 2 != 0)) whole += rest < 0 ? -1 : 1;
            if (whole < low || whole > high) return DISP_E_OVERFLOW;
            out = whole;
            return S_OK;
        }
        case Kind::kDecimal:
            return IntegerFromDecimal(v.number, low, high, out);
        case Kind::kText: {
            Decimal d;
            const HRESULT hr = ParseNumber(v.text, d);
            if (FAILED(hr)) return hr;
            return IntegerFromDecimal(d, low, high, out);
        }
        case Kind::kNone:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDouble(const Value& v, double& out) {
    switch (v.kind) {
        case Kind::kSigned:
            out = static_cast<double>(v.i);
            return S_OK;
        case Kind::kUnsigned:
            out = static_cast<double>(v.u);
            return S_OK;
        case Kind::kReal:
            out = v.r;
            return S_OK;
        case Kind::kCurrency:
            out = static_cast<double>(v.i) / 10000.0;
            return S_OK;
        case Kind::kDecimal:
            return DecimalToDouble(v.number, out) ? S_OK : DISP_E_OVERFLOW;
        case Kind::kText: {
            Decimal d;
            const HRESULT hr = ParseNumber(v.text, d);
            if (FAILED(hr)) return hr;
            return DecimalToDouble(d, out) ? S_OK : DISP_E_OVERFLOW;
        }
        case Kind::kNone:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

bool EqualsIgnoringCase(std::u16string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[i])) return false;
    }
    return true;
}

HRESULT ToBool(const Value& v, bool& out) {
    switch (v.kind) {
        case Kind::kSigned:
        case Kind::kCurrency:
            out = v.i != 0;
            return S_OK;
        case Kind::kUnsigned:
            out = v.u != 0;
            return S_OK;
        case Kind::kReal:
            out = v.r != 0;
            return S_OK;  // NaN is true
        case Kind::kText: {
            std::u16string_view t = v.text;
            while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
            while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
            if (EqualsIgnoringCase(t, "true")) {
                out = true;
                return S_OK;
            }
            if (EqualsIgnoringCase(t, "false")) {
                out = false;
                return S_OK;
            }
            Decimal d;
            const HRESULT hr = ParseNumber(v.text, d);
            if (FAILED(hr)) return hr;
            out = !d.digits.empty();
            return S_OK;
        }
        case Kind::kDecimal:
            out = !v.number.digits.empty();
            return S_OK;
        case Kind::kNone:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

// The value as an exact decimal; floating point through its 15 significant digits.
HRESULT ToDecimal(const Value& v, Decimal& out) {
    switch (v.kind) {
        case Kind::kSigned:
            out = DecimalFromInteger(v.i);
            return S_OK;
        case Kind::kUnsigned:
            out = DecimalFromDigits(false, std::to_string(v.u), 0);
            return S_OK;
        case Kind::kCurrency:
            out = DecimalFromInteger(v.i);
            out.point -= 4;
            return S_OK;
        case Kind::kDecimal:
            out = v.number;
            return S_OK;
        case Kind::kReal: {
            if (!std::isfinite(v.r)) return DISP_E_OVERFLOW;
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.14e", v.r);
            const std::string text(buffer);
            return ParseDecimal(std::u16string(text.begin(), text.end()), out)
                       ? S_OK
                       : DISP_E_TYPEMISMATCH;
        }
        case Kind::kText:
            return ParseNumber(v.text, out);
        case Kind::kNone:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

// ---------------------------------------------------------------------------------------
// Text of a value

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

// United States English: "M/D/YYYY", "H:MM:SS AM", or both separated by a blank. Day 0
// (1899-12-30) shows only the time, midnight only the date.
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

HRESULT ToText(const VARIANT& view, const Value& v, BSTR& out) {
    std::string ascii;
    switch (v.kind) {
        case Kind::kText:
            out = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
            return out != nullptr ? S_OK : E_OUTOFMEMORY;
        case Kind::kSigned:
            if (view.vt == VT_EMPTY) break;
            if (view.vt == VT_BOOL)
                ascii = v.i != 0 ? "True" : "False";
            else
                ascii = std::to_string(v.i);
            break;
        case Kind::kUnsigned:
            ascii = std::to_string(v.u);
            break;
        case Kind::kCurrency:
            ascii = CurrencyText(v.i);
            break;
        case Kind::kDecimal:
            ascii = DecimalText(v.number);
            break;
        case Kind::kReal:
            if (v.date) {
                if (!DateText(v.r, ascii)) return E_INVALIDARG;
            } else {
                ascii = RealText(v.r, v.single);
            }
            break;
        case Kind::kNone:
            return DISP_E_TYPEMISMATCH;
    }
    const std::u16string wide(ascii.begin(), ascii.end());
    out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------
// Conversion

// Converts the dereferenced view to vt into result (VT_EMPTY on entry).
HRESULT Convert(const VARIANT& view, VARTYPE vt, VARIANT& result) {
    if (view.vt == VT_DECIMAL) {
        // A scale beyond 28 or stray sign bits make no decimal.
        const DECIMAL d = VariantGetDecimal(view);
        if (d.scale > 28 || (d.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
    }
    if (view.vt == vt) return VariantCopy(&result, &view);
    if (vt == VT_EMPTY) return view.vt == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
    if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_I4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
        case VT_DECIMAL:
            break;
        default:
            return E_NOTIMPL;
    }
    const Value v = Read(view);
    if (v.kind == Kind::kNone) return DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_I4: {
            int64_t value = 0;
            const HRESULT hr = ToInteger(v, std::numeric_limits<LONG>::min(),
                                         std::numeric_limits<LONG>::max(), value);
            if (FAILED(hr)) return hr;
            result.lVal = static_cast<LONG>(value);
            break;
        }
        case VT_R8: {
            double value = 0;
            const HRESULT hr = ToDouble(v, value);
            if (FAILED(hr)) return hr;
            result.dblVal = value;
            break;
        }
        case VT_BOOL: {
            bool value = false;
            const HRESULT hr = ToBool(v, value);
            if (FAILED(hr)) return hr;
            result.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_DECIMAL: {
            Decimal number;
            const HRESULT hr = ToDecimal(v, number);
            if (FAILED(hr)) return hr;
            DECIMAL value{};
            if (!DECFromDecimal(number, value)) return DISP_E_OVERFLOW;
            VariantSetDecimal(&result, value);
            return S_OK;
        }
        default: {  // VT_BSTR
            BSTR text = nullptr;
            const HRESULT hr = ToText(view, v, text);
            if (FAILED(hr)) return hr;
            result.bstrVal = text;
            break;
        }
    }
    result.vt = vt;
    return S_OK;
}

// Releases what a valid variant owns; the caller has checked the type.
HRESULT Release(VARIANT* value) {
    if (value->vt & VT_BYREF) return S_OK;
    if (value->vt & VT_ARRAY) return SafeArrayDestroy(value->parray);
    switch (value->vt) {
        case VT_BSTR:
            SysFreeString(value->bstrVal);
            break;
        case VT_UNKNOWN:
            if (value->punkVal != nullptr) value->punkVal->Release();
            break;
        case VT_DISPATCH:
            if (value->pdispVal != nullptr) value->pdispVal->Release();
            break;
        default:
            break;
    }
    return S_OK;
}

}  // namespace

DECIMAL VariantGetDecimal(const VARIANT& value) {
    DECIMAL decimal;
    std::memcpy(&decimal, &value, sizeof decimal);
    return decimal;
}

void VariantSetDecimal(VARIANT* value, const DECIMAL& decimal) {
    std::memcpy(value, &decimal, sizeof decimal);
    value->vt = VT_DECIMAL;
}

bool IsValidVariantType(VARTYPE vt) {
    if (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) return false;
    const auto base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    if (vt & (VT_ARRAY | VT_BYREF)) return IsScalarType(base) || base == VT_VARIANT;
    return base == VT_EMPTY || base == VT_NULL || IsScalarType(base);
}

void VariantInit(VARIANT* value) {
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->llVal = 0;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(value->vt)) return DISP_E_BADVARTYPE;
    const HRESULT hr = Release(value);
    if (FAILED(hr)) return hr;
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    // The copy is complete before dest is cleared: src may live inside what dest owns
    // (an element of dest's array), and a failed copy must leave dest as it was.
    VARIANT copy = *src;
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (copy.vt == VT_BSTR && src->bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if (copy.vt == VT_UNKNOWN && copy.punkVal != nullptr) {
            copy.punkVal->AddRef();
        } else if (copy.vt == VT_DISPATCH && copy.pdispVal != nullptr) {
            copy.pdispVal->AddRef();
        }
    }
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        Release(&copy);
        return cleared;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARIANT view;
    const HRESULT hr = Dereference(*src, view);
    if (FAILED(hr)) return hr;
    Variant copy;
    const HRESULT copied = VariantCopy(&copy, &view);
    if (FAILED(copied)) return copied;
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    copy.Detach(dest);
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if ((vt & VT_BYREF) || !IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    VARIANT view;
    const HRESULT hr = Dereference(*src, view);
    if (FAILED(hr)) return hr;
    Variant result;
    const HRESULT converted = Convert(view, vt, result);
    if (FAILED(converted)) return converted;
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    result.Detach(dest);
    return S_OK;
}

}  // namespace corvane
