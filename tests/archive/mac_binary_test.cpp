// IsMacBinary and MacBinaryDataFork on MacLHA's archives: the members whose bytes begin
// with a MacBinary header give their data fork, the bytes lhasa's `p` prints for them;
// every other member of the corpus is no MacBinary member, and its data fork is Unpack's
// result.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_fixture.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

bool IsMacBinary(ILHAFile2* file) {
    Variant v;
    EXPECT_EQ(file->get_IsMacBinary(&v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    return v.boolVal == VARIANT_TRUE;
}

Bytes DataFork(ILHAFile2* file) {
    Variant v;
    EXPECT_EQ(file->MacBinaryDataFork(&v), S_OK);
    return ArrayBytes(v);
}

ComPtr<ILHAFile2> FirstMember(const std::string& archivePath, ComPtr<ILHAArchive>& archive) {
    archive = NewArchive();
    EXPECT_EQ(Load(archive.Get(), ReadFileBytes(archivePath)), S_OK);
    ComPtr<ILHAFile> file = EntryAt(archive.Get(), 1);
    ComPtr<ILHAFile2> second;
    if (file) file->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&second));
    return second;
}

TEST(MacBinaryMembers, TheDataForkIsThePlainFile) {
    // The same text packed by MacLHA without a MacBinary header: the data fork's bytes.
    ComPtr<ILHAArchive> plainArchive;
    ComPtr<ILHAFile2> plain = FirstMember(CorpusPath("maclha_224/l1_nm_lh5.lzh"), plainArchive);
    ASSERT_TRUE(plain);
    Bytes text;
    ASSERT_EQ(UnpackOf(plain.Get(), text), S_OK);
    ASSERT_EQ(text.size(), 18092u);

    const struct {
        const char* archive;
        bool macBinary;
    } cases[] = {
        {"maclha_224/l0_lh5.lzh", false},  // level 0 carries no OS id: its stream as stored
        {"maclha_224/l1_lh5.lzh", true},
        {"maclha_224/l1_nm_lh5.lzh", false},
        {"maclha_224/l2_lh1.lzh", true},
        {"maclha_224/l2_lh5.lzh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        ComPtr<ILHAArchive> archive;
        ComPtr<ILHAFile2> file = FirstMember(CorpusPath(c.archive), archive);
        ASSERT_TRUE(file);
        EXPECT_EQ(IsMacBinary(file.Get()), c.macBinary);
        Bytes whole;
        ASSERT_EQ(UnpackOf(file.Get(), whole), S_OK);
        const Bytes fork = DataFork(file.Get());
        if (c.macBinary) {
            EXPECT_EQ(whole.size(), 18304u);  // Unpack keeps the whole stream
            EXPECT_EQ(fork, text);
        } else {
            EXPECT_EQ(fork, whole);
        }
        if (HavePeer("lhasa")) {
            // lhasa strips the header as well, and only where it stands.
            const std::string printed = CommandOutput("lhasa pq '" + CorpusPath(c.archive) + "'");
            EXPECT_EQ(Bytes(printed.begin(), printed.end()), fork);
        } else if (PeersRequired()) {
            ADD_FAILURE() << "lhasa is required";
        }
    }
}

// No other member of the corpus is taken for one, whatever its OS id.
TEST(MacBinaryMembers, NoOtherCorpusMemberIsOne) {
    size_t members = 0, macBinary = 0;
    for (const std::string& path : CorpusFiles()) {
        ComPtr<ILHAArchive> archive = NewArchive();
        if (Load(archive.Get(), ReadFileBytes(CorpusPath(path))) != S_OK) continue;
        for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
            ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
            ComPtr<ILHAFile2> second;
            ASSERT_EQ(file->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&second)), S_OK);
            Variant v;
            const HRESULT hr = second->get_IsMacBinary(&v);
            if (hr != S_OK) continue;  // a damaged member that could have been one
            ++members;
            if (v.boolVal == VARIANT_TRUE) {
                ++macBinary;
                EXPECT_NE(path.find("maclha_224/"), std::string::npos) << path;
            }
        }
    }
    EXPECT_GT(members, 100u);
    EXPECT_EQ(macBinary, 3u);
}

}  // namespace
}  // namespace corvane
