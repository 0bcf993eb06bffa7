/*
 * Runs the insert, delete and case-change engines on a 5 GiB file, where an offset cut to 32 bits
 * would land in the wrong place. Each test builds its own sparse file, lets an engine edit it
 * through a caller-supplied buffer, then reads size and bytes back through the descriptor. A short
 * marker near the end shows whether the data moved by exactly the expected distance.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

#include "editor/engines.h"
#include "engine_file.h"

namespace tavo::editor {
namespace {

using test::EngineFile;

constexpr int64_t GIB = int64_t{1} << 30;
constexpr int64_t BIG = 5 * GIB;

// A sparse file of 5 GiB with a few bytes written beyond 4 GiB.
struct SparseFile : EngineFile {
  SparseFile() : EngineFile("") {
    EXPECT_EQ(::ftruncate(file.fd(), BIG), 0);
    // The marker ends at BIG - 92, inside the extended file, so the size stays exactly BIG.
    EXPECT_EQ(::pwrite(file.fd(), "ABCDEFGH", 8, BIG - 100), 8);
  }
  std::string at(int64_t offset, size_t n) const {
    // The filler differs from the zeros a hole reads as, so a short read cannot pass for file
    // content.
    std::string s(n, '?');
    EXPECT_EQ(::pread(file.fd(), s.data(), n, offset), static_cast<ssize_t>(n));
    return s;
  }
  int64_t size() const {
    struct stat st {};
    ::fstat(file.fd(), &st);
    return st.st_size;
  }
};

// Offsets beyond 4 GiB: only the short tail moves.
TEST(LargeFile, InsertAndDeleteBeyondFourGibibytes) {
  SparseFile f;
  ChunkBuffer buffer(EDIT_CHUNK);
  ASSERT_EQ(insertBytes(f.file, BIG - 98, 3, buffer.span()), EDIT_DONE);
  EXPECT_EQ(f.size(), BIG + 3);
  // The explicit length keeps the three inserted NULs, which would otherwise end the literal after
  // AB.
  EXPECT_EQ(f.at(BIG - 100, 11), std::string("AB\0\0\0CDEFGH", 11));
  // Removes the three NULs and the C: BIG + 3 - 4 leaves BIG - 1.
  ASSERT_EQ(deleteBytes(f.file, BIG - 98, 4, buffer.span()), EDIT_DONE);
  EXPECT_EQ(f.size(), BIG - 1);
  EXPECT_EQ(f.at(BIG - 100, 7), "ABDEFGH");
}

TEST(LargeFile, ModifyGoesOnFromAnOffsetBeyondFourGibibytes) {
  SparseFile f;
  ASSERT_EQ(::pwrite(f.file.fd(), "mixed Case", 10, BIG - 20), 10);
  ChunkBuffer buffer(64);
  ModifyState state;
  state.offset = BIG - 200;
  ASSERT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), EDIT_DONE);
  // Of the nine letters in "mixed Case" the C is already upper case, as is the whole marker, so
  // eight change.
  EXPECT_EQ(state.changes, 8);
  EXPECT_EQ(state.offset, BIG);
  EXPECT_EQ(f.at(BIG - 100, 8), "ABCDEFGH");
  EXPECT_EQ(f.at(BIG - 20, 10), "MIXED CASE");
}

// On file systems that remap extents, a block-aligned insert or delete at
// the start of a 5 GiB file moves no byte: the file stays sparse.
TEST(LargeFile, AlignedChangesRemapExtents) {
  SparseFile f;
  struct statfs fs {};
  ASSERT_EQ(::fstatfs(f.file.fd(), &fs), 0);
  constexpr long EXT4 = 0xEF53;
  constexpr long XFS = 0x58465342;
  if (fs.f_type != EXT4 && fs.f_type != XFS) GTEST_SKIP() << "no extent remapping here";
  const int64_t block = fs.f_bsize;
  ChunkBuffer buffer(EDIT_CHUNK);
  ASSERT_EQ(insertBytes(f.file, 0, 4 * block, buffer.span()), EDIT_DONE);
  EXPECT_EQ(f.size(), BIG + 4 * block);
  EXPECT_EQ(f.at(BIG - 100 + 4 * block, 8), "ABCDEFGH");
  // Four blocks in and three out leave the marker one block further on.
  ASSERT_EQ(deleteBytes(f.file, 0, 3 * block, buffer.span()), EDIT_DONE);
  EXPECT_EQ(f.size(), BIG + block);
  EXPECT_EQ(f.at(BIG - 100 + block, 8), "ABCDEFGH");
  struct stat st {};
  ASSERT_EQ(::fstat(f.file.fd(), &st), 0);
  // st_blocks counts 512-byte units; writing out the shifted 5 GiB would far exceed 64 MiB.
  EXPECT_LT(st.st_blocks * 512, 64 * 1024 * 1024);
}

}  // namespace
}  // namespace tavo::editor
