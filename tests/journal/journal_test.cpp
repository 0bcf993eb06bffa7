// The journal's file: what is written reads back, a torn checkpoint falls
// back to the one before, kept bytes count only after their checkpoint,
// and each flush setting flushes what it promises.
#include "journal/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "storage/faults.h"
#include "support/journal_home.h"
#include "support/temp_dir.h"

namespace tavo::journal {
namespace {

using tavo::test::JournalHome;
using tavo::test::TempDir;
using namespace tavo::storage;

File openFile(const std::string& path) {
  File f;
  f.adopt(UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
  return f;
}

struct OpenFile {
  TempDir dir;
  std::string path = dir.write("f.bin", std::string(5000, 'x'));
  File file = openFile(path);
};

JournalIntent sampleIntent(const std::string& path) {
  JournalIntent in;
  in.op = JournalOp::Replace;
  in.path = path;
  in.position = 123456789012;
  in.length = 42;
  in.modifyKind = 3;
  for (int i = 0; i < 20; ++i) in.search.push_back(static_cast<char>(i * 13));
  in.replacement = std::string("\0\xFF~a", 4);
  in.caseSensitive = false;
  return in;
}

TEST(Journal, WhatIsWrittenReadsBack) {
  JournalHome home;
  OpenFile f;
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings()), 0);
  ASSERT_EQ(j.checkpoint(0, 10, 1, 2), 0);
  ASSERT_EQ(j.checkpoint(0, 20, 3, 4), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(f.file.fd(), &st), 0);
  const std::string path = journalPathFor(home.settings(), st.st_dev, st.st_ino);
  ASSERT_EQ(listJournals(home.settings()), std::vector<std::string>{path});
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  const JournalIntent want = sampleIntent(f.path);
  EXPECT_EQ(l.intent.op, want.op);
  EXPECT_EQ(l.intent.path, want.path);
  EXPECT_EQ(l.intent.device, st.st_dev);
  EXPECT_EQ(l.intent.inode, st.st_ino);
  EXPECT_EQ(l.intent.sizeBefore, 5000);
  EXPECT_EQ(l.intent.mtimeSec, st.st_mtim.tv_sec);
  EXPECT_EQ(l.intent.mtimeNsec, st.st_mtim.tv_nsec);
  EXPECT_EQ(l.intent.position, want.position);
  EXPECT_EQ(l.intent.length, want.length);
  EXPECT_EQ(l.intent.modifyKind, 3);
  EXPECT_EQ(l.intent.search, want.search);
  EXPECT_EQ(l.intent.replacement, want.replacement);
  EXPECT_FALSE(l.intent.caseSensitive);
  EXPECT_EQ(l.checkpoint.seq, 3u);
  EXPECT_EQ(l.checkpoint.done, 20);
  EXPECT_EQ(l.checkpoint.carry, 3);
  EXPECT_EQ(l.checkpoint.changes, 4);
  EXPECT_TRUE(l.kept.bytes.empty());
  EXPECT_EQ(checkJournalTarget(f.file, l), 0);
  // Private to the user, in a directory of its own.
  struct stat js {};
  ASSERT_EQ(::stat(path.c_str(), &js), 0);
  EXPECT_EQ(js.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home.journals().c_str(), &js), 0);
  EXPECT_EQ(js.st_mode & 0777, 0700u);
  // A second operation on the same file does not overwrite it.
  Journal second;
  EXPECT_EQ(second.begin(f.file, sampleIntent(f.path), home.settings()), JOURNAL_EXISTS);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(j.finish(), 0);
  waitForJournalFlushes();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A program killed while it writes the start of a journal must not leave
// one that cannot be read: the journal gets its name only once its record
// and first checkpoint are in it (where the file system can create a file
// without a name).
TEST(Journal, AJournalIsNamedOnlyOnceItsStartIsWritten) {
  storage::FaultSeams seams;  // the fault seam's observer
  JournalHome home;
  OpenFile f;
  std::filesystem::create_directories(home.journals());
  const int probe = ::open(home.journals().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files on this file system";
  ::close(probe);
  struct stat st {};
  ASSERT_EQ(::fstat(f.file.fd(), &st), 0);
  const std::string path = journalPathFor(home.settings(), st.st_dev, st.st_ino);
  int writes = 0;
  int named = 0;
  setIoObserver([&](const IoEvent& e) {
    if (e.fd == f.file.fd() || e.kind != IoEvent::Kind::Write) return;
    ++writes;
    if (std::filesystem::exists(path)) ++named;
  });
  Journal j;
  const int begun = j.begin(f.file, sampleIntent(f.path), home.settings());
  setIoObserver({});
  ASSERT_EQ(begun, 0);
  EXPECT_GE(writes, 2) << "the record and the first checkpoint";
  EXPECT_EQ(named, 0) << "no journal under its name before its start is written";
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.checkpoint.done, 0);
  // The name is still taken only once: a second journal for the file is
  // refused and the first is left as it was.
  Journal second;
  EXPECT_EQ(second.begin(f.file, sampleIntent(f.path), home.settings()), JOURNAL_EXISTS);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(listJournals(home.settings()), std::vector<std::string>{path});
  EXPECT_EQ(j.finish(), 0);
  EXPECT_TRUE(listJournals(home.settings()).empty());
}

TEST(Journal, ATornCheckpointFallsBackToTheOneBefore) {
  JournalHome home;
  OpenFile f;
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings()), 0);
  ASSERT_EQ(j.checkpoint(0, 10), 0);  // seq 2, slot 0
  ASSERT_EQ(j.checkpoint(0, 20), 0);  // seq 3, slot 1
  const std::string path = listJournals(home.settings()).at(0);
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  ASSERT_EQ(l.checkpoint.done, 20);
  // Half of slot 1 written over: its CRC fails.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const char junk[30] = {};
  ASSERT_EQ(::pwrite(fd, junk, sizeof junk, 4096 + 64 + 20), 30);
  ::close(fd);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.checkpoint.seq, 2u);
  EXPECT_EQ(l.checkpoint.done, 10);
}

