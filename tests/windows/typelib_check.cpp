// Checks of the Windows module that need a program rather than a script, run under Wine
// by tests/windows/run.sh with the module registered:
//  - the type library bound into Corvane.dll (read by the system's LoadTypeLibEx) states
//    the same library, member by member, as the type information the component serves
//    through IDispatch::GetTypeInfo (made from the description the Linux module uses),
//    and from both a walk through the interfaces' bases reaches stdole2's IDispatch and
//    IUnknown;
//  - for the calls where the system's ITypeInfo::Invoke and the component's dispatch
//    could differ, both are made on the same object and printed side by side; the
//    component's results must be the ones the Linux tests expect.
// Prints one line per check and "FAIL ..." for each failure; the exit code counts them.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The interfaces' identifiers, as the module's type library states them.
const IID kArchiveInterface = {
    0x49E48293, 0x0C15, 0x4377, {0x87, 0x90, 0x9A, 0x27, 0x71, 0x96, 0x39, 0x7D}};
const IID kFileInterface = {
    0x0B39E31F, 0x3B25, 0x4338, {0xA7, 0x43, 0x7C, 0x61, 0x9E, 0xAC, 0xFB, 0x56}};
const IID kArchive2Interface = {
    0x65D6F5BA, 0xF54D, 0x48C3, {0x9F, 0x1C, 0xD7, 0x6A, 0xD2, 0xA0, 0x4C, 0xDB}};
const IID kFile2Interface = {
    0x5C49014C, 0x1D76, 0x4992, {0xB5, 0x8A, 0x52, 0xAC, 0x43, 0x54, 0xC5, 0xA5}};
const GUID kLibrary = {
    0xFD530916, 0x098A, 0x4B12, {0x9A, 0x4B, 0xF6, 0x6D, 0xB7, 0xA6, 0x00, 0x83}};

int failures = 0;

void Check(bool ok, const char* what, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ",
                detail.c_str());
    if (!ok) ++failures;
}

std::string Narrow(BSTR text) {
    if (text == nullptr) return "(null)";
    std::string out;
    for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
    return out;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(hr));
    return text;
}

// One member's description as text, so that the two sources compare as strings.
std::string Describe(ITypeInfo* info, UINT index) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(index, &desc))) return "(no function)";
    BSTR names[8] = {};
    UINT count = 0;
    info->GetNames(desc->memid, names, 8, &count);
    BSTR help = nullptr;
    info->GetDocumentation(desc->memid, nullptr, &help, nullptr, nullptr);
    char head[160];
    std::snprintf(head, sizeof head,
                  "id=%ld invkind=%d funckind=%d cc=%d params=%d opt=%d vft=%d flags=0x%X ret=%d",
                  desc->memid, desc->invkind, desc->funckind, desc->callconv, desc->cParams,
                  desc->cParamsOpt, desc->oVft, desc->wFuncFlags, desc->elemdescFunc.tdesc.vt);
    std::string text = head;
    for (UINT i = 0; i < count; ++i) {
        text += " " + Narrow(names[i]);
        SysFreeString(names[i]);
    }
    for (SHORT p = 0; p < desc->cParams; ++p) {
        const ELEMDESC& e = desc->lprgelemdescParam[p];
        const VARTYPE pointee =
            e.tdesc.vt == VT_PTR && e.tdesc.lptdesc != nullptr ? e.tdesc.lptdesc->vt : 0;
        char param[64];
        std::snprintf(param, sizeof param, " [vt=%d->%d pf=0x%X]", e.tdesc.vt, pointee,
                      e.paramdesc.wParamFlags);
        text += param;
    }
    text += " \"" + Narrow(help) + "\"";
    SysFreeString(help);
    info->ReleaseFuncDesc(desc);
    return text;
}

