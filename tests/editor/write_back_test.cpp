// The write-back of a changed block when the file is not as it was: changed,
// truncated or removed by another program since the block was read, or a
// write that fails. The file's bytes are checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "edit_fixture.h"
#include "editor/editor.h"
#include "setup/file_state.h"
#include "storage/faults.h"
#include "storage/files.h"

namespace tavo::editor::test {
namespace {

constexpr const char* CHANGED = " was changed on the disk since this block was read.";

struct WriteBack : EditFixture {
  // Runs `underneath` once, when Edit first waits with a typed byte.
  void editWith(const std::string& keys, const std::function<void()>& underneath) {
    bool done = false;
    auto record = t.host.onReadKey;
    t.host.onReadKey = [&] {
      record();
      if (!done && blockModified()) {
        underneath();
        done = true;
      }
    };
    edit(keys);
    t.host.onReadKey = record;
  }
  std::string path() const { return setup::fileState().fullPath; }
};

TEST_F(WriteBack, AFileChangedUnderneathIsAskedAbout) {
  struct Case {
    const char* keys;
    bool written;
  };
  // Esc keeps the other program's file; any other key writes the block.
  const Case cases[] = {{"ff<F10>w<Esc>", false}, {"ff<F10>w<Space>", true}};
  for (const Case& c : cases) {
    const std::string before = numbered(100);
    open(before);
    editWith(c.keys, [&] {
      // The same size, another modification time.
      t.dir.write("DATA.BIN", "Z" + before.substr(1));
      struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
      ::utimensat(AT_FDCWD, path().c_str(), times, 0);
    });
    EXPECT_NE(lastShowing(CHANGED), nullptr) << c.keys;
    std::string expected = "Z" + before.substr(1);
    if (c.written) expected = "\xFF" + before.substr(1);
    EXPECT_EQ(content(), expected) << c.keys;
  }
}

// Writing over another program's change writes only the bytes the user
// typed: the other program's bytes elsewhere in the block stay.
TEST_F(WriteBack, OnlyTheTypedBytesAreWrittenOverAnOutsideChange) {
  const std::string before = numbered(100);
  open(before);
  editWith("ff<F10>w<Space>", [&] {
    std::string outside = before;
    outside[5] = 'x';
    t.dir.write("DATA.BIN", outside);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ::utimensat(AT_FDCWD, path().c_str(), times, 0);
  });
  std::string expected = before;
  expected[0] = '\xFF';
  expected[5] = 'x';
  EXPECT_EQ(content(), expected);
}

TEST_F(WriteBack, AFileTruncatedUnderneathLosesNothingMore) {
  const std::string before = numbered(100);
  open(before);
  editWith("<Down><Down><Down>ab<F10>w<Esc>",
           [&] { ASSERT_EQ(::truncate(path().c_str(), 10), 0); });
  EXPECT_NE(lastShowing(CHANGED), nullptr);
  EXPECT_EQ(content(), before.substr(0, 10)) << "nothing written past the new end";
  EXPECT_EQ(setup::fileState().fileSize, 10) << "the file's own size holds";
}

TEST_F(WriteBack, AFileGrownUnderneathIsAskedAboutAndKeepsItsTail) {
  const std::string before = numbered(100);
  open(before);
  editWith("ab<F10>w<Space>", [&] { t.dir.write("DATA.BIN", before + "tail"); });
  EXPECT_NE(lastShowing(CHANGED), nullptr);
  EXPECT_EQ(content(), "\xAB" + before.substr(1) + "tail");
  EXPECT_EQ(setup::fileState().fileSize, 104);
}

TEST_F(WriteBack, ARemovedFileIsNotWrittenToTheVoid) {
  open(numbered(100));
  editWith("ab<F10>w<Space>", [&] { ASSERT_EQ(::unlink(path().c_str()), 0); });
  EXPECT_NE(lastShowing(" is no longer on the disk."), nullptr);
  EXPECT_FALSE(storage::fileExists(path()));
}

TEST_F(WriteBack, AFailedWriteIsShownWithItsReason) {
  const std::string before = numbered(100);
  open(before);
  editWith("ab<F10>w<Space>", [] { storage::armFault(storage::Fault::Write, EIO); });
  const Shot* failed = lastShowing(" Unable to write the block to ");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->shows(storage::errorText(EIO)));
  EXPECT_EQ(content(), before);
  EXPECT_FALSE(blockModified());
}

TEST_F(WriteBack, AnUnchangedFileIsWrittenWithoutAsking) {
  const std::string before = numbered(100);
  open(before);
  edit("ab<PgDn>w<F10>");
  EXPECT_EQ(lastShowing(CHANGED), nullptr);
  EXPECT_EQ(content(), "\xAB" + before.substr(1));
  // A second change of the same block after the write is not taken for
  // another program's.
  edit("<Right>cd<F10>w");
  EXPECT_EQ(lastShowing(CHANGED), nullptr);
  EXPECT_EQ(content(), "\xAB\xCD" + before.substr(2));
}

// A 5 GiB sparse file: a byte typed beyond 4 GiB is written at its own
// offset, and an insert there moves only the tail.
TEST_F(WriteBack, BytesBeyondFourGibibytesGoToTheirOwnOffsets) {
  constexpr int64_t FIVE_GIB = int64_t{5} << 30;
  constexpr int64_t AT = FIVE_GIB - 100;
  open("");
  {
    const int fd = ::open(path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, FIVE_GIB), 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, FIVE_GIB - 4), 4);
    ::close(fd);
  }
  t.openExisting("DATA.BIN");
  ASSERT_EQ(setup::fileState().fileSize, FIVE_GIB);
  edit("<F3>" + std::to_string(AT) + "<Ret>7f<Ins>w2<Ret><F10>");
  EXPECT_EQ(setup::fileState().fileSize, FIVE_GIB + 2);
  const int fd = ::open(path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char got[8] = {};
  ASSERT_EQ(::pread(fd, got, 3, AT), 3);
  EXPECT_EQ(std::string(got, 3), std::string("\x7F\0\0", 3));
  ASSERT_EQ(::pread(fd, got, 4, FIVE_GIB - 2), 4);
  EXPECT_EQ(std::string(got, 4), "tail");
  ::close(fd);
}

}  // namespace
}  // namespace tavo::editor::test
