// The registered type library, read back through ITypeLib and ITypeInfo member by
// member: library attributes, classes, the four dual interfaces (the published ones and
// the version-1.1 ones deriving from them) in both views with the walk to their standard
// bases, and what a library registration writes and removes.
#include "automation/type_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/identifiers.h"
#include "automation/module.h"
#include "automation/object_creation.h"
#include "automation/script_client.h"
#include "platform/automation.h"
#include "platform/type_info.h"

namespace corvane::test {
namespace {

// Expectation tables spell out the members of four interfaces, and the tests compare them with
// what the registered type library reports. ExpectInterface does most of that work: it starts from
// an interface's dispatch view, crosses to its interface view and compares the table with both,
// row by row. BaseOf and ExpectBasesFromStdOle follow the inheritance links instead, from this
// library into the standard one. The fixture registers the server and loads the library before a
// test body runs, which matters because one test unregisters the library and another withdraws the
// module's resource. Row order in the tables is part of the expectation, since virtual-table
// offsets are computed from it.
struct ExpectedParam {
    const char* name;
    VARTYPE vt;  // the type pointed at, or VT_I4 by value
    bool pointer;
    // Compared for equality with wParamFlags, so 0 means the parameter declares no flag at all,
    // neither in nor out, as with ByteArray of LoadFromMemory.
    USHORT flags;
};

// One row stands for one function description, so a property that can be read and written takes
// two rows with the same memid and different kinds. A return value has to be the last entry of
// params, because ExpectInterface looks for PARAMFLAG_FRETVAL on the last one alone.
struct ExpectedMember {
    const char* name;
    MEMBERID memid;
    INVOKEKIND kind;
    WORD funcFlags;
    const char* help;
    std::vector<ExpectedParam> params;
};

// Marks the parameter that the interface view shows as a trailing out pointer and the dispatch
// view turns into the function's result.
constexpr USHORT kRet = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// Rows stand in virtual-table order, not sorted by memid: _NewEnum has memid -4 but is the fifth
// row, so its slot is 7 + 4 = 11, byte offset 88 with 8-byte pointers. Moving a row changes the
// offset expected for it and its neighbours. The table's size also serves as the inherited count
// for ILHAArchive2.
const std::vector<ExpectedMember> kArchiveMembers = {
    {"LoadFromMemory",
     1,
     INVOKE_FUNC,
     0,
     "Loads an archive from memory array",
     {{"ByteArray", VT_VARIANT, true, 0}}},
    {"Reset", 2, INVOKE_FUNC, 0, "Clears archive", {}},
    {"Count", 3, INVOKE_PROPERTYGET, 0, "Number of files", {{"pVal", VT_VARIANT, true, kRet}}},
    {"File",
     4,
     INVOKE_PROPERTYGET,
     FUNCFLAG_FDEFAULTCOLLELEM,
     "Files within the archive",
     {{"Index", VT_VARIANT, true, PARAMFLAG_FIN}, {"pVal", VT_VARIANT, true, kRet}}},
    {"_NewEnum",
     -4,
     INVOKE_PROPERTYGET,
     FUNCFLAG_FRESTRICTED,
     "returns an enumerator for the collection",
     {{"retval", VT_UNKNOWN, true, kRet}}},
    {"LastError",
     5,
     INVOKE_PROPERTYGET,
     0,
     "property LastError",
     {{"pVal", VT_VARIANT, true, kRet}}},
    {"Pack",
     6,
     INVOKE_FUNC,
     0,
     "method Pack",
     {{"FileName", VT_VARIANT, true, 0},
      {"ByteArray", VT_VARIANT, true, 0},
      {"NewFile", VT_VARIANT, true, kRet}}},
    {"SaveToMemory",
     7,
     INVOKE_FUNC,
     0,
     "method SaveToMemory",
     {{"DestinationByteArray", VT_VARIANT, true, kRet}}},
    {"Delete", 8, INVOKE_FUNC, 0, "method Delete", {{"FileIndex", VT_I4, false, PARAMFLAG_FIN}}},
    {"FindFile",
     9,
     INVOKE_PROPERTYGET,
     0,
     "Return a file based on filename",
     {{"FileName", VT_VARIANT, true, PARAMFLAG_FIN}, {"pVal", VT_VARIANT, true, kRet}}},
};

// DateStamp has just a get here. Its put is the first row of File2Members, under the same memid 5.
// The eight rows are also the inherited count for ILHAFile2.
const std::vector<ExpectedMember> kFileMembers = {
    {"FileName", 1, INVOKE_PROPERTYGET, 0, "File name", {{"pVal", VT_VARIANT, true, kRet}}},
    {"PackMethod",
     2,
     INVOKE_PROPERTYGET,
     0,
     "Method used to pack file",
     {{"pVal", VT_VARIANT, true, kRet}}},
    {"PackedSize",
     3,
     INVOKE_PROPERTYGET,
     0,
     "Size of packed file",
     {{"pVal", VT_VARIANT, true, kRet}}},
    {"OriginalSize",
     4,
     INVOKE_PROPERTYGET,
     0,
     "Size of original file",
     {{"pVal", VT_VARIANT, true, kRet}}},
    {"DateStamp",
     5,
     INVOKE_PROPERTYGET,
     0,
     "Date of original file",
     {{"pVal", VT_VARIANT, true, kRet}}},
    {"Unpack",
     6,
     INVOKE_FUNC,
     0,
     "Unpacks file to variant array",
     {{"ByteArray", VT_VARIANT, true, kRet}}},
    {"Pack",
     7,
     INVOKE_FUNC,
     0,
     "method Pack",
     {{"ByteArray", VT_VARIANT, true, PARAMFLAG_FIN}, {"PackedByteArray", VT_VARIANT, true, kRet}}},
    {"SaveToMemory",
     8,
     INVOKE_FUNC,
     0,
     "method SaveToMemory",
     {{"DestinationByteArray", VT_VARIANT, true, kRet}}},
};

// An optional input. ExpectInterface counts the parameters with PARAMFLAG_FOPT and expects that
// number in cParamsOpt, so PackWith, with Method and Level, must report 2.
constexpr USHORT kOpt = PARAMFLAG_FIN | PARAMFLAG_FOPT;

// A property's get and put pair of ILHAFile2, in virtual-table order.
std::vector<ExpectedMember> Property(const char* name, MEMBERID memid, const char* help) {
    // Both rows carry the same help text on purpose: ExpectInterface looks documentation up by
    // memid, which the two share, so the lookup can't tell a get from a put.
    return {{name, memid, INVOKE_PROPERTYGET, 0, help, {{"pVal", VT_VARIANT, true, kRet}}},
            {name, memid, INVOKE_PROPERTYPUT, 0, help, {{"newVal", VT_VARIANT, true, PARAMFLAG_FIN}}}};
}

// Builds the rows in virtual-table order, 26 in all: the lone DateStamp put, nine get and put
// pairs, four single gets and three methods. The first sits in slot 7 + 8 = 15, after the standard
// slots and the eight of ILHAFile. A new member of the interface needs its row at the position of
// its slot.
std::vector<ExpectedMember> File2Members() {
    std::vector<ExpectedMember> members = {{"DateStamp",
                                            5,
                                            INVOKE_PROPERTYPUT,
                                            0,
                                            "Date of original file",
                                            {{"newVal", VT_VARIANT, true, PARAMFLAG_FIN}}}};
    // Appends at the end, so the sequence of add calls below is the slot order being tested.
    const auto add = [&](std::vector<ExpectedMember> more) {
        members.insert(members.end(), more.begin(), more.end());
    };
    // The read-only counterpart of Property: a single row, hence a single slot, where Property
    // takes two.
    const auto get = [](const char* name, MEMBERID memid, const char* help) {
        return std::vector<ExpectedMember>{
            {name, memid, INVOKE_PROPERTYGET, 0, help, {{"pVal", VT_VARIANT, true, kRet}}}};
    };
    add(Property("UnixTime", 100, "Time stamp in seconds since 1970 (UTC)"));
    add(Property("Attributes", 101, "MS-DOS attributes"));
    add(Property("UnixMode", 102, "Unix file mode"));
    add(Property("UnixUserId", 103, "Unix user id"));
    add(Property("UnixGroupId", 104, "Unix group id"));
    add(Property("UnixUserName", 105, "Unix user name"));
    add(Property("UnixGroupName", 106, "Unix group name"));
    add(get("IsFolder", 107, "Whether the member is a folder"));
    add(Property("LinkTarget", 108, "Target of a symbolic link"));
    add(Property("HeaderLevel", 109, "Header level (0, 1 or 2)"));
    add(get("OSId", 110, "Operating system id byte"));
    add(get("CRC", 111, "CRC-16 of the original file"));
    add({{"PackWith",
          200,
          INVOKE_FUNC,
          0,
          "Packs with a chosen method and level",
          {{"ByteArray", VT_VARIANT, true, PARAMFLAG_FIN},
           {"Method", VT_VARIANT, true, kOpt},
           {"Level", VT_VARIANT, true, kOpt},
           {"PackedByteArray", VT_VARIANT, true, kRet}}}});
    add(get("IsMacBinary", 250, "Whether a MacBinary header leads the data"));
    add({{"MacBinaryDataFork",
          251,
          INVOKE_FUNC,
          0,
          "Unpacks the data fork of a MacBinary member",
          {{"ByteArray", VT_VARIANT, true, kRet}}}});
    // Last in the table although its memid, 150, is lower than the 250 and 251 before it: the
    // position follows the slot, and the memid plays no part in it.
    add({{"UnpackTo",
          150,
          INVOKE_FUNC,
          0,
          "Unpacks file into a stream",
          {{"Stream", VT_VARIANT, true, PARAMFLAG_FIN}}}});
    return members;
}

// As in the other tables, the slot decides the place: PackWith with memid 200 comes before
// PackFrom with 151. With ten inherited members, AddFolder is expected in slot 7 + 10 + 0 = 17.
const std::vector<ExpectedMember> kArchive2Members = {
    {"AddFolder",
     100,
     INVOKE_FUNC,
     0,
     "Adds a folder member",
     {{"Name", VT_VARIANT, true, PARAMFLAG_FIN}, {"NewFile", VT_VARIANT, true, kRet}}},
    {"AddLink",
     101,
     INVOKE_FUNC,
     0,
     "Adds a symbolic-link member",
     {{"Name", VT_VARIANT, true, PARAMFLAG_FIN},
      {"Target", VT_VARIANT, true, PARAMFLAG_FIN},
      {"NewFile", VT_VARIANT, true, kRet}}},
    {"PackWith",
     200,
     INVOKE_FUNC,
     0,
     "Packs a new member with a chosen method and level",
     {{"FileName", VT_VARIANT, true, 0},
      {"ByteArray", VT_VARIANT, true, 0},
      {"Method", VT_VARIANT, true, kOpt},
      {"Level", VT_VARIANT, true, kOpt},
      {"NewFile", VT_VARIANT, true, kRet}}},
    {"PackFrom",
     151,
     INVOKE_FUNC,
     0,
     "Packs a new member from a stream",
     {{"FileName", VT_VARIANT, true, PARAMFLAG_FIN},
      {"Stream", VT_VARIANT, true, PARAMFLAG_FIN},
      {"Method", VT_VARIANT, true, kOpt},
      {"Level", VT_VARIANT, true, kOpt},
      {"NewFile", VT_VARIANT, true, kRet}}},
    {"LoadFromStream",
     152,
     INVOKE_FUNC,
     0,
     "Loads an archive from a seekable stream, reading members where they lie",
     {{"Stream", VT_VARIANT, true, PARAMFLAG_FIN}}},
    {"SaveToStream",
     153,
     INVOKE_FUNC,
     0,
     "Writes the archive into a stream",
     {{"Stream", VT_VARIANT, true, PARAMFLAG_FIN}}},
};

class TypeLibraryTest : public ::testing::Test {
  protected:
    // Registering again for each test restores the keys that RegistrationKeysAndTheirRemoval
    // deletes. The load asks for version 1.0, while the library that comes back is 1.1, as the
    // Library test confirms.
    void SetUp() override {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        ASSERT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, 0, 0x409, &lib), S_OK);
    }
    // Two tests set this to null themselves, to drop the fixture's reference before they go on.
    ComPtr<ITypeLib> lib;
};

