// The record file: entries written and read back, the state across a
// reopening, the limit, the payload encodings, and records that are
// damaged, cut short, planted or in a place others may write refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/files.h"
#include "storage/write_log.h"
#include "support/temp_dir.h"
#include "undo/mapped_store.h"
#include "undo/record_format.h"
#include "undo/undo.h"

namespace tavo::undo {
namespace {

using test::TempDir;

struct Records : ::testing::Test {
  TempDir dir;
  storage::File file;
  std::string path;
  Settings settings;

  Records() {
    path = dir.write("data.bin", "ABCDEFGH");
    bool readOnly = false;
    EXPECT_EQ(file.openRegular(path, readOnly), 0);
    settings.directory = dir.str() + "/state/undo";
  }
  Stamp now() const { return stampOf(file.stamp()); }
  std::string recordPath() const {
    const storage::File::Stamp st = file.stamp();
    return recordPathFor(settings, st.device, st.inode);
  }
  // One delete entry of `bytes`, committed.
  void addDelete(Record& r, const std::string& bytes, int64_t at = 2) {
    EntryHead h;
    h.kind = Kind::Delete;
    h.position = at;
    h.length = static_cast<int64_t>(bytes.size());
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), h.length, true), 0);
    ASSERT_EQ(r.addSegment({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}), 0);
    ASSERT_EQ(r.sealEntry(false), 0);
    ASSERT_EQ(r.commitChange(r.fileStamp()), 0);
  }
  // One write entry of the old and new bytes, committed.
  void addWrite(Record& r, const std::string& was, const std::string& now) {
    EntryHead h;
    h.kind = Kind::Write;
    h.position = 0;
    h.length = static_cast<int64_t>(was.size());
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), 2 * h.length, true), 0);
    ASSERT_EQ(r.addJoinedSegment(bytesOf(was), bytesOf(now)), 0);
    ASSERT_EQ(r.sealEntry(false), 0);
    ASSERT_EQ(r.commitChange(r.fileStamp()), 0);
  }
  static std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  // Where the last live entry ends.
  static int64_t entriesEnd(const Record& r) {
    const EntryHead& e = r.entries().back();
    return e.offset + format::ENTRY_HEAD + e.storedBytes;
  }
  std::string payload(const Record& r, const EntryHead& e) {
    std::string out;
    EXPECT_EQ(r.readSegments(e,
                             [&](std::span<const uint8_t> raw) {
                               out.append(raw.begin(), raw.end());
                               return 0;
                             }),
              0);
    return out;
  }
  void poke(int64_t at, const std::string& bytes) {
    const int fd = ::open(recordPath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
};

TEST_F(Records, EntriesAndStateComeBackAfterAReopening) {
  std::string big(3 << 20, 'x');  // compresses
  {
    Record r;
    ASSERT_EQ(r.open(settings, file, path), 0);
    addDelete(r, "CDE");
    addDelete(r, big, 0);
    EntryHead h;
    h.kind = Kind::Write;
    h.position = 1;
    h.length = 2;
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), 4, false), 0);
    ASSERT_EQ(r.addSegment(std::vector<uint8_t>{'B', 'C', 'x', 'y'}), 0);
    ASSERT_EQ(r.sealEntry(true), 0);
    ASSERT_EQ(r.commitChange(now()), 0);
    ASSERT_EQ(r.beginStep(Pending::Undo, now(), false), 0);
    ASSERT_EQ(r.endStep(now()), 0);
    EXPECT_LT(std::filesystem::file_size(recordPath()), size_t{1} << 20) << "compressed";
  }
  struct stat st {};
  ASSERT_EQ(::stat(recordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(r.applied(), 2);
  EXPECT_EQ(r.pending(), Pending::None);
  EXPECT_EQ(r.fileStamp(), now());
  EXPECT_EQ(payload(r, r.entries()[0]), "CDE");
  EXPECT_TRUE(payload(r, r.entries()[1]) == big);
  EXPECT_EQ(payload(r, r.entries()[2]), "BCxy");
  EXPECT_EQ(r.entries()[2].kind, Kind::Write);
}

// Every entry forgotten while a change was pending (a change that passed
// the limit, or died with no entry the file's state matches): the state
// written reads back, also as a kill leaves it (nothing closed after it).
TEST_F(Records, AllEntriesForgottenDuringAChangeReadBack) {
  {
    Record r;
    ASSERT_EQ(r.open(settings, file, path), 0);
    addDelete(r, "CDE");
    addDelete(r, "FGH");
    EntryHead h;
    h.kind = Kind::Modify;
    h.modifyKind = 2;
    h.length = 8;
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), 0, false), 0);
    ASSERT_EQ(r.forgetAll(now()), 0);
    std::ifstream in(recordPath(), std::ios::binary);
    const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.close();
    std::ofstream(recordPath(), std::ios::binary | std::ios::trunc)
        .write(left.data(), static_cast<std::streamsize>(left.size()));
  }
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0) << "refused";
  EXPECT_FALSE(std::filesystem::exists(recordPath() + ".refused"));
  EXPECT_TRUE(r.entries().empty());
  EXPECT_EQ(r.pending(), Pending::None);
  EXPECT_EQ(r.fileStamp(), now());
}

