/*
 * Checks the letter-case engine at two levels: modifyCase on real files, chunk by chunk, and
 * convertCase on bytes in memory. A ModifyState carries the offset, the count of changes and the
 * word-start flag from chunk to chunk, so the tests look at it after whole, stopped and failed
 * runs as closely as at the bytes. The table gives hand-worked results, while a plain loop serves
 * as the reference for random input. Write faults are armed just before a run, or from its
 * progress callback to hit a later chunk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "editor/engines.h"
#include "engine_file.h"
#include "storage/faults.h"

namespace tavo::editor {
namespace {

using test::EngineFile;

// One conversion of a whole file. The count is of bytes that end up different, not of letters
// seen: "The cat" in Proper counts 2, for T lowered and c raised.
struct ModifyCase {
  CaseKind kind;
  std::string before;
  std::string after;
  int64_t changes;
};

// The Proper rows pin down the word rule. The flag starts false, so the first word is not
// capitalised; CR, space, *, - and / set it, while LF, tab and a full stop do not. A digit leaves
// it set, which is why "x 1st" becomes "x 1St".
const ModifyCase MODIFY_CASES[] = {
    {CaseKind::Lower, "ABC def 123", "abc def 123", 3},
    {CaseKind::Upper, "ABC def 123", "ABC DEF 123", 3},
    {CaseKind::Proper, "hello WORLD-wide/web*x y", "hello World-Wide/Web*X Y", 8},
    {CaseKind::Proper, "The cat", "the Cat", 2},
    {CaseKind::Proper, "x 1st", "x 1St", 1},
    {CaseKind::Proper, "one\r\ntwo", "one\r\nTwo", 1},
    {CaseKind::Proper, "a.b c\td", "a.b C\td", 1},
    // Only the 52 ASCII letters change; the bytes around them stay.
    {CaseKind::Upper, "@[`{\x80\xE1z", "@[`{\x80\xE1Z", 1},
    {CaseKind::Lower, "@[`{\xC1Z", "@[`{\xC1z", 1},
    {CaseKind::Proper, "\nab\ncd.ef\tgh", "\nab\ncd.ef\tgh", 0},
};

// Every row for chunk sizes that cut the text anywhere, so that the
// word-start flag is carried across chunk edges.
TEST(GlobalModify, RowsGiveTheirBytesAndChangeCounts) {
  for (int64_t chunk : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{5}, int64_t{320}, EDIT_CHUNK}) {
    ChunkBuffer buffer(chunk);
    for (const ModifyCase& c : MODIFY_CASES) {
      SCOPED_TRACE(c.before + ", chunk " + std::to_string(chunk));
      EngineFile f(c.before);
      ModifyState state;
      ASSERT_EQ(modifyCase(f.file, c.kind, buffer.span(), state), EDIT_DONE);
      EXPECT_EQ(f.bytes(), c.after);
      EXPECT_EQ(state.changes, c.changes);
      // The offset must end at the file size even when the last chunk is short or nothing changed.
      EXPECT_EQ(state.offset, static_cast<int64_t>(c.before.size()));
    }
  }
}

// A file already in its target case: 0 changes and not one write, which a
// write fault that stays armed shows.
TEST(GlobalModify, NoChangesWriteNothing) {
  const std::pair<CaseKind, std::string> cases[] = {
      {CaseKind::Lower, "abc def 123\x80"},
      {CaseKind::Upper, "ABC DEF 123\xE1"},
      {CaseKind::Proper, "one Two-Three\r\nFour"},
      {CaseKind::Upper, ""},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(text);
    storage::FaultSeams seams;
    EngineFile f(text);
    // Four bytes cut "one Two-Three" right after the space and after the hyphen. If the word-start
    // flag were lost there, the capital T would be lowered and the chunk written.
    ChunkBuffer buffer(4);
    storage::armFault(storage::Fault::Write, ENOSPC);
    ModifyState state;
    EXPECT_EQ(modifyCase(f.file, kind, buffer.span(), state), EDIT_DONE);
    EXPECT_EQ(state.changes, 0);
    EXPECT_EQ(state.chunksWritten, 0);
    // The fault comes back still armed only if no write used it up; taking it also leaves none
    // behind for the next case.
    EXPECT_EQ(storage::takeFault(storage::Fault::Write), ENOSPC);
    EXPECT_EQ(f.bytes(), text);
  }
}

// The size is an exact multiple of the chunk, so the callback must come three times, the last
// chunk included, with no extra call for an empty fourth one.
TEST(GlobalModify, AFileOfWholeBlocksChangesCompletely) {
  std::string text;
  for (int i = 0; i < 3 * 320; ++i) text += static_cast<char>('a' + i % 26);
  EngineFile f(text);
  ChunkBuffer buffer(320);
  ModifyState state;
  int calls = 0;
  ASSERT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state,
                       [&](int64_t) {
                         ++calls;
                         return true;
                       }),
            EDIT_DONE);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(c - 0x20);
  EXPECT_EQ(f.bytes(), upper);
  EXPECT_EQ(state.changes, 960);
  EXPECT_EQ(state.chunksWritten, 3);
  EXPECT_EQ(calls, 3);
}

// Of ten chunks, only the fifth (byte 450) and the eighth (byte 799, its last byte) hold a small
// letter, so two writes are expected.
TEST(GlobalModify, OnlyTheChunksThatChangeAreWritten) {
  std::string text(1000, 'X');
  text[450] = 'y';
  text[799] = 'z';
  EngineFile f(text);
  ChunkBuffer buffer(100);
  ModifyState state;
  ASSERT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), EDIT_DONE);
  EXPECT_EQ(state.chunksWritten, 2);
  EXPECT_EQ(state.changes, 2);
  text[450] = 'Y';
  text[799] = 'Z';
  EXPECT_EQ(f.bytes(), text);
}

// The byte-at-a-time definition, against which the kernels are checked.
int64_t referenceConvert(CaseKind kind, std::string& s, bool& word) {
  int64_t changes = 0;
  for (char& ch : s) {
    // Through uint8_t, since a plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    auto b = static_cast<uint8_t>(ch);
    bool capital = b >= 'A' && b <= 'Z';
    bool small = b >= 'a' && b <= 'z';
    uint8_t v = b;
    if (kind == CaseKind::Lower && capital) v = b + 0x20;
    if (kind == CaseKind::Upper && small) v = b - 0x20;
    if (kind == CaseKind::Proper) {
      // While the flag is set, only a letter clears it, so "-1a" gives "-1A": the hyphen sets it,
      // the digit keeps it, and the letter is raised. A capital clears it without counting as a
      // change.
      if (word) {
        if (small) v = b - 0x20;
        if (small || capital) word = false;
      } else if (capital) {
        v = b + 0x20;
      } else if (b == 0x0D || b == 0x20 || b == 0x2A || b == 0x2D || b == 0x2F) {
        word = true;
      }
    }
    if (v != b) ++changes;
    ch = static_cast<char>(v);
  }
  return changes;
}

TEST(GlobalModify, KernelsMatchTheByteByByteDefinition) {
  std::mt19937 rng(77);
  for (CaseKind kind : {CaseKind::Lower, CaseKind::Upper, CaseKind::Proper}) {
    for (int round = 0; round < 200; ++round) {
      // The first hundred rounds take each length from 0 to 99, to reach the empty input and short
      // tails; the rest go up to 19999 bytes.
      size_t n = round < 100 ? static_cast<size_t>(round) : rng() % 20000;
      std::string s(n, '\0');
      // All 256 values, with letters, separators and their neighbours often.
      const std::string common = "@AZ[`az{ -*/\r\t.\n";
      for (char& c : s)
        c = rng() % 2 ? common[rng() % common.size()] : static_cast<char>(rng() & 0xFF);
      std::string expected = s;
      const std::string before = s;
      // The flag is both input and output: rounds start with it set and clear in turn, and its
      // final value is compared as well, since the next chunk would depend on it.
      bool refWord = round % 2 == 0;
      bool word = refWord;
      int64_t refChanges = referenceConvert(kind, expected, refWord);
      // Every other round also gives the mask of the bytes flipped.
      std::vector<uint8_t> flipped((n + 7) / 8, 0xA5);
      int64_t changes = convertCase(kind, reinterpret_cast<uint8_t*>(s.data()),
                                    static_cast<int64_t>(n), word,
                                    round % 2 == 1 ? flipped.data() : nullptr);
      ASSERT_EQ(s, expected) << "kind " << static_cast<int>(kind) << " round " << round;
      ASSERT_EQ(changes, refChanges);
      ASSERT_EQ(word, refWord);
      for (size_t i = 0; round % 2 == 1 && i < n; ++i) {
        // Bit i % 8 of byte i / 8, lowest bit first: byte 10 is bit 2 of flipped[1]. The mask
        // starts as 0xA5, so bits that the kernel failed to write, set or clear, would show.
        ASSERT_EQ((flipped[i / 8] >> (i % 8) & 1) != 0, before[i] != s[i])
            << "kind " << static_cast<int>(kind) << " round " << round << " byte " << i;
      }
    }
  }
}