// Passing MEMBERID_NIL asks for the documentation of the type itself rather than of a member. The
// two strings belong to the caller and are freed here. A failed ASSERT leaves this helper only,
// and the calling test carries on.
void ExpectDoc(ITypeInfo* info, MEMBERID memid, const char* name, const char* help) {
    BSTR n = nullptr, doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(memid, &n, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(n), name);
    EXPECT_EQ(Text(doc), help);
    SysFreeString(n);
    SysFreeString(doc);
}

TEST_F(TypeLibraryTest, Library) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_CorvaneLib);
    EXPECT_EQ(attr->lcid, 0x409U);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 1);
    EXPECT_EQ(attr->wLibFlags, 0);
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    // Index -1 means the library itself, where 0 and up would name one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "CorvaneLib");
    EXPECT_EQ(Text(doc), "Corvane 1.1 Type Library");
    SysFreeString(name);
    SysFreeString(doc);
    // Two classes and four interfaces. A dual interface counts once, though it can be seen in two
    // views.
    EXPECT_EQ(lib->GetTypeInfoCount(), 6U);
}

TEST_F(TypeLibraryTest, ClassesAndTheirDefaultInterfaces) {
    const struct {
        CLSID clsid;
        const char* name;
        const char* help;
        IID defaultInterface;
        const char* interfaceName;
    } classes[] = {
        {CLSID_LHAArchive, "LHAArchive", "LHAArchive Class", IID_ILHAArchive2, "ILHAArchive2"},
        {CLSID_LHAFile, "LHAFile", "LHAFile Class", IID_ILHAFile2, "ILHAFile2"},
    };
    for (const auto& c : classes) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(c.clsid, &info), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_COCLASS);
        EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
        // With exactly one implemented interface, index 0 used below is the default one, and the
        // flags check confirms it.
        EXPECT_EQ(attr->cImplTypes, 1);
        info->ReleaseTypeAttr(attr);
        ExpectDoc(info.Get(), MEMBERID_NIL, c.name, c.help);
        INT flags = 0;
        EXPECT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
        HREFTYPE ref = 0;
        // An implemented interface is reached in two steps: the index gives a reference handle,
        // and the handle, valid for this type information, gives the interface's own description.
        ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
        ComPtr<ITypeInfo> interfaceInfo;
        ASSERT_EQ(info->GetRefTypeInfo(ref, &interfaceInfo), S_OK);
        ASSERT_EQ(interfaceInfo->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, c.defaultInterface);
        interfaceInfo->ReleaseTypeAttr(attr);
        ExpectDoc(interfaceInfo.Get(), MEMBERID_NIL, c.interfaceName,
                  (std::string(c.interfaceName) + " Interface").c_str());
    }
}

