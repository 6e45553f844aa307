// Decimals in variants (by value across the whole VARIANT, and by reference) and the
// hexadecimal and octal literals scripts write: what VariantChangeType makes of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/types.h"
#include "platform/variant.h"

namespace corvane {
namespace {

// The value built is (hi * 2^64 + lo) / 10^scale, with the sign in its own byte, so Dec(25, 1,
// true) is -2.5. Nothing is checked here, which lets a test build a malformed decimal such as
// Dec(1, 29).
DECIMAL Dec(uint64_t lo, BYTE scale = 0, bool negative = false, ULONG hi = 0) {
    DECIMAL d{};
    d.Lo64 = lo;
    d.Hi32 = hi;
    d.scale = scale;
    d.sign = negative ? DECIMAL_NEG : 0;
    return d;
}

// A decimal by value shares storage with vt, so it goes in through VariantSetDecimal and comes
// back through VariantGetDecimal rather than by a union member.
Variant DecimalVariant(const DECIMAL& d) {
    Variant v;
    VariantSetDecimal(&v, d);
    return v;
}

Variant Text(std::u16string_view text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

// Reads bstrVal without looking at vt, so the conversion to VT_BSTR must have been checked first.
std::string Utf8(const VARIANT& v) {
    return WideToNarrow(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)), CP_UTF8);
}

TEST(VariantDecimalTest, DecimalFillsTheVariantAndKeepsItsType) {
    // Each field gets a value other than zero, so a part lost in the shared storage would show:
    // the number is -(7 * 2^64 + 123456789) / 1000.
    Variant v = DecimalVariant(Dec(123456789, 3, true, 7));
    EXPECT_EQ(v.vt, VT_DECIMAL);
    const DECIMAL back = VariantGetDecimal(v);
    EXPECT_EQ(back.Lo64, 123456789U);
    EXPECT_EQ(back.Hi32, 7U);
    EXPECT_EQ(back.scale, 3);
    EXPECT_EQ(back.sign, DECIMAL_NEG);
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(VariantGetDecimal(copy).Lo64, 123456789U);
    EXPECT_EQ(copy.vt, VT_DECIMAL);
}

TEST(VariantDecimalTest, DecimalToI4RoundsHalfToEven) {
    // 2.5 goes to 2 and 3.5 to 4, both ties taking the even neighbour, while 2.500000001 is past
    // the tie and goes to 3. The range is not symmetric: -2147483648 fits a LONG and +2147483648
    // overflows.
    const struct {
        DECIMAL value;
        HRESULT hr;
        LONG expected;
    } cases[] = {
        {Dec(2), S_OK, 2},
        {Dec(25, 1), S_OK, 2},
        {Dec(35, 1), S_OK, 4},
        {Dec(25, 1, true), S_OK, -2},
        {Dec(2500000001, 9), S_OK, 3},
        {Dec(2147483647), S_OK, 2147483647},
        {Dec(2147483648, 0, true), S_OK, -2147483647 - 1},
        {Dec(2147483648), DISP_E_OVERFLOW, 0},
        {Dec(0, 0, false, 1), DISP_E_OVERFLOW, 0},  // 2^64
        {Dec(5, 28), S_OK, 0},
    };
    for (const auto& c : cases) {
        Variant src = DecimalVariant(c.value);
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), c.hr) << c.value.Lo64;
        if (c.hr == S_OK) {
            EXPECT_EQ(dest.vt, VT_I4);
            EXPECT_EQ(dest.lVal, c.expected) << c.value.Lo64;
        }
    }
}

