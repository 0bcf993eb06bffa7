// Find next, count and replace all as the user runs them on the open file:
// the current position, the messages, the read-only refusal, failed writes
// and the escape check between chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/activity.h"
#include "search/engine.h"
#include "search/search.h"
#include "search/search_rig.h"
#include "search/state.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "terminal/headless_host.h"

namespace tavo::search {
namespace {

using test::SearchFixture;

// Base of the suites here. Each test sets the search and file state directly, queues the keys that
// the messages will read, runs the operation, then checks its return value, the position, the
// bytes on disk and the screens kept in shots, one for each key read.
struct Operations : SearchFixture {
  // Copies the cells of one kept screen into a fresh host and prints them, so that a failed check
  // can show what was on the screen.
  static std::string dump(const test::Shot& m) {
    test::ScreenCells cells;
    cells.host.screen() = m.m;
    return cells.dump();
  }
  // References to the same state the operations work on, not copies: what a test assigns here is
  // what the next call sees.
  SearchState& s = state();
  setup::FileState& f = setup::fileState();

  // Gives size dots with what laid over them at offset: at(10, "key", 100) has the key in bytes 10
  // to 12 and is still 100 long. Keep offset plus the length of what within size, or the text
  // grows and the sizes the tests count on are wrong.
  std::string at(int64_t offset, const std::string& what, int64_t size) {
    std::string t(size, '.');
    t.replace(offset, what.size(), what);
    return t;
  }
};

TEST_F(Operations, FindStartsAfterThePositionUnlessSearchingFromHere) {
  // Occurrences at 0, 4 and 8.
  openFile("ab..ab..ab");
  s.searchString = "ab";
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 4) << "the occurrence at the position itself is skipped";
  f.position = 0;
  setSearchFromHere();
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 0) << "after Home the search starts at the position";
  EXPECT_FALSE(searchFromHere()) << "the flag is used once";
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 4);
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 8);
  EXPECT_TRUE(shots.empty()) << "no message while occurrences are found";
}

TEST_F(Operations, NotFoundKeepsThePosition) {
  openFile("ab..ab");
  s.searchString = "ab";
  // The last occurrence. The search goes on from 5, where only "b" is left, and does not wrap
  // round to the one at 0.
  f.position = 4;
  // Keys are queued before the call because the message reads its key inside it.
  t.host.type("<Ret>");
  EXPECT_EQ(findNext(), 1);
  EXPECT_EQ(f.position, 4);
  ASSERT_FALSE(shots.empty());
  EXPECT_TRUE(shots.back().shows(" String \"ab\" not found! "));
}

TEST_F(Operations, FindFoldsCaseWhenCaseIsOff) {
  openFile("xAByz");
  s.searchString = "ab";
  caseSetting() = false;
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 1);
}

TEST_F(Operations, CountShowsTheCountAndReturnsToTheStart) {
  // The xyz takes bytes 317 to 319, the end of the first 320-byte block. The next block starts at
  // 321 - 3 = 318 and sees only "yz", so it is counted once. In "aaaa" the key "aa" occurs at
  // 1000, 1001 and 1002: overlapping occurrences all count.
  openFile(at(317, "xyz", 1000) + "aaaa");
  s.searchString = "aa";
  f.position = 200;
  t.host.type("<Ret>");
  EXPECT_EQ(countOccurrences(), 0);
  EXPECT_EQ(f.position, 0);
  EXPECT_TRUE(shots.back().shows(" String \"aa\" occurs 3 times "));
  s.searchString = "xyz";
  t.host.type("<Ret>");
  countOccurrences();
  EXPECT_TRUE(shots.back().shows(" String \"xyz\" occurs 1 times "));
}

// The file as it is when the operation runs: grown by another program since
// it was opened, the new occurrences count and can be found.
TEST_F(Operations, CountAndFindSeeAFileThatGrewSinceItWasOpened) {
  openFile(at(10, "key", 100));
  temp.write("data.bin", at(10, "key", 100) + at(50, "key", 5000));
  s.searchString = "key";
  t.host.type("<Ret>");
  countOccurrences();
  EXPECT_TRUE(shots.back().shows(" String \"key\" occurs 2 times ")) << dump(shots.back());
  // The count has also brought the size in the file state up to date, from 100 to 5100.
  EXPECT_EQ(f.fileSize, 5100);
  f.position = 10;
  EXPECT_EQ(findNext(), 0);
  // The second key is at 50 in the added part, so at 100 + 50 in the file.
  EXPECT_EQ(f.position, 150);
}