// An interface of `inherited` base members (beyond IDispatch's) and its own members: the
// interface view lists its own after the bases' slots, the dispatch view all of them.
void ExpectInterface(ITypeLib* lib, REFIID iid, const std::vector<ExpectedMember>& members,
                     size_t inherited = 0) {
    // Looking a dual interface up by its GUID yields the dispatch view; the interface view has to
    // be asked for separately.
    ComPtr<ITypeInfo> dispatchView;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(iid, &dispatchView), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatchView->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    const WORD dual =
        TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    EXPECT_EQ(attr->wTypeFlags, dual);
    // The three IUnknown and four IDispatch functions are not part of this count. For ILHAArchive2
    // it is 10 + 6 = 16.
    EXPECT_EQ(attr->cFuncs, inherited + members.size());
    EXPECT_EQ(attr->lcid, 0x409U);
    dispatchView->ReleaseTypeAttr(attr);

    HREFTYPE ref = 0;
    // Index -1 is the automation convention for the other half of a dual interface: from the
    // dispatch view it leads to the interface view with the same GUID.
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ComPtr<ITypeInfo> vtableView;
    ASSERT_EQ(dispatchView->GetRefTypeInfo(ref, &vtableView), S_OK);
    ASSERT_EQ(vtableView->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->guid, iid);
    EXPECT_EQ(attr->wTypeFlags, dual);
    // The size covers the whole table, bases included. The 7 is three IUnknown slots plus four of
    // IDispatch, so ILHAFile2 has 7 + 8 + 26 = 41 slots, or 328 bytes with 8-byte pointers.
    EXPECT_EQ(attr->cbSizeVft, (7 + inherited + members.size()) * sizeof(void*));
    vtableView->ReleaseTypeAttr(attr);

    for (size_t i = 0; i < members.size(); ++i) {
        const ExpectedMember& m = members[i];
        SCOPED_TRACE(m.name);
        FUNCDESC* f = nullptr;
        // The interface view numbers its own functions from 0, so the index is i without the
        // inherited count, which enters only through the offset below.
        ASSERT_EQ(vtableView->GetFuncDesc(static_cast<UINT>(i), &f), S_OK);
        EXPECT_EQ(f->memid, m.memid);
        EXPECT_EQ(f->invkind, m.kind);
        EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(f->callconv, CC_STDCALL);
        EXPECT_EQ(f->wFuncFlags, m.funcFlags);
        // Offsets are in bytes and count from the start of the full table. The UnixTime get, row 1
        // of ILHAFile2, is expected at (7 + 8 + 1) * 8 = 128 with 8-byte pointers.
        EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + inherited + i) * sizeof(void*)));
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
        ASSERT_EQ(f->cParams, static_cast<SHORT>(m.params.size()));
        SHORT optional = 0;
        for (const ExpectedParam& p : m.params) optional += (p.flags & PARAMFLAG_FOPT) ? 1 : 0;
        EXPECT_EQ(f->cParamsOpt, optional);
        for (size_t k = 0; k < m.params.size(); ++k) {
            const ELEMDESC& e = f->lprgelemdescParam[k];
            EXPECT_EQ(e.paramdesc.wParamFlags, m.params[k].flags) << k;
            // A pointer parameter is described in two levels, VT_PTR and then the type pointed at.
            // The assertion on lptdesc comes before it is dereferenced, so a missing second level
            // ends the check instead of crashing.
            if (m.params[k].pointer) {
                EXPECT_EQ(e.tdesc.vt, VT_PTR) << k;
                ASSERT_NE(e.tdesc.lptdesc, nullptr);
                EXPECT_EQ(e.tdesc.lptdesc->vt, m.params[k].vt) << k;
            } else {
                EXPECT_EQ(e.tdesc.vt, m.params[k].vt) << k;
            }
        }
        // The description belongs to the type information and goes back to the one that gave it,
        // before f is reused for the dispatch view.
        vtableView->ReleaseFuncDesc(f);
        ExpectDoc(vtableView.Get(), m.memid, m.name, m.help);

        // Names by identifier: a put shares its get's, which the get's names answer.
        if (m.kind != INVOKE_PROPERTYPUT || m.memid == 5) {
            // Eight entries are enough for the longest list in the tables, five parameters plus
            // the member's own name.
            std::vector<BSTR> names(8, nullptr);
            UINT count = 0;
            ASSERT_EQ(vtableView->GetNames(m.memid, names.data(), 8, &count), S_OK);
            // A put's value is passed as DISPID_PROPERTYPUT, never by its name.
            const size_t named = m.params.size() - (m.kind == INVOKE_PROPERTYPUT ? 1 : 0);
            // The member's name comes first, then its parameters, hence the extra one. PackFrom
            // gives 5 + 1 = 6, and the DateStamp put gives 0 + 1 = 1.
            ASSERT_EQ(count, named + 1);
            EXPECT_EQ(Text(names[0]), m.name);
            for (size_t k = 0; k < named; ++k) EXPECT_EQ(Text(names[k + 1]), m.params[k].name);
            for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
        }

        // The dispatch view: the same member with its retval as the result.
        ASSERT_EQ(dispatchView->GetFuncDesc(static_cast<UINT>(inherited + i), &f), S_OK);
        EXPECT_EQ(f->funckind, FUNC_DISPATCH);
        EXPECT_EQ(f->memid, m.memid);
        // The empty test must come first, because back() on an empty vector is undefined and Reset
        // has no parameters.
        const bool retval = !m.params.empty() && (m.params.back().flags & PARAMFLAG_FRETVAL);
        EXPECT_EQ(f->cParams, static_cast<SHORT>(m.params.size() - (retval ? 1 : 0)));
        // _NewEnum, whose one parameter is the return value, becomes a function without parameters
        // that returns VT_UNKNOWN. Delete has no return value, so it keeps its parameter and
        // returns VT_VOID.
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, retval ? m.params.back().vt : VT_VOID);
        dispatchView->ReleaseFuncDesc(f);
    }
    FUNCDESC* beyond = nullptr;
    // One past the last own member must be refused. This shows that the interface view doesn't go
    // on into the functions of its bases.
    EXPECT_EQ(vtableView->GetFuncDesc(static_cast<UINT>(members.size()), &beyond),
              TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibraryTest, ArchiveInterface) {
    ExpectInterface(lib.Get(), IID_ILHAArchive, kArchiveMembers);
}