TEST(VariantDecimalTest, DecimalToTextDoubleAndBool) {
    // Text drops trailing zeros of the fraction (150 with scale 2 is "1.5", 0 with scale 4 is "0")
    // and keeps a zero before the point ("0.05"). The last row sets all 96 bits, giving 2^96 - 1,
    // the largest decimal.
    const struct {
        DECIMAL value;
        const char* text;
        double real;
    } cases[] = {
        {Dec(123), "123", 123},
        {Dec(15, 1, true), "-1.5", -1.5},
        {Dec(5, 2), "0.05", 0.05},
        {Dec(150, 2), "1.5", 1.5},
        {Dec(0, 4), "0", 0},
        {Dec(0xFFFFFFFFFFFFFFFFULL, 0, false, 0xFFFFFFFF), "79228162514264337593543950335",
         79228162514264337593543950335.0},
    };
    for (const auto& c : cases) {
        Variant src = DecimalVariant(c.value);
        Variant text, real, truth;
        ASSERT_EQ(VariantChangeType(&text, &src, 0, VT_BSTR), S_OK) << c.text;
        EXPECT_EQ(Utf8(text), c.text);
        ASSERT_EQ(VariantChangeType(&real, &src, 0, VT_R8), S_OK) << c.text;
        // Allows a few units in the last place, since a value such as 5 / 100 has no exact binary
        // form.
        EXPECT_DOUBLE_EQ(real.dblVal, c.real);
        ASSERT_EQ(VariantChangeType(&truth, &src, 0, VT_BOOL), S_OK) << c.text;
        // 0.05 must count as true, so the test for zero cannot come after rounding to an integer.
        EXPECT_EQ(truth.boolVal, c.real != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    }
}

TEST(VariantDecimalTest, ToDecimal) {
    // The shortest mantissa is expected: 0.1 is 1 with scale 1, not its long binary expansion, and
    // "123.4500" is 12345 with scale 2. 1e30 lies above the limit of about 7.9e28. An exponent too
    // big for 32 bits must still keep its sign: the huge positive one overflows, the huge negative
    // one gives 0.
    const struct {
        const char* label;
        Variant (*make)();
        HRESULT hr;
        uint64_t lo;
        BYTE scale;
        bool negative;
    } cases[] = {
        {"I4 -42",
         [] {
             Variant v;
             v.vt = VT_I4;
             v.lVal = -42;
             return v;
         },
         S_OK, 42, 0, true},
        {"R8 2.5",
         [] {
             Variant v;
             v.vt = VT_R8;
             v.dblVal = 2.5;
             return v;
         },
         S_OK, 25, 1, false},
        {"R8 0.1",
         [] {
             Variant v;
             v.vt = VT_R8;
             v.dblVal = 0.1;
             return v;
         },
         S_OK, 1, 1, false},
        {"CY 1.2345",
         [] {
             Variant v;
             v.vt = VT_CY;
             // A CY counts ten-thousandths, so 12345 is 1.2345 and the scale comes out as 4.
             v.cyVal.int64 = 12345;
             return v;
         },
         S_OK, 12345, 4, false},
        {"'123.4500'", [] { return Text(u"123.4500"); }, S_OK, 12345, 2, false},
        {"'&H10'", [] { return Text(u"&H10"); }, S_OK, 16, 0, false},
        {"'1e30'", [] { return Text(u"1e30"); }, DISP_E_OVERFLOW, 0, 0, false},
        {"'1e9999999999'", [] { return Text(u"1e9999999999"); }, DISP_E_OVERFLOW, 0, 0, false},
        {"'1e-9999999999'", [] { return Text(u"1e-9999999999"); }, S_OK, 0, 0, false},
        {"'abc'", [] { return Text(u"abc"); }, DISP_E_TYPEMISMATCH, 0, 0, false},
        {"R8 1e300",
         [] {
             Variant v;
             v.vt = VT_R8;
             v.dblVal = 1e300;
             return v;
         },
         DISP_E_OVERFLOW, 0, 0, false},
    };
    for (const auto& c : cases) {
        Variant src = c.make();
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_DECIMAL), c.hr) << c.label;
        if (c.hr != S_OK) {
            EXPECT_EQ(dest.vt, VT_EMPTY) << c.label;
            continue;
        }
        ASSERT_EQ(dest.vt, VT_DECIMAL) << c.label;
        const DECIMAL d = VariantGetDecimal(dest);
        EXPECT_EQ(d.Lo64, c.lo) << c.label;
        EXPECT_EQ(d.Hi32, 0U) << c.label;
        EXPECT_EQ(d.scale, c.scale) << c.label;
        EXPECT_EQ(d.sign, c.negative ? DECIMAL_NEG : 0) << c.label;
    }
}

