/*
 * Checks directory listing and its error numbers, when a drive H exists beside C, and which drive
 * a path belongs to. The fixture's tests fill a temporary tree, call the storage functions on it
 * and compare the results with what they built. They touch two pieces of program-wide state: armed
 * faults, tied to the fixture's FaultSeams, and the current directory, which teardown puts back
 * before it deletes the tree.
 */
#include "storage/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "storage/faults.h"
#include "storage/files.h"
#include "support/temp_dir.h"

namespace tavo::storage {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Directories : ::testing::Test {
  FaultSeams seams;
  TempDir temp;
  fs::path root = temp.path();
  std::string startDir = currentDirectory();

  // Leaves the tree before deleting it, and gives "locked" its permissions back because an
  // unprivileged process could not open it to empty it. Only one test creates "locked"; the
  // error_code overload keeps the missing path from throwing in the others.
  void TearDown() override {
    changeDirectory(startDir);
    std::error_code ec;
    fs::permissions(root / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // A failed listing is reported with EXPECT_EQ, since ASSERT_EQ needs a function that returns
  // void. Keying by name frees the tests from directory order, but a name listed twice would show
  // up once.
  std::map<std::string, DirEntry> list(const fs::path& dir) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(listDirectory(dir.string(), entries), 0);
    std::map<std::string, DirEntry> byName;
    for (const DirEntry& e : entries) byName[e.name] = e;
    return byName;
  }
};

TEST_F(Directories, ListsEveryEntryWithItsKindFollowingLinks) {
  touch(root / "plain");
  touch(root / ".hidden");
  fs::create_directory(root / "sub");
  fs::create_directory(root / ".hiddendir");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root / "plain", root / "tofile");
  fs::create_symlink(root / "sub", root / "todir");
  fs::create_symlink(root / "nowhere", root / "dangling");
  touch(root / "readonly");
  fs::permissions(root / "readonly",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  struct Expect {
    const char* name;
    EntryKind kind;
    bool hidden;
  };
  const Expect expected[] = {
      {".", EntryKind::Directory, true},       {"..", EntryKind::Directory, true},
      {"plain", EntryKind::Regular, false},    {".hidden", EntryKind::Regular, true},
      {"sub", EntryKind::Directory, false},    {".hiddendir", EntryKind::Directory, true},
      {"fifo", EntryKind::Other, false},       {"tofile", EntryKind::Regular, false},
      {"todir", EntryKind::Directory, false},  {"dangling", EntryKind::Other, false},
      {"readonly", EntryKind::Regular, false},
  };
  auto byName = list(root);
  // Nine created entries plus "." and ".." make 11, so an extra name fails here and a missing one
  // in the loop. The count() check there must precede byName[e.name], which would insert a blank
  // entry.
  EXPECT_EQ(byName.size(), std::size(expected));
  for (const Expect& e : expected) {
    ASSERT_TRUE(byName.count(e.name)) << e.name;
    EXPECT_EQ(byName[e.name].kind, e.kind) << e.name;
    EXPECT_EQ(byName[e.name].hidden, e.hidden) << e.name;
  }
}

TEST_F(Directories, VisitorStopsTheListing) {
  for (int i = 0; i < 10; ++i) touch(root / ("f" + std::to_string(i)));
  int seen = 0;
  // The visitor returns true at 1 and 2 and false at 3, so the listing ends after three of the
  // twelve entries, and ending early still returns 0.
  EXPECT_EQ(listDirectory(root.string(), [&](const DirEntry&) { return ++seen < 3; }), 0);
  EXPECT_EQ(seen, 3);
}

TEST_F(Directories, FailuresReturnTheErrorNumber) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(listDirectory((root / "missing").string(), entries), ENOENT);
  touch(root / "file");
  EXPECT_EQ(listDirectory((root / "file").string(), entries), ENOTDIR);

