// The automation platform's scalar vocabulary: the fixed-width names (BYTE, WORD, DWORD,
// LONG, BOOL, DATE, VARTYPE ...), HRESULT and its tests, the string types, and the value
// records currency (CY) and decimal (DECIMAL). These never change, so the headers that
// need no more than them (strings, code pages, variants, dates, per-thread slots)
// include this one and not types.h, whose result codes and identifiers grow.
//
// HRESULT: bit 31 set means failure; SUCCEEDED/FAILED look at that bit only, so S_FALSE
// (1) is a success.
#pragma once

#include <cstdint>

namespace corvane {

using HRESULT = int32_t;
using SCODE = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

using BYTE = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using ULONG_PTR = uintptr_t;
using INT = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;  // OLE Automation date: days since 1899-12-30, time as the fraction
using VARTYPE = uint16_t;
using DISPID = int32_t;
using LCID = uint32_t;

using BOOL = int32_t;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using OLECHAR = char16_t;
using BSTR = OLECHAR*;  // length-prefixed; see platform/bstr.h
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Currency: a 64-bit integer counting ten-thousandths.
struct CY {
    int64_t int64;
};

// Decimal: a 96-bit unsigned integer (Hi32:Lo64) divided by 10^scale (0 to 28), with
// DECIMAL_NEG in sign for a negative value. By value it fills a whole VARIANT, its
// first field lying under the variant's type code (see VariantGetDecimal).
struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
};
inline constexpr BYTE DECIMAL_NEG = 0x80;

}  // namespace corvane