TEST(VariantDecimalTest, ManyDecimalPlacesRoundToTwentyEight) {
    // 28 is the largest scale, so the 29th digit, a 5, is dropped as an exact tie; the digit
    // before it is 8, already even, and stays. Rounding half up would end in 9.
    Variant src = Text(u"0.12345678901234567890123456785");  // 29 decimals
    Variant dest;
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_DECIMAL), S_OK);
    // Compared as text because the 28-digit mantissa does not fit in Lo64 alone.
    Variant text;
    ASSERT_EQ(VariantChangeType(&text, &dest, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Utf8(text), "0.1234567890123456789012345678");  // ...85 to even
}

TEST(VariantDecimalTest, MalformedDecimalsConvertToNothing) {
    // One decimal has a scale above 28, the other a sign byte that is neither 0 nor DECIMAL_NEG.
    DECIMAL scaled = Dec(1, 29), straySign = Dec(1);
    straySign.sign = 0x01;
    for (const DECIMAL& d : {scaled, straySign}) {
        Variant src = DecimalVariant(d);
        // VT_DECIMAL is in the list because a conversion to the type the source already has must
        // check it too, not just copy it.
        for (const VARTYPE vt : {VT_I4, VT_BSTR, VT_R8, VT_DECIMAL}) {
            Variant dest;
            EXPECT_EQ(VariantChangeType(&dest, &src, 0, vt), E_INVALIDARG) << vt;
            EXPECT_EQ(dest.vt, VT_EMPTY);
        }
    }
}

TEST(VariantDecimalTest, DecimalByReferenceIsReadThroughThePointer) {
    DECIMAL target = Dec(7);
    Variant ref;
    ref.vt = VT_BYREF | VT_DECIMAL;
    // Only the pointer is stored: target stays the test's own and must outlive ref.
    ref.pdecVal = &target;
    Variant dest;
    ASSERT_EQ(VariantChangeType(&dest, &ref, 0, VT_I4), S_OK);
    EXPECT_EQ(dest.lVal, 7);
    Variant copy;
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_DECIMAL);
    EXPECT_EQ(VariantGetDecimal(copy).Lo64, 7U);
}

TEST(VariantDecimalTest, HexadecimalAndOctalLiterals) {
    // Case does not matter and blanks around the literal are skipped, but a blank inside or a sign
    // in front is refused. Eight hex digits fill the 32 bits as they stand, so &HFFFFFFFF is -1
    // and &H80000000 the lowest LONG. &H100000000 is 2^32 and overflows; 2^64, in the last row,
    // must overflow as well and not wrap round to 0.
    const struct {
        std::u16string_view text;
        HRESULT hr;
        LONG value;
    } cases[] = {
        {u"&H1F", S_OK, 31},
        {u"&h1f", S_OK, 31},
        {u" &HFF ", S_OK, 255},
        {u"&O17", S_OK, 15},
        {u"&o777", S_OK, 511},
        {u"&HFFFFFFFF", S_OK, -1},
        {u"&H80000000", S_OK, -2147483647 - 1},
        {u"&H100000000", DISP_E_OVERFLOW, 0},
        {u"&H", DISP_E_TYPEMISMATCH, 0},
        {u"&O8", DISP_E_TYPEMISMATCH, 0},
        {u"&HG", DISP_E_TYPEMISMATCH, 0},
        {u"-&H1", DISP_E_TYPEMISMATCH, 0},
        {u"&X1", DISP_E_TYPEMISMATCH, 0},
        {u"&H1 2", DISP_E_TYPEMISMATCH, 0},
        {u"&H10000000000000000", DISP_E_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        Variant src = Text(c.text);
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), c.hr) << WideToNarrow(c.text, CP_UTF8);
        if (c.hr == S_OK) {
            EXPECT_EQ(dest.lVal, c.value) << WideToNarrow(c.text, CP_UTF8);
        }
    }
    Variant hex = Text(u"&H10"), real, truth;
    ASSERT_EQ(VariantChangeType(&real, &hex, 0, VT_R8), S_OK);
    EXPECT_EQ(real.dblVal, 16.0);
    Variant zero = Text(u"&O0");
    ASSERT_EQ(VariantChangeType(&truth, &zero, 0, VT_BOOL), S_OK);
    EXPECT_EQ(truth.boolVal, VARIANT_FALSE);
}

}  // namespace
}  // namespace corvane