// A commit left for later: the file as a kill then leaves it holds the
// change pending with its sealed entry (the next start completes it); the
// next change's slot, or closing, stores it.
TEST_F(Records, ACommitLeftForLaterIsStoredByTheNextSlotOrTheClose) {
  const auto image = [&] {
    std::ifstream in(recordPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto loaded = [&](const std::string& bytes) {
    const std::string copy = dir.write("copy.undo", bytes);
    storage::File f;
    bool readOnly = false;
    EXPECT_EQ(f.openRegular(copy, readOnly), 0);
    LoadedRecord l;
    EXPECT_EQ(loadRecord(f, l), 0);
    return l;
  };
  const auto write = [&](Record& r, const std::string& was, const std::string& now) {
    EntryHead h;
    h.kind = Kind::Write;
    h.length = static_cast<int64_t>(was.size());
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), 2 * h.length, true), 0);
    ASSERT_EQ(r.addJoinedSegment(bytesOf(was), bytesOf(now)), 0);
    ASSERT_EQ(r.sealEntry(false), 0);
  };
  {
    Record r;
    ASSERT_EQ(r.open(settings, file, path), 0);
    write(r, "AB", "xy");
    ASSERT_EQ(r.commitChange(now(), true), 0);
    EXPECT_EQ(r.pending(), Pending::None) << "committed in memory";
    LoadedRecord killed = loaded(image());
    EXPECT_EQ(killed.pending, Pending::Change);
    EXPECT_TRUE(killed.entries.empty());
    // The next block's pending slot commits the first.
    write(r, "CD", "zz");
    killed = loaded(image());
    EXPECT_EQ(killed.pending, Pending::Change);
    ASSERT_EQ(killed.entries.size(), 1u);
    EXPECT_EQ(killed.applied, 1);
    ASSERT_EQ(r.commitChange(now(), true), 0);
    EXPECT_EQ(r.settle(), 0);
    killed = loaded(image());
    EXPECT_EQ(killed.pending, Pending::None) << "settled";
    EXPECT_EQ(killed.entries.size(), 2u);
    write(r, "EF", "qq");
    ASSERT_EQ(r.commitChange(now(), true), 0);
  }
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  EXPECT_EQ(r.pending(), Pending::None) << "closing stored the commit";
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(r.applied(), 3);
  EXPECT_EQ(payload(r, r.entries()[2]), "EFqq");
}

