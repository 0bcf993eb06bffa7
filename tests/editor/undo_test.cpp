// Undo and redo of every kind of change through Edit, the Edit menu and
// replace all: the old file back byte for byte, the new one again, several
// changes in turn, a record kept across a restart, refusals when another
// program changed the file or the record is damaged, the limit's question,
// and a large delete taken back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "edit_fixture.h"
#include "editor/editor.h"
#include "editor/journaled.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/messages.h"
#include "search/search.h"
#include "search/state.h"
#include "setup/file_state.h"
#include "storage/faults.h"
#include "terminal/headless_host.h"
#include "undo/undo.h"

namespace tavo::editor::test {
namespace {

constexpr int64_t MIB = int64_t{1} << 20;

// Letters, blanks and separators, so that case changes and replaces have
// plenty to change, over more than one chunk.
std::string text(size_t n, unsigned seed = 17) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  const char alphabet[] = "abcABC -/";
  for (auto& c : s) c = alphabet[rng() % 9];
  return s;
}

struct Undo : EditFixture {
  Undo() { setLimit(undo::UNDO_DEFAULT_MIB); }
  void setLimit(int64_t mib) {
    undo::Settings u;
    u.directory = t.journalHome.journals() + "/undo";
    u.limit = mib * MIB;
    setUndoSettings(u);
  }
  // F8 or F9 in View; returns the message it showed.
  std::string step(bool redo) { return runUndoStep(redo).message; }
  // What the record at `path` says is pending, as a kill would leave it.
  static undo::Pending pendingInRecord(const std::string& path) {
    storage::File f;
    bool readOnly = false;
    EXPECT_EQ(f.openRegular(path, readOnly), 0);
    undo::LoadedRecord l;
    EXPECT_EQ(undo::loadRecord(f, l), 0);
    return l.pending;
  }
  void replaceAll(const std::string& search, const std::string& replacement, bool sensitive) {
    search::state().searchString = search;
    search::state().replacement = replacement;
    search::caseSetting() = sensitive;
    // The runner replace all calls, without its dialog (whose escape
    // check reads the keys typed ahead).
    std::vector<uint8_t> buffer(static_cast<size_t>(search::SEARCH_CHUNK));
    const search::WalkResult r =
        search::state().replaceRunner(setup::fileState().file, buffer, {});
    EXPECT_EQ(r.err, 0);
  }
  void modify(int kind) {
    t.host.type(" ");
    globalModify(kind);
    EXPECT_EQ(t.host.keysLeft(), 0u);
  }
};

struct KindCase {
  const char* name;
  std::function<void(Undo&)> change;
  std::string before;
};

// Each kind of change: undo gives the old file, redo the new one, both
// byte for byte, and a second undo the old one again.
TEST_F(Undo, EveryKindIsUndoneAndRedoneByteForByte) {
  const std::string letters = text(2 * MIB + 777);
  const KindCase cases[] = {
      {"written block", [](Undo& u) { u.edit("5A<Right>7<F10>W"); }, "ABCDEFGH"},
      {"block written in two runs", [](Undo& u) { u.edit("61<Right><Right>62<F10>W"); },
       "ABCDEFGH"},
      {"short insert", [](Undo& u) { u.edit("<Right><Right><Ins>3<Ret><F10>"); }, "ABCDEFGH"},
      {"long insert", [](Undo& u) { u.edit("<Right><Ins>1500000<Ret><F10>"); }, letters},
      {"short delete", [](Undo& u) { u.edit("<Right><Right><Del>3<Ret><F10>"); }, "ABCDEFGH"},
      {"long delete", [](Undo& u) { u.edit("<Right><Del>1500000<Ret><F10>"); }, letters},
      {"lower case", [](Undo& u) { u.modify(1); }, letters},
      {"upper case", [](Undo& u) { u.modify(2); }, letters},
      {"proper case", [](Undo& u) { u.modify(3); }, letters},
      {"replace, case kept", [](Undo& u) { u.replaceAll("ab", "Q!", true); }, letters},
      {"replace, case ignored", [](Undo& u) { u.replaceAll("AB", "zz", false); }, letters},
      {"replace, overlapping", [](Undo& u) { u.replaceAll("aa", "ab", true); },
       std::string(3000, 'a') + "xaaay" + std::string(700, 'a')},
      {"replace, overlapping, case ignored", [](Undo& u) { u.replaceAll("AA", "ab", false); },
       [] {
         std::string s;
         for (int i = 0; i < 1500; ++i) s += i % 7 == 3 ? "x" : (i % 2 != 0 ? "aA" : "Aa");
         return s;
       }()},
      {"replace, shorter replacement", [](Undo& u) { u.replaceAll("cba", "-", false); }, letters},
      // Every position of a chunk an occurrence, each with the 20 bytes it
      // covered: more than one segment of the record holds.
      {"replace, long key over a long run, case ignored",
       [](Undo& u) { u.replaceAll(std::string(20, 'a'), "xYzxYzxYzxYzxYzxYzxY", false); },
       [] {
         std::string s(MIB + 3000, 'a');
         for (size_t i = 0; i < s.size(); i += 7) s[i] = 'A';
         return s;
       }()},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.before);
    c.change(*this);
    const std::string after = content();
    ASSERT_NE(after, c.before) << "the change changed the file";
    EXPECT_NE(step(false).find("Undone: "), std::string::npos);
    EXPECT_TRUE(content() == c.before) << "the old file, byte for byte";
    EXPECT_NE(step(true).find("Redone: "), std::string::npos);
    EXPECT_TRUE(content() == after) << "the new file, byte for byte";
    step(false);
    EXPECT_TRUE(content() == c.before);
    EXPECT_EQ(step(false), " Nothing to undo ~");
  }
}

// A case change of a file of many chunks, whose undo and redo check and
// write them on helper threads: the old file and the new one, byte for
// byte, for each kind.
TEST_F(Undo, ACaseChangeOfManyChunksIsUndoneAndRedoneByteForByte) {
  const std::string before = text(9 * MIB + 12345, 8);
  for (int kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    open(before);
    modify(kind);
    const std::string after = content();
    ASSERT_NE(after, before);
    EXPECT_NE(step(false).find("Undone: "), std::string::npos);
    EXPECT_TRUE(content() == before);
    EXPECT_NE(step(true).find("Redone: "), std::string::npos);
    EXPECT_TRUE(content() == after);
    EXPECT_NE(step(false).find("Undone: "), std::string::npos);
    EXPECT_TRUE(content() == before);
  }
}

