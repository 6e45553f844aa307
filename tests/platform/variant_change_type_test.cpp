// VariantChangeType: rounding, range, numeric text, type mismatches, references, and
// what happens to dest and src.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "tests/platform/counted_object.h"

namespace corvane {
namespace {

// Builders for source variants, one per type.
template <class Field>
Variant Make(VARTYPE vt, Field VARIANT::*field, Field value) {
    // vt and field must name the same type; nothing here checks that they agree. A pointer stored
    // this way is not copied, so the variant takes over whatever it refers to.
    Variant v;
    v.vt = vt;
    v.*field = value;
    return v;
}
Variant I1(char x) {
    return Make(VT_I1, &VARIANT::cVal, x);
}
Variant UI1(BYTE x) {
    return Make(VT_UI1, &VARIANT::bVal, x);
}
Variant I2(SHORT x) {
    return Make(VT_I2, &VARIANT::iVal, x);
}
Variant UI2(USHORT x) {
    return Make(VT_UI2, &VARIANT::uiVal, x);
}
Variant I4(LONG x) {
    return Make(VT_I4, &VARIANT::lVal, x);
}
Variant UI4(ULONG x) {
    return Make(VT_UI4, &VARIANT::ulVal, x);
}
Variant Int(INT x) {
    return Make(VT_INT, &VARIANT::intVal, x);
}
Variant UInt(UINT x) {
    return Make(VT_UINT, &VARIANT::uintVal, x);
}
Variant I8(LONGLONG x) {
    return Make(VT_I8, &VARIANT::llVal, x);
}
Variant UI8(ULONGLONG x) {
    return Make(VT_UI8, &VARIANT::ullVal, x);
}
Variant R4(FLOAT x) {
    return Make(VT_R4, &VARIANT::fltVal, x);
}
Variant R8(DOUBLE x) {
    return Make(VT_R8, &VARIANT::dblVal, x);
}
Variant Date(DATE x) {
    return Make(VT_DATE, &VARIANT::date, x);
}
// Takes the raw count, not the amount: Cy(25000) is 2.5 and Cy(-1) is -0.0001.
Variant Cy(int64_t tenThousandths) {
    return Make(VT_CY, &VARIANT::cyVal, CY{tenThousandths});
}
// VARIANT_TRUE is -1, not 1, which is why a true boolean converts to -1 in the number tables
// below.
Variant Bool(bool x) {
    return Make(VT_BOOL, &VARIANT::boolVal, x ? VARIANT_TRUE : VARIANT_FALSE);
}
Variant Error() {
    return Make(VT_ERROR, &VARIANT::scode, E_FAIL);
}
// Relies on a new Variant being VT_EMPTY. The failure checks rely on the same thing when they
// expect an untouched dest to be empty.
Variant Empty() {
    return Variant();
}
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}
Variant Text(std::u16string_view text) {
    Variant v;
    v.vt = VT_BSTR;
    // The length comes from the view and not from a terminator, so an embedded NUL stays in the
    // string. The case '3\0' needs this: its two characters must be refused, not read as 3.
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}
// A null BSTR counts as an empty string by convention. The typed BSTR{nullptr} is needed because a
// bare nullptr would not match the member's type in Make.
Variant NullText() {
    return Make(VT_BSTR, &VARIANT::bstrVal, BSTR{nullptr});
}
// Two bytes with lower bound 1. The variant owns the array and frees it when it goes out of scope.
Variant Bytes() {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 1, 2);
    return v;
}

// Reads the length stored with the BSTR, so embedded NULs are kept and a null BSTR gives an empty
// string. The variant must hold a BSTR, as vt is not checked.
std::string Utf8(const VARIANT& v) {
    return WideToNarrow(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)), CP_UTF8);
}