// More than 255 hits in one lane of the vector counters.
TEST(GlobalModify, LongRunsOfLettersAreCountedInFull) {
  std::string s(100000, 'q');
  bool word = false;
  EXPECT_EQ(convertCase(CaseKind::Upper, reinterpret_cast<uint8_t*>(s.data()), 100000, word),
            100000);
  EXPECT_EQ(s, std::string(100000, 'Q'));
}

// Stopped after a chunk, the state taken there goes on to the same bytes
// and the same count as one run.
TEST(GlobalModify, AStoppedModifyGoesOnFromItsState) {
  std::string text;
  std::mt19937 rng(5);
  const std::string pool = "abcXYZ -/*\r\n.1";
  for (int i = 0; i < 5000; ++i) text += pool[rng() % pool.size()];
  for (CaseKind kind : {CaseKind::Lower, CaseKind::Upper, CaseKind::Proper}) {
    EngineFile once(text);
    EngineFile twice(text, "other.bin");
    ChunkBuffer buffer(333);
    ModifyState whole;
    ASSERT_EQ(modifyCase(once.file, kind, buffer.span(), whole), EDIT_DONE);
    ModifyState part;
    ModifyState checkpoint;
    // The callback runs after the state has moved past the chunk, so the copy taken here includes
    // it. With chunks of 333 bytes, 1332 is still below 1500 and the run goes on; the fifth chunk
    // ends at 1665 and stops it.
    auto stop = [&](int64_t done) {
      checkpoint = part;
      return done < 1500;
    };
    ASSERT_EQ(modifyCase(twice.file, kind, buffer.span(), part, stop), EDIT_STOPPED);
    EXPECT_EQ(checkpoint.offset, 1665);
    // Goes on from the copy, not from the state of the stopped run. In Proper the copy must also
    // hold the word-start flag, or a word at byte 1665 could come out differently.
    ASSERT_EQ(modifyCase(twice.file, kind, buffer.span(), checkpoint), EDIT_DONE);
    EXPECT_EQ(twice.bytes(), once.bytes());
    EXPECT_EQ(checkpoint.changes, whole.changes);
  }
}