// The decoders read back what the encoders write, from bytes alone, and
// refuse the same bytes with one bit changed.
TEST(JournalFormat, TheDecodersReadWhatTheEncodersWrite) {
  JournalIntent in = sampleIntent("/data/f.bin");
  in.device = 0x1234;
  in.inode = 0x56789;
  in.sizeBefore = 5000;
  std::vector<uint8_t> rec = format::encodeRecord(in);
  uint32_t length = 0;
  ASSERT_EQ(format::decodeRecordHead(rec.data(), 16, length), 0);
  EXPECT_EQ(length, rec.size());
  EXPECT_EQ(format::decodeRecordHead(rec.data(), 7, length), JOURNAL_TRUNCATED);
  // A journal of the layout before (version 1, with no written range in
  // its checkpoints) is not read.
  std::vector<uint8_t> older = rec;
  format::set32(older.data() + 8, 1);
  EXPECT_EQ(format::decodeRecordHead(older.data(), 16, length), JOURNAL_GARBAGE);
  ASSERT_EQ(format::decodeRecordHead(rec.data(), 16, length), 0);
  JournalIntent out;
  ASSERT_EQ(format::decodeRecord(rec.data(), length, out), 0);
  EXPECT_EQ(out.op, in.op);
  EXPECT_EQ(out.path, in.path);
  EXPECT_EQ(out.device, in.device);
  EXPECT_EQ(out.inode, in.inode);
  EXPECT_EQ(out.search, in.search);
  EXPECT_EQ(out.replacement, in.replacement);
  EXPECT_EQ(out.caseSensitive, in.caseSensitive);
  rec[40] ^= 1;
  EXPECT_EQ(format::decodeRecord(rec.data(), length, out), JOURNAL_GARBAGE);
  // A replacement longer than the search string is no replace all's.
  JournalIntent longer = in;
  longer.search = "ab";
  longer.replacement = "abc";
  std::vector<uint8_t> bad = format::encodeRecord(longer);
  EXPECT_EQ(format::decodeRecord(bad.data(), static_cast<uint32_t>(bad.size()), out),
            JOURNAL_GARBAGE);
  longer.replacement = "ab";
  bad = format::encodeRecord(longer);
  EXPECT_EQ(format::decodeRecord(bad.data(), static_cast<uint32_t>(bad.size()), out), 0);

  uint8_t slots[2 * format::SLOT_SIZE];
  JournalCheckpoint six{6, 1, 70, 8, 9};
  six.writtenOffset = 123456;
  six.writtenLength = 4096;
  six.writtenDigest = 0xDEADBEEF;
  format::encodeCheckpoint(slots, six);
  format::encodeCheckpoint(slots + format::SLOT_SIZE, JournalCheckpoint{5, 0, 50, 0, 0});
  JournalCheckpoint c;
  ASSERT_TRUE(format::decodeCheckpoints(slots, c));
  EXPECT_EQ(c.seq, 6u);
  EXPECT_EQ(c.phase, 1u);
  EXPECT_EQ(c.done, 70);
  EXPECT_EQ(c.carry, 8);
  EXPECT_EQ(c.changes, 9);
  EXPECT_EQ(c.writtenOffset, 123456);
  EXPECT_EQ(c.writtenLength, 4096);
  EXPECT_EQ(c.writtenDigest, 0xDEADBEEFu);
  slots[30] ^= 1;
  ASSERT_TRUE(format::decodeCheckpoints(slots, c));
  EXPECT_EQ(c.seq, 5u) << "the damaged newer slot is passed over";

  uint8_t head[format::KEPT_HEADER];
  format::encodeKeptHeader(head, 7, 4000, 96);
  format::KeptHeader k;
  ASSERT_TRUE(format::decodeKeptHeader(head, k));
  EXPECT_EQ(k.afterSeq, 7u);
  EXPECT_EQ(k.offset, 4000);
  EXPECT_EQ(k.length, 96);
  EXPECT_TRUE(format::keptFits(in, k.offset, k.length));
  EXPECT_FALSE(format::keptFits(in, 4950, 96)) << "past the end of the file";
  head[20] ^= 1;
  EXPECT_FALSE(format::decodeKeptHeader(head, k));
}

