// Numbers in decimal, as VariantChangeType reads and writes them: the exact decimal
// record every conversion through text or VT_DECIMAL goes by, numeric text (decimal
// with an optional exponent, "&H" and "&O" literals), rounding half to even, the
// 96-bit DECIMAL's mantissa, and the text forms of reals, currency, decimals and dates.
// The platform library's own; not part of its interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace corvane::number {

// A number written in decimal: value = 0.digits x 10^point, digits without leading or
// trailing zeros (empty for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t point = 0;
};

// The blanks numeric text may have around it.
bool IsBlank(char16_t c);

// Blanks, optional sign, digits with an optional fraction, optional exponent, blanks.
bool ParseDecimal(std::u16string_view text, Decimal& out);

// The number a string holds: that form, or a hexadecimal ("&H1F") or octal ("&O17")
// literal. DISP_E_TYPEMISMATCH for any other text, DISP_E_OVERFLOW for a literal
// beyond 64 bits.
HRESULT ParseNumber(std::u16string_view text, Decimal& out);

// The decimal of the digit string text (leading zeros allowed) divided by 10^scale.
Decimal DecimalFromDigits(bool negative, const std::string& text, int64_t scale);
Decimal DecimalFromInteger(int64_t value);

// The exact value of a DECIMAL, and the DECIMAL nearest to a decimal (false when it
// needs more than 96 bits).
Decimal DecimalFromDEC(const DECIMAL& dec);
bool DECFromDecimal(const Decimal& d, DECIMAL& out);

// x rounded to an integer, halves to the even neighbour.
double RoundHalfEven(double x);

// The decimal's nearest double; false on overflow.
bool DecimalToDouble(const Decimal& d, double& out);

// A decimal as an integer in [low, high], rounded half to even; DISP_E_OVERFLOW
// outside.
HRESULT IntegerFromDecimal(const Decimal& d, int64_t low, int64_t high, int64_t& out);

// "123", "-1.5", "0.05": the significant decimals only.
std::string DecimalText(const Decimal& d);

// The shortest text with up to 15 significant digits (7 for single precision), in
// exponent form ("1E+20") where printf's %G would use it.
std::string RealText(double x, bool single);

// Ten-thousandths as text with up to four decimals.
std::string CurrencyText(int64_t value);

// United States English: "M/D/YYYY", "H:MM:SS AM", or both separated by a blank. Day 0
// (1899-12-30) shows only the time, midnight only the date. False for a date out of
// range.
bool DateText(double date, std::string& out);

}  // namespace corvane::number