// Chunks with few capitals (whose masks are coded as positions beside the
// change) and chunks with many, in turn: every chunk is on record once, in
// file order, and the undo and redo give the files byte for byte.
TEST_F(Undo, ALowerCaseOfFewAndManyCapitalsKeepsEveryChunkInOrder) {
  std::string before;
  for (int k = 0; k < 11; ++k) {
    std::string chunk = text(static_cast<size_t>(MIB), 30 + k);
    if (k % 3 != 0) {
      for (size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] >= 'A' && chunk[i] <= 'C' && i % 97 != 0)
          chunk[i] = static_cast<char>(chunk[i] + 32);
      }
    }
    before += chunk;
  }
  before += "Tail";
  open(before);
  modify(1);
  const std::string after = content();
  int err = 0;
  undo::Record* rec = openUndoRecord(err, false);
  ASSERT_NE(rec, nullptr) << err;
  std::vector<int64_t> offsets;
  ASSERT_EQ(rec->readSegments(rec->entries().back(),
                              [&](std::span<const uint8_t> raw) {
                                int64_t offset = 0;
                                int64_t length = 0;
                                EXPECT_TRUE(undo::caseSegmentPlace(raw, offset, length));
                                offsets.push_back(offset);
                                return 0;
                              }),
            0);
  std::vector<int64_t> want;
  for (int64_t k = 0; k < 12; ++k) want.push_back(k * MIB);
  EXPECT_EQ(offsets, want);
  EXPECT_NE(step(false).find("Undone: lower case"), std::string::npos);
  EXPECT_TRUE(content() == before);
  EXPECT_NE(step(true).find("Redone: lower case"), std::string::npos);
  EXPECT_TRUE(content() == after);
}

// Another program put back one byte the change had turned, in the first,
// a middle or the last chunk of a file of many chunks, keeping its size
// and time: the undo is refused and writes nothing, not even the chunks
// before.
TEST_F(Undo, AnotherProgramsByteInAnyChunkOfACaseChangeRefusesTheUndo) {
  const std::string before = text(9 * MIB + 12345, 4);
  const std::string path = t.dir.str() + "/DATA.BIN";
  for (int kind : {2, 3}) {
    for (const char* where : {"first", "middle", "last"}) {
      SCOPED_TRACE(std::to_string(kind) + " " + where);
      open(before);
      modify(kind);
      std::string after = content();
      // A byte the change turned, and the undo would turn back.
      int64_t at = where == std::string("first")    ? 0
                   : where == std::string("middle") ? 5 * MIB
                                                    : -1;
      if (at < 0) {
        at = static_cast<int64_t>(before.size()) - 1;
        while (before[static_cast<size_t>(at)] == after[static_cast<size_t>(at)]) --at;
      } else {
        while (before[static_cast<size_t>(at)] == after[static_cast<size_t>(at)]) ++at;
      }
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, before.data() + at, 1, at), 1);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
      }
      after[static_cast<size_t>(at)] = before[static_cast<size_t>(at)];
      const std::string shown = step(false);
      EXPECT_NE(shown.find("was changed by another program"), std::string::npos) << shown;
      EXPECT_TRUE(content() == after) << "nothing written";
    }
  }
}

// The write of a case undo stops at the first chunk it cannot complete
// (the file cut short by another program after the check): the chunks
// before it are written, in file order, and none after.
TEST_F(Undo, ACaseUndoStopsAtTheFirstChunkItCannotWrite) {
  const std::string before = text(9 * MIB + 12345, 6);
  open(before);
  modify(2);
  const std::string after = content();
  int err = 0;
  undo::Record* rec = openUndoRecord(err, false);
  ASSERT_NE(rec, nullptr) << err;
  const undo::EntryHead e = rec->entries().back();
  ASSERT_GE(e.segments, 8);
  storage::File& file = setup::fileState().file;
  ASSERT_EQ(checkStep(*rec, file, e, false), 0);
  ASSERT_EQ(file.setSize(5 * MIB + 100), 0);
  EXPECT_EQ(rewriteStep(*rec, file, e, false), -1);
  const std::string left = content();
  ASSERT_EQ(left.size(), static_cast<size_t>(5 * MIB + 100));
  EXPECT_TRUE(left.compare(0, 5 * MIB, before, 0, 5 * MIB) == 0) << "the chunks before";
  EXPECT_TRUE(left.compare(5 * MIB, 100, after, 5 * MIB, 100) == 0) << "not the one cut short";
}

// A case undo that stopped after five of its chunks were written (a full
// disk here, a kill alike) is completed by the next start, and the record
// agrees: the redo gives the changed file again.
TEST_F(Undo, ACaseUndoCutShortIsCompletedByTheNextStart) {
  const std::string before = text(9 * MIB + 12345, 3);
  open(before);
  modify(2);
  const std::string after = content();
  const int fd = setup::fileState().file.fd();
  int writes = 0;
  storage::setIoObserver([&](const storage::IoEvent& ev) {
    if (ev.kind == storage::IoEvent::Kind::Write && ev.fd == fd && ++writes == 5)
      storage::armFault(storage::Fault::Write, ENOSPC, 1);
  });
  const std::string shown = step(false);
  storage::setIoObserver({});
  storage::resetFaults();
  EXPECT_NE(shown.find("Unable to undo"), std::string::npos) << shown;
  const std::string half = content();
  EXPECT_TRUE(half.compare(0, 5 * MIB, before, 0, 5 * MIB) == 0);
  EXPECT_TRUE(half.compare(5 * MIB, std::string::npos, after, 5 * MIB) == 0);
  state().undoRecord.close();
  setup::fileState().file.close();
  resolveUndoRecord(t.dir.str() + "/DATA.BIN");
  EXPECT_TRUE(content() == before) << "completed";
  t.openExisting("DATA.BIN");
  EXPECT_NE(step(true).find("Redone: upper case"), std::string::npos);
  EXPECT_TRUE(content() == after);
}

