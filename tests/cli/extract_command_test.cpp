// corvane x: the files, folders and links it makes against what lhasa makes for the same
// archives (modes, owners and times included), and the rules that keep a hostile archive
// (or a hostile folder) from writing elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Entry {
    bool folder;
    std::string bytes;  // a file's contents
};

// Everything below root by relative path, links not followed; links counts the symbolic
// links met, which are not in the result.
std::map<std::string, Entry> Snapshot(const fs::path& root, int& links) {
    std::map<std::string, Entry> tree;
    links = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) {
            ++links;
            continue;
        }
        tree[entry.path().lexically_relative(root).string()] = {
            entry.is_directory(),
            entry.is_directory() ? std::string() : ReadAll(entry.path().string())};
    }
    return tree;
}

std::map<std::string, Entry> Snapshot(const fs::path& root) {
    int links = 0;
    std::map<std::string, Entry> tree = Snapshot(root, links);
    EXPECT_EQ(links, 0) << root;
    return tree;
}

// What x made of a member: its kind, contents (a link: its target), mode, owner and time.
struct Made {
    char kind;  // 'f' file, 'd' folder, 'l' link
    std::string contents;
    unsigned mode;
    unsigned user, group;
    long long time;
    bool operator==(const Made&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Made& m) {
    return out << m.kind << " mode " << std::oct << m.mode << std::dec << " owner " << m.user << ":"
               << m.group << " time " << m.time << " " << m.contents.size() << " bytes";
}

// Everything below root by relative path (lower case: the component lower-cases MS-DOS
// names, lhasa keeps some in upper case), links not followed.
std::map<std::string, Made> Tree(const fs::path& root) {
    std::map<std::string, Made> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0) << entry.path();
        std::string path = entry.path().lexically_relative(root).string();
        for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Made made{'f', {}, static_cast<unsigned>(status.st_mode & 07777), status.st_uid,
                  status.st_gid, static_cast<long long>(status.st_mtime)};
        if (S_ISLNK(status.st_mode)) {
            made.kind = 'l';
            made.contents = fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            made.kind = 'd';
        } else {
            made.contents = ReadAll(entry.path().string());
        }
        tree[path] = made;
    }
    return tree;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Extract(const std::string& options, const fs::path& folder, const std::string& archive,
                    ToolRun& run) {
    run = Corvane("x " + options + " -C " + Quoted(folder.string()) + " " + Quoted(archive));
    return run.err;
}

// The modification time as l --tsv shows dates, taken as UTC.
std::string ModifiedAt(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    std::tm t{};
    gmtime_r(&status.st_mtime, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

// The members (lower case) that lhasa v shows with no Unix mode: a system's name in
// brackets in place of one ("[MS-DOS]"); lhasa gives their files mode 0600.
std::set<std::string> MembersWithoutMode(const std::string& archive) {
    std::set<std::string> names;
    // lhasa v: "[OS] PACKED SIZE RATIO METHOD CRC STAMP NAME" for such a member, the stamp
    // 12 characters (blank when the date fields form no date).
    for (const std::string& line : Lines(CommandOutput("lhasa v " + Quoted(archive)))) {
        if (line.empty() || line[0] != '[') continue;
        std::vector<size_t> starts;
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) starts.push_back(i);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            const std::string word = line.substr(starts[k], 5);
            if (word.size() != 5 || word[0] != '-' || word[4] != '-' ||
                (starts[k] + 5 < line.size() && line[starts[k] + 5] != ' '))
                continue;
            std::string path = line.substr(std::min(line.size(), starts[k + 1] + 18));
            for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            while (!path.empty() && path.back() == '/') path.pop_back();
            names.insert(path);
            break;
        }
    }
    return names;
}

