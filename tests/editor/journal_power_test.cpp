// A lost power supply during a journaled operation, simulated through the
// fault seam's observer: every write, resize and flush of the file and of
// its journal is recorded in order; a crash at a random point keeps the
// changes before it (the one at the point torn at a random byte) and drops
// the rest. Recovery from what is left must give the old file or the
// completed one, never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/journaled.h"
#include "engine_file.h"
#include "storage/faults.h"
#include "support/journal_home.h"
#include "support/kill_seed.h"

namespace tavo::editor {
namespace {

using tavo::test::JournalHome;
using test::EngineFile;

constexpr int64_t SIZE = 256 << 10;
constexpr int64_t CHUNK = 16 << 10;

// One recorded event. For a resize the offset holds the new size, and the data is filled only for
// a write.
struct Change {
  bool onFile;
  storage::IoEvent::Kind kind;
  int64_t offset;
  std::string data;
};

// Replays one change on an image in memory, with only the first `keep` bytes of a write. A flush
// alters nothing, and a resize is applied whole whatever `keep` says.
void apply(std::string& image, const Change& c, size_t keep) {
  if (c.kind == storage::IoEvent::Kind::Resize) {
    image.resize(static_cast<size_t>(c.offset), '\0');
  } else if (c.kind == storage::IoEvent::Kind::Write) {
    const auto at = static_cast<size_t>(c.offset);
    // Fills the gap with zeros when a write begins or ends past the image; without this, replace
    // would throw for a start beyond the end. Keeping 2 bytes of a write at 5 in a 3-byte image
    // gives 7 bytes, of which bytes 3 and 4 are zero.
    if (image.size() < at + keep) image.resize(at + keep, '\0');
    image.replace(at, keep, c.data, 0, keep);
  }
}

// Truncates an existing file in place rather than replacing it, so its inode stays the same. The
// journal's path is derived from the device and inode, and recovery has to find the same file
// again.
void overwrite(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// An operation under a journal, returning 0 or an error, and a function that gives the bytes it
// should leave, worked out without a journal.
struct PowerCase {
  const char* name;
  std::function<int(const journal::Settings&, EngineFile&, std::span<uint8_t>)> run;
  std::function<std::string(const std::string&)> expected;
};

// Found by GoogleTest through the type's namespace, so that a failure shows the case's name
// instead of the raw bytes of the struct.
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }

// Six characters that give the case change and the searches plenty to match; the modulo of 6 keeps
// the array's closing zero byte out.
std::string letters(int64_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(static_cast<size_t>(n), 'a');
  const char alphabet[] = "abAB .";
  for (auto& ch : s) ch = alphabet[rng() % 6];
  return s;
}

class JournalPowerLoss
    : public ::testing::TestWithParam<std::tuple<PowerCase, journal::JournalSync>> {};

// The operation runs once to its end under the observer. Each crash is then built in memory from
// the log, written over the real file and journal, and recovered.
TEST_P(JournalPowerLoss, RecoveryGivesTheOldOrTheCompletedFile) {
  const auto& [c, sync] = GetParam();
  JournalHome home;
  const std::string before = letters(SIZE, 5);
  const std::string expected = c.expected(before);

  // The recorded run.
  std::vector<Change> log;
  EngineFile f(before);
  struct stat target {};
  ASSERT_EQ(::fstat(f.file.fd(), &target), 0);
  // The file may be open on more than one descriptor: told apart by inode.
  auto onFile = [&](int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == target.st_ino;
  };
  {
    storage::FaultSeams seams;
    storage::setIoObserver([&](const storage::IoEvent& e) {
      Change ch{onFile(e.fd), e.kind, e.offset, {}};
      // Copied, because the event carries only a pointer and the run works with one chunk buffer
      // throughout.
      if (e.kind == storage::IoEvent::Kind::Write)
        ch.data.assign(static_cast<const char*>(e.data), static_cast<size_t>(e.n));
      log.push_back(std::move(ch));
    });
    ChunkBuffer buffer(CHUNK);
    ASSERT_EQ(c.run(home.settings(sync), f, buffer.span()), 0);
    journal::waitForJournalFlushes();
  }
  ASSERT_EQ(f.bytes(), expected);
  struct stat st {};
  ASSERT_EQ(::fstat(f.file.fd(), &st), 0);
  const std::string journalPath = journal::journalPathFor(home.settings(), st.st_dev, st.st_ino);
  // The first write or resize of the file itself; flushes do not count, as they change no bytes.
  // It stays at log.size() if there is none, which the assertion after the loop rejects.
  size_t firstFileWrite = log.size();
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].onFile && log[i].kind != storage::IoEvent::Kind::Flush) {
      firstFileWrite = i;
      break;
    }
  ASSERT_LT(firstFileWrite, log.size());