// A case entry whose chunks overlap or go back (no case change records
// them so, but the record says it) is written one chunk after the other,
// each read after the one before was written: as the entries of a small
// file are.
TEST_F(Undo, ACaseEntryOutOfFileOrderIsWrittenChunkAfterChunk) {
  open(std::string(static_cast<size_t>(9 * MIB), 'A'));
  int err = 0;
  undo::Record* rec = openUndoRecord(err);
  ASSERT_NE(rec, nullptr) << err;
  undo::EntryHead h;
  h.kind = undo::Kind::Modify;
  h.modifyKind = 2;
  ASSERT_EQ(rec->beginChange(h, rec->fileStamp(), 0, false), 0);
  std::string want(static_cast<size_t>(9 * MIB), 'A');
  // One chunk with every byte marked, one over its second half with a
  // byte marked past it, and seven after with one byte each.
  auto segment = [&](int64_t offset, int64_t n, int64_t from, int64_t count) {
    std::vector<uint8_t> mask(static_cast<size_t>((n + 7) / 8), 0);
    for (int64_t i = from; i < from + count; ++i) {
      mask[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1U << (i % 8));
      want[static_cast<size_t>(offset + i)] = 'a';
    }
    ASSERT_EQ(rec->addSegment(undo::encodeCaseMask(offset, mask.data(), n, false, count), false),
              0);
  };
  segment(0, MIB, 0, MIB);
  segment(MIB / 2, MIB, MIB - 7, 1);
  for (int64_t k = 2; k < 9; ++k) segment(k * MIB, MIB, 99 * k, 1);
  rec->building().length = 2 * MIB;
  ASSERT_EQ(rec->sealEntry(false), 0);
  ASSERT_EQ(rec->commitChange(undo::stampOf(setup::fileState().file.stamp())), 0);
  EXPECT_NE(step(false).find("Undone: upper case"), std::string::npos);
  EXPECT_TRUE(content() == want);
}

TEST_F(Undo, TheMessageSaysWhatWasUndone) {
  open(numbered(40));
  edit("<Right><Right><Right><Right><Right><Del>7<Ret><F10>");
  EXPECT_EQ(step(false), " Undone: delete of 7 bytes at 5 ~");
  EXPECT_EQ(step(true), " Redone: delete of 7 bytes at 5 ~");
  EXPECT_EQ(step(true), " Nothing to redo ~");
  // One byte is one byte.
  open(numbered(40));
  edit("<Right><Del>1<Ret><F10>");
  EXPECT_EQ(step(false), " Undone: delete of 1 byte at 1 ~");
}

// Changes of several kinds: undone newest first, each leaving the file as
// it was before that change, then redone in order.
TEST_F(Undo, SeveralChangesAreUndoneNewestFirstAndRedoneInOrder) {
  open(text(300000, 5));
  std::vector<std::string> states{content()};
  edit("<Right><Del>1000<Ret><F10>");
  states.push_back(content());
  modify(2);
  states.push_back(content());
  edit("7E<F10>W");
  states.push_back(content());
  replaceAll("AB", "xy", true);
  states.push_back(content());
  edit("<Down><Ins>5000<Ret><F10>");
  states.push_back(content());
  modify(3);
  states.push_back(content());
  for (size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_NE(step(false).find("Undone"), std::string::npos) << i;
    EXPECT_TRUE(content() == states[i - 1]) << "undo " << i;
  }
  EXPECT_EQ(step(false), " Nothing to undo ~");
  for (size_t i = 1; i < states.size(); ++i) {
    ASSERT_NE(step(true).find("Redone"), std::string::npos) << i;
    EXPECT_TRUE(content() == states[i]) << "redo " << i;
  }
  // A new change after two undos drops the redo entries.
  step(false);
  step(false);
  edit("<Right><Del>1<Ret><F10>");
  EXPECT_EQ(step(true), " Nothing to redo ~");
  step(false);
  EXPECT_TRUE(content() == states[states.size() - 3]);
}

// The record lives on the disk: the program's state gone and the file
// opened again, the change is still undone.
TEST_F(Undo, AChangeIsUndoneAfterTheProgramWasLeftAndStartedAgain) {
  open("ABCDEFGH");
  edit("<Right><Right><Del>3<Ret><F10>");
  ASSERT_EQ(content(), "ABFGH");
  state().undoRecord.close();
  setup::fileState().file.close();
  t.openExisting("DATA.BIN");
  EXPECT_EQ(step(false), " Undone: delete of 3 bytes at 2 ~");
  EXPECT_EQ(content(), "ABCDEFGH");
}

// Another program appended a byte: the undo is refused and nothing is
// written; so is one after another program rewrote the range with the
// same size and time.
TEST_F(Undo, AnUndoOverAnotherProgramsChangeIsRefused) {
  open("ABCDEFGH");
  edit("<Right><Right><Del>3<Ret><F10>");
  std::ofstream(t.dir.str() + "/DATA.BIN", std::ios::app | std::ios::binary) << "!";
  const std::string shown = step(false);
  EXPECT_NE(shown.find("was changed by another program"), std::string::npos) << shown;
  EXPECT_EQ(content(), "ABFGH!");

  open("ABCDEFGH");
  edit("5A<F10>W");
  ASSERT_EQ(content(), "ZBCDEFGH");
  // The same size and time, another byte where the undo writes.
  struct stat st {};
  const std::string path = t.dir.str() + "/DATA.BIN";
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "Y", 1, 0), 1);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  EXPECT_NE(step(false).find("was changed by another program"), std::string::npos);
  EXPECT_EQ(content(), "YBCDEFGH");
}

