// ILHAArchive2 and ILHAFile2 called by name through IDispatch, as a script does: property
// puts (the value named DISPID_PROPERTYPUT, or passed alone), optional arguments left out
// or named, the new methods, and what is refused and how.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "automation/module.h"
#include "automation/script_client.h"

namespace corvane::test {
namespace {

// Each test gets a registered module and a new, empty archive, held as a plain IDispatch so that
// calls have to go by name or id. A fatal failure in SetUp keeps the test body from running.
class SecondInterfacesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        ASSERT_EQ(CreateLHAArchive(IID_IDispatch, reinterpret_cast<void**>(&archive)), S_OK);
    }

    // A member packed by name: Pack(name, bytes).
    ComPtr<IDispatch> Packed(const char16_t* name, const std::string& content) {
        std::vector<Variant> args;
        args.push_back(TextArg(name));
        args.push_back(BytesArg(BytesOf(content)));
        CallResult result = ScriptObject(archive.Get()).Call(u"Pack", std::move(args));
        EXPECT_EQ(result.hr, S_OK);
        // The call's result is destroyed on return, so the object leaves in a ComPtr and not as
        // the bare pointer that ObjectOf gives.
        return ComPtr<IDispatch>(ObjectOf(result));
    }

    ComPtr<IDispatch> archive;
};

// Sets a property by name the way VBScript and JScript do: one argument, named
// DISPID_PROPERTYPUT.
CallResult Put(IDispatch* object, const char16_t* name, Variant value, bool named = true) {
    // Both forms pass one value under DISPATCH_PROPERTYPUT and differ in the named count. With
    // named set, Invoke sees one argument and one name, DISPID_PROPERTYPUT; without it, one
    // argument and no names. The object must accept either.
    ScriptObject script(object);
    if (!named) {
        std::vector<Variant> args;
        args.push_back(std::move(value));
        return script.Invoke(script.Id(name), DISPATCH_PROPERTYPUT, std::move(args));
    }
    std::vector<std::pair<DISPID, Variant>> put;
    put.emplace_back(DISPID_PROPERTYPUT, std::move(value));
    return script.Invoke(script.Id(name), DISPATCH_PROPERTYPUT, {}, std::move(put));
}

// A DATE counts days from 30 December 1899 with the time as the fraction, so 1.5 is noon on 31
// December 1899.
Variant DateArg(double date) {
    Variant v;
    v.vt = VT_DATE;
    v.date = date;
    return v;
}

// The ids are fixed numbers that callers may have stored, so a changed one breaks them even if the
// name still resolves. Spelling unixtime in lower case checks that case does not matter.
TEST_F(SecondInterfacesTest, NewNamesResolve) {
    ComPtr<IDispatch> file = Packed(u"a.txt", "alpha");
    ScriptObject script(file.Get());
    const struct {
        const char16_t* name;
        DISPID id;
    } names[] = {{u"DateStamp", 5},     {u"unixtime", 100},     {u"Attributes", 101},
                 {u"UnixMode", 102},    {u"UnixUserId", 103},   {u"UnixGroupId", 104},
                 {u"UnixUserName", 105}, {u"UnixGroupName", 106}, {u"IsFolder", 107},
                 {u"LinkTarget", 108},  {u"HeaderLevel", 109},  {u"OSId", 110},
                 {u"CRC", 111},         {u"PackWith", 200},     {u"IsMacBinary", 250},
                 {u"MacBinaryDataFork", 251}, {u"FileName", 1}, {u"Unpack", 6}};
    for (const auto& n : names) EXPECT_EQ(script.Id(n.name), n.id);
    // The first name is the member and the second one of its parameters. A parameter's id is its
    // position counted from 0, so level, the third, gives 2.
    LPOLESTR withParam[] = {const_cast<LPOLESTR>(u"PackWith"), const_cast<LPOLESTR>(u"level")};
    DISPID ids[2] = {};
    EXPECT_EQ(file->GetIDsOfNames(IID_NULL, withParam, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 200);
    EXPECT_EQ(ids[1], 2);
    // Ids belong to one object's interface: 100 is AddFolder on the archive but unixtime on the
    // file.
    ScriptObject onArchive(archive.Get());
    EXPECT_EQ(onArchive.Id(u"AddFolder"), 100);
    EXPECT_EQ(onArchive.Id(u"AddLink"), 101);
    EXPECT_EQ(onArchive.Id(u"PackWith"), 200);
    EXPECT_EQ(onArchive.Id(u"Count"), 3);
}

TEST_F(SecondInterfacesTest, PropertyPutsByName) {
    ComPtr<IDispatch> file = Packed(u"dir\\a.txt", "alpha");  // level 2: the date is UTC
    ScriptObject script(file.Get());
    // 2021-03-04 05:06:07 as a DATE.
    SYSTEMTIME t{2021, 3, 0, 4, 5, 6, 7, 0};
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &date));
    EXPECT_EQ(Put(file.Get(), u"DateStamp", DateArg(date)).hr, S_OK);
    CallResult back = script.Get(u"DateStamp");
    ASSERT_EQ(back.value.vt, VT_DATE);
    EXPECT_EQ(back.value.date, date);
    CallResult seconds = script.Get(u"UnixTime");
    ASSERT_EQ(seconds.value.vt, VT_I4);
    // 4 March 2021 is day 18690 after 1 January 1970, and 18690 * 86400 + 18367 seconds for
    // 05:06:07 gives 1614834367. A shift to local time would change the number.
    EXPECT_EQ(seconds.value.lVal, 1614834367);

    // Without the named argument, as some callers make a put.
    EXPECT_EQ(Put(file.Get(), u"UnixMode", I4Arg(0100600), false).hr, S_OK);
    // The mode is written in octal, as Unix modes are; 0100600 is 33152 in decimal.
    EXPECT_EQ(script.Get(u"UnixMode").value.lVal, 0100600);
    EXPECT_EQ(Put(file.Get(), u"UnixUserName", TextArg(u"carol")).hr, S_OK);
    EXPECT_EQ(Text(script.Get(u"UnixUserName").value.bstrVal), "carol");
    EXPECT_EQ(Put(file.Get(), u"HeaderLevel", I4Arg(1)).hr, S_OK);
    EXPECT_EQ(script.Get(u"HeaderLevel").value.lVal, 1);

    // A put's value passed by reference, as VBScript passes a variable.
    Variant attributes = I4Arg(0x20);
    // The argument points at the caller's variable, so attributes has to stay alive until the call
    // returns.
    EXPECT_EQ(Put(file.Get(), u"Attributes", RefArg(attributes)).hr, S_OK);
    EXPECT_EQ(script.Get(u"Attributes").value.lVal, 0x20);
}