// One row of a conversion table. make is a plain function pointer, so the lambdas in the rows
// can't capture; the source is built when the test runs, and strings and arrays are not allocated
// during static initialization.
struct Case {
    const char* label;
    Variant (*make)();
    HRESULT hr;
    // Read only when hr is S_OK; failing rows put 0 here as a filler.
    LONG value;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The range is checked after rounding. 2147483647.5 goes to the even 2147483648 and overflows,
// while -2147483648.5 goes to the even -2147483648 and fits. Text is rounded from its decimal
// digits: '2.5000000000000000000001' gives 3, though the nearest double is exactly 2.5 and would
// give 2. The smallest LONG is written -2147483647 - 1 because 2147483648 doesn't fit in an int
// literal.
const Case kToI4[] = {
    // Floating point rounds half to even.
    {"R8 2.5", [] { return R8(2.5); }, S_OK, 2},
    {"R8 3.5", [] { return R8(3.5); }, S_OK, 4},
    {"R8 -2.5", [] { return R8(-2.5); }, S_OK, -2},
    {"R8 -3.5", [] { return R8(-3.5); }, S_OK, -4},
    {"R8 0.5", [] { return R8(0.5); }, S_OK, 0},
    {"R8 1.5", [] { return R8(1.5); }, S_OK, 2},
    {"R8 2.4999", [] { return R8(2.4999); }, S_OK, 2},
    {"R8 2.5000001", [] { return R8(2.5000001); }, S_OK, 3},
    {"R8 -0.4", [] { return R8(-0.4); }, S_OK, 0},
    {"R4 2.5", [] { return R4(2.5f); }, S_OK, 2},
    {"R4 -7.75", [] { return R4(-7.75f); }, S_OK, -8},
    {"DATE 1.5", [] { return Date(1.5); }, S_OK, 2},
    {"DATE 36526.75", [] { return Date(36526.75); }, S_OK, 36527},
    // Currency counts ten-thousandths and rounds the same way.
    {"CY 2.5", [] { return Cy(25000); }, S_OK, 2},
    {"CY 3.5", [] { return Cy(35000); }, S_OK, 4},
    {"CY -2.5", [] { return Cy(-25000); }, S_OK, -2},
    {"CY 2.5001", [] { return Cy(25001); }, S_OK, 3},
    {"CY -2.5001", [] { return Cy(-25001); }, S_OK, -3},
    {"CY 0.4999", [] { return Cy(4999); }, S_OK, 0},
    // Range.
    {"R8 2147483647.4", [] { return R8(2147483647.4); }, S_OK, 2147483647},
    {"R8 2147483647.5", [] { return R8(2147483647.5); }, DISP_E_OVERFLOW, 0},
    {"R8 -2147483648.5", [] { return R8(-2147483648.5); }, S_OK, -2147483647 - 1},
    {"R8 -2147483648.6", [] { return R8(-2147483648.6); }, DISP_E_OVERFLOW, 0},
    {"R8 1e10", [] { return R8(1e10); }, DISP_E_OVERFLOW, 0},
    {"R8 NaN", [] { return R8(kNaN); }, DISP_E_OVERFLOW, 0},
    {"R8 -inf", [] { return R8(-kInfinity); }, DISP_E_OVERFLOW, 0},
    {"CY max", [] { return Cy(std::numeric_limits<int64_t>::max()); }, DISP_E_OVERFLOW, 0},
    {"I8 2^31-1", [] { return I8(2147483647); }, S_OK, 2147483647},
    {"I8 2^31", [] { return I8(2147483648LL); }, DISP_E_OVERFLOW, 0},
    {"I8 -2^31", [] { return I8(-2147483648LL); }, S_OK, -2147483647 - 1},
    {"I8 -2^31-1", [] { return I8(-2147483649LL); }, DISP_E_OVERFLOW, 0},
    {"UI4 2^31-1", [] { return UI4(0x7FFFFFFF); }, S_OK, 2147483647},
    {"UI4 2^31", [] { return UI4(0x80000000U); }, DISP_E_OVERFLOW, 0},
    {"UINT 2^32-1", [] { return UInt(0xFFFFFFFFU); }, DISP_E_OVERFLOW, 0},
    {"UI8 2^63", [] { return UI8(1ULL << 63); }, DISP_E_OVERFLOW, 0},
    {"UI8 5", [] { return UI8(5); }, S_OK, 5},
    // Other integer types and booleans.
    {"I1 -5", [] { return I1(static_cast<char>(-5)); }, S_OK, -5},
    {"UI1 255", [] { return UI1(255); }, S_OK, 255},
    {"I2 -32768", [] { return I2(-32768); }, S_OK, -32768},
    {"UI2 65535", [] { return UI2(65535); }, S_OK, 65535},
    {"INT -9", [] { return Int(-9); }, S_OK, -9},
    {"BOOL true", [] { return Bool(true); }, S_OK, -1},
    {"BOOL false", [] { return Bool(false); }, S_OK, 0},
    {"EMPTY", Empty, S_OK, 0},
    // Numeric text: blanks, sign, fraction, exponent; integers from the exact decimal.
    {"'  3 '", [] { return Text(u"  3 "); }, S_OK, 3},
    {"'\\t-0\\n'", [] { return Text(u"\t-0\n"); }, S_OK, 0},
    {"'2.0'", [] { return Text(u"2.0"); }, S_OK, 2},
    {"'2.5'", [] { return Text(u"2.5"); }, S_OK, 2},
    {"'3.5'", [] { return Text(u"3.5"); }, S_OK, 4},
    {"'-2.5'", [] { return Text(u"-2.5"); }, S_OK, -2},
    {"'+7'", [] { return Text(u"+7"); }, S_OK, 7},
    {"'1e3'", [] { return Text(u"1e3"); }, S_OK, 1000},
    {"'1E+3'", [] { return Text(u"1E+3"); }, S_OK, 1000},
    {"'25e-1'", [] { return Text(u"25e-1"); }, S_OK, 2},
    {"'35E-1'", [] { return Text(u"35E-1"); }, S_OK, 4},
    {"'.5'", [] { return Text(u".5"); }, S_OK, 0},
    {"'.51'", [] { return Text(u".51"); }, S_OK, 1},
    {"'3.'", [] { return Text(u"3."); }, S_OK, 3},
    {"'0.000e5'", [] { return Text(u"0.000e5"); }, S_OK, 0},
    {"'007'", [] { return Text(u"007"); }, S_OK, 7},
    {"'0.05e2'", [] { return Text(u"0.05e2"); }, S_OK, 5},
    {"'2.5000000000000000000001'", [] { return Text(u"2.5000000000000000000001"); }, S_OK, 3},
    {"'1e-999999999999'", [] { return Text(u"1e-999999999999"); }, S_OK, 0},
    {"'2147483647'", [] { return Text(u"2147483647"); }, S_OK, 2147483647},
    {"'2147483647.5'", [] { return Text(u"2147483647.5"); }, DISP_E_OVERFLOW, 0},
    {"'2147483648'", [] { return Text(u"2147483648"); }, DISP_E_OVERFLOW, 0},
    {"'-2147483648'", [] { return Text(u"-2147483648"); }, S_OK, -2147483647 - 1},
    {"'-2147483649'", [] { return Text(u"-2147483649"); }, DISP_E_OVERFLOW, 0},
    {"'1e100'", [] { return Text(u"1e100"); }, DISP_E_OVERFLOW, 0},
    {"'99999999999999999999'", [] { return Text(u"99999999999999999999"); }, DISP_E_OVERFLOW, 0},
    // Not numbers.
    {"''", [] { return Text(u""); }, DISP_E_TYPEMISMATCH, 0},
    {"null BSTR", NullText, DISP_E_TYPEMISMATCH, 0},
    {"'   '", [] { return Text(u"   "); }, DISP_E_TYPEMISMATCH, 0},
    {"'abc'", [] { return Text(u"abc"); }, DISP_E_TYPEMISMATCH, 0},
    {"'3a'", [] { return Text(u"3a"); }, DISP_E_TYPEMISMATCH, 0},
    {"'1 2'", [] { return Text(u"1 2"); }, DISP_E_TYPEMISMATCH, 0},
    {"'1e'", [] { return Text(u"1e"); }, DISP_E_TYPEMISMATCH, 0},
    {"'--1'", [] { return Text(u"--1"); }, DISP_E_TYPEMISMATCH, 0},
    {"'- 1'", [] { return Text(u"- 1"); }, DISP_E_TYPEMISMATCH, 0},
    {"'.'", [] { return Text(u"."); }, DISP_E_TYPEMISMATCH, 0},
    {"'0x10'", [] { return Text(u"0x10"); }, DISP_E_TYPEMISMATCH, 0},
    {"'1,000'", [] { return Text(u"1,000"); }, DISP_E_TYPEMISMATCH, 0},
    {"'3\\0'", [] { return Text(std::u16string(u"3\0", 2)); }, DISP_E_TYPEMISMATCH, 0},
    {"'\\uFF13' (full-width 3)", [] { return Text(u"\uFF13"); }, DISP_E_TYPEMISMATCH, 0},
    {"NULL", Null, DISP_E_TYPEMISMATCH, 0},
    {"ERROR", Error, DISP_E_TYPEMISMATCH, 0},
    {"array", Bytes, DISP_E_TYPEMISMATCH, 0},
};

// Source and dest are made anew for each row, so neither a value nor a type left by one row can
// satisfy the next.
TEST(VariantChangeTypeTest, ToI4) {
    for (const Case& c : kToI4) {
        Variant src = c.make();
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), c.hr) << c.label;
        if (c.hr == S_OK) {
            EXPECT_EQ(dest.vt, VT_I4) << c.label;
            EXPECT_EQ(dest.lVal, c.value) << c.label;
        } else {
            // A failed conversion must not write to dest, which still has the type it was created
            // with.
            EXPECT_EQ(dest.vt, VT_EMPTY) << c.label;
        }
    }
}

