// Trees packed by corvane c and extracted by the other LHA tools on Debian (black-box
// peers): every peer gives back the same paths and bytes, and the times, modes and links
// where it restores them at all. Then a, u and d on archives jlha wrote at every header
// level and on the corpus's archives: what every peer read before, it reads after.
#include <gtest/gtest.h>

#include <functional>

#include "write_fixture.h"

namespace corvane {
namespace {

using namespace test;

// One peer's extraction, run in the folder it extracts to, and what it restores besides
// paths and bytes (as each of them does with an archive LHa for UNIX wrote).
struct Peer {
    const char* name;
    const char* extract;  // %s: the archive's path
    bool fileTimes, folderTimes, modes, links, utf8Names;
};

constexpr Peer kPeers[] = {
    {"lhasa", "lhasa xq %s", true, true, true, true, true},
    {"bsdtar", "bsdtar -xf %s", true, true, true, true, true},
    {"7zz", "7zz x -y %s", true, false, false, false, true},
    // unar reads the UTF-8 bytes of these names as Latin-1.
    {"unar", "unar -q -D %s", true, false, false, false, false},
    {"jlha", "jlha xq %s", false, false, false, false, false},
};

// A tree made below root; the options c is run with.
struct TreeCase {
    const char* name;
    const char* options;
    std::function<void(WriteFixture&, const fs::path&)> make;
    bool utf8Names = false;
    // lhasa makes links last, after it has set their folders' times.
    bool folderTimes = true;
};

class TreePeersTest : public WriteFixture {
  public:
    void Make(const std::string& relative, const std::string& content, unsigned mode = 0644,
              int64_t date = 1262304000) {
        File(relative, content);
        chmod((scratch.Path() / relative).c_str(), mode);
        Date(relative, date);
    }
    // What the peer should give back of expected, leaving out what it does not restore.
    static TreeSnapshot AsPeerRestores(TreeSnapshot tree, const Peer& peer) {
        for (auto it = tree.begin(); it != tree.end();) {
            PathFacts& facts = it->second;
            if (facts.type == 'l' && !peer.links) {
                it = tree.erase(it);
                continue;
            }
            if (facts.type == 'l' || (facts.type == 'd' ? !peer.folderTimes : !peer.fileTimes))
                facts.modified = 0;
            if (facts.type == 'l' || !peer.modes) facts.mode = 0;
            ++it;
        }
        return tree;
    }
    // The peer's tree, mended the same way: a link it cannot make it leaves as a folder
    // or a file named "link|target", which is no path of the tree.
    static TreeSnapshot Extracted(const fs::path& root, const Peer& peer) {
        TreeSnapshot tree = SnapshotOf(root);
        std::erase_if(tree, [&](const auto& item) {
            return !peer.links && item.first.find('|') != std::string::npos;
        });
        return AsPeerRestores(tree, peer);
    }
    // Extracts archive with every installed peer and compares with the tree at source.
    void ExpectEveryPeerGivesBack(const std::string& archive, const fs::path& source,
                                  const std::string& label, bool utf8Names, bool folderTimes) {
        const TreeSnapshot original = SnapshotOf(source);
        for (const Peer& peer : kPeers) {
            if (!HavePeer(peer.name)) {
                if (PeersRequired()) ADD_FAILURE() << peer.name << " is required";
                continue;
            }
            if (utf8Names && !peer.utf8Names) continue;
            Peer restores = peer;
            restores.folderTimes = peer.folderTimes && folderTimes;
            const fs::path out = scratch.Path() / (std::string("out-") + peer.name);
            fs::remove_all(out);
            fs::create_directories(out);
            char command[512];
            std::snprintf(command, sizeof command, peer.extract,
                          ("'" + (scratch.Path() / archive).string() + "'").c_str());
            const ToolResult run = Shell("cd '" + out.string() + "' && " + command);
            EXPECT_EQ(run.exitCode, 0) << label << ", " << peer.name << ": " << run.err;
            TreeSnapshot expected;
            for (const auto& [path, facts] : original)
                expected.emplace(source.filename().string() + "/" + path, facts);
            expected.emplace(source.filename().string(), FactsOf(source));
            const TreeSnapshot got = Extracted(out, restores);
            const TreeSnapshot want = AsPeerRestores(expected, restores);
            for (const auto& [path, facts] : got)
                EXPECT_TRUE(want.count(path)) << label << ", " << peer.name << ": extra " << path;
            size_t shown = 0;
            for (const auto& [path, facts] : want) {
                const auto found = got.find(path);
                if (found == got.end()) {
                    if (shown++ < 5) ADD_FAILURE() << label << ", " << peer.name << ": no " << path;
                } else if (!(found->second == facts) && shown++ < 5) {
                    ADD_FAILURE() << label << ", " << peer.name << ": " << path << " differs: type "
                                  << found->second.type << "/" << facts.type << ", time "
                                  << found->second.modified << "/" << facts.modified << ", mode "
                                  << std::oct << found->second.mode << "/" << facts.mode << std::dec
                                  << ", " << found->second.contents.size() << "/"
                                  << facts.contents.size() << " bytes";
                }
            }
            fs::remove_all(out);
        }
    }
};

TEST_F(TreePeersTest, EveryPeerExtractsTheTreesCorvaneWrites) {
    const TreeCase cases[] = {
        {"nested", "",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/top.txt", "top\n");
             t.Make("tree/a/b/c/d/deep.txt", std::string(70000, 'd') + "end");
             t.Make("tree/a/side.bin", std::string("\0\1\2\3", 4));
             t.Make("tree/a/b/mid.txt", "");
         }},
        {"nested, level 1", "--level 1",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/top.txt", "top\n");
             t.Make("tree/a/b/deep.txt", std::string(9000, 'e'));
         }},
        {"nested, level 0", "--level 0",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/top.txt", "top\n");
             t.Make("tree/a/b/deep.txt", std::string(9000, 'e'));
         }},
        {"empty folders", "",
         [](WriteFixture& f, const fs::path& root) {
             auto& t = static_cast<TreePeersTest&>(f);
             fs::create_directories(root / "tree/empty");
             fs::create_directories(root / "tree/outer/inner");
             t.Make("tree/file.txt", "f");
         }},
        {"links", "",
         [](WriteFixture& f, const fs::path& root) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/dir/target.txt", "target");
             fs::create_symlink("dir/target.txt", root / "tree/to-file");
             fs::create_symlink("dir", root / "tree/to-folder");
             fs::create_symlink("../nowhere", root / "tree/dangling");
         },
         false, false},
        {"modes", "",
         [](WriteFixture& f, const fs::path& root) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/run.sh", "#!/bin/sh\n", 0755);
             t.Make("tree/read-only.txt", "r", 0444);
             t.Make("tree/private/secret.txt", "s", 0700);
             chmod((root / "tree/private").c_str(), 0700);
         }},
        {"old dates", "",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/1985.txt", "85", 0644, 489060000);
             t.Make("tree/1999.txt", "99", 0644, 946684798);
             t.Make("tree/odd-second.txt", "odd", 0644, 1234567891);
         }},
        {"UTF-8 names", "--codepage 65001",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             t.Make("tree/café/naïve.txt", "latin");
             t.Make("tree/日本語/ファイル.txt", "japanese");
         },
         true},
        {"10,000 small files", "-q",
         [](WriteFixture& f, const fs::path&) {
             auto& t = static_cast<TreePeersTest&>(f);
             for (int i = 0; i < 10000; ++i) {
                 const std::string n = std::to_string(i);
                 t.Make("tree/d" + std::to_string(i / 500) + "/f" + n + ".txt", "file " + n + "\n");
             }
         }},
    };
    for (const TreeCase& c : cases) {
        fs::remove_all(scratch.Path() / "tree");
        c.make(*this, scratch.Path());
        // The folders' times last: making what they hold changed them.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.Path() / "tree"))
            if (entry.is_directory() && !entry.is_symlink())
                Date(entry.path().lexically_relative(scratch.Path()).string(), 1300000000);
        Date("tree", 1300000000);
        const ToolResult run = Corvane(std::string("c ") + c.options + " t.lzh tree");
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        ExpectEveryPeerGivesBack("t.lzh", scratch.Path() / "tree", c.name, c.utf8Names,
                                 c.folderTimes);
    }
}

