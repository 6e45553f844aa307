// Variant lifetime: what clearing frees, what copying duplicates or shares, dereferencing
// copies, and the self-clearing Variant.
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/heap.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "tests/platform/counted_object.h"

namespace corvane {
namespace {

using test::CountedObject;

// The length comes from the view, so a null character inside the text is kept.
Variant Text(std::u16string_view text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

// A VT_ARRAY | VT_UI1 variant holding bytes, lower bound 1.
Variant Bytes(std::string_view bytes) {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    // A lower bound of 1 instead of the usual 0 lets the copy test notice a copy that loses it.
    v.parray = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(bytes.size()));
    std::memcpy(v.parray->pvData, bytes.data(), bytes.size());
    return v;
}

std::u16string TextOf(const VARIANT& v) {
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

std::string BytesOf(const VARIANT& v) {
    return std::string(static_cast<const char*>(v.parray->pvData),
                       v.parray->rgsabound[0].cElements);
}

// VariantInit takes the old content for garbage: it sets vt and must not release punkVal, so the
// count stays at the 1 it began with.
TEST(VariantTest, InitMakesEmptyWithoutReleasing) {
    CountedObject object;
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantTest, ClearReleasesWhatTheVariantOwns) {
    CountedObject object;
    // Two clears take the count from 3 to 1, so it stays above zero for this object on the stack.
    object.references = 3;
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(object.references, 2u);
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.references, 1u);

    // A reference owns nothing.
    IUnknown* held = &object;
    v.vt = VT_BYREF | VT_UNKNOWN;
    v.ppunkVal = &held;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.references, 1u);

    // Strings and arrays are freed (the leak checker watches this).
    Variant text = Text(u"freed");
    EXPECT_EQ(VariantClear(&text), S_OK);
    Variant bytes = Bytes("freed");
    EXPECT_EQ(VariantClear(&bytes), S_OK);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantTest, ClearRefusesInvalidTypesAndLockedArrays) {
    // VT_VARIANT by itself is refused, though it is valid with VT_BYREF or VT_ARRAY; VT_ARRAY |
    // VT_EMPTY and VT_BYREF | VT_NULL pair a valid flag with a type that cannot carry it.
    const VARTYPE invalid[] = {
        VT_VARIANT,    15, 24, 0x0FFF, VT_ARRAY | VT_EMPTY, VT_BYREF | VT_NULL, 0x1000 | VT_I4,
        0x8000 | VT_I4};
    for (const VARTYPE vt : invalid) {
        VARIANT v;
        v.vt = vt;
        // Not a usable address: a clear that took this payload for a pointer would most likely
        // crash.
        v.llVal = 1234;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(v.vt, vt);
        EXPECT_FALSE(IsValidVariantType(vt)) << vt;
    }

    Variant bytes = Bytes("locked");
    SAFEARRAY* array = bytes.parray;
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    // A refused clear must keep the type and the pointer, or the variant would lose the array it
    // still owns.
    EXPECT_EQ(VariantClear(&bytes), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(bytes.parray, array);
    // Unlocked before the next clear, which would otherwise be refused as well and leave the array
    // allocated.
    SafeArrayUnlock(array);
    EXPECT_EQ(VariantClear(&bytes), S_OK);
}

TEST(VariantTest, CopyDuplicatesStringsAndArraysSoTheyAreIndependent) {
    // The null in the middle shows that the copy goes by the stored length and not up to a
    // terminator.
    Variant text = Text(std::u16string(u"a\0b", 3));
    Variant textCopy;
    ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
    ASSERT_EQ(textCopy.vt, VT_BSTR);
    EXPECT_NE(textCopy.bstrVal, text.bstrVal);
    // Writing to one copy and reading the other shows that no storage is shared, which different
    // pointers alone would not prove.
    textCopy.bstrVal[0] = u'z';
    EXPECT_EQ(TextOf(text), std::u16string(u"a\0b", 3));
    EXPECT_EQ(TextOf(textCopy), std::u16string(u"z\0b", 3));

    Variant bytes = Bytes("12345");
    Variant bytesCopy;
    ASSERT_EQ(VariantCopy(&bytesCopy, &bytes), S_OK);
    ASSERT_EQ(bytesCopy.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(bytesCopy.parray, bytes.parray);
    static_cast<char*>(bytesCopy.parray->pvData)[0] = 'X';
    EXPECT_EQ(BytesOf(bytes), "12345");
    EXPECT_EQ(BytesOf(bytesCopy), "X2345");
    LONG lower = 0;
    SafeArrayGetLBound(bytesCopy.parray, 1, &lower);
    EXPECT_EQ(lower, 1);
    bytes.Clear();
    EXPECT_EQ(BytesOf(bytesCopy), "X2345");  // outlives the original

    // A null BSTR stands for an empty string, and the copy keeps it null instead of allocating
    // one.
    Variant nullText;
    nullText.vt = VT_BSTR;
    Variant nullCopy;
    ASSERT_EQ(VariantCopy(&nullCopy, &nullText), S_OK);
    EXPECT_EQ(nullCopy.vt, VT_BSTR);
    EXPECT_EQ(nullCopy.bstrVal, nullptr);
}

TEST(VariantTest, CopyAddsAReferenceAndSharesByRefTargets) {
    CountedObject object;
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    {
        // Lives in its own block so that its destructor gives back the reference the copy took:
        // the count goes 1, 2, then 1 again.
        Variant copy;
        ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
        EXPECT_EQ(copy.pdispVal, &object);
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);

    BSTR target = SysAllocString(u"shared");
    VARIANT reference;
    reference.vt = VT_BYREF | VT_BSTR;
    reference.pbstrVal = &target;
    Variant copy;
    // Copying a reference copies the pointer only, so both variants name the same BSTR and neither
    // owns it.
    ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
    EXPECT_EQ(copy.vt, VT_BYREF | VT_BSTR);
    EXPECT_EQ(copy.pbstrVal, &target);
    copy.Clear();
    SysFreeString(target);  // still ours: clearing the reference did not free it
}

TEST(VariantTest, CopyClearsTheDestinationFirst) {
    CountedObject object;
    Variant dest;
    dest.vt = VT_UNKNOWN;
    dest.punkVal = &object;
    // One reference for the test and one that dest holds; only dest's may go when the copy
    // replaces it.
    object.references = 2;
    Variant number;
    number.vt = VT_I4;
    number.lVal = 7;
    ASSERT_EQ(VariantCopy(&dest, &number), S_OK);
    EXPECT_EQ(dest.vt, VT_I4);
    EXPECT_EQ(dest.lVal, 7);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantTest, CopyFromInsideTheDestinationIsSafe) {
    // src is an element of the array that dest owns: clearing dest frees src.
    Variant dest;
    dest.vt = VT_ARRAY | VT_VARIANT;
    dest.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* element = static_cast<VARIANT*>(dest.parray->pvData);
    element->vt = VT_BSTR;
    element->bstrVal = SysAllocString(u"element");
    // Works only if the string is duplicated before dest is cleared and stored after; clearing
    // first would leave element pointing into freed memory.
    ASSERT_EQ(VariantCopy(&dest, element), S_OK);
    ASSERT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(TextOf(dest), u"element");
}

TEST(VariantTest, FailedCopyLeavesTheDestinationAsItWas) {
    Variant dest = Text(u"kept");
    BSTR kept = dest.bstrVal;
    VARIANT bad;
    bad.vt = 0x0FFF;
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.bstrVal, kept);

    Variant source = Text(u"too big for the heap today");
    {
        // No duplicate can be made while this is in scope, so the copy must get its memory before
        // it clears dest.
        ScopedAllocationFailure noMemory(0);
        EXPECT_EQ(VariantCopy(&dest, &source), E_OUTOFMEMORY);
    }
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, kept);

    // Copying onto itself changes nothing: clearing first would destroy the source, and the same
    // pointer shows that no duplicate is made either.
    EXPECT_EQ(VariantCopy(&dest, &dest), S_OK);
    EXPECT_EQ(dest.bstrVal, kept);
    EXPECT_EQ(VariantCopy(nullptr, &source), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&dest, nullptr), E_INVALIDARG);
}