// Many blocks written under a small limit, their commits left for later,
// with undo steps, settles and a change of the file from outside among
// them: the record as a kill leaves it after each call opens whole (never
// set aside), every entry it holds reads back, and a pending block's entry
// is there to complete.
TEST_F(Records, ARecordKilledAnywhereAmongLateCommitsOpensWhole) {
  settings.limit = 3000;
  Settings copySettings = settings;
  copySettings.directory = dir.str() + "/copy/undo";
  std::filesystem::create_directories(copySettings.directory);
  ::chmod((dir.str() + "/copy").c_str(), 0700);
  ::chmod(copySettings.directory.c_str(), 0700);
  const std::string copyPath = recordPathFor(copySettings, file.stamp().device, file.stamp().inode);
  int checked = 0;
  const auto killedHere = [&](const std::string& where) {
    SCOPED_TRACE(where);
    std::filesystem::copy_file(recordPath(), copyPath,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(copyPath.c_str(), 0600);
    Record copy;
    ASSERT_EQ(copy.open(copySettings, file, path, false), 0);
    for (const EntryHead& e : copy.entries()) EXPECT_EQ(copy.checkSegments(e), 0);
    if (copy.pending() == Pending::Change && copy.adoptPendingEntry()) {
      EXPECT_EQ(copy.checkSegments(copy.building()), 0);
    }
    ++checked;
  };
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  std::string old(150, 'o');
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    std::string now(150, static_cast<char>('A' + i % 26));
    EntryHead h;
    h.kind = Kind::Write;
    h.position = i;
    h.length = static_cast<int64_t>(old.size());
    // Now and then the file changed by another program since.
    const Stamp before = i % 11 == 10 ? Stamp{1, 2, 3} : r.fileStamp();
    ASSERT_EQ(r.beginChange(h, before, 2 * h.length, true), 0);
    killedHere("begun");
    ASSERT_EQ(r.addJoinedSegment(bytesOf(old), bytesOf(now)), 0);
    ASSERT_EQ(r.sealEntry(false), 0);
    killedHere("sealed");
    ASSERT_EQ(r.commitChange(Stamp{100 + i, 0, 0}, true), 0);
    killedHere("committed for later");
    if (i % 5 == 4) {
      ASSERT_EQ(r.beginStep(Pending::Undo, r.fileStamp(), false), 0);
      killedHere("undo begun");
      ASSERT_EQ(r.endStep(Stamp{200 + i, 0, 0}), 0);
      killedHere("undone");
    }
    if (i % 7 == 6) {
      ASSERT_EQ(r.settle(), 0);
      killedHere("settled");
    }
    EXPECT_LE(r.liveBytes(), settings.limit);
    old = now;
  }
  r.close();
  killedHere("closed");
  ASSERT_EQ(r.open(settings, file, path, false), 0);
  EXPECT_EQ(r.pending(), Pending::None);
  ASSERT_FALSE(r.entries().empty());
  // The last block was undone.
  EXPECT_EQ(r.applied() + 1, static_cast<int64_t>(r.entries().size()));
  EXPECT_EQ(payload(r, r.entries().back()),
            std::string(150, 'A' + 58 % 26) + std::string(150, 'A' + 59 % 26));
  EXPECT_GT(checked, 180);
}

TEST_F(Records, WithoutCreatingThereIsNone) {
  Record r;
  EXPECT_EQ(r.open(settings, file, path, false), UNDO_NONE);
  EXPECT_FALSE(std::filesystem::exists(recordPath()));
  settings.limit = 0;
  EXPECT_EQ(r.open(settings, file, path), UNDO_OFF);
}

// The live entries stay within the limit: the oldest go first.
TEST_F(Records, TheOldestEntriesGoToKeepTheLimit) {
  settings.limit = 1 << 20;
  std::mt19937 rng(1);
  std::string noise(400000, '\0');
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  for (int i = 0; i < 5; ++i) {
    for (auto& c : noise) c = static_cast<char>(rng());
    addDelete(r, noise);
    EXPECT_LE(r.liveBytes(), settings.limit);
  }
  ASSERT_EQ(r.entries().size(), 2u);
  EXPECT_TRUE(payload(r, r.entries()[1]) == noise) << "the newest stays";
  EXPECT_EQ(r.applied(), 2);
}