// A block write cut short by a crash is completed by the next start; one
// whose range another program wrote over since is not written again.
TEST_F(Undo, AnInterruptedWriteIsCompletedOnlyOverItsOwnBytes) {
  const struct {
    std::string between;  // the first two bytes when the program starts again
    bool written;         // by a write after the kill (else the file is as it was)
    std::string after;
    bool kept;  // the entry, which F8 then takes back
  } cases[] = {
      {"AB", false, "xyCDEFGH", true},  // killed before the write began
      {"AB", true, "ABCDEFGH", false},  // the old bytes put back by another program
      {"xB", true, "xyCDEFGH", true},
      {"QQ", true, "QQCDEFGH", false},
      {"xQ", true, "xQCDEFGH", false},
      {"xy", true, "xyCDEFGH", true},  // written whole, its commit not stored
  };
  // A time the file is given after the kill: a write at the next start
  // would put its own.
  const struct timespec mark[2] = {{1000000, 0}, {1000000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between + (c.written ? " written" : ""));
    open("ABCDEFGH");
    int err = 0;
    undo::Record* rec = openUndoRecord(err);
    ASSERT_NE(rec, nullptr) << err;
    undo::EntryHead h;
    h.kind = undo::Kind::Write;
    h.position = 0;
    h.length = 2;
    ASSERT_EQ(rec->beginChange(h, rec->fileStamp(), 4, true), 0);
    ASSERT_EQ(rec->addSegment(std::vector<uint8_t>{'A', 'B', 'x', 'y'}), 0);
    ASSERT_EQ(rec->sealEntry(true), 0);
    const std::string path = t.dir.str() + "/DATA.BIN";
    if (c.written) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_EQ(::pwrite(fd, c.between.data(), 2, 0), 2);
      ASSERT_EQ(::futimens(fd, mark), 0);
      ::close(fd);
    }
    resolveUndoRecord(path);
    EXPECT_EQ(content(), c.after);
    EXPECT_EQ(state().undoRecord.pending(), undo::Pending::None);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (c.written && c.after.compare(0, 2, c.between) == 0) {
      EXPECT_EQ(st.st_mtim.tv_sec, mark[1].tv_sec) << "nothing written at the next start";
    }
    if (c.kept) {
      EXPECT_NE(step(false).find("Undone: "), std::string::npos);
      EXPECT_EQ(content(), "ABCDEFGH");
    } else {
      // Another program's bytes: the entry is gone, and F8 says so.
      EXPECT_EQ(step(false), " Nothing to undo ~");
      EXPECT_EQ(content(), c.after);
    }
  }
}

// A written block's commit is stored before the next key is read; a kill
// before that (the editor's hook taken away here) leaves the block
// pending, which the next start completes: F8 then takes the block back,
// F9 writes it again.
TEST_F(Undo, AWrittenBlockKilledBeforeItsCommitIsUndoneAfterTheNextStart) {
  const auto image = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto pendingOnDisk = [this](const std::string& bytes) {
    return pendingInRecord(t.dir.write("copy.undo", bytes));
  };
  open("ABCDEFGH");
  edit("5A<Right>7<F10>W");
  const std::string path = state().undoRecord.recordPath();
  EXPECT_EQ(pendingOnDisk(image(path)), undo::Pending::Change) << "left for later";
  t.host.type("x");
  screen::readKey();
  EXPECT_EQ(pendingOnDisk(image(path)), undo::Pending::None) << "stored at the next key";

  open("ABCDEFGH");
  screen::setKeyWaitHook(nullptr);
  edit("5A<Right>7<F10>W");
  t.host.type("x");
  screen::readKey();
  const std::string killed = image(path);
  const std::string after = content();
  ASSERT_NE(after, "ABCDEFGH");
  EXPECT_EQ(pendingOnDisk(killed), undo::Pending::Change);
  state().undoRecord.close();
  setup::fileState().file.close();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(killed.data(), static_cast<std::streamsize>(killed.size()));
  resolveUndoRecord(t.dir.str() + "/DATA.BIN");
  t.openExisting("DATA.BIN");
  EXPECT_EQ(content(), after);
  EXPECT_NE(step(false).find("Undone: "), std::string::npos);
  EXPECT_EQ(content(), "ABCDEFGH");
  EXPECT_NE(step(true).find("Redone: "), std::string::npos);
  EXPECT_EQ(content(), after);
  EXPECT_FALSE(std::filesystem::exists(path + ".refused"));
}

// A written block whose commit waits for the next key, and the program
// ended before that key (a request from outside acted on while a search
// looks for Esc, the leave sequence): the commit is stored on the way out.
TEST_F(Undo, AWrittenBlocksCommitIsStoredAsTheProgramEnds) {
  screen::setKeyWaitHook(nullptr);
  open("ABCDEFGH");
  edit("5A<Right>7<F10>W");
  const std::string path = state().undoRecord.recordPath();
  ASSERT_EQ(pendingInRecord(path), undo::Pending::Change);
  EXPECT_THROW(terminal::host().exitProcess(0), terminal::HeadlessExit);
  EXPECT_EQ(pendingInRecord(path), undo::Pending::None);
}

// A long operation after a written block (a search, a count) looks for
// Esc before its first key is read: the block's commit is stored there.
TEST_F(Undo, AWrittenBlocksCommitIsStoredAsALongOperationLooksForEsc) {
  open("ABCDEFGH");
  edit("5A<Right>7<F10>W");
  const std::string path = state().undoRecord.recordPath();
  ASSERT_EQ(pendingInRecord(path), undo::Pending::Change);
  EXPECT_EQ(screen::escapePressed(), 0);
  EXPECT_EQ(pendingInRecord(path), undo::Pending::None);
}

// A written block killed before its commit was stored, then the file
// changed by another program before the next start: the next start
// writes nothing over that program's bytes and keeps no entry for a file
// it no longer matches, nor sets the record aside.
TEST_F(Undo, AWrittenBlockKilledBeforeItsCommitKeepsAnotherProgramsChange) {
  const auto image = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const struct {
    const char* name;
    std::function<std::string(const std::string& after)> between;
  } cases[] = {
      {"the old bytes put back", [](const std::string&) { return std::string("ABCDEFGH"); }},
      {"other bytes in the block",
       [](const std::string& after) { return "QQ" + after.substr(2); }},
      {"a byte appended", [](const std::string& after) { return after + "!"; }},
  };
  screen::setKeyWaitHook(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open("ABCDEFGH");
    edit("5A<Right>7<F10>W");
    const std::string path = state().undoRecord.recordPath();
    const std::string killed = image(path);
    const std::string after = content();
    ASSERT_NE(after, "ABCDEFGH");
    state().undoRecord.close();
    setup::fileState().file.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(killed.data(), static_cast<std::streamsize>(killed.size()));
    const std::string theirs = c.between(after);
    // Written at a time of its own (a write within the same clock tick
    // would keep the time the file had).
    const struct timespec mark[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.dir.write("DATA.BIN", theirs).c_str(), mark, 0), 0);
    resolveUndoRecord(t.dir.str() + "/DATA.BIN");
    t.openExisting("DATA.BIN");
    EXPECT_EQ(content(), theirs) << "nothing written over the other program's bytes";
    EXPECT_EQ(step(false), " Nothing to undo ~");
    EXPECT_EQ(content(), theirs);
    EXPECT_FALSE(std::filesystem::exists(path + ".refused"));
  }
}

