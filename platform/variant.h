// VARIANT, the automation value: a type code and a union. A variant owns what it holds:
// a VT_BSTR its string, a VT_ARRAY its safe array, a VT_UNKNOWN or VT_DISPATCH one
// reference. A VT_BYREF variant owns nothing; it points at a value that lives elsewhere.
//
// Valid type codes: the scalar types below (VT_VARIANT only with VT_BYREF or VT_ARRAY),
// VT_ARRAY | element type, VT_BYREF | scalar type, VT_BYREF | VT_ARRAY | element type.
// Anything else (VT_VECTOR, unknown codes) is DISP_E_BADVARTYPE.
//
// VariantChangeType converts to VT_I4, VT_R8, VT_BOOL, VT_BSTR and VT_DECIMAL, to
// VT_EMPTY (from anything but VT_NULL), and to the source's own type (a copy). Other
// valid target types give E_NOTIMPL; VT_BYREF or invalid targets DISP_E_BADVARTYPE.
// The rules:
//  - Sources: every integer type, VT_R4, VT_R8, VT_DATE, VT_CY, VT_DECIMAL, VT_BOOL
//    (-1 / 0), VT_EMPTY (0, "" or False), VT_BSTR, and the VT_BYREF forms of all of
//    these. VT_NULL, VT_ERROR, objects and arrays give DISP_E_TYPEMISMATCH.
//  - To an integer: floating point, currency and decimals round half to even (2.5 -> 2,
//    3.5 -> 4, -2.5 -> -2); out of range (NaN included) gives DISP_E_OVERFLOW.
//  - From a string: optional blanks around an optional sign, digits with an optional
//    decimal fraction, an optional exponent ("  3 ", "2.0", "-2.5", "1e3", ".5"), or a
//    hexadecimal or octal literal "&H1F" / "&O17" (letters of either case, no sign).
//    A literal of up to 32 bits is a 32-bit two's complement value ("&HFFFFFFFF" is
//    -1), a longer one of up to 64 bits a 64-bit one. Integers are rounded from the
//    exact decimal value. Anything else, the empty string included, is
//    DISP_E_TYPEMISMATCH. To VT_BOOL a string may also be "True" or "False" (any case).
//  - A decimal with a scale above 28 or sign bits other than DECIMAL_NEG converts to
//    nothing: E_INVALIDARG.
//  - To VT_DECIMAL: exact for integers, currency and numeric text (DISP_E_OVERFLOW
//    beyond 96 bits; digits past the 28th decimal place are rounded half to even);
//    floating point through its 15 significant digits.
//  - To VT_BSTR: integers as decimal text; VT_R8 as the shortest text with up to 15
//    significant digits (7 for VT_R4), in exponent form "1E+20" /
//    "1E-05" when the decimal exponent is below -4 or at least the digit count (the
//    rule of printf's %G); currency with up to four decimals, decimals with their
//    significant decimals ("1.5", "-0.05"); booleans "True" / "False";
//    dates in the United States English form "M/D/YYYY", "H:MM:SS AM" or
//    "M/D/YYYY H:MM:SS PM" (the date is left out for day 0, the time at midnight).
//  - The flags argument is accepted and ignored.
// A failed conversion leaves dest unchanged (even when dest == src).
#pragma once

#include <cstddef>

#include "platform/scalar_types.h"

namespace corvane {

class IUnknown;
class IDispatch;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        // VT_BYREF forms
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        DECIMAL* pdecVal;
        char* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        void* byref;
#ifdef _WIN32
        // The system's record form (a record and its description), which makes the
        // variant 16 bytes on 32-bit Windows and 24 on 64-bit; nothing here makes one.
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
#endif
    };
};

using VARIANTARG = VARIANT;

// A VT_DECIMAL variant keeps its DECIMAL across the whole structure, the decimal's
// wReserved in place of vt. VariantGetDecimal reads it; VariantSetDecimal stores one
// and sets vt to VT_DECIMAL (without releasing what the variant held).
DECIMAL VariantGetDecimal(const VARIANT& value);
void VariantSetDecimal(VARIANT* value, const DECIMAL& decimal);
#ifdef _WIN32
static_assert(sizeof(DECIMAL) == 16 && sizeof(VARIANT) == 8 + 2 * sizeof(void*),
              "a decimal covers the variant's type code and value");
#else
static_assert(sizeof(DECIMAL) == sizeof(VARIANT) && sizeof(VARIANT) == 16,
              "a decimal fills a variant");
#endif

// Makes the variant VT_EMPTY without releasing anything it held.
void VariantInit(VARIANT* value);

// Frees what the variant owns and makes it VT_EMPTY. DISP_E_BADVARTYPE for an invalid
// type and DISP_E_ARRAYISLOCKED for a locked array leave it unchanged. E_INVALIDARG for
// null.
HRESULT VariantClear(VARIANT* value);

// Clears dest, then makes it a copy of src: strings and arrays are copied deeply,
// interfaces get a new reference, VT_BYREF variants are copied as the same reference.
// dest == src does nothing. On failure (DISP_E_BADVARTYPE for an invalid src type,
// E_OUTOFMEMORY, or dest's own VariantClear error) dest is left as it was.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// As VariantCopy, but a VT_BYREF source is replaced by a copy of the value it refers to
// (one level; a VT_BYREF | VT_VARIANT referring to another VT_BYREF variant, or a null
// reference, gives E_INVALIDARG). dest may equal src.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);

// Converts src to type vt into dest; see the rules at the top of this file.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// True for the type codes a variant may carry (see above).
bool IsValidVariantType(VARTYPE vt);

// A VARIANT that starts VT_EMPTY and clears itself when destroyed. It adds no data, so an
// array of Variant is an array of VARIANT. Moving transfers the content; copies are made
// with VariantCopy so that their failure can be seen.
class Variant : public VARIANT {
  public:
    Variant() noexcept { VariantInit(this); }
    ~Variant() { VariantClear(this); }

    Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            VariantInit(&other);
        }
        return *this;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    HRESULT Clear() noexcept { return VariantClear(this); }

    // Hands the content to dest (which must not own anything) and leaves this VT_EMPTY.
    void Detach(VARIANT* dest) noexcept {
        *dest = *this;
        VariantInit(this);
    }
};

static_assert(sizeof(Variant) == sizeof(VARIANT), "Variant must add no data");

}  // namespace corvane