TEST(VariantChangeTypeTest, ObjectsAreATypeMismatch) {
    test::CountedObject object;
    for (const VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
        // A plain VARIANT, not the owning Variant: it borrows the object, and nothing releases it
        // at the end of the loop body. With an owning one the count checked below would drop.
        VARIANT src;
        src.vt = vt;
        // Serves both types, since punkVal and pdispVal share the same storage in the union.
        src.pdispVal = &object;
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(dest.vt, VT_EMPTY);
    }
    // Refusing the object must leave its count balanced, over both types and both targets.
    EXPECT_EQ(object.references, 1u);
}

// Like Case, but with the expected text in UTF-8, compared through Utf8. Failing rows leave text
// empty and it is not read.
struct TextCase {
    const char* label;
    Variant (*make)();
    HRESULT hr;
    const char* text;
};

const TextCase kToBstr[] = {
    {"I4 -42", [] { return I4(-42); }, S_OK, "-42"},
    {"UI1 255", [] { return UI1(255); }, S_OK, "255"},
    {"I1 -128", [] { return I1(static_cast<char>(-128)); }, S_OK, "-128"},
    {"I8 min", [] { return I8(std::numeric_limits<int64_t>::min()); }, S_OK,
     "-9223372036854775808"},
    {"UI8 max", [] { return UI8(std::numeric_limits<uint64_t>::max()); }, S_OK,
     "18446744073709551615"},
    {"R8 2.5", [] { return R8(2.5); }, S_OK, "2.5"},
    {"R8 0.1", [] { return R8(0.1); }, S_OK, "0.1"},
    {"R8 100", [] { return R8(100); }, S_OK, "100"},
    {"R8 -0", [] { return R8(-0.0); }, S_OK, "0"},
    {"R8 1/3", [] { return R8(1.0 / 3); }, S_OK, "0.333333333333333"},
    {"R8 2/3", [] { return R8(2.0 / 3); }, S_OK, "0.666666666666667"},
    {"R8 123456789012345", [] { return R8(123456789012345.0); }, S_OK, "123456789012345"},
    {"R8 1e15", [] { return R8(1e15); }, S_OK, "1E+15"},
    {"R8 1e20", [] { return R8(1e20); }, S_OK, "1E+20"},
    {"R8 -1.5e300", [] { return R8(-1.5e300); }, S_OK, "-1.5E+300"},
    {"R8 0.0001", [] { return R8(0.0001); }, S_OK, "0.0001"},
    {"R8 0.00001", [] { return R8(0.00001); }, S_OK, "1E-05"},
    {"R4 0.1", [] { return R4(0.1f); }, S_OK, "0.1"},
    {"R4 1/3", [] { return R4(1.0f / 3); }, S_OK, "0.3333333"},
    {"CY 2.5", [] { return Cy(25000); }, S_OK, "2.5"},
    {"CY 3", [] { return Cy(30000); }, S_OK, "3"},
    {"CY -0.0001", [] { return Cy(-1); }, S_OK, "-0.0001"},
    {"CY min", [] { return Cy(std::numeric_limits<int64_t>::min()); }, S_OK,
     "-922337203685477.5808"},
    {"BOOL true", [] { return Bool(true); }, S_OK, "True"},
    {"BOOL false", [] { return Bool(false); }, S_OK, "False"},
    {"EMPTY", Empty, S_OK, ""},
    {"DATE 2000-01-01", [] { return Date(36526.0); }, S_OK, "1/1/2000"},
    {"DATE 2000-01-01 12:00", [] { return Date(36526.5); }, S_OK, "1/1/2000 12:00:00 PM"},
    {"DATE 06:00", [] { return Date(0.25); }, S_OK, "6:00:00 AM"},
    {"DATE 0", [] { return Date(0); }, S_OK, "12:00:00 AM"},
    {"DATE 1899-12-29 06:00", [] { return Date(-1.25); }, S_OK, "12/29/1899 6:00:00 AM"},
    {"DATE 9999-12-31 23:59:59", [] { return Date(2958465.0 + 86399.0 / 86400); }, S_OK,
     "12/31/9999 11:59:59 PM"},
    {"DATE out of range", [] { return Date(1e10); }, E_INVALIDARG, ""},
    {"NULL", Null, DISP_E_TYPEMISMATCH, ""},
    {"ERROR", Error, DISP_E_TYPEMISMATCH, ""},
    {"array", Bytes, DISP_E_TYPEMISMATCH, ""},
};