  // The points of the crashes and the bytes torn at each.
  const unsigned seed = tavo::test::killSeed(99);
  SCOPED_TRACE(tavo::test::killSeedTrace(seed));
  std::mt19937 rng(seed);
  // The first event, the first change of the file and the last event are tried for each case,
  // since random points could miss them.
  std::vector<size_t> points{0, firstFileWrite, log.size() - 1};
  for (int i = 0; i < 60; ++i) points.push_back(rng() % log.size());
  for (size_t point : points) {
    std::string file = before;
    std::string journal;
    for (size_t i = 0; i <= point; ++i) {
      const Change& ch = log[i];
      size_t keep = ch.data.size();
      // Any length from nothing to the whole write may survive at the crash point, both ends
      // included. Events without data keep 0, which for a resize still means that it took place.
      if (i == point) keep = ch.data.empty() ? 0 : rng() % (ch.data.size() + 1);
      apply(ch.onFile ? file : journal, ch, keep);
    }
    overwrite(f.path, file);
    overwrite(journalPath, journal);
    ChunkBuffer buffer(CHUNK);
    auto outcomes = recoverAllJournals(home.settings(), buffer.span());
    // One outcome is expected at each point, even when the crash left the journal with few bytes
    // or none.
    ASSERT_EQ(outcomes.size(), 1u);
    const std::string after = f.bytes();
    // From its first change on, the file may be a mix of old and new bytes, so only the completed
    // result will do. This holds even if that first write was torn to 0 bytes: the journal
    // recorded before it must be enough.
    if (point >= firstFileWrite) {
      EXPECT_TRUE(outcomes[0].result == Recovery::Completed ||
                  outcomes[0].result == Recovery::Ended)
          << "point " << point;
      ASSERT_TRUE(after == expected) << "point " << point << " of " << log.size();
    } else {
      // Before that point the file still has its old bytes. Recovery may leave them if the journal
      // is cut short, or carry out the operation if it is already whole.
      ASSERT_TRUE(after == expected || after == before) << "point " << point;
    }
    ::unlink(journalPath.c_str());
  }
}

const PowerCase CASES[] = {
    {"InsertOneByte",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       return journaledInsert(j, f.file, f.path, 100, 1, b);
     },
     [](std::string s) { return s.insert(100, 1, '\0'); }},
    {"InsertLong",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       // The gap of 40000 bytes is wider than two chunks of 16384, unlike the one-byte insert,
       // where a chunk's old and new places overlap.
       return journaledInsert(j, f.file, f.path, 3000, 40000, b);
     },
     [](std::string s) { return s.insert(3000, 40000, '\0'); }},
    {"DeleteTwoBytes",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       return journaledDelete(j, f.file, f.path, 7, 2, b);
     },
     [](std::string s) { return s.erase(7, 2); }},
    {"Proper",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       ModifyState st;
       return journaledModify(j, f.file, f.path, CaseKind::Proper, b, st);
     },
     [](std::string s) {
       // Clear at the start, as in a new ModifyState, so the first word is not capitalised.
       bool ws = false;
       convertCase(CaseKind::Proper, reinterpret_cast<uint8_t*>(s.data()),
                   static_cast<int64_t>(s.size()), ws);
       return s;
     }},
    {"Replace",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       // A second descriptor on the same file, which is why the observer compares inodes and not
       // descriptor numbers.
       storage::File file;
       if (int err = file.open(f.path, storage::File::Mode::ReadWrite); err != 0) return err;
       return journaledReplace(j, file, f.path, "ab", true, "bb", b).err;
     },
     [](std::string s) {
       // The expected bytes come from the same replace engine, run without a journal on a separate
       // copy and with the same chunk size.
       EngineFile g(s);
       storage::File file;
       (void)file.open(g.path, storage::File::Mode::ReadWrite);
       ChunkBuffer b(CHUNK);
       (void)search::replaceOccurrences(file, file.size(), search::makeSearchKey("ab", true), "bb",
                                        b.span());
       return g.bytes();
     }},
    {"ReplaceOverlappingFolding",
     [](const journal::Settings& j, EngineFile& f, std::span<uint8_t> b) {
       storage::File file;
       if (int err = file.open(f.path, storage::File::Mode::ReadWrite); err != 0) return err;
       // Without regard to case, "aAa" holds two occurrences that share the middle letter, so
       // matches overlap here.
       return journaledReplace(j, file, f.path, "aA", false, "b", b).err;
     },
     [](std::string s) {
       EngineFile g(s);
       storage::File file;
       (void)file.open(g.path, storage::File::Mode::ReadWrite);
       ChunkBuffer b(CHUNK);
       (void)search::replaceOccurrences(file, file.size(), search::makeSearchKey("aA", false), "b",
                                        b.span());
       return g.bytes();
     }},
};

// Six operations under two sync settings give twelve tests, with names such as InsertLongEvery;
// the suffix keeps the names distinct.
INSTANTIATE_TEST_SUITE_P(
    Operations, JournalPowerLoss,
    ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(journal::JournalSync::Bounded,
                                                                     journal::JournalSync::Every)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == journal::JournalSync::Every ? "Every" : "Bounded");
    });

}  // namespace
}  // namespace tavo::editor