// What every installed peer says of an archive: whether its test or listing of it passed.
std::vector<std::string> PeersAccepting(WriteFixture& f, const std::string& archive) {
    const struct {
        const char* name;
        const char* command;
    } checks[] = {
        {"lhasa", "lhasa t %s"}, {"bsdtar", "bsdtar -tf %s"}, {"7zz", "7zz t %s"},
        {"lsar", "lsar -t %s"},  {"jlha", "jlha t %s"},
    };
    std::vector<std::string> accepting;
    for (const auto& check : checks) {
        if (!HavePeer(check.name)) continue;
        char command[512];
        std::snprintf(command, sizeof command, check.command, ("'" + archive + "'").c_str());
        const ToolResult run = f.Shell(command);
        // jlha reports damage on stdout and exits 0.
        if (run.exitCode == 0 && run.out.find("rror") == std::string::npos)
            accepting.push_back(check.name);
    }
    return accepting;
}

// The paths (ASCII letters in lower case) and bytes lhasa extracts; false when its
// extraction fails (lhasa stops at a member it takes for unsafe, such as a file below a
// link). The case is folded because the component reads an all-capitals name (as MS-DOS
// wrote names) in lower case, as lhasa extracts it for MS-DOS archives, and saving writes
// the name as the component gives it.
bool LhasaFiles(WriteFixture& f, const fs::path& scratch, const std::string& archive,
                TreeSnapshot& files) {
    const fs::path out = scratch / "lhasa-files";
    fs::remove_all(out);
    fs::create_directories(out);
    const bool extracted =
        f.Shell("cd '" + out.string() + "' && lhasa xq '" + archive + "'").exitCode == 0;
    files.clear();
    for (const auto& [path, facts] : SnapshotOf(out)) {
        std::string folded = path;
        for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        PathFacts kept = facts;
        kept.modified = kept.mode = 0;
        files.emplace(folded, kept);
    }
    fs::remove_all(out);
    return extracted;
}