// Checkpoints go to the slot of their sequence number's parity: one found
// in the other slot is not this journal's (a slot written by another
// layout, or bytes that happen to pass the CRC) and is not taken, however
// new its number.
TEST(Journal, ACheckpointInTheWrongSlotIsRefused) {
  JournalHome home;
  OpenFile f;
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings()), 0);
  ASSERT_EQ(j.checkpoint(0, 10), 0);  // seq 2, slot 0
  const std::string path = listJournals(home.settings()).at(0);
  const int64_t slots = format::recordArea(format::encodeRecord(j.intent()).size());
  auto writeSlot = [&](int index, uint64_t seq, int64_t done) {
    uint8_t slot[format::SLOT_SIZE];
    format::encodeCheckpoint(slot, JournalCheckpoint{seq, 0, done, 0, 0});
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, slot, sizeof slot, slots + index * format::SLOT_SIZE),
              format::SLOT_SIZE);
    ::close(fd);
  };
  // A newer, valid checkpoint with an even number in the odd slot.
  writeSlot(1, 4, 99);
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.checkpoint.seq, 2u);
  EXPECT_EQ(l.checkpoint.done, 10);
  // Both slots holding the other's checkpoint: none is left.
  writeSlot(0, 3, 50);
  EXPECT_EQ(loadJournal(path, l), JOURNAL_GARBAGE);
  // The same checkpoint in its own slot is taken.
  writeSlot(1, 3, 50);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.checkpoint.seq, 3u);
  EXPECT_EQ(l.checkpoint.done, 50);
  j.discard();
}