std::string DescribeType(ITypeInfo* info, bool withoutCountAndFlags) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return "(no attributes)";
    BSTR name = nullptr, help = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr);
    char text[200];
    if (withoutCountAndFlags)
        std::snprintf(text, sizeof text, "kind=%d impl=%d vft=%d %s \"%s\"", attr->typekind,
                      attr->cImplTypes, attr->cbSizeVft, Narrow(name).c_str(),
                      Narrow(help).c_str());
    else
        std::snprintf(text, sizeof text, "kind=%d funcs=%d impl=%d vft=%d flags=0x%X %s \"%s\"",
                      attr->typekind, attr->cFuncs, attr->cImplTypes, attr->cbSizeVft,
                      attr->wTypeFlags, Narrow(name).c_str(), Narrow(help).c_str());
    SysFreeString(name);
    SysFreeString(help);
    info->ReleaseTypeAttr(attr);
    return text;
}

// Compares the dispatch views and the interface views of one dual interface.
void CompareInterface(const char* label, ITypeInfo* system, ITypeInfo* own) {
    for (int view = 0; view < 2; ++view) {
        ITypeInfo* a = system;
        ITypeInfo* b = own;
        ITypeInfo* aVtbl = nullptr;
        ITypeInfo* bVtbl = nullptr;
        if (view == 1) {
            HREFTYPE ra = 0, rb = 0;
            if (FAILED(system->GetRefTypeOfImplType(static_cast<UINT>(-1), &ra)) ||
                FAILED(system->GetRefTypeInfo(ra, &aVtbl)) ||
                FAILED(own->GetRefTypeOfImplType(static_cast<UINT>(-1), &rb)) ||
                FAILED(own->GetRefTypeInfo(rb, &bVtbl))) {
                Check(false, label, "interface view not reachable");
                if (aVtbl) aVtbl->Release();
                if (bVtbl) bVtbl->Release();
                continue;
            }
            a = aVtbl;
            b = bVtbl;
        }
        // The dispatch views differ in two attributes, shown but not required: the
        // system counts the inherited IUnknown and IDispatch members and leaves
        // oleautomation (0x100) out of this view; the component does neither.
        const std::string ta = DescribeType(a, view == 0), tb = DescribeType(b, view == 0);
        Check(ta == tb, label,
              (view == 0 ? "dispatch view " : "interface view ") + ta +
                  (ta == tb ? "" : " | component: " + tb));
        if (view == 0)
            std::printf("  %s dispatch view: system %s | component %s\n", label,
                        DescribeType(a, false).c_str(), DescribeType(b, false).c_str());
        // The members each source lists, by position among the interface's own members
        // (a dispatch view may list the inherited IUnknown and IDispatch ones first).
        auto own_members = [](ITypeInfo* info) {
            std::vector<std::string> members;
            for (UINT i = 0; i < 64; ++i) {
                FUNCDESC* desc = nullptr;
                if (FAILED(info->GetFuncDesc(i, &desc))) break;
                const bool inherited = (desc->memid & 0x60000000) == 0x60000000;
                info->ReleaseFuncDesc(desc);
                if (!inherited) members.push_back(Describe(info, i));
            }
            return members;
        };
        const std::vector<std::string> ma = own_members(a), mb = own_members(b);
        Check(ma.size() == mb.size(), label,
              "member count " + std::to_string(ma.size()) +
                  " | component: " + std::to_string(mb.size()));
        for (size_t i = 0; i < ma.size() && i < mb.size(); ++i)
            Check(ma[i] == mb[i], label, ma[i] + (ma[i] == mb[i] ? "" : " | component: " + mb[i]));
        if (aVtbl) aVtbl->Release();
        if (bVtbl) bVtbl->Release();
    }
}