TEST(GlobalModify, AFailedWriteIsReportedAndTheChunkKeepsItsBytes) {
  storage::FaultSeams seams;
  EngineFile f("abc def");
  ChunkBuffer buffer(4);
  storage::armFault(storage::Fault::Write, ENOSPC);
  ModifyState state;
  EXPECT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), ENOSPC);
  // The offset moves only past chunks that were written, so it still points at the failed one and
  // a retry would begin there.
  EXPECT_EQ(state.offset, 0);
  EXPECT_EQ(f.bytes(), "abc def");
}

// A write failing after two chunks: those two are changed, the state stands
// at the failed chunk, and a run from that state finishes the file.
TEST(GlobalModify, AWriteFailingLaterLeavesTheStateOfTheLastChunk) {
  storage::FaultSeams seams;
  EngineFile f("abcdefghijkl");
  ChunkBuffer buffer(4);
  int chunks = 0;
  ModifyState state;
  auto failThird = [&](int64_t) {
    // Armed once, after the second chunk is done, so that the third write is the one to fail.
    if (++chunks == 2) storage::armFault(storage::Fault::Write, EIO);
    return true;
  };
  EXPECT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state, failThird), EIO);
  EXPECT_EQ(state.offset, 8);
  // The four letters converted in the buffer for the failed chunk are not counted; otherwise the
  // second run would count them twice and end at 16 instead of 12.
  EXPECT_EQ(state.changes, 8);
  EXPECT_EQ(f.bytes(), "ABCDEFGHijkl");
  EXPECT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), EDIT_DONE);
  EXPECT_EQ(f.bytes(), "ABCDEFGHIJKL");
  EXPECT_EQ(state.changes, 12);
}

TEST(GlobalModify, AReadOnlyFileIsRefused) {
  // The text has letters to raise, so the refusal cannot be confused with a run that finds nothing
  // to write.
  EngineFile f("abc", "data.bin", O_RDONLY);
  ChunkBuffer buffer(4);
  ModifyState state;
  EXPECT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), EDIT_READ_ONLY);
  EXPECT_EQ(f.bytes(), "abc");
}

}  // namespace
}  // namespace tavo::editor
