/*
 * Checks the engine that inserts zeros into a file or deletes a range from it by moving the tail
 * in chunks through a caller's buffer. Expected bytes come from a table or from the same splice on
 * a std::string, and are compared with what EngineFile reads back. An insert moves the tail from
 * its end downwards and a delete from its start upwards, so no byte is overwritten before it has
 * been moved. The progress callback runs between chunks, and the tests use it to stop a move, arm
 * a fault or cut the file at a known point. Refused arguments and the faults armed here must leave
 * the file as it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/engines.h"
#include "engine_file.h"
#include "storage/faults.h"
#include "support/temp_dir.h"

namespace tavo::editor {
namespace {

using test::EngineFile;
using test::patterned;

enum class Op { Insert, Delete };

// One move and the whole file expected after it. The refusal and fault tests also use it just to
// carry op, position and length to run, with the strings left empty.
struct MoveCase {
  const char* name;
  std::string before;
  Op op;
  int64_t position;
  int64_t length;
  std::string after;
};

// The count is given because a literal of NUL bytes would end at the first one.
std::string zeros(size_t n) { return std::string(n, '\0'); }

// The table covers the edges of a move: no tail at all (insert at the end, delete up to the end),
// an empty file before or after, a tail shorter than the length, and positions and lengths that
// are multiples of 4096.
std::vector<MoveCase> moveCases() {
  const std::string ah = "ABCDEFGH";
  const std::string k1 = patterned(1000);
  const std::string b320 = patterned(320, 3);
  const std::string k4 = patterned(4096, 5);
  return {
      {"insert 3 at 2 of A-H", ah, Op::Insert, 2, 3, std::string("AB") + zeros(3) + "CDEFGH"},
      {"delete 3 at 2 of A-H", ah, Op::Delete, 2, 3, "ABFGH"},
      {"delete 999 of 1000 at 0", k1, Op::Delete, 0, 999, k1.substr(999)},
      {"insert at 0 of 320 bytes", b320, Op::Insert, 0, 7, zeros(7) + b320},
      {"insert more than 32767", k1, Op::Insert, 10, 40000,
       k1.substr(0, 10) + zeros(40000) + k1.substr(10)},
      {"insert at the end", ah, Op::Insert, 8, 2, ah + zeros(2)},
      {"insert into an empty file", "", Op::Insert, 0, 3, zeros(3)},
      {"delete up to the end", ah, Op::Delete, 5, 3, "ABCDE"},
      {"delete everything", ah, Op::Delete, 0, 8, ""},
      {"delete the last byte", ah, Op::Delete, 7, 1, "ABCDEFG"},
      {"insert a whole block at a block", k4 + k4, Op::Insert, 4096, 4096, k4 + zeros(4096) + k4},
      {"delete a whole block at a block", k4 + b320 + k4, Op::Delete, 0, 4096, b320 + k4},
  };
}

int run(const MoveCase& c, storage::File& file, std::span<uint8_t> buffer) {
  return c.op == Op::Insert ? insertBytes(file, c.position, c.length, buffer)
                            : deleteBytes(file, c.position, c.length, buffer);
}

TEST(BlockMove, CasesGiveTheirBytesForEveryChunkSize) {
  // Chunk 1 moves each byte on its own, 3 equals the length moved in several of the small cases,
  // 320 is the size of one whole file, and 4096 matches the block cases.
  for (int64_t chunk : {int64_t{1}, int64_t{3}, int64_t{320}, int64_t{4096}, EDIT_CHUNK}) {
    ChunkBuffer buffer(chunk);
    for (const MoveCase& c : moveCases()) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      EngineFile f(c.before);
      ASSERT_EQ(run(c, f.file, buffer.span()), EDIT_DONE);
      EXPECT_EQ(f.bytes(), c.after);
    }
  }
}

TEST(BlockMove, LengthsOutsideTheFileAreRefusedAndChangeNothing) {
  struct Bad {
    Op op;
    int64_t position;
    int64_t length;
  };
  // With eight bytes, a delete at 2 can take at most 6, so 7 is one too many. Position 8 is the
  // end, where an insert is allowed but a delete has no byte to take; 9 is outside for both.
  // INT64_MAX added to the size of 8 would overflow, so the check must not rely on that sum.
  const Bad cases[] = {
      {Op::Delete, 2, 0}, {Op::Delete, 2, -5}, {Op::Delete, 2, 7},         {Op::Delete, 8, 1},
      {Op::Delete, 9, 1}, {Op::Delete, -1, 1}, {Op::Insert, 2, 0},         {Op::Insert, 2, -5},
      {Op::Insert, 9, 1}, {Op::Insert, -1, 1}, {Op::Insert, 0, INT64_MAX},
  };
  ChunkBuffer buffer(4);
  for (const Bad& b : cases) {
    SCOPED_TRACE(std::to_string(b.position) + " " + std::to_string(b.length));
    EngineFile f("ABCDEFGH");
    MoveCase c{"", "", b.op, b.position, b.length, ""};
    EXPECT_EQ(run(c, f.file, buffer.span()), EDIT_BAD_LENGTH);
    EXPECT_EQ(f.bytes(), "ABCDEFGH");
  }
}

// Random files, positions and lengths (longer and shorter than the chunk
// and than the tail) against a splice in memory.
TEST(BlockMove, RandomMovesMatchASpliceInMemory) {
  // The seed is fixed, so a failing round comes back on the next run with the same standard
  // library.
  std::mt19937 rng(20261220);
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 360; ++round) {
    // Every sixth round takes a buffer of whole pages, in which the chunk is
    // placed at an offset; its file is larger to hold several chunks.
    const bool pages = round % 6 == 0;
    std::string expected =
        patterned(static_cast<size_t>(pages ? pick(0, 90000) : pick(0, 3000)), round);
    EngineFile f(expected);
    ChunkBuffer buffer(pages ? 4096 * pick(4, 6) : pick(1, 700));
    // Four moves follow each other on the same file, so each starts from the size and layout the
    // last one left.
    for (int step = 0; step < 4; ++step) {
      const auto size = static_cast<int64_t>(expected.size());
      // An empty file can only take an insert. The test for size 0 comes first because a delete
      // would ask pick for the range 0 to -1, which the distribution does not allow.
      bool insert = size == 0 || pick(0, 1) == 0;
      // An insert may stand at size itself and append, while a delete must start on an existing
      // byte. With size 10 and position 7, a delete then takes 1 to 3 bytes.
      int64_t position = pick(0, insert ? size : size - 1);
      int64_t length = insert ? pick(1, pages ? 30000 : 2000) : pick(1, size - position);
      SCOPED_TRACE("round " + std::to_string(round) + (insert ? " insert " : " delete ") +
                   std::to_string(position) + " " + std::to_string(length));
      int r = insert ? insertBytes(f.file, position, length, buffer.span())
                     : deleteBytes(f.file, position, length, buffer.span());
      ASSERT_EQ(r, EDIT_DONE);
      if (insert)
        expected.insert(static_cast<size_t>(position), static_cast<size_t>(length), '\0');
      else
        expected.erase(static_cast<size_t>(position), static_cast<size_t>(length));
      // Asserted, not just expected, because the next step builds on these bytes.
      ASSERT_EQ(f.bytes(), expected);
    }
  }
}

// A full disk, a failing reservation, a failing read and a read-only file:
// each is reported and the file keeps every byte.
TEST(BlockMove, FaultsAreReportedAndTheFileKeepsItsBytes) {
  struct FaultCase {
    const char* name;
    storage::Fault fault;
    // Both the error armed and the code the move must return: the engine hands the errno on
    // unchanged.
    int err;
    Op op;
    int64_t position;
    int64_t length;
  };
  // Position and length 4096 make the aligned insert, against 100 and 5 for the plain one. No
  // delete is paired with a failing reservation.
  const FaultCase cases[] = {
      {"full disk on insert", storage::Fault::Write, ENOSPC, Op::Insert, 100, 5},
      {"full disk on delete", storage::Fault::Write, ENOSPC, Op::Delete, 100, 5},
      {"reservation fails", storage::Fault::Allocate, ENOSPC, Op::Insert, 100, 5},
      {"aligned reservation fails", storage::Fault::Allocate, ENOSPC, Op::Insert, 4096, 4096},
      {"read fails on insert", storage::Fault::Read, EIO, Op::Insert, 3, 5},
      {"read fails on delete", storage::Fault::Read, EIO, Op::Delete, 3, 5},
  };
  const std::string before = patterned(10000);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    storage::FaultSeams seams;
    EngineFile f(before);
    ChunkBuffer buffer(1000);
    // Armed once the file has been written, so that the fault meets the move and not the setup.
    storage::armFault(c.fault, c.err);
    MoveCase m{"", "", c.op, c.position, c.length, ""};
    EXPECT_EQ(run(m, f.file, buffer.span()), c.err);
    EXPECT_EQ(f.bytes(), before);
  }
}

// A real limit on the file's size, not the fault seam: the reservation is
// refused by the system and the file keeps its bytes and size.
TEST(BlockMove, ALimitOnTheFileSizeIsFoundBeforeAnyByteMoves) {
  const std::string before = patterned(20000);
  EngineFile f(before);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  // By default SIGXFSZ ends the process when a file would pass the limit. Ignored, it lets the
  // call fail with EFBIG, which the test can see.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = old;
  // The file of 20000 bytes fits below the limit of 20100, but the insert needs 25000. Only the
  // soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 20000 + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ChunkBuffer buffer(4096 * 4);
  int r = insertBytes(f.file, 10, 5000, buffer.span());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  // Checked after the limit and the signal action are put back, since both hold for the whole
  // process.
  EXPECT_EQ(r, EFBIG);
  EXPECT_EQ(f.bytes(), before);
}

// A sparse file on a file system that cannot hold its holes filled in: the
// move would fill them, so it must be refused before any byte moves. Made on
// a small tmpfs of its own, where the test may mount one.
TEST(BlockMove, ASparseFileTooBigToFillInIsRefusedUnchanged) {
  tavo::test::TempDir dir;
  const std::string mnt = dir.mkdir("mnt");
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
  }
  {
    const std::string path = mnt + "/sparse.bin";
    {
      // The file gets 100000 bytes of data at each end and a hole of ten million between them.
      // About 200 KB of data fit in the 1 MiB file system; the full 10200000 bytes would not.
      EngineFile seed(patterned(100000));
      ASSERT_EQ(::truncate(seed.path.c_str(), 10'100'000), 0);
      std::string head = seed.bytes();
      int out = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(out, 0);
      ASSERT_EQ(::pwrite(out, head.data(), 100000, 0), 100000);
      ASSERT_EQ(::ftruncate(out, 10'200'000), 0);
      std::string tailBytes = patterned(100000, 3);
      ASSERT_EQ(::pwrite(out, tailBytes.data(), 100000, 10'100'000), 100000);
      ::close(out);
    }
    auto read = [&] {
      std::string b(10'200'000, '\0');
      int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(::pread(in, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
      ::close(in);
      return b;
    };
    const std::string before = read();
    storage::File file;
    file.adopt(storage::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
    ASSERT_TRUE(file.isOpen());
    ChunkBuffer buffer;
    // Moving the tail by one byte would write the hole's zeros out as data. That is why the delete
    // is refused too, although it would make the file shorter.
    EXPECT_EQ(insertBytes(file, 1, 1, buffer.span()), ENOSPC);
    EXPECT_EQ(deleteBytes(file, 1, 1, buffer.span()), ENOSPC);
    // The size is taken while the descriptor is still open.
    struct stat st {};
    ::fstat(file.fd(), &st);
    // Nothing may hold a file on the mount open when umount runs, or it fails with EBUSY.
    file = {};
    EXPECT_EQ(st.st_size, 10'200'000);
    EXPECT_TRUE(read() == before) << "the file keeps every byte";
  }
  ::umount(mnt.c_str());
}

TEST(BlockMove, AReadOnlyFileRefusesEveryChange) {
  // The position and length used below would be valid, so only the way the file was opened can
  // cause the refusal.
  EngineFile f("ABCDEFGH", "data.bin", O_RDONLY);
  ChunkBuffer buffer(4);
  EXPECT_EQ(insertBytes(f.file, 2, 3, buffer.span()), EDIT_READ_ONLY);
  EXPECT_EQ(deleteBytes(f.file, 2, 3, buffer.span()), EDIT_READ_ONLY);
  EXPECT_EQ(f.bytes(), "ABCDEFGH");
}

// A write that fails after some chunks have moved: the insert moves them
// back and cuts the new space off again.
TEST(BlockMove, AnInsertFailingHalfWayPutsTheFileBack) {
  for (int64_t chunk : {int64_t{512}, int64_t{16384}}) {
    // Lengths run from far below the chunk to above it. With chunk 512 the tail has 4420 bytes, so
    // 20000 also moves it to a place that does not overlap the old one.
    for (int64_t length : {int64_t{3}, int64_t{250}, int64_t{1500}, int64_t{20000}}) {
      for (int after : {1, 2, 5}) {
        SCOPED_TRACE(std::to_string(length) + " after " + std::to_string(after) + ", chunk " +
                     std::to_string(chunk));
        storage::FaultSeams seams;
        const std::string before = patterned(static_cast<size_t>(chunk) * 10, 9);
        EngineFile f(before);
        ChunkBuffer buffer(chunk);
        int chunks = 0;
        // The fault is armed from the report of a finished chunk, so a later write fails when that
        // many chunks have already moved. Returning true lets the move go on and meet it.
        auto failLater = [&](int64_t) {
          if (++chunks == after) storage::armFault(storage::Fault::Write, EIO);
          return true;
        };
        EXPECT_EQ(insertBytes(f.file, 700, length, buffer.span(), failLater), EIO);
        EXPECT_EQ(f.bytes(), before);
      }
    }
  }
}

// Stopped between chunks, the move goes on from the bytes reported done
// and gives the same file.
TEST(BlockMove, AStoppedMoveGoesOnFromItsCheckpoint) {
  const std::string before = patterned(7000, 4);
  for (int64_t length : {int64_t{2}, int64_t{900}}) {
    SCOPED_TRACE(length);
    ChunkBuffer buffer(600);
    int64_t checkpoint = 0;
    int chunks = 0;
    // Keeps the last count reported, which is where shiftBytes can take the move up again, and
    // asks to stop at the third report.
    auto stopAtThird = [&](int64_t done) {
      checkpoint = done;
      return ++chunks < 3;
    };
    {
      EngineFile f(before);
      ASSERT_EQ(insertBytes(f.file, 1000, length, buffer.span(), stopAtThird), EDIT_STOPPED);
      const int64_t tail = static_cast<int64_t>(before.size()) - 1000;
      // Chunk edges lie on multiples of 600 at the destination, so the first chunk is short. With
      // length 2 the tail ends at 7002 and the reports are 402, 1002 and 1602; with length 900
      // they are 100, 700 and 1300.
      EXPECT_GT(checkpoint, 2 * 600);
      EXPECT_LE(checkpoint, 3 * 600);
      ASSERT_EQ(shiftBytes(f.file, 1000, 1000 + length, tail, buffer.span(), {}, checkpoint),
                EDIT_DONE);
      // The shift leaves old bytes standing in the gap, and a stopped insert has not cleared them
      // yet. At most tail bytes need it, because anything beyond the old end of the file already
      // reads as zero.
      ASSERT_EQ(fillZeros(f.file, 1000, std::min(length, tail), buffer.span()), EDIT_DONE);
      std::string expected = before;
      expected.insert(1000, static_cast<size_t>(length), '\0');
      EXPECT_EQ(f.bytes(), expected);
    }
    {
      EngineFile f(before);
      // The counter still stands at 3 from the insert and must start again, or the delete would
      // stop at its first report.
      chunks = 0;
      ASSERT_EQ(deleteBytes(f.file, 1000, length, buffer.span(), stopAtThird), EDIT_STOPPED);
      EXPECT_GT(checkpoint, 2 * 600);
      const int64_t tail = static_cast<int64_t>(before.size()) - 1000 - length;
      ASSERT_EQ(shiftBytes(f.file, 1000 + length, 1000, tail, buffer.span(), {}, checkpoint),
                EDIT_DONE);
      // After the shift the file still has its old size with stale bytes at the end, so the rest
      // of the delete is to cut it to 6998 or 6100 bytes.
      ASSERT_EQ(::ftruncate(f.file.fd(), static_cast<off_t>(before.size()) - length), 0);
      std::string expected = before;
      expected.erase(1000, static_cast<size_t>(length));
      EXPECT_EQ(f.bytes(), expected);
    }
  }
}

TEST(BlockMove, ProgressCountsUpToTheWholeMove) {
  EngineFile f(patterned(2500));
  ChunkBuffer buffer(1000);
  std::vector<int64_t> seen;
  auto record = [&](int64_t done) {
    seen.push_back(done);
    return true;
  };
  ASSERT_EQ(deleteBytes(f.file, 100, 3, buffer.span(), record), EDIT_DONE);
  // The chunks' edges lie on multiples of the chunk size where the bytes go.
  EXPECT_EQ(seen, (std::vector<int64_t>{900, 1900, 2397}));
  seen.clear();
  ASSERT_EQ(insertBytes(f.file, 100, 3, buffer.span(), record), EDIT_DONE);
  // The file now has 2497 bytes and its tail ends at 2500 after the insert. Going down, 500 bytes
  // reach 2000, 1000 more reach 1000, and 897 end the tail at 103; the last report adds the three
  // zeros.
  EXPECT_EQ(seen, (std::vector<int64_t>{500, 1500, 2397, 2400}));
}

// A file cut short by another program during a move is reported, not
// taken for done.
TEST(BlockMove, AFileCutUnderneathIsReported) {
  EngineFile f(patterned(5000));
  ChunkBuffer buffer(500);
  // Returns true when the cut succeeds, so the move continues and finds the file ending at 1200
  // where it expects bytes up to 5000. The test fixes no particular code, only that the move is
  // not reported as done.
  auto cut = [&](int64_t) { return ::ftruncate(f.file.fd(), 1200) == 0; };
  EXPECT_NE(deleteBytes(f.file, 100, 3, buffer.span(), cut), EDIT_DONE);
}

TEST(BlockMove, AnEmptyBufferIsRefused) {
  EngineFile f("ABCDEFGH");
  // With no room for even one byte a move could never advance, so the empty span is refused before
  // the file changes.
  EXPECT_EQ(insertBytes(f.file, 2, 3, {}), EDIT_NO_BUFFER);
  EXPECT_EQ(deleteBytes(f.file, 2, 3, {}), EDIT_NO_BUFFER);
  EXPECT_EQ(f.bytes(), "ABCDEFGH");
}

}  // namespace
}  // namespace tavo::editor
