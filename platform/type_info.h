// Type libraries: the description of a component's classes and interfaces that drives
// calls by name. A module describes its library once, statically (TypeLibDescription),
// and publishes that description as its type-library resource while it is loaded;
// LoadTypeLib reads a module's resource into a library object of the platform's own
// (every string copied), so the ITypeLib and ITypeInfo a client holds stay valid after
// the module is unloaded. RegisterTypeLib, UnRegisterTypeLib and LoadRegTypeLib keep the
// library's registration under TypeLib\{libid} and Interface\{iid} in the class
// registry.
//
// A dual interface has two views, as on the system: the dispatch view (TKIND_DISPATCH,
// what GetTypeInfoOfGuid returns for its identifier, deriving from IDispatch; members
// FUNC_DISPATCH, the [out, retval] parameter turned into the member's result, its bases'
// members first) and the interface view (TKIND_INTERFACE, reached through
// GetRefTypeOfImplType(-1), deriving from its base; its own members FUNC_PUREVIRTUAL
// returning HRESULT, every parameter listed, virtual-table offsets after its base's
// slots). A dual interface derives from IDispatch or from another interface of its
// library; IDispatch and IUnknown come from the standard library stdole2. Invoke works
// on either view and reaches the bases' members too.
//
// ITypeInfo::Invoke calls a member through the object's virtual table (DispCallFunc).
// Arguments arrive last first; a VARIANT* parameter given VT_BYREF | VT_VARIANT receives
// the variant referred to, any other argument its own element of rgvarg; a scalar
// parameter is coerced with VariantChangeType (a failure returns its error, usually
// DISP_E_TYPEMISMATCH, with *argErr the argument's index). Named arguments are matched
// by parameter index (the identifiers GetIDsOfNames gives for parameter names); an
// optional parameter ([in, optional], PARAMFLAG_FOPT) left out receives VT_ERROR with
// DISP_E_PARAMNOTFOUND, as on the system. A property put (DISPATCH_PROPERTYPUT) takes
// its new value from the argument named DISPID_PROPERTYPUT, or from its only argument
// when none is named. The
// calling thread's error object is cleared before the member runs; a failure HRESULT
// becomes DISP_E_EXCEPTION with scode, source and description in the EXCEPINFO (the
// error object is taken; it stays with the thread when no EXCEPINFO is passed).
#pragma once

#include <span>

#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane {

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = -1;

inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_PTR = 26;
inline constexpr VARTYPE VT_VOID = 24;

enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
};
enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};
enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 };

inline constexpr USHORT PARAMFLAG_NONE = 0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr WORD FUNCFLAG_FDEFAULTCOLLELEM = 0x100;

inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // VT_PTR: the type pointed at
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;
    USHORT wParamFlags;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

class ITypeLib;

class ITypeInfo : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeComp(IUnknown** comp) = 0;  // not offered: E_NOTIMPL
    virtual HRESULT CORVANE_STDCALL GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT CORVANE_STDCALL GetVarDesc(UINT index, void** desc) = 0;  // no variables
    virtual HRESULT CORVANE_STDCALL GetNames(MEMBERID memid, BSTR* names, UINT maxNames,
                                             UINT* count) = 0;
    virtual HRESULT CORVANE_STDCALL GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT CORVANE_STDCALL GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT CORVANE_STDCALL GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT CORVANE_STDCALL Invoke(void* instance, MEMBERID memid, WORD flags,
                                           DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* exception, UINT* argError) = 0;
    virtual HRESULT CORVANE_STDCALL GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                                     DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT CORVANE_STDCALL GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll,
                                                BSTR* name, WORD* ordinal) = 0;
    virtual HRESULT CORVANE_STDCALL GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual HRESULT CORVANE_STDCALL AddressOfMember(MEMBERID memid, INVOKEKIND kind,
                                                    void** address) = 0;
    virtual HRESULT CORVANE_STDCALL CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT CORVANE_STDCALL GetMops(MEMBERID memid, BSTR* mops) = 0;
    virtual HRESULT CORVANE_STDCALL GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    virtual void CORVANE_STDCALL ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void CORVANE_STDCALL ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void CORVANE_STDCALL ReleaseVarDesc(void* desc) = 0;

  protected:
    ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
  public:
    virtual UINT CORVANE_STDCALL GetTypeInfoCount() = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT CORVANE_STDCALL GetLibAttr(TLIBATTR** attr) = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeComp(IUnknown** comp) = 0;  // not offered: E_NOTIMPL
    // index -1 documents the library itself.
    virtual HRESULT CORVANE_STDCALL GetDocumentation(INT index, BSTR* name, BSTR* docString,
                                                     DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT CORVANE_STDCALL IsName(LPOLESTR name, ULONG hash, int* found) = 0;
    virtual HRESULT CORVANE_STDCALL FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos,
                                             MEMBERID* ids, USHORT* found) = 0;
    virtual void CORVANE_STDCALL ReleaseTLibAttr(TLIBATTR* attr) = 0;

  protected:
    ~ITypeLib() = default;
};

