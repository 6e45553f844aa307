// A client that has only the module's path and the public interfaces: it opens the
// built module, registers it, creates objects by programmatic identifier and uses them
// by name as a script does, and watches the module unload and load again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/identifiers.h"
#include "automation/interfaces.h"
#include "automation/script_client.h"
#include "platform/automation.h"
#include "platform/com_runtime.h"
#include "platform/type_info.h"
#include "support/corpus.h"

namespace corvane::test {
namespace {

using Entry = HRESULT (*)();

// The built module, opened by its path.
class ModuleClientTest : public ::testing::Test {
  protected:
    // Registration runs before each test body because CreateByProgId looks the class up through
    // it. A failed ASSERT here skips the body, but gtest still calls TearDown, which therefore has
    // to cope with a null module.
    void SetUp() override {
        module = Open();
        ASSERT_NE(module, nullptr) << dlerror();
        ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    }
    void TearDown() override {
        // The unload tests close the module themselves and leave null here until they reopen it,
        // so the check prevents giving the same use back twice.
        if (module != nullptr) CoFreeLibrary(module);
    }

    // Each successful call takes one use of the module, to be paired with one CoFreeLibrary.
    static HMODULE Open() {
        const std::u16string path = NarrowToWide(CORVANE_MODULE, CP_UTF8);
        return CoLoadLibrary(path.c_str(), FALSE);
    }

    // A missing export comes back as E_NOTIMPL, so a comparison with S_OK fails instead of the
    // test jumping through a null pointer.
    HRESULT Call(const char* entry) {
        auto function = reinterpret_cast<Entry>(GetProcAddress(module, entry));
        return function != nullptr ? function() : E_NOTIMPL;
    }

    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure
    // the test goes on with whatever pointer the calls left.
    static ComPtr<IDispatch> CreateByProgId(const char16_t* progId) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        return object;
    }

