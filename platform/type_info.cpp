// Type libraries read from a module's description, their type information, calls by
// name through it, and their registration. A library object owns a copy of the whole
// description (LibData), shared by the library and every type-information object taken
// from it; nothing in it points into the module that published the description. The
// standard library stdole2, which every described library imports IUnknown and
// IDispatch from, is the system's on Windows and a built-in description elsewhere.
#include "platform/type_info.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "os/heap.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/error_info.h"
#include "platform/registry.h"

namespace corvane {

namespace {

// ---------------------------------------------------------------------------------------
// The library's data, copied from a description

struct ParamData {
    std::u16string name;
    VARTYPE vt;    // the type, or the type pointed at
    int pointers;  // levels of VT_PTR before vt: VARIANT* is {VT_VARIANT, 1}
    // PARAMFLAG bits. FuncData reads the retval and optional flags to count parameters, and
    // CallMember refuses a missing argument whose optional flag is not set.
    USHORT flags;
};

struct FuncData {
    std::u16string name;
    // Not a unique key: a property's get and put may share it, so Invoke tests invkind as well.
    MEMBERID memid;
    INVOKEKIND invkind;
    WORD funcFlags;
    std::u16string help;
    std::vector<ParamData> params;  // every parameter, the retval last when present
    VARTYPE result = VT_HRESULT;    // what the virtual function returns