// The static description a module carries of its library. Names and help strings are
// UTF-8; every array is the module's constant data.
struct TypeParamDescription {
    const char* name;
    VARTYPE vt;    // the type, or the type pointed at when pointer is set
    bool pointer;  // VARIANT* is {VT_VARIANT, true}; IUnknown** is {VT_UNKNOWN, true}
    USHORT flags;  // PARAMFLAG_*
};

struct TypeFuncDescription {
    const char* name;
    MEMBERID memid;
    INVOKEKIND invkind;
    WORD funcFlags;  // FUNCFLAG_*
    const char* helpString;
    std::span<const TypeParamDescription> params;
};

struct TypeDescription {
    TYPEKIND kind;  // TKIND_INTERFACE (a dual interface) or TKIND_COCLASS
    GUID guid;
    const char* name;
    const char* helpString;
    WORD typeFlags;
    std::span<const TypeFuncDescription> funcs;  // interface: its own, in virtual-table order
    GUID defaultInterface;                       // coclass: its default interface
    GUID base = IID_IDispatch;  // interface: IDispatch, or an interface listed before it
};

struct TypeLibDescription {
    GUID libid;
    const char* name;
    const char* helpString;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    WORD libFlags;
    const char* importedLibrary;
    std::span<const TypeDescription> types;
};

// A module's type-library resource, known while the module is loaded. modulePath is
// the module file's full path (the library's path in its registration).
void PublishTypeLibResource(const char* modulePath, const TypeLibDescription* description);
void WithdrawTypeLibResource(const char* modulePath);

// A new library object read from the resource of the module at path (UTF-16);
// TYPE_E_CANTLOADLIBRARY when no loaded module of that path publishes one, or when its
// description names a base an interface cannot derive from.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);

// Writes TypeLib\{libid}\major.minor (default: the library's help string; FLAGS,
// HELPDIR, <lcid>\win32 or win64 = path) and Interface\{iid} for each interface
// (default: its name; ProxyStubClsid and ProxyStubClsid32 = CLSID_PSOAInterface;
// TypeLib = libid with Version "major.minor"). helpDir may be null.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);

// Removes what RegisterTypeLib wrote for that library, version, locale and system
// kind (TypeLib\{libid} itself once no version is left). TYPE_E_REGISTRYACCESS when
// it is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// Loads the registered library: TypeLib\{libid}\major.minor, the highest minor version
// at least `minor` of that major version, at the locale asked for, its language's
// neutral locale, locale 0, or else any locale registered. TYPE_E_LIBNOTREGISTERED when
// nothing fits.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

// {00020430-0000-0000-C000-000000000046}: the standard library stdole2 (version 2.0),
// which a library's interfaces take IUnknown and IDispatch from.
inline constexpr GUID IID_StdOle = {
    0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The standard library: on Windows the system's; elsewhere the platform's own
// description of IUnknown and IDispatch (every member restricted, as the system's are).
// LoadRegTypeLib(IID_StdOle, 2, 0, ...) gives it too, registered or not.
HRESULT LoadStdOleTypeLib(ITypeLib** lib);

// The system kind of this process's libraries (SYS_WIN64 or SYS_WIN32 by pointer size).
SYSKIND NativeSysKind();

// Calls the virtual function at byte offset vtableOffset of instance's virtual table
// with count arguments: types[i] VT_I4 passes args[i]->lVal, any other type the
// pointer args[i]->byref. Only CC_STDCALL and an HRESULT result (stored in
// result->scode, VT_ERROR) are supported; at most six arguments (DISP_E_BADPARAMCOUNT
// beyond).
HRESULT DispCallFunc(void* instance, ULONG_PTR vtableOffset, CALLCONV callConv, VARTYPE returnType,
                     UINT count, const VARTYPE* types, VARIANTARG** args, VARIANT* result);

}  // namespace corvane