TEST(VariantTest, CopyIndReplacesAReferenceByACopyOfItsValue) {
    BSTR target = SysAllocString(u"target");
    VARIANT reference;
    reference.vt = VT_BYREF | VT_BSTR;
    reference.pbstrVal = &target;
    Variant copy;
    ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, target);
    EXPECT_EQ(TextOf(copy), u"target");
    SysFreeString(target);

    Variant inner = Bytes("ab");
    VARIANT toVariant;
    toVariant.vt = VT_BYREF | VT_VARIANT;
    toVariant.pvarVal = &inner;
    // copy still holds the string from above, which this call has to free before it stores the
    // array. The reference is followed one step and the array found there is duplicated.
    ASSERT_EQ(VariantCopyInd(&copy, &toVariant), S_OK);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(copy.parray, inner.parray);
    EXPECT_EQ(BytesOf(copy), "ab");

    // In place: the reference becomes the value.
    LONG number = 42;
    VARIANT v;
    v.vt = VT_BYREF | VT_I4;
    v.plVal = &number;
    // plVal and lVal share storage, so 42 must be read through the pointer before v is written.
    ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
}

TEST(VariantTest, CopyIndRefusesNestedAndNullReferences) {
    LONG number = 1;
    VARIANT innerReference;
    innerReference.vt = VT_BYREF | VT_I4;
    innerReference.plVal = &number;
    VARIANT outer;
    // outer leads to a variant that is itself a reference; only one step is followed, so this is
    // refused.
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &innerReference;
    // Starts with a string so that both refusals can show the destination untouched.
    Variant copy = Text(u"unchanged");
    EXPECT_EQ(VariantCopyInd(&copy, &outer), E_INVALIDARG);
    EXPECT_EQ(TextOf(copy), u"unchanged");
    outer.vt = VT_BYREF | VT_I4;
    outer.plVal = nullptr;
    EXPECT_EQ(VariantCopyInd(&copy, &outer), E_INVALIDARG);
    EXPECT_EQ(TextOf(copy), u"unchanged");
}

TEST(VariantTest, VariantClearsItselfAndMovesItsContent) {
    CountedObject object;
    // One reference for the test, one for owner. Three variants are destroyed at the end of the
    // block, but two have been emptied by moves, so the count drops by just one.
    object.references = 2;
    {
        Variant owner;
        owner.vt = VT_UNKNOWN;
        owner.punkVal = &object;
        Variant moved(std::move(owner));
        EXPECT_EQ(owner.vt, VT_EMPTY);
        EXPECT_EQ(moved.punkVal, &object);
        Variant assigned;
        assigned = std::move(moved);
        EXPECT_EQ(moved.vt, VT_EMPTY);
        EXPECT_EQ(object.references, 2u);  // moving takes no reference
    }
    EXPECT_EQ(object.references, 1u);  // the one destructor that held it released it

    Variant source = Text(u"handed over");
    // A plain VARIANT has no destructor, so after Detach the string is the test's to free.
    VARIANT plain;
    VariantInit(&plain);
    source.Detach(&plain);
    EXPECT_EQ(source.vt, VT_EMPTY);
    EXPECT_EQ(TextOf(plain), u"handed over");
    VariantClear(&plain);
}

}  // namespace
}  // namespace corvane