    HMODULE module = nullptr;
};

// The members of a corpus archive by name: names from a for-each loop, bytes from
// Unpack, compared with the original files.
std::vector<std::pair<std::string, Bytes>> ListAndUnpackByName(IDispatch* archive) {
    std::vector<std::pair<std::string, Bytes>> members;
    // Both flags are passed together, as script engines do for a for-each loop, which need not
    // know whether the enumerator is a method or a property.
    CallResult enumerator =
        ScriptObject(archive).Invoke(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_EQ(enumerator.hr, S_OK);
    // Without an object there is nothing to query. The empty list then fails the caller's own
    // check on the members.
    if (enumerator.value.vt != VT_UNKNOWN) return members;
    ComPtr<IEnumVARIANT> items;
    EXPECT_EQ(enumerator.value.punkVal->QueryInterface(IID_IEnumVARIANT,
                                                       reinterpret_cast<void**>(&items)),
              S_OK);
    // One variant serves the whole loop. Next writes over it without releasing what it held, hence
    // the Clear at the end of each round, after the last use of the file object. The loop ends
    // when Next returns something other than S_OK, which is S_FALSE at the end of the items.
    Variant item;
    ULONG fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK) {
        ScriptObject file(item.pdispVal);
        CallResult name = file.Get(u"FileName");
        CallResult bytes = file.Call(u"Unpack");
        EXPECT_EQ(bytes.hr, S_OK);
        // The pairs hold their own copies of name and bytes, so the list stays usable after the
        // archive is released.
        members.emplace_back(Text(name.value.bstrVal), BytesOf(bytes.value));
        item.Clear();
    }
    return members;
}

TEST_F(ModuleClientTest, CorpusArchiveByNameOnly) {
    ComPtr<IDispatch> archive = CreateByProgId(u"Corvane.LHAArchive");
    ASSERT_TRUE(archive);
    ScriptObject script(archive.Get());
    Variant bytes = BytesArg(ReadFileBytes(CorpusPath("jlha-1/lh5_h1.lzh")));
    std::vector<Variant> args;
    // Passed by reference, so the method can reach the caller's variable; the check for VT_EMPTY
    // below shows that it took the bytes out of it.
    args.push_back(RefArg(bytes));
    ASSERT_EQ(script.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    // Lower case on purpose of lookup: a later test asks for "Count" and both must resolve, since
    // names are matched without regard to case.
    CallResult count = script.Get(u"count");
    ASSERT_EQ(count.hr, S_OK);

    const auto members = ListAndUnpackByName(archive.Get());
    ASSERT_EQ(static_cast<LONG>(members.size()), count.value.lVal);
    // Were both the list and the count zero, the comparison above would pass and the loop below
    // would check nothing.
    ASSERT_GE(members.size(), 5U);
    for (const auto& [name, content] : members) {
        // A name ending in a slash is a folder, which has no bytes in the corpus to compare with.
        if (name.empty() || name.back() == '/') continue;
        EXPECT_EQ(content, ReadFileBytes(CorpusPath("jlha-1/files/" + name))) << name;
    }

    // A failure crosses the boundary as an exception with the error object's text.
    args.clear();
    args.push_back(TextArg(u"no such member"));
    CallResult missing = script.Get(u"FindFile", std::move(args));
    // Invoke reports the failure as DISP_E_EXCEPTION with the details beside it. The same failure
    // called directly through ILHAArchive, in ErrorObjectsAndMemoryAreShared, returns plain
    // E_FAIL.
    ASSERT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(missing.description, "File not found in archive");
    EXPECT_EQ(missing.source, "Corvane.LHAArchive.1");
    // Identifier 3 is Count, as the type information confirms in the unload test. Reading it works
    // above, so the refusal here shows that it cannot be assigned.
    CallResult put = script.Invoke(3, DISPATCH_PROPERTYPUT, {});
    EXPECT_EQ(put.hr, DISP_E_MEMBERNOTFOUND);
}

// The whole round trip by name: a corpus archive loaded, listed and unpacked, its members
// packed into a new archive, saved, and the saved bytes loaded again.
TEST_F(ModuleClientTest, RoundTripByNameOnly) {
    ComPtr<IDispatch> source = CreateByProgId(u"Corvane.LHAArchive");
    ScriptObject reader(source.Get());
    std::vector<Variant> args;
    // Handed over by value, where the test above passes a reference, so both argument forms are
    // exercised.
    args.push_back(BytesArg(ReadFileBytes(CorpusPath("jlha-1/lh6_h2.lzh"))));
    ASSERT_EQ(reader.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    const auto members = ListAndUnpackByName(source.Get());
    ASSERT_GE(members.size(), 5U);

    // A new archive packed from those bytes, by name; the by-reference arguments are
    // the caller's variables and are consumed.
    ComPtr<IDispatch> built = CreateByProgId(u"Corvane.LHAArchive");
    ScriptObject writer(built.Get());
    for (const auto& [name, content] : members) {
        Variant fileName = TextArg(NarrowToWide(name, CP_UTF8));
        Variant bytes = BytesArg(content);
        // The previous round moved the vector away, which leaves its contents unspecified;
        // clearing makes it empty before the name and then the bytes are added in that order.
        args.clear();
        args.push_back(RefArg(fileName));
        args.push_back(RefArg(bytes));
        const CallResult packed = writer.Call(u"Pack", std::move(args));
        ASSERT_EQ(packed.hr, S_OK) << name << " " << packed.description;
        EXPECT_EQ(packed.value.vt, VT_DISPATCH);
        EXPECT_EQ(fileName.vt, VT_EMPTY);
        EXPECT_EQ(bytes.vt, VT_EMPTY);
    }
    CallResult saved = writer.Call(u"SaveToMemory");
    ASSERT_EQ(saved.hr, S_OK);
    ASSERT_EQ(saved.value.vt, VT_ARRAY | VT_UI1);

    ComPtr<IDispatch> reloaded = CreateByProgId(u"Corvane.LHAArchive");
    ScriptObject again(reloaded.Get());
    args.clear();
    // The array from SaveToMemory goes straight back in by reference, so saved has to outlive this
    // call.
    args.push_back(RefArg(saved.value));
    ASSERT_EQ(again.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    // Saved headers carry each whole name.
    EXPECT_EQ(ListAndUnpackByName(reloaded.Get()), members);
    const CallResult method = ScriptObject(ObjectOf(again.Get(u"File",
                                                              [] {
                                                                  std::vector<Variant> a;
                                                                  a.push_back(I4Arg(1));
                                                                  return a;
                                                              }())))
                                  .Get(u"PackMethod");
    // Either method is accepted: -lh5- is compressed and -lh0- is stored unchanged, and the test
    // does not fix which one the packer picks for this member.
    EXPECT_TRUE(Text(method.value.bstrVal) == "-lh5-" || Text(method.value.bstrVal) == "-lh0-");
}

TEST_F(ModuleClientTest, ErrorObjectsAndMemoryAreShared) {
    ComPtr<IDispatch> object = CreateByProgId(u"Corvane.LHAArchive.1");
    ComPtr<ILHAArchive> archive;
    ASSERT_EQ(object->QueryInterface(IID_ILHAArchive, reinterpret_cast<void**>(&archive)), S_OK);
    Variant name = TextArg(u"x");
    Variant result;
    ASSERT_EQ(archive->get_FindFile(&name, &result), E_FAIL);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the calling thread and clears its slot, so it has to
    // follow the failing call directly and on the same thread.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);  // posted by the module, seen by the client
    BSTR text = nullptr;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(Text(text), "File not found in archive");
    SysFreeString(text);
    Variant lastError;
    ASSERT_EQ(archive->get_LastError(&lastError), S_OK);
    EXPECT_EQ(lastError.vt, VT_BSTR);
    EXPECT_EQ(VariantClear(&lastError), S_OK);  // the module's string, freed here
}

TEST_F(ModuleClientTest, UnloadsWhenUnusedAndLoadsAgain) {
    // Declared outside the block so that it outlives both the archive and the module.
    ComPtr<ITypeInfo> keptInfo;
    {
        ComPtr<IDispatch> archive = CreateByProgId(u"Corvane.LHAArchive");
        ASSERT_EQ(archive->GetTypeInfo(0, 0x409, &keptInfo), S_OK);
        auto canUnload = reinterpret_cast<Entry>(GetProcAddress(module, "DllCanUnloadNow"));
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    // The archive is gone but keptInfo is still held, so S_OK also shows that type information
    // does not count as a use of the module.
    EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
    CoFreeUnusedLibraries();  // gives back what CoCreateInstance opened
    CoFreeLibrary(module);
    module = nullptr;
    // RTLD_NOLOAD yields a handle only if the library is already loaded and does not load it, so
    // null shows that the last use was given back.
    EXPECT_EQ(dlopen(CORVANE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";

    // Type information a client kept is the platform's and still answers.
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(keptInfo->GetDocumentation(3, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "Count");
    EXPECT_EQ(Text(doc), "Number of files");
    SysFreeString(name);
    SysFreeString(doc);
    keptInfo = nullptr;

    // DllRegisterServer is not called again; the identifier is found through the registration made
    // in SetUp.
    module = Open();
    ASSERT_NE(module, nullptr);
    ComPtr<IDispatch> again = CreateByProgId(u"Corvane.LHAArchive");
    ASSERT_TRUE(again);
    CallResult count = ScriptObject(again.Get()).Get(u"Count");
    EXPECT_EQ(count.hr, S_OK);
    EXPECT_EQ(count.value.lVal, 0);
}

TEST_F(ModuleClientTest, ThreadsThatUsedTheEngineNeitherKeepNorBreakTheUnload) {
    std::mutex lock;
    std::condition_variable changed;
    bool used = false, unloaded = false;
    int members = -1;
    std::thread worker([&] {
        {
            // The inner block releases the archive and its results before the main thread is told
            // to go on, otherwise DllCanUnloadNow would still see a live object.
            ComPtr<IDispatch> archive = CreateByProgId(u"Corvane.LHAArchive");
            std::vector<Variant> args;
            args.push_back(BytesArg(ReadFileBytes(CorpusPath("jlha-1/lh5_h1.lzh"))));
            ScriptObject script(archive.Get());
            // The result is not checked here; a failed load shows up as a member count other than
            // 8 in the main thread.
            script.Call(u"LoadFromMemory", std::move(args));
            members = static_cast<int>(ListAndUnpackByName(archive.Get()).size());
        }
        std::unique_lock held(lock);
        used = true;
        changed.notify_all();
        // Waiting gives up the lock, which lets the main thread set the flag. The predicate covers
        // a notification sent before the wait began.
        changed.wait(held, [&] { return unloaded; });  // still alive while the module goes
    });
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return used; });
    }
    // Reading without the lock is sound: the worker wrote the count before it set used under the
    // mutex, and this thread has seen used under the same mutex.
    EXPECT_EQ(members, 8);
    // From here to the join the checks are EXPECT. An ASSERT would return while the worker is
    // still joinable, and destroying such a thread ends the process.
    EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
    CoFreeUnusedLibraries();
    CoFreeLibrary(module);
    module = nullptr;
    EXPECT_EQ(dlopen(CORVANE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "kept loaded";
    {
        std::lock_guard held(lock);
        unloaded = true;
    }
    changed.notify_all();
    worker.join();  // its end must not call into the unloaded module

    module = Open();
    ASSERT_NE(module, nullptr);
    ComPtr<IDispatch> again = CreateByProgId(u"Corvane.LHAArchive");
    std::vector<Variant> args;
    args.push_back(BytesArg(ReadFileBytes(CorpusPath("jlha-1/lh5_h1.lzh"))));
    ScriptObject script(again.Get());
    ASSERT_EQ(script.Call(u"LoadFromMemory", std::move(args)).hr, S_OK);
    EXPECT_EQ(ListAndUnpackByName(again.Get()).size(), 8U);
}

// Collects standard output and appends the raw wait status on failure. That status holds the exit
// code in its high byte, so a probe that prints 0x800401F3 and exits with 1 gives 1 * 256, read as
// "0x800401F3\nexit 256". A silent success gives an empty string.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    return output + (status == 0 ? "" : "exit " + std::to_string(status));
}

TEST(ModuleFileTest, ExportsOnlyItsFourEntryPoints) {
    // nm sorts by name and awk keeps the third column, so the expected list is alphabetical and
    // one extra export breaks the match.
    const std::string symbols =
        RunCommand(std::string("nm -D --defined-only ") + CORVANE_MODULE + " | awk '{print $3}'");
    EXPECT_EQ(symbols,
              "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
}

TEST(RegistrationTest, LastsBeyondTheProcess) {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char folder[] = "/tmp/corvane-registry-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The sub folder does not exist yet, so registering has to create it.
    const std::string registry = std::string(folder) + "/sub/registry";
    // The assignment in front of the command sets the variable for that probe process alone.
    const std::string probe = "CORVANE_REGISTRY=" + registry + " " + CORVANE_PROBE + " ";
    const std::string archive = CorpusPath("jlha-1/lh5_h1.lzh");

    EXPECT_EQ(RunCommand(probe + "count " + archive), "0x800401F3\nexit 256");  // not registered
    EXPECT_EQ(RunCommand(probe + "register " + CORVANE_MODULE), "");
    // The process that registered has ended, so the answer can only come from the file.
    EXPECT_EQ(RunCommand(probe + "count " + archive), "8\n");  // a later process finds it
    std::ifstream file(registry);
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(first, "CORVANE REGISTRY 1");
    EXPECT_EQ(RunCommand(probe + "unregister " + CORVANE_MODULE), "");
    EXPECT_EQ(RunCommand(probe + "count " + archive), "0x800401F3\nexit 256");
    EXPECT_EQ(std::system(("rm -rf " + std::string(folder)).c_str()), 0);
}

TEST(RegistrationTest, DamagedRegistryFilesReadAsEmpty) {
    char folder[] = "/tmp/corvane-registry-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string registry = std::string(folder) + "/registry";
    const std::string probe = "CORVANE_REGISTRY=" + registry + " " + CORVANE_PROBE + " ";
    const std::string archive = CorpusPath("jlha-1/lh5_h1.lzh");
    // Three kinds of damage: binary noise, well-formed records without the header line, and a
    // header followed by malformed records, among them a value before any key and a last line
    // ending in a lone backslash. The first needs its length spelled out, 3 + 7 + 4 = 14 bytes,
    // because it starts with a zero byte that would otherwise end the string at once.
    const std::string contents[] = {
        std::string("\0\xFF\x01garbage\n\n\t\t", 14),
        "K\tcorvane.lhaarchive\\clsid\nV\t\t{BFB2BD82-46C8-4449-97A4-2834028EE996}\n",  // no header
        "CORVANE REGISTRY 1\nV\torphan\tvalue\nK\t\nK\t\\\\\nV\tname\nK\ta\\",
    };
    for (const std::string& content : contents) {
        // The temporary stream truncates the file and closes at the end of the statement, so the
        // bytes are written before the probe starts.
        std::ofstream(registry, std::ios::binary) << content;
        EXPECT_EQ(RunCommand(probe + "count " + archive), "0x800401F3\nexit 256");
    }
    // The last damaged content is still in place, so this also shows that registering recovers
    // from it.
    EXPECT_EQ(RunCommand(probe + "register " + CORVANE_MODULE), "");
    EXPECT_EQ(RunCommand(probe + "count " + archive), "8\n");
    // The file was replaced whole; no temporary file is left beside it.
    EXPECT_EQ(RunCommand("ls " + std::string(folder)), "registry\nregistry.lock\n");
    EXPECT_EQ(std::system(("rm -rf " + std::string(folder)).c_str()), 0);
}

}  // namespace
}  // namespace corvane::test