TEST_F(SecondInterfacesTest, RefusedPutsByName) {
    ComPtr<IDispatch> file = Packed(u"a.txt", "alpha");
    ScriptObject script(file.Get());
    // 300 does not fit in a byte. The refusal must come before anything is stored, so the value
    // read back below is still 0.
    CallResult range = Put(file.Get(), u"Attributes", I4Arg(300));
    EXPECT_EQ(range.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(range.scode, E_INVALIDARG);
    EXPECT_EQ(range.description, "Attributes are a byte, 0 to 255");
    EXPECT_EQ(script.Get(u"Attributes").value.lVal, 0);
    CallResult type = Put(file.Get(), u"UnixMode", TextArg(u"rwx"));
    EXPECT_EQ(type.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(type.scode, DISP_E_TYPEMISMATCH);
    // Read-only properties and methods take no put.
    for (const char16_t* name : {u"IsFolder", u"OSId", u"CRC", u"IsMacBinary", u"FileName",
                                 u"Unpack", u"PackWith"}) {
        SCOPED_TRACE(WideToNarrow(name, CP_UTF8));
        // These are turned away before a member runs, so the code is the direct result of Invoke.
        // The refusals above come from the property itself and arrive as DISP_E_EXCEPTION with the
        // cause in scode.
        EXPECT_EQ(Put(file.Get(), name, I4Arg(1)).hr, DISP_E_MEMBERNOTFOUND);
    }
    // A put takes its value and nothing else.
    std::vector<Variant> two;
    two.push_back(I4Arg(1));
    two.push_back(I4Arg(2));
    // 101 is Attributes. Two values and none at all are both a wrong count, since a put takes
    // exactly one.
    EXPECT_EQ(script.Invoke(101, DISPATCH_PROPERTYPUT, std::move(two)).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(script.Invoke(101, DISPATCH_PROPERTYPUT).hr, DISP_E_BADPARAMCOUNT);
    // A get does not take the put's named argument.
    std::vector<std::pair<DISPID, Variant>> named;
    named.emplace_back(DISPID_PROPERTYPUT, I4Arg(1));
    EXPECT_EQ(script.Invoke(101, DISPATCH_PROPERTYGET, {}, std::move(named)).hr,
              DISP_E_BADPARAMCOUNT);
}

TEST_F(SecondInterfacesTest, OptionalArgumentsMayBeLeftOutOrNamed) {
    ComPtr<IDispatch> file = Packed(u"a.txt", "alpha");
    ScriptObject script(file.Get());
    const std::string content(20000, 'z');
    // Each call packs the same file object again, so PackMethod read afterwards shows what the
    // latest call chose.
    const auto pack = [&](std::vector<Variant> args,
                          std::vector<std::pair<DISPID, Variant>> named = {}) {
        return script.Invoke(200, DISPATCH_METHOD, std::move(args), std::move(named));
    };
    std::vector<Variant> args;
    args.push_back(BytesArg(BytesOf(content)));
    ASSERT_EQ(pack(std::move(args)).hr, S_OK);
    EXPECT_EQ(Text(script.Get(u"PackMethod").value.bstrVal), "-lh5-");

    args.clear();
    args.push_back(BytesArg(BytesOf(content)));
    args.push_back(TextArg(u"-lh7-"));
    ASSERT_EQ(pack(std::move(args)).hr, S_OK);
    EXPECT_EQ(Text(script.Get(u"PackMethod").value.bstrVal), "-lh7-");

    // Level:=1 alone, the method left to its default.
    args.clear();
    args.push_back(BytesArg(BytesOf(content)));
    std::vector<std::pair<DISPID, Variant>> named;
    // Id 2 is level, as the name lookup gives it. The call carries level and the bytes, and the
    // method between them is missing. It must fall back to -lh5- and not keep the -lh7- of the
    // call before.
    named.emplace_back(2, I4Arg(1));
    ASSERT_EQ(pack(std::move(args), std::move(named)).hr, S_OK);
    EXPECT_EQ(Text(script.Get(u"PackMethod").value.bstrVal), "-lh5-");
    CallResult unpacked = script.Call(u"Unpack");
    EXPECT_EQ(BytesOf(unpacked.value), BytesOf(content));

    EXPECT_EQ(pack({}).hr, DISP_E_BADPARAMCOUNT);  // ByteArray is not optional
    args.clear();
    for (int i = 0; i < 4; ++i) args.push_back(I4Arg(5));
    // PackWith takes three arguments here, so four are refused by count, whatever they hold.
    EXPECT_EQ(pack(std::move(args)).hr, DISP_E_BADPARAMCOUNT);
    args.clear();
    args.push_back(BytesArg(BytesOf(content)));
    // The count is right this time, so the call reaches the method, which refuses 4 itself and
    // reports it as an exception.
    args.push_back(I4Arg(4));
    CallResult refused = pack(std::move(args));
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.scode, E_INVALIDARG);
}

TEST_F(SecondInterfacesTest, ArchiveMembersByName) {
    ScriptObject script(archive.Get());
    std::vector<Variant> args;
    args.push_back(TextArg(u"docs\\"));
    CallResult folder = script.Call(u"AddFolder", std::move(args));
    ASSERT_EQ(folder.hr, S_OK);
    ScriptObject folderScript(ObjectOf(folder));
    EXPECT_EQ(Text(folderScript.Get(u"FileName").value.bstrVal), "docs");
    EXPECT_EQ(folderScript.Get(u"IsFolder").value.boolVal, VARIANT_TRUE);

    args.clear();
    args.push_back(TextArg(u"docs/latest"));
    args.push_back(TextArg(u"v2"));
    CallResult link = script.Call(u"AddLink", std::move(args));
    ASSERT_EQ(link.hr, S_OK);
    EXPECT_EQ(Text(ScriptObject(ObjectOf(link)).Get(u"LinkTarget").value.bstrVal), "v2");

    // PackWith: four arguments and the result, five in the call through the table.
    args.clear();
    args.push_back(TextArg(u"docs/v2/readme.txt"));
    args.push_back(BytesArg(BytesOf(std::string(3000, 'r'))));
    // The method may be given as a number as well as text: 6 selects -lh6-.
    args.push_back(I4Arg(6));
    args.push_back(I4Arg(9));
    CallResult packed = script.Call(u"PackWith", std::move(args));
    ASSERT_EQ(packed.hr, S_OK);
    ScriptObject member(ObjectOf(packed));
    EXPECT_EQ(Text(member.Get(u"PackMethod").value.bstrVal), "-lh6-");
    EXPECT_EQ(member.Get(u"HeaderLevel").value.lVal, 2);
    EXPECT_EQ(script.Get(u"Count").value.lVal, 3);

    args.clear();
    args.push_back(TextArg(u""));
    CallResult refused = script.Call(u"AddFolder", std::move(args));
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.scode, E_INVALIDARG);
    EXPECT_EQ(refused.description, "A folder needs a name");
    // Still the folder, the link and the packed file: a refused call must not leave an entry
    // behind.
    EXPECT_EQ(script.Get(u"Count").value.lVal, 3);
}

}  // namespace
}  // namespace corvane::test
