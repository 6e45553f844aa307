// Which members p, x and d work on: NAME arguments with wildcards choose every member
// they match, in archive order.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Each choice is checked through two commands: p must write the chosen originals one after
// another, and x must create those files and no others.
TEST(MemberChoice, WildcardsChooseEveryMemberTheyMatch) {
    const std::string archive = Quoted(CorpusPath("jlha-1/lh5_h2.lzh"));
    const std::string files = CorpusPath("jlha-1/files/");
    struct Case {
        const char* names;
        std::vector<const char*> chosen;  // in archive order
    };
    // The single quotes are for the shell, which would otherwise expand the patterns itself. '*'
    // also crosses '/', so '*.txt' takes sub/dir/nested.txt. In the fourth case one.bin comes
    // first although its pattern is given second, and in the last one.bin is matched twice but
    // written once.
    const Case cases[] = {
        {"'*.txt'", {"empty.txt", "text_small.txt", "text_large.txt", "sub/dir/nested.txt"}},
        {"'sub/*'", {"sub/dir/nested.txt"}},
        {"'*/NESTED.TXT'", {"sub/dir/nested.txt"}},
        {"'t?o_symbols.bin' 'one.b[a-z]n'", {"one.bin", "two_symbols.bin"}},
        {"'[er]*'", {"empty.txt", "random.bin", "runs.bin"}},
        {"'*' one.bin",
         {"empty.txt", "one.bin", "text_small.txt", "text_large.txt", "random.bin",
          "two_symbols.bin", "runs.bin", "sub/dir/nested.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        std::string expected;
        for (const char* name : c.chosen) expected += ReadAll(files + name);
        const ToolRun p = Corvane("p " + archive + " " + c.names);
        EXPECT_EQ(p.exitCode, 0) << p.err;
        // Comparing inside EXPECT_TRUE keeps a failure from printing the binary contents.
        EXPECT_TRUE(p.out == expected);

        // A new folder for each case keeps files of an earlier case out of the count.
        const ScratchDirectory scratch;
        const ToolRun x =
            Corvane("x -C " + Quoted(scratch.Path().string()) + " " + archive + " " + c.names);
        EXPECT_EQ(x.exitCode, 0) << x.err;
        size_t written = 0;
        // The iterator visits folders such as sub/dir too, and they add 0. The count rules out
        // extra files; the loop below checks the contents of the expected ones.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.Path()))
            written += entry.is_regular_file();
        EXPECT_EQ(written, c.chosen.size());
        for (const char* name : c.chosen)
            EXPECT_EQ(ReadAll((scratch.Path() / name).string()), ReadAll(files + name)) << name;
    }

    // A pattern that matches nothing is an error, and what else was chosen is still done.
    const ToolRun none = Corvane("p " + archive + " 'zz*' one.bin");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, ReadAll(files + "one.bin"));
    EXPECT_NE(none.err.find(": zz*: the pattern matches no member"), std::string::npos) << none.err;
}

TEST(MemberChoice, DeleteTakesWildcards) {
    const ScratchDirectory scratch;
    // d changes the archive in place, so it works on a copy and not on the corpus file.
    const std::string path =
        scratch.Write("a.lzh", ReadFileBytes(CorpusPath("regression/multiple.lzh")));
    const ToolRun d = Corvane("d " + Quoted(path) + " 'file2-*'");
    ASSERT_EQ(d.exitCode, 0) << d.err;
    const ToolRun list = Corvane("l --tsv " + Quoted(path));
    std::vector<std::string> names;
    for (const std::string& line : Lines(list.out))
        names.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"file1.txt", "file3.txt", "file4.txt"}));
    // Taken after the first deletion: a d that matches nothing must leave every byte of the
    // archive as it was.
    const Bytes before = ReadFileBytes(path);
    const ToolRun none = Corvane("d " + Quoted(path) + " 'x*'");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("x*: the pattern matches no member"), std::string::npos) << none.err;
    EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
}  // namespace corvane
