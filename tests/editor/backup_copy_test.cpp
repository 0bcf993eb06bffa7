/*
 * Runs copyToBackup on real files in a temporary directory and checks the code it returns, the
 * bytes and mode of the backup, and the names left beside it. The caller supplies the buffer, so
 * the tests vary its size, and lastCopyMeans tells them how the bytes travelled, since a clone
 * never passes through the buffer. Failures are set up with an armed write fault, a progress
 * callback that says stop, or a removed source. After each of these the older backup must still
 * hold its old bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "editor/engines.h"
#include "engine_file.h"
#include "storage/faults.h"
#include "storage/file_copy.h"
#include "support/temp_dir.h"

namespace tavo::editor {
namespace {

namespace fs = std::filesystem;
using storage::CopyMeans;
using storage::lastCopyMeans;
using tavo::test::TempDir;
using test::patterned;

// The names in a directory, to see that no temporary copy is left.
std::vector<std::string> namesIn(const TempDir& dir) {
  // Only the top level is listed, and the names are sorted because directory_iterator gives them
  // in no fixed order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackupCopy, CopiesEveryByteWithAnyBuffer) {
  // An empty file, a single byte, exactly five buffers of 1000, and 3145728 bytes, which leave a
  // short last piece of 728 after 3145 full buffers.
  for (size_t size : {size_t{0}, size_t{1}, size_t{5000}, size_t{3} << 20}) {
    for (int64_t chunk : {int64_t{1000}, EDIT_CHUNK}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, chunk " + std::to_string(chunk));
      TempDir dir;
      const std::string content = patterned(size, 1);
      // The dot is in the directory's name and the file has no extension, so the backup's name
      // must come out as README.BK! inside my.dir.
      std::string from = dir.write("my.dir/README", content);
      ChunkBuffer buffer(chunk);
      ASSERT_EQ(copyToBackup(from, from + ".BK!", buffer.span()), EDIT_DONE);
      EXPECT_EQ(dir.read("my.dir/README.BK!"), content);
      EXPECT_NE(lastCopyMeans(), CopyMeans::None);
      EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"my.dir"}));
    }
  }
}

// A sparse file's holes stay holes in its backup: a 5 GiB file with a few
// bytes of data copies those bytes, not five gigabytes of zeros.
TEST(BackupCopy, ASparseFileStaysSparse) {
  TempDir dir;
  const std::string from = dir.write("sparse.bin", "head");
  const int64_t size = int64_t{5} << 30;
  {
    int fd = ::open(from.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Writing four bytes at 5368709116 extends the file and leaves a hole from byte 4 up to there.
    ASSERT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
    ::close(fd);
  }
  const std::string to = dir.str() + "/sparse.BK!";
  ChunkBuffer buffer;
  ASSERT_EQ(copyToBackup(from, to, buffer.span()), EDIT_DONE);
  struct stat st {};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The 64 MiB allowed
  // leave room for coarse allocation, yet lie far below 5 GiB.
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{64} << 20) << "the holes were kept";
  char head[4] = {};
  char tail[4] = {};
  int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::pread(fd, head, 4, 0), 4);
  ASSERT_EQ(::pread(fd, tail, 4, size - 4), 4);
  ::close(fd);
  EXPECT_EQ(std::string(head, 4), "head");
  EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST(BackupCopy, AnOlderBackupIsReplacedAndTheModeKept) {
  TempDir dir;
  std::string from = dir.write("notes.txt", "new text");
  // The old backup has 26 bytes and the new text 8, so writing over it without cutting it would
  // leave 18 old bytes at the end.
  std::string to = dir.write("notes.BK!", "an older and longer backup");
  ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
  ChunkBuffer buffer(3);
  ASSERT_EQ(copyToBackup(from, to, buffer.span()), EDIT_DONE);
  EXPECT_EQ(dir.read("notes.BK!"), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"notes.BK!", "notes.txt"}));
}

// A backup name that names the file itself (or a link to it) would empty
// the file: refused.
TEST(BackupCopy, TheFileItselfIsNeverTheBackup) {
  TempDir dir;
  std::string from = dir.write("x.BK!", "precious");
  ChunkBuffer buffer(4);
  EXPECT_EQ(copyToBackup(from, from, buffer.span()), EDIT_SAME_FILE);
  std::string link = dir.str() + "/link.BK!";
  // A hard link has another path but the same inode, so comparing the names would not find it.
  ASSERT_EQ(::link(from.c_str(), link.c_str()), 0);
  EXPECT_EQ(copyToBackup(from, link, buffer.span()), EDIT_SAME_FILE);
  EXPECT_EQ(dir.read("x.BK!"), "precious");
}

// A full disk, a stop asked for and a missing file: reported, the older
// backup kept, no temporary copy left.
TEST(BackupCopy, AFailedCopyKeepsTheOlderBackup) {
  struct Case {
    const char* name;
    bool fault;
    bool stop;
    bool missing;
    int expected;
  };
  const Case cases[] = {
      {"full disk", true, false, false, ENOSPC},
      {"stopped", false, true, false, EDIT_STOPPED},
      {"no such file", false, false, true, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage::FaultSeams seams;
    TempDir dir;
    std::string from = dir.write("data.bin", patterned(10000));
    std::string to = dir.write("data.BK!", "old backup");
    if (c.missing) ::unlink(from.c_str());
    // Armed after both files are written, so that the fault cannot fall on the setup.
    if (c.fault) storage::armFault(storage::Fault::Write, ENOSPC);
    ChunkBuffer buffer(1000);
    Progress stop = [](int64_t) { return false; };
    int r = copyToBackup(from, to, buffer.span(), c.stop ? stop : Progress{});
    // A clone is made in one step with no point to stop at, so it would finish and replace the old
    // backup; the checks below do not apply to it.
    if (c.stop && lastCopyMeans() == CopyMeans::Clone) GTEST_SKIP() << "cloned at once";
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(dir.read("data.BK!"), "old backup");
    std::vector<std::string> left = c.missing ? std::vector<std::string>{"data.BK!"}
                                              : std::vector<std::string>{"data.BK!", "data.bin"};
    EXPECT_EQ(namesIn(dir), left);
  }
}

// From another file system the in-kernel copy may be refused; the copy
// then reads and writes.
TEST(BackupCopy, CopiesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // mkstemp writes the final name over the X's, so this must be a writable array.
  char name[] = "/dev/shm/tavo-backup-XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string content = patterned(70000, 2);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  TempDir dir;
  ChunkBuffer buffer(4096);
  // The result is kept and the source unlinked before the assertion, which would otherwise return
  // early and leave the file in /dev/shm.
  int r = copyToBackup(name, dir.str() + "/copy.BK!", buffer.span());
  ::unlink(name);
  ASSERT_EQ(r, EDIT_DONE);
  EXPECT_EQ(dir.read("copy.BK!"), content);
}

}  // namespace
}  // namespace tavo::editor
