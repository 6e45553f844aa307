// Modes, owners and links below a folder handle: each applies to the entry itself, a
// link never standing in for what it points at.
#include "os/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named after the process id so that test processes running at once
// do not share one; folder_ is the handle on root_, and the tests check results through the path.
class FileAttributes : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("corvane_attributes_" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left. The folder is then gone,
        // so the OpenFolder below has to create it.
        fs::remove_all(root_);
        FileError error;
        ASSERT_TRUE(OpenFolder(root_.string(), folder_, error)) << error.text;
    }
    void TearDown() override { fs::remove_all(root_); }

    struct stat Status(const std::string& name) {
        // lstat, since stat would follow the link and fail on a dangling one; if the call fails,
        // the zeroed struct is returned and the test goes on.
        struct stat status {};
        EXPECT_EQ(lstat((root_ / name).c_str(), &status), 0) << name;
        return status;
    }

    fs::path root_;
    FileHandle folder_;
};

TEST_F(FileAttributes, ALinkIsMadeAsGivenAndDatedAsItself) {
    std::ofstream(root_ / "target") << "t";
    const timespec old = {1262304000, 0};  // 2010-01-01
    FileError error;
    LinkError linkError;
    for (const char* target : {"target", "/nonexistent/elsewhere", "..", "a/../../b"}) {
        ASSERT_TRUE(CreateLinkBelow(folder_, "link", target, linkError)) << linkError.text;
        EXPECT_EQ(fs::read_symlink(root_ / "link"), target);
        ASSERT_TRUE(SetLinkTimeBelow(folder_, "link", old, error)) << error.text;
        EXPECT_EQ(Status("link").st_mtime, old.tv_sec);
        // The next pass reuses the name, and creating a link over an existing entry fails.
        ASSERT_TRUE(RemoveEntryBelow(folder_, "link", error)) << error.text;
    }
    EXPECT_NE(Status("target").st_mtime, old.tv_sec);  // never through the link
    EXPECT_FALSE(CreateLinkBelow(folder_, "target", "x", linkError));
    EXPECT_TRUE(linkError.exists);
    EXPECT_FALSE(linkError.linkRefused);
}

TEST_F(FileAttributes, ModesAndOwnersOfOpenFiles) {
    FileHandle file;
    FileError error;
    ASSERT_TRUE(CreateFileBelow(folder_, "file", file, error)) << error.text;
    // 0100600 carries the regular-file type bit, as a stored Unix mode may; only 0600 is expected
    // back.
    for (const uint32_t mode : {0640u, 0444u, 0755u, 0100600u}) {
        ASSERT_TRUE(SetFileMode(file, mode, error)) << error.text;
        EXPECT_EQ(Status("file").st_mode & 07777, mode & 07777);
    }
    if (geteuid() != 0) return;  // only the superuser gives files away
    struct Case {
        const char* user;
        uint32_t userId;
        uid_t expected;
    } cases[] = {{"", 1234, 1234}, {"nobody", 1234, 65534}, {"no-such-user-here", 4321, 4321}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SetFileOwner(file, c.user, c.userId, "", 77, error)) << error.text;
        EXPECT_EQ(Status("file").st_uid, c.expected) << c.user;
        EXPECT_EQ(Status("file").st_gid, 77u) << c.user;
    }
    LinkError linkError;
    ASSERT_TRUE(CreateLinkBelow(folder_, "link", "file", linkError));
    ASSERT_TRUE(SetLinkOwnerBelow(folder_, "link", "", 99, "", 98, error)) << error.text;
    EXPECT_EQ(Status("link").st_uid, 99u);
    EXPECT_EQ(Status("file").st_uid, 4321u);
}

TEST_F(FileAttributes, TheUmaskIsReadWithoutChangingIt) {
    const mode_t before = umask(027);
    EXPECT_EQ(CurrentUmask(), 027u);
    // umask returns the mask it replaces, so this both restores the old one and shows that
    // CurrentUmask left 027 in force.
    EXPECT_EQ(umask(before), 027u);
    EXPECT_EQ(RunningAsSuperuser(), geteuid() == 0);
}

}  // namespace
}  // namespace corvane
