// BSTR layout and lifetime: the 32-bit byte count before the characters, the NUL after
// them, embedded NULs, and the owning BStr.
#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/heap.h"

namespace corvane {
namespace {

// The count lies in the four bytes just before the address a BSTR holds. Copying it out with
// memcpy avoids reading character memory through a pointer to another type.
uint32_t PrefixOf(BSTR text) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - sizeof bytes, sizeof bytes);
    return bytes;
}

TEST(BstrTest, LengthComesFromThePrefixSoEmbeddedNulsCount) {
    const struct {
        std::u16string text;
    } cases[] = {
        {u""}, {u"a"}, {u"LHA"}, {std::u16string(u"a\0b\0", 4)}, {std::u16string(3, u'\0')}};
    for (const auto& c : cases) {
        BSTR text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(SysStringLen(text), c.text.size());
        // The prefix counts bytes and leaves out the terminator: "LHA" has length 3 and prefix 6,
        // and the four characters of "a\0b\0" give 8.
        EXPECT_EQ(PrefixOf(text), c.text.size() * 2);
        EXPECT_EQ(std::u16string(text, SysStringLen(text)), c.text);
        EXPECT_EQ(text[c.text.size()], u'\0');  // terminated beyond the counted characters
        SysFreeString(text);
    }
}

// The literal holds five characters before its own terminator, but the scan for a NUL ends after
// "ab". A null source gives null, not an empty string.
TEST(BstrTest, AllocStringStopsAtTheFirstNul) {
    const char16_t source[] = u"ab\0cd";
    BSTR text = SysAllocString(source);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 2u);
    EXPECT_EQ(std::u16string(text), u"ab");
    SysFreeString(text);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(BstrTest, NullSourceGivesZeroedCharacters) {
    BSTR text = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    // Six characters are read from a string of five, so the comparison takes in the terminator
    // too.
    EXPECT_EQ(std::u16string(text, 6), std::u16string(6, u'\0'));
    SysFreeString(text);
}

TEST(BstrTest, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);  // accepted
}

// Two bytes a character make 0x80000000 characters 2^32 bytes, one more than a 32-bit prefix can
// hold. Doubled in 32 bits that length would wrap to 0, and 0xFFFFFFFF to 0xFFFFFFFE, so the
// length must be refused before it is multiplied.
TEST(BstrTest, LengthsBeyondThePrefixAndMemoryFailureGiveNull) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000U), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFU), nullptr);
    ScopedAllocationFailure noMemory(0);
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
    EXPECT_EQ(SysAllocStringLen(u"x", 1), nullptr);
}

TEST(BstrTest, BStrOwnsOneString) {
    BStr owner = BStr::Copy(u"first");
    ASSERT_NE(owner.Get(), nullptr);
    EXPECT_EQ(owner.View(), u"first");
    EXPECT_EQ(owner.Length(), 5u);

    // The move empties the source, so just one of the two owners frees the string.
    BStr moved(std::move(owner));
    EXPECT_EQ(owner.Get(), nullptr);
    EXPECT_EQ(moved.View(), u"first");

    BSTR* slot = &moved;  // frees "first" and hands out the slot
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"second");
    EXPECT_EQ(moved.View(), u"second");

    moved.Attach(SysAllocString(u"third"));  // frees "second"
    // Detach gives up ownership, so the string must be freed by hand below.
    BSTR detached = moved.Detach();
    EXPECT_EQ(moved.Get(), nullptr);
    EXPECT_EQ(std::u16string(detached), u"third");
    SysFreeString(detached);

    BStr empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_TRUE(empty.View().empty());
    empty.Release();  // releasing nothing is fine
}

}  // namespace
}  // namespace corvane