TEST(Journal, KeptBytesCountOnlyUntilTheNextCheckpoint) {
  JournalHome home;
  OpenFile f;
  Journal j;
  JournalIntent in = sampleIntent(f.path);
  in.op = JournalOp::Delete;
  in.position = 100;
  in.length = 8;
  ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
  const std::string path = listJournals(home.settings()).at(0);
  const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  // Source and destination apart: nothing to keep.
  ASSERT_EQ(j.keepChunk(100, 108, data.data(), 8), 0);
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_TRUE(l.kept.bytes.empty());
  // Overlapping: kept, to be written back at the source.
  ASSERT_EQ(j.keepChunk(100, 101, data.data(), 8), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.kept.offset, 100);
  EXPECT_EQ(l.kept.bytes, data);
  EXPECT_EQ(l.kept.afterSeq, l.checkpoint.seq);
  // The chunk was written and checkpointed: its bytes no longer count.
  ASSERT_EQ(j.checkpoint(0, 8), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_TRUE(l.kept.bytes.empty());
}

// Replace all's records in turn: each names the positions of its chunk
// for the redo, and those of the chunk kept before that its own writes do
// not reach for the check; one being written for the checkpoint to come
// leaves the last one standing.
TEST(Journal, RewriteRecordsCarryTheRedoAndTheCheck) {
  JournalHome home;
  OpenFile f;
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings()), 0);
  const std::string path = listJournals(home.settings()).at(0);
  const std::vector<int64_t> first{0, 3, 100, 318};
  const std::vector<int64_t> second{320, 900};
  const std::vector<int64_t> third{1300, 1301};
  LoadedJournal l;
  // Kept for the checkpoint that comes next: not before it is written.
  ASSERT_EQ(j.keepReplace(first, 4), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_TRUE(l.redo.empty());
  EXPECT_TRUE(l.check.empty());
  ASSERT_EQ(j.checkpoint(0, 1), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_TRUE(l.kept.bytes.empty());
  EXPECT_EQ(l.redo.positions, first);
  EXPECT_EQ(l.redo.width, 4);
  EXPECT_TRUE(l.check.empty()) << "no chunk before";
  // The second chunk's first write at 320 reaches the bytes of the one at
  // 318 (4 wide): that one is left out of the check.
  ASSERT_EQ(j.keepReplace(second, 4), 0);
  ASSERT_EQ(j.checkpoint(0, 2), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.redo.positions, second);
  EXPECT_EQ(l.check.positions, (std::vector<int64_t>{0, 3, 100}));
  // The third is being kept: the second still counts, and so does its
  // check (in the other area).
  ASSERT_EQ(j.keepReplace(third, 4), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.checkpoint.done, 2);
  EXPECT_EQ(l.redo.positions, second);
  EXPECT_EQ(l.check.positions, (std::vector<int64_t>{0, 3, 100}));
  ASSERT_EQ(j.checkpoint(0, 3), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_EQ(l.redo.positions, third);
  EXPECT_EQ(l.check.positions, second);
  // A chunk with nothing to replace: the last record's positions, whole,
  // are the check.
  ASSERT_EQ(j.checkpoint(0, 4), 0);
  ASSERT_EQ(loadJournal(path, l), 0);
  EXPECT_TRUE(l.redo.empty());
  EXPECT_EQ(l.check.positions, third);
  j.discard();
}

// A rewrite record is refused when any byte of it or of its header has
// changed, and so is a checkpoint whose record is missing: its redo would
// leave a chunk torn.
TEST(Journal, ADamagedRewriteRecordIsRefused) {
  JournalHome home;
  OpenFile f;
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings()), 0);
  const std::string path = listJournals(home.settings()).at(0);
  std::vector<int64_t> positions;
  for (int64_t p = 7; p < 4000; p += 130) positions.push_back(p);
  ASSERT_EQ(j.keepReplace(positions, 4), 0);
  ASSERT_EQ(j.checkpoint(0, 13), 0);
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  ASSERT_EQ(l.redo.positions, positions);
  ASSERT_EQ(l.rewriteArea, 0);
  const int64_t slots = format::recordArea(format::encodeRecord(j.intent()).size());
  const int64_t at = format::rewriteHeaderAt(slots, 0);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint8_t head[format::KEPT_HEADER];
  ASSERT_EQ(::pread(fd, head, sizeof head, at), format::KEPT_HEADER);
  format::RewriteHeader h;
  ASSERT_TRUE(format::decodeRewriteHeader(head, slots, h));
  ASSERT_EQ(h.checkLength + h.redoLength, l.checkpoint.writtenLength);
  auto flipEach = [&](int64_t from, int64_t n) {
    for (int64_t i = from; i < from + n; ++i) {
      uint8_t b = 0;
      ASSERT_EQ(::pread(fd, &b, 1, i), 1);
      const uint8_t flipped = b ^ 0x40;
      ASSERT_EQ(::pwrite(fd, &flipped, 1, i), 1);
      EXPECT_EQ(loadJournal(path, l), JOURNAL_GARBAGE) << "byte " << i;
      ASSERT_EQ(::pwrite(fd, &b, 1, i), 1);
    }
  };
  flipEach(at, format::KEPT_HEADER);
  flipEach(h.dataAt, l.checkpoint.writtenLength);
  ASSERT_EQ(loadJournal(path, l), 0);
  // Wiped: the checkpoint names a record that is not there.
  const std::vector<uint8_t> zeros(static_cast<size_t>(format::KEPT_HEADER), 0);
  ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), at), format::KEPT_HEADER);
  EXPECT_EQ(loadJournal(path, l), JOURNAL_GARBAGE);
  ::close(fd);
  j.discard();
}