// Segments made beside a change (on the threads that list a replace's
// positions) read back as the segments the record makes itself, and take
// the same room; a made segment cut or altered is refused and adds
// nothing.
TEST_F(Records, MadeSegmentsReadBackAsTheRecordsOwn) {
  std::mt19937 rng(5);
  std::vector<uint8_t> noise(70000);
  for (auto& c : noise) c = static_cast<uint8_t>(rng());
  std::vector<uint8_t> runs(200000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>(i / 1000);
  const std::vector<uint8_t> raws[] = {
      {'a', 'b', 'c'}, std::vector<uint8_t>(5000, 'q'), noise, runs};
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  for (const std::vector<uint8_t>& raw : raws) {
    SCOPED_TRACE(raw.size());
    std::vector<uint8_t> made;
    makeSegment(raw, made);
    EXPECT_EQ(madeSegmentRaw(made), static_cast<int64_t>(raw.size()));
    int64_t stored[2] = {};
    for (int way = 0; way < 2; ++way) {
      EntryHead h;
      h.kind = Kind::Replace;
      ASSERT_EQ(r.beginChange(h, r.fileStamp(), 0, false), 0);
      ASSERT_EQ(way == 0 ? r.addSegment(raw) : r.addMadeSegment(made), 0);
      ASSERT_EQ(r.sealEntry(false), 0);
      ASSERT_EQ(r.commitChange(r.fileStamp()), 0);
      stored[way] = r.entries().back().storedBytes;
      EXPECT_TRUE(payload(r, r.entries().back()) == std::string(raw.begin(), raw.end()));
    }
    EXPECT_EQ(stored[1], stored[0]);
  }
  std::vector<uint8_t> made;
  makeSegment(runs, made);
  std::vector<uint8_t> cut(made.begin(), made.end() - 1);
  std::vector<uint8_t> altered = made;
  altered[5] ^= 1;
  EntryHead h;
  h.kind = Kind::Replace;
  ASSERT_EQ(r.beginChange(h, r.fileStamp(), 0, false), 0);
  for (const auto& bad : {cut, altered, std::vector<uint8_t>{}}) {
    EXPECT_EQ(madeSegmentRaw(bad), -1);
    EXPECT_EQ(r.addMadeSegment(bad), EINVAL);
  }
  EXPECT_EQ(r.building().segments, 0);
  // Too long for one segment: nothing made.
  makeSegment(std::vector<uint8_t>(static_cast<size_t>(format::SEGMENT_LIMIT) + 1), made);
  EXPECT_TRUE(made.empty());
}

// An entry given up before its change (its record could not be written
// whole, as on a full disk) leaves nothing behind: the space goes back and
// the entries before it stay.
TEST_F(Records, AnEntryGivenUpLeavesNoBytesBehind) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  addDelete(r, "CDE");
  const auto before = std::filesystem::file_size(recordPath());
  for (const bool whole : {true, false}) {
    EntryHead h;
    h.kind = whole ? Kind::Delete : Kind::Modify;
    h.position = 0;
    h.length = 1 << 20;
    ASSERT_EQ(r.beginChange(h, r.fileStamp(), h.length, whole), 0);
    std::mt19937 rng(2);
    std::vector<uint8_t> noise(1 << 20);
    for (auto& c : noise) c = static_cast<uint8_t>(rng());
    ASSERT_EQ(r.addSegment(noise), 0);
    ASSERT_EQ(r.clearPending(), 0);
    EXPECT_EQ(std::filesystem::file_size(recordPath()), before) << whole;
  }
  r.close();
  ASSERT_EQ(r.open(settings, file, path), 0);
  ASSERT_EQ(r.entries().size(), 1u);
  EXPECT_EQ(payload(r, r.entries()[0]), "CDE");
  EXPECT_EQ(r.pending(), Pending::None);
}

// Damaged, cut, planted: refused, kept aside as *.refused, and the next
// opening starts an empty record.
TEST_F(Records, DamagedCutAndPlantedRecordsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Records&)> spoil;
  };
  const Case cases[] = {
      {"head", [](Records& t) { t.poke(20, "\x01"); }},
      {"slots", [](Records& t) { t.poke(4096 + 30, "\x01\x02"), t.poke(4096 + 128 + 30, "\x01"); }},
      {"entry head", [](Records& t) { t.poke(8192 + 17, "\x09"); }},
      {"cut", [](Records& t) { ASSERT_EQ(::truncate(t.recordPath().c_str(), 8192 + 100), 0); }},
      {"cut in its head", [](Records& t) { ASSERT_EQ(::truncate(t.recordPath().c_str(), 100), 0); }},
      {"another file's record",
       [](Records& t) {
         // A record made for another file, put under this file's name.
         const std::string other = t.dir.write("other.bin", "12345678");
         storage::File o;
         bool ro = false;
         ASSERT_EQ(o.openRegular(other, ro), 0);
         Record r;
         ASSERT_EQ(r.open(t.settings, o, other), 0);
         const std::string from = r.recordPath();
         r.close();
         std::filesystem::rename(from, t.recordPath());
       }},
      {"open to others", [](Records& t) { ::chmod(t.recordPath().c_str(), 0666); }},
      {"a link", [](Records& t) {
         const std::string target = t.dir.write("target", "x");
         std::filesystem::remove(t.recordPath());
         std::filesystem::create_symlink(target, t.recordPath());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.str() + "/state");
    {
      Record r;
      ASSERT_EQ(r.open(settings, file, path), 0);
      addDelete(r, "CDE");
    }
    c.spoil(*this);
    Record r;
    EXPECT_EQ(r.open(settings, file, path), UNDO_DAMAGED);
    EXPECT_TRUE(std::filesystem::exists(recordPath() + ".refused") ||
                std::filesystem::is_symlink(recordPath() + ".refused"));
    ASSERT_EQ(r.open(settings, file, path), 0) << "a new record";
    EXPECT_TRUE(r.entries().empty());
  }
}