// Every archive that lhasa extracts, in UTC and in Tokyo: what corvane makes is what
// lhasa makes, path for path (without case), byte for byte, with the same modes, owners
// and times (this runs as the superuser, whom both give the stored owners; a link is
// compared by its target: lhasa gives links neither owner nor time). A member with no
// stored mode gets what a new file gets (0666 or 0777 less the umask), where lhasa gives
// files 0600. A MacLHA member
// that a MacBinary header leads is its data fork, for both. What corvane leaves out it
// has said why: a member that `t` reports too (a method the component does not
// unpack), or a later member refused a path through (or the place of) a link an earlier
// one made.
// Left out here: regression/dotdot.lzh, whose '..' components lhasa resolves
// differently (tested below), and lha_unix114i/h0_subdir.lzh, of which lhasa lists
// nothing (its level-0 folder headers have empty names).
TEST(ExtractCommand, CorpusArchivesExtractAsLhasaExtractsThem) {
    CORVANE_NEED_PEER("lhasa");
    int compared = 0, whole = 0, links = 0, modes = 0, times = 0;
    const long long now = static_cast<long long>(std::time(nullptr));
    const unsigned umask = ::umask(022);
    ::umask(umask);
    for (const std::string& name : CorpusFiles()) {
        if (name.rfind("jlha-1/files/", 0) == 0 || name == "README.md" ||
            name == "regression/dotdot.lzh" || name == "lha_unix114i/h0_subdir.lzh")
            continue;
        const std::string archive = CorpusPath(name);
        const std::set<std::string> modeless = MembersWithoutMode(archive);
        for (const char* zone : {"UTC", "Asia/Tokyo"}) {
            SCOPED_TRACE(name + " in " + zone);
            const std::string tz = std::string("TZ=") + zone + " ";
            const ScratchDirectory scratch;
            const fs::path theirs = scratch.Path() / "lhasa", ours = scratch.Path() / "corvane";
            fs::create_directories(theirs);
            if (std::system(("cd " + Quoted(theirs.string()) + " && " + tz + "lhasa x " +
                             Quoted(archive) + " >/dev/null 2>&1")
                                .c_str()) != 0)
                break;  // not an archive lhasa reads
            ++compared;
            const ToolRun x = RunCaptured(tz + CORVANE_TOOL + " x -C " + Quoted(ours.string()) +
                                          " " + Quoted(archive));
            const ToolRun t = Corvane("t " + Quoted(archive));

            const auto expected = Tree(theirs);
            const auto written = Tree(ours);
            for (const auto& [path, made] : written) {
                const auto it = expected.find(path);
                ASSERT_NE(it, expected.end()) << path;
                Made want = it->second;
                // A link, then a file of its name: lhasa puts the file in the link's place,
                // corvane refuses to replace a link with a file.
                if (made.kind == 'l' && want.kind == 'f' &&
                    x.err.find("'" + path + "' is a symbolic link; not replaced") != x.err.npos)
                    continue;
                if (made.kind == 'l') {
                    EXPECT_EQ(made.kind, want.kind) << path;
                    EXPECT_EQ(made.contents, want.contents) << path;
                    ++links;
                    continue;
                }
                // A stamp that forms no date leaves the time of writing, for both.
                if (std::abs(made.time - now) < 600 && std::abs(want.time - now) < 600)
                    want.time = made.time;
                if (made.kind == 'f' && modeless.count(path) != 0) {
                    EXPECT_EQ(want.mode, 0600u) << path;
                    want.mode = 0666 & ~umask;
                }
                EXPECT_EQ(made, want) << path;
                modes += made.mode != 0644 && made.mode != 0755;
                ++times;
            }
            for (const std::string& line : Lines(x.err)) {
                const bool explained =
                    line.find("unsafe parts of the path dropped") != line.npos ||
                    line.find("is a symbolic link; not followed") != line.npos ||
                    line.find("is a symbolic link; not replaced") != line.npos ||
                    t.err.find(line + "\n") != std::string::npos;
                EXPECT_TRUE(explained) << line;
            }
            if (x.exitCode == 0) {
                EXPECT_EQ(written.size(), expected.size());
                ++whole;
            } else {
                EXPECT_EQ(x.exitCode, 1);
                EXPECT_NE(x.err.find(": " + archive + ": "), std::string::npos) << x.err;
            }
        }
    }
    EXPECT_GT(compared, 180);
    EXPECT_GT(whole, 160);
    EXPECT_GT(links, 10);
    EXPECT_GT(modes, 20);
    EXPECT_GT(times, 500);
}

