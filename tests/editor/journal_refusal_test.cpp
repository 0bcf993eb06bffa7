// Journals that must not be acted on: one whose file was replaced or
// changed since, one cut short, one that is garbage. Each is refused with
// a message and the file keeps every byte it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/journaled.h"
#include "engine_file.h"
#include "journal/journal_format.h"
#include "search/engine.h"
#include "storage/faults.h"
#include "support/journal_home.h"

namespace tavo::editor {
namespace {

using tavo::test::JournalHome;
using test::EngineFile;
using test::patterned;

constexpr int64_t CHUNK = 16 << 10;

// An insert stopped after two chunks: the file half moved, its journal
// left behind. Returns the journal's path.
std::string leaveHalfMovedInsert(const JournalHome& home, EngineFile& f) {
  ChunkBuffer buffer(CHUNK);
  int chunks = 0;
  int r = journaledInsert(home.settings(), f.file, f.path, 10, 3, buffer.span(),
                          [&](int64_t) { return ++chunks < 2; });
  EXPECT_EQ(r, EDIT_STOPPED);
  struct stat st {};
  EXPECT_EQ(::fstat(f.file.fd(), &st), 0);
  std::string path = journal::journalPathFor(home.settings(), st.st_dev, st.st_ino);
  EXPECT_TRUE(std::filesystem::exists(path));
  return path;
}

// The intent of an insert or delete of `length` bytes at `position`.
journal::JournalIntent moveIntent(journal::JournalOp op, const std::string& path, int64_t position,
                                  int64_t length) {
  journal::JournalIntent in;
  in.op = op;
  in.path = path;
  in.position = position;
  in.length = length;
  return in;
}

void writeAll(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string readAll(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  ::close(fd);
  return s;
}

struct RefusalCase {
  const char* name;
  Recovery expected;
  const char* message;
  // Damages the journal or the file (file path, journal path).
  std::function<void(const std::string&, const std::string&)> damage;
};

const RefusalCase CASES[] = {
    {"FileGrownByAnotherProgram", Recovery::Replaced, "the file has changed",
     [](const std::string& file, const std::string&) {
       int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
       ASSERT_EQ(::write(fd, "x", 1), 1);
       ::close(fd);
     }},
    // A backup copied back over the same inode after the crash: the size
    // and the inode fit, but the file was written long after the journal.
    {"BackupCopiedBackLater", Recovery::Replaced, "the file has changed",
     [](const std::string& file, const std::string&) {
       writeAll(file, patterned(100000, 1));
       struct timespec later[2];
       ::clock_gettime(CLOCK_REALTIME, &later[0]);
       later[0].tv_sec += 60;
       later[1] = later[0];
       ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
     }},
    // The original put back over the same inode with its size and its
    // times (cp -p of a backup): only the bytes tell it from the file as
    // the insert left it.
    {"CopyPutBackWithItsTimes", Recovery::Replaced, "the file has changed",
     [](const std::string& file, const std::string& j) {
       journal::LoadedJournal l;
       ASSERT_EQ(journal::loadJournal(j, l), 0);
       writeAll(file, patterned(100000, 1));
       struct timespec times[2];
       times[0].tv_sec = l.intent.mtimeSec;
       times[0].tv_nsec = l.intent.mtimeNsec;
       times[1] = times[0];
       ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
     }},
    // One byte of the chunk written last changed by another hand.
    {"LastChunkWrittenOver", Recovery::Replaced, "the file has changed",
     [](const std::string& file, const std::string& j) {
       journal::LoadedJournal l;
       ASSERT_EQ(journal::loadJournal(j, l), 0);
       ASSERT_GT(l.checkpoint.writtenLength, 0);
       std::string bytes = readAll(file);
       bytes[static_cast<size_t>(l.checkpoint.writtenOffset + l.checkpoint.writtenLength / 2)] ^=
           0x20;
       int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
       ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
       ::close(fd);
     }},
    // Entries named like journals that are not files: refused at once,
    // never waited on.
    {"JournalIsAFifo", Recovery::Garbage, "damaged",
     [](const std::string&, const std::string& j) {
       ASSERT_EQ(::unlink(j.c_str()), 0);
       ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0);
     }},
    {"JournalIsADirectory", Recovery::Garbage, "damaged",
     [](const std::string&, const std::string& j) {
       ASSERT_EQ(::unlink(j.c_str()), 0);
       ASSERT_EQ(::mkdir(j.c_str(), 0700), 0);
     }},
    {"JournalEmpty", Recovery::Truncated, "truncated",
     [](const std::string&, const std::string& j) { ASSERT_EQ(::truncate(j.c_str(), 0), 0); }},
    {"JournalCutInItsHead", Recovery::Truncated, "truncated",
     [](const std::string&, const std::string& j) { ASSERT_EQ(::truncate(j.c_str(), 6), 0); }},
    {"JournalCutInItsRecord", Recovery::Truncated, "truncated",
     [](const std::string&, const std::string& j) { ASSERT_EQ(::truncate(j.c_str(), 40), 0); }},
    {"JournalCutBeforeItsCheckpoints", Recovery::Truncated, "truncated",
     [](const std::string&, const std::string& j) { ASSERT_EQ(::truncate(j.c_str(), 4100), 0); }},
    {"JournalOfRandomBytes", Recovery::Garbage, "damaged",
     [](const std::string&, const std::string& j) {
       std::mt19937 rng(3);
       std::string s(8192, '\0');
       for (auto& c : s) c = static_cast<char>(rng());
       writeAll(j, s);
     }},
    {"JournalWithAFlippedBitInItsRecord", Recovery::Garbage, "damaged",
     [](const std::string&, const std::string& j) {
       std::string s = readAll(j);
       s[30] ^= 0x04;
       writeAll(j, s);
     }},
    {"JournalWithBothCheckpointsWiped", Recovery::Garbage, "damaged",
     [](const std::string&, const std::string& j) {
       std::string s = readAll(j);
       std::fill(s.begin() + 4096, s.begin() + 4096 + 128, '\0');
       writeAll(j, s);
     }},
};

class JournalRefusal : public ::testing::TestWithParam<RefusalCase> {};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

TEST_P(JournalRefusal, IsRefusedWithAMessageAndTheFileIsUntouched) {
  const RefusalCase& c = GetParam();
  JournalHome home;
  EngineFile f(patterned(100000, 1));
  const std::string journal = leaveHalfMovedInsert(home, f);
  c.damage(f.path, journal);
  const std::string bytes = readAll(f.path);

  ChunkBuffer buffer(CHUNK);
  RecoveryOutcome o = recoverJournal(home.settings(), journal, buffer.span());
  EXPECT_EQ(o.result, c.expected);
  EXPECT_TRUE(readAll(f.path) == bytes);
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused")) << "the journal is kept for the user";
  EXPECT_FALSE(std::filesystem::exists(journal)) << "and reported once";
  const std::string message = recoveryMessage(o);
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  EXPECT_NE(message.find("File left untouched"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalRefusal, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JournalRecovery, AStoppedInsertIsCompletedAndSaysSo) {
  JournalHome home;
  const std::string before = patterned(100000, 2);
  EngineFile f(before);
  const std::string journal = leaveHalfMovedInsert(home, f);
  RecoveryOutcome o;
  ChunkBuffer buffer(CHUNK);
  ASSERT_TRUE(recoverFileJournal(home.settings(), f.path, buffer.span(), o));
  EXPECT_EQ(o.result, Recovery::Completed);
  EXPECT_EQ(o.filePath, f.path);
  std::string expected = before;
  expected.insert(10, 3, '\0');
  EXPECT_TRUE(f.bytes() == expected);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_NE(recoveryMessage(o).find("Interrupted insert completed"), std::string::npos);
  // Nothing left to do the next time.
  EXPECT_FALSE(recoverFileJournal(home.settings(), f.path, buffer.span(), o));
}

// A program killed after its operation ended, while the journal waited for
// the last flush: the next start only removes the journal, says nothing,
// and leaves alone what the user wrote to the file after the operation (an
// insert redone from its last chunk would zero its bytes again).
TEST(JournalRecovery, AnEndedOperationsJournalIsRemovedWithoutAWord) {
  JournalHome home;
  const std::string before = patterned(100000, 6);
  EngineFile f(before);
  ChunkBuffer buffer(CHUNK);
  std::string journal;
  {
    journal::Journal j;
    ASSERT_EQ(
        j.begin(f.file, moveIntent(journal::JournalOp::Insert, f.path, 10, 3), home.settings()), 0);
    ASSERT_EQ(insertBytes(f.file, 10, 3, buffer.span()), EDIT_DONE);
    ASSERT_EQ(j.checkpoint(0, 100000 - 10), 0);
    ASSERT_EQ(j.checkpoint(journal::JOURNAL_PHASE_ENDED, 0), 0);
    journal = journal::listJournals(home.settings()).at(0);
  }  // killed here: the journal stays
  ASSERT_TRUE(std::filesystem::exists(journal));
  // The user's own write over the inserted bytes, after the insert.
  ASSERT_EQ(::pwrite(f.file.fd(), "xyz", 3, 10), 3);
  const std::string edited = f.bytes();
  RecoveryOutcome o;
  ASSERT_TRUE(recoverFileJournal(home.settings(), f.path, buffer.span(), o));
  EXPECT_EQ(o.result, Recovery::Ended);
  EXPECT_TRUE(f.bytes() == edited);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(recoveryMessage(o), "");
}

TEST(JournalRecovery, TheJournalIsPrivateAndGoneAfterTheOperation) {
  JournalHome home;
  EngineFile f(patterned(50000, 3));
  ChunkBuffer buffer(CHUNK);
  mode_t seen = 0;
  std::string journal;
  int r = journaledDelete(home.settings(), f.file, f.path, 5, 2, buffer.span(), [&](int64_t) {
    for (const auto& j : journal::listJournals(home.settings())) {
      struct stat st {};
      ::stat(j.c_str(), &st);
      seen = st.st_mode & 0777;
      journal = j;
    }
    return true;
  });
  EXPECT_EQ(r, EDIT_DONE);
  EXPECT_EQ(seen, 0600u);
  EXPECT_EQ(journal.rfind(home.journals() + "/", 0), 0u) << journal;
  journal::waitForJournalFlushes();
  EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
}

TEST(JournalRecovery, AJournalThatCannotBeWrittenRefusesTheOperation) {
  struct Case {
    storage::Fault fault;
    int err;
  };
  for (Case c : {Case{storage::Fault::Write, ENOSPC}, Case{storage::Fault::Flush, EIO}}) {
    JournalHome home;
    const std::string before = patterned(50000, 4);
    EngineFile f(before);
    storage::FaultSeams seams;
    storage::armFault(c.fault, c.err);
    ChunkBuffer buffer(CHUNK);
    // Told as the journal's fault, with the system's reason.
    const int r = journaledInsert(home.settings(), f.file, f.path, 5, 2, buffer.span());
    EXPECT_TRUE(journal::isJournalNoPlace(r)) << r;
    EXPECT_NE(journal::journalErrorText(r, home.settings()).find(std::strerror(c.err)),
              std::string::npos);
    EXPECT_TRUE(f.bytes() == before);
    EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
  }
}

// A journal that a running operation holds (here, this one's) is left to
// it: another program starting meanwhile neither redoes it nor reports it.
TEST(JournalRecovery, ARunningOperationsJournalIsLeftAlone) {
  JournalHome home;
  const std::string before = patterned(100000, 7);
  EngineFile f(before);
  journal::Journal running;
  ASSERT_EQ(
      running.begin(f.file, moveIntent(journal::JournalOp::Delete, f.path, 0, 1), home.settings()),
      0);
  ASSERT_EQ(running.checkpoint(0, 5000), 0);
  ChunkBuffer buffer(CHUNK);
  auto outcomes = recoverAllJournals(home.settings(), buffer.span());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].result, Recovery::Busy);
  EXPECT_EQ(recoveryMessage(outcomes[0]), "");
  EXPECT_TRUE(f.bytes() == before);
  EXPECT_EQ(journal::listJournals(home.settings()).size(), 1u);
  running.discard();
}

// The journal's own write fails before the file's first byte moves: the
// delete is refused, and no journal is left for a later start to carry out.
TEST(JournalRecovery, AnOperationRefusedBeforeItsFirstWriteLeavesNoJournal) {
  JournalHome home;
  const std::string before = patterned(100000, 8);
  EngineFile f(before);
  storage::FaultSeams seams;
  int journalWrites = 0;
  storage::setIoObserver([&](const storage::IoEvent& e) {
    // The record and the first checkpoint go through; the chunk's kept
    // bytes do not.
    if (e.kind == storage::IoEvent::Kind::Write && e.fd != f.file.fd() && ++journalWrites == 2)
      storage::armFault(storage::Fault::Write, ENOSPC);
  });
  ChunkBuffer buffer(CHUNK);
  EXPECT_TRUE(journal::isJournalNoPlace(
      journaledDelete(home.settings(), f.file, f.path, 0, 1, buffer.span())));
  EXPECT_TRUE(f.bytes() == before);
  journal::waitForJournalFlushes();
  EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
}

// The file renamed after the crash, and opened by its new name: the journal
// (found by device and inode) completes it there.
TEST(JournalRecovery, AFileRenamedAfterTheCrashIsCompletedUnderItsNewName) {
  JournalHome home;
  const std::string before = patterned(100000, 9);
  EngineFile f(before);
  leaveHalfMovedInsert(home, f);
  const std::string moved = f.path + ".moved";
  ASSERT_EQ(::rename(f.path.c_str(), moved.c_str()), 0);
  RecoveryOutcome o;
  ChunkBuffer buffer(CHUNK);
  ASSERT_TRUE(recoverFileJournal(home.settings(), moved, buffer.span(), o));
  EXPECT_EQ(o.result, Recovery::Completed);
  std::string expected = before;
  expected.insert(10, 3, '\0');
  EXPECT_TRUE(readAll(moved) == expected);
  ::rename(moved.c_str(), f.path.c_str());
}

// A journal whose file is not where it recorded it (renamed or removed
// from its name, a copy put in its place, or on a file system not mounted
// yet): kept under its name and reported at every start with the path it
// expects, the entry at that path left alone, and completed once the file
// with its device and inode is opened by any name.
TEST(JournalRecovery, AJournalWhoseFileIsNotFoundIsKeptUntilTheFileIsOpened) {
  struct Case {
    const char* name;
    // Moves the file away from its path to `moved` (same inode), and may
    // put something else at its path.
    std::function<void(const std::string& file, const std::string& moved)> move;
  };
  const Case cases[] = {
      {"renamed",
       [](const std::string& file, const std::string& moved) {
         ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
       }},
      {"a copy renamed over its name",
       [](const std::string& file, const std::string& moved) {
         ASSERT_EQ(::link(file.c_str(), moved.c_str()), 0);
         writeAll(file + ".new", patterned(100000, 13));
         ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
       }},
      // Something that is not a file put at its name: it is not the
      // journal's file either, and is never opened.
      {"renamed, a FIFO put at its name",
       [](const std::string& file, const std::string& moved) {
         ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       }},
      {"renamed, a link to a device put at its name",
       [](const std::string& file, const std::string& moved) {
         ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::symlink("/dev/null", file.c_str()), 0);
       }},
      {"renamed, a directory put at its name",
       [](const std::string& file, const std::string& moved) {
         ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalHome home;
    const std::string before = patterned(100000, 14);
    EngineFile f(before);
    const std::string journal = leaveHalfMovedInsert(home, f);
    const std::string moved = f.path + ".moved";
    c.move(f.path, moved);
    const std::string halfDone = readAll(moved);
    const bool inPlace = std::filesystem::is_regular_file(f.path);
    const std::string other = inPlace ? readAll(f.path) : "";
    ChunkBuffer buffer(CHUNK);
    for (int start = 0; start < 2; ++start) {
      auto outcomes = recoverAllJournals(home.settings(), buffer.span());
      ASSERT_EQ(outcomes.size(), 1u) << "reported at every start";
      EXPECT_EQ(outcomes[0].result, Recovery::Missing);
      const std::string message = recoveryMessage(outcomes[0]);
      EXPECT_NE(message.find(std::filesystem::path(f.path).filename().string()), std::string::npos)
          << message;
      EXPECT_NE(message.find("not found"), std::string::npos) << message;
      EXPECT_TRUE(std::filesystem::exists(journal)) << "kept under its name";
      EXPECT_FALSE(std::filesystem::exists(journal + ".refused"));
      EXPECT_TRUE(readAll(moved) == halfDone);
      if (inPlace) {
        EXPECT_TRUE(readAll(f.path) == other) << "what is at its path is not its file";
      }
    }
    RecoveryOutcome o;
    ASSERT_TRUE(recoverFileJournal(home.settings(), moved, buffer.span(), o));
    EXPECT_EQ(o.result, Recovery::Completed);
    std::string expected = before;
    expected.insert(10, 3, '\0');
    EXPECT_TRUE(readAll(moved) == expected);
    EXPECT_FALSE(std::filesystem::exists(journal));
    if (inPlace) {
      EXPECT_TRUE(readAll(f.path) == other);
    } else {
      std::filesystem::remove_all(f.path);
    }
    ::unlink(moved.c_str());
  }
}

// Journals whose record is whole but names what no operation could be.
TEST(JournalRecovery, AJournalOfAnImpossibleOperationIsDamaged) {
  const std::string before = patterned(5000, 10);
  struct Case {
    const char* name;
    journal::JournalOp op;
    int64_t position;
    int64_t length;
    int32_t kind;
  };
  const Case cases[] = {
      {"delete past the end", journal::JournalOp::Delete, 4000, 2000, 0},
      {"insert past the end", journal::JournalOp::Insert, 6000, 1, 0},
      {"modify of no kind", journal::JournalOp::Modify, 0, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalHome home;
    EngineFile f(before);
    std::string journal;
    {
      journal::Journal j;
      journal::JournalIntent in = moveIntent(c.op, f.path, c.position, c.length);
      in.modifyKind = c.kind;
      ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
      journal = journal::listJournals(home.settings()).at(0);
    }
    ChunkBuffer buffer(CHUNK);
    RecoveryOutcome o = recoverJournal(home.settings(), journal, buffer.span());
    EXPECT_EQ(o.result, Recovery::Garbage);
    EXPECT_TRUE(f.bytes() == before);
  }
}

// Replace all whose journal cannot go on part of the way: the chunks
// written are whole, so nothing is left for a later start to carry out.
TEST(JournalRecovery, AReplaceWhoseJournalFailsLeavesNoJournal) {
  JournalHome home;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "ab..";
  EngineFile f(text);
  storage::FaultSeams seams;
  storage::File file;
  ASSERT_EQ(file.open(f.path, storage::File::Mode::ReadWrite), 0);
  int fileWrites = 0;
  storage::setIoObserver([&](const storage::IoEvent& e) {
    // After the first chunk is written, the journal's next write fails.
    if (e.kind == storage::IoEvent::Kind::Write && e.fd == file.fd() && ++fileWrites == 1)
      storage::armFault(storage::Fault::Write, ENOSPC);
  });
  ChunkBuffer buffer(4096);
  auto w = journaledReplace(home.settings(), file, f.path, "ab", true, "XY", buffer.span());
  EXPECT_TRUE(journal::isJournalNoPlace(w.err)) << w.err;
  EXPECT_GT(w.count, 0);
  journal::waitForJournalFlushes();
  EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
}

// A second refused journal of the same file does not take the place of
// the first one set aside.
TEST(JournalRecovery, RefusedJournalsAreAllKept) {
  JournalHome home;
  EngineFile f(patterned(100000, 11));
  ChunkBuffer buffer(CHUNK);
  std::string journal;
  for (int round = 0; round < 2; ++round) {
    journal = leaveHalfMovedInsert(home, f);
    ASSERT_EQ(::truncate(journal.c_str(), 6), 0);
    EXPECT_EQ(recoverJournal(home.settings(), journal, buffer.span()).result, Recovery::Truncated);
  }
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused"));
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused.2"));
}

// A delete whose journal write fails once a chunk has been written (every
// write after the file's third fails): the file is left past the last
// checkpoint, as by a kill between the chunk's write and its checkpoint.
int deleteStoppedAfterAChunk(JournalHome& home, EngineFile& f, int64_t position, int64_t length,
                             ChunkBuffer& buffer) {
  storage::FaultSeams seams;
  int fileWrites = 0;
  storage::setIoObserver([&](const storage::IoEvent& e) {
    if (e.kind == storage::IoEvent::Kind::Write && e.fd == f.file.fd() && ++fileWrites == 3)
      storage::armFault(storage::Fault::Write, ENOSPC);
  });
  const int r = journaledDelete(home.settings(), f.file, f.path, position, length, buffer.span());
  storage::setIoObserver({});
  return r;
}

// A program stopped between a checkpoint and its next chunk (here for 15
// seconds of the file's clock), then killed after that chunk's write and
// before the checkpoint after it (its journal write fails): the file was
// written long after the journal, and its bytes are still the operation's.
TEST(JournalRecovery, AProgramStoppedBeforeItsLastChunkIsStillCompleted) {
  JournalHome home;
  const std::string before = patterned(200000, 15);
  EngineFile f(before);
  ChunkBuffer buffer(CHUNK);
  ASSERT_NE(deleteStoppedAfterAChunk(home, f, 100, 50000, buffer), EDIT_DONE);
  // That last chunk's write, as the file's time tells it: 15 seconds after
  // the journal's last word.
  struct timespec later[2];
  ::clock_gettime(CLOCK_REALTIME, &later[0]);
  later[0].tv_sec += 15;
  later[1] = later[0];
  ASSERT_EQ(::futimens(f.file.fd(), later), 0);
  ASSERT_EQ(journal::listJournals(home.settings()).size(), 1u) << "left half moved";
  RecoveryOutcome o;
  ASSERT_TRUE(recoverFileJournal(home.settings(), f.path, buffer.span(), o));
  EXPECT_EQ(o.result, Recovery::Completed) << recoveryMessage(o);
  std::string expected = before;
  expected.erase(100, 50000);
  EXPECT_TRUE(f.bytes() == expected);
}

// Rewrites the journal's record to name the entry at `path` (links
// followed) by its device and inode, as a journal planted for it would.
void nameEntry(const std::string& journal, const std::string& path) {
  journal::LoadedJournal l;
  ASSERT_EQ(journal::loadJournal(journal, l), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  l.intent.device = st.st_dev;
  l.intent.inode = st.st_ino;
  const std::vector<uint8_t> record = journal::format::encodeRecord(l.intent);
  ASSERT_LE(static_cast<int64_t>(record.size()), journal::format::AREA);
  int fd = ::open(journal.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
  ::close(fd);
}

// A short delete killed after a chunk's write and before the checkpoint
// after it (its journal write fails), then the newer checkpoint damaged:
// the bytes kept after it tell that the file went on past the older one,
// whose redo would read a source already written over. The journal is
// damaged and the file left as it is.
TEST(JournalRecovery, AJournalWhoseNewerCheckpointIsDamagedIsRefused) {
  JournalHome home;
  const std::string before = patterned(200000, 16);
  EngineFile f(before);
  ChunkBuffer buffer(CHUNK);
  ASSERT_NE(deleteStoppedAfterAChunk(home, f, 100, 10, buffer), EDIT_DONE);
  const auto journals = journal::listJournals(home.settings());
  ASSERT_EQ(journals.size(), 1u) << "left half moved";
  const std::string journal = journals[0];
  journal::LoadedJournal l;
  ASSERT_EQ(journal::loadJournal(journal, l), 0);
  ASSERT_EQ(l.kept.afterSeq, l.checkpoint.seq) << "bytes kept behind the newer checkpoint";
  ASSERT_GT(l.checkpoint.seq, 1u);
  std::string j = readAll(journal);
  j[static_cast<size_t>(
      journal::format::recordArea(journal::format::encodeRecord(l.intent).size()) +
      static_cast<int64_t>(l.checkpoint.seq % 2) * journal::format::SLOT_SIZE + 20)] ^= 0x10;
  writeAll(journal, j);
  const std::string halfDone = f.bytes();
  RecoveryOutcome o;
  ASSERT_TRUE(recoverFileJournal(home.settings(), f.path, buffer.span(), o));
  EXPECT_EQ(o.result, Recovery::Garbage) << recoveryMessage(o);
  EXPECT_TRUE(f.bytes() == halfDone) << "left untouched";
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused"));
}

// A journal planted to name a FIFO or a device (here through a link) as
// its file: refused at once with the reason, the entry never opened for
// reading or writing, and the journal set aside so that the next start
// says nothing more.
TEST(JournalRecovery, AJournalNamingAFileThatIsNotRegularIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
      {"device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
       "is a device"},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalHome home;
    EngineFile f(patterned(100000, 12));
    const std::string journal = leaveHalfMovedInsert(home, f);
    ASSERT_EQ(::unlink(f.path.c_str()), 0);
    c.plant(f.path);
    nameEntry(journal, f.path);
    ChunkBuffer buffer(CHUNK);
    auto outcomes = recoverAllJournals(home.settings(), buffer.span());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Recovery::NotRegular);
    const std::string message = recoveryMessage(outcomes[0]);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find(std::filesystem::path(f.path).filename().string()), std::string::npos)
        << message;
    EXPECT_EQ(message.find("unknown"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(journal + ".refused"));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(recoverAllJournals(home.settings(), buffer.span()).empty()) << "said once";
    std::filesystem::remove_all(f.path);
  }
}

// Replace all writes no more bytes than its search string has: a record
// with a longer replacement is no journal of it.
TEST(JournalRecovery, AReplaceJournalWithALongerReplacementIsDamaged) {
  JournalHome home;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "ab..";
  EngineFile f(text);
  std::string journal;
  {
    journal::Journal j;
    journal::JournalIntent in;
    in.op = journal::JournalOp::Replace;
    in.path = f.path;
    in.search = "ab";
    in.replacement = "XYZ";
    ASSERT_EQ(j.begin(f.file, in, home.settings()), 0);
    journal = journal::listJournals(home.settings()).at(0);
  }
  ChunkBuffer buffer(CHUNK);
  RecoveryOutcome o = recoverJournal(home.settings(), journal, buffer.span());
  EXPECT_EQ(o.result, Recovery::Garbage);
  EXPECT_TRUE(f.bytes() == text);
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused"));
}

// A replacement typed longer than the search string writes only the
// search string's length; its journal records what is written, so that a
// recovery of it is not refused as damaged.
TEST(JournalRecovery, AReplaceGivenALongerReplacementKeepsAJournalThatLoads) {
  JournalHome home;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "ab..";
  EngineFile f(text);
  storage::File file;
  ASSERT_EQ(file.open(f.path, storage::File::Mode::ReadWrite), 0);
  ChunkBuffer buffer(4096);
  int loads = 0;
  auto w = journaledReplace(home.settings(), file, f.path, "ab", true, "XYZ", buffer.span(),
                            [&](int64_t) {
                              for (const auto& j : journal::listJournals(home.settings())) {
                                journal::LoadedJournal l;
                                EXPECT_EQ(journal::loadJournal(j, l), 0);
                                EXPECT_EQ(l.intent.replacement, "XY");
                                ++loads;
                              }
                              return false;
                            });
  EXPECT_EQ(w.err, 0);
  EXPECT_GT(loads, 0);
  std::string expected;
  for (int i = 0; i < 4000; ++i) expected += "XY..";
  EXPECT_TRUE(f.bytes() == expected);
}

TEST(JournalRecovery, ASecondOperationOnAFileWithAJournalIsRefused) {
  JournalHome home;
  EngineFile f(patterned(100000, 5));
  leaveHalfMovedInsert(home, f);
  const std::string bytes = f.bytes();
  ChunkBuffer buffer(CHUNK);
  EXPECT_EQ(journaledDelete(home.settings(), f.file, f.path, 0, 1, buffer.span()),
            journal::JOURNAL_EXISTS);
  EXPECT_TRUE(f.bytes() == bytes);
}

}  // namespace
}  // namespace tavo::editor

namespace tavo::editor {
namespace {

// A replace all killed in its second chunk by a program of the layout
// before (which kept the chunk's new bytes, and checked the file by the
// digest of the first chunk's): the file has the first chunk written and
// the second torn in its middle. Returns the journal's path, with the
// file's bytes then and those of the whole operation.
struct OldReplace {
  std::string journal;
  std::string left;
  std::string expected;
};

OldReplace leaveOldReplaceJournal(const JournalHome& home, EngineFile& f,
                                  const std::string& before) {
  using namespace journal::format;
  const search::SearchKey key = search::makeSearchKey("ab", true);
  const std::string with = "XY";
  OldReplace out;
  {
    ChunkBuffer buffer(CHUNK);
    EngineFile g(before);
    storage::File file;
    EXPECT_EQ(file.open(g.path, storage::File::Mode::ReadWrite), 0);
    EXPECT_EQ(search::replaceOccurrences(file, file.size(), key, with, buffer.span()).err, 0);
    out.expected = g.bytes();
  }
  const auto size = static_cast<int64_t>(before.size());
  const int64_t step = search::blockStep(key.length);
  std::string mem = before;
  auto* bytes = reinterpret_cast<uint8_t*>(mem.data());
  const search::ChunkReplace r0 = search::replaceInChunk(bytes, CHUNK, 0, false, size, key, with);
  const int64_t c1 = r0.after * step;
  const search::ChunkReplace r1 =
      search::replaceInChunk(bytes + c1, CHUNK, r0.after, false, size, key, with);
  EXPECT_GT(r0.changes, 0);
  EXPECT_GT(r1.changes, 0);
  // The first chunk as written, short of where the second one's writes
  // begin; the second's new bytes; the file with half of them.
  const int64_t from0 = r0.dirtyFrom;
  const int64_t length0 = std::min(r0.dirtyTo, c1 + r1.dirtyFrom) - from0;
  const int64_t from1 = c1 + r1.dirtyFrom;
  const int64_t length1 = r1.dirtyTo - r1.dirtyFrom;
  out.left = before;
  out.left.replace(0, static_cast<size_t>(c1), mem, 0, static_cast<size_t>(c1));
  out.left.replace(static_cast<size_t>(from1), static_cast<size_t>(length1 / 2), mem,
                   static_cast<size_t>(from1), static_cast<size_t>(length1 / 2));
  writeAll(f.path, out.left);

  struct stat st {};
  EXPECT_EQ(::stat(f.path.c_str(), &st), 0);
  journal::JournalIntent in;
  in.version = 2;
  in.op = journal::JournalOp::Replace;
  in.path = f.path;
  in.device = st.st_dev;
  in.inode = st.st_ino;
  in.sizeBefore = size;
  in.mtimeSec = st.st_mtim.tv_sec;
  in.mtimeNsec = st.st_mtim.tv_nsec;
  in.search = "ab";
  in.replacement = with;
  std::vector<uint8_t> j = encodeRecord(in);
  const int64_t slots = recordArea(j.size());
  j.resize(static_cast<size_t>(slots + KEPT_OFFSET + KEPT_HEADER + length1), 0);
  journal::JournalCheckpoint c{3, 0, r1.after, r0.changes + r1.changes, 0};
  c.writtenOffset = from0;
  c.writtenLength = length0;
  c.writtenDigest = journal::contentDigest(bytes + from0, length0);
  encodeCheckpoint(j.data() + slots + SLOT_SIZE, c);
  encodeKeptHeader(j.data() + slots + KEPT_OFFSET, 3, from1, length1);
  std::copy(bytes + from1, bytes + from1 + length1, j.data() + slots + KEPT_OFFSET + KEPT_HEADER);
  std::filesystem::create_directories(home.journals());
  std::filesystem::permissions(home.journals(), std::filesystem::perms::owner_all);
  out.journal = journal::journalPathFor(home.settings(), st.st_dev, st.st_ino);
  writeAll(out.journal, std::string(j.begin(), j.end()));
  return out;
}

std::string replaceText() {
  std::mt19937 rng(21);
  std::string s(200000, 'a');
  const char alphabet[] = "abAB .";
  for (auto& ch : s) ch = alphabet[rng() % 6];
  return s;
}

// A journal of the layout before is completed: its kept bytes written
// back, the journal made one of this layout, and the operation gone on;
// or, when the file no longer holds what that journal checks it by,
// refused.
TEST(JournalRecovery, AReplaceJournalOfTheLayoutBeforeIsCompletedOrRefused) {
  for (const bool restored : {false, true}) {
    SCOPED_TRACE(restored ? "a copy put back" : "as the kill left it");
    JournalHome home;
    const std::string before = replaceText();
    EngineFile f(before);
    const OldReplace old = leaveOldReplaceJournal(home, f, before);
    journal::LoadedJournal l;
    ASSERT_EQ(journal::loadJournal(old.journal, l), 0);
    ASSERT_EQ(l.intent.version, 2u);
    ASSERT_FALSE(l.kept.bytes.empty());
    if (restored) {
      // The original put back with the times the journal recorded.
      writeAll(f.path, before);
      struct timespec times[2];
      times[0].tv_sec = l.intent.mtimeSec;
      times[0].tv_nsec = l.intent.mtimeNsec;
      times[1] = times[0];
      ASSERT_EQ(::utimensat(AT_FDCWD, f.path.c_str(), times, 0), 0);
    }
    ChunkBuffer buffer(CHUNK);
    RecoveryOutcome o = recoverJournal(home.settings(), old.journal, buffer.span());
    if (restored) {
      EXPECT_EQ(o.result, Recovery::Replaced) << recoveryMessage(o);
      EXPECT_TRUE(f.bytes() == before);
      EXPECT_TRUE(std::filesystem::exists(old.journal + ".refused"));
    } else {
      EXPECT_EQ(o.result, Recovery::Completed) << recoveryMessage(o);
      EXPECT_TRUE(f.bytes() == old.expected);
      journal::waitForJournalFlushes();
      EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
    }
  }
}

// The journal of the layout before made one of this layout, and the
// recovery stopped there (its first write to the file fails): the next
// start reads the journal in this layout and completes the operation.
TEST(JournalRecovery, AnOldReplaceJournalMadeNewBeforeAFailureIsCompletedNext) {
  JournalHome home;
  const std::string before = replaceText();
  EngineFile f(before);
  const OldReplace old = leaveOldReplaceJournal(home, f, before);
  ChunkBuffer buffer(CHUNK);
  {
    storage::FaultSeams seams;
    // The kept bytes are written back and the journal's record rewritten
    // in this layout; the write after that (the first chunk's positions)
    // fails.
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    storage::setIoObserver([&](const storage::IoEvent& e) {
      struct stat w {};
      if (e.kind == storage::IoEvent::Kind::Write && e.offset == 0 && ::fstat(e.fd, &w) == 0 &&
          w.st_ino != st.st_ino)
        storage::armFault(storage::Fault::Write, EIO);
    });
    RecoveryOutcome o = recoverJournal(home.settings(), old.journal, buffer.span());
    storage::setIoObserver({});
    EXPECT_EQ(o.result, Recovery::Failed) << recoveryMessage(o);
  }
  journal::LoadedJournal l;
  ASSERT_EQ(journal::loadJournal(old.journal, l), 0);
  EXPECT_EQ(l.intent.version, journal::JOURNAL_LAYOUT);
  RecoveryOutcome o = recoverJournal(home.settings(), old.journal, buffer.span());
  EXPECT_EQ(o.result, Recovery::Completed) << recoveryMessage(o);
  EXPECT_TRUE(f.bytes() == old.expected);
}

// Replace all stopped once its second chunk's positions and checkpoint
// are kept and before the chunk's write (which fails), and the same with
// the chunk's write torn after it (half of its bytes written): the next
// start writes the replacement at the kept positions again, and the file
// holds the whole operation, with overlapping occurrences, a shorter
// replacement and letters of either case.
TEST(JournalRecovery, AReplaceStoppedAtAChunksWriteIsCompleted) {
  struct Case {
    const char* search;
    const char* with;
    bool caseSensitive;
  };
  const Case cases[] = {{"aa", "ba", true}, {"aB.", "x", true}, {"Ab", "x-", false}};
  for (const Case& c : cases) {
    for (const bool torn : {false, true}) {
      SCOPED_TRACE(std::string(c.search) + (torn ? " torn" : ""));
      JournalHome home;
      const std::string before = replaceText();
      std::string expected;
      {
        EngineFile g(before);
        storage::File file;
        ASSERT_EQ(file.open(g.path, storage::File::Mode::ReadWrite), 0);
        ChunkBuffer buffer(CHUNK);
        auto w = search::replaceOccurrences(file, file.size(),
                                            search::makeSearchKey(c.search, c.caseSensitive),
                                            c.with, buffer.span());
        ASSERT_EQ(w.err, 0);
        expected = g.bytes();
      }
      ASSERT_NE(expected, before);
      EngineFile f(before);
      storage::File file;
      ASSERT_EQ(file.open(f.path, storage::File::Mode::ReadWrite), 0);
      {
        storage::FaultSeams seams;
        struct stat st {};
        ASSERT_EQ(::fstat(file.fd(), &st), 0);
        // The journal's writes: rewrite headers go after the checkpoint
        // slots' page; after the second one and its checkpoint, the
        // file's write fails.
        const int64_t headers = journal::format::rewriteHeaderAt(journal::format::AREA, 0);
        int records = 0;
        storage::setIoObserver([&](const storage::IoEvent& e) {
          struct stat w {};
          if (e.kind != storage::IoEvent::Kind::Write || ::fstat(e.fd, &w) != 0 ||
              w.st_ino == st.st_ino)
            return;
          if (e.offset >= headers && e.offset < headers + 2 * journal::format::KEPT_HEADER)
            ++records;
          else if (e.offset < headers && records == 2)
            storage::armFault(storage::Fault::Write, EIO);
        });
        ChunkBuffer buffer(CHUNK);
        auto w = journaledReplace(home.settings(), file, f.path, c.search, c.caseSensitive, c.with,
                                  buffer.span());
        storage::setIoObserver({});
        ASSERT_EQ(w.err, EIO);
      }
      journal::waitForJournalFlushes();
      const auto journals = journal::listJournals(home.settings());
      ASSERT_EQ(journals.size(), 1u);
      journal::LoadedJournal l;
      ASSERT_EQ(journal::loadJournal(journals[0], l), 0);
      ASSERT_EQ(journal::format::recordArea(journal::format::encodeRecord(l.intent).size()),
                journal::format::AREA);
      ASSERT_FALSE(l.redo.empty()) << "the chunk's positions to write again";
      ASSERT_FALSE(l.check.empty()) << "and the chunk before's to check by";
      if (torn) {
        const int64_t from = l.redo.positions.front();
        const int64_t n = (l.redo.positions.back() + l.redo.width - from) / 2;
        ASSERT_EQ(file.writeAt(expected.data() + from, n, from), 0);
      }
      ASSERT_FALSE(f.bytes() == expected);
      ChunkBuffer buffer(CHUNK);
      RecoveryOutcome o = recoverJournal(home.settings(), journals[0], buffer.span());
      EXPECT_EQ(o.result, Recovery::Completed) << recoveryMessage(o);
      EXPECT_TRUE(f.bytes() == expected);
    }
  }
}

}  // namespace
}  // namespace tavo::editor