// Replace all on a file another program replaced on the disk since it was
// opened refuses: the changes would go to the old copy and be lost.
TEST_F(Operations, ReplaceAllRefusesAFileReplacedOnTheDisk) {
  openFile(at(10, "key", 100));
  temp.write("new.bin", at(20, "key", 100));
  // The rename puts a different file under the name, while the descriptor opened above still
  // refers to the old one. Writing data.bin in place would not bring this about.
  std::filesystem::rename(temp.str() + "/new.bin", temp.str() + "/data.bin");
  s.searchString = "key";
  s.replacement = "KEY";
  t.host.type("<Ret>");
  EXPECT_NE(replaceAll(), 0);
  EXPECT_EQ(content(), at(20, "key", 100));
  EXPECT_TRUE(shots.back().shows("is no longer the file that was opened")) << dump(shots.back());
}

TEST_F(Operations, ATildeInTheStringDoesNotSplitTheMessage) {
  openFile("a~b");
  s.searchString = "a~b";
  t.host.type("<Ret>");
  countOccurrences();
  // The tilde is shown as the byte F7h. The literal is split after it because b is a hex digit and
  // would be read as part of the escape.
  EXPECT_TRUE(
      shots.back().shows(" String \"a\xF7"
                         "b\" occurs 1 times "));
}

TEST_F(Operations, ReplaceAllWritesAndReportsTheChanges) {
  openFile("aaaa");
  s.searchString = "aa";
  s.replacement = "bc";
  f.position = 3;
  t.host.type("<Ret>");
  EXPECT_EQ(replaceAll(), 0);
  // Matches are looked for in the text as it was read, not as it is being changed: 0, 1 and 2 all
  // match. Writing "bc" at each in turn gives "bcaa", "bbca" and "bbbc", hence 3 changes.
  EXPECT_EQ(content(), "bbbc");
  EXPECT_EQ(f.position, 0);
  EXPECT_TRUE(shots.back().shows(" Search and Replace Done - 3 changes "));
}

// Another program cuts the file short while it is replaced: the changes
// made are told, and that the file became shorter.
TEST_F(Operations, ReplaceAllTellsOfAFileCutShortMeanwhile) {
  openFile(std::string(5000, 'a'));
  s.searchString = "aa";
  s.replacement = "bc";
  const std::string path = temp.str() + "/data.bin";
  // The runner stands in for the walk inside replaceAll, so the cut falls after the operation has
  // begun and before the first byte is read. The walk is still told 5000 bytes.
  setReplaceRunner(
      [&](storage::File& file, std::span<uint8_t> buffer, const ChunkHook& hook) {
        EXPECT_EQ(::truncate(path.c_str(), 1000), 0);
        return replaceOccurrences(file, 5000, s.preparedKey, s.replacement, buffer, hook, nullptr,
                                  0, 0, nullptr, s.spread);
      },
      {});
  t.host.type("<Ret>");
  // The result is 1 although changes were written, since the file did not keep its length.
  EXPECT_EQ(replaceAll(), 1);
  // The runner holds references to locals of this test and must be taken out before they go.
  setReplaceRunner({}, {});
  // As a replace of the 1000 bytes left.
  const std::string shortPath = temp.write("short.bin", std::string(1000, 'a'));
  storage::File shortFile;
  bool readOnly = false;
  ASSERT_EQ(shortFile.openRegular(shortPath, readOnly), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(SEARCH_CHUNK));
  // Uses the key that replaceAll prepared, so it has to run after it. The count is not simply 999:
  // each block begins on the last byte of the one before, by then a "c", which gives 319 + 318 +
  // 318 + 41 = 996.
  const WalkResult want = replaceOccurrences(shortFile, 1000, s.preparedKey, s.replacement, buffer,
                                             {}, nullptr, 0, 0, nullptr, s.spread);
  EXPECT_TRUE(content() == temp.read("short.bin"));
  EXPECT_TRUE(
      shots.back().shows(" Search and Replace Done - " + std::to_string(want.count) + " changes "))
      << dump(shots.back());
  EXPECT_TRUE(shots.back().shows(" The file became shorter while it was changed. "))
      << dump(shots.back());
}

TEST_F(Operations, AnEmptyFile) {
  openFile("");
  s.searchString = "a";
  s.replacement = "b";
  t.host.type("<Ret><Ret><Ret>");
  // Finding nothing is a result of 1, while a count or replace that meets no occurrence has still
  // succeeded and returns 0.
  EXPECT_EQ(findNext(), 1);
  EXPECT_EQ(countOccurrences(), 0);
  EXPECT_EQ(replaceAll(), 0);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_TRUE(shots[0].shows(" String \"a\" not found! "));
  EXPECT_TRUE(shots[1].shows(" String \"a\" occurs 0 times "));
  EXPECT_TRUE(shots[2].shows(" Search and Replace Done - 0 changes "));
  EXPECT_EQ(content(), "");
}

