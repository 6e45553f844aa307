// Type information made from a module's description: a dual interface deriving from
// another dual interface of its library (both views, the walk to the bases, calls by
// name reaching the base's members through the right virtual-table slots), and the
// standard library stdole2 that every library's interfaces derive from.
#include "platform/type_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/variant.h"

namespace corvane {
namespace {

// {6A0F3C1E-2B7D-4E59-9C84-1D2E3F405161} and on: identifiers of this test only.
constexpr GUID kLibId = {
    0x6A0F3C1E, 0x2B7D, 0x4E59, {0x9C, 0x84, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x61}};
// The library, IBase and IDerived identifiers differ only in their last byte, 0x61, 0x62 and 0x63,
// so a comparison that ignored the tail would mix them up.
constexpr IID kBaseIid = {
    0x6A0F3C1E, 0x2B7D, 0x4E59, {0x9C, 0x84, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
constexpr IID kDerivedIid = {
    0x6A0F3C1E, 0x2B7D, 0x4E59, {0x9C, 0x84, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x63}};

// Declaration order is part of the test. IDispatch takes virtual-table slots 0 to 6 (three from
// IUnknown, four of its own), so get_Value lands in slot 7 and Add in slot 8. Reordering these
// functions, or adding one, breaks calls made through the description in kBaseFuncs.
class IBase : public IDispatch {
  public:
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT Add(LONG amount) = 0;

  protected:
    // Protected and not virtual: a virtual destructor would take table slots of its own and push
    // the members of IDerived past 9 and 10.
    ~IBase() = default;
};

// Single inheritance keeps one table for the whole chain: the two functions here follow those of
// IBase, in slots 9 and 10.
class IDerived : public IBase {
  public:
    virtual HRESULT get_Twice(VARIANT* value) = 0;
    virtual HRESULT Scale(VARIANT* factor, VARIANT* result) = 0;

  protected:
    ~IDerived() = default;
};

// Marks a parameter that carries the result. The dispatch view leaves such a parameter out of its
// count and the interface view keeps it, so Value has 0 parameters in one and 1 in the other.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
// The third field is true where the C++ parameter is a pointer, as with VARIANT* here, and false
// for the plain LONG of Add. Both property getters share this list.
constexpr TypeParamDescription kValueParams[] = {{"value", VT_VARIANT, true, kRetval}};
constexpr TypeParamDescription kAddParams[] = {{"amount", VT_I4, false, PARAMFLAG_FIN}};
constexpr TypeParamDescription kScaleParams[] = {{"factor", VT_VARIANT, true, PARAMFLAG_FIN},
                                                 {"result", VT_VARIANT, true, kRetval}};
// Listed in the order IBase declares its virtual functions; the expected slots 7 and 8 depend on
// that agreement. Member ids run on from here into kDerivedFuncs (1, 2, then 3, 4), because the
// dispatch view puts both lists together and a call picks its member by id.
constexpr TypeFuncDescription kBaseFuncs[] = {
    {"Value", 1, INVOKE_PROPERTYGET, 0, "The value", kValueParams},
    {"Add", 2, INVOKE_FUNC, 0, "Adds to the value", kAddParams},
};
constexpr TypeFuncDescription kDerivedFuncs[] = {
    {"Twice", 3, INVOKE_PROPERTYGET, 0, "Twice the value", kValueParams},
    {"Scale", 4, INVOKE_FUNC, 0, "The value times a factor", kScaleParams},
};
// IBase must come before IDerived, which names it by kBaseIid in its last field; kMisordered shows
// that the opposite order does not load. IBase names no base, and the tests expect IDispatch
// beneath it.
constexpr TypeDescription kTypes[] = {
    {TKIND_INTERFACE, kBaseIid, "IBase", "Base", kDual, kBaseFuncs, GUID_NULL},
    {TKIND_INTERFACE, kDerivedIid, "IDerived", "Derived", kDual, kDerivedFuncs, GUID_NULL,
     kBaseIid},
};
constexpr TypeLibDescription kLibrary = {
    kLibId, "DerivedLib", "Derived test library", 1, 1, 0x409, 0, "stdole2.tlb", kTypes};

// The derived interface turned round: the base listed after it.
constexpr TypeDescription kMisordered[] = {kTypes[1], kTypes[0]};
// Equal to kLibrary except for the type array, so a refusal to load can only come from the order
// of the types.
constexpr TypeLibDescription kMisorderedLibrary = {
    kLibId, "DerivedLib", "Derived test library", 1, 1, 0x409, 0, "stdole2.tlb", kMisordered};

// The same path in two encodings: the narrow one publishes and withdraws the resource, the wide
// one loads it. They must stay equal or the load looks for something never published.
constexpr char kPath[] = "/test/derived_interface.so";
constexpr char16_t kWidePath[] = u"/test/derived_interface.so";

// An object implementing IDerived; each member records that it ran.
class Counter final : public IDerived {
  public:
    // Hands out no interface, so a call through the type information has to work on the very
    // pointer it was given.
    HRESULT CORVANE_STDCALL QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts: the object is a fixture member or a local, its lifetime is its scope, and
    // releasing it never deletes it.
    ULONG CORVANE_STDCALL AddRef() override { return 1; }
    ULONG CORVANE_STDCALL Release() override { return 1; }
    HRESULT CORVANE_STDCALL GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Refuses, as GetIDsOfNames does. A call that was passed on to the object's own Invoke would
    // return E_NOTIMPL, so S_OK in the tests means the member's slot was called directly.
    HRESULT CORVANE_STDCALL Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT get_Value(VARIANT* value) override { return Give(value, total, "Value"); }
    HRESULT Add(LONG amount) override {
        calls.push_back("Add");
        total += amount;
        return S_OK;
    }
    HRESULT get_Twice(VARIANT* value) override { return Give(value, total * 2, "Twice"); }
    // The factor is checked before anything is recorded, so a refused call leaves no trace in
    // calls. The running total is read but not changed.
    HRESULT Scale(VARIANT* factor, VARIANT* result) override {
        if (factor->vt != VT_I4) return E_INVALIDARG;
        return Give(result, total * factor->lVal, "Scale");
    }

    LONG total = 0;
    // Member names in the order they ran. This tells a call through the right slot from one that
    // reached a neighbouring function and still returned S_OK.
    std::vector<std::string> calls;

  private:
    // Shared by the three members that return a value. It overwrites out without clearing it
    // first, so out must not own a string, array or object on entry.
    HRESULT Give(VARIANT* out, LONG value, const char* name) {
        calls.push_back(name);
        out->vt = VT_I4;
        out->lVal = value;
        return S_OK;
    }
};

// Without a memid this asks for the name of the type itself, since MEMBERID_NIL stands for the
// type and not for one of its members. Failure gives "(none)", which makes the caller's comparison
// fail with readable text.
std::string Name(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    BStr name;
    if (FAILED(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr))) return "(none)";
    std::string out;
    // Narrows one UTF-16 unit to one char, which is right only for ASCII names such as those
    // compared in these tests.
    for (const char16_t c : name.View()) out += static_cast<char>(c);
    return out;
}

// A copy of the TYPEATTR fields the tests compare, so that the values outlive ReleaseTypeAttr.
struct Attributes {
    TYPEKIND kind;
    GUID guid;
    WORD funcs;
    WORD implTypes;
    WORD vtableBytes;
    WORD flags;
};

Attributes AttributesOf(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    // EXPECT and not ASSERT, because googletest's fatal assertions need a function returning void.
    // The null check below then stops the read and returns zeroed attributes.
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    if (attr == nullptr) return {};
    const Attributes out{attr->typekind,   attr->guid,      attr->cFuncs,
                         attr->cImplTypes, attr->cbSizeVft, attr->wTypeFlags};
    info->ReleaseTypeAttr(attr);
    return out;
}

// The type information impl type `index` refers to; null when there is none.
ComPtr<ITypeInfo> Referenced(ITypeInfo* info, UINT index) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> found;
    // A missing impl type is an answer here, not a test failure: the caller gets null and decides.
    // A reference that exists but can't be resolved is recorded as a failure on the next line.
    if (info->GetRefTypeOfImplType(index, &ref) != S_OK) return found;
    EXPECT_EQ(info->GetRefTypeInfo(ref, &found), S_OK);
    return found;
}

struct Member {
    std::string name;
    MEMBERID memid;
    FUNCKIND kind;
    SHORT slot;  // oVft / sizeof(void*)
    SHORT params;
};

// Asks for functions by rising index until one is refused instead of trusting the declared count.
// A missing or surplus function therefore shows up as a vector of a different length.
std::vector<Member> MembersOf(ITypeInfo* info) {
    std::vector<Member> out;
    for (UINT i = 0;; ++i) {
        FUNCDESC* f = nullptr;
        if (info->GetFuncDesc(i, &f) != S_OK) break;
        // Everything is copied out before the description is released. oVft is a byte offset, so
        // with 8-byte pointers an offset of 72 becomes slot 9.
        out.push_back({Name(info, f->memid), f->memid, f->funckind,
                       static_cast<SHORT>(f->oVft / static_cast<SHORT>(sizeof(void*))),
                       f->cParams});
        info->ReleaseFuncDesc(f);
    }
    return out;
}

// Lets EXPECT_EQ compare whole member lists. It has to live in the namespace of Member, as does
// PrintTo, for argument-dependent lookup to find it from std::vector and googletest.
bool operator==(const Member& a, const Member& b) {
    return a.name == b.name && a.memid == b.memid && a.kind == b.kind && a.slot == b.slot &&
           a.params == b.params;
}
void PrintTo(const Member& m, std::ostream* out) {
    *out << m.name << " id=" << m.memid << " kind=" << m.kind << " slot=" << m.slot
         << " params=" << m.params;
}

class DerivedInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before the load: the path names a resource published in memory by this call.
        // kLibrary has static storage, so the pointer stays valid throughout.
        PublishTypeLibResource(kPath, &kLibrary);
        ASSERT_EQ(LoadTypeLib(kWidePath, &lib), S_OK);
        // A fatal failure here skips the test body, so the tests use dispatchView without a null
        // check.
        ASSERT_EQ(lib->GetTypeInfoOfGuid(kDerivedIid, &dispatchView), S_OK);
    }
    // Frees the path for the next test. lib and dispatchView are still held at this point and are
    // let go only when the fixture is destroyed.
    void TearDown() override { WithdrawTypeLibResource(kPath); }