// The file is checked by the bytes the check positions were given: with
// occurrences that overlap, a later one's bytes over an earlier one's end.
TEST(Journal, TheFileIsCheckedByTheReplacementAtTheKeptPositions) {
  JournalHome home;
  OpenFile f;
  JournalIntent in = sampleIntent(f.path);
  in.search = "aaa";
  in.replacement = "bc";
  Journal j;
  ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
  const std::string path = listJournals(home.settings()).at(0);
  // Occurrences at 100, 101 and 102 written "bc" in turn: "bbbc"; one at
  // 3000 "bc".
  ASSERT_EQ(j.keepReplace(std::vector<int64_t>{100, 101, 102, 3000}, 2), 0);
  ASSERT_EQ(j.checkpoint(0, 10), 0);
  ASSERT_EQ(j.checkpoint(0, 11), 0);
  LoadedJournal l;
  ASSERT_EQ(loadJournal(path, l), 0);
  ASSERT_EQ(l.check.positions.size(), 4u);
  EXPECT_EQ(checkJournalTarget(f.file, l), JOURNAL_REPLACED) << "the bytes before";
  ASSERT_EQ(f.file.writeAt(reinterpret_cast<const uint8_t*>("bbbc"), 4, 100), 0);
  EXPECT_EQ(checkJournalTarget(f.file, l), JOURNAL_REPLACED) << "one occurrence short";
  ASSERT_EQ(f.file.writeAt(reinterpret_cast<const uint8_t*>("bc"), 2, 3000), 0);
  EXPECT_EQ(checkJournalTarget(f.file, l), 0);
  // Each occurrence as written alone is not what the overlap left.
  ASSERT_EQ(f.file.writeAt(reinterpret_cast<const uint8_t*>("bcbc"), 4, 100), 0);
  EXPECT_EQ(checkJournalTarget(f.file, l), JOURNAL_REPLACED);
  // The redo writes them in order: the same bytes as the chunk's write.
  std::string x(5000, 'x');
  ASSERT_EQ(f.file.writeAt(reinterpret_cast<const uint8_t*>(x.data()), 5000, 0), 0);
  ASSERT_EQ(writeRewrite(f.file, l.check, in.replacement), 0);
  x.replace(100, 4, "bbbc");
  x.replace(3000, 2, "bc");
  std::string now(5000, '\0');
  ASSERT_EQ(f.file.readAt(reinterpret_cast<uint8_t*>(now.data()), 5000, 0), 5000);
  EXPECT_TRUE(now == x);
  EXPECT_EQ(checkJournalTarget(f.file, l), 0);
  j.discard();
}

