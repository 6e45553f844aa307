// VariantChangeType. Conversion works in two steps: the source is first dereferenced
// into a borrowed view (a VARIANT without VT_BYREF that owns nothing), then the view is
// read as one of a few kinds of value (integer, floating point, currency, decimal,
// text) and written as the target type into a local result, which replaces dest only
// once it is complete. So a failed conversion never touches dest, and dest may alias
// src or what src refers to.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/variant.h"
#include "platform/variant_number.h"
#include "platform/variant_view.h"

namespace corvane {

namespace {

using namespace number;

// Groups the many type codes by how their value is held, so each converter handles a few
// representations instead of every VARTYPE.
enum class Kind { kSigned, kUnsigned, kReal, kCurrency, kDecimal, kText, kNone };

// Filled by Read and consumed by the To... converters; kind tells which of the other fields is
// meaningful. The text is not owned: it points into the source's string and is valid only while
// that string lives.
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

// The value of a dereferenced variant; kNone for types that carry no number or text.
Value Read(const VARIANT& v) {
    Value out;
    switch (v.vt) {
        case VT_EMPTY:
            // Leaves i at 0, so an empty variant converts as the number zero. ToText looks at the
            // original type code to tell the two apart.
            out.kind = Kind::kSigned;
            break;
        case VT_I1:
            out.kind = Kind::kSigned;
            // Plain char may be unsigned on some platforms; the cast makes the byte 0xFF read as
            // -1 everywhere instead of 255.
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
            // Unsigned types of up to 32 bits fit in int64_t without loss, so they share the
            // signed path. Only VT_UI8 needs kUnsigned.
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
            // A null string is read as empty text, which the numeric conversions then reject just
            // like a string of length zero.
            if (v.bstrVal != nullptr)
                out.text = std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal));
            break;
        // VT_NULL, VT_ERROR, objects and arrays end here and keep kNone, which callers turn into
        // DISP_E_TYPEMISMATCH.
        default:
            break;
    }
    return out;
}

// The value as an integer in [low, high], rounded half to even.
HRESULT ToInteger(const Value& v, int64_t low, int64_t high, int64_t& out) {
    switch (v.kind) {
        case Kind::kSigned:
            if (v.i < low || v.i > high) return DISP_E_OVERFLOW;
            out = v.i;
            return S_OK;
        case Kind::kUnsigned:
            // Expects high to be non-negative, as the cast would turn a negative bound into a huge
            // one. The lower bound needs no test as long as low is not above zero.
            if (v.u > static_cast<uint64_t>(high)) return DISP_E_OVERFLOW;
            out = static_cast<int64_t>(v.u);
            return S_OK;
        case Kind::kReal: {
            // NaN compares false with both bounds, so without this test it would reach the cast
            // below, whose result would be undefined.
            if (std::isnan(v.r)) return DISP_E_OVERFLOW;
            const double rounded = RoundHalfEven(v.r);
            // The range applies to the rounded value. With LONG limits, 2147483647.5 rounds to
            // 2147483648 and overflows, while -2147483648.5 rounds to the even -2147483648 and
            // fits.
            if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
                return DISP_E_OVERFLOW;
            out = static_cast<int64_t>(rounded);
            return S_OK;
        }
        case Kind::kCurrency: {
            int64_t whole = v.i / 10000;
            const int64_t rest = v.i % 10000;  // same sign as v.i
            const int64_t half = rest < 0 ? -rest : rest;
            // Division truncated toward zero, so rounding up in magnitude moves whole away from
            // zero, in the direction of the remainder's sign. 15000 (1.5) gives 1 and a tie on an
            // odd number, so 2; -5000 (-0.5) gives 0 and a tie on an even one, so 0; -15001 gives
            // -1 and 5001, so -2.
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
            // Text takes the same route as VT_DECIMAL, so rounding happens once, on the decimal
            // digits, without passing through a double.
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
            // Integers beyond 2^53 may not be exact in a double: 9007199254740993 becomes
            // 9007199254740992 under the usual rounding.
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
            // A number too large for a double is an error, but one too small becomes zero: "1e400"
            // overflows and "1e-500" gives 0.
            return DecimalToDouble(d, out) ? S_OK : DISP_E_OVERFLOW;
        }
        case Kind::kNone:
            break;
    }
    return DISP_E_TYPEMISMATCH;
}

