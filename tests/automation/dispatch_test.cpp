// Both objects called by name through IDispatch, as a script does, against the same
// calls through the virtual tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "automation/module.h"
#include "automation/script_client.h"
#include "automation/type_library.h"

namespace corvane::test {
namespace {

// Calls the archive and its entries through IDispatch and compares the results with direct calls
// to ILHAArchive and ILHAFile. Before each test the fixture registers the library, because name
// lookup and Invoke need its registered type information, and loads these four members into a new
// archive. Most calls go through ScriptObject, which returns result, error details and value as a
// CallResult; tests that need exact parameters fill in DISPPARAMS themselves. The bare numbers are
// dispatch ids, such as 3 for Count, 4 for File, 8 for Delete and 9 for FindFile. The last test
// removes the registration and must restore it before it ends.
const Bytes kArchive = ArchiveOf({StoredMember("a.txt", "alpha"), StoredMember("B.TXT", "bravo"),
                                  StoredMember("123", "digits"), StoredMember("d.txt", "delta")});

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This runs before each test, so registering a library that is already registered must
        // succeed too.
        ASSERT_EQ(DllRegisterServer(), S_OK);
        archive = NewArchive();
        ASSERT_EQ(Load(archive.Get(), kArchive), S_OK);
    }

    // Reads the name by script as well, so an object returned by a call proves that it can itself
    // be scripted. A value that is no string gives "", which then shows up as a wrong name.
    std::string NameByScript(IDispatch* file) {
        CallResult name = ScriptObject(file).Get(u"FileName");
        EXPECT_EQ(name.hr, S_OK);
        return name.value.vt == VT_BSTR ? Text(name.value.bstrVal) : "";
    }

    ComPtr<ILHAArchive> archive;
};