TEST_F(TypeLibraryTest, FileInterface) {
    ExpectInterface(lib.Get(), IID_ILHAFile, kFileMembers);
}

TEST_F(TypeLibraryTest, SecondArchiveInterface) {
    // The inherited count is taken from the base's own table, so a row added there moves the
    // offsets expected here as well.
    ExpectInterface(lib.Get(), IID_ILHAArchive2, kArchive2Members, kArchiveMembers.size());
}

TEST_F(TypeLibraryTest, SecondFileInterface) {
    ExpectInterface(lib.Get(), IID_ILHAFile2, File2Members(), kFileMembers.size());
}

// The dispatch view of a second interface reaches its base's members first, by the
// identifiers they always had: its list is the base's, then its own.
TEST_F(TypeLibraryTest, SecondInterfacesListTheirBasesMembersFirst) {
    const struct {
        IID derived;
        IID base;
    } pairs[] = {{IID_ILHAArchive2, IID_ILHAArchive}, {IID_ILHAFile2, IID_ILHAFile}};
    for (const auto& pair : pairs) {
        ComPtr<ITypeInfo> derived, base;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(pair.derived, &derived), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(pair.base, &base), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
        // The count is copied out because attr must not be read after ReleaseTypeAttr.
        const WORD baseCount = attr->cFuncs;
        base->ReleaseTypeAttr(attr);
        for (UINT i = 0; i < baseCount; ++i) {
            FUNCDESC* a = nullptr;
            FUNCDESC* b = nullptr;
            ASSERT_EQ(base->GetFuncDesc(i, &a), S_OK);
            ASSERT_EQ(derived->GetFuncDesc(i, &b), S_OK);
            EXPECT_EQ(a->memid, b->memid) << i;
            EXPECT_EQ(a->invkind, b->invkind) << i;
            // Equal offsets mean that a derived object's virtual table starts with the base's
            // layout, which is what lets a caller compiled against the first interface use the
            // second.
            EXPECT_EQ(a->oVft, b->oVft) << i;
            base->ReleaseFuncDesc(a);
            derived->ReleaseFuncDesc(b);
        }
    }
}