// The positions a chunk's record keeps are never more bytes than the range
// they cover: a gap of d bytes takes at most d, so a key of one byte
// matched at every byte of a chunk keeps a byte per position.
TEST(JournalFormat, PositionsTakeNoMoreThanTheBytesTheyCover) {
  JournalIntent in;
  in.op = JournalOp::Replace;
  in.search = "a";
  in.replacement = "b";
  in.sizeBefore = int64_t{1} << 40;
  for (int64_t gap : {1, 2, 127, 128, 16383, 16384, 1 << 21}) {
    std::vector<int64_t> positions;
    for (int64_t p = 5; positions.size() < 3000; p += gap) positions.push_back(p);
    std::vector<uint8_t> part;
    storage::codePositions(part, positions, 1);
    const int64_t covered = positions.back() + 1 - positions.front();
    EXPECT_LE(static_cast<int64_t>(part.size()) - format::REWRITE_PART_HEAD, covered) << gap;
    JournalRewrite back;
    if (covered <= format::KEPT_LIMIT) {
      ASSERT_TRUE(
          format::decodeRewritePart(part.data(), static_cast<int64_t>(part.size()), in, back))
          << gap;
      EXPECT_EQ(back.positions, positions);
    } else {
      EXPECT_FALSE(
          format::decodeRewritePart(part.data(), static_cast<int64_t>(part.size()), in, back))
          << "wider than a chunk can be";
    }
  }
  // Positions that no chunk of the operation could write.
  struct Bad {
    std::vector<int64_t> positions;
    int width;
  };
  const Bad bad[] = {{{5, 5}, 1}, {{5, 7}, 2}, {{(int64_t{1} << 40) - 1 + 1}, 1}};
  for (const Bad& b : bad) {
    std::vector<uint8_t> part;
    storage::codePositions(part, b.positions, b.width);
    JournalRewrite back;
    EXPECT_FALSE(
        format::decodeRewritePart(part.data(), static_cast<int64_t>(part.size()), in, back));
  }
}

TEST(Journal, TheTargetMustBeTheFileInAStateTheOperationPassesThrough) {
  JournalHome home;
  OpenFile f;
  LoadedJournal l;
  {
    Journal j;
    JournalIntent in = sampleIntent(f.path);
    in.op = JournalOp::Insert;
    in.position = 10;
    in.length = 100;
    ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
    ASSERT_EQ(loadJournal(listJournals(home.settings()).at(0), l), 0);
  }
  struct Case {
    JournalOp op;
    int64_t size;
    bool fits;
  };
  const Case cases[] = {
      {JournalOp::Insert, 5000, true},  {JournalOp::Insert, 5100, true},
      {JournalOp::Insert, 5001, false}, {JournalOp::Delete, 4900, true},
      {JournalOp::Delete, 5100, false}, {JournalOp::Modify, 5000, true},
      {JournalOp::Modify, 5100, false}, {JournalOp::Replace, 4999, false},
  };
  for (const Case& c : cases) {
    l.intent.op = c.op;
    ASSERT_EQ(::ftruncate(f.file.fd(), c.size), 0);
    EXPECT_EQ(checkJournalTarget(f.file, l) == 0, c.fits)
        << static_cast<int>(c.op) << " " << c.size;
  }
  ASSERT_EQ(::ftruncate(f.file.fd(), 5000), 0);
  l.intent.inode += 1;
  EXPECT_EQ(checkJournalTarget(f.file, l), JOURNAL_REPLACED);
}

// A file dated after the year 2262 is still the journal's file: its time
// is compared as seconds and nanoseconds, never as one product that
// overflows. One second older than the journal's record, it is refused.
TEST(Journal, AFileDatedFarInTheFutureIsStillItsTarget) {
  JournalHome home;
  OpenFile f;
  constexpr int64_t YEAR_2400 = 13569465600;
  const struct timespec times[2] = {{YEAR_2400, 7}, {YEAR_2400, 7}};
  ASSERT_EQ(::futimens(f.file.fd(), times), 0);
  LoadedJournal l;
  {
    Journal j;
    JournalIntent in = sampleIntent(f.path);
    in.op = JournalOp::Modify;
    ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
    ASSERT_EQ(loadJournal(listJournals(home.settings()).at(0), l), 0);
  }
  EXPECT_EQ(l.intent.mtimeSec, YEAR_2400);
  EXPECT_EQ(l.intent.mtimeNsec, 7);
  // Its times overflow no count of nanoseconds, and only the file's own
  // times are compared.
  EXPECT_EQ(checkJournalTarget(f.file, l), 0);
  const struct timespec older[2] = {{YEAR_2400 - 1, 7}, {YEAR_2400 - 1, 7}};
  ASSERT_EQ(::futimens(f.file.fd(), older), 0);
  EXPECT_EQ(checkJournalTarget(f.file, l), JOURNAL_REPLACED);
}

