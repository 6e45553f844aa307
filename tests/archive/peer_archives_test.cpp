// Archives that Debian's jlha writes at test time, read back through the objects.
//
// With its 'y' option jlha stores names in Shift-JIS, the encoding of most LHA archives,
// and it writes OS id 0 (generic rules). The kanji 表 is 0x95 0x5C and the katakana ア is
// 0x83 0x41: their second bytes are the bytes of '\' and 'A'. Level 0 keeps the folder in
// the name with '\' between; levels 1 and 2 put it in a directory header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "support/peers.h"
#include "support/thread_code_page.h"

namespace corvane {
namespace {

using namespace test;

struct Member {
    const char* path;  // on disk, in UTF-8
    const char* content;
};
const Member kMembers[] = {{"表/表.txt", "hello\n"}, {"アB.TXT", "abc\n"}};

// jlha's archive of kMembers at the given header level; empty if jlha failed.
Bytes JlhaArchive(const ScratchDirectory& scratch, int level) {
    std::string files;
    for (const Member& m : kMembers) {
        scratch.Write(m.path, BytesOf(m.content));
        files += std::string(" '") + m.path + "'";
    }
    const std::string archive = "level" + std::to_string(level) + ".lzh";
    // The locale tells Java that the names on disk and on the command line are UTF-8.
    const std::string command = "cd '" + scratch.Path().string() + "' && LANG=C.UTF-8 jlha c" +
                                std::to_string(level) + "y " + archive + files + " >/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return ReadFileBytes((scratch.Path() / archive).string());
}

std::vector<std::string> NamesIn(const Bytes& bytes, uint32_t codePage) {
    ThreadCodePage reading(codePage);
    std::vector<std::string> names;
    ComPtr<ILHAArchive> archive = NewArchive();
    EXPECT_EQ(Load(archive.Get(), bytes), S_OK);
    for (LONG i = 1; i <= CountOf(archive.Get()); ++i) {
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), i);
        names.push_back(NameOf(file.Get()));
        Bytes content;
        EXPECT_EQ(UnpackOf(file.Get(), content), S_OK) << names.back();
        EXPECT_EQ(content, BytesOf(kMembers[i - 1].content)) << names.back();
    }
    return names;
}

TEST(PeerArchives, ShiftJisNamesFromJlhaKeepEveryCharacter) {
    CORVANE_NEED_PEER("jlha");
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const ScratchDirectory scratch;
        const Bytes bytes = JlhaArchive(scratch, level);
        ASSERT_FALSE(bytes.empty());

        // In code page 932 the kanji keep their second byte, the one real '\' becomes
        // '/', and only the single-byte letters are folded (the name has no lower-case
        // letter of its own).
        EXPECT_EQ(NamesIn(bytes, 932), (std::vector<std::string>{"表/表.txt", "アb.txt"}));

        // In 1252 every one of those bytes is a character of its own.
        EXPECT_EQ(NamesIn(bytes, 1252), (std::vector<std::string>{"•//•/.txt", "ƒab.txt"}));
    }
}

}  // namespace
}  // namespace corvane