    // Invoke through the derived interface's dispatch view.
    HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
        // No named arguments. DISPPARAMS takes positional arguments last first, which makes no
        // difference here because the tests pass at most one.
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        // The instance travels as an untyped pointer, so it must point at the interface whose
        // table the type information describes; hence the explicit cast to IDerived.
        return dispatchView->Invoke(static_cast<IDerived*>(&object), id, flags, &params, result,
                                    nullptr, nullptr);
    }

    ComPtr<ITypeLib> lib;
    ComPtr<ITypeInfo> dispatchView;
    Counter object;
};

TEST_F(DerivedInterfaceTest, DispatchViewListsTheBaseMembersFirst) {
    const Attributes attr = AttributesOf(dispatchView.Get());
    EXPECT_EQ(attr.kind, TKIND_DISPATCH);
    EXPECT_EQ(attr.funcs, 4);
    // The dispatch view reports the size of the IDispatch table alone, 7 slots, although the
    // members listed below sit in slots 7 to 10.
    EXPECT_EQ(attr.vtableBytes, 7 * sizeof(void*));
    EXPECT_EQ(MembersOf(dispatchView.Get()), (std::vector<Member>{
                                                 {"Value", 1, FUNC_DISPATCH, 7, 0},
                                                 {"Add", 2, FUNC_DISPATCH, 8, 1},
                                                 {"Twice", 3, FUNC_DISPATCH, 9, 0},
                                                 {"Scale", 4, FUNC_DISPATCH, 10, 1},
                                             }));
    // Its base is IDispatch, whatever the interface derives from.
    ComPtr<ITypeInfo> base = Referenced(dispatchView.Get(), 0);
    ASSERT_TRUE(base);
    EXPECT_EQ(AttributesOf(base.Get()).guid, IID_IDispatch);
}