TEST_F(Records, ADamagedPayloadIsFoundBeforeItIsUsed) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  addDelete(r, std::string(5000, 'q'));
  poke(entriesEnd(r) - 3, "\x7f");
  EXPECT_EQ(r.checkSegments(r.entries()[0]), UNDO_DAMAGED);
}

// A head that says fewer bytes than its segments hold (its CRC made right):
// no byte past what it says reaches the caller.
TEST_F(Records, NoSegmentGoesPastItsHead) {
  {
    Record r;
    ASSERT_EQ(r.open(settings, file, path), 0);
    addDelete(r, std::string(300, 'z'));
  }
  using namespace format;
  std::vector<uint8_t> head(ENTRY_HEAD);
  {
    const int fd = ::open(recordPath().c_str(), O_RDWR);
    ASSERT_EQ(::pread(fd, head.data(), ENTRY_HEAD, ENTRIES_AT), ENTRY_HEAD);
    EntryHead e;
    ASSERT_TRUE(decodeEntryHead(head.data(), e));
    e.length = e.rawBytes = 200;  // a delete of 200 bytes whose segment holds 300
    encodeEntryHead(head.data(), e);
    ASSERT_EQ(::pwrite(fd, head.data(), ENTRY_HEAD, ENTRIES_AT), ENTRY_HEAD);
    ::close(fd);
  }
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  int64_t seen = 0;
  EXPECT_EQ(r.readSegments(r.entries()[0],
                           [&](std::span<const uint8_t> raw) {
                             seen += static_cast<int64_t>(raw.size());
                             return 0;
                           }),
            UNDO_DAMAGED);
  EXPECT_EQ(seen, 0);
}

// Small entries go into the room past the record's entries: they are in
// the file at once (what a kill leaves), whole, and the room is given
// back when the record is closed.
TEST_F(Records, EntriesStoredInTheRoomAreInTheFileAtOnce) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  addWrite(r, "AB", "xy");
  addDelete(r, "CDE");
  addWrite(r, std::string(320, 'o'), std::string(320, 'n'));
  if (r.storesMapped()) {
    EXPECT_GT(static_cast<int64_t>(std::filesystem::file_size(recordPath())), entriesEnd(r))
        << "the room";
  }
  {
    // Read on a descriptor of its own while the record is held.
    storage::File other;
    bool readOnly = false;
    ASSERT_EQ(other.openRegular(recordPath(), readOnly), 0);
    LoadedRecord loaded;
    ASSERT_EQ(loadRecord(other, loaded), 0);
    ASSERT_EQ(loaded.entries.size(), 3u);
    std::string got;
    ASSERT_EQ(readEntrySegments(other, loaded.entries[2],
                                [&](std::span<const uint8_t> raw) {
                                  got.append(raw.begin(), raw.end());
                                  return 0;
                                }),
              0);
    EXPECT_TRUE(got == std::string(320, 'o') + std::string(320, 'n'));
  }
  const int64_t end = entriesEnd(r);
  r.close();
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(recordPath())), end);
  ASSERT_EQ(r.open(settings, file, path), 0);
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(payload(r, r.entries()[0]), "ABxy");
  EXPECT_EQ(payload(r, r.entries()[1]), "CDE");
}

// A record cut short under its mapping (by another program; a read error
// there does the same): the store that finds its page gone fails with an
// error and the program goes on; the entry is given up, and the entries
// after it are written with calls.
TEST_F(Records, AStoreIntoAPageThatIsGoneFailsWithAnError) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  if (!r.storesMapped()) GTEST_SKIP() << "no mapping on this file system";
  addWrite(r, "AB", "xy");
  ASSERT_EQ(::truncate(recordPath().c_str(), format::ENTRIES_AT), 0);
  EntryHead h;
  h.kind = Kind::Write;
  h.position = 0;
  h.length = 2;
  ASSERT_EQ(r.beginChange(h, r.fileStamp(), 4, true), 0);
  ASSERT_EQ(r.addJoinedSegment(bytesOf("CD"), bytesOf("zw")), 0);
  EXPECT_EQ(r.sealEntry(false), EIO);
  EXPECT_EQ(r.clearPending(), 0);
  ASSERT_EQ(r.forgetAll(r.fileStamp()), 0);
  addWrite(r, "EF", "uv");
  r.close();
  ASSERT_EQ(r.open(settings, file, path), 0);
  ASSERT_EQ(r.entries().size(), 1u);
  EXPECT_EQ(payload(r, r.entries()[0]), "EFuv");
}