// The directory from the environment as the program's start reads it:
// XDG_STATE_HOME when absolute, else the home from HOME, else the user's
// home from the user database (asked only then); never a shared directory.
TEST(JournalSettings, TheDirectoryComesFromTheEnvironmentOrTheUsersHome) {
  using Value = std::optional<std::string>;
  struct Case {
    Value xdg;
    Value home;
    std::string userHome;
    std::string directory;
    bool userAsked;
  };
  const Case cases[] = {
      {"/s", "/h", "/u", "/s/tavo-rex", false},
      {std::nullopt, "/h", "/u", "/h/.local/state/tavo-rex", false},
      {"relative/ignored", "/h", "/u", "/h/.local/state/tavo-rex", false},
      {"", "/h", "/u", "/h/.local/state/tavo-rex", false},
      {std::nullopt, std::nullopt, "/u", "/u/.local/state/tavo-rex", true},
      {std::nullopt, "relative", "/u", "/u/.local/state/tavo-rex", true},
      {std::nullopt, "", "/u", "/u/.local/state/tavo-rex", true},
      {std::nullopt, std::nullopt, "", "", true},
      {std::nullopt, std::nullopt, "relative", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)") + " " + c.userHome);
    bool asked = false;
    const Settings s = settingsFrom(
        [&](const std::string& name) -> Value {
          if (name == "XDG_STATE_HOME") return c.xdg;
          if (name == "HOME") return c.home;
          return std::nullopt;
        },
        [&] {
          asked = true;
          return c.userHome;
        });
    EXPECT_EQ(s.directory, c.directory);
    EXPECT_EQ(asked, c.userAsked);
    EXPECT_EQ(s.sync, JournalSync::Bounded);
  }
}

TEST(JournalSettings, TheFlushSettingComesFromTheEnvironment) {
  struct Case {
    const char* value;
    JournalSync sync;
  };
  for (Case c : {Case{"none", JournalSync::None}, Case{"every", JournalSync::Every},
                 Case{"bounded", JournalSync::Bounded}, Case{"fast", JournalSync::Bounded},
                 Case{"", JournalSync::Bounded}, Case{nullptr, JournalSync::Bounded}}) {
    const Settings s = settingsFrom(
        [&](const std::string& name) -> std::optional<std::string> {
          if (name == "TAVO_JOURNAL_SYNC" && c.value != nullptr) return std::string(c.value);
          if (name == "HOME") return std::string("/h");
          return std::nullopt;
        },
        {});
    EXPECT_EQ(s.sync, c.sync) << (c.value ? c.value : "unset");
    EXPECT_EQ(s.directory, "/h/.local/state/tavo-rex");
  }
}