// The interface a type information's impl type 0 names, and what it says of itself.
struct Base {
    // Null means that no base was found. Callers test this before they rely on the other fields.
    ComPtr<ITypeInfo> info;
    GUID guid{};
    // A starting value that neither view of an interface reports, so a lookup that found nothing
    // can't pass a check for TKIND_INTERFACE.
    TYPEKIND kind = TKIND_ENUM;
    std::string name;
    GUID library{};
};

// Having no implemented type 0 is a normal result, not a failure: the walk ends that way at
// IUnknown. The function returns a value, so the ASSERT macros, which need a void function, can't
// be used, and the null check after GetRefTypeInfo does their work.
Base BaseOf(ITypeInfo* info) {
    Base base;
    HREFTYPE ref = 0;
    if (info->GetRefTypeOfImplType(0, &ref) != S_OK) return base;
    EXPECT_EQ(info->GetRefTypeInfo(ref, &base.info), S_OK);
    if (!base.info) return base;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(base.info->GetTypeAttr(&attr), S_OK);
    base.guid = attr->guid;
    base.kind = attr->typekind;
    base.info->ReleaseTypeAttr(attr);
    BSTR name = nullptr;
    base.info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    base.name = Text(name);
    SysFreeString(name);
    ComPtr<ITypeLib> owner;
    // The containing library tells a base defined in this library from one imported from the
    // standard library, even where the GUIDs alone would match.
    EXPECT_EQ(base.info->GetContainingTypeLib(&owner, nullptr), S_OK);
    TLIBATTR* libAttr = nullptr;
    EXPECT_EQ(owner->GetLibAttr(&libAttr), S_OK);
    base.library = libAttr->guid;
    owner->ReleaseTLibAttr(libAttr);
    return base;
}