TEST(VariantChangeTypeTest, ToBstr) {
    for (const TextCase& c : kToBstr) {
        Variant src = c.make();
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), c.hr) << c.label;
        if (c.hr == S_OK) {
            ASSERT_EQ(dest.vt, VT_BSTR) << c.label;
            // Matters most for EMPTY, which must give an allocated string of length zero and not a
            // null pointer; Utf8 alone could not tell them apart.
            ASSERT_NE(dest.bstrVal, nullptr) << c.label;
            EXPECT_EQ(Utf8(dest), c.text) << c.label;
        } else {
            EXPECT_EQ(dest.vt, VT_EMPTY) << c.label;
        }
    }
}

TEST(VariantChangeTypeTest, ToR8AndToBool) {
    // Range is treated unevenly for text: '1e-400' is too small for a double and quietly becomes
    // 0, while '1e400' is too large and is reported as an overflow.
    const struct {
        const char* label;
        Variant (*make)();
        HRESULT hr;
        double value;
    } toR8[] = {
        {"I4", [] { return I4(-3); }, S_OK, -3.0},
        {"R4", [] { return R4(0.5f); }, S_OK, 0.5},
        {"CY", [] { return Cy(-12345); }, S_OK, -1.2345},
        {"DATE", [] { return Date(36526.5); }, S_OK, 36526.5},
        {"BOOL", [] { return Bool(true); }, S_OK, -1.0},
        {"EMPTY", Empty, S_OK, 0.0},
        {"'  0.1 '", [] { return Text(u"  0.1 "); }, S_OK, 0.1},
        {"'-1.5e300'", [] { return Text(u"-1.5e300"); }, S_OK, -1.5e300},
        {"'1e-400'", [] { return Text(u"1e-400"); }, S_OK, 0.0},
        {"'1e400'", [] { return Text(u"1e400"); }, DISP_E_OVERFLOW, 0},
        {"'x'", [] { return Text(u"x"); }, DISP_E_TYPEMISMATCH, 0},
        {"NULL", Null, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : toR8) {
        Variant src = c.make();
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_R8), c.hr) << c.label;
        if (c.hr == S_OK) {
            EXPECT_EQ(dest.vt, VT_R8) << c.label;
            // Allows a few units in the last place, because values such as -12345 / 10000 have no
            // exact binary form.
            EXPECT_DOUBLE_EQ(dest.dblVal, c.value) << c.label;
        }
    }

    // A number is compared with zero as it stands, without rounding to an integer first, so 0.1 is
    // true. Text may be one of the words True and False, with case and outer blanks ignored, or a
    // number; 'yes' is neither.
    const struct {
        const char* label;
        Variant (*make)();
        HRESULT hr;
        VARIANT_BOOL value;
    } toBool[] = {
        {"I4 0", [] { return I4(0); }, S_OK, VARIANT_FALSE},
        {"I4 2", [] { return I4(2); }, S_OK, VARIANT_TRUE},
        {"R8 0.1", [] { return R8(0.1); }, S_OK, VARIANT_TRUE},
        {"CY 0", [] { return Cy(0); }, S_OK, VARIANT_FALSE},
        {"EMPTY", Empty, S_OK, VARIANT_FALSE},
        {"'True'", [] { return Text(u"True"); }, S_OK, VARIANT_TRUE},
        {"' false '", [] { return Text(u" false "); }, S_OK, VARIANT_FALSE},
        {"'0.0'", [] { return Text(u"0.0"); }, S_OK, VARIANT_FALSE},
        {"'-1'", [] { return Text(u"-1"); }, S_OK, VARIANT_TRUE},
        {"'yes'", [] { return Text(u"yes"); }, DISP_E_TYPEMISMATCH, 0},
        {"NULL", Null, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : toBool) {
        Variant src = c.make();
        Variant dest;
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BOOL), c.hr) << c.label;
        if (c.hr == S_OK) {
            EXPECT_EQ(dest.vt, VT_BOOL) << c.label;
            // Compares with VARIANT_TRUE itself, so any other nonzero value, such as 1 or the
            // source's own 2, would fail.
            EXPECT_EQ(dest.boolVal, c.value) << c.label;
        }
    }
}

