// The module frame: the unload answer, class objects, aggregation, and the registry
// content that registration writes and unregistration leaves.
#include "automation/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "automation/identifiers.h"
#include "codec/decode/test_context.h"
#include "component/registrar.h"
#include "format/working_storage.h"
#include "os/heap.h"
#include "platform/automation.h"
#include "platform/type_info.h"

namespace corvane::test {
namespace {

// Each call hands back a counted reference, and a live one makes DllCanUnloadNow answer S_FALSE.
// Used as a temporary it is released when the full statement ends, so later checks see just what
// the statement left behind. A failed lookup is recorded without stopping the test.
ComPtr<IClassFactory> ClassObjectOf(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    return factory;
}

// This shows storage made at load only while no earlier test in the same process has used the
// engine; storage made on first use would look the same afterwards.
TEST(ModuleTest, WorkingStorageExistsFromLoad) {
    // Nothing has reached the engine yet in this process: the module's start made it.
    EXPECT_NE(test::Engine().storage.hashHeads, nullptr);
    EXPECT_NE(test::Engine().storage.chainLinks, nullptr);
    EXPECT_NE(test::Engine().storage.textBuffer, nullptr);
    EXPECT_NE(test::Engine().storage.chainOverflow, nullptr);
}

// S_OK means the module may be unloaded, S_FALSE that something still holds it. The first check
// needs a balanced count, so an object leaked by an earlier test in the same process would fail
// this one.
TEST(ModuleTest, UnloadAnswerFollowsTheObjects) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);  // loaded, nothing made yet
    ComPtr<ILHAFile> kept;
    {
        ComPtr<ILHAArchive> archive;
        ASSERT_EQ(
            ClassObjectOf(CLSID_LHAArchive)
                ->CreateInstance(nullptr, IID_ILHAArchive, reinterpret_cast<void**>(&archive)),
            S_OK);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        ASSERT_EQ(Load(archive.Get(), ArchiveOf({StoredMember("a.txt", "alpha")})), S_OK);
        kept = EntryAt(archive.Get(), 1);
        ASSERT_TRUE(kept);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the entry outlives its archive
    EXPECT_EQ(NameOf(kept.Get()), "a.txt");
    kept = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ModuleTest, ClassObjects) {
    ComPtr<IClassFactory> first = ClassObjectOf(CLSID_LHAArchive);
    ComPtr<IClassFactory> second = ClassObjectOf(CLSID_LHAArchive);
    // Both lookups give the same pointer: callers share one class object per class, and the two
    // classes have different ones.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_NE(first.Get(), ClassObjectOf(CLSID_LHAFile).Get());
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(DllGetClassObject(CLSID_LHAArchive, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              S_OK);
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(first.Get()));

    // Starting from a non-null value gives the null check below its meaning: the failing call
    // itself must have cleared the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(IID_ILHAArchive, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_LHAFile, IID_IClassFactory, nullptr), E_POINTER);
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_LHAFile, IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->CreateInstance(nullptr, IID_ILHAArchive, nullptr), E_POINTER);
    ComPtr<IErrorInfo> wrong;
    EXPECT_EQ(first->CreateInstance(nullptr, IID_IErrorInfo, reinterpret_cast<void**>(&wrong)),
              E_NOINTERFACE);
    EXPECT_FALSE(wrong);
}

TEST(ModuleTest, ClassObjectReferencesAndServerLocksKeepTheModule) {
    {
        ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_LHAFile);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        ComPtr<IClassFactory> again = factory;
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);  // only the class table holds it now
    ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_LHAArchive);
    // The factory pointer is released right after locking, so the S_FALSE that follows comes from
    // the lock alone. The lock is not tied to the pointer that took it: a class object fetched
    // afresh can undo it.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory = ClassObjectOf(CLSID_LHAArchive);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// An outer object that aggregates an LHAFile and counts its own references.
class Outer : public IUnknown {
  public:
    ComPtr<IUnknown> inner;
    // Starts at 1 for the test's own hold. The object lives on the stack, so reaching zero deletes
    // nothing; the count is there to be observed.
    std::atomic<LONG> references{1};