// From an interface's dispatch view down to IUnknown, as a type browser walks: the
// dispatch view derives from the standard library's IDispatch; the interface view from
// its bases in this library (`bases`, nearest first) and then from that IDispatch, which
// derives from its IUnknown.
void ExpectBasesFromStdOle(ITypeInfo* dispatchView, const std::vector<IID>& bases = {}) {
    const Base fromDispatch = BaseOf(dispatchView);
    EXPECT_EQ(fromDispatch.guid, IID_IDispatch);
    EXPECT_EQ(fromDispatch.name, "IDispatch");
    HREFTYPE ref = 0;
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ComPtr<ITypeInfo> vtableView;
    ASSERT_EQ(dispatchView->GetRefTypeInfo(ref, &vtableView), S_OK);
    for (REFIID iid : bases) {
        Base next = BaseOf(vtableView.Get());
        ASSERT_TRUE(next.info);
        EXPECT_EQ(next.guid, iid);
        EXPECT_EQ(next.kind, TKIND_INTERFACE);
        EXPECT_EQ(next.library, LIBID_CorvaneLib);
        // The base just checked becomes the start of the next step. Moving it comes last, as the
        // checks above read next.
        vtableView = std::move(next.info);
    }
    const Base dispatch = BaseOf(vtableView.Get());
    ASSERT_TRUE(dispatch.info);
    EXPECT_EQ(dispatch.guid, IID_IDispatch);
    EXPECT_EQ(dispatch.kind, TKIND_INTERFACE);
    EXPECT_EQ(dispatch.library, IID_StdOle);
    const Base unknown = BaseOf(dispatch.info.Get());
    ASSERT_TRUE(unknown.info);
    EXPECT_EQ(unknown.guid, IID_IUnknown);
    EXPECT_EQ(unknown.name, "IUnknown");
    EXPECT_EQ(unknown.library, IID_StdOle);
    // The chain has to stop at IUnknown, so asking for a further base yields a null info.
    EXPECT_FALSE(BaseOf(unknown.info.Get()).info);
}