// The entries forgotten while a change after them was pending (a change
// that failed, or one completed by the next start after a kill): the
// record opens again, empty, and is not taken for a damaged one.
TEST_F(Records, EntriesForgottenDuringAPendingChangeLeaveAnOpenableRecord) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  addWrite(r, "AB", "xy");
  EntryHead h;
  h.kind = Kind::Write;
  h.position = 0;
  h.length = 2;
  ASSERT_EQ(r.beginChange(h, r.fileStamp(), 4, true), 0);
  ASSERT_EQ(r.forgetAll(r.fileStamp()), 0);
  r.close();
  ASSERT_EQ(r.open(settings, file, path), 0);
  EXPECT_TRUE(r.entries().empty());
  EXPECT_EQ(r.pending(), Pending::None);
}

// The state slots' page gone the same way: the slot is written with a
// call instead, and the record, its head gone, is refused when opened.
TEST_F(Records, ASlotWhosePageIsGoneIsWrittenWithACall) {
  Record r;
  ASSERT_EQ(r.open(settings, file, path), 0);
  if (!r.storesMapped()) GTEST_SKIP() << "no mapping on this file system";
  addDelete(r, "CDE");
  ASSERT_EQ(::truncate(recordPath().c_str(), 0), 0);
  EXPECT_EQ(r.forgetAll(r.fileStamp()), 0);
  EXPECT_FALSE(r.storesMapped());
  r.close();
  EXPECT_EQ(r.open(settings, file, path), UNDO_DAMAGED);
}

// A SIGBUS that is no store of the record's ends the program as before.
TEST(UndoMappedStore, AnotherSigbusStillEndsTheProgram) {
  uint8_t to[4] = {};
  const uint8_t from[4] = {1, 2, 3, 4};
  ASSERT_EQ(storeMapped(to, {std::span<const uint8_t>(from)}), 0);
  EXPECT_EQ(to[3], 4);
  EXPECT_DEATH(::raise(SIGBUS), "");
}

// Only a private directory of the user's own holds records.
TEST_F(Records, ADirectoryOthersMayWriteToIsRefused) {
  std::filesystem::create_directories(settings.directory);
  ::chmod(settings.directory.c_str(), 0777);
  Record r;
  EXPECT_EQ(r.open(settings, file, path), UNDO_NO_PLACE);
  ::chmod(settings.directory.c_str(), 0700);
  const std::string real = dir.mkdir("elsewhere");
  std::filesystem::remove(settings.directory);
  std::filesystem::create_directory_symlink(real, settings.directory);
  EXPECT_EQ(r.open(settings, file, path), UNDO_NO_PLACE) << "a link is not the directory";
  EXPECT_TRUE(std::filesystem::is_empty(real));
}

TEST(UndoSettings, TheLimitFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    int64_t limit;
    bool problem;
  };
  const Case cases[] = {
      {std::nullopt, 1024 * UNDO_MIB, false}, {"1", UNDO_MIB, false},
      {"0", 0, false},                        {"1048576", UNDO_MOST_MIB * UNDO_MIB, false},
      {"1048577", 1024 * UNDO_MIB, true},     {"-1", 1024 * UNDO_MIB, true},
      {"", 1024 * UNDO_MIB, true},            {"12MB", 1024 * UNDO_MIB, true},
      {" 5", 1024 * UNDO_MIB, true},          {"99999999999999999999", 1024 * UNDO_MIB, true},
  };
  for (const Case& c : cases) {
    std::string problem;
    const Settings s = settingsFrom("/home/u/.local/state/tavo-rex", c.value, problem);
    EXPECT_EQ(s.limit, c.limit) << c.value.value_or("unset");
    EXPECT_EQ(!problem.empty(), c.problem) << c.value.value_or("unset");
    EXPECT_EQ(s.directory, "/home/u/.local/state/tavo-rex/undo");
  }
}