// A case change or replace all killed half way: the record as the kill
// left it (taken at the change's first write to the file) holds no entry
// the journal's completion could match, so the next start keeps none, and
// F8 does not claim to undo what it cannot.
TEST_F(Undo, AChangeKilledHalfWayLeavesNoEntryToUndo) {
  const std::string before = text(3 * MIB + 777, 5);
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind == 0 ? "upper case" : "replace all");
    open(before);
    const int fd = setup::fileState().file.fd();
    std::string path;
    std::string leftByKill;
    int writes = 0;
    storage::setIoObserver([&](const storage::IoEvent& ev) {
      if (ev.kind != storage::IoEvent::Kind::Write || ev.fd != fd || ++writes != 3) return;
      path = state().undoRecord.recordPath();
      std::ifstream in(path, std::ios::binary);
      leftByKill.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    if (kind == 0) {
      modify(2);
    } else {
      replaceAll("abc", "xyz", true);
    }
    storage::setIoObserver({});
    const std::string after = content();
    ASSERT_NE(after, before);
    ASSERT_FALSE(leftByKill.empty());
    state().undoRecord.close();
    setup::fileState().file.close();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(leftByKill.data(), static_cast<std::streamsize>(leftByKill.size()));
    }
    resolveUndoRecord(t.dir.str() + "/DATA.BIN");
    t.openExisting("DATA.BIN");
    EXPECT_EQ(step(false), " Nothing to undo ~");
    EXPECT_TRUE(content() == after);
    EXPECT_FALSE(std::filesystem::exists(path + ".refused")) << "the record was refused";
  }
}

// The bound that spares replace all its count (the key's most
// occurrences, a byte a gap, the size over 127 for the longer gaps, and
// each chunk's heads) holds for the entries it makes: dense positions,
// gaps past one and two bytes, keeping case or not.
TEST_F(Undo, AReplaceEntryStaysWithinTheBoundItsKeyGives) {
  const struct {
    std::string unit, search, replacement;
    bool sensitive;
  } cases[] = {
      {"ab", "ab", "xy", true},
      {"ab", "AB", "xy", false},
      {std::string(197, '.') + "Sherlo", "Sherlo", "Watson", true},
      {std::string(20000, '.') + "Sh", "Sh", "Wa", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    std::string content;
    while (content.size() < 3 * MIB) content += c.unit;
    open(content);
    replaceAll(c.search, c.replacement, c.sensitive);
    int err = 0;
    undo::Record* rec = openUndoRecord(err, false);
    ASSERT_NE(rec, nullptr) << err;
    ASSERT_FALSE(rec->entries().empty());
    const auto size = static_cast<int64_t>(content.size());
    const int64_t per = 1 + (c.sensitive ? 0 : static_cast<int64_t>(c.search.size()));
    const int64_t bound =
        search::mostReplacements(search::makeSearchKey(c.search, c.sensitive), size) * per +
        size / 127 + (size / EDIT_CHUNK + 1) * 32;
    EXPECT_LE(rec->entries().back().storedBytes, bound);
    EXPECT_LE(rec->entries().back().rawBytes, bound);
  }
}

// A delete whose entry passes the limit asks first; Esc and No change
// nothing, Yes deletes and leaves nothing to undo.
TEST_F(Undo, TheLimitAsksBeforeAChangeThatCannotBeUndone) {
  setLimit(1);
  const std::string before = text(3 * MIB);
  const char* refusals[] = {"<Esc>", "N"};
  for (const char* answer : refusals) {
    open(before);
    edit("<Right><Ins>2<Ret><F10>");
    const std::string inserted = content();
    edit(std::string("<Del>2097152<Ret>") + answer + "<F10>");
    const Shot* asked = lastShowing("This change cannot be undone: it needs 2 MiB of undo record");
    ASSERT_NE(asked, nullptr) << answer;
    EXPECT_TRUE(asked->shows("and the limit is 1 MiB. Go on?"));
    EXPECT_TRUE(content() == inserted) << answer;
    EXPECT_NE(step(false).find("Undone: insert"), std::string::npos) << "the record is kept";
  }
  open(before);
  edit("<Right><Ins>2<Ret><F10>");
  edit("<Del>2097152<Ret>Y<F10>");
  EXPECT_EQ(static_cast<int64_t>(content().size()), 3 * MIB + 2 - 2 * MIB);
  EXPECT_EQ(step(false), " Nothing to undo ~") << "older entries no longer apply";
}

// A replace all whose entry may pass the limit counts first and asks.
TEST_F(Undo, AReplaceThatMayPassTheLimitAsks) {
  setLimit(1);
  const std::string before(2 * MIB, 'a');
  open(before);
  shots.clear();
  t.host.type("<Esc>");
  std::vector<uint8_t> buffer(static_cast<size_t>(search::SEARCH_CHUNK));
  search::state().searchString = "a";
  search::state().replacement = "b";
  search::caseSetting() = true;
  search::WalkResult r = search::state().replaceRunner(setup::fileState().file, buffer, {});
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.count, 0);
  EXPECT_NE(lastShowing("This change cannot be undone: it needs 7 MiB of undo record"), nullptr);
  EXPECT_TRUE(content() == before) << "Esc changes nothing";
  t.host.type("Y");
  r = search::state().replaceRunner(setup::fileState().file, buffer, {});
  EXPECT_EQ(r.count, 2 * MIB);
  EXPECT_EQ(step(false), " Nothing to undo ~");
  // A small file needs no count and no question.
  open("xaxa");
  r = search::state().replaceRunner(setup::fileState().file, buffer, {});
  EXPECT_EQ(content(), "xbxb");
  EXPECT_EQ(t.host.keysLeft(), 0u);
  EXPECT_NE(step(false).find("Undone: replace all, 2 changes"), std::string::npos);
  EXPECT_EQ(content(), "xaxa");
}