TEST_F(TypeLibraryTest, InterfacesDeriveFromTheStandardIDispatch) {
    for (REFIID iid : {IID_ILHAArchive, IID_ILHAFile}) {
        SCOPED_TRACE(GuidToString(iid));
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(iid, &info), S_OK);
        ExpectBasesFromStdOle(info.Get());
    }
    const struct {
        IID derived;
        IID base;
    } pairs[] = {{IID_ILHAArchive2, IID_ILHAArchive}, {IID_ILHAFile2, IID_ILHAFile}};
    for (const auto& pair : pairs) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(pair.derived, &info), S_OK);
        ExpectBasesFromStdOle(info.Get(), {pair.base});
    }
}

TEST_F(TypeLibraryTest, TypeInformationFromTheObjectsWalksToTheBase) {
    ComPtr<IDispatch> archive, file;
    ASSERT_EQ(CreateLHAArchive(IID_IDispatch, reinterpret_cast<void**>(&archive)), S_OK);
    ASSERT_EQ(CreateLHAFile(IID_IDispatch, reinterpret_cast<void**>(&file)), S_OK);
    // The objects describe themselves by their default interfaces, the second ones.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(archive->GetTypeInfo(0, 0x409, &info), S_OK);
    // Finding ILHAArchive as the nearest base shows that the object handed out the description of
    // ILHAArchive2; that of ILHAArchive itself would lead straight to IDispatch.
    ExpectBasesFromStdOle(info.Get(), {IID_ILHAArchive});
    ASSERT_EQ(file->GetTypeInfo(0, 0x409, &info), S_OK);
    ExpectBasesFromStdOle(info.Get(), {IID_ILHAFile});
}

