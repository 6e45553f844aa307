// corvane x: the files it writes against what lhasa writes for the same archives, and
// the rules that keep a hostile archive (or a hostile folder) from writing elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "archive/member_builder.h"
#include "cli/tool_run.h"
#include "format/header_reader.h"
#include "format/macbinary.h"
#include "format/memory_file.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Entry {
    bool folder;
    std::string bytes;
};

// Everything below root by relative path (lower case when asked), links not followed;
// links counts the symbolic links met, which are not in the result.
std::map<std::string, Entry> Snapshot(const fs::path& root, bool lowerCase, int& links) {
    std::map<std::string, Entry> tree;
    links = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) {
            ++links;
            continue;
        }
        std::string path = fs::relative(entry.path(), root).string();
        if (lowerCase)
            for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tree[path] = {entry.is_directory(),
                      entry.is_directory() ? std::string() : ReadAll(entry.path().string())};
    }
    return tree;
}

std::map<std::string, Entry> Snapshot(const fs::path& root) {
    int links = 0;
    std::map<std::string, Entry> tree = Snapshot(root, false, links);
    EXPECT_EQ(links, 0) << root;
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

// The fork a MacBinary header leads in the bytes written for member `path` (lower case)
// of the archive, which lhasa writes in place of the whole stream; the bytes themselves
// when no MacBinary header leads them.
std::string MacBinaryForkOf(const std::string& archive, const std::string& path,
                            const std::string& written) {
    const Bytes bytes = ReadFileBytes(archive);
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    LHAHeader header;
    while (ReadHeader(file, header)) {
        file.SetPosition(file.GetPosition() + header.packedSize);
        std::string name = header.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.find_first_not_of('/') != 0) name.erase(0, name.find_first_not_of('/'));
        MacBinaryFork fork{};
        if (name == path &&
            FindMacBinaryFork(header, reinterpret_cast<const uint8_t*>(written.data()),
                              static_cast<uint32_t>(written.size()), fork))
            return written.substr(fork.offset, fork.length);
    }
    return written;
}

// Every archive that lhasa extracts: what corvane writes is what lhasa writes, byte for
// byte (paths compared without case: the component lower-cases MS-DOS names, lhasa keeps
// some in upper case). What corvane leaves out it has said why: a symbolic link, which
// it never creates, or a member that `t` reports too (a method the component does not
// unpack). Where lhasa writes only the data fork of a MacLHA member that a MacBinary
// header leads, that fork is compared. Left out here: regression/dotdot.lzh, whose '..' components
// lhasa resolves differently (tested below), and lha_unix114i/h0_subdir.lzh, of which lhasa lists
// nothing (its level-0 folder headers have empty names).
TEST(ExtractCommand, CorpusArchivesExtractAsLhasaExtractsThem) {
    CORVANE_NEED_PEER("lhasa");
    int compared = 0, whole = 0;
    for (const std::string& name : CorpusFiles()) {
        if (name.rfind("jlha-1/files/", 0) == 0 || name == "README.md" ||
            name == "regression/dotdot.lzh" || name == "lha_unix114i/h0_subdir.lzh")
            continue;
        const std::string archive = CorpusPath(name);
        const ScratchDirectory scratch;
        const fs::path theirs = scratch.Path() / "lhasa", ours = scratch.Path() / "corvane";
        fs::create_directories(theirs);
        if (std::system(("cd " + Quoted(theirs.string()) + " && lhasa x " + Quoted(archive) +
                         " >/dev/null 2>&1")
                            .c_str()) != 0)
            continue;  // not an archive lhasa reads
        ++compared;
        ToolRun x;
        Extract("", ours, archive, x);
        const ToolRun t = Corvane("t " + Quoted(archive));

        int theirLinks = 0, ourLinks = 0;
        const auto expected = Snapshot(theirs, true, theirLinks);
        const auto written = Snapshot(ours, true, ourLinks);
        EXPECT_EQ(ourLinks, 0) << name;
        for (const auto& [path, entry] : written) {
            const auto it = expected.find(path);
            ASSERT_NE(it, expected.end()) << name << ": " << path;
            EXPECT_EQ(entry.folder, it->second.folder) << name << ": " << path;
            EXPECT_TRUE(MacBinaryForkOf(archive, path, entry.bytes) == it->second.bytes)
                << name << ": " << path;
        }
        for (const std::string& line : Lines(x.err)) {
            const bool explained = line.find("unsafe parts of the path dropped") != line.npos ||
                                   line.find("a symbolic link to '") != line.npos ||
                                   t.err.find(line + "\n") != std::string::npos;
            EXPECT_TRUE(explained) << name << ": " << line;
        }
        if (x.exitCode == 0) {
            EXPECT_EQ(written.size(), expected.size()) << name;
            EXPECT_EQ(theirLinks, 0) << name;
            ++whole;
        } else {
            EXPECT_EQ(x.exitCode, 1) << name;
            EXPECT_NE(x.err.find(": " + archive + ": "), std::string::npos) << name << x.err;
        }
    }
    EXPECT_GT(compared, 90);
    EXPECT_GT(whole, 80);
}