// The count before a replace all goes in pieces: it gives what one count
// of the whole file gives, occurrences across the pieces' edges included,
// and stops reading once those counted and the most the rest could hold
// fit the limit.
TEST_F(Undo, TheCountBeforeAReplaceStopsOnceTheEntryFits) {
  setLimit(1);
  const auto sparse = [](int64_t n) {
    std::string t(static_cast<size_t>(n), 'x');
    for (size_t i = 500; i < t.size(); i += 1000) t[i] = 'a';
    return t;
  };
  std::string pairs;
  while (static_cast<int64_t>(pairs.size()) < 3 * MIB) pairs += "ab";
  struct Row {
    std::string text;
    std::string key;
    bool sensitive;
    bool fitsEarly;
  };
  const Row rows[] = {
      {sparse(3 * MIB / 2), "a", true, true},
      // Ignoring case, the bytes covered are kept too.
      {sparse(6 * MIB / 5), "A", false, true},
      {sparse(3 * MIB / 2), "A", false, false},
      {pairs, "ba", true, false},  // an occurrence across each edge
      {std::string(static_cast<size_t>(3 * MIB / 2), 'a'), "a", true, false},
  };
  constexpr int64_t PIECE = 64 * 1024;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + " over " + row.text.substr(0, 4) + std::to_string(row.text.size()));
    open(row.text);
    const auto size = static_cast<int64_t>(row.text.size());
    undo::EntryHead head;
    head.kind = undo::Kind::Replace;
    head.search = row.key;
    head.replacement = std::string(row.key.size(), 'z');
    head.caseSensitive = row.sensitive;
    storage::File& file = setup::fileState().file;
    // A buffer of the least size, so that the hook sees every chunk read.
    std::vector<uint8_t> small(static_cast<size_t>(search::SEARCH_CHUNK_MIN));
    int64_t reached = 0;
    const auto seen = [&](int64_t at) {
      reached = std::max(reached, at);
      return false;
    };
    const int64_t pieces = replaceEntryMost(file, head, small, seen, PIECE);
    std::vector<uint8_t> buffer(static_cast<size_t>(search::SEARCH_CHUNK));
    const int64_t whole = replaceEntryMost(file, head, buffer, {}, int64_t{1} << 40);
    EXPECT_GT(whole, 0) << "the key alone cannot show that the entry fits";
    if (row.fitsEarly) {
      EXPECT_EQ(pieces, 0);
      EXPECT_LT(whole, MIB);
      EXPECT_LT(reached, size - 100 * search::SEARCH_CHUNK_MIN) << "the rest is not read";
    } else {
      EXPECT_EQ(pieces, whole);
      EXPECT_GT(reached, size - 2 * search::SEARCH_CHUNK_MIN);
    }
  }
}

// Random texts over small alphabets (occurrences overlapping and across
// every edge), keys of 1 to 20 bytes keeping case or not, pieces and
// chunks of odd sizes: the count in pieces gives what one count gives, and
// where it stops early (no question) the entry the replace then makes
// stays within the limit.
TEST_F(Undo, TheCountInPiecesAgreesWithOneCountAndItsStopHolds) {
  std::mt19937 rng(1221);
  const std::string alphabets[] = {"ab", "aA", "abc", "a", "aAb"};
  int early = 0;
  for (int round = 0; round < 100; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    const auto pick = [&] { return alphabet[rng() % alphabet.size()]; };
    std::string before(10000 + rng() % 30000, '\0');
    for (char& c : before) c = pick();
    const int k = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 20 : 4));
    undo::EntryHead head;
    head.kind = undo::Kind::Replace;
    for (int i = 0; i < k; ++i) head.search += pick();
    for (int i = 0; i < k; ++i) head.replacement += round % 2 == 0 ? pick() : 'z';
    head.caseSensitive = rng() % 2 == 0;
    const int64_t piece = 1 + static_cast<int64_t>(rng() % 5000);
    const auto chunk = static_cast<size_t>(search::SEARCH_CHUNK_MIN + rng() % 2000);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + head.search + " with " +
                 head.replacement + (head.caseSensitive ? "" : ", any case") + " over " +
                 std::to_string(before.size()) + ", pieces from " + std::to_string(piece));
    open(before);
    storage::File& file = setup::fileState().file;
    std::vector<uint8_t> buffer(chunk);
    undo::Settings u;
    u.directory = t.journalHome.journals() + "/undo";
    // So small that nothing fits: the count goes to the end.
    u.limit = 1;
    setUndoSettings(u);
    const int64_t whole = replaceEntryMost(file, head, buffer, {}, int64_t{1} << 40);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(replaceEntryMost(file, head, buffer, {}, piece), whole);
    // A limit between about what the whole count gives and what the key
    // alone allows, the count stopping early or not.
    const int64_t keyAlone =
        search::mostReplacements(search::makeSearchKey(head.search, head.caseSensitive),
                                 static_cast<int64_t>(before.size())) *
        (head.caseSensitive ? 1 : 1 + k);
    u.limit = whole / 2 + static_cast<int64_t>(rng() % static_cast<uint64_t>(keyAlone + 1));
    setUndoSettings(u);
    const int64_t limit = u.limit;
    bool counting = false;
    const int64_t pieces = replaceEntryMost(
        file, head, buffer,
        [&](int64_t) {
          counting = true;
          return false;
        },
        piece);
    if (pieces != 0) {
      EXPECT_EQ(pieces, whole);
      continue;
    }
    early += counting ? 1 : 0;
    setLimit(undo::UNDO_DEFAULT_MIB);
    replaceAll(head.search, head.replacement, head.caseSensitive);
    int err = 0;
    undo::Record* rec = openUndoRecord(err, false);
    if (content() == before) continue;
    if (rec == nullptr || rec->entries().empty()) {
      ADD_FAILURE() << "no entry kept, " << err;
      continue;
    }
    EXPECT_LE(rec->entries().back().rawBytes, limit);
  }
  EXPECT_GT(early, 5) << "some counts stopped part way";
}