TreeSnapshot LhasaFiles(WriteFixture& f, const fs::path& scratch, const std::string& archive) {
    TreeSnapshot files;
    EXPECT_TRUE(LhasaFiles(f, scratch, archive, files)) << archive;
    return files;
}

TEST_F(TreePeersTest, AddUpdateAndDeleteOnArchivesOfEveryLevelThatJlhaWrites) {
    CORVANE_NEED_PEER("jlha");
    CORVANE_NEED_PEER("lhasa");
    Make("tree/keep.txt", std::string(4000, 'k'));
    Make("tree/sub/gone.txt", "to be deleted");
    Make("tree/sub/newer.txt", "before", 0644, 1262304000);
    Make("added.txt", "added");
    for (const char* level : {"0", "1", "2"}) {
        for (const char* method : {"5", "6", "7"}) {
            const std::string label = std::string("level ") + level + ", -lh" + method + "-";
            fs::remove(scratch.Path() / "j.lzh");
            ASSERT_EQ(Shell(std::string("jlha cq") + level + "o" + method + " j.lzh tree").exitCode,
                      0)
                << label;
            const std::string archive = (scratch.Path() / "j.lzh").string();
            const std::vector<std::string> before = PeersAccepting(*this, archive);
            TreeSnapshot expected = LhasaFiles(*this, scratch.Path(), archive);
            ASSERT_FALSE(expected.empty()) << label;

            ToolResult run = Corvane("a j.lzh added.txt");
            EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err;
            expected.emplace("added.txt", PathFacts{'f', "added", 0, 0});
            run = Corvane("d j.lzh tree/sub/gone.txt");
            EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err;
            expected.erase("tree/sub/gone.txt");
            Make("tree/sub/newer.txt", "after", 0644, 1600000000);
            run = Corvane("u j.lzh tree/sub/newer.txt");
            EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err;
            expected["tree/sub/newer.txt"].contents = "after";
            Make("tree/sub/newer.txt", "before", 0644, 1262304000);

            EXPECT_EQ(LhasaFiles(*this, scratch.Path(), archive), expected) << label;
            const std::vector<std::string> after = PeersAccepting(*this, archive);
            for (const std::string& peer : before)
                EXPECT_NE(std::find(after.begin(), after.end(), peer), after.end())
                    << label << ": " << peer << " read it before, not after";
        }
    }
}

TEST_F(TreePeersTest, AddAndDeleteOnCorpusArchivesKeepWhatEveryPeerRead) {
    CORVANE_NEED_PEER("lhasa");
    Make("added.txt", "added by corvane a");
    size_t checked = 0;
    for (const std::string& relative : CorpusFiles()) {
        if (relative.size() < 4 || relative.substr(relative.size() - 4) != ".lzh") continue;
        const std::string archive = (scratch.Path() / "c.lzh").string();
        scratch.Write("c.lzh", ReadFileBytes(CorpusPath(relative)));
        const std::vector<std::string> before = PeersAccepting(*this, archive);
        TreeSnapshot expected;
        if (std::find(before.begin(), before.end(), "lhasa") == before.end() ||
            !LhasaFiles(*this, scratch.Path(), archive, expected) || expected.empty())
            continue;
        const ToolResult added = Corvane("a c.lzh added.txt");
        if (added.exitCode != 0) {
            // Only an archive the tool will not rewrite (a program before it) may refuse.
            EXPECT_NE(added.err.find("does not start at the file's first byte"), std::string::npos)
                << relative << ": " << added.err;
            continue;
        }
        ++checked;
        expected.emplace("added.txt", PathFacts{'f', "added by corvane a", 0, 0});
        EXPECT_EQ(LhasaFiles(*this, scratch.Path(), archive), expected) << relative;
        const std::vector<std::string> after = PeersAccepting(*this, archive);
        for (const std::string& peer : before)
            EXPECT_NE(std::find(after.begin(), after.end(), peer), after.end())
                << relative << ": " << peer << " read it before, not after";
        const ToolResult deleted = Corvane("d c.lzh added.txt");
        EXPECT_EQ(deleted.exitCode, 0) << relative << ": " << deleted.err;
        expected.erase("added.txt");
        EXPECT_EQ(LhasaFiles(*this, scratch.Path(), archive), expected) << relative;
    }
    EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace corvane