// Whether a member header of the archive holds a Unix time of its own (a level-0 UNIX
// extension or an extended header 0x54), which LHa and lhasa prefer to the date fields
// and which ILHAFile does not show: the tool takes such a member's date fields as local
// time, so its time is compared only where the two agree.
bool HoldsHeaderUnixTime(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    for (LHAHeader header; file.GetLength() - file.GetPosition() > 8 && ReadHeader(file, header);) {
        if (header.level < 2 && header.osId == 'U' && header.unixTime != 0) return true;
        file.SetPosition(file.GetPosition() + header.packedSize);
    }
    return false;
}

// The modification times below root by lower-cased relative path.
std::map<std::string, long long> Times(const fs::path& root) {
    std::map<std::string, long long> times;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
        std::string path = fs::relative(entry.path(), root).string();
        for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        times[path] = static_cast<long long>(status.st_mtime);
    }
    return times;
}

// A level-0/1 member's date fields are local time, a level-2 member's Unix seconds are
// UTC: x gives every file and folder the time lhasa gives it, in Tokyo as in UTC.
TEST(ExtractCommand, TimesAreLhasasInEveryTimeZone) {
    CORVANE_NEED_PEER("lhasa");
    int compared = 0, levelTwo = 0;
    for (const std::string& name : CorpusFiles()) {
        if (name.rfind("jlha-1/files/", 0) == 0 || name == "README.md" ||
            name == "regression/dotdot.lzh")
            continue;
        const std::string archive = CorpusPath(name);
        if (HoldsHeaderUnixTime(archive)) continue;
        for (const char* zone : {"UTC", "Asia/Tokyo"}) {
            SCOPED_TRACE(name + " in " + zone);
            const ScratchDirectory scratch;
            const fs::path theirs = scratch.Path() / "lhasa", ours = scratch.Path() / "corvane";
            fs::create_directories(theirs);
            fs::create_directories(ours);
            const std::string tz = std::string("TZ=") + zone + " ";
            if (std::system(("cd " + Quoted(theirs.string()) + " && " + tz + "lhasa x " +
                             Quoted(archive) + " >/dev/null 2>&1")
                                .c_str()) != 0)
                break;  // not an archive lhasa reads
            RunCaptured(tz + CORVANE_TOOL + " x -C " + Quoted(ours.string()) + " " +
                        Quoted(archive));
            const auto expected = Times(theirs);
            for (const auto& [path, time] : Times(ours)) {
                const auto it = expected.find(path);
                if (it == expected.end()) continue;  // what lhasa did not write
                // A stamp that forms no date leaves the time of writing, for both.
                if (std::abs(time - std::time(nullptr)) < 600) continue;
                EXPECT_EQ(time, it->second) << path;
                ++compared;
                if (name.find("h2") != std::string::npos) ++levelTwo;
            }
        }
    }
    EXPECT_GT(compared, 250);
    EXPECT_GT(levelTwo, 40);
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

TEST(ExtractCommand, SymbolicLinkMembersAreNeverCreated) {
    for (const char* name : {"regression/symlink1.lzh", "regression/symlink2.lzh",
                             "regression/symlink3.lzh", "lha_unix114i/h1_symlink3.lzh"}) {
        const std::string archive = CorpusPath(name);
        const ScratchDirectory scratch;
        ToolRun run;
        Extract("", scratch.Path(), archive, run);
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_NE(run.err.find("a symbolic link to '"), std::string::npos) << name << run.err;
        Snapshot(scratch.Path());  // fails on any link
    }
    // etc|/tmp then etc/passwd: the file lands in a real folder etc inside.
    const ScratchDirectory scratch;
    ToolRun run;
    Extract("", scratch.Path(), CorpusPath("regression/symlink3.lzh"), run);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch.Path() / "etc")));
    EXPECT_EQ(ReadAll((scratch.Path() / "etc" / "passwd").string()),
              Corvane("p --index 2 " + Quoted(CorpusPath("regression/symlink3.lzh"))).out);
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
