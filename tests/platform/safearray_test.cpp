// Safe arrays: shapes and bounds, element types, size limits, the lock count, and what
// destroying and copying do with the elements.
#include "platform/safearray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "os/heap.h"
#include "platform/bstr.h"
#include "platform/variant.h"
#include "tests/platform/counted_object.h"

namespace corvane {
namespace {

using test::CountedObject;

// An array of VT_BSTR holding the given strings, lower bound 0.
SAFEARRAY* StringArray(std::initializer_list<std::u16string> texts) {
    // The array owns the strings stored in its data, so destroying the array frees them. The
    // length overload below keeps embedded NULs that a terminated copy would cut off.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    auto* items = static_cast<BSTR*>(array->pvData);
    for (const auto& text : texts)
        *items++ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return array;
}

TEST(SafeArrayTest, VectorBoundsFollowLowerBoundAndCount) {
    // The upper bound is lower + count - 1, so -5 with 3 elements ends at -3, and an empty array
    // ends one below its lower bound. For 0x7FFFFFFF with one element, adding the count first
    // would overflow a LONG although the result fits.
    const struct {
        LONG lower;
        ULONG count;
        LONG upper;
    } cases[] = {{0, 10, 9},
                 {1, 10, 10},
                 {-5, 3, -3},
                 {1, 0, 0},
                 {0, 0, -1},
                 {0x7FFFFFFF, 1, 0x7FFFFFFF},
                 {-0x7FFFFFFF - 1, 1, -0x7FFFFFFF - 1}};
    for (const auto& c : cases) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
        ASSERT_NE(array, nullptr) << c.lower << " " << c.count;
        LONG lower = 99, upper = 99;
        EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(SafeArrayGetDim(array), 1u);
        // An array without elements still has a data pointer, so callers cannot use null to mean
        // empty.
        EXPECT_NE(array->pvData, nullptr);  // even without elements
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

TEST(SafeArrayTest, DimensionsAreNumberedFromOneInTheOrderGiven) {
    // Each bound gives the count first and the lower bound second: {4, 10} is four elements from
    // 10 to 13.
    SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -1}, {4, 10}};
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 3, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 3u);
    const LONG expected[3][2] = {{1, 2}, {-1, 1}, {10, 13}};
    for (UINT dim = 1; dim <= 3; ++dim) {
        LONG lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(array, dim, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, dim, &upper), S_OK);
        EXPECT_EQ(lower, expected[dim - 1][0]) << dim;
        EXPECT_EQ(upper, expected[dim - 1][1]) << dim;
    }
    LONG bound = 77;
    // Dimensions run from 1 to 3 here, so 0 and 4 are the nearest numbers outside. The failed
    // calls must leave `bound` at 77.
    EXPECT_EQ(SafeArrayGetLBound(array, 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 4, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(bound, 77);
    EXPECT_EQ(SafeArrayGetLBound(array, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);

    // 2 x 3 x 4 four-byte elements, all zero.
    const std::string zeros(2 * 3 * 4 * 4, '\0');
    // The elements must start as zero because destroying an array reads them: a null pointer or a
    // VT_EMPTY variant has nothing to release.
    EXPECT_EQ(std::memcmp(array->pvData, zeros.data(), zeros.size()), 0);
    SafeArrayDestroy(array);
}

TEST(SafeArrayTest, SupportedElementTypesAndTheirSizes) {
    // A VT_BOOL element takes two bytes, unlike a C++ bool, and a VT_DATE is a double. Pointer and
    // variant sizes are taken with sizeof because they depend on the platform.
    const struct {
        VARTYPE vt;
        ULONG size;
    } supported[] = {
        {VT_UI1, 1},
        {VT_I1, 1},
        {VT_I2, 2},
        {VT_UI2, 2},
        {VT_BOOL, 2},
        {VT_I4, 4},
        {VT_UI4, 4},
        {VT_R4, 4},
        {VT_R8, 8},
        {VT_DATE, 8},
        {VT_BSTR, sizeof(BSTR)},
        {VT_UNKNOWN, sizeof(void*)},
        {VT_DISPATCH, sizeof(void*)},
        {VT_VARIANT, sizeof(VARIANT)},
    };
    for (const auto& c : supported) {
        SAFEARRAY* array = SafeArrayCreateVector(c.vt, 0, 3);
        ASSERT_NE(array, nullptr) << c.vt;
        EXPECT_EQ(array->cbElements, c.size) << c.vt;
        // VT_EMPTY is not a supported element type, so it cannot pass for an answer in any row.
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
    // Some of these are valid in a VARIANT but refused as elements. An array cannot be an element
    // directly either; it has to sit inside a VT_VARIANT element, as the destroy test below does
    // it.
    const VARTYPE unsupported[] = {VT_EMPTY,   VT_NULL,           VT_I8, VT_UI8,
                                   VT_INT,     VT_UINT,           VT_CY, VT_ERROR,
                                   VT_DECIMAL, VT_ARRAY | VT_UI1, 99};
    for (const VARTYPE vt : unsupported) EXPECT_EQ(SafeArrayCreateVector(vt, 0, 3), nullptr) << vt;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
}

TEST(SafeArrayTest, ShapesBeyondTheLimitsGiveNullWithoutAllocating) {
    // 0x10000 times 0x10000 is 2^32, which is 0 in 32 bits, and the three-dimensional product 2^48
    // is 0 there as well. A size computed in 32 bits would look tiny and pass, so the product has
    // to be checked before it can wrap.
    SAFEARRAYBOUND square[2] = {{0x10000, 0}, {0x10000, 0}};  // 4 GiB of bytes
    SAFEARRAYBOUND wraps[3] = {{0x10000, 0}, {0x10000, 0}, {0x10000, 0}};
    SAFEARRAYBOUND bound{1, 0};
    // With no allocation allowed, a shape is refused before any is attempted.
    ScopedAllocationFailure noMemory(0);
    // 0x80000000 bytes is one more than the largest positive LONG.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0x80000000U), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0xFFFFFFFFU), nullptr);
    // With variants of 16 bytes this comes to 2^32 bytes, so the limit must apply to the size in
    // bytes and not to the number of elements.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0x10000000U), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, square), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, wraps), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 2), nullptr);  // upper bound overflows
    // An empty array ends one below its lower bound, and no LONG lies below the smallest one.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, -0x7FFFFFFF - 1, 0), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
}

TEST(SafeArrayTest, NoMemoryForTheDataGivesNullAndFreesTheDescriptor) {
    // The descriptor already exists when the data allocation fails. The caller gets just null and
    // could not free it, so the failing call has to.
    ScopedAllocationFailure noMemory(1);  // the descriptor, not the data
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 16), nullptr);
}

TEST(SafeArrayTest, AccessCountsLocksAndDestroyWaitsForTheLast) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, 4);
    void* first = nullptr;
    void* second = nullptr;
    // Each access adds a lock and gives the same pointer, so two users can hold the data and both
    // must let go before it can be destroyed.
    ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
    EXPECT_EQ(first, array->pvData);
    EXPECT_EQ(second, first);
    EXPECT_EQ(array->cLocks, 2u);

    // A refused destroy leaves the array whole: the calls after it still use the descriptor and
    // its lock count.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(array->cLocks, 0u);
    // An unlock without a lock is refused and the count stays 0. If the unsigned count were
    // lowered it would wrap to a huge value and the array could not be destroyed any more.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);

    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
    // Destroying null succeeds because there is nothing to do, whereas locking or unlocking null
    // is an error.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArrayTest, LockCountStopsAt65535) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 1);
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(SafeArrayLock(array), S_OK);
    // The refused lock adds nothing to the count, so exactly 65535 unlocks bring it back to 0 and
    // the one after them fails.
    EXPECT_EQ(SafeArrayLock(array), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 65535u);
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayTest, SafeArrayDataHoldsOneLockForItsScope) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, 4);
    {
        SafeArrayData data(array);
        // The constructor takes the lock but cannot return a code, so Result() has to be checked
        // before Get() is used.
        ASSERT_EQ(data.Result(), S_OK);
        EXPECT_EQ(data.Get(), array->pvData);
        EXPECT_EQ(array->cLocks, 1u);
        EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    }
    EXPECT_EQ(array->cLocks, 0u);
    {
        // With no array the constructor keeps the error and a null pointer, and leaving the scope
        // must not try to unlock.
        SafeArrayData none(nullptr);
        EXPECT_EQ(none.Result(), E_INVALIDARG);
        EXPECT_EQ(none.Get(), nullptr);
    }
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayTest, DestroyReleasesInterfacesAndFreesStringsAndVariants) {
    CountedObject object;
    SAFEARRAY* unknowns = SafeArrayCreateVector(VT_UNKNOWN, 0, 3);
    SAFEARRAY* dispatches = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    static_cast<IUnknown**>(unknowns->pvData)[0] = &object;
    static_cast<IUnknown**>(unknowns->pvData)[2] = &object;  // [1] stays null
    static_cast<IDispatch**>(dispatches->pvData)[1] = &object;
    // The pointers above were stored without AddRef, so the count is set by hand to match the
    // three stored references. Destroying `unknowns` gives back two, 3 to 1, and `dispatches` the
    // last one. The null entries must be skipped.
    object.references = 3;
    EXPECT_EQ(SafeArrayDestroy(unknowns), S_OK);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(SafeArrayDestroy(dispatches), S_OK);
    EXPECT_EQ(object.references, 0u);

    // Strings and the contents of variants are freed; the leak checker sees to it.
    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    auto* items = static_cast<VARIANT*>(variants->pvData);
    items[0].vt = VT_BSTR;
    items[0].bstrVal = SysAllocString(u"inside a variant");
    // An array nested in a variant: destroying the outer array has to clear the variant, which
    // destroys the inner array and its two strings.
    items[1].vt = VT_ARRAY | VT_BSTR;
    items[1].parray = StringArray({u"nested", u"strings"});
    EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
}