    // IUnknown is answered here, which makes this object the identity of the whole aggregate.
    // Other interfaces come from inner, which must be set by then. That path adds no reference
    // itself, because what the inner hands out already counts on this object.
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, object);
    }
    ULONG CORVANE_STDCALL AddRef() override { return static_cast<ULONG>(++references); }
    ULONG CORVANE_STDCALL Release() override { return static_cast<ULONG>(--references); }
};

// Aggregation is refused with the same code for two reasons: the archive class does not allow it,
// and the file class allows it only when IUnknown is asked for, since the outer object must first
// receive the inner's own IUnknown.
TEST(ModuleTest, AggregationAsTheClassTableSays) {
    Outer outer;
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(ClassObjectOf(CLSID_LHAArchive)->CreateInstance(&outer, IID_IUnknown, &result),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(result, nullptr);
    result = reinterpret_cast<void*>(1);
    EXPECT_EQ(ClassObjectOf(CLSID_LHAFile)->CreateInstance(&outer, IID_ILHAFile, &result),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(ClassObjectOf(CLSID_LHAFile)
                  ->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The outer object holds the inner's non-delegating IUnknown: it answers for itself.
    ComPtr<IUnknown> self;
    // This call goes straight to the inner object, past the outer's QueryInterface, and the
    // reference is dropped before the outer's count is recorded.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self.Get(), outer.inner.Get());
    self = nullptr;

    // The inner's interfaces count on the outer object and lead back to it.
    const LONG before = outer.references;
    ComPtr<ILHAFile> file;
    // The request goes from the outer to the inner, and the ILHAFile that comes back takes its
    // reference on the outer, hence exactly one more. Counted on the inner, it would not keep the
    // outer alive for its clients.
    ASSERT_EQ(outer.QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(outer.references, before + 1);
    ComPtr<IUnknown> identity;
    // Asked through the file, IUnknown must be the outer's address. A client comparing identities
    // would otherwise take the two for different objects.
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(&outer));
    identity = nullptr;
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(file->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILHAFile), S_OK);
    support = nullptr;
    Variant name;
    EXPECT_EQ(file->get_FileName(&name), S_OK);
    file = nullptr;
    EXPECT_EQ(outer.references, before);

    outer.inner = nullptr;  // the aggregate goes
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ModuleTest, CreationWithoutMemory) {
    // The class objects are fetched before memory is made to fail, so the failures below come from
    // creating objects and not from getting factories.
    ComPtr<IClassFactory> archives = ClassObjectOf(CLSID_LHAArchive);
    ComPtr<IClassFactory> files = ClassObjectOf(CLSID_LHAFile);
    Outer outer;
    void* result = reinterpret_cast<void*>(1);
    {
        ScopedAllocationFailure noMemory(0);
        EXPECT_EQ(archives->CreateInstance(nullptr, IID_ILHAArchive, &result), E_OUTOFMEMORY);
        EXPECT_EQ(result, nullptr);
        result = reinterpret_cast<void*>(1);
        EXPECT_EQ(files->CreateInstance(nullptr, IID_ILHAFile, &result), E_OUTOFMEMORY);
        EXPECT_EQ(result, nullptr);
        result = reinterpret_cast<void*>(1);
        EXPECT_EQ(files->CreateInstance(&outer, IID_IUnknown, &result), E_OUTOFMEMORY);
        EXPECT_EQ(result, nullptr);
    }
    archives = nullptr;
    files = nullptr;
    // A failed creation must take back whatever it had counted on the module; otherwise the answer
    // would stay S_FALSE for the rest of the process.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

std::string Clsid(REFCLSID clsid) {
    return "CLSID\\" + GuidToString(clsid);
}

// What the class scripts must write, in their order: key, value name, data.
struct Written {
    std::string key, name, value;
    // Equality lets whole vectors be compared, and googletest finds PrintTo through the argument's
    // type, so a mismatch prints readable rows.
    friend bool operator==(const Written&, const Written&) = default;
    friend void PrintTo(const Written& w, std::ostream* out) {
        *out << w.key << " [" << w.name << "] = " << w.value;
    }
};

// Order is part of the expectation, because the vectors are compared whole. Two rows are also used
// by position, counting from 0: row 5 is the class key and row 8 the InprocServer32 path, so a row
// added before them shifts both. The class key comes twice, first for its title and later for its
// AppID value.
std::vector<Written> ClassContent(const std::string& progId, const std::string& title,
                                  REFCLSID clsid, const std::string& threading) {
    const std::string c = GuidToString(clsid);
    const std::string appId = GuidToString(APPID_Corvane);
    return {
        {progId + ".1", "", title},
        {progId + ".1\\CLSID", "", c},
        {progId, "", title},
        {progId + "\\CLSID", "", c},
        {progId + "\\CurVer", "", progId + ".1"},
        {"CLSID\\" + c, "", title},
        {"CLSID\\" + c + "\\ProgID", "", progId + ".1"},
        {"CLSID\\" + c + "\\VersionIndependentProgID", "", progId},
        {"CLSID\\" + c + "\\InprocServer32", "", ModulePath()},
        {"CLSID\\" + c + "\\InprocServer32", "ThreadingModel", threading},
        {"CLSID\\" + c, "AppID", appId},
        {"CLSID\\" + c + "\\TypeLib", "", GuidToString(LIBID_CorvaneLib)},
        {"CLSID\\" + c + "\\Version", "", "1.1"},
    };
}

// The archive class is registered as Both, so either kind of apartment can create it directly; the
// file class is Apartment, which keeps it in a single-threaded one.
std::vector<Written> ArchiveContent() {
    return ClassContent("Corvane.LHAArchive", "LHAArchive Class", CLSID_LHAArchive, "Both");
}
std::vector<Written> FileContent() {
    return ClassContent("Corvane.LHAFile", "LHAFile Class", CLSID_LHAFile, "Apartment");
}

TEST(ModuleTest, ScriptsWriteTheirKeysInOrder) {
    const std::vector<Written> archiveContent = ArchiveContent(), fileContent = FileContent();
    const struct {
        CLSID clsid;
        const std::vector<Written>* content;
    } scripts[] = {{CLSID_LHAArchive, &archiveContent}, {CLSID_LHAFile, &fileContent}};
    for (const auto& s : scripts) {
        std::vector<RegistryAction> actions;
        // The plan is made for registering (true). Deletions in such a plan clear a key before it
        // is written again, and just the class key and its Programmable subkey may have one; a
        // deletion of the shared CLSID key would show up in forced.
        ASSERT_EQ(
            PlanRegistryScript(ClassRegistryScript(s.clsid), ModuleReplacements(), true, actions),
            S_OK);
        std::vector<Written> values;
        std::vector<std::string> forced;
        for (const RegistryAction& a : actions) {
            if (a.kind == RegistryAction::kSetValue) values.push_back({a.key, a.name, a.value});
            if (a.kind == RegistryAction::kDeleteKey) forced.push_back(a.key);
        }
        EXPECT_EQ(values, *s.content) << GuidToString(s.clsid);
        const std::string key = s.content->at(5).key;  // the class key
        EXPECT_EQ(forced, (std::vector<std::string>{key, key + "\\Programmable"}))
            << GuidToString(s.clsid);
    }
    std::vector<RegistryAction> actions;
    ASSERT_EQ(PlanRegistryScript(AppIdRegistryScript(), ModuleReplacements(), true, actions), S_OK);
    ASSERT_EQ(actions.size(), 4U);
    EXPECT_EQ(actions[1].key, "AppID\\" + GuidToString(APPID_Corvane));
    EXPECT_EQ(actions[1].value, "Corvane");
    EXPECT_EQ(actions[3].key, "AppID\\Corvane.DLL");
    EXPECT_EQ(actions[3].name, "AppID");
    EXPECT_EQ(actions[3].value, GuidToString(APPID_Corvane));
}

TEST(ModuleTest, RegistrationContentAndWhatUnregistrationLeaves) {
    // Something of another component under the shared roots, and a stale key below our
    // class key that ForceRemove must clear.
    RegistrySetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other Class");
    RegistrySetValue("AppID\\Other.DLL", "AppID", "{00000000-1111-2222-3333-444444444444}");
    RegistrySetValue(Clsid(CLSID_LHAArchive) + "\\Stale", "", "old");

    const std::vector<Written> archiveContent = ArchiveContent(), fileContent = FileContent();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (const auto* content : {&archiveContent, &fileContent})
        for (const Written& w : *content)
            EXPECT_EQ(RegistryGetValue(w.key, w.name), w.value) << w.key << " " << w.name;
    for (REFCLSID clsid : {CLSID_LHAArchive, CLSID_LHAFile}) {
        EXPECT_TRUE(RegistryKeyExists(Clsid(clsid) + "\\Programmable"));
        // Programmable is a bare marker: the key exists but its default value is not set, so the
        // lookup gives nullopt, not an empty string.
        EXPECT_EQ(RegistryGetValue(Clsid(clsid) + "\\Programmable", ""), std::nullopt);
    }
    EXPECT_FALSE(RegistryKeyExists(Clsid(CLSID_LHAArchive) + "\\Stale"));
    EXPECT_EQ(RegistryGetValue("AppID\\" + GuidToString(APPID_Corvane), ""), "Corvane");
    EXPECT_EQ(RegistryGetValue("AppID\\Corvane.DLL", "AppID"), GuidToString(APPID_Corvane));

    // Programmatic identifiers lead to the classes, and error objects carry them.
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.LHAArchive", &found), S_OK);
    EXPECT_EQ(found, CLSID_LHAArchive);
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.LHAFile.1", &found), S_OK);
    EXPECT_EQ(found, CLSID_LHAFile);
    ComPtr<ILHAArchive> archive = NewArchive();
    Variant name = Variant();
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"nothing");
    Variant result;
    EXPECT_EQ(archive->get_FindFile(&name, &result), E_FAIL);
    EXPECT_EQ(TakeError().source, "Corvane.LHAArchive.1");

    // Registering twice changes nothing.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(RegistryGetValue(archiveContent[8].key, ""), ModulePath());

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    for (const auto* content : {&archiveContent, &fileContent})
        for (const Written& w : *content) EXPECT_FALSE(RegistryKeyExists(w.key)) << w.key;
    // The shared roots hold other components' entries and must survive. The TypeLib and Interface
    // keys below are not among the class rows, yet unregistration has to remove them as well.
    EXPECT_TRUE(RegistryKeyExists("CLSID"));
    EXPECT_TRUE(RegistryKeyExists("AppID"));
    EXPECT_FALSE(RegistryKeyExists("AppID\\" + GuidToString(APPID_Corvane)));
    EXPECT_FALSE(RegistryKeyExists("AppID\\Corvane.DLL"));
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + GuidToString(LIBID_CorvaneLib)));
    EXPECT_FALSE(RegistryKeyExists("Interface\\" + GuidToString(IID_ILHAArchive)));
    EXPECT_EQ(RegistryGetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", ""), "Other Class");
    EXPECT_TRUE(RegistryKeyExists("AppID\\Other.DLL"));
    // The lookup must now fail in both directions, with a different code for each.
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.LHAArchive", &found), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_LHAArchive, &progId), REGDB_E_CLASSNOTREG);
}

// The module replaced in place by this one left its version-1.0 registration: registering
// replaces it (a client asking for 1.0 is given 1.1); one of another module file stays.
TEST(ModuleTest, RegistrationReplacesAnEarlierVersionOfThisModule) {
    const std::string lib = "TypeLib\\" + GuidToString(LIBID_CorvaneLib);
    const std::string kind = sizeof(void*) == 8 ? "win64" : "win32";
    const std::string oldInterface = "Interface\\" + GuidToString(IID_ILHAFile);
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours);
        // The result is ignored: the call just gives both passes the same start, as the first one
        // ends with the module registered.
        DllUnregisterServer();  // whatever an earlier test left
        // The path stored under 1.0 decides whose registration it is. The first pass stores this
        // module's own path, so the 1.0 key must go; the second names another file, so it must
        // stay.
        const std::string path = ours ? ModulePath() : "/elsewhere/Corvane.so";
        ASSERT_TRUE(RegistrySetValue(lib + "\\1.0", "", "Corvane 1.0 Type Library"));
        ASSERT_TRUE(RegistrySetValue(lib + "\\1.0\\409\\" + kind, "", path));
        ASSERT_TRUE(RegistrySetValue(oldInterface + "\\TypeLib", "Version", "1.0"));
        ASSERT_EQ(DllRegisterServer(), S_OK);
        EXPECT_EQ(RegistryKeyExists(lib + "\\1.0"), !ours);
        EXPECT_EQ(RegistryGetValue(lib + "\\1.1\\409\\" + kind, ""), ModulePath());
        EXPECT_EQ(RegistryGetValue(oldInterface + "\\TypeLib", "Version"), "1.1");
        ComPtr<ITypeLib> loaded;
        // Asking for 1.0 must load minor version 1. In the second pass the 1.0 key still exists
        // and points to another file, and the newer minor version is chosen all the same.
        ASSERT_EQ(LoadRegTypeLib(LIBID_CorvaneLib, 1, 0, 0x409, &loaded), S_OK);
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(loaded->GetLibAttr(&attr), S_OK);
        EXPECT_EQ(attr->wMinorVerNum, 1);
        loaded->ReleaseTLibAttr(attr);
    }
    // The second pass expects registration to keep this key, so the test removes it by hand.
    RegistryDeleteKey(lib + "\\1.0");
}