TEST(VariantChangeTypeTest, ReferencesConvertTheValueTheyPointAt) {
    LONG number = 7;
    DOUBLE real = 2.5;
    VARIANT_BOOL flag = VARIANT_TRUE;
    // The blanks have two uses: the number conversion has to skip them, and the string copy
    // further down has to keep them.
    BSTR text = SysAllocString(u" 42 ");
    // A reference to a VARIANT leads to a second variant, whose own type then decides the
    // conversion: R8 3.5 rounds to the even 4, as 2.5 above rounds to 2.
    Variant inner = R8(3.5);
    const struct {
        VARTYPE vt;
        void* target;
        LONG value;
    } cases[] = {
        {VT_BYREF | VT_I4, &number, 7},
        {VT_BYREF | VT_R8, &real, 2},
        {VT_BYREF | VT_BOOL, &flag, -1},
        {VT_BYREF | VT_BSTR, &text, 42},
        {VT_BYREF | VT_VARIANT, static_cast<VARIANT*>(&inner), 4},
    };
    for (const auto& c : cases) {
        // A plain VARIANT, since a reference owns nothing: the targets live in the locals above
        // and are shared, not freed, by this loop.
        VARIANT src;
        src.vt = c.vt;
        src.byref = c.target;
        Variant dest;
        ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), S_OK) << c.vt;
        EXPECT_EQ(dest.vt, VT_I4);
        EXPECT_EQ(dest.lVal, c.value) << c.vt;
        EXPECT_EQ(src.byref, c.target);  // the reference is left as it was
    }

    // The referenced string is copied, not taken.
    VARIANT src;
    src.vt = VT_BYREF | VT_BSTR;
    src.pbstrVal = &text;
    Variant copy;
    ASSERT_EQ(VariantChangeType(&copy, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    // Equal text at another address. Were the pointer shared, the string would be freed twice,
    // once by SysFreeString below and once by copy.
    EXPECT_NE(copy.bstrVal, text);
    EXPECT_EQ(Utf8(copy), " 42 ");
    SysFreeString(text);

    src.vt = VT_BYREF | VT_I4;
    // A reference type with nothing to refer to is a bad argument, not a type mismatch.
    src.plVal = nullptr;
    EXPECT_EQ(VariantChangeType(&copy, &src, 0, VT_I4), E_INVALIDARG);
}

// With dest and src the same variant, the result has to be complete before the old content is
// freed, otherwise the text would be read after its release. The way back gives "12" without the
// blanks, because only the number was kept.
TEST(VariantChangeTypeTest, InPlaceConversionReplacesTheSource) {
    Variant v = Text(u"  12 ");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);  // the string was freed (leak checker)
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Utf8(v), "12");
}