TEST_F(DerivedInterfaceTest, InterfaceViewsWalkDownToIUnknown) {
    // Index -1 asks the dispatch view of a dual interface for its interface view. Index 0 would
    // give IDispatch, as the test above checks.
    ComPtr<ITypeInfo> derived = Referenced(dispatchView.Get(), static_cast<UINT>(-1));
    ASSERT_TRUE(derived);
    Attributes attr = AttributesOf(derived.Get());
    EXPECT_EQ(attr.kind, TKIND_INTERFACE);
    EXPECT_EQ(attr.guid, kDerivedIid);
    EXPECT_EQ(attr.implTypes, 1);
    // 7 slots of IDispatch, 2 of IBase and 2 of IDerived. The member list that follows holds only
    // the last two, because this view leaves inherited members to the base.
    EXPECT_EQ(attr.vtableBytes, 11 * sizeof(void*));
    EXPECT_EQ(MembersOf(derived.Get()), (std::vector<Member>{
                                            {"Twice", 3, FUNC_PUREVIRTUAL, 9, 1},
                                            {"Scale", 4, FUNC_PUREVIRTUAL, 10, 2},
                                        }));

    ComPtr<ITypeInfo> base = Referenced(derived.Get(), 0);
    ASSERT_TRUE(base);
    attr = AttributesOf(base.Get());
    EXPECT_EQ(attr.kind, TKIND_INTERFACE);
    EXPECT_EQ(attr.guid, kBaseIid);
    EXPECT_EQ(attr.vtableBytes, 9 * sizeof(void*));
    EXPECT_EQ(MembersOf(base.Get()), (std::vector<Member>{
                                         {"Value", 1, FUNC_PUREVIRTUAL, 7, 1},
                                         {"Add", 2, FUNC_PUREVIRTUAL, 8, 1},
                                     }));

    // IDispatch and IUnknown, from the standard library.
    const struct {
        GUID guid;
        const char* name;
        WORD vtableSlots;
        WORD implTypes;
    } expected[] = {{IID_IDispatch, "IDispatch", 7, 1}, {IID_IUnknown, "IUnknown", 3, 0}};
    ComPtr<ITypeInfo> step = base;
    for (const auto& e : expected) {
        // Goes one level down per turn: IBase to IDispatch, then IDispatch to IUnknown. Both must
        // belong to stdole2 version 2.0, so the first step crosses from the test library into
        // another one.
        step = Referenced(step.Get(), 0);
        ASSERT_TRUE(step) << e.name;
        attr = AttributesOf(step.Get());
        EXPECT_EQ(attr.kind, TKIND_INTERFACE) << e.name;
        EXPECT_EQ(attr.guid, e.guid) << e.name;
        EXPECT_EQ(attr.vtableBytes, e.vtableSlots * sizeof(void*)) << e.name;
        EXPECT_EQ(attr.implTypes, e.implTypes) << e.name;
        EXPECT_EQ(Name(step.Get()), e.name);
        ComPtr<ITypeLib> owner;
        ASSERT_EQ(step->GetContainingTypeLib(&owner, nullptr), S_OK);
        TLIBATTR* libAttr = nullptr;
        ASSERT_EQ(owner->GetLibAttr(&libAttr), S_OK);
        EXPECT_EQ(libAttr->guid, IID_StdOle);
        EXPECT_EQ(libAttr->wMajorVerNum, 2);
        EXPECT_EQ(libAttr->wMinorVerNum, 0);
        owner->ReleaseTLibAttr(libAttr);
    }
    // step has reached IUnknown, which derives from nothing, so even index 0 is past the end.
    HREFTYPE none = 0;
    EXPECT_EQ(step->GetRefTypeOfImplType(0, &none), TYPE_E_ELEMENTNOTFOUND);
    INT flags = 0;
    EXPECT_EQ(step->GetImplTypeFlags(0, &flags), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(DerivedInterfaceTest, CallsByNameReachTheBaseMembers) {
    // The first name is the member, the second a parameter of it. Lower-case "add" finds Add, so
    // case is ignored, and the parameter's id is its position, 0.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"add"), const_cast<LPOLESTR>(u"amount")};
    MEMBERID ids[2] = {};
    ASSERT_EQ(dispatchView->GetIDsOfNames(names, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 0);

    Variant three;
    three.vt = VT_I4;
    three.lVal = 3;
    Variant result;
    // total goes from 0 to 3. The calls below build on it: Value gives 3, Twice 3 * 2 = 6, and
    // Scale by 4 gives 3 * 4 = 12. Reordering them changes the expected numbers.
    ASSERT_EQ(Call(2, DISPATCH_METHOD, {three}, nullptr), S_OK);  // the base's Add
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET, {}, &result), S_OK);  // the base's Value
    EXPECT_EQ(result.lVal, 3);
    ASSERT_EQ(Call(3, DISPATCH_PROPERTYGET, {}, &result), S_OK);  // the derived Twice
    EXPECT_EQ(result.lVal, 6);
    Variant four;
    four.vt = VT_I4;
    four.lVal = 4;
    ASSERT_EQ(Call(4, DISPATCH_METHOD, {four}, &result), S_OK);
    EXPECT_EQ(result.lVal, 12);
    EXPECT_EQ(object.calls, (std::vector<std::string>{"Add", "Value", "Twice", "Scale"}));
    // Ids end at 4, so 5 matches no described member.
    EXPECT_EQ(Call(5, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
}

// Does without the fixture, whose SetUp insists that a library loads from this same path.
TEST(DerivedInterfaceOrderTest, ABaseListedAfterItsInterfaceDoesNotLoad) {
    PublishTypeLibResource(kPath, &kMisorderedLibrary);
    ComPtr<ITypeLib> lib;
    // EXPECT and not ASSERT, so that the withdrawal below still runs after a failure and the path
    // is free for other tests.
    EXPECT_EQ(LoadTypeLib(kWidePath, &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(lib);
    WithdrawTypeLibResource(kPath);
}

TEST(StdOleTest, DescribesIUnknownAndIDispatch) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(IID_StdOle, 2, 0, 0x409, &lib), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->guid, IID_StdOle);
    lib->ReleaseTLibAttr(libAttr);
    BStr libName;
    // Index -1 stands for the library itself, not for one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(libName.View(), u"stdole");

    ComPtr<ITypeInfo> unknown, dispatch;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(AttributesOf(unknown.Get()).flags, TYPEFLAG_FHIDDEN);
    EXPECT_EQ(AttributesOf(dispatch.Get()).flags, TYPEFLAG_FRESTRICTED);
    // Ids count up from 0x60000000 for IUnknown and from 0x60010000 for IDispatch, so the two
    // ranges can't collide. Slots run on from 0 to 2 here to 3 to 6 there.
    EXPECT_EQ(MembersOf(unknown.Get()), (std::vector<Member>{
                                            {"QueryInterface", 0x60000000, FUNC_PUREVIRTUAL, 0, 2},
                                            {"AddRef", 0x60000001, FUNC_PUREVIRTUAL, 1, 0},
                                            {"Release", 0x60000002, FUNC_PUREVIRTUAL, 2, 0},
                                        }));
    EXPECT_EQ(MembersOf(dispatch.Get()),
              (std::vector<Member>{
                  {"GetTypeInfoCount", 0x60010000, FUNC_PUREVIRTUAL, 3, 1},
                  {"GetTypeInfo", 0x60010001, FUNC_PUREVIRTUAL, 4, 3},
                  {"GetIDsOfNames", 0x60010002, FUNC_PUREVIRTUAL, 5, 5},
                  {"Invoke", 0x60010003, FUNC_PUREVIRTUAL, 6, 8},
              }));

    // AddRef returns ULONG; QueryInterface's ppvObj is a pointer to a pointer, [out].
    FUNCDESC* f = nullptr;
    ASSERT_EQ(unknown->GetFuncDesc(1, &f), S_OK);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_UI4);
    EXPECT_EQ(f->wFuncFlags, FUNCFLAG_FRESTRICTED);
    unknown->ReleaseFuncDesc(f);
    ASSERT_EQ(unknown->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    // Refers into the function description, so it must not be used after ReleaseFuncDesc. The two
    // ASSERTs below guard the pointers that the next lines follow.
    const TYPEDESC& out = f->lprgelemdescParam[1].tdesc;
    EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FOUT);
    ASSERT_EQ(out.vt, VT_PTR);
    ASSERT_EQ(out.lptdesc->vt, VT_PTR);
    EXPECT_EQ(out.lptdesc->lptdesc->vt, VT_VOID);
    unknown->ReleaseFuncDesc(f);
    // Room for the function's name and its three parameters; index 3 is therefore the last
    // parameter. The strings belong to the caller, which frees them below.
    std::vector<BSTR> names(4, nullptr);
    UINT count = 0;
    ASSERT_EQ(dispatch->GetNames(0x60010001, names.data(), 4, &count), S_OK);
    ASSERT_EQ(count, 4U);
    EXPECT_EQ(std::u16string(names[3]), u"pptinfo");
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

    // Their members are not called by name.
    Counter object;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(unknown->Invoke(static_cast<IDispatch*>(&object), 0x60000001, DISPATCH_METHOD, &none,
                              nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Starts as a kind the library must not contain, so a call that left it unset could not pass.
    TYPEKIND kind = TKIND_COCLASS;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, TKIND_INTERFACE);
    }
    ComPtr<ITypeLib> later;
    // Only version 2.0 is there; a request for minor version 1 is not met by the lower 0.
    EXPECT_EQ(LoadRegTypeLib(IID_StdOle, 2, 1, 0, &later), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
}  // namespace corvane