// A case change's masks: undo gives the old bytes, redo the new ones.
TEST(UndoPayload, CaseMasksTakeAChunkBothWays) {
  std::mt19937 rng(4);
  std::string before(1000, '\0');
  for (auto& c : before) c = "aBc -/Zz\x80"[rng() % 9];
  std::string after = before;
  for (size_t i = 0; i < after.size(); i += 3) {
    const auto b = static_cast<unsigned char>(after[i]);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) after[i] = static_cast<char>(b ^ 0x20);
  }
  const auto* b = reinterpret_cast<const uint8_t*>(before.data());
  const auto* a = reinterpret_cast<const uint8_t*>(after.data());
  const std::vector<uint8_t> raw = encodeCaseSegment(4096, b, a, 1000, true);
  CaseSegment seg;
  ASSERT_TRUE(decodeCaseSegment(raw, seg));
  EXPECT_EQ(seg.offset, 4096);
  EXPECT_TRUE(seg.wordStart);
  std::string bytes = after;
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  EXPECT_TRUE(marksHold(seg.mask, a, p, 1000, false));
  EXPECT_FALSE(marksHold(seg.mask, a, p, 1000, true));
  EXPECT_TRUE(blendMarked(seg.mask, a, p, 1000, true));
  EXPECT_EQ(bytes, before);
  EXPECT_TRUE(marksHold(seg.mask, a, p, 1000, true));
  EXPECT_FALSE(blendMarked(seg.mask, a, p, 1000, true)) << "undoing twice changes nothing more";
  EXPECT_TRUE(blendMarked(seg.mask, a, p, 1000, false));
  EXPECT_EQ(bytes, after);
  std::vector<uint8_t> cut(raw.begin(), raw.end() - 1);
  EXPECT_FALSE(decodeCaseSegment(cut, seg));
}

// Few bytes changed: their positions in place of the mask, read back as
// the same mask.
TEST(UndoPayload, AFewChangesKeepTheirPositions) {
  std::string before(5000, 'a');
  before[0] = before[777] = before[4999] = 'Q';
  std::string after = before;
  for (size_t i : {size_t{0}, size_t{777}, size_t{4999}}) after[i] = 'q';
  const auto* b = reinterpret_cast<const uint8_t*>(before.data());
  std::vector<uint8_t> mask = encodeCaseSegmentRange(0, b, 5000, 'A', 'Z');
  EXPECT_EQ(countMarked(mask), 3);
  const std::vector<uint8_t> sparse = sparseCaseSegment(mask);
  EXPECT_LT(sparse.size(), 40u);
  CaseSegment full;
  CaseSegment few;
  ASSERT_TRUE(decodeCaseSegment(mask, full));
  ASSERT_TRUE(decodeCaseSegment(sparse, few));
  EXPECT_TRUE(std::equal(full.mask, full.mask + 625, few.mask));
  std::string bytes = after;
  EXPECT_TRUE(setMarkedCase(few.mask, reinterpret_cast<uint8_t*>(bytes.data()), 5000, true));
  EXPECT_EQ(bytes, before);
  std::vector<uint8_t> bad = sparse;
  bad.push_back(0x7F);  // a position past the chunk's end
  EXPECT_FALSE(decodeCaseSegment(bad, few));
}

TEST(UndoPayload, ReplacePositionsComeBack) {
  const std::vector<int64_t> positions{5, 6, 300, 70000, int64_t{5} << 32};
  const std::string old = "aBAbabABab";
  std::vector<uint8_t> raw =
      encodeReplaceSegment(positions, reinterpret_cast<const uint8_t*>(old.data()), 2);
  ReplaceSegment seg;
  ASSERT_TRUE(decodeReplaceSegment(raw, seg));
  EXPECT_EQ(seg.positions, positions);
  EXPECT_EQ(std::string(seg.oldBytes.begin(), seg.oldBytes.end()), old);
  raw.push_back(0);
  EXPECT_FALSE(decodeReplaceSegment(raw, seg)) << "a byte too many";
  raw = encodeReplaceSegment(positions, nullptr, 3);
  ASSERT_TRUE(decodeReplaceSegment(raw, seg));
  EXPECT_TRUE(seg.oldBytes.empty());
  // Many gaps of several bytes each: more than the room made at first.
  std::vector<int64_t> far;
  for (int64_t i = 0; i < 1000; ++i) far.push_back(i * (int64_t{1} << 40) + i % 3);
  raw = encodeReplaceSegment(far, nullptr, 1);
  ASSERT_TRUE(decodeReplaceSegment(raw, seg));
  EXPECT_EQ(seg.positions, far);
  // From the positions as the write log codes them: the same segment.
  std::vector<int64_t> near = positions;
  for (const std::vector<int64_t>* p : {&near, &far}) {
    std::vector<uint8_t> coded;
    storage::codePositions(coded, *p, 2);
    std::string was(p->size() * 2, 'q');
    const auto* wasBytes = reinterpret_cast<const uint8_t*>(was.data());
    EXPECT_EQ(encodeCodedReplaceSegment(coded, nullptr, 2), encodeReplaceSegment(*p, nullptr, 2));
    EXPECT_EQ(encodeCodedReplaceSegment(coded, wasBytes, 2), encodeReplaceSegment(*p, wasBytes, 2));
  }
}