TEST(RegistrarTest, FlagsQuotesAndNumbers) {
    // Inside quotes two quotes give one, so 'It''s' names the key It's. In '%THING%%%' the first
    // part becomes thing and the remaining %% one percent sign, which gives thing%. The d value 42
    // reads back as the text 42.
    const char* script = R"(HKCR
{
    NoRemove Root
    {
        'It''s' = s 'a ''quoted'' value'
        Counted = d 42
        {
            val Name = s '%THING%%%'
        }
        Delete Gone
        val Kept = s 'kept'
    }
})";
    // Gone gets a subkey so that Delete has to remove a whole branch, not just an empty key.
    RegistrySetValue("Root\\Gone\\Below", "", "x");
    const RegistryReplacements replacements = {{"THING", "thing"}};
    ASSERT_EQ(RunRegistryScript(script, replacements, true), S_OK);
    EXPECT_EQ(RegistryGetValue("Root\\It's", ""), "a 'quoted' value");
    EXPECT_EQ(RegistryGetValue("Root\\Counted", ""), "42");
    EXPECT_EQ(RegistryGetValue("Root\\Counted", "Name"), "thing%");
    EXPECT_EQ(RegistryGetValue("Root", "Kept"), "kept");
    EXPECT_FALSE(RegistryKeyExists("Root\\Gone"));

    // The same script drives removal: Root is marked NoRemove and stays, its ordinary subkeys go,
    // and the value Kept is removed although its key remains.
    ASSERT_EQ(RunRegistryScript(script, replacements, false), S_OK);
    EXPECT_TRUE(RegistryKeyExists("Root"));
    EXPECT_FALSE(RegistryKeyExists("Root\\It's"));
    EXPECT_FALSE(RegistryKeyExists("Root\\Counted"));
    EXPECT_EQ(RegistryGetValue("Root", "Kept"), std::nullopt);
    // Unregistering again finds nothing to remove and is no failure.
    EXPECT_EQ(RunRegistryScript(script, replacements, false), S_OK);
}

// A script must be read to its end before anything is written. The last one shows why: First = s
// 'a' is complete and valid, and the error is the extra closing brace after it, so writing while
// reading would leave First behind. The others include an open quote, a root other than HKCR and a
// name with no replacement.
TEST(RegistrarTest, UnreadableScriptsChangeNothing) {
    const char* scripts[] = {
        "HKCR { Key = s 'unterminated }",
        "HKCR { Key = s 'a' ",
        "HKLM { Key }",
        "HKCR { Key = x 'a' }",
        "HKCR { Key = d 12a }",
        "HKCR { Key = s '%UNKNOWN%' }",
        "HKCR { val Root = s 'a' }",
        "HKCR { First = s 'a' } }",
    };
    for (const char* script : scripts) {
        EXPECT_EQ(RunRegistryScript(script, {}, true), E_FAIL) << script;
        EXPECT_FALSE(RegistryKeyExists("Key")) << script;
        EXPECT_FALSE(RegistryKeyExists("First")) << script;
    }
}

}  // namespace
}  // namespace corvane::test