// Folds only the ASCII letters of text, so word must already be in lower case. The length test
// also keeps word[i] within bounds.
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
            // Tests the raw count without rounding, so a currency of 0.0001 (i = 1) is true even
            // though ToInteger would make it 0.
            out = v.i != 0;
            return S_OK;
        case Kind::kUnsigned:
            out = v.u != 0;
            return S_OK;
        case Kind::kReal:
            out = v.r != 0;
            return S_OK;  // NaN is true
        case Kind::kText: {
            // Trimmed only for the two word comparisons; ParseNumber below gets the full text
            // because it skips blanks itself.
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
            // Parsing strips leading and trailing zeros, so the digits are empty exactly for zero:
            // "0.00" and "-0" are false, "1e-30" is true.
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
            // DecimalFromInteger takes a signed value and could not represent anything above 2^63
            // - 1, so the digits are handed over as text.
            out = DecimalFromDigits(false, std::to_string(v.u), 0);
            return S_OK;
        case Kind::kCurrency:
            out = DecimalFromInteger(v.i);
            // Moving the point divides by 10000 without rounding: 12345 has its point after five
            // digits, then after one, giving 1.2345. For zero the digits are empty and the point
            // has no effect.
            out.point -= 4;
            return S_OK;
        case Kind::kDecimal:
            out = v.number;
            return S_OK;
        case Kind::kReal: {
            // Infinities and NaN would print as words that ParseDecimal rejects, giving a type
            // mismatch where an overflow is wanted.
            if (!std::isfinite(v.r)) return DISP_E_OVERFLOW;
            char buffer[40];
            // One digit before the point and 14 after it make 15. The sum 0.1 + 0.2, stored as
            // 0.30000000000000004, prints as 3.00000000000000e-01 and so becomes exactly 0.3.
            std::snprintf(buffer, sizeof buffer, "%.14e", v.r);
            const std::string text(buffer);
            // The out argument must arrive freshly constructed, because ParseDecimal sets its
            // negative flag only when the text has a sign.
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

// Needs the view beside the value because Read merges VT_EMPTY and VT_BOOL into kSigned, and each
// has its own text. On success the caller owns the string in out.
HRESULT ToText(const VARIANT& view, const Value& v, BSTR& out) {
    std::string ascii;
    switch (v.kind) {
        case Kind::kText:
            out = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
            return out != nullptr ? S_OK : E_OUTOFMEMORY;
        case Kind::kSigned:
            // Leaves ascii empty, so the result is an allocated string of length zero and not "0".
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
                // Fails when the number has no calendar date. A value of 0.5 is noon on day 0 and
                // gives just "12:00:00 PM".
                if (!DateText(v.r, ascii)) return E_INVALIDARG;
            } else {
                // The flag limits VT_R4 to 7 digits: 0.1f prints as "0.1", where 15 digits would
                // show 0.100000001490116.
                ascii = RealText(v.r, v.single);
            }
            break;
        case Kind::kNone:
            return DISP_E_TYPEMISMATCH;
    }
    // The texts built above are plain ASCII, so widening each char by itself yields correct
    // UTF-16.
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
        // Checked ahead of the same-type shortcut, so that a malformed decimal is not even copied.
        if (d.scale > 28 || (d.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
    }
    // Gives result its own string, array or reference instead of the borrowed one. This also lets
    // types without a conversion, such as VT_I2 or arrays, be requested as themselves.
    if (view.vt == vt) return VariantCopy(&result, &view);
    if (vt == VT_EMPTY) return view.vt == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
    if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    // The target is judged before the source is read, so VT_NULL to VT_I2 reports E_NOTIMPL and
    // not a type mismatch.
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
            // Stores the automation constants, where true is -1, so a later conversion to VT_I4
            // yields -1.
            result.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_DECIMAL: {
            Decimal number;
            const HRESULT hr = ToDecimal(v, number);
            if (FAILED(hr)) return hr;
            DECIMAL value{};
            // DECFromDecimal gives up decimal places until the digits fit in 96 bits, so it fails
            // only when the integer part alone is too large.
            if (!DECFromDecimal(number, value)) return DISP_E_OVERFLOW;
            // Writes across the whole structure and sets the type code itself, hence the direct
            // return. Nothing is lost, as result is still empty.
            VariantSetDecimal(&result, value);
            return S_OK;
        }
        // The first switch let through just five targets, so only VT_BSTR is left for this branch.
        default: {  // VT_BSTR
            BSTR text = nullptr;
            const HRESULT hr = ToText(view, v, text);
            if (FAILED(hr)) return hr;
            result.bstrVal = text;
            break;
        }
    }
    // Set last, so that every failed conversion above leaves result VT_EMPTY and its destructor
    // has nothing to free.
    result.vt = vt;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    // VT_BYREF needs its own test because IsValidVariantType accepts it; a conversion produces a
    // value and has no storage to refer to.
    if ((vt & VT_BYREF) || !IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    VARIANT view;
    const HRESULT hr = DereferenceVariant(*src, view);
    if (FAILED(hr)) return hr;
    // Owns the converted value, so it is freed if dest cannot be cleared, for instance because its
    // array is locked.
    Variant result;
    const HRESULT converted = Convert(view, vt, result);
    if (FAILED(converted)) return converted;
    // The view may borrow from dest, so clearing waits until Convert has finished, and view must
    // not be used after this point.
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    result.Detach(dest);
    return S_OK;
}

}  // namespace corvane