// The mask kernels against a byte at a time, over lengths around their
// 16- and 32-byte steps, offsets that leave the bytes unaligned and masks
// dense and sparse; and a mask coded as positions comes back the same.
TEST(UndoPayload, TheMaskKernelsAgreeWithAByteAtATime) {
  std::mt19937 rng(19);
  for (int64_t n : {int64_t{1}, int64_t{15}, int64_t{16}, int64_t{31}, int64_t{32}, int64_t{33},
                    int64_t{63}, int64_t{64}, int64_t{65}, int64_t{100}, int64_t{4099}}) {
    for (int density : {1, 8, 50, 100}) {
      for (int offset : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(n) + " bytes, " + std::to_string(density) + "% marked, +" +
                     std::to_string(offset));
        std::vector<uint8_t> mask(static_cast<size_t>((n + 7) / 8), 0);
        std::vector<uint8_t> store(static_cast<size_t>(n + offset));
        uint8_t* bytes = store.data() + offset;
        int64_t marked = 0;
        for (int64_t i = 0; i < n; ++i) {
          const bool mark = static_cast<int>(rng() % 100) < density;
          // Marked bytes are letters; the others anything.
          bytes[i] = mark ? static_cast<uint8_t>((rng() % 2 ? 'a' : 'A') + rng() % 26)
                          : static_cast<uint8_t>(rng());
          if (mark) {
            mask[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1U << (i % 8));
            ++marked;
          }
        }
        for (const bool capital : {false, true}) {
          std::vector<uint8_t> want(bytes, bytes + n);
          bool wantChanged = false;
          bool wantIn = true;
          for (int64_t i = 0; i < n; ++i) {
            if ((mask[static_cast<size_t>(i / 8)] >> (i % 8) & 1) == 0) continue;
            const uint8_t b = want[static_cast<size_t>(i)];
            if (capital ? b < 'A' || b > 'Z' : b < 'a' || b > 'z') wantIn = false;
            const auto v = static_cast<uint8_t>(capital ? b & ~0x20 : b | 0x20);
            wantChanged = wantChanged || v != b;
            want[static_cast<size_t>(i)] = v;
          }
          EXPECT_EQ(marksIn(mask.data(), bytes, n, capital ? 'A' : 'a', capital ? 'Z' : 'z'),
                    wantIn);
          std::vector<uint8_t> got(bytes, bytes + n);
          std::copy(got.begin(), got.end(), bytes);
          EXPECT_EQ(setMarkedCase(mask.data(), bytes, n, capital), wantChanged);
          EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes));
          EXPECT_TRUE(marksIn(mask.data(), bytes, n, capital ? 'A' : 'a', capital ? 'Z' : 'z'));
          EXPECT_FALSE(setMarkedCase(mask.data(), bytes, n, capital)) << "twice: no change";
          std::copy(got.begin(), got.end(), bytes);
        }
        CaseSegment seg;
        const std::vector<uint8_t> coded = encodeCaseMask(4096, mask.data(), n, true, marked);
        ASSERT_TRUE(decodeCaseSegment(coded, seg));
        EXPECT_EQ(seg.offset, 4096);
        EXPECT_EQ(seg.length, n);
        EXPECT_TRUE(seg.wordStart);
        EXPECT_TRUE(std::equal(mask.begin(), mask.end(), seg.mask));
      }
    }
  }
}

}  // namespace
}  // namespace tavo::undo