// The self-extracting files list what lhasa lists for them (their extraction is in the
// test above).
TEST(ExtractCommand, SelfExtractingFilesListAsLhasaListsThem) {
    CORVANE_NEED_PEER("lhasa");
    for (const char* name : {"lh2_222/sfx.exe", "lha213/sfx.exe", "lharc113/sfx.com",
                             "lharc_atari_313a/sfx.tos", "larc333/sfx.com"}) {
        const std::string archive = CorpusPath(name);
        // lhasa v: "... PACKED SIZE RATIO METHOD CRC STAMP(3) NAME" per member.
        std::vector<std::string> expected;
        for (const std::string& line : Lines(CommandOutput("lhasa v " + Quoted(archive)))) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            for (size_t i = 3; i + 5 < w.size(); ++i)
                if (w[i].size() == 5 && w[i][0] == '-' && w[i][4] == '-')
                    expected.push_back(w[i] + "\t" + w[i - 3] + "\t" + w[i - 2] + "\t" + w.back());
        }
        ASSERT_FALSE(expected.empty()) << name;
        const ToolRun run = Corvane("l --tsv " + Quoted(archive));
        ASSERT_EQ(run.exitCode, 0) << name << run.err;
        std::vector<std::string> listed;
        for (const std::string& line : Lines(run.out)) {
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
            ASSERT_EQ(f.size(), 6u) << line;
            listed.push_back(f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[5]);
        }
        EXPECT_EQ(listed, expected) << name;
        EXPECT_EQ(Corvane("t " + Quoted(archive)).exitCode, 0) << name;
    }
}

// An archive 36,352 bytes into a Windows stub (where an Explzh stub puts it), behind a
// decoy method id, reads as the archive itself.
TEST(ExtractCommand, AnArchiveFarIntoAStubIsFound) {
    const Bytes archive = ReadFileBytes(CorpusPath("lha213/subdir.lzh"));
    Bytes file(36352, 0);
    const std::string stub = "MZ\x90\0 This program cannot be run in DOS mode. -lh5- ";
    std::copy(stub.begin(), stub.end(), file.begin());
    file.insert(file.end(), archive.begin(), archive.end());
    const ScratchDirectory scratch;
    const std::string path = scratch.Write("setup.exe", file);
    const std::string plain = CorpusPath("lha213/subdir.lzh");
    const ToolRun run = Corvane("l --tsv " + Quoted(path));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Corvane("l --tsv " + Quoted(plain)).out);

    ToolRun x;
    Extract("", scratch.Path() / "out", path, x);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    ToolRun y;
    Extract("", scratch.Path() / "plain", plain, y);
    EXPECT_EQ(Snapshot(scratch.Path() / "out").size(), Snapshot(scratch.Path() / "plain").size());
    EXPECT_FALSE(Snapshot(scratch.Path() / "out").empty());
}