TEST(SafeArrayTest, CopyIsDeepUnlockedAndOfTheSameShape) {
    CountedObject object;
    // Two elements in the first dimension and one in the second, two in all. The second runs from
    // 5 to 5, which shows below that the copy keeps lower bounds.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {1, 5}};
    SAFEARRAY* source = SafeArrayCreate(VT_VARIANT, 2, bounds);
    auto* items = static_cast<VARIANT*>(source->pvData);
    items[0].vt = VT_BSTR;
    items[0].bstrVal = SysAllocString(u"text");
    items[1].vt = VT_DISPATCH;
    // Stored without AddRef, so the count stays 1 until the copy takes its own reference and makes
    // it 2.
    items[1].pdispVal = &object;
    ASSERT_EQ(SafeArrayLock(source), S_OK);  // a locked array can be copied

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(source, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->cLocks, 0u);
    EXPECT_EQ(SafeArrayGetDim(copy), 2u);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(copy, 2, &lower);
    SafeArrayGetUBound(copy, 2, &upper);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(upper, 5);
    const auto* copied = static_cast<VARIANT*>(copy->pvData);
    ASSERT_EQ(copied[0].vt, VT_BSTR);
    // The string is a new allocation with the same text. If both arrays shared the pointer,
    // destroying them would free it twice.
    EXPECT_NE(copied[0].bstrVal, items[0].bstrVal);
    EXPECT_EQ(std::u16string(copied[0].bstrVal), u"text");
    EXPECT_EQ(copied[1].pdispVal, &object);
    EXPECT_EQ(object.references, 2u);

    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(object.references, 1u);
    // The lock taken before the copy must be given back first, or the destroy below would be
    // refused and the array would leak.
    SafeArrayUnlock(source);
    items[1].vt = VT_EMPTY;  // the test's object is not the array's to release
    SafeArrayDestroy(source);
}