// A replacement whose end begins the key makes occurrences in the first
// positions of the next block, which the walk then replaces too: more
// positions than the count found. The bound the count gives holds for the
// entry made, and a replace whose entry would pass the limit is asked
// about (No changes nothing) rather than told after that it cannot be
// undone; where the replacement makes none, no question.
TEST_F(Undo, AReplaceMakingOccurrencesInTheNextBlockIsAskedAbout) {
  struct Row {
    std::string search, replacement;
    bool asked;
  };
  const Row rows[] = {
      {"AB", "xa", true},    // "ab" + "b" becomes "xa" + "b": one more
      {"AAB", "xaa", true},  // "aab" + "b" becomes "xaa" + "b"
      {"AB", "yz", false},   // the replacement begins no key
  };
  constexpr int64_t LIMIT = 64 * 1024;
  constexpr int64_t BLOCKS = 10000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.search + " with " + row.replacement);
    const auto k = static_cast<int>(row.search.size());
    const int64_t step = search::blockStep(k);
    // An occurrence starting at each block's last position.
    std::string before(static_cast<size_t>(BLOCKS * step + 10), '.');
    std::string unit = row.search + "b";
    std::transform(unit.begin(), unit.end(), unit.begin(), [](char c) { return c | 0x20; });
    for (int64_t j = 0; j < BLOCKS; ++j)
      before.replace(static_cast<size_t>((j + 1) * step - 1), unit.size(), unit);
    open(before);
    undo::Settings u;
    u.directory = t.journalHome.journals() + "/undo";
    u.limit = LIMIT;
    setUndoSettings(u);
    undo::EntryHead head;
    head.kind = undo::Kind::Replace;
    head.search = row.search;
    head.replacement = row.replacement;
    head.caseSensitive = false;
    std::vector<uint8_t> buffer(static_cast<size_t>(search::SEARCH_CHUNK));
    const int64_t most = replaceEntryMost(setup::fileState().file, head, buffer, {});
    ASSERT_GT(most, 0) << "counted";
    EXPECT_EQ(most > LIMIT, row.asked);

    shots.clear();
    // No key where nothing should be asked or told: a box would find none.
    if (row.asked) t.host.type("N");
    search::state().searchString = row.search;
    search::state().replacement = row.replacement;
    search::caseSetting() = false;
    search::WalkResult r;
    EXPECT_NO_THROW(r = search::state().replaceRunner(setup::fileState().file, buffer, {}));
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(lastShowing("passed the limit"), nullptr);
    if (row.asked) {
      EXPECT_NE(lastShowing("This change cannot be undone: it needs"), nullptr);
      EXPECT_EQ(t.host.keysLeft(), 0u);
      EXPECT_TRUE(content() == before) << "No changes nothing";
      // With room for it, the entry made stays within the count's bound.
      setLimit(undo::UNDO_DEFAULT_MIB);
      replaceAll(row.search, row.replacement, false);
    }
    int err = 0;
    undo::Record* rec = openUndoRecord(err, false);
    if (rec == nullptr || rec->entries().empty()) {
      ADD_FAILURE() << "no entry kept, " << err;
      continue;
    }
    EXPECT_EQ(rec->entries().back().length, (row.asked ? 2 : 1) * BLOCKS);
    EXPECT_LE(rec->entries().back().rawBytes, most);
  }
}

// The oldest entries go first to keep the record within its limit.
TEST_F(Undo, TheOldestEntriesGoFirst) {
  setLimit(1);
  // Bytes that do not compress: four entries of 300000 bytes, of which
  // three fit the limit.
  std::string noise(2 * MIB, '\0');
  std::mt19937 rng(9);
  for (auto& c : noise) c = static_cast<char>(rng());
  open(noise);
  for (int i = 0; i < 4; ++i) edit("<Del>300000<Ret><F10>");
  int undone = 0;
  while (step(false).find("Undone") != std::string::npos) ++undone;
  EXPECT_EQ(undone, 3);
  EXPECT_LE(std::filesystem::file_size(state().undoRecord.recordPath()), 2 * MIB);
}