TEST(VariantChangeTypeTest, FailureLeavesDestAndSrcAlone) {
    Variant dest = Text(u"keep");
    // Keeps the address as well as the text, so the check below tells an untouched string from one
    // that was freed and replaced by an equal one.
    const BSTR kept = dest.bstrVal;
    Variant src = Text(u"not a number");
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, kept);
    EXPECT_EQ(Utf8(src), "not a number");

    // The same promise when dest is also the source: clearing first and converting afterwards
    // would lose the only copy of the text.
    EXPECT_EQ(VariantChangeType(&src, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Utf8(src), "not a number");

    // The overflow path keeps the same rule as the mismatch above: 1e12 is beyond LONG, and the
    // double must survive unchanged.
    Variant big = R8(1e12);
    EXPECT_EQ(VariantChangeType(&big, &big, 0, VT_I4), DISP_E_OVERFLOW);
    EXPECT_EQ(big.vt, VT_R8);
    EXPECT_EQ(big.dblVal, 1e12);
}

TEST(VariantChangeTypeTest, SuccessLeavesSrcAloneAndReplacesDest) {
    test::CountedObject object;
    // One reference goes to dest and the other stays with the test, so the count can be seen to
    // fall from 2 to 1.
    object.references = 2;
    Variant dest;
    dest.vt = VT_UNKNOWN;
    // Stored without AddRef, so dest takes over one of the two references counted above.
    dest.punkVal = &object;
    Variant src = Text(u"5");
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), S_OK);
    EXPECT_EQ(dest.lVal, 5);
    EXPECT_EQ(object.references, 1u);  // dest's old content was released
    EXPECT_EQ(Utf8(src), "5");
}

