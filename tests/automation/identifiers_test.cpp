// The published identifiers, pinned to their registry text: the interface table is the
// only place they are written, so a slip there shows here. And what an object answers
// with one of its dual interfaces, for an interface of the table and for one deriving
// from it.
#include "automation/identifiers.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/dual_interface.h"
#include "automation/interfaces.h"

namespace corvane {

// An interface deriving from one of the table's, as a later version of the component's
// interfaces does; this test's own.
class ITestArchive2 : public ILHAArchive {
  protected:
    ~ITestArchive2() = default;
};
constexpr IID kTestArchive2 = GuidFromText("d2c1b0a9-8f7e-4d6c-b5a4-938271605f4e");
template <>
struct DualTraits<ITestArchive2> {
    using Base = ILHAArchive;
    static constexpr const IID& kIid = kTestArchive2;
};

namespace {

TEST(IdentifiersTest, PublishedValues) {
    const struct {
        GUID guid;
        const char* text;
    } published[] = {
        {LIBID_CorvaneLib, "{FD530916-098A-4B12-9A4B-F66DB7A60083}"},
        {IID_ILHAArchive, "{49E48293-0C15-4377-8790-9A277196397D}"},
        {IID_ILHAFile, "{0B39E31F-3B25-4338-A743-7C619EACFB56}"},
        {CLSID_LHAArchive, "{BFB2BD82-46C8-4449-97A4-2834028EE996}"},
        {CLSID_LHAFile, "{32841BA3-1F4B-47F4-924A-F753A5BE90E4}"},
        {APPID_Corvane, "{A2C87622-F9B7-43B9-A729-7D2E91419389}"},
    };
    for (const auto& p : published) EXPECT_EQ(GuidToString(p.guid), p.text);
    EXPECT_STREQ(kArchiveProgId, "Corvane.LHAArchive.1");
    EXPECT_STREQ(kFileProgId, "Corvane.LHAFile.1");
}

TEST(IdentifiersTest, TextInEitherCase) {
    constexpr GUID lower = GuidFromText("49e48293-0c15-4377-8790-9a277196397d");
    static_assert(lower == IID_ILHAArchive);
    EXPECT_EQ(GuidToString(kTestArchive2), "{D2C1B0A9-8F7E-4D6C-B5A4-938271605F4E}");
}

TEST(IdentifiersTest, WhatAnObjectAnswersWithItsDualInterface) {
    const struct {
        IID iid;
        bool archive, file, derived;  // AnswersWithDual<ILHAArchive>, <ILHAFile>, <ITestArchive2>
        bool reportsErrors;           // IsDualInterfaceOf<ITestArchive2>
    } cases[] = {
        // clang-format off
        {IID_IUnknown, true, true, true, false},
        {IID_IDispatch, true, true, true, false},
        {IID_ILHAArchive, true, false, true, true},
        {IID_ILHAFile, false, true, false, false},
        {kTestArchive2, false, false, true, true},
        {IID_IEnumVARIANT, false, false, false, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GuidToString(c.iid));
        EXPECT_EQ(AnswersWithDual<ILHAArchive>(c.iid), c.archive);
        EXPECT_EQ(AnswersWithDual<ILHAFile>(c.iid), c.file);
        EXPECT_EQ(AnswersWithDual<ITestArchive2>(c.iid), c.derived);
        EXPECT_EQ(IsDualInterfaceOf<ITestArchive2>(c.iid), c.reportsErrors);
    }
    EXPECT_TRUE(IsDualInterfaceOf<ILHAArchive>(IID_ILHAArchive));
    EXPECT_FALSE(IsDualInterfaceOf<ILHAArchive>(IID_IDispatch));
}

}  // namespace
}  // namespace corvane