TEST(ExtractCommand, UnsafePathsAreCutBackInsideTheFolder) {
    const ScratchDirectory scratch;
    const fs::path out = scratch.Path() / "deep" / "out";
    fs::create_directories(out);
    const std::string dotdot = CorpusPath("regression/dotdot.lzh");
    const std::string abspath = CorpusPath("regression/abspath.lzh");
    ToolRun run;
    Extract("", out, dotdot, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "corvane: " + dotdot +
                           ": ../evil1.txt: unsafe parts of the path dropped; written as "
                           "'evil1.txt'\n"
                           "corvane: " +
                           dotdot +
                           ": foo/../../evil2.txt: unsafe parts of the path dropped; written as "
                           "'foo/evil2.txt'\n");
    Extract("", out, abspath, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;

    const auto tree = Snapshot(out);
    EXPECT_EQ(tree.size(), 5u);  // evil1.txt, foo, foo/evil2.txt, tmp, tmp/absolute_path.txt
    EXPECT_EQ(tree.at("evil1.txt").bytes, Corvane("p " + Quoted(dotdot) + " ../evil1.txt").out);
    EXPECT_EQ(tree.at("foo/evil2.txt").bytes, Corvane("p --index 2 " + Quoted(dotdot)).out);
    EXPECT_FALSE(tree.at("tmp/absolute_path.txt").bytes.empty());
    // Nothing beside or above the folder.
    EXPECT_EQ(Names(scratch.Path()), std::vector<std::string>{"deep"});
    EXPECT_EQ(Names(scratch.Path() / "deep"), std::vector<std::string>{"out"});

    // Drive letters and names with nothing left.
    const std::string dos = scratch.Write(
        "dos.lzh", ArchiveOf({StoredMember(HeaderBuilder::Level0("C:\\DOS.TXT").Os('M'), "dos"),
                              StoredMember("..", "nothing"), StoredMember("a/./b", "b")}));
    const fs::path second = scratch.Path() / "second";
    Extract("", second, dos, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(": ..: no path left to write; skipped\n"), std::string::npos) << run.err;
    EXPECT_EQ(Names(second), (std::vector<std::string>{"a", "dos.txt"}));
    EXPECT_EQ(ReadAll((second / "a" / "b").string()), "b");
}

// A level-2 UNIX member of the given mode and owner, its name in extended headers
// (folder/ names a -lhd- folder); "name|target" with a link mode is a symbolic link.
Bytes UnixMember(const std::string& path, uint16_t mode, const std::string& content = "",
                 uint16_t user = 1000, uint16_t group = 1000) {
    HeaderBuilder header = HeaderBuilder::Level2().Os('U').HeaderCrc();
    // A folder's whole path is its directory header; a file's up to its last '/'.
    const size_t split = path.back() == '/' ? path.size() : path.rfind('/') + 1;
    std::string folder = path.substr(0, split);
    for (char& c : folder)
        if (c == '/') c = '\xff';
    if (!folder.empty()) header.Extended(0x02, folder);
    header.Extended(0x01, path.substr(split));
    header.Extended(0x50, Bytes{static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)});
    header.Extended(0x51, Bytes{static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8),
                                static_cast<uint8_t>(user), static_cast<uint8_t>(user >> 8)});
    if (path.back() != '/' && (mode & 0170000) != 0120000) return StoredMember(header, content);
    return header.Method("-lhd-").Build();
}