// Converting to the type a variant already has works even for types with no other conversion, such
// as arrays and NULL. The result is a deep copy, since both variants free their own string or
// array.
TEST(VariantChangeTypeTest, SameTypeIsACopyAndEmptyIsAlwaysReachable) {
    Variant text = Text(u"same");
    Variant copy;
    ASSERT_EQ(VariantChangeType(&copy, &text, 0, VT_BSTR), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(Utf8(copy), "same");

    Variant bytes = Bytes();
    Variant arrayCopy;
    ASSERT_EQ(VariantChangeType(&arrayCopy, &bytes, 0, VT_ARRAY | VT_UI1), S_OK);
    EXPECT_NE(arrayCopy.parray, bytes.parray);

    Variant null = Null();
    Variant nullCopy;
    EXPECT_EQ(VariantChangeType(&nullCopy, &null, 0, VT_NULL), S_OK);
    EXPECT_EQ(nullCopy.vt, VT_NULL);
    // NULL converts to itself but not to VT_EMPTY, unlike the number below.
    EXPECT_EQ(VariantChangeType(&nullCopy, &null, 0, VT_EMPTY), DISP_E_TYPEMISMATCH);

    Variant number = I4(3);
    ASSERT_EQ(VariantChangeType(&number, &number, 0, VT_EMPTY), S_OK);
    EXPECT_EQ(number.vt, VT_EMPTY);
    // Nothing to convert and nothing to free: EMPTY to EMPTY on one variant must still succeed.
    Variant empty;
    ASSERT_EQ(VariantChangeType(&empty, &empty, 0, VT_EMPTY), S_OK);
}

TEST(VariantChangeTypeTest, TargetAndSourceTypesAreChecked) {
    Variant src = I4(1);
    Variant dest;
    // Two kinds of refusal are kept apart. I2 and DATE are real value types that are not offered
    // as targets and give E_NOTIMPL; references, VT_VARIANT and unknown numbers can't be targets
    // at all and give DISP_E_BADVARTYPE.
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I2), E_NOTIMPL);
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_DATE), E_NOTIMPL);
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_VARIANT), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, 0x0FFF), DISP_E_BADVARTYPE);
    // A plain VARIANT, so that no destructor has to clear a value whose type means nothing. Only
    // vt is set: the type must be refused before the value is looked at.
    VARIANT bad;
    bad.vt = 0x0FFF;
    EXPECT_EQ(VariantChangeType(&dest, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(nullptr, &src, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&dest, nullptr, 0, VT_I4), E_INVALIDARG);
    // Checked once for all the calls above: none of the refusals may have touched dest.
    EXPECT_EQ(dest.vt, VT_EMPTY);
}

}  // namespace
}  // namespace corvane
