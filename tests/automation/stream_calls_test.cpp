// The stream members called by name, as a script calls them: the stream passed as an
// object, or as a variable (a VARIANT by reference holding it), optional arguments left
// out or named, and what a call without a stream gets back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/member_builder.h"
#include "automation/module.h"
#include "automation/object_creation.h"
#include "automation/script_client.h"
#include "support/test_streams.h"

namespace corvane::test {
namespace {

class StreamCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        ASSERT_EQ(CreateLHAArchive(IID_IDispatch, reinterpret_cast<void**>(&archive)), S_OK);
    }

    ComPtr<IDispatch> archive;
};

TEST_F(StreamCallsTest, ScriptsPackUnpackLoadAndSaveThroughStreams) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i % 97) + "\n";
    ScriptObject script(archive.Get());

    // PackFrom(name, stream): the method left out, then named.
    ComPtr<IStream> input = MemoryStreamOf(test::BytesOf(content));
    std::vector<Variant> packArgs;
    packArgs.push_back(TextArg(u"a.txt"));
    packArgs.push_back(StreamArg(input.Get()));
    CallResult packed = script.Call(u"PackFrom", std::move(packArgs));
    ASSERT_EQ(packed.hr, S_OK);
    ComPtr<IDispatch> file(ObjectOf(packed));
    EXPECT_EQ(Text(ScriptObject(file.Get()).Get(u"PackMethod").value.bstrVal), "-lh5-");

    // From a stream that only reads, in small pieces, with Method named.
    SequentialStream sequential(test::BytesOf(content), 313);
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"PackFrom"), const_cast<LPOLESTR>(u"Method")};
        DISPID ids[2] = {};
        ASSERT_EQ(archive->GetIDsOfNames(IID_NULL, names, 2, 0x409, ids), S_OK);
        std::vector<std::pair<DISPID, Variant>> named;
        named.emplace_back(ids[1], I4Arg(7));
        std::vector<Variant> positional;
        positional.push_back(TextArg(u"b.txt"));
        positional.push_back(StreamArg(&sequential));
        CallResult withMethod =
            script.Invoke(ids[0], DISPATCH_METHOD, std::move(positional), std::move(named));
        ASSERT_EQ(withMethod.hr, S_OK);
        ComPtr<IDispatch> second(ObjectOf(withMethod));
        EXPECT_EQ(Text(ScriptObject(second.Get()).Get(u"PackMethod").value.bstrVal), "-lh7-");
    }

    // UnpackTo(stream), the stream held in a variable passed by reference.
    ComPtr<IStream> output = MemoryStreamOf({});
    Variant variable = StreamArg(output.Get());
    std::vector<Variant> unpackArgs;
    unpackArgs.push_back(RefArg(variable));
    ASSERT_EQ(ScriptObject(file.Get()).Call(u"UnpackTo", std::move(unpackArgs)).hr, S_OK);
    EXPECT_EQ(StreamBytes(output.Get()), test::BytesOf(content));

    // SaveToStream, then LoadFromStream into a new archive: the same members.
    ComPtr<IStream> saved = MemoryStreamOf({});
    std::vector<Variant> saveArgs;
    saveArgs.push_back(StreamArg(saved.Get()));
    ASSERT_EQ(script.Call(u"SaveToStream", std::move(saveArgs)).hr, S_OK);
    CallResult inMemory = script.Call(u"SaveToMemory");
    ASSERT_EQ(inMemory.hr, S_OK);
    EXPECT_EQ(StreamBytes(saved.Get()), test::BytesOf(inMemory.value));

    ComPtr<IDispatch> loaded;
    ASSERT_EQ(CreateLHAArchive(IID_IDispatch, reinterpret_cast<void**>(&loaded)), S_OK);
    saved->Seek({0}, STREAM_SEEK_SET, nullptr);
    std::vector<Variant> loadArgs;
    loadArgs.push_back(StreamArg(saved.Get()));
    ASSERT_EQ(ScriptObject(loaded.Get()).Call(u"LoadFromStream", std::move(loadArgs)).hr, S_OK);
    EXPECT_EQ(ScriptObject(loaded.Get()).Get(u"Count").value.lVal, 2);
    std::vector<Variant> index;
    index.push_back(I4Arg(2));
    CallResult member = ScriptObject(loaded.Get()).Get(u"File", std::move(index));
    ASSERT_EQ(member.hr, S_OK);
    CallResult bytes = ScriptObject(ObjectOf(member)).Call(u"Unpack");
    ASSERT_EQ(bytes.hr, S_OK);
    EXPECT_EQ(test::BytesOf(bytes.value), test::BytesOf(content));
}

// A call with something that is no stream fails as an exception naming what it needed.
TEST_F(StreamCallsTest, ACallWithoutAStreamSaysWhatItNeeds) {
    const struct {
        const char16_t* member;
        const char* says;
    } cases[] = {
        {u"LoadFromStream", "LoadFromStream needs a seekable stream (IStream)"},
        {u"SaveToStream", "SaveToStream needs a stream (ISequentialStream) to write to"},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args;
        args.push_back(TextArg(u"not a stream"));
        CallResult result = ScriptObject(archive.Get()).Call(c.member, std::move(args));
        EXPECT_EQ(result.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(result.scode, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(result.description, c.says);
    }
}

}  // namespace
}  // namespace corvane::test