// The chain of bases from a type information down to IUnknown, as a type browser walks
// it through GetRefTypeOfImplType(0) and GetRefTypeInfo: each base's name, identifier,
// kind, virtual-table size and library; "(no base)" ends it, "(hr)" tells a failure.
std::string BaseChain(ITypeInfo* start) {
    std::string text;
    ITypeInfo* info = start;
    info->AddRef();
    for (int depth = 0; depth < 8; ++depth) {
        HREFTYPE ref = 0;
        HRESULT hr = info->GetRefTypeOfImplType(0, &ref);
        if (hr == TYPE_E_ELEMENTNOTFOUND) {
            text += "(no base)";
            break;
        }
        ITypeInfo* base = nullptr;
        if (SUCCEEDED(hr)) hr = info->GetRefTypeInfo(ref, &base);
        info->Release();
        info = nullptr;
        if (FAILED(hr)) {
            text += "(" + Hex(hr) + ")";
            break;
        }
        TYPEATTR* attr = nullptr;
        base->GetTypeAttr(&attr);
        BSTR name = nullptr;
        base->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        OLECHAR guid[40] = {};
        StringFromGUID2(attr->guid, guid, 40);
        BSTR guidText = SysAllocString(guid);
        std::string library = "(no library)";
        ITypeLib* owner = nullptr;
        if (SUCCEEDED(base->GetContainingTypeLib(&owner, nullptr)) && owner != nullptr) {
            TLIBATTR* libAttr = nullptr;
            owner->GetLibAttr(&libAttr);
            OLECHAR libGuid[40] = {};
            StringFromGUID2(libAttr->guid, libGuid, 40);
            BSTR libText = SysAllocString(libGuid);
            library = Narrow(libText) + " " + std::to_string(libAttr->wMajorVerNum) + "." +
                      std::to_string(libAttr->wMinorVerNum);
            SysFreeString(libText);
            owner->ReleaseTLibAttr(libAttr);
            owner->Release();
        }
        char step[256];
        std::snprintf(step, sizeof step, "%s %s kind=%d vft=%d in %s -> ", Narrow(name).c_str(),
                      Narrow(guidText).c_str(), attr->typekind, attr->cbSizeVft, library.c_str());
        text += step;
        SysFreeString(name);
        SysFreeString(guidText);
        base->ReleaseTypeAttr(attr);
        info = base;
    }
    if (info != nullptr) info->Release();
    return text;
}

// Walks from both views of an interface to its bases, in the system's library and in the
// component's own type information: both reach stdole2's IDispatch and IUnknown, the
// interface view of a second interface through its base (`via`, as BaseChain shows it).
void CompareBases(const char* label, ITypeInfo* system, ITypeInfo* own,
                  const std::string& via = {}) {
    const std::string stdole = "{00020430-0000-0000-C000-000000000046} 2.0";
    // IDispatch's seven members and IUnknown's three, a pointer each.
    const std::string expected = "IDispatch {00020400-0000-0000-C000-000000000046} kind=3 vft=" +
                                 std::to_string(7 * sizeof(void*)) + " in " + stdole +
                                 " -> IUnknown {00000000-0000-0000-C000-000000000046} kind=3 vft=" +
                                 std::to_string(3 * sizeof(void*)) + " in " + stdole +
                                 " -> (no base)";
    for (int view = 0; view < 2; ++view) {
        ITypeInfo* a = system;
        ITypeInfo* b = own;
        if (view == 1) {
            HREFTYPE ra = 0, rb = 0;
            a = b = nullptr;
            if (FAILED(system->GetRefTypeOfImplType(static_cast<UINT>(-1), &ra)) ||
                FAILED(system->GetRefTypeInfo(ra, &a)) ||
                FAILED(own->GetRefTypeOfImplType(static_cast<UINT>(-1), &rb)) ||
                FAILED(own->GetRefTypeInfo(rb, &b))) {
                Check(false, label, "interface view not reachable");
                if (a) a->Release();
                if (b) b->Release();
                continue;
            }
        }
        const std::string ca = BaseChain(a), cb = BaseChain(b);
        if (view == 1) std::printf("  %s interface view bases: %s\n", label, cb.c_str());
        const std::string what =
            std::string(view == 0 ? "dispatch view" : "interface view") + " bases " + cb;
        Check(cb == (view == 1 ? via : std::string()) + expected, label,
              what + (cb == ca ? "" : " | system: " + ca));
        Check(ca == cb, label,
              std::string(view == 0 ? "dispatch" : "interface") +
                  " view bases as the system's library gives them");
        if (view == 1) {
            a->Release();
            b->Release();
        }
    }
}

struct Outcome {
    HRESULT hr = S_OK;
    std::string text;
};