// A journal directory that other users may write to, or a link in its place,
// could hand back a journal of theirs: nothing is written there, and no
// journal in it is listed for recovery.
TEST(Journal, OnlyAPrivateDirectoryHoldsJournals) {
  JournalHome home;
  OpenFile f;
  const std::string dir = home.journals();
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  Journal j;
  const int r = j.begin(f.file, sampleIntent(f.path), home.settings());
  EXPECT_EQ(r, journalNoPlace(EPERM));
  // The message names the place and why it cannot be used.
  const std::string text = journalErrorText(r, home.settings());
  EXPECT_NE(text.find(dir), std::string::npos) << text;
  EXPECT_NE(text.find("not a private directory"), std::string::npos) << text;
  TempDir other;
  other.write("1-2.journal", "planted");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory_symlink(other.str(), dir);
  EXPECT_TRUE(listJournals(home.settings()).empty());
  EXPECT_FALSE(journalDirectoryIsPrivate(dir));
  std::filesystem::remove(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_TRUE(journalDirectoryIsPrivate(dir));
  Journal ok;
  EXPECT_EQ(ok.begin(f.file, sampleIntent(f.path), home.settings()), 0);
}

// Flushes seen through the observer (made in line, as file:journal counts)
// and those made beside the program.
TEST(Journal, EachSettingFlushesWhatItPromises) {
  struct Case {
    JournalSync sync;
    int beginJournal;  // flushes of the journal by begin
    int smallFile;     // of the file by 3 small checkpoints
    int bigFile;       // of the file by a checkpoint 257 MiB on
    int finishFile;    // of the file by finish
    bool beside;       // the file flushed beside the program, every second
                       // and after the end
  };
  const Case cases[] = {
      {JournalSync::None, 0, 0, 0, 0, false},
      {JournalSync::Bounded, 1, 0, 0, 0, true},
      {JournalSync::Every, 1, 3, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sync));
    JournalHome home;
    OpenFile f;
    FaultSeams seams;
    int fileFlushes = 0;
    int journalFlushes = 0;
    setIoObserver([&](const IoEvent& e) {
      if (e.kind == IoEvent::Kind::Flush) ++(e.fd == f.file.fd() ? fileFlushes : journalFlushes);
    });
    Journal j;
    ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings(c.sync)), 0);
    EXPECT_EQ(journalFlushes, c.beginJournal);
    EXPECT_EQ(fileFlushes, 0) << "nothing of the file has changed yet";
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(j.checkpoint(0, i * 1000), 0);
    EXPECT_EQ(fileFlushes, c.smallFile);
    fileFlushes = 0;
    const uint64_t besideBefore = backgroundFileFlushes();
    ASSERT_EQ(j.checkpoint(0, int64_t{257} << 20), 0);
    EXPECT_EQ(fileFlushes, c.bigFile);
    if (c.beside) {
      // Made by the thread within its next second.
      for (int i = 0; i < 500 && backgroundFileFlushes() == besideBefore; ++i) ::usleep(10000);
      EXPECT_GT(backgroundFileFlushes(), besideBefore);
    }
    fileFlushes = 0;
    const uint64_t beforeEnd = backgroundFileFlushes();
    const std::string path = j.active() ? listJournals(home.settings()).at(0) : "";
    ASSERT_EQ(j.finish(), 0);
    EXPECT_EQ(fileFlushes, c.finishFile);
    waitForJournalFlushes();
    EXPECT_EQ(backgroundFileFlushes() > beforeEnd, c.beside);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the journal goes after the last flush";
  }
}

// Every descriptor on the journal or the file that the journal's flushes
// use is closed for programs the editor starts (a print command), which
// would otherwise hold the journal's lock and the file open.
TEST(Journal, ItsDescriptorsAreNotHandedToOtherPrograms) {
  JournalHome home;
  OpenFile f;
  struct stat target {};
  ASSERT_EQ(::fstat(f.file.fd(), &target), 0);
  Journal j;
  ASSERT_EQ(j.begin(f.file, sampleIntent(f.path), home.settings(JournalSync::Bounded)), 0);
  struct stat journal {};
  ASSERT_EQ(::stat(listJournals(home.settings()).at(0).c_str(), &journal), 0);
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    struct stat st {};
    if (fd == f.file.fd() || ::fstat(fd, &st) != 0) continue;
    const bool ours = (st.st_dev == journal.st_dev && st.st_ino == journal.st_ino) ||
                      (st.st_dev == target.st_dev && st.st_ino == target.st_ino);
    if (!ours) continue;
    ++seen;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  EXPECT_GE(seen, 3) << "the journal's own and the flushes' two";
  j.discard();
}

}  // namespace
}  // namespace tavo::journal

namespace tavo::journal {
namespace {

// The digest of the bytes written last: the same in its wide and narrow
// forms at every length (whole stripes and the bytes after them), and
// changed by any one bit flipped.
TEST(ContentDigest, BothFormsAgreeAndEveryBitCounts) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(1 << 16);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (int64_t n : {0, 1, 7, 8, 63, 64, 65, 127, 128, 200, 4096, 65535, 65536}) {
    EXPECT_EQ(contentDigest(bytes.data(), n), format::contentDigestNarrow(bytes.data(), n)) << n;
  }
  std::vector<uint8_t> zeros(300, 0);
  const uint32_t base = contentDigest(zeros.data(), 300);
  EXPECT_NE(contentDigest(zeros.data(), 299), base) << "the length counts";
  for (size_t bit = 0; bit < zeros.size() * 8; ++bit) {
    zeros[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_NE(contentDigest(zeros.data(), 300), base) << "bit " << bit;
    zeros[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
  }
  // A chunk moved by a few bytes, as a restored copy holds it.
  EXPECT_NE(contentDigest(bytes.data(), 4096), contentDigest(bytes.data() + 3, 4096));
}

}  // namespace
}  // namespace tavo::journal