// A record whose payload was changed on the disk is refused: kept aside,
// nothing written.
TEST_F(Undo, ADamagedRecordIsRefusedAndKeptAside) {
  open(text(100000));
  edit("<Del>5000<Ret><F10>");
  const std::string after = content();
  const std::string record = state().undoRecord.recordPath();
  {
    const int fd = ::open(record.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // In the last entry's payload, after its 256-byte head (a room may
    // follow it).
    const undo::EntryHead& last = state().undoRecord.entries().back();
    const int64_t end = last.offset + 256 + last.storedBytes;
    ASSERT_EQ(::pwrite(fd, "\x55", 1, end - 10), 1);
    ::close(fd);
  }
  const std::string shown = step(false);
  EXPECT_NE(shown.find("damaged"), std::string::npos) << shown;
  EXPECT_TRUE(content() == after);
  EXPECT_TRUE(std::filesystem::exists(record + ".refused"));
}

// A record found cut short when its file is opened again is set aside
// with a message, not silently.
TEST_F(Undo, ARecordRefusedOnOpeningIsTold) {
  open("ABCDEFGH");
  edit("<Right><Right><Del>3<Ret><F10>");
  const std::string record = state().undoRecord.recordPath();
  state().undoRecord.close();
  setup::fileState().file.close();
  std::filesystem::resize_file(record, std::filesystem::file_size(record) - 3);
  state().startUpRecoveryRan = true;
  t.host.type(" ");
  t.openExisting("DATA.BIN");
  EXPECT_NE(lastShowing("is damaged or not its own;"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(record + ".refused"));
  EXPECT_EQ(step(false), " Nothing to undo ~");
  EXPECT_EQ(content(), "ABFGH");
}

// A record that cannot be written (a full disk): the change goes on, the
// user is told it cannot be undone, and nothing older is undone over it.
TEST_F(Undo, ARecordThatCannotBeWrittenIsTold) {
  open("ABCDEFGH");
  edit("<Right><Del>1<Ret><F10>");
  storage::armFault(storage::Fault::Write, ENOSPC, 1);
  edit("<Right><Del>2<Ret> <F10>");
  storage::resetFaults();
  EXPECT_EQ(content(), "AEFGH");
  const Shot* told = lastShowing("This change cannot be undone: its undo record could not be");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->shows("No space left on device"));
  EXPECT_EQ(step(false), " Nothing to undo ~");
  EXPECT_EQ(content(), "AEFGH");
}

// A record that cannot be made at all (a directory that is not private,
// a disk full before the record's first bytes): a written block and a
// case change go on, and each time the user is told, with the reason,
// that the change cannot be undone.
TEST_F(Undo, ARecordThatCannotBeMadeIsTold) {
  struct MadeCase {
    const char* name;
    bool linkedDirectory;  // else the first write fails with ENOSPC
    const char* reason;
  };
  const MadeCase cases[] = {
      {"linked directory", true, "private directory of your own"},
      {"full disk", false, "No space left on device"},
  };
  for (const MadeCase& c : cases) {
    undo::Settings u;
    u.limit = undo::UNDO_DEFAULT_MIB * MIB;
    u.directory = t.journalHome.journals() + "/undo";
    if (c.linkedDirectory) {
      const std::string real = t.dir.str() + "/elsewhere";
      std::filesystem::create_directories(real);
      std::filesystem::permissions(real, std::filesystem::perms::owner_all);
      std::filesystem::remove_all(u.directory);
      u.directory = t.journalHome.journals() + "/linked";
      std::filesystem::create_directories(t.journalHome.journals());
      std::filesystem::remove(u.directory);
      std::filesystem::create_directory_symlink(real, u.directory);
    }
    setUndoSettings(u);
    open("abcdefgh");
    shots.clear();
    if (!c.linkedDirectory) storage::armFault(storage::Fault::Write, ENOSPC, 1);
    edit("5A<F10>W ");
    storage::resetFaults();
    EXPECT_EQ(content(), "Zbcdefgh") << c.name;
    const Shot* told = lastShowing("This change cannot be undone: its undo record could not be");
    ASSERT_NE(told, nullptr) << c.name;
    EXPECT_TRUE(told->shows(c.reason)) << c.name;
    shots.clear();
    if (!c.linkedDirectory) storage::armFault(storage::Fault::Write, ENOSPC, 1);
    // One key for the message of the record, one for the change's own.
    t.host.type("  ");
    globalModify(2);
    storage::resetFaults();
    EXPECT_EQ(content(), "ZBCDEFGH") << c.name;
    told = lastShowing("This change cannot be undone: its undo record could not be");
    ASSERT_NE(told, nullptr) << c.name;
    EXPECT_TRUE(told->shows(c.reason)) << c.name;
    EXPECT_NE(step(false).find("Nothing to undo"), std::string::npos) << c.name;
    EXPECT_EQ(content(), "ZBCDEFGH") << c.name;
  }
}

// A record that fails part way through a case change (the disk filled):
// the user is told the change cannot be undone for that reason, not that
// the limit was passed.
TEST_F(Undo, ARecordFailingDuringACaseChangeToldWithItsReason) {
  open(text(64 * 1024));
  undo::EntryHead head;
  head.kind = undo::Kind::Modify;
  head.modifyKind = 2;
  ChangeEntry entry(head, 1 << 20);
  entry.begin();
  ASSERT_NE(entry.recorder(), nullptr);
  // A mask with every other byte flipped is coded whole, and written.
  std::vector<uint8_t> mask(64 * 1024);
  for (size_t i = 0; i < mask.size(); i += 2) mask[i] = 1;
  storage::armFault(storage::Fault::Write, ENOSPC, 1);
  (void)entry.chunkChanged(0, mask.data(), static_cast<int64_t>(mask.size()),
                           static_cast<int64_t>(mask.size() / 2), 0);
  storage::resetFaults();
  ASSERT_EQ(setup::fileState().file.writeAt("Z", 1, 0), 0);
  shots.clear();
  t.host.type(" ");
  entry.end(true);
  EXPECT_EQ(lastShowing("passed the limit"), nullptr);
  const Shot* told = lastShowing("This change cannot be undone: its undo record could not be");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->shows("No space left on device"));
  EXPECT_EQ(step(false), " Nothing to undo ~");
}

// A record cut short under its mapping by another program: the block is
// written, the user is told that it cannot be undone, and nothing older
// is undone over it.
TEST_F(Undo, ARecordCutUnderItsMappingIsTold) {
  open("ABCDEFGH");
  edit("5A<F10>W");
  if (!state().undoRecord.storesMapped()) GTEST_SKIP() << "no mapping on this file system";
  ASSERT_EQ(::truncate(state().undoRecord.recordPath().c_str(), 8192), 0);
  edit("<Right>7A<F10>W ");
  EXPECT_EQ(content(), "ZzCDEFGH");
  const Shot* told = lastShowing("This change cannot be undone: its undo record could not be");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->shows("Input/output error"));
  EXPECT_EQ(step(false), " Nothing to undo ~");
  EXPECT_EQ(content(), "ZzCDEFGH");
}

// A 256 MiB file (sparse, with marks), 9,999,999 bytes deleted from its
// middle, then undone: every byte is back.
TEST_F(Undo, ALargeDeleteIsUndoneExactly) {
  const std::string path = t.dir.str() + "/BIG.BIN";
  constexpr int64_t SIZE = 256 * MIB;
  constexpr int64_t AT = 100 * MIB + 12345;
  constexpr int64_t LENGTH = 9999999;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_EQ(::ftruncate(fd, SIZE), 0);
    std::mt19937 rng(3);
    for (int64_t at : {int64_t{0}, AT - 4096, AT, AT + 5 * MIB, AT + LENGTH - 100,
                       AT + LENGTH, SIZE - 70000}) {
      std::string mark(70000, '\0');
      for (auto& c : mark) c = static_cast<char>(rng());
      ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), at), static_cast<ssize_t>(mark.size()));
    }
    ::close(fd);
  }
  const std::string before = t.dir.read("BIG.BIN");
  t.openExisting("BIG.BIN");
  setup::fileState().position = AT / 320 * 320;
  const int cursor = static_cast<int>(AT - AT / 320 * 320);
  std::string keys;
  for (int i = 0; i < cursor; ++i) keys += "<Right>";
  edit(keys + "<Del>" + std::to_string(LENGTH) + "<Ret><F10>");
  ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(SIZE - LENGTH));
  EXPECT_EQ(step(false), " Undone: delete of 9999999 bytes at " + std::to_string(AT) + " ~");
  EXPECT_TRUE(t.dir.read("BIG.BIN") == before) << "every byte is back";
}

}  // namespace
}  // namespace tavo::editor::test
