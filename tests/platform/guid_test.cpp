// Result-code helpers and the registry text form of identifiers.
#include <gtest/gtest.h>

#include "platform/types.h"

namespace corvane {
namespace {

// Checks at compile time that success and failure codes are told apart and that identifiers
// compare by content, then tests the two text conversions at run time. GuidToString writes braces
// and upper-case digits, and GuidFromString must turn that text back into the same value. The
// parser also takes lower-case digits, but it refuses text of another shape without touching the
// caller's GUID.
static_assert(SUCCEEDED(S_OK) && SUCCEEDED(S_FALSE));
static_assert(FAILED(E_FAIL) && FAILED(DISP_E_TYPEMISMATCH) && FAILED(REGDB_E_CLASSNOTREG));
// The cast is needed because a failing HRESULT has its top bit set and is negative as a signed
// number.
static_assert(static_cast<uint32_t>(E_INVALIDARG) == 0x80070057U);
// The braces make a temporary copy, so the second comparison can hold only if the contents are
// compared and not the addresses.
static_assert(IID_IUnknown != IID_IDispatch && IID_IUnknown == IID{IID_IUnknown});

TEST(GuidTest, FormatsTheStandardIdentifiersInRegistryForm) {
    const struct {
        GUID guid;
        const char* text;
    } cases[] = {
        {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
        {IID_IEnumVARIANT, "{00020404-0000-0000-C000-000000000046}"},
        {IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
        {IID_ICreateErrorInfo, "{22F03340-547D-101B-8E65-08002B2BD119}"},
        {IID_ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
        {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {{0x0123ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA}},
         "{0123ABCD-EF01-2345-6789-ABCDEFFEDCBA}"},
    };
    // The last row shows the grouping: the first three fields print as whole numbers, the first
    // two of the eight bytes form the group 6789, and the other six form ABCDEFFEDCBA.
    for (const auto& c : cases) {
        EXPECT_EQ(GuidToString(c.guid), c.text);
        GUID parsed{};
        ASSERT_TRUE(GuidFromString(c.text, &parsed)) << c.text;
        EXPECT_TRUE(parsed == c.guid) << c.text;
    }
}

// The formatter writes upper case, so the round trips above never give the parser a lower-case
// digit.
TEST(GuidTest, ParsesLowerCaseDigits) {
    GUID parsed{};
    ASSERT_TRUE(GuidFromString("{1cf2b120-547d-101b-8e65-08002b2bd119}", &parsed));
    EXPECT_TRUE(parsed == IID_IErrorInfo);
}

TEST(GuidTest, RejectsOtherTextAndLeavesTheResultAlone) {
    const char* cases[] = {
        "",
        "00020400-0000-0000-C000-000000000046",     // no braces
        "{00020400-0000-0000-C000-000000000046",    // no closing brace
        "{00020400-0000-0000-C000-0000000000460}",  // one digit too many
        "{00020400-0000-0000-C000-00000000004}",    // one digit short
        "{00020400-0000-0000-C0000-00000000046}",   // dash moved
        "{00020400-0000-0000-C000-00000000004G}",   // not hexadecimal
        "{0002040 -0000-0000-C000-000000000046}",   // blank
        " {00020400-0000-0000-C000-000000000046}",  // leading blank
    };
    for (const char* text : cases) {
        // None of the texts spells this identifier, so a parser that stored some fields before
        // noticing the bad character would change it and be caught.
        GUID parsed = IID_IClassFactory;
        EXPECT_FALSE(GuidFromString(text, &parsed)) << text;
        EXPECT_TRUE(parsed == IID_IClassFactory) << text;
    }
    // The text itself is valid here, so the null result pointer is the reason for the refusal.
    EXPECT_FALSE(GuidFromString("{00020400-0000-0000-C000-000000000046}", nullptr));
}

}  // namespace
}  // namespace corvane