TEST_F(DispatchTest, NamesResolveInAnyCase) {
    ScriptObject script(archive.Get());
    for (const char16_t* name : {u"Count", u"count", u"COUNT", u"cOuNt"})
        EXPECT_EQ(script.Id(name), 3);
    EXPECT_EQ(script.Id(u"_newenum"), DISPID_NEWENUM);
    EXPECT_EQ(script.Id(u"findfile"), 9);

    // The first name is the member and those after it are its parameters, so "file" gives dispatch
    // id 4 and "INDEX" gives parameter position 0.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"file"), const_cast<LPOLESTR>(u"INDEX")};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(archive->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 0);

    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Counts")};
    // Starting from 7 shows that the failed lookup really writes DISPID_UNKNOWN.
    DISPID id = 7;
    EXPECT_EQ(archive->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // FindFile exists but has no parameter called Index. The call fails as a whole, yet the id
    // that was found is still filled in and only the other slot is set to DISPID_UNKNOWN.
    LPOLESTR badParam[] = {const_cast<LPOLESTR>(u"FindFile"), const_cast<LPOLESTR>(u"Index")};
    EXPECT_EQ(archive->GetIDsOfNames(IID_NULL, badParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 9);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The interface id is a reserved argument and must be IID_NULL, even when the names are good.
    EXPECT_EQ(archive->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, ForEachYieldsTheEntriesInArchiveOrder) {
    // Both flags are passed together, so the enumerator must be given whether it is asked for as a
    // method or as a property.
    CallResult enumerator =
        ScriptObject(archive.Get()).Invoke(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    ASSERT_EQ(enumerator.hr, S_OK);
    ASSERT_EQ(enumerator.value.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> items;
    // The value is a plain IUnknown, so the enumerator interface has to be asked for.
    ASSERT_EQ(enumerator.value.punkVal->QueryInterface(IID_IEnumVARIANT,
                                                       reinterpret_cast<void**>(&items)),
              S_OK);
    std::vector<std::string> names;
    for (;;) {
        Variant item;
        ULONG fetched = 0;
        // The end of the list and a real failure both leave the loop here; a failure shows up
        // below as a list that is too short.
        if (items->Next(1, &item, &fetched) != S_OK) break;
        ASSERT_EQ(item.vt, VT_DISPATCH);
        names.push_back(NameByScript(item.pdispVal));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.TXT", "123", "d.txt"}));
}

TEST_F(DispatchTest, CollectionMembersGiveWhatTheVirtualTableGives) {
    ScriptObject script(archive.Get());
    CallResult count = script.Get(u"Count");
    ASSERT_EQ(count.hr, S_OK);
    EXPECT_EQ(count.value.vt, VT_I4);
    EXPECT_EQ(count.value.lVal, CountOf(archive.Get()));

    CallResult lastError = script.Get(u"LastError");
    ASSERT_EQ(lastError.hr, S_OK);
    EXPECT_EQ(lastError.value.vt, VT_BSTR);
    EXPECT_EQ(Text(lastError.value.bstrVal), LastErrorOf(archive.Get()));

    // File: 1-based, by number, numeric text, double and decimal.
    std::vector<Variant> indexes;
    // Four forms of the number 2 must all reach the second entry, so Invoke has to convert the
    // argument before it calls File.
    indexes.push_back(I4Arg(2));
    indexes.push_back(TextArg(u"2"));
    Variant real;
    real.vt = VT_R8;
    real.dblVal = 2.0;
    indexes.push_back(std::move(real));
    indexes.push_back(DecimalArg(2));
    for (Variant& index : indexes) {
        CallResult file = script.Get(u"File", {});
        std::vector<Variant> args;
        args.push_back(std::move(index));
        file = script.Get(u"File", std::move(args));
        ASSERT_EQ(file.hr, S_OK);
        EXPECT_EQ(NameByScript(ObjectOf(file)), NameOf(EntryAt(archive.Get(), 2).Get()));
    }

    // FindFile: any case, and a decimal number as the name "123".
    std::vector<Variant> args;
    args.push_back(TextArg(u"b.txt"));
    CallResult found = script.Get(u"FindFile", std::move(args));
    ASSERT_EQ(found.hr, S_OK);
    EXPECT_EQ(NameByScript(ObjectOf(found)), "B.TXT");
    // A vector that was moved from is in an unspecified state; clear makes it empty for certain
    // before it is filled again.
    args.clear();
    args.push_back(DecimalArg(123));
    found = script.Get(u"FindFile", std::move(args));
    ASSERT_EQ(found.hr, S_OK);
    EXPECT_EQ(NameByScript(ObjectOf(found)), "123");
}

TEST_F(DispatchTest, EntryPropertiesAndUnpackByName) {
    // Entry 4 counting from 1 is "d.txt", whose content "delta" is checked at the end.
    ComPtr<ILHAFile> entry = EntryAt(archive.Get(), 4);
    ASSERT_TRUE(entry);
    ScriptObject script(entry.Get());
    EXPECT_EQ(NameByScript(entry.Get()), "d.txt");
    CallResult method = script.Get(u"packmethod");
    EXPECT_EQ(Text(method.value.bstrVal), MethodOf(entry.Get()));
    CallResult original = script.Get(u"OriginalSize");
    EXPECT_EQ(original.value.vt, VT_I4);
    EXPECT_EQ(original.value.lVal, OriginalSizeOf(entry.Get()));
    CallResult packed = script.Get(u"PackedSize");
    EXPECT_EQ(packed.value.lVal, PackedSizeOf(entry.Get()));
    Variant date;
    ASSERT_EQ(entry->get_DateStamp(&date), S_OK);
    CallResult stamp = script.Get(u"DateStamp");
    EXPECT_EQ(stamp.value.vt, VT_DATE);
    // The two dates are compared as exact doubles, which holds because both are read from the same
    // entry.
    EXPECT_EQ(stamp.value.date, date.date);

    CallResult bytes = script.Call(u"Unpack");
    ASSERT_EQ(bytes.hr, S_OK);
    ASSERT_EQ(bytes.value.vt, VT_ARRAY | VT_UI1);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(bytes.value.parray, 1, &lower);
    SafeArrayGetUBound(bytes.value.parray, 1, &upper);
    // The array counts from 1, not 0, so the length is upper - lower + 1: for "delta" 5 - 1 + 1 =
    // 5.
    EXPECT_EQ(lower, 1);
    SafeArrayData data(bytes.value.parray);
    EXPECT_EQ(std::string(static_cast<const char*>(data.Get()), upper - lower + 1), "delta");
}

// Delete counts from 0, unlike File. From a.txt, B.TXT, 123, d.txt, index 2 removes 123, index 2
// again removes d.txt, and index 0 removes a.txt, which leaves B.TXT.
TEST_F(DispatchTest, DeleteCoercesItsIndex) {
    ScriptObject script(archive.Get());
    std::vector<Variant> args;
    args.push_back(TextArg(u"2"));  // 0-based: the third entry, "123"
    ASSERT_EQ(script.Call(u"Delete", std::move(args)).hr, S_OK);
    ASSERT_EQ(CountOf(archive.Get()), 3);
    EXPECT_EQ(NameOf(EntryAt(archive.Get(), 3).Get()), "d.txt");

    // By reference, and a decimal.
    LONG position = 2;
    args.clear();
    // The argument holds a pointer to position, so the variable must stay alive until the call
    // returns.
    args.push_back(Arg(VT_BYREF | VT_I4, &position));
    ASSERT_EQ(script.Call(u"Delete", std::move(args)).hr, S_OK);
    Variant text = TextArg(u"0");
    args.clear();
    args.push_back(RefArg(text));
    ASSERT_EQ(script.Call(u"Delete", std::move(args)).hr, S_OK);
    EXPECT_EQ(text.vt, VT_BSTR);  // the caller's variable is only read
    ASSERT_EQ(CountOf(archive.Get()), 1);
    EXPECT_EQ(NameOf(EntryAt(archive.Get(), 1).Get()), "B.TXT");

    // A value that is no number never reaches Delete.
    args.clear();
    args.push_back(TextArg(u"two"));
    // The conversion fails before the method runs: the code comes back directly and not as an
    // exception, argError names argument 0, and no error object is posted.
    CallResult refused = script.Call(u"Delete", std::move(args));
    EXPECT_EQ(refused.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(refused.argError, 0U);
    EXPECT_FALSE(TakeError().posted);
    args.clear();
    args.push_back(I4Arg(0));
    args.push_back(I4Arg(0));
    EXPECT_EQ(script.Invoke(8, DISPATCH_METHOD, std::move(args)).hr, DISP_E_BADPARAMCOUNT);
    // Neither the bad value nor the extra argument may have deleted the last entry.
    EXPECT_EQ(CountOf(archive.Get()), 1);
}

TEST_F(DispatchTest, FailuresBecomeExceptionsWithTheErrorObject) {
    // The source expected below is a ProgID, so the ProgIDs are registered first.
    RegisterProgIds();
    ScriptObject script(archive.Get());
    std::vector<Variant> args;
    args.push_back(TextArg(u"missing.txt"));
    CallResult missing = script.Get(u"FindFile", std::move(args));
    // Invoke itself reports only that there was an exception; the code the method returned is in
    // scode. An EXCEPINFO uses either scode or wCode, so wCode must be 0.
    ASSERT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(missing.scode, E_FAIL);
    EXPECT_EQ(missing.wCode, 0);
    EXPECT_EQ(missing.description, "File not found in archive");
    EXPECT_EQ(missing.source, "Corvane.LHAArchive.1");

    // File(0) posts nothing: its exception must not carry the earlier error object.
    args.clear();
    args.push_back(TextArg(u"missing.txt"));
    EXPECT_EQ(script.Get(u"FindFile", std::move(args)).hr, DISP_E_EXCEPTION);
    args.clear();
    args.push_back(I4Arg(0));
    // File counts from 1, so 0 is out of range.
    CallResult outOfRange = script.Get(u"File", std::move(args));
    ASSERT_EQ(outOfRange.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outOfRange.scode, E_INVALIDARG);
    EXPECT_FALSE(outOfRange.hasDescription);
    EXPECT_EQ(outOfRange.source, "");

    // Without an EXCEPINFO the failure is still an exception.
    Variant arg = I4Arg(9);
    // One argument, passed by position: no named ids, and a named count of 0.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    Variant result;
    EXPECT_EQ(archive->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              DISP_E_EXCEPTION);
    // The caller gave no place for the details, so they must still be in the error object. Index 9
    // is past the four entries.
    EXPECT_EQ(TakeError().description, "Invalid index value");
}

TEST_F(DispatchTest, LoadFromMemoryTakesTheCallersVariable) {
    ComPtr<ILHAArchive> other = NewArchive();
    ScriptObject script(other.Get());
    Variant bytes;
    MakeInput(bytes, kArchive);
    std::vector<Variant> args;
    // Passing the variable by reference lets the component take the array out of it, which is why
    // bytes is empty afterwards.
    args.push_back(RefArg(bytes));
    ASSERT_EQ(script.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    EXPECT_EQ(bytes.vt, VT_EMPTY);  // consumed
    EXPECT_EQ(CountOf(other.Get()), 4);

    // Any other argument is its own element: a by-reference array is refused.
    Variant held;
    MakeInput(held, kArchive);
    // The pointer is kept to show after the refusal that the caller's array was neither taken nor
    // replaced.
    SAFEARRAY* array = held.parray;
    args.clear();
    args.push_back(Arg(VT_BYREF | VT_ARRAY | VT_UI1, &held.parray));
    CallResult refused = script.Call(u"LoadFromMemory", std::move(args));
    ASSERT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.scode, E_FAIL);
    EXPECT_EQ(refused.description, "Operation requires SAFEARRAY of type BYTE/VT_UI1");
    EXPECT_EQ(held.parray, array);
    EXPECT_EQ(CountOf(other.Get()), 4);

    // A byte array given by value is loaded from the argument itself.
    args.clear();
    Variant direct;
    MakeInput(direct, kArchive);
    args.push_back(std::move(direct));
    ASSERT_EQ(script.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    // Loading adds to the entries already there: 4 + 4 = 8. The refused call in between added
    // none.
    EXPECT_EQ(CountOf(other.Get()), 8);
}

TEST_F(DispatchTest, RefusedCallsAndTheirCodes) {
    ScriptObject script(archive.Get());
    Variant value = I4Arg(5);
    // A property put passes the new value as an argument named DISPID_PROPERTYPUT, hence one
    // argument and one named id. None of the members tried can be written, so both kinds of put
    // must find no such member.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    for (const WORD flags : {DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF}) {
        for (const DISPID id : {3, 4, 5, 9}) {
            EXPECT_EQ(archive->Invoke(id, IID_NULL, 0, flags, &params, nullptr, nullptr, nullptr),
                      DISP_E_MEMBERNOTFOUND)
                << id;
        }
    }
    EXPECT_EQ(script.Invoke(77, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(script.Invoke(0, DISPATCH_PROPERTYGET).hr,
              DISP_E_MEMBERNOTFOUND);  // no default value
    EXPECT_EQ(script.Invoke(2, DISPATCH_PROPERTYGET).hr,
              DISP_E_MEMBERNOTFOUND);  // Reset is a method
    EXPECT_EQ(script.Invoke(3, DISPATCH_PROPERTYGET).hr, S_OK);
    std::vector<Variant> args;
    args.push_back(I4Arg(1));
    // Count takes no argument and File needs one, so one too many and one too few are both
    // refused.
    EXPECT_EQ(script.Get(u"Count", std::move(args)).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(script.Get(u"File").hr, DISP_E_BADPARAMCOUNT);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(
        archive->Invoke(3, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);

    UINT count = 0;
    EXPECT_EQ(archive->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1U);
    ComPtr<ITypeInfo> info;
    // The count is 1, so index 0 is the only one there is; a refused index must leave the pointer
    // null.
    EXPECT_EQ(archive->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    EXPECT_FALSE(info);
    EXPECT_EQ(archive->GetTypeInfo(0, 0, &info), S_OK);
    EXPECT_TRUE(info);
}

TEST_F(DispatchTest, NamedArgumentsAreMatchedByParameter) {
    ScriptObject script(archive.Get());
    std::vector<std::pair<DISPID, Variant>> named;
    // A named argument is identified by its parameter position, 0 for Index, and no positional
    // argument goes with it.
    named.emplace_back(0, I4Arg(3));  // Index:=3
    CallResult third =
        script.Invoke(4, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, std::move(named));
    ASSERT_EQ(third.hr, S_OK);
    EXPECT_EQ(NameByScript(ObjectOf(third)), "123");

    named.clear();
    named.emplace_back(1, I4Arg(3));  // File has no second argument a caller passes
    EXPECT_EQ(script.Invoke(4, DISPATCH_PROPERTYGET, {}, std::move(named)).hr,
              DISP_E_PARAMNOTFOUND);
}

TEST_F(DispatchTest, WithoutRegistrationOnlyTheVirtualTableWorks) {
    // The cache is emptied before unregistering; type information still held there could answer
    // the lookups below without the registration.
    ReleaseTypeInfoCache();
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    ScriptObject script(archive.Get());
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Count")};
    DISPID id = 0;
    EXPECT_EQ(archive->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant result;
    EXPECT_EQ(
        archive->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        TYPE_E_LIBNOTREGISTERED);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(archive->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    // Direct calls need no type information, so the loaded archive still answers.
    EXPECT_EQ(CountOf(archive.Get()), 4);

    // Registered again, every locale finds the library registered for 0x409.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (const LCID lcid : {0x409U, 0U, 0x400U, 0x411U, 0x809U}) {
        // Emptying the cache in each round makes each locale look the library up anew, instead of
        // reusing what the round before it found.
        ReleaseTypeInfoCache();
        EXPECT_EQ(archive->GetIDsOfNames(IID_NULL, names, 1, lcid, &id), S_OK) << lcid;
        EXPECT_EQ(id, 3);
    }
}

}  // namespace
}  // namespace corvane::test