TEST_F(Operations, NoFileOpenIsAnEmptyFile) {
  s.searchString = "a";
  t.host.type("<Ret>");
  countOccurrences();
  EXPECT_TRUE(shots.back().shows(" String \"a\" occurs 0 times "));
}

TEST_F(Operations, ReadOnlyFileRefusesReplaceAll) {
  openFile("abab");
  // As the file state holds a file it could only open for reading.
  f.file.close();
  ASSERT_EQ(f.file.open(f.fullPath, storage::File::Mode::ReadOnly), 0);
  f.readOnly = true;
  s.searchString = "ab";
  s.replacement = "cd";
  // One key for the refusal and one for the count's message further down.
  t.host.type("<Ret><Ret>");
  EXPECT_EQ(replaceAll(), 1);
  EXPECT_TRUE(shots.back().shows(" is read-only. "));
  EXPECT_TRUE(shots.back().shows(" Nothing was replaced. "));
  EXPECT_EQ(content(), "abab");
  EXPECT_EQ(countOccurrences(), 0) << "counting still works";
  EXPECT_TRUE(shots.back().shows(" String \"ab\" occurs 2 times "));
}

TEST_F(Operations, AFailedWriteIsShownWithItsReason) {
  openFile("abab");
  s.searchString = "ab";
  s.replacement = "cd";
  // Armed once the file is open, so that the failure falls on the operation's own write.
  storage::armFault(storage::Fault::Write, ENOSPC);
  t.host.type("<Ret>");
  EXPECT_EQ(replaceAll(), 1);
  const test::Shot& m = shots.back();
  EXPECT_TRUE(m.shows(" Unable to change ")) << "not reported as done" << dump(m);
  EXPECT_TRUE(m.shows(storage::errorText(ENOSPC)));
  // Both occurrences had been matched by then, but only changes that reached the file are told.
  EXPECT_TRUE(m.shows(" 0 changes were made. "));
  EXPECT_FALSE(m.shows("Done"));
  EXPECT_EQ(content(), "abab");
}

TEST_F(Operations, AFailedReadIsShownWithItsReason) {
  openFile("abab");
  s.searchString = "ab";
  storage::armFault(storage::Fault::Read, EIO);
  t.host.type("<Ret>");
  EXPECT_EQ(countOccurrences(), 1);
  EXPECT_TRUE(shots.back().shows(" Unable to read "));
  EXPECT_TRUE(shots.back().shows(storage::errorText(EIO)));
}

TEST_F(Operations, WithNoSearchStringTheFormOpensAndItsOperationRunsOnce) {
  openFile("abab");
  // Count from the form: one count, one message.
  t.host.type("ab<F6><Ret>");
  // The count ran inside the form, yet the caller gets 1, not the 0 of a count run directly.
  EXPECT_EQ(countOccurrences(), 1);
  EXPECT_EQ(t.host.keysLeft(), 0u);
  EXPECT_EQ(showings(" String \"ab\" occurs 2 times "), 1);
  // Find from the form: the position moves once.
  s.searchString.clear();
  f.position = 0;
  t.host.type("ab<F5>");
  findNext();
  EXPECT_EQ(f.position, 2);
  // F10 in the form: nothing runs.
  s.searchString.clear();
  shots.clear();
  t.host.type("ab<F10>");
  countOccurrences();
  // The three keys are a, b and F10. A message would have added a fourth screen.
  EXPECT_EQ(shots.size(), 3u) << "only the form's keys were read";
  // Leaving with F10 still keeps the string that was typed.
  EXPECT_EQ(searchString(), "ab");
}

TEST_F(Operations, ReplaceAllWithNoSearchStringOpensTheFormInReplaceMode) {
  openFile("abab");
  // The first F7 leads to the replacement, the second runs it, and Ret answers the message.
  t.host.type("ab<F7>x<F7><Ret>");
  replaceAll();
  // A replacement shorter than the key overwrites only its own length: "x" goes over the "a", the
  // "b" stays, and the file keeps its size.
  EXPECT_EQ(content(), "xbxb");
  EXPECT_EQ(t.host.keysLeft(), 0u);
}

// A file of several chunks, with the chunk made small.
struct LongOperations : Operations {
  LongOperations() { s.chunkSize = SEARCH_CHUNK_MIN; }
};

TEST_F(LongOperations, CountShowsTheActivityAndStopsOnEsc) {
  openFile(std::string(20000, 'a'));
  s.searchString = "a";
  // Esc, then Esc again to confirm; the last key only after the count has
  // stopped, for its message.
  t.host.type("<Esc><Esc><wait:1000><Ret>");
  EXPECT_EQ(countOccurrences(), 1);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_TRUE(shots[0].shows("\xB4 ACTION \xC3"));
  // One chunk of 640 bytes out of 20000 is 3.2 percent, shown without the fraction.
  EXPECT_TRUE(shots[0].shows(" Search   3% "));
  EXPECT_TRUE(shots[1].shows(" ESCAPE pressed."));
  EXPECT_TRUE(shots[2].shows(" Count stopped - String \"a\" occurs 640 times so far "));
  EXPECT_FALSE(shots[2].shows(" ACTION ")) << "the indicator is gone";
}