TEST(SafeArrayTest, CopyOfStringsKeepsEmbeddedNulsAndNullEntries) {
    // The length 3 is explicit because the constructor would otherwise stop at the embedded NUL
    // and keep just "a".
    SAFEARRAY* source = StringArray({std::u16string(u"a\0b", 3), u""});
    // The empty string is freed before its slot is set to null, since the array can no longer free
    // it after that.
    SysFreeString(static_cast<BSTR*>(source->pvData)[1]);
    static_cast<BSTR*>(source->pvData)[1] = nullptr;
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(source, &copy), S_OK);
    const auto* texts = static_cast<BSTR*>(copy->pvData);
    // The length comes from SysStringLen because reading up to the terminator would stop after
    // "a".
    EXPECT_EQ(std::u16string(texts[0], SysStringLen(texts[0])), std::u16string(u"a\0b", 3));
    // A null entry stays null and does not become an allocated empty string.
    EXPECT_EQ(texts[1], nullptr);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(source);
}

TEST(SafeArrayTest, FailedCopyReleasesWhatItCopied) {
    CountedObject object;
    SAFEARRAY* source = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    auto* items = static_cast<VARIANT*>(source->pvData);
    // The interface comes first so that the copy has already taken a reference on it when a later
    // string fails.
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = &object;
    items[1].vt = VT_BSTR;
    items[1].bstrVal = SysAllocString(u"one");
    items[2].vt = VT_BSTR;
    items[2].bstrVal = SysAllocString(u"two");

    // A non-null starting value for the result, so the check after the failure proves that the
    // call cleared it.
    SAFEARRAY sentinel{};
    SAFEARRAY* copy = &sentinel;
    {
        ScopedAllocationFailure fails(3);  // descriptor, data, "one"; "two" fails
        EXPECT_EQ(SafeArrayCopy(source, &copy), E_OUTOFMEMORY);
    }
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(object.references, 1u);  // the copy's reference was given back

    // Copying null succeeds and gives null, but a null place for the result is an error even with
    // a valid source.
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(SafeArrayCopy(source, nullptr), E_INVALIDARG);
    // The reference in this element was never counted for the array, so the element is emptied
    // before the array is destroyed.
    items[0].vt = VT_EMPTY;
    SafeArrayDestroy(source);
}

}  // namespace
}  // namespace corvane