// Links are made as stored, their targets never resolved; --no-links skips them.
TEST(ExtractCommand, LinkMembersAreCreatedAsStored) {
    const ScratchDirectory scratch;
    const std::string path = scratch.Write(
        "links.lzh", ArchiveOf({UnixMember("dir/", 040755), UnixMember("dir/file", 0100644, "f"),
                                UnixMember("dir/up|../dir/file", 0120777),
                                UnixMember("abs|/nonexistent/x", 0120777),
                                UnixMember("dir/self|.", 0120777)}));
    ToolRun run;
    Extract("", scratch.Path() / "out", path, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const auto tree = Tree(scratch.Path() / "out");
    ASSERT_EQ(tree.size(), 5u) << Corvane("v " + Quoted(path)).out;
    EXPECT_EQ(tree.at("dir/up").kind, 'l');
    EXPECT_EQ(tree.at("dir/up").contents, "../dir/file");
    EXPECT_EQ(tree.at("abs").contents, "/nonexistent/x");
    EXPECT_EQ(tree.at("dir/self").contents, ".");
    EXPECT_EQ(ReadAll((scratch.Path() / "out/dir/up").string()), "f");

    // Again: each link is there already; -f replaces it.
    Extract("", scratch.Path() / "out", path, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(": abs: 'abs' already exists (-f replaces it)\n"), std::string::npos)
        << run.err;
    Extract("-f", scratch.Path() / "out", path, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Tree(scratch.Path() / "out"), tree);

    Extract("--no-links", scratch.Path() / "none", path, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_EQ(Names(scratch.Path() / "none"), std::vector<std::string>{"dir"});
    EXPECT_EQ(Names(scratch.Path() / "none/dir"), std::vector<std::string>{"file"});
}

// A link an archive makes never leads a later member out of DIR: a path through it is
// refused, whatever the link points at.
TEST(ExtractCommand, ALinkNeverLeadsALaterMemberOutside) {
    const ScratchDirectory scratch;
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(outside);
    const std::string path = scratch.Write(
        "hostile.lzh",
        ArchiveOf({UnixMember("a|" + outside.string(), 0120777), StoredMember("a/f", "evil"),
                   UnixMember("b|" + outside.string() + "/g", 0120777), StoredMember("b", "evil"),
                   UnixMember("c|..", 0120777), StoredMember("c/escaped", "evil")}));
    const fs::path out = scratch.Path() / "out";
    ToolRun run;
    Extract("-f", out, path, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "corvane: " + path + ": a/f: 'a' is a symbolic link; not followed\n" +
                           "corvane: " + path + ": b: 'b' is a symbolic link; not replaced\n" +
                           "corvane: " + path + ": c/escaped: 'c' is a symbolic link; not followed\n");
    EXPECT_TRUE(Names(outside).empty());
    EXPECT_EQ(Names(scratch.Path()), (std::vector<std::string>{"hostile.lzh", "out", "outside"}));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"a", "b", "c"}));

    // The corpus's own: etc -> /tmp, then etc/passwd.
    const std::string etc = CorpusPath("regression/symlink3.lzh");
    Extract("", scratch.Path() / "etc", etc, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(": etc/passwd: 'etc' is a symbolic link; not followed\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(fs::read_symlink(scratch.Path() / "etc/etc"), "/tmp");
}

// Runs the tool as an ordinary user (nobody, when the tests run as the superuser) with
// the umask given; DIR must be writable by that user.
ToolRun CorvaneAsUser(const std::string& arguments, const std::string& umask,
                      const fs::path& home) {
    const std::string as =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return RunCaptured("umask " + umask + " && HOME=" + Quoted(home.string()) + " " + as +
                       CORVANE_TOOL + " " + arguments);
}

// Modes as bsdtar gives them: the stored bits less the umask's for an ordinary user,
// all of them with --same-permissions, set-id bits only for the superuser; folders get
// theirs after their contents are written (a read-only folder is still filled). The
// superuser also gives the stored owners, unless --no-same-owner.
TEST(ExtractCommand, ModesAndOwnersAsTarGivesThem) {
    const ScratchDirectory scratch;
    const std::string path = scratch.Write(
        "modes.lzh",
        ArchiveOf({UnixMember("ro/", 040555), UnixMember("ro/inside", 0100444, "r"),
                   UnixMember("private/", 040700), UnixMember("script", 0100775, "#!"),
                   UnixMember("setid", 0106755, "s"), UnixMember("open", 0100666, "o", 4321, 765),
                   StoredMember("nomode", "n")}));
    fs::permissions(scratch.Path(), fs::perms::all);  // an ordinary user writes below it
    const struct Case {
        const char* options;
        bool superuser;
        const char* umask;
        std::map<std::string, unsigned> modes;
    } cases[] = {
        {"", false, "027",
         {{"ro", 0550}, {"ro/inside", 0440}, {"private", 0700}, {"script", 0750},
          {"setid", 0750}, {"open", 0640}, {"nomode", 0640}}},
        {"--same-permissions", false, "027",
         {{"ro", 0555}, {"ro/inside", 0444}, {"private", 0700}, {"script", 0775},
          {"setid", 0755}, {"open", 0666}, {"nomode", 0640}}},
        {"", true, "077",
         {{"ro", 0555}, {"ro/inside", 0444}, {"private", 0700}, {"script", 0775},
          {"setid", 06755}, {"open", 0666}, {"nomode", 0600}}},
    };
    // The tool of a build below a folder only its owner may enter (a clone made by
    // mktemp -d) cannot be run by another user: then only the superuser's case runs.
    const bool userRunsTool = CorvaneAsUser("--version", "022", scratch.Path()).exitCode == 0;
    if (!userRunsTool)
        std::fprintf(stderr, "note: an ordinary user cannot run %s here; its cases are left out\n",
                     CORVANE_TOOL);
    int folder = 0;
    for (const Case& c : cases) {
        if (c.superuser && geteuid() != 0) continue;
        if (!c.superuser && !userRunsTool) continue;
        SCOPED_TRACE(std::string(c.options) + (c.superuser ? " as the superuser" : ""));
        const fs::path out = scratch.Path() / ("out" + std::to_string(++folder));
        const std::string arguments =
            "x " + std::string(c.options) + " -C " + Quoted(out.string()) + " " + Quoted(path);
        const ToolRun run = c.superuser ? RunCaptured("umask " + std::string(c.umask) + " && " +
                                                      CORVANE_TOOL + " " + arguments)
                                        : CorvaneAsUser(arguments, c.umask, scratch.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto tree = Tree(out);
        ASSERT_EQ(tree.size(), c.modes.size());
        const unsigned runner = c.superuser ? 0 : geteuid() == 0 ? 65534 : geteuid();
        for (const auto& [name, mode] : c.modes) {
            EXPECT_EQ(tree.at(name).mode, mode) << name << " " << std::oct << tree.at(name).mode;
            const unsigned stored = name == "open" ? 4321 : 1000;
            EXPECT_EQ(tree.at(name).user, c.superuser && name != "nomode" ? stored : runner)
                << name;
        }
        if (c.superuser) {
            EXPECT_EQ(tree.at("open").group, 765u);
        }
    }
    if (geteuid() == 0) {
        const fs::path out = scratch.Path() / "mine";
        ToolRun run;
        Extract("--no-same-owner", out, path, run);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const auto& [name, made] : Tree(out)) EXPECT_EQ(made.user, 0u) << name;
    }
}

// MacLHA stores a file with its resource fork behind a MacBinary header: p and x give
// the data fork, as lhasa does; --keep-macbinary gives the member's bytes whole (which
// t checks against the header's CRC).
TEST(ExtractCommand, MacBinaryHeadersAreStrippedUnlessKept) {
    CORVANE_NEED_PEER("lhasa");
    int stripped = 0;
    for (const std::string& name : CorpusFiles()) {
        if (name.rfind("maclha_224/", 0) != 0) continue;
        SCOPED_TRACE(name);
        const std::string archive = CorpusPath(name);
        const std::string theirs = CommandOutput("lhasa pq " + Quoted(archive));
        const ToolRun ours = Corvane("p " + Quoted(archive));
        ASSERT_EQ(ours.exitCode, 0) << ours.err;
        EXPECT_TRUE(ours.out == theirs) << ours.out.size() << " bytes, lhasa " << theirs.size();
        const ToolRun kept = Corvane("p --keep-macbinary " + Quoted(archive));
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        if (kept.out == ours.out) continue;
        ++stripped;
        EXPECT_EQ(kept.out.substr(128, ours.out.size()), ours.out);

        const ScratchDirectory scratch;
        ToolRun x;
        Extract("", scratch.Path() / "fork", archive, x);
        EXPECT_EQ(x.exitCode, 0) << x.err;
        Extract("--keep-macbinary", scratch.Path() / "whole", archive, x);
        EXPECT_EQ(x.exitCode, 0) << x.err;
        std::string fork, whole;
        for (const auto& [path, made] : Tree(scratch.Path() / "fork")) fork += made.contents;
        for (const auto& [path, made] : Tree(scratch.Path() / "whole")) whole += made.contents;
        EXPECT_TRUE(fork == ours.out);
        EXPECT_TRUE(whole == kept.out);
    }
    EXPECT_GT(stripped, 2);
}

TEST(ExtractCommand, APlantedSymbolicLinkIsNeverWrittenThrough) {
    const ScratchDirectory scratch;
    const fs::path out = scratch.Path() / "out", outside = scratch.Path() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    std::ofstream(outside / "target.txt") << "keep";
    fs::create_directory_symlink(outside, out / "etc");
    fs::create_symlink(outside / "target.txt", out / "foo.txt");
    fs::create_directory_symlink(outside, out / "dir");

    const struct Case {
        const char* archive;
        const char* options;
        std::string message;
    } cases[] = {
        {"regression/symlink2.lzh", "", "etc/passwd: 'etc' is a symbolic link; not followed\n"},
        {"regression/symlink1.lzh", "-f", "foo.txt: 'foo.txt' is a symbolic link; not replaced\n"},
        {"regression/dir.lzh", "", "dir/: 'dir' is a symbolic link; not followed\n"},
    };
    for (const Case& c : cases) {
        ToolRun run;
        Extract(c.options, out, CorpusPath(c.archive), run);
        EXPECT_EQ(run.exitCode, 1) << c.archive;
        EXPECT_NE(run.err.find(": " + c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(Names(outside), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(ReadAll((outside / "target.txt").string()), "keep");
    EXPECT_TRUE(fs::is_symlink(out / "foo.txt"));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"dir", "etc", "foo.txt"}));
}

// A member whose path has a part no file system takes (here a name of 100,000 characters:
// a folder of 40,000 and a file of 60,000) says so, once, with the name cut short.
TEST(ExtractCommand, ANameTooLongForTheFileSystemSaysSoOnce) {
    const ScratchDirectory scratch;
    const std::string path = scratch.Write(
        "long.lzh", ArchiveOf({StoredMember(HeaderBuilder::Level1("")
                                                .Os('U')
                                                .Extended(0x01, std::string(60000, 'n'))
                                                .Extended(0x02, std::string(40000, 'd')),
                                            "hello"),
                               StoredMember("short.txt", "kept")}));
    const fs::path out = scratch.Path() / "out";
    ToolRun x;
    Extract("", out, path, x);
    EXPECT_EQ(x.exitCode, 1);
    EXPECT_EQ(x.err, "corvane: " + path + ": " + std::string(100, 'd') +
                         "... (100001 characters): a part of its path is 40000 bytes long, more "
                         "than a file or folder name may be (255 bytes)\n");
    EXPECT_EQ(Names(out), std::vector<std::string>{"short.txt"});
}

TEST(ExtractCommand, ExistingFilesAreReplacedOnlyWithForce) {
    const std::string archive = CorpusPath("regression/multiple.lzh");
    const ScratchDirectory scratch;
    ToolRun run;
    Extract("", scratch.Path(), archive, run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto first = Snapshot(scratch.Path());
    std::ofstream(scratch.Path() / "file1.txt") << "changed";

    Extract("", scratch.Path(), archive, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.err).size(), 5u) << run.err;
    EXPECT_NE(run.err.find("corvane: " + archive +
                           ": file1.txt: 'file1.txt' already exists (-f replaces it)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadAll((scratch.Path() / "file1.txt").string()), "changed");

    Extract("-f", scratch.Path(), archive, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty());
    const auto replaced = Snapshot(scratch.Path());
    EXPECT_EQ(replaced.size(), first.size());  // no temporary file left behind
    EXPECT_EQ(replaced.at("file1.txt").bytes, "first file\n");
}

TEST(ExtractCommand, AMemberThatFailsLeavesNoFile) {
    const ScratchDirectory scratch;
    const std::string truncated = CorpusPath("regression/truncated.lzh");
    ToolRun run;
    Extract("", scratch.Path() / "t", truncated, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "corvane: " + truncated + ": gpl-2: CRC error on compressed data\n");
    EXPECT_TRUE(Snapshot(scratch.Path() / "t").empty());

    Bytes damaged = StoredMember("damaged.txt", "all of this");
    damaged.back() ^= 0x20;
    const std::string path =
        scratch.Write("damaged.lzh",
                      ArchiveOf({StoredMember("a.txt", "a"), damaged, StoredMember("b.txt", "b")}));
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(out);
    std::ofstream(out / "damaged.txt") << "older";
    Extract("-f", out, path, run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "corvane: " + path + ": damaged.txt: CRC error on compressed data\n");
    EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "b.txt", "damaged.txt"}));
    EXPECT_EQ(ReadAll((out / "damaged.txt").string()), "older");  // not replaced
}

TEST(ExtractCommand, ChosenMembersFoldersAndTimes) {
    const ScratchDirectory scratch;
    ToolRun run;
    Extract("--index 2", scratch.Path() / "chosen",
            CorpusPath("regression/multiple.lzh") + "' 'FILE4.TXT", run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(scratch.Path() / "chosen"),
              (std::vector<std::string>{"file2-1.txt", "file4.txt"}));

    // Folders are made, and every member's date becomes its modification time.
    const std::string archive = CorpusPath("lha_unix114i/h2_subdir.lzh");
    const fs::path out = scratch.Path() / "subdir";
    Extract("", out, archive, run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> dates;
    for (const std::string& line : Lines(Corvane("l --tsv " + Quoted(archive)).out)) {
        const size_t name = line.rfind('\t');
        dates[line.substr(name + 1)] = line.substr(name - 19, 19);
    }
    ASSERT_EQ(dates.size(), 3u);
    for (const auto& [name, date] : dates) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
        EXPECT_EQ(ModifiedAt(out / name), date) << name;
    }
    EXPECT_TRUE(fs::is_directory(out / "subdir/subdir2"));
}

}  // namespace
}  // namespace corvane