    // Only the last parameter is examined. InputCount and CallMember rely on that place: the
    // retval is the one entry after the inputs.
    bool HasRetval() const { return !params.empty() && (params.back().flags & PARAMFLAG_FRETVAL); }
    // Parameters a caller passes (all but the retval).
    size_t InputCount() const { return params.size() - (HasRetval() ? 1 : 0); }
    // Of those, the optional ones at the end, which a caller may leave out.
    size_t OptionalCount() const {
        // Counts back from the last input and stops at the first required one. With a required,
        // two optional and a retval parameter, InputCount is 3 and this gives 2. An optional
        // parameter followed by a required one is not counted.
        size_t count = 0;
        while (count < InputCount() && (params[InputCount() - 1 - count].flags & PARAMFLAG_FOPT))
            ++count;
        return count;
    }
    bool IsPut() const { return invkind == INVOKE_PROPERTYPUT; }
};

// Reserved values, far above what RefOf yields for a real type index, so they cannot be mistaken
// for a type of the library.
constexpr HREFTYPE kNoRef = 0xFFFFFFFFU;
constexpr HREFTYPE kImportedDispatchRef = 0xFFFFFFFEU;  // IDispatch, from stdole2

// Where a member sits: its type (the interface or one of its bases) and its index there.
struct MemberPlace {
    size_t type;
    size_t func;
};

// CopyDescription fills the descriptive fields first; base, firstSlot and chain keep their
// defaults until Chain or StdOleData sets them, which happens for interfaces only. A coclass
// therefore has an empty chain.
struct TypeData {
    TYPEKIND kind;
    GUID guid;
    std::u16string name;
    std::u16string help;
    WORD typeFlags;
    std::vector<FuncData> funcs;  // an interface's own
    GUID defaultInterface;
    // An interface's place among its bases: the base's reference (kNoRef for IUnknown),
    // the virtual-table slot of its first own member, and the members calls by name
    // reach: a dual interface's bases' (IUnknown's and IDispatch's left out) then its
    // own; another interface's own.
    bool dual = false;
    HREFTYPE base = kNoRef;
    size_t firstSlot = 0;
    std::vector<MemberPlace> chain = {};
};

// Not modified once it is handed out as shared_ptr<const LibData>, so objects on several threads
// read it without a lock, and pointers to its strings and members stay valid while any holder
// keeps its share.
struct LibData {
    GUID libid;
    std::u16string name;
    std::u16string help;
    WORD major;
    WORD minor;
    LCID lcid;
    WORD flags;
    std::vector<TypeData> types;
};

// A description may leave a string null. It becomes an empty string here, so the code that reads
// LibData has no null to test for.
std::u16string Wide(const char* utf8) {
    return utf8 == nullptr ? std::u16string() : NarrowToWide(utf8, CP_UTF8);
}

constexpr size_t kDispatchSlots = 7;  // IUnknown's three and IDispatch's four

// Packs a type index and a view into one number: type 3 gives 6 for its dispatch view and 7 for
// its interface view. GetRefTypeInfo undoes this by halving the value and testing its lowest bit,
// so the two must change together.
HREFTYPE RefOf(size_t typeIndex, bool interfaceView) {
    return static_cast<HREFTYPE>(typeIndex * 2 + (interfaceView ? 1 : 0));
}

// Places an interface after its base: the base is IDispatch (imported) or an interface
// listed before it in the same library. False for any other base.
bool Chain(LibData& lib, size_t index, REFIID base) {
    // The type must already be in lib.types with all its own members, because slots and chain
    // entries are counted from them.
    TypeData& type = lib.types[index];
    if (base == IID_IDispatch) {
        type.base = kImportedDispatchRef;
        type.firstSlot = kDispatchSlots;
    } else {
        // Searches only the entries before this one, whose slots and chains are already worked
        // out. This also makes a cycle of bases impossible.
        size_t k = 0;
        while (k < index && !(lib.types[k].kind == TKIND_INTERFACE && lib.types[k].guid == base))
            ++k;
        if (k == index) return false;
        type.base = RefOf(k, true);
        // Own members follow the base's in the virtual table. A base on IDispatch with 5 members
        // starts at slot 7, so an interface derived from it starts at 7 + 5 = 12.
        type.firstSlot = lib.types[k].firstSlot + lib.types[k].funcs.size();
        // Starting from a copy of the base's chain puts inherited members first, so lookups that
        // walk the chain meet them before this type's own.
        type.chain = lib.types[k].chain;
    }
    for (size_t f = 0; f < type.funcs.size(); ++f) type.chain.push_back({index, f});
    return true;
}

// Null for a description whose interface names a base it cannot derive from.
std::shared_ptr<const LibData> CopyDescription(const TypeLibDescription& d) {
    auto lib = std::make_shared<LibData>();
    lib->libid = d.libid;
    lib->name = Wide(d.name);
    lib->help = Wide(d.helpString);
    lib->major = d.majorVersion;
    lib->minor = d.minorVersion;
    lib->lcid = d.lcid;
    lib->flags = d.libFlags;
    for (const TypeDescription& t : d.types) {
        TypeData type{t.kind,      t.guid, Wide(t.name),      Wide(t.helpString),
                      t.typeFlags, {},     t.defaultInterface};
        for (const TypeFuncDescription& f : t.funcs) {
            FuncData func{Wide(f.name), f.memid, f.invkind, f.funcFlags, Wide(f.helpString), {}};
            for (const TypeParamDescription& p : f.params)
                func.params.push_back({Wide(p.name), p.vt, p.pointer ? 1 : 0, p.flags});
            type.funcs.push_back(std::move(func));
        }
        // Each interface in a description is treated as dual. The two built by StdOleData keep the
        // default of false, which gives them a single view and bars them from Invoke.
        type.dual = t.kind == TKIND_INTERFACE;
        lib->types.push_back(std::move(type));
        // Chain runs after the push because it finds the type by its index in the list. If it
        // fails the whole library is given up, and LoadTypeLib reports TYPE_E_CANTLOADLIBRARY.
        if (t.kind == TKIND_INTERFACE && !Chain(*lib, lib->types.size() - 1, t.base))
            return nullptr;
    }
    return lib;
}

#ifndef _WIN32
// The standard library's two base interfaces, as the system describes them: hidden
// IUnknown and restricted IDispatch, every member restricted and of the interface's
// virtual table only. The structures their members take (GUID, DISPPARAMS, EXCEPINFO)
// are not described: those parameters are untyped pointers.
std::shared_ptr<const LibData> StdOleData() {
    constexpr USHORT kIn = PARAMFLAG_FIN;
    constexpr USHORT kOut = PARAMFLAG_FOUT;
    auto member = [](const char16_t* name, MEMBERID memid, std::vector<ParamData> params,
                     VARTYPE result) {
        FuncData func{name, memid, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, u"", std::move(params)};
        func.result = result;
        return func;
    };
    auto lib = std::make_shared<LibData>();
    lib->libid = IID_StdOle;
    lib->name = u"stdole";
    lib->help = u"OLE Automation";
    lib->major = 2;
    lib->minor = 0;
    lib->lcid = 0;
    lib->flags = 0;
    TypeData unknown{TKIND_INTERFACE,  IID_IUnknown, u"IUnknown", u"",
                     TYPEFLAG_FHIDDEN, {},           GUID_NULL};
    unknown.funcs = {
        member(u"QueryInterface", 0x60000000,
               {{u"riid", VT_VOID, 1, kIn}, {u"ppvObj", VT_VOID, 2, kOut}}, VT_HRESULT),
        member(u"AddRef", 0x60000001, {}, VT_UI4),
        member(u"Release", 0x60000002, {}, VT_UI4),
    };
    TypeData dispatch{TKIND_INTERFACE, IID_IDispatch, u"IDispatch", u"", TYPEFLAG_FRESTRICTED, {},
                      GUID_NULL};
    dispatch.funcs = {
        member(u"GetTypeInfoCount", 0x60010000, {{u"pctinfo", VT_UINT, 1, kOut}}, VT_HRESULT),
        member(u"GetTypeInfo", 0x60010001,
               {{u"itinfo", VT_UINT, 0, kIn},
                {u"lcid", VT_UI4, 0, kIn},
                {u"pptinfo", VT_VOID, 2, kOut}},
               VT_HRESULT),
        member(u"GetIDsOfNames", 0x60010002,
               {{u"riid", VT_VOID, 1, kIn},
                {u"rgszNames", VT_I1, 2, kIn},
                {u"cNames", VT_UINT, 0, kIn},
                {u"lcid", VT_UI4, 0, kIn},
                {u"rgdispid", VT_I4, 1, kOut}},
               VT_HRESULT),
        member(u"Invoke", 0x60010003,
               {{u"dispidMember", VT_I4, 0, kIn},
                {u"riid", VT_VOID, 1, kIn},
                {u"lcid", VT_UI4, 0, kIn},
                {u"wFlags", VT_UI2, 0, kIn},
                {u"pdispparams", VT_VOID, 1, kIn},
                {u"pvarResult", VT_VARIANT, 1, kOut},
                {u"pexcepinfo", VT_VOID, 1, kOut},
                {u"puArgErr", VT_UINT, 1, kOut}},
               VT_HRESULT),
    };
    // Relies on the order of the list built at the end: IUnknown at index 0, IDispatch at index 1.
    // IUnknown keeps the default base of kNoRef and first slot 0; IDispatch starts at slot 3,
    // after IUnknown's three members.
    dispatch.base = RefOf(0, true);
    dispatch.firstSlot = unknown.funcs.size();
    for (size_t f = 0; f < unknown.funcs.size(); ++f) unknown.chain.push_back({0, f});
    // Unlike Chain, this does not copy the base's entries, so IDispatch's chain holds its own four
    // members only.
    for (size_t f = 0; f < dispatch.funcs.size(); ++f) dispatch.chain.push_back({1, f});
    // The moves come last because the lines above still measure the members of both types.
    lib->types = {std::move(unknown), std::move(dispatch)};
    return lib;
}
#endif

// Folds only A to Z, so ASCII case is ignored and any other character must match exactly. Testing
// b's terminator inside the loop stops it from reading past a shorter b, and the final test
// refuses a longer one: "Item" against "Items" fails at the s.
bool SameName(std::u16string_view a, const OLECHAR* b) {
    auto fold = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || fold(a[i]) != fold(b[i])) return false;
    return b[i] == 0;
}

// A null out means that the caller does not want this string, which counts as success. Otherwise
// the caller receives a new BSTR and has to free it.
HRESULT CopyOut(const std::u16string& text, BSTR* out) {
    if (out == nullptr) return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------
// Published resources

struct Resources {
    std::mutex lock;
    // Keys are module paths compared byte for byte. The descriptions are not copied here, so a
    // publisher must keep its own alive until it has withdrawn it.
    std::map<std::string, const TypeLibDescription*> byPath;
};

Resources& TheResources() {
    // Created on first use, so a module that publishes during static initialisation finds it
    // ready. The language runs the initialisation once even when several threads arrive together.
    static Resources resources;
    return resources;
}

// ---------------------------------------------------------------------------------------
// Objects

// Reference counting for the platform's own objects: they never lock a module.
template <class Interface>
class PlatformObject : public Interface {
  public:
    // Has to throw on failure: an operator new that is not noexcept may not return null, since the
    // constructor would then run on it. The makers of these objects catch bad_alloc and return
    // E_OUTOFMEMORY.
    static void* operator new(size_t size) {
        void* block = PlatformAllocate(size);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block) noexcept { PlatformFree(block); }

    ULONG CORVANE_STDCALL AddRef() override {
        return static_cast<ULONG>(references_.fetch_add(1) + 1);
    }
    ULONG CORVANE_STDCALL Release() override {
        // Release works from this local result, because the object's own counter is gone after the
        // delete.
        const LONG remaining = references_.fetch_sub(1) - 1;
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

  protected:
    virtual ~PlatformObject() = default;

  private:
    // The creator's reference. Functions that return a new object pass this one on to their caller
    // without an AddRef.
    std::atomic<LONG> references_{1};
};

// What a type-information object shows of its type.
enum class View { kDispatch, kInterface, kCoclass };

// The view a library lists a type in: a dual interface's dispatch view, another
// interface's only view.
View ListedView(const TypeData& type) {
    // The kind decides first: whatever is not an interface is shown as a coclass, and dual is not
    // consulted for it.
    if (type.kind != TKIND_INTERFACE) return View::kCoclass;
    return type.dual ? View::kDispatch : View::kInterface;
}

// A coclass gets an even number, like a dispatch view. No confusion follows, because
// GetRefTypeInfo looks at the type's kind before it considers the lowest bit.
HREFTYPE RefOf(size_t typeIndex, View view) {
    return RefOf(typeIndex, view == View::kInterface);
}

class TypeLibObject;

// Shows one type through one view. Objects with different views can share a TypeData, and view_
// decides which members, parameters and base are reported. The index is not checked here, so
// whoever makes an object must bound it first, as MakeInfo's callers and GetRefTypeInfo do. The
// object holds its library through owner_, while the library keeps no pointer back, so no
// reference cycle forms.
class TypeInfoObject final : public PlatformObject<ITypeInfo> {
  public:
    TypeInfoObject(ComPtr<ITypeLib> owner, std::shared_ptr<const LibData> data, size_t index,
                   View view)
        : owner_(std::move(owner)), data_(std::move(data)), index_(index), view_(view) {}

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
            *object = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CORVANE_STDCALL GetTypeAttr(TYPEATTR** attr) override {
        if (attr == nullptr) return E_INVALIDARG;
        *attr = nullptr;
        auto* a = static_cast<TYPEATTR*>(PlatformAllocate(sizeof(TYPEATTR)));
        if (a == nullptr) return E_OUTOFMEMORY;
        // Fields not set below must read as zero, among them the function count of a coclass. The
        // block comes from the platform's heap and has to go back through ReleaseTypeAttr.
        std::memset(a, 0, sizeof *a);
        a->guid = Type().guid;
        a->lcid = data_->lcid;
        a->memidConstructor = MEMBERID_NIL;
        a->memidDestructor = MEMBERID_NIL;
        a->cbSizeInstance = sizeof(void*);
        a->cbAlignment = alignof(void*);
        a->wTypeFlags = Type().typeFlags;
        // Holds for most cases: a dispatch view derives from IDispatch and a coclass lists its
        // default interface. Only an interface view without a base lowers it to 0.
        a->cImplTypes = 1;
        switch (view_) {
            case View::kDispatch:
                a->typekind = TKIND_DISPATCH;
                // Inherited members are counted here, since the dispatch view lists the whole
                // chain. The table size below covers only IDispatch's part: 7 slots, or 56 bytes
                // with 8-byte pointers.
                a->cFuncs = static_cast<WORD>(Type().chain.size());
                a->cbSizeVft = static_cast<WORD>(kDispatchSlots * sizeof(void*));
                // RegisterTypeLib looks for this flag when it picks the interfaces to register.
                a->wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
                break;
            case View::kInterface:
                a->typekind = TKIND_INTERFACE;
                // Counts own members only, while the table size below includes the bases' slots.
                // With firstSlot 7 and 5 own members, that is 5 functions and 12 slots, or 96
                // bytes with 8-byte pointers.
                a->cFuncs = static_cast<WORD>(Type().funcs.size());
                a->cImplTypes = Type().base == kNoRef ? 0 : 1;
                a->cbSizeVft =
                    static_cast<WORD>((Type().firstSlot + Type().funcs.size()) * sizeof(void*));
                if (Type().dual) a->wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
                break;
            case View::kCoclass:
                a->typekind = TKIND_COCLASS;
                a->wMajorVerNum = data_->major;
                a->wMinorVerNum = data_->minor;
                break;
        }
        *attr = a;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetTypeComp(IUnknown** comp) override {
        if (comp != nullptr) *comp = nullptr;
        return E_NOTIMPL;
    }

    HRESULT CORVANE_STDCALL GetFuncDesc(UINT index, FUNCDESC** desc) override;

    // The types hold no variables, and GetTypeAttr leaves their count at zero, so no index is
    // valid.
    HRESULT CORVANE_STDCALL GetVarDesc(UINT, void** desc) override {
        if (desc != nullptr) *desc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT CORVANE_STDCALL GetNames(MEMBERID memid, BSTR* names, UINT maxNames,
                                     UINT* count) override {
        if (names == nullptr || count == nullptr) return E_INVALIDARG;
        *count = 0;
        const FuncData* func = FindFunc(memid);
        if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
        // A put's value has no name a caller uses (it is passed as DISPID_PROPERTYPUT), and
        // the system leaves it out here too.
        const size_t listed = ListedParams(*func) - (func->IsPut() ? 1 : 0);
        UINT n = 0;
        // Entry 0 is the member and entry k its parameter k - 1. Running out of room is not an
        // error: a method with three listed parameters and maxNames 2 yields its own name and the
        // first parameter's, with a count of 2.
        for (size_t k = 0; k <= listed && n < maxNames; ++k, ++n) {
            const HRESULT hr = CopyOut(k == 0 ? func->name : func->params[k - 1].name, &names[n]);
            if (FAILED(hr)) {
                // Frees the strings made so far. *count is still 0, so the caller has nothing to
                // free after a failure.
                for (UINT j = 0; j < n; ++j) SysFreeString(names[j]);
                return hr;
            }
        }
        *count = n;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (ref == nullptr) return E_INVALIDARG;
        // A coclass knows its default interface only by GUID, so the library is searched for it.
        // The reference returned names the dispatch view, which is also the view the library lists
        // a dual interface in.
        if (view_ == View::kCoclass) {
            if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
            for (size_t k = 0; k < data_->types.size(); ++k) {
                if (data_->types[k].guid == Type().defaultInterface) {
                    *ref = RefOf(k, View::kDispatch);
                    return S_OK;
                }
            }
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // The dispatch view derives from IDispatch, the interface view from its base.
        if (index == 0 && (view_ == View::kDispatch || Type().base != kNoRef)) {
            *ref = view_ == View::kDispatch ? kImportedDispatchRef : Type().base;
            return S_OK;
        }
        // -1 on the dispatch view of a dual interface: its interface view.
        if (index == static_cast<UINT>(-1) && view_ == View::kDispatch) {
            *ref = RefOf(index_, View::kInterface);
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT CORVANE_STDCALL GetImplTypeFlags(UINT index, INT* flags) override {
        if (flags == nullptr) return E_INVALIDARG;
        // Only index 0 exists, and not even that for an interface view without a base. This
        // matches what GetRefTypeOfImplType accepts, apart from its special index -1.
        if (index != 0 || (view_ == View::kInterface && Type().base == kNoRef))
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = view_ == View::kCoclass ? IMPLTYPEFLAG_FDEFAULT : 0;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        // The first name is the member and the others are its parameters, whose identifiers are
        // their positions among the inputs. ArgumentFor later looks for those same numbers in
        // rgdispidNamedArgs. For Find(text, start), the names Find and start give Find's memid and
        // 1.
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        // Preset so that, when only some names are found, the caller can see which ones failed.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const FuncData* func = nullptr;
        // The first match in chain order wins. For a get and a put with one name, the parameter
        // names are therefore taken from whichever stands first.
        for (const MemberPlace& place : Type().chain) {
            const FuncData& f = Member(place);
            if (names[0] != nullptr && SameName(f.name, names[0])) {
                func = &f;
                break;
            }
        }
        if (func == nullptr) return DISP_E_UNKNOWNNAME;
        ids[0] = func->memid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < count; ++i) {
            for (size_t k = 0; k < func->InputCount(); ++k) {
                if (names[i] != nullptr && SameName(func->params[k].name, names[i]))
                    ids[i] = static_cast<MEMBERID>(k);
            }
            // The loop goes on after a miss, so the remaining names are still resolved although
            // the call as a whole fails.
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT CORVANE_STDCALL Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    HRESULT CORVANE_STDCALL GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                             DWORD* helpContext, BSTR* helpFile) override {
        const std::u16string* n = &Type().name;
        const std::u16string* doc = &Type().help;
        // MEMBERID_NIL asks about the type itself. Any other identifier must belong to a member,
        // or the call fails before an output is touched.
        if (memid != MEMBERID_NIL) {
            const FuncData* func = FindFunc(memid);
            if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
            n = &func->name;
            doc = &func->help;
        }
        if (helpContext != nullptr) *helpContext = 0;
        if (helpFile != nullptr) *helpFile = nullptr;
        HRESULT hr = CopyOut(*n, name);
        if (SUCCEEDED(hr)) hr = CopyOut(*doc, docString);
        return hr;
    }

    HRESULT CORVANE_STDCALL GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name,
                                        WORD* ordinal) override {
        if (dll != nullptr) *dll = nullptr;
        if (name != nullptr) *name = nullptr;
        if (ordinal != nullptr) *ordinal = 0;
        return TYPE_E_ELEMENTNOTFOUND;  // no module functions
    }

    HRESULT CORVANE_STDCALL GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;

    HRESULT CORVANE_STDCALL AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
        if (address != nullptr) *address = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT CORVANE_STDCALL CreateInstance(IUnknown*, REFIID, void** object) override {
        if (object != nullptr) *object = nullptr;
        return E_NOTIMPL;  // clients create objects through the class objects
    }

    HRESULT CORVANE_STDCALL GetMops(MEMBERID, BSTR* mops) override {
        if (mops != nullptr) *mops = nullptr;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (lib == nullptr) return E_INVALIDARG;
        *lib = owner_.Get();
        // The caller gets a reference of its own and has to release it.
        owner_->AddRef();
        if (index != nullptr) *index = static_cast<UINT>(index_);
        return S_OK;
    }

    void CORVANE_STDCALL ReleaseTypeAttr(TYPEATTR* attr) override { PlatformFree(attr); }
    void CORVANE_STDCALL ReleaseFuncDesc(FUNCDESC* desc) override;
    // Nothing to free, because GetVarDesc does not hand out a descriptor.
    void CORVANE_STDCALL ReleaseVarDesc(void*) override {}

  private:
    const TypeData& Type() const { return data_->types[index_]; }

    const FuncData& Member(const MemberPlace& place) const {
        return data_->types[place.type].funcs[place.func];
    }
    // Counts from the first slot of the type that declares the member, not of the type being
    // shown, so an inherited member keeps its base's slot. The member at index 2 of a type that
    // starts at slot 7 sits at slot 9.
    SHORT SlotOf(const MemberPlace& place) const {
        return static_cast<SHORT>(data_->types[place.type].firstSlot + place.func);
    }

    // The members the view lists, in order.
    size_t ListedCount() const {
        return view_ == View::kDispatch ? Type().chain.size() : Type().funcs.size();
    }
    // The same index means different members in the two views: the dispatch view counts through
    // the chain, inherited members first, while the interface view starts at this type's own first
    // member. The index must be below ListedCount.
    MemberPlace ListedPlace(size_t index) const {
        return view_ == View::kDispatch ? Type().chain[index] : MemberPlace{index_, index};
    }

    // A member by identifier: the interface view's own members first (a property's put
    // may share its identifier with its base's get), then every member of the chain.
    const FuncData* FindFunc(MEMBERID memid) const {
        if (view_ == View::kInterface)
            for (const FuncData& func : Type().funcs)
                if (func.memid == memid) return &func;
        for (const MemberPlace& place : Type().chain)
            if (Member(place).memid == memid) return &Member(place);
        return nullptr;
    }

    // The parameters the view lists: the dispatch view leaves the retval out.
    size_t ListedParams(const FuncData& func) const {
        return view_ == View::kDispatch ? func.InputCount() : func.params.size();
    }

    // Coerces the arguments and calls the member. Returns the dispatch error that kept
    // the member from being called, or S_OK with the member's own HRESULT in
    // memberResult.
    HRESULT CallMember(void* instance, const FuncData& func, SHORT slot, DISPPARAMS& params,
                       VARIANT* result, UINT* argError, HRESULT& memberResult);

    ComPtr<ITypeLib> owner_;
    std::shared_ptr<const LibData> data_;
    size_t index_;
    View view_;
};

// A FUNCDESC with its parameter list and the types they point at, in one block.
constexpr size_t kMaxParams = 8;
// With the limit of 8 parameters, this is just enough for the built-in library: IDispatch's Invoke
// takes 8 parameters, and ppvObj is two pointer levels deep. GetFuncDesc refuses a longer
// parameter list, and Describe follows no more levels than this.
constexpr int kMaxPointers = 2;
// desc must stay the first member. ReleaseFuncDesc receives only the FUNCDESC pointer and casts it
// back to the block, which frees the parameters and pointer links along with it.
struct FuncDescBlock {
    FUNCDESC desc;
    ELEMDESC params[kMaxParams];
    TYPEDESC targets[kMaxParams][kMaxPointers];
};

// The parameter's type as a chain of VT_PTR ending in its vt; targets holds the links.
void Describe(const ParamData& p, TYPEDESC& type, TYPEDESC (&targets)[kMaxPointers]) {
    // For {VT_VOID, 2}, type becomes VT_PTR to targets[0], that becomes VT_PTR to targets[1], and
    // targets[1] gets VT_VOID. Without pointers the loop does not run and type itself takes the
    // vt. The links lie in the same block as the descriptor, so they live exactly as long as it
    // does.
    TYPEDESC* link = &type;
    for (int level = 0; level < p.pointers && level < kMaxPointers; ++level) {
        link->vt = VT_PTR;
        link->lptdesc = &targets[level];
        link = &targets[level];
    }
    link->vt = p.vt;
    link->lptdesc = nullptr;
}

HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = nullptr;
    // A coclass has no functions to describe, so every index is out of range for it.
    if (view_ == View::kCoclass || index >= ListedCount()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberPlace place = ListedPlace(index);
    const FuncData& func = Member(place);
    const size_t listed = ListedParams(func);
    if (func.params.size() > kMaxParams) return E_NOTIMPL;
    auto* block = static_cast<FuncDescBlock*>(PlatformAllocate(sizeof(FuncDescBlock)));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof *block);
    FUNCDESC& d = block->desc;
    d.memid = func.memid;
    d.lprgelemdescParam = listed > 0 ? block->params : nullptr;
    d.funckind = view_ == View::kDispatch ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    d.invkind = func.invkind;
    d.callconv = CC_STDCALL;
    d.cParams = static_cast<SHORT>(listed);
    d.cParamsOpt = static_cast<SHORT>(func.OptionalCount());
    // A byte offset rather than a slot number: slot 7 gives 56 with 8-byte pointers.
    d.oVft = static_cast<SHORT>(SlotOf(place) * sizeof(void*));
    d.wFuncFlags = func.funcFlags;
    for (size_t k = 0; k < listed; ++k) {
        Describe(func.params[k], block->params[k].tdesc, block->targets[k]);
        block->params[k].paramdesc.wParamFlags = func.params[k].flags;
    }
    // The interface view shows the function as it is in the virtual table, with the retval as an
    // ordinary last parameter. The dispatch view has dropped that parameter, so its type appears
    // as the result instead; a VARIANT* retval is reported as VT_VARIANT.
    if (view_ == View::kInterface) {
        d.elemdescFunc.tdesc.vt = func.result;
    } else if (func.HasRetval()) {
        d.elemdescFunc.tdesc.vt = func.params.back().vt;  // what the retval points at
    } else {
        d.elemdescFunc.tdesc.vt = VT_VOID;
    }
    *desc = &block->desc;
    return S_OK;
}

void TypeInfoObject::ReleaseFuncDesc(FUNCDESC* desc) {
    PlatformFree(reinterpret_cast<FuncDescBlock*>(desc));
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    // Has to be tested before the reference is split: halved, it would look like a type index and
    // fail the bounds check. IDispatch lives in another library, so a fresh standard library
    // object supplies it.
    if (ref == kImportedDispatchRef) {
        ComPtr<ITypeLib> stdole;
        const HRESULT hr = LoadStdOleTypeLib(&stdole);
        if (FAILED(hr)) return hr;
        return stdole->GetTypeInfoOfGuid(IID_IDispatch, info);
    }
    const size_t index = ref / 2;
    // References come back from callers, so the index is checked before use. kNoRef, for example,
    // ends here.
    if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeData& type = data_->types[index];
    View view = View::kCoclass;
    // An interface that is not dual has a single view, whichever way the lowest bit is set.
    if (type.kind == TKIND_INTERFACE)
        view = (ref & 1) != 0 || !type.dual ? View::kInterface : View::kDispatch;
    try {
        *info = new TypeInfoObject(owner_, data_, index, view);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Invoke

// The element of rgvarg that carries the member's parameter k: positional arguments
// come last first, named ones are found by their parameter index. A property put's new
// value (its last parameter) is the argument named DISPID_PROPERTYPUT, or the last one
// given when none is named.
HRESULT ArgumentFor(const FuncData& func, const DISPPARAMS& params, size_t k, UINT& element) {
    if (func.IsPut() && k + 1 == func.InputCount()) {
        for (UINT i = 0; i < params.cNamedArgs; ++i) {
            if (params.rgdispidNamedArgs[i] == DISPID_PROPERTYPUT) {
                element = i;
                return S_OK;
            }
        }
        // With nothing named, the last argument given is the value. Arguments are stored last
        // first, so that is element 0.
        if (params.cNamedArgs == 0 && params.cArgs > 0) {
            element = 0;
            return S_OK;
        }
        return DISP_E_PARAMNOTFOUND;
    }
    // Cannot wrap, because Invoke has already refused more named arguments than arguments.
    const UINT positional = params.cArgs - params.cNamedArgs;
    if (k < positional) {
        // Named arguments fill the first elements of rgvarg and positional ones follow in reverse.
        // With cArgs 3 and one of them named, parameter 0 is element 2, parameter 1 is element 1,
        // and element 0 holds the named one.
        element = params.cArgs - 1 - static_cast<UINT>(k);
        return S_OK;
    }
    for (UINT i = 0; i < params.cNamedArgs; ++i) {
        if (params.rgdispidNamedArgs[i] == static_cast<DISPID>(k)) {
            element = i;
            return S_OK;
        }
    }
    return DISP_E_PARAMNOTFOUND;
}

// What an optional parameter the caller left out receives, as the system passes it.
VARIANT MissingArgument() {
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

// A failing member's HRESULT with the calling thread's error object, which is taken;
// without an EXCEPINFO the error object stays with the thread for the caller.
void FillException(HRESULT hr, EXCEPINFO* exception) {
    if (exception == nullptr) return;
    ComPtr<IErrorInfo> info;
    const bool posted = GetErrorInfo(0, &info) == S_OK && info;
    // Overwrites the caller's structure without freeing what it held. Strings that are not
    // supplied stay null, and the ones filled in below become the caller's to free.
    std::memset(exception, 0, sizeof *exception);
    exception->wCode = 0;
    exception->scode = hr;
    if (posted) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
    }
}

HRESULT TypeInfoObject::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (instance == nullptr || params == nullptr) return E_INVALIDARG;
    // These checks let the later code index both arrays and subtract the counts without testing
    // again.
    if (params->cNamedArgs > params->cArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;
    // The standard library's members are restricted: not called by name.
    if (view_ == View::kCoclass || !Type().dual) return DISP_E_MEMBERNOTFOUND;
    const FuncData* func = nullptr;
    SHORT slot = 0;
    for (const MemberPlace& place : Type().chain) {
        const FuncData& f = Member(place);
        // Identifier and kind must both match, since a get and a put may share an identifier.
        // flags can carry several kinds at once, and then the first fitting member in the chain is
        // taken.
        if (f.memid == memid && (f.invkind & flags) != 0) {
            func = &f;
            slot = SlotOf(place);
            break;
        }
    }
    if (func == nullptr) return DISP_E_MEMBERNOTFOUND;
    // With three inputs, the last one optional, 2 or 3 arguments pass, while 1 or 4 are refused.
    // The lower bound is written as an addition, so no unsigned subtraction can wrap.
    if (params->cArgs > func->InputCount() ||
        params->cArgs + func->OptionalCount() < func->InputCount())
        return DISP_E_BADPARAMCOUNT;
    HRESULT memberResult = S_OK;
    // Two results are kept apart. hr says whether the member could be called and is returned as it
    // is; memberResult is the member's own outcome, and its failure reaches the caller as
    // DISP_E_EXCEPTION with the details in the EXCEPINFO.
    const HRESULT hr = CallMember(instance, *func, slot, *params, result, argError, memberResult);
    if (FAILED(hr)) return hr;
    if (FAILED(memberResult)) {
        FillException(memberResult, exception);
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

// Fills one slot and one type code for each input, checks the named arguments, adds a slot for the
// retval and then makes the call. Whatever can be refused is refused before the member runs, so a
// failure returned from here means that the member was not entered.
HRESULT TypeInfoObject::CallMember(void* instance, const FuncData& func, SHORT slot,
                                   DISPPARAMS& params, VARIANT* result, UINT* argError,
                                   HRESULT& memberResult) {
    const size_t inputs = func.InputCount();
    if (func.params.size() > kMaxParams) return E_NOTIMPL;
    // Keeps converted values apart from the caller's arguments, which are not converted in place.
    Variant coerced[kMaxParams];  // scalar arguments after coercion
    VARIANT slots[kMaxParams];    // what DispCallFunc passes
    VARIANTARG* slotPointers[kMaxParams];
    VARTYPE types[kMaxParams];

    // Declared outside the loop because slots may hold its address until the call is over. Omitted
    // VARIANT* parameters all point at this one value.
    VARIANT missing = MissingArgument();
    for (size_t k = 0; k < inputs; ++k) {
        const ParamData& p = func.params[k];
        UINT element = 0;
        const bool given = SUCCEEDED(ArgumentFor(func, params, k, element));
        if (!given && !(p.flags & PARAMFLAG_FOPT)) {
            if (argError != nullptr) *argError = static_cast<UINT>(k);
            return DISP_E_PARAMNOTFOUND;
        }
        VARIANT& arg = given ? params.rgvarg[element] : missing;
        VariantInit(&slots[k]);
        // The member receives the address of a VARIANT without any conversion, normally the
        // caller's own element of rgvarg, so what it writes there is seen by the caller.
        if (p.pointers == 1 && p.vt == VT_VARIANT) {
            // A reference to the caller's variable gives the variable itself.
            slots[k].byref = arg.vt == (VT_BYREF | VT_VARIANT) ? arg.pvarVal : &arg;
            types[k] = VT_PTR;
        } else if (p.pointers == 0 && p.vt == VT_I4) {
            const HRESULT hr = VariantChangeType(&coerced[k], &arg, 0, VT_I4);
            if (FAILED(hr)) {
                if (argError != nullptr) *argError = element;
                // An overflow keeps its own code, and any other failed conversion is reported as a
                // type mismatch. The position given in argError is the element's index in rgvarg.
                return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
            }
            slots[k].lVal = coerced[k].lVal;
            types[k] = VT_I4;
        } else {
            // Only VARIANT* and VT_I4 inputs can be passed. A member with any other parameter type
            // can be described but not called through here.
            return DISP_E_BADVARTYPE;
        }
    }
    // Named arguments must each name a parameter that no positional argument filled (a
    // put's new value is the one named DISPID_PROPERTYPUT).
    const DISPID namedInputs = static_cast<DISPID>(func.IsPut() ? inputs - 1 : inputs);
    for (UINT i = 0; i < params.cNamedArgs; ++i) {
        const DISPID id = params.rgdispidNamedArgs[i];
        // With three inputs and three arguments, one of them named, parameters 0 and 1 are filled
        // by position, so the only identifier that fits is 2.
        bool fits = (id == DISPID_PROPERTYPUT && func.IsPut()) ||
                    (id >= static_cast<DISPID>(params.cArgs - params.cNamedArgs) &&
                     id < namedInputs);
        // Refuses an identifier given twice. ArgumentFor stops at the first match and would
        // silently ignore the second.
        for (UINT j = 0; j < i && fits; ++j) fits = params.rgdispidNamedArgs[j] != id;
        if (!fits) {
            if (argError != nullptr) *argError = i;
            return DISP_E_PARAMNOTFOUND;
        }
    }

    Variant retval;
    // Starts null so that, after a failing member which never wrote to it, there is nothing to
    // release. It receives an IDispatch pointer as well as an IUnknown one.
    IUnknown* retObject = nullptr;
    size_t count = inputs;
    if (func.HasRetval()) {
        const ParamData& p = func.params.back();
        VariantInit(&slots[count]);
        // The retval travels as a pointer to a local: retval itself for a VARIANT, retObject for
        // an interface pointer. Other retval types are turned away before the call.
        if (p.pointers != 1)
            return DISP_E_BADVARTYPE;
        else if (p.vt == VT_VARIANT)
            slots[count].byref = static_cast<VARIANT*>(&retval);
        else if (p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH)
            slots[count].byref = &retObject;
        else
            return DISP_E_BADVARTYPE;
        types[count] = VT_PTR;
        ++count;
    }
    for (size_t k = 0; k < count; ++k) slotPointers[k] = &slots[k];

    // A failure must never carry the error object of an earlier call.
    SetErrorInfo(0, nullptr);
    Variant returned;
    // DispCallFunc takes a byte offset into the virtual table, so the slot is scaled: slot 9 gives
    // 72 with 8-byte pointers.
    const HRESULT called =
        DispCallFunc(instance, static_cast<ULONG_PTR>(slot) * sizeof(void*), CC_STDCALL, VT_HRESULT,
                     static_cast<UINT>(count), types, slotPointers, &returned);
    if (FAILED(called)) return called;
    // The value returned by DispCallFunc tells only that the call was made; the member's own
    // HRESULT arrives inside returned.
    memberResult = returned.scode;
    if (FAILED(memberResult)) {
        // A failing member may still have stored an object. It is not passed on, so its reference
        // is dropped here.
        if (retObject != nullptr) retObject->Release();
        return S_OK;
    }
    // A VARIANT retval was written by the member straight into retval. An object pointer still has
    // to be wrapped, and retval takes over its reference without another AddRef.
    if (func.HasRetval() && func.params.back().vt != VT_VARIANT) {
        retval.vt = func.params.back().vt;
        retval.punkVal = retObject;
    }
    if (result != nullptr) {
        // The caller's variant must be initialised, because its old content is freed here. This
        // happens only after success, so a failed call leaves result as it was.
        VariantClear(result);
        retval.Detach(result);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// The library object

class TypeLibObject final : public PlatformObject<ITypeLib> {
  public:
    explicit TypeLibObject(std::shared_ptr<const LibData> data) : data_(std::move(data)) {}

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITypeLib) {
            *object = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    UINT CORVANE_STDCALL GetTypeInfoCount() override {
        return static_cast<UINT>(data_->types.size());
    }

    HRESULT CORVANE_STDCALL GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (info == nullptr) return E_INVALIDARG;
        *info = nullptr;
        if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        return MakeInfo(index, info);
    }

    HRESULT CORVANE_STDCALL GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (kind == nullptr) return E_INVALIDARG;
        if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        // Uses ListedView, as MakeInfo does, so the kind reported here agrees with the type
        // attributes of the object that GetTypeInfo returns for the same index.
        switch (ListedView(data_->types[index])) {
            case View::kDispatch:
                *kind = TKIND_DISPATCH;
                break;
            case View::kInterface:
                *kind = TKIND_INTERFACE;
                break;
            case View::kCoclass:
                *kind = TKIND_COCLASS;
                break;
        }
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (info == nullptr) return E_INVALIDARG;
        *info = nullptr;
        for (size_t k = 0; k < data_->types.size(); ++k)
            if (data_->types[k].guid == guid) return MakeInfo(k, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT CORVANE_STDCALL GetLibAttr(TLIBATTR** attr) override {
        if (attr == nullptr) return E_INVALIDARG;
        auto* a = static_cast<TLIBATTR*>(PlatformAllocate(sizeof(TLIBATTR)));
        if (a == nullptr) return E_OUTOFMEMORY;
        *a = TLIBATTR{data_->libid, data_->lcid,  NativeSysKind(),
                      data_->major, data_->minor, data_->flags};
        *attr = a;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL GetTypeComp(IUnknown** comp) override {
        if (comp != nullptr) *comp = nullptr;
        return E_NOTIMPL;
    }

    HRESULT CORVANE_STDCALL GetDocumentation(INT index, BSTR* name, BSTR* docString,
                                             DWORD* helpContext, BSTR* helpFile) override {
        // The sign is tested before the cast, because a negative index would become a huge size_t.
        // The one negative value accepted is -1, which stands for the library itself.
        if (index >= 0 && static_cast<size_t>(index) >= data_->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        if (index < -1) return TYPE_E_ELEMENTNOTFOUND;
        const std::u16string& n = index == -1 ? data_->name : data_->types[index].name;
        const std::u16string& doc = index == -1 ? data_->help : data_->types[index].help;
        if (helpContext != nullptr) *helpContext = 0;
        if (helpFile != nullptr) *helpFile = nullptr;
        HRESULT hr = CopyOut(n, name);
        if (SUCCEEDED(hr)) hr = CopyOut(doc, docString);
        return hr;
    }

    HRESULT CORVANE_STDCALL IsName(LPOLESTR name, ULONG, int* found) override {
        if (name == nullptr || found == nullptr) return E_INVALIDARG;
        *found = 0;
        // Looks at type, member and parameter names alike. The caller's text is only compared; the
        // library's own spelling is not written back to it.
        for (const TypeData& t : data_->types) {
            if (SameName(t.name, name)) *found = 1;
            for (const FuncData& f : t.funcs) {
                if (SameName(f.name, name)) *found = 1;
                for (const ParamData& p : f.params)
                    if (SameName(p.name, name)) *found = 1;
            }
        }
        return S_OK;
    }

    HRESULT CORVANE_STDCALL FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*,
                                     USHORT* found) override {
        if (found != nullptr) *found = 0;
        return E_NOTIMPL;
    }

    void CORVANE_STDCALL ReleaseTLibAttr(TLIBATTR* attr) override { PlatformFree(attr); }

  private:
    // Expects an index that the caller has already checked. The new object's first reference goes
    // to whoever asked for it.
    HRESULT MakeInfo(size_t index, ITypeInfo** info) {
        try {
            *info = new TypeInfoObject(ComPtr<ITypeLib>(this), data_, index,
                                       ListedView(data_->types[index]));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::shared_ptr<const LibData> data_;
};

// ---------------------------------------------------------------------------------------
// Registration

std::string Hex(unsigned value) {
    // Room enough for the 8 digits of a 32-bit value and the terminator. The result is lower case
    // without a prefix or leading zeros: 0x409 gives "409" and 10 gives "a".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

// Both parts are hexadecimal, so version 1.10 is stored as "1.a". LoadRegTypeLib reads it back
// with %x; a decimal form would be misread from 10 upwards.
std::string VersionText(WORD major, WORD minor) {
    return Hex(major) + "." + Hex(minor);
}

const char* SysKindName(SYSKIND kind) {
    switch (kind) {
        case SYS_WIN16:
            return "win16";
        case SYS_WIN32:
            return "win32";
        case SYS_MAC:
            return "mac";
        case SYS_WIN64:
            // Leaves the switch for the return at the end, which also answers for any value not
            // listed.
            break;
    }
    return "win64";
}

std::string Utf8(LPCOLESTR text) {
    // RegisterTypeLib depends on this for a help directory or an interface name that is null; an
    // empty value is then stored.
    if (text == nullptr) return {};
    return WideToNarrow(std::u16string_view(text), CP_UTF8);
}

std::string LibKey(REFGUID libid) {
    return "TypeLib\\" + GuidToString(libid);
}

// True for a registry name that is a hexadecimal locale ("409", "0").
bool IsLocaleName(const std::string& name) {
    if (name.empty()) return false;
    // Takes only the lower-case digits that Hex writes. FLAGS and HELPDIR, the other keys beside
    // the locales of a version, are refused at their first letter.
    for (const char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

void PublishTypeLibResource(const char* modulePath, const TypeLibDescription* description) {
    if (modulePath == nullptr || description == nullptr) return;
    Resources& resources = TheResources();
    std::lock_guard guard(resources.lock);
    // Publishing a path again replaces the description stored for it.
    resources.byPath[modulePath] = description;
}

void WithdrawTypeLibResource(const char* modulePath) {
    if (modulePath == nullptr) return;
    Resources& resources = TheResources();
    // Waits for a LoadTypeLib that is still copying under the same lock. Once this function
    // returns, the table no longer leads to the description and the module may free it.
    std::lock_guard guard(resources.lock);
    resources.byPath.erase(modulePath);
}

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
    if (path == nullptr || lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    const std::string file = Utf8(path);
    Resources& resources = TheResources();
    try {
        std::shared_ptr<const LibData> data;
        {
            std::lock_guard guard(resources.lock);
            const auto found = resources.byPath.find(file);
            if (found == resources.byPath.end()) return TYPE_E_CANTLOADLIBRARY;
            // Copied while the lock is held, since the table has only a bare pointer into the
            // module and a withdrawal could otherwise let it disappear midway. The library object
            // is made after the lock is released, as it needs just the copy.
            data = CopyDescription(*found->second);
        }
        if (data == nullptr) return TYPE_E_CANTLOADLIBRARY;
        *lib = new TypeLibObject(std::move(data));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

#ifndef _WIN32
HRESULT LoadStdOleTypeLib(ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    // One description for the process; each library object shares it.
    static const std::shared_ptr<const LibData> data = StdOleData();
    try {
        *lib = new TypeLibObject(data);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
#endif

SYSKIND NativeSysKind() {
    return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (lib == nullptr || fullPath == nullptr) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // The values are copied so that the attribute block can be released at once and no later
    // return has to do it.
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    BSTR doc = nullptr;
    hr = lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::string libDoc = doc != nullptr ? Utf8(doc) : std::string();
    SysFreeString(doc);

    const std::string libid = GuidToString(a.guid);
    const std::string version = LibKey(a.guid) + "\\" + VersionText(a.wMajorVerNum, a.wMinorVerNum);
    // The chain stops at the first write that fails, and ok then also keeps the loop below from
    // starting; what was written before stays. Version 1.0 with locale 0 and SYS_WIN64 has its
    // path stored under TypeLib\{libid}\1.0\0\win64.
    bool ok = RegistrySetValue(version, "", libDoc) &&
              RegistrySetValue(version + "\\FLAGS", "", std::to_string(a.wLibFlags)) &&
              RegistrySetValue(version + "\\HELPDIR", "", Utf8(helpDir)) &&
              RegistrySetValue(version + "\\" + Hex(a.lcid) + "\\" + SysKindName(a.syskind), "",
                               Utf8(fullPath));

    for (UINT k = 0; ok && k < lib->GetTypeInfoCount(); ++k) {
        ComPtr<ITypeInfo> info;
        // A type that cannot be read is passed over and does not fail the registration.
        if (FAILED(lib->GetTypeInfo(k, &info))) continue;
        TYPEATTR* t = nullptr;
        if (FAILED(info->GetTypeAttr(&t))) continue;
        // Coclasses drop out here, as do interfaces with none of these flags. GetTypeAttr sets the
        // dispatchable flag for a dual interface in either view, so those always qualify.
        const bool automation =
            (t->typekind == TKIND_DISPATCH || t->typekind == TKIND_INTERFACE) &&
            (t->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE));
        const GUID iid = t->guid;
        info->ReleaseTypeAttr(t);
        if (!automation) continue;
        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        const std::string key = "Interface\\" + GuidToString(iid);
        const std::string proxy = GuidToString(CLSID_PSOAInterface);
        // The TypeLib key names the owning library and its version. UnRegisterTypeLib compares
        // both before it removes an interface.
        ok = RegistrySetValue(key, "", Utf8(name)) &&
             RegistrySetValue(key + "\\ProxyStubClsid", "", proxy) &&
             RegistrySetValue(key + "\\ProxyStubClsid32", "", proxy) &&
             RegistrySetValue(key + "\\TypeLib", "", libid) &&
             RegistrySetValue(key + "\\TypeLib", "Version",
                              VersionText(a.wMajorVerNum, a.wMinorVerNum));
        SysFreeString(name);
    }
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    const std::string lib = LibKey(libid);
    const std::string version = lib + "\\" + VersionText(major, minor);
    const std::string locale = version + "\\" + Hex(lcid);
    // Nothing is deleted unless this exact combination of version, locale and platform is
    // registered.
    if (!RegistryKeyExists(locale + "\\" + SysKindName(syskind))) return TYPE_E_REGISTRYACCESS;
    RegistryDeleteKey(locale + "\\" + SysKindName(syskind));
    // The removal works outwards from platform to locale, version and library, and each level goes
    // only when nothing that counts is left under it. Another platform registered for this locale
    // keeps the locale key.
    if (RegistrySubKeys(locale).empty()) RegistryDeleteKey(locale);

    // The version key also holds FLAGS and HELPDIR, so testing it for having no subkeys would not
    // work; only names that are locales are counted.
    bool localesLeft = false;
    for (const std::string& name : RegistrySubKeys(version))
        if (IsLocaleName(name)) localesLeft = true;
    if (!localesLeft) {
        RegistryDeleteKey(version);
        // The interfaces this library described go with its last registration.
        for (const std::string& iid : RegistrySubKeys("Interface")) {
            const std::string key = "Interface\\" + iid;
            const std::optional<std::string> owner = RegistryGetValue(key + "\\TypeLib", "");
            const std::optional<std::string> ownerVersion =
                RegistryGetValue(key + "\\TypeLib", "Version");
            GUID ownerId{};
            // Another library or another version may have registered the same interface since. The
            // key goes only when both identity and version match, and a missing value matches
            // neither.
            if (owner && GuidFromString(*owner, &ownerId) && ownerId == libid &&
                ownerVersion == VersionText(major, minor))
                RegistryDeleteKey(key);
        }
    }
    if (RegistrySubKeys(lib).empty()) RegistryDeleteKey(lib);
    return S_OK;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    // Answered without the registry, so version 2.0 of the standard library loads even where it
    // was never registered.
    if (libid == IID_StdOle && major == 2 && minor == 0) return LoadStdOleTypeLib(lib);
    const std::string key = LibKey(libid);
    // The highest minor version of this major version that is at least `minor`.
    std::optional<unsigned> best;
    for (const std::string& name : RegistrySubKeys(key)) {
        unsigned m = 0, n = 0;
        char rest = 0;
        // The %c catches trailing text: "1.a" fills two values and is accepted as 1 and 10, while
        // "1.0x" fills three and is skipped, as is a name without a dot.
        if (std::sscanf(name.c_str(), "%x.%x%c", &m, &n, &rest) != 2) continue;
        // For a request of 1.2 with 1.1, 1.3 and 1.a registered, 1.1 is too old and 1.a wins,
        // since its minor version is 10. Another major version is never chosen.
        if (m == major && n >= minor && (!best || n > *best)) best = n;
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;
    const std::string version = key + "\\" + VersionText(major, static_cast<WORD>(*best));

    // Tried in order: the exact locale, its primary language (the low ten bits, so 0x409 gives 9),
    // the neutral locale, then whatever else is registered. A locale that appears twice only
    // repeats a lookup that already found nothing.
    std::vector<std::string> locales = {Hex(lcid), Hex(lcid & 0x3FF), "0"};
    for (const std::string& name : RegistrySubKeys(version))
        if (IsLocaleName(name)) locales.push_back(name);
    for (const std::string& locale : locales) {
        // The platform of this process is preferred, and the two fixed names are the fallback. One
        // of them repeats the native name, which does no harm.
        for (const char* kind : {SysKindName(NativeSysKind()), "win32", "win64"}) {
            const std::optional<std::string> path =
                RegistryGetValue(version + "\\" + locale + "\\" + kind, "");
            if (!path) continue;
            const std::u16string wide = NarrowToWide(*path, CP_UTF8);
            // The first registered path settles the matter: if loading it fails, that error is
            // returned and no other locale or platform is tried.
            return LoadTypeLib(wide.c_str(), lib);
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

// ---------------------------------------------------------------------------------------
// Calls through a virtual table

namespace {

// Bounds the template recursion in CallSlot as well as the argument count at run time. It is lower
// than kMaxParams, so a member with 7 or 8 parameters can be described, but a call to it ends in
// DISP_E_BADPARAMCOUNT.
constexpr size_t kMaxCallArgs = 6;

// Gathers the arguments one by one, each as LONG or as a pointer, and calls the slot
// with exactly those parameter types.
template <class... Gathered>
HRESULT CallSlot(void* instance, void* function, const VARTYPE* types, VARIANTARG** args,
                 UINT remaining, Gathered... gathered) {
    // All arguments are gathered, so the pack now spells the exact parameter list. The object goes
    // first, in the place where a virtual method expects its this pointer.
    if (remaining == 0) {
        using Function = HRESULT(CORVANE_STDCALL*)(void*, Gathered...);
        return reinterpret_cast<Function>(function)(instance, gathered...);
    }
    // Ends the recursion at compile time. Each level branches into LONG or pointer, so up to 6
    // arguments make 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 instantiations, and each further argument
    // allowed roughly doubles that.
    if constexpr (sizeof...(Gathered) < kMaxCallArgs) {
        // Every type other than VT_I4 is passed as a pointer, so a caller must not hand in wider
        // or floating-point values. CallMember uses only VT_I4 and VT_PTR.
        if (*types == VT_I4)
            return CallSlot(instance, function, types + 1, args + 1, remaining - 1, gathered...,
                            (*args)->lVal);
        return CallSlot(instance, function, types + 1, args + 1, remaining - 1, gathered...,
                        (*args)->byref);
    } else {
        return DISP_E_BADPARAMCOUNT;
    }
}

}  // namespace

HRESULT DispCallFunc(void* instance, ULONG_PTR vtableOffset, CALLCONV callConv, VARTYPE returnType,
                     UINT count, const VARTYPE* types, VARIANTARG** args, VARIANT* result) {
    if (instance == nullptr || result == nullptr ||
        (count > 0 && (types == nullptr || args == nullptr)))
        return E_INVALIDARG;
    // CallSlot casts the slot to one fixed form, a stdcall function returning HRESULT, so any
    // other convention or return type is refused rather than called wrongly.
    if (callConv != CC_STDCALL || returnType != VT_HRESULT) return E_NOTIMPL;
    if (count > kMaxCallArgs) return DISP_E_BADPARAMCOUNT;
    // An offset between two slots would be rounded down by the division below and reach the wrong
    // function.
    if (vtableOffset % sizeof(void*) != 0) return E_INVALIDARG;
    // The first pointer in the object is that of its virtual table. The table's length is unknown
    // here, so the caller must pass an offset that lies within it.
    void* const* table = *static_cast<void* const* const*>(instance);
    void* function = table[vtableOffset / sizeof(void*)];
    const HRESULT hr = CallSlot(instance, function, types, args, count);
    // result is initialised without being cleared, so it must not hold anything that needs
    // freeing.
    VariantInit(result);
    result->vt = VT_ERROR;
    result->scode = hr;
    // S_OK says only that the call was made, even when the member failed; its HRESULT is the scode
    // in result.
    return S_OK;
}

}  // namespace corvane