  storage::armFault(storage::Fault::ListDirectory, EACCES, 2);
  EXPECT_EQ(listDirectory(root.string(), entries), EACCES);
  EXPECT_EQ(listDirectory(root.string(), entries), EACCES);
  EXPECT_EQ(listDirectory(root.string(), entries), 0) << "the hook is used up";
  EXPECT_FALSE(entries.empty());

  // Root passes permission checks, so a real EACCES can only be provoked as another user.
  if (::geteuid() != 0) {
    fs::create_directory(root / "locked");
    fs::permissions(root / "locked", fs::perms::none);
    EXPECT_EQ(listDirectory((root / "locked").string(), entries), EACCES);
  }
}

TEST_F(Directories, HomeIsDriveHOnlyWhenItIsAUsableDirectory) {
  touch(root / "file");
  fs::create_directory(root / "home");
  fs::create_symlink(root / "home", root / "homelink");
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> root;  // H:'s root, or none
  };
  // A home of "/" in either spelling adds no H, as C already has that root. A trailing slash or a
  // link is expected back as the plain directory path.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"/.", std::nullopt},
      {(root / "missing").string(), std::nullopt},
      {(root / "file").string(), std::nullopt},
      {"relative/path", std::nullopt},
      {(root / "home").string(), (root / "home").string()},
      {(root / "home").string() + "/", (root / "home").string()},
      {(root / "homelink").string(), (root / "home").string()},
  };
  for (const Case& c : cases) {
    std::vector<Drive> found = drives(c.home);
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found[0].letter, 'C');
    EXPECT_EQ(found[0].root, "/");
    if (c.root) {
      ASSERT_EQ(found.size(), 2u) << c.home.value_or("(unset)");
      EXPECT_EQ(found[1].letter, 'H');
      EXPECT_EQ(found[1].root, *c.root);
      EXPECT_EQ(findDrive('h', c.home)->root, *c.root);
    } else {
      EXPECT_EQ(found.size(), 1u) << c.home.value_or("(unset)");
      EXPECT_FALSE(findDrive('H', c.home).has_value());
    }
    EXPECT_EQ(findDrive('c', c.home)->root, "/");
    EXPECT_FALSE(findDrive('D', c.home).has_value());
  }
}

TEST(DirectoriesDriveOfPath, LongestRootOnAComponentBoundary) {
  const std::vector<Drive> both{{'C', "/"}, {'H', "/home/u"}};
  // "/home/u/a" lies under both roots and the longer one wins. "/home/user" also begins with
  // "/home/u", but an "s" follows instead of a slash, so it belongs to C.
  const std::pair<const char*, char> cases[] = {
      {"/", 'C'},         {"/home", 'C'},      {"/home/u", 'H'},    {"/home/u/", 'H'},
      {"/home/u/a", 'H'}, {"/home/user", 'C'}, {"/home/u2/x", 'C'}, {"/tmp", 'C'},
  };
  for (const auto& [path, letter] : cases) {
    EXPECT_EQ(driveOfPath(both, path).letter, letter) << path;
  }
  EXPECT_EQ(driveOfPath({{'C', "/"}}, "/home/u").letter, 'C');
}

TEST_F(Directories, CurrentDriveFollowsTheCurrentDirectory) {
  fs::create_directories(root / "home" / "deep");
  const std::optional<std::string> home = (root / "home").string();
  ASSERT_EQ(changeDirectory((root / "home" / "deep").string()), 0);
  EXPECT_EQ(currentDrive(home).letter, 'H');
  ASSERT_EQ(changeDirectory(root.string()), 0);
  EXPECT_EQ(currentDrive(home).letter, 'C');
  // Inside the home directory again, but with no home given there is no H to match.
  ASSERT_EQ(changeDirectory((root / "home").string()), 0);
  EXPECT_EQ(currentDrive(std::nullopt).letter, 'C');
}

}  // namespace
}  // namespace tavo::storage