TEST_F(TypeLibraryTest, RegistrationKeysAndTheirRemoval) {
    const std::string version = "TypeLib\\" + GuidToString(LIBID_CorvaneLib) + "\\1.1";
    // The platform key depends on the pointer size of this build, so the test follows the build
    // instead of naming one.
    const char* kind = sizeof(void*) == 8 ? "win64" : "win32";
    EXPECT_EQ(RegistryGetValue(version, ""), "Corvane 1.1 Type Library");
    EXPECT_EQ(RegistryGetValue(version + "\\FLAGS", ""), "0");
    EXPECT_EQ(RegistryGetValue(version + "\\409\\" + kind, ""), ModulePath());
    // The help directory is expected to be the module's own folder, written without the trailing
    // slash.
    const std::string folder = ModulePath().substr(0, ModulePath().find_last_of('/'));
    EXPECT_EQ(RegistryGetValue(version + "\\HELPDIR", ""), folder);
    const struct {
        IID iid;
        const char* name;
    } interfaces[] = {{IID_ILHAArchive, "ILHAArchive"},
                      {IID_ILHAFile, "ILHAFile"},
                      {IID_ILHAArchive2, "ILHAArchive2"},
                      {IID_ILHAFile2, "ILHAFile2"}};
    for (const auto& i : interfaces) {
        const std::string key = "Interface\\" + GuidToString(i.iid);
        EXPECT_EQ(RegistryGetValue(key, ""), i.name);
        EXPECT_EQ(RegistryGetValue(key + "\\ProxyStubClsid32", ""),
                  "{00020424-0000-0000-C000-000000000046}");
        EXPECT_EQ(RegistryGetValue(key + "\\ProxyStubClsid", ""),
                  "{00020424-0000-0000-C000-000000000046}");
        EXPECT_EQ(RegistryGetValue(key + "\\TypeLib", ""), GuidToString(LIBID_CorvaneLib));
        EXPECT_EQ(RegistryGetValue(key + "\\TypeLib", "Version"), "1.1");
    }

    lib = nullptr;
    // Unregistering names the exact version, 1.1, where loading accepts 1.0 for it.
    ASSERT_EQ(UnRegisterTypeLib(LIBID_CorvaneLib, 1, 1, 0x409, NativeSysKind()), S_OK);
    // The key checked is the one above the version key, so no empty parent may stay behind.
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + GuidToString(LIBID_CorvaneLib)));
    for (const auto& i : interfaces)
        EXPECT_FALSE(RegistryKeyExists("Interface\\" + GuidToString(i.iid)));
    // A second removal finds nothing to delete and must report that rather than succeed quietly.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_CorvaneLib, 1, 1, 0x409, NativeSysKind()),
              TYPE_E_REGISTRYACCESS);
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, 0, 0x409, &gone), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 2, 0, 0, &gone), TYPE_E_LIBNOTREGISTERED);
}

// A client built against version 1.0 asks for 1.0 and gets 1.1, which holds all of 1.0.
TEST_F(TypeLibraryTest, VersionAndLocaleLookup) {
    for (const WORD minor : {WORD{0}, WORD{1}}) {
        // The library exists in one locale, 0x409. It must be found by that, by its bare primary
        // language 0x9, by the neutral 0, by the user default 0x400 and by 0x411, a different
        // language.
        for (const LCID lcid : {0x409U, 0x9U, 0U, 0x400U, 0x411U}) {
            ComPtr<ITypeLib> found;
            ASSERT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, minor, lcid, &found), S_OK) << lcid;
            TLIBATTR* attr = nullptr;
            ASSERT_EQ(found->GetLibAttr(&attr), S_OK);
            EXPECT_EQ(attr->wMinorVerNum, 1);
            found->ReleaseTLibAttr(attr);
            ComPtr<ITypeInfo> old;
            EXPECT_EQ(found->GetTypeInfoOfGuid(IID_ILHAFile, &old), S_OK);
        }
    }
    ComPtr<ITypeLib> found;
    // A minor version may be lower than the registered one but not higher, so 1.2 fails against
    // 1.1. The major version has to match exactly, so both 0 and 2 fail.
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, 2, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 0, 0, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 2, 0, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibraryTest, TypeInformationOutlivesTheResource) {
    // A client keeps the library's type information; the module's resource is
    // withdrawn (as when it is unloaded). The type information is the platform's own
    // copy and still answers.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ILHAArchive, &info), S_OK);
    WithdrawTypeLibResource(ModulePath().c_str());
    ComPtr<ITypeLib> reloaded;
    // The error differs from TYPE_E_LIBNOTREGISTERED: the registry keys are still there and lead
    // to the module, but the library can no longer be read from it.
    EXPECT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, 0, 0x409, &reloaded), TYPE_E_CANTLOADLIBRARY);
    lib = nullptr;
    ExpectDoc(info.Get(), 9, "FindFile", "Return a file based on filename");
    // Written in lower case on purpose: the lookup ignores case and still finds LastError, memid
    // 5.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"lasterror")};
    MEMBERID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, 5);
    ComPtr<ITypeLib> owner;
    // Starts at a value that isn't the expected one, so the check for 0 proves that the call wrote
    // the index.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&owner, &index), S_OK);
    EXPECT_EQ(index, 0U);
    // The resource is state outside the fixture, so it is published again for whatever loads the
    // library later in the same process.
    PublishTypeLibResource(ModulePath().c_str(), &kCorvaneTypeLib);
}

}  // namespace
}  // namespace corvane::test