VARIANT Text(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

// A call through either dispatch path; text holds the result or the exception.
Outcome Call(IDispatch* object, ITypeInfo* system, DISPID id, WORD flags, DISPPARAMS* params,
             bool withException = true) {
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argError = 99;
    Outcome out;
    out.hr = system != nullptr ? system->Invoke(object, id, flags, params, &result,
                                                withException ? &exception : nullptr, &argError)
                               : object->Invoke(id, IID_NULL, 0x409, flags, params, &result,
                                                withException ? &exception : nullptr, &argError);
    out.text = Hex(out.hr);
    if (out.hr == DISP_E_EXCEPTION && withException)
        out.text += " scode=" + Hex(exception.scode) + " wCode=" + std::to_string(exception.wCode) +
                    " source=" + Narrow(exception.bstrSource) +
                    " description=" + Narrow(exception.bstrDescription);
    if (out.hr == DISP_E_TYPEMISMATCH || out.hr == DISP_E_PARAMNOTFOUND)
        out.text += " arg=" + std::to_string(argError);
    if (SUCCEEDED(out.hr)) out.text += " vt=" + std::to_string(V_VT(&result));
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    VariantClear(&result);
    // What an Invoke without EXCEPINFO leaves with the thread.
    IErrorInfo* left = nullptr;
    if (GetErrorInfo(0, &left) == S_OK) {
        BSTR description = nullptr;
        left->GetDescription(&description);
        out.text += " thread-error=" + Narrow(description);
        SysFreeString(description);
        left->Release();
    }
    return out;
}

// Runs one call both ways; the component's text must be `expected`.
void Both(const char* label, IDispatch* object, ITypeInfo* system, DISPID id, WORD flags,
          DISPPARAMS* params, const std::string& expected, bool withException = true,
          void (*before)(IDispatch*) = nullptr) {
    if (before) before(object);
    const Outcome viaSystem = Call(object, system, id, flags, params, withException);
    if (before) before(object);
    const Outcome viaComponent = Call(object, nullptr, id, flags, params, withException);
    std::printf("  %s: system ITypeInfo::Invoke %s | component %s%s\n", label,
                viaSystem.text.c_str(), viaComponent.text.c_str(),
                viaSystem.text == viaComponent.text ? "" : "  (differs)");
    Check(viaComponent.text == expected, label, viaComponent.text);
}

void FailFindFile(IDispatch* object) {
    VARIANT name = Text(L"missing.txt");
    DISPPARAMS params{&name, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    object->Invoke(9, IID_NULL, 0x409, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
    VariantClear(&name);
    // The failure's error object is left with the thread, as a caller without EXCEPINFO leaves it.
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: typelib_check Corvane.dll\n");
        return 2;
    }
    CoInitialize(nullptr);
    std::wstring path;
    for (const char* c = argv[1]; *c; ++c) path += static_cast<wchar_t>(*c);

    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    Check(SUCCEEDED(hr), "the module's TYPELIB resource loads", Hex(hr));
    if (FAILED(hr)) return 1;
    TLIBATTR* libAttr = nullptr;
    lib->GetLibAttr(&libAttr);
    BSTR libName = nullptr, libHelp = nullptr;
    lib->GetDocumentation(-1, &libName, &libHelp, nullptr, nullptr);
    char attrText[160];
    std::snprintf(attrText, sizeof attrText, "%s \"%s\" %d.%d lcid=0x%lX flags=%d sys=%d",
                  Narrow(libName).c_str(), Narrow(libHelp).c_str(), libAttr->wMajorVerNum,
                  libAttr->wMinorVerNum, libAttr->lcid, libAttr->wLibFlags, libAttr->syskind);
    // The library's platform is the module's: win64 (SYS_WIN64, 3) or win32 (SYS_WIN32, 1).
    const std::string expectedAttr = std::string("CorvaneLib \"Corvane 1.1 Type Library\" 1.1 ") +
                                     "lcid=0x409 flags=8 sys=" + (sizeof(void*) == 8 ? "3" : "1");
    Check(std::string(attrText) == expectedAttr, "library attributes", attrText);
    lib->ReleaseTLibAttr(libAttr);
    SysFreeString(libName);
    SysFreeString(libHelp);

    CLSID archiveClass{}, fileClass{};
    Check(SUCCEEDED(CLSIDFromProgID(L"Corvane.LHAArchive", &archiveClass)),
          "ProgID Corvane.LHAArchive registered");
    Check(SUCCEEDED(CLSIDFromProgID(L"Corvane.LHAFile", &fileClass)),
          "ProgID Corvane.LHAFile registered");
    IDispatch* archive = nullptr;
    IDispatch* file = nullptr;
    hr = CoCreateInstance(archiveClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&archive));
    Check(SUCCEEDED(hr), "LHAArchive created", Hex(hr));
    hr = CoCreateInstance(fileClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&file));
    Check(SUCCEEDED(hr), "LHAFile created", Hex(hr));
    if (archive == nullptr || file == nullptr) return 1;

    // The classes: creatable, with their default interfaces.
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        lib->GetTypeInfo(i, &info);
        std::printf("  type %u: %s\n", i, DescribeType(info, false).c_str());
        info->Release();
    }
    // A client built against version 1.0 asks for 1.0 and is given 1.1.
    ITypeLib* registered = nullptr;
    hr = LoadRegTypeLib(kLibrary, 1, 0, 0x409, &registered);
    Check(SUCCEEDED(hr), "LoadRegTypeLib 1.0 loads the registered library", Hex(hr));
    if (registered != nullptr) {
        TLIBATTR* attr = nullptr;
        registered->GetLibAttr(&attr);
        Check(attr->wMajorVerNum == 1 && attr->wMinorVerNum == 1, "LoadRegTypeLib 1.0 gives 1.1",
              std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum));
        registered->ReleaseTLibAttr(attr);
        registered->Release();
    }

    // The objects describe themselves by their default interfaces, the second ones; the
    // component's library holds all four.
    ITypeInfo* ownArchive2 = nullptr;
    ITypeInfo* ownFile2 = nullptr;
    archive->GetTypeInfo(0, 0x409, &ownArchive2);
    file->GetTypeInfo(0, 0x409, &ownFile2);
    ITypeLib* ownLib = nullptr;
    if (ownArchive2 != nullptr) ownArchive2->GetContainingTypeLib(&ownLib, nullptr);
    Check(ownArchive2 && ownFile2 && ownLib, "the component's own type information");
    if (!(ownArchive2 && ownFile2 && ownLib)) return 1;
    const struct {
        const char* label;
        IID iid;
        const char* base;  // a second interface's base, as BaseChain shows it
        int baseMembers;
    } interfaces[] = {
        {"ILHAArchive", kArchiveInterface, nullptr, 0},
        {"ILHAFile", kFileInterface, nullptr, 0},
        {"ILHAArchive2", kArchive2Interface, "ILHAArchive {49E48293-0C15-4377-8790-9A277196397D}",
         10},
        {"ILHAFile2", kFile2Interface, "ILHAFile {0B39E31F-3B25-4338-A743-7C619EACFB56}", 8},
    };
    ITypeInfo* systemInfos[4] = {};
    ITypeInfo* ownInfos[4] = {};
    for (int k = 0; k < 4; ++k) {
        lib->GetTypeInfoOfGuid(interfaces[k].iid, &systemInfos[k]);
        ownLib->GetTypeInfoOfGuid(interfaces[k].iid, &ownInfos[k]);
        Check(systemInfos[k] && ownInfos[k], interfaces[k].label,
              "type information from both sources");
        if (!(systemInfos[k] && ownInfos[k])) return 1;
        CompareInterface(interfaces[k].label, systemInfos[k], ownInfos[k]);
        std::string via;
        if (interfaces[k].base != nullptr)
            via = std::string(interfaces[k].base) + " kind=3 vft=" +
                  std::to_string((7 + interfaces[k].baseMembers) * sizeof(void*)) +
                  " in {FD530916-098A-4B12-9A4B-F66DB7A60083} 1.1 -> ";
        CompareBases(interfaces[k].label, systemInfos[k], ownInfos[k], via);
    }
    ITypeInfo* systemArchive = systemInfos[2];
    ITypeInfo* systemFile = systemInfos[3];

    // Dispatch: the same call through the system's ITypeInfo::Invoke (over the .tlb) and
    // through the component's IDispatch.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Both("_NewEnum as a property get", archive, systemArchive, DISPID_NEWENUM, DISPATCH_PROPERTYGET,
         &none, "00000000 vt=13");
    // Wine's JScript Enumerator asks this way; neither dispatch accepts it.
    Both("_NewEnum as a method", archive, systemArchive, DISPID_NEWENUM, DISPATCH_METHOD, &none,
         "80020003");
    Both("Count with no argument record", archive, systemArchive, 3, DISPATCH_PROPERTYGET, nullptr,
         "80070057");
    VARIANT name = Text(L"missing.txt");
    DISPPARAMS one{&name, nullptr, 1, 0};
    Both("FindFile of a missing name", archive, systemArchive, 9, DISPATCH_PROPERTYGET, &one,
         "80020009 scode=80004005 wCode=0 source=Corvane.LHAArchive.1 description=File not found "
         "in archive");
    Both("FindFile of a missing name, no EXCEPINFO", archive, systemArchive, 9,
         DISPATCH_PROPERTYGET, &one, "80020009 thread-error=File not found in archive", false);
    VariantClear(&name);
    VARIANT zero;
    VariantInit(&zero);
    V_VT(&zero) = VT_I4;
    V_I4(&zero) = 0;
    DISPPARAMS index{&zero, nullptr, 1, 0};
    Both("File(0) after a failed FindFile", archive, systemArchive, 4, DISPATCH_PROPERTYGET, &index,
         "80020009 scode=80070057 wCode=0 source=(null) description=(null)", true, FailFindFile);
    VARIANT word = Text(L"x");
    DISPPARAMS del{&word, nullptr, 1, 0};
    Both("Delete(\"x\")", archive, systemArchive, 8, DISPATCH_METHOD, &del, "80020005 arg=0");
    VariantClear(&word);
    Both("Count put", archive, systemArchive, 3, DISPATCH_PROPERTYPUT, &none, "80020003");
    Both("Count with an argument", archive, systemArchive, 3, DISPATCH_PROPERTYGET, &index,
         "8002000E");

    // Property puts: the value named DISPID_PROPERTYPUT, as script hosts pass it.
    VARIANT date;
    VariantInit(&date);
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = 36925.5;  // 2001-02-03 12:00:00
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&date, &putId, 1, 1};
    Both("DateStamp put", file, systemFile, 5, DISPATCH_PROPERTYPUT, &put, "00000000 vt=0");
    Both("DateStamp get after the put", file, systemFile, 5, DISPATCH_PROPERTYGET, &none,
         "00000000 vt=7");
    VARIANT big;
    VariantInit(&big);
    V_VT(&big) = VT_I4;
    V_I4(&big) = 300;
    DISPPARAMS putBig{&big, &putId, 1, 1};
    Both("Attributes put of 300", file, systemFile, 101, DISPATCH_PROPERTYPUT, &putBig,
         "80020009 scode=80070057 wCode=0 source=Corvane.LHAFile.1 description=Attributes are a "
         "byte, 0 to 255");
    Both("IsFolder put", file, systemFile, 107, DISPATCH_PROPERTYPUT, &putBig, "80020003");
    // Optional arguments left out: PackWith with its byte array alone.
    VARIANT packInput;
    VariantInit(&packInput);
    const auto fill = [](VARIANT* v) {
        VariantClear(v);
        V_VT(v) = VT_ARRAY | VT_UI1;
        V_ARRAY(v) = SafeArrayCreateVector(VT_UI1, 0, 4000);
        void* data = nullptr;
        SafeArrayAccessData(V_ARRAY(v), &data);
        std::memset(data, 'a', 4000);
        SafeArrayUnaccessData(V_ARRAY(v));
    };
    DISPPARAMS packOne{&packInput, nullptr, 1, 0};
    fill(&packInput);  // each call consumes its input
    const Outcome packSystem = Call(file, systemFile, 200, DISPATCH_METHOD, &packOne);
    fill(&packInput);
    const Outcome packOwn = Call(file, nullptr, 200, DISPATCH_METHOD, &packOne);
    std::printf("  PackWith(bytes): system ITypeInfo::Invoke %s | component %s\n",
                packSystem.text.c_str(), packOwn.text.c_str());
    Check(packOwn.text == "00000000 vt=8209", "PackWith(bytes)", packOwn.text);
    VariantClear(&packInput);

    // Coercions: on Windows the component converts with the system's VariantChangeType.
    // Each result must be what the platform's own conversion gives on Linux for the same
    // value (the Linux tests' expectations).
    struct Coercion {
        const wchar_t* text;
        VARTYPE to;
        const char* expected;
    };
    const Coercion coercions[] = {
        {L"2", VT_I4, "2"},       {L" 3 ", VT_I4, "3"},        {L"2.5", VT_I4, "2"},
        {L"3.5", VT_I4, "4"},     {L"-2.5", VT_I4, "-2"},      {L"1e3", VT_I4, "1000"},
        {L"&H1F", VT_I4, "31"},   {L"&O17", VT_I4, "15"},      {L"&HFFFFFFFF", VT_I4, "-1"},
        {L"", VT_I4, "80020005"}, {L"abc", VT_I4, "80020005"}, {L"3000000000", VT_I4, "8002000A"},
        {L"True", VT_BOOL, "-1"}, {L"false", VT_BOOL, "0"},
    };
    for (const Coercion& c : coercions) {
        VARIANT from = Text(c.text), to;
        VariantInit(&to);
        const HRESULT result = VariantChangeType(&to, &from, 0, c.to);
        const std::string got = FAILED(result)    ? Hex(result)
                                : c.to == VT_BOOL ? std::to_string(V_BOOL(&to))
                                                  : std::to_string(V_I4(&to));
        std::string label = "VariantChangeType \"";
        for (const wchar_t* w = c.text; *w; ++w) label += static_cast<char>(*w);
        label += c.to == VT_BOOL ? "\" to VT_BOOL" : "\" to VT_I4";
        Check(got == c.expected, label.c_str(),
              got + (got == c.expected ? "" : std::string(" (own layer: ") + c.expected + ")"));
        VariantClear(&from);
        VariantClear(&to);
    }
    // A decimal 2 and a double 2.5 to VT_I4, a double 1.5 to text.
    VARIANT number, out;
    VariantInit(&number);
    VariantInit(&out);
    V_DECIMAL(&number).Lo64 = 2;
    V_VT(&number) = VT_DECIMAL;
    HRESULT coerced = VariantChangeType(&out, &number, 0, VT_I4);
    Check(SUCCEEDED(coerced) && V_I4(&out) == 2, "VariantChangeType decimal 2 to VT_I4",
          Hex(coerced));
    VariantInit(&number);
    V_VT(&number) = VT_R8;
    V_R8(&number) = 2.5;
    coerced = VariantChangeType(&out, &number, 0, VT_I4);
    Check(SUCCEEDED(coerced) && V_I4(&out) == 2, "VariantChangeType 2.5 to VT_I4",
          std::to_string(V_I4(&out)));
    V_R8(&number) = 1.5;
    coerced = VariantChangeType(&out, &number, 0, VT_BSTR);
    Check(SUCCEEDED(coerced) && Narrow(V_BSTR(&out)) == "1.5", "VariantChangeType 1.5 to VT_BSTR",
          SUCCEEDED(coerced) ? Narrow(V_BSTR(&out)) : Hex(coerced));
    VariantClear(&out);

    for (int k = 0; k < 4; ++k) {
        systemInfos[k]->Release();
        ownInfos[k]->Release();
    }
    ownLib->Release();
    ownArchive2->Release();
    ownFile2->Release();
    archive->Release();
    file->Release();
    lib->Release();
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    CoUninitialize();
    return failures;
}