TEST_F(LongOperations, AKeyOtherThanEscAtTheQuestionGoesOn) {
  openFile(std::string(20000, 'a'));
  s.searchString = "a";
  // The x answers the question raised by Esc. The full 20000 afterwards shows that the pause
  // neither lost a chunk nor counted one twice.
  t.host.type("<Esc>x<wait:1000><Ret>");
  EXPECT_EQ(countOccurrences(), 0);
  EXPECT_TRUE(shots.back().shows(" String \"a\" occurs 20000 times "));
}

TEST_F(LongOperations, ReplaceStopsBetweenChunksWithTheChangesMadeShown) {
  openFile(std::string(20000, 'a'));
  s.searchString = "a";
  s.replacement = "b";
  t.host.type("<Esc><Esc><wait:1000><Ret>");
  EXPECT_EQ(replaceAll(), 1);
  std::string after = content();
  auto changed = std::count(after.begin(), after.end(), 'b');
  EXPECT_EQ(changed, 640) << "the first chunk, whole";
  // With 640 changes and the first "a" left at 640, the changes are exactly bytes 0 to 639, with
  // no gap.
  EXPECT_EQ(after.find('a'), 640u);
  EXPECT_TRUE(shots.back().shows(" Search and Replace Stopped - 640 changes "));
}

TEST_F(LongOperations, WithTheIndicatorOffAnOuterActivityStays) {
  openFile(std::string(5000, 'a'));
  s.searchString = "a";
  screen::activity(screen::ACTIVITY_READ_DIRECTORY);
  screen::activity(screen::ACTIVITY_DISABLE);
  t.host.type("<wait:1000><Ret>");
  EXPECT_EQ(countOccurrences(), 0);
  // The one level left is the directory activity: the count must not take off a level it did not
  // put on.
  EXPECT_EQ(screen::activityDepth(), 1);
  EXPECT_TRUE(shots.back().shows(" String \"a\" occurs 5000 times "));
}

TEST_F(LongOperations, FindAcrossChunks) {
  // More than twenty chunks into the file, so the search has to carry on over many chunk edges.
  openFile(at(15000, "needle", 20000));
  s.searchString = "needle";
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 15000);
}

// A file of many ranges, counted and searched on several threads.
struct SpreadOperations : Operations {
  SpreadOperations() {
    s.chunkSize = 4 * SEARCH_CHUNK_MIN;
    // Three threads on ranges of 1000 bytes, which makes 200 ranges of the 200000-byte files
    // below.
    s.spread = Spread{3, 1000};
  }
};

TEST_F(SpreadOperations, CountShowsTheActivityAndStopsOnEsc) {
  openFile(std::string(200000, 'a'));
  s.searchString = "a";
  t.host.type("<Esc><Esc><wait:1000><Ret>");
  EXPECT_EQ(countOccurrences(), 1);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_TRUE(shots[0].shows("\xB4 ACTION \xC3"));
  EXPECT_TRUE(shots[1].shows(" ESCAPE pressed."));
  // The figure is left open here, unlike the 640 of the walk on one thread.
  EXPECT_TRUE(shots[2].shows(" Count stopped - String \"a\" occurs "));
  EXPECT_FALSE(shots[2].shows(" ACTION ")) << "the indicator is gone";
}

TEST_F(SpreadOperations, CountAndFindGiveTheWalksResults) {
  std::string content = at(150001, "needle", 200000);
  content.replace(999, 6, "needle");    // across the first range's edge
  content.replace(199994, 6, "needle");  // at the last byte
  openFile(content);
  s.searchString = "needle";
  t.host.type("<wait:1000><Ret>");
  EXPECT_EQ(countOccurrences(), 0);
  EXPECT_TRUE(shots.back().shows(" String \"needle\" occurs 3 times "));
  // One past the start of the occurrence at 999, which is therefore behind the search. Of the two
  // ahead, the nearer must be given, whichever thread finds its own first.
  f.position = 1000;
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 150001);
  EXPECT_EQ(findNext(), 0);
  EXPECT_EQ(f.position, 199994);
  t.host.type("<Ret>");
  // From 199995 only five bytes are left, too few for the six of the key.
  EXPECT_EQ(findNext(), 1);
  EXPECT_TRUE(shots.back().shows(" String \"needle\" not found! "));
  EXPECT_EQ(f.position, 199994);
}

}  // namespace
}  // namespace tavo::search
