// The real program killed with SIGKILL in the middle of an undo (of a long
// delete: an insert through the journal, then the deleted bytes written
// back): the next start completes it, and the file is the one before the
// delete, byte for byte, with the record agreeing (F9 redoes the delete).
// A kill before the undo began leaves the deleted file, which F8 undoes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "e2e/harness.h"
#include "e2e/scratch.h"
#include "e2e/tavo_screen.h"
#include "support/kill_seed.h"

namespace tavo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

constexpr int64_t FILE_SIZE = int64_t{8} << 20;
constexpr int64_t POSITION = 2;
constexpr int64_t LENGTH = (int64_t{4} << 20) + 4097;
// Rounds killed mid-way (the next start completes an insert) wanted, and
// the most rounds tried for them.
constexpr int WANTED = 3;
constexpr int MOST_ROUNDS = 40;

Millis patience() { return DEFAULT_WAIT + Millis(8000); }

bool spinUntil(const std::function<bool()>& done, Millis limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    ::usleep(20);
  }
  return done();
}

int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// From the main bar into Edit the file, with the cursor on the byte at
// POSITION.
bool intoEditAtPosition(Terminal& t, std::string& why) {
  if (!intoEdit(t, patience(), why)) return false;
  for (int64_t i = 0; i < POSITION; ++i) t.sendKey(VTERM_KEY_RIGHT);
  return true;
}

// The next start: the interrupted insert's message when there is one,
// then F8 or F9 in Edit with the message it gives, and out. Returns the
// message of the recovery ("" for none) in `recovered`.
bool nextStart(const Scratch& s, bool redo, std::string& recovered, std::string& said,
               std::string& why) {
  Terminal t(s.options());
  if (!t.waitFor([&] { return rowShows(t, "setUp") || rowShows(t, "Interrupted"); }, patience())) {
    why = "the start\n" + fresh(t);
    return false;
  }
  recovered.clear();
  if (rowShows(t, "Interrupted")) {
    recovered = rowShows(t, "Interrupted insert completed") ? "insert completed" : "other";
    t.send(" ");
  }
  if (!intoEditAtPosition(t, why)) return false;
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(redo ? 9 : 8)));
  const std::string want = redo ? "Redone: delete of " : "Undone: delete of ";
  if (!t.waitFor([&] { return rowShows(t, want) || rowShows(t, "Nothing to"); }, patience())) {
    why = "the step's message\n" + fresh(t);
    return false;
  }
  said = rowShows(t, want) ? want : "nothing";
  t.send(" ");
  return leave(t, patience(), why);
}

TEST(UndoKill, AnUndoKilledHalfWayIsCompletedByTheNextStart) {
  Scratch s("tavo-e2e-undo");
  ASSERT_FALSE(s.dir.empty());
  std::mt19937 fill(23);
  std::string before(static_cast<size_t>(FILE_SIZE), '\0');
  for (auto& c : before) c = static_cast<char>(fill());
  std::string deleted = before;
  deleted.erase(POSITION, static_cast<size_t>(LENGTH));
  std::string why;

  // Deletes, then sends F8 and kills the program `killAfter` later (or
  // lets the undo end when negative); returns the time F8 took.
  auto round = [&](Micros killAfter, Micros& took) {
    std::filesystem::remove_all(s.state);
    std::ofstream(s.file, std::ios::binary | std::ios::trunc) << before;
    Terminal t(s.options());
    if (!intoEditAtPosition(t, why)) return false;
    t.sendKey(VTERM_KEY_DEL);
    if (!t.waitFor([&] { return rowShows(t, "Delete Block"); })) {
      why = "the delete form\n" + fresh(t);
      return false;
    }
    t.send(std::to_string(LENGTH) + "\r");
    if (!spinUntil([&] { return sizeOf(s.file) == FILE_SIZE - LENGTH; }, patience()) ||
        !t.waitFor([&] { return !rowShows(t, "Delete Block"); }, patience())) {
      why = "the delete\n" + fresh(t);
      return false;
    }
    const auto pressed = Clock::now();
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(8)));
    if (killAfter.count() < 0) {
      if (!t.waitFor([&] { return rowShows(t, "Undone: delete of"); }, patience())) {
        why = "the undo's message\n" + fresh(t);
        return false;
      }
      took = std::chrono::duration_cast<Micros>(Clock::now() - pressed);
      t.send(" ");
      return leave(t, patience(), why);
    }
    spinUntil([&] { return Clock::now() - pressed >= killAfter; }, patience());
    ::kill(t.pid(), SIGKILL);
    return t.waitExit().value_or(-1) == 128 + SIGKILL;
  };

  Micros duration{0};
  ASSERT_TRUE(round(Micros(-1), duration)) << why;
  ASSERT_TRUE(readFile(s.file) == before) << "an undo that is not killed";

  const unsigned seed = tavo::test::killSeed(std::random_device{}());
  SCOPED_TRACE(tavo::test::killSeedTrace(seed));
  std::mt19937 rng(seed);
  int midway = 0;
  int unstarted = 0;
  int whole = 0;
  for (int r = 0; r < MOST_ROUNDS && midway < WANTED; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    Micros took{0};
    const Micros at(std::uniform_int_distribution<int64_t>(0, duration.count())(rng));
    ASSERT_TRUE(round(at, took)) << why;
    const std::string left = readFile(s.file);
    std::string recovered;
    std::string said;
    if (left == deleted) {
      // Not begun, or the insert not yet on its way: the next start has
      // the delete still to undo (or completes the undo first).
      ASSERT_TRUE(nextStart(s, false, recovered, said, why)) << why;
      const std::string now = readFile(s.file);
      ASSERT_TRUE(now == before) << "after the next start and F8: " << recovered << " " << said;
      ++unstarted;
    } else {
      // The undo was under way: the next start completes it, and F9 then
      // redoes the delete.
      ASSERT_TRUE(nextStart(s, true, recovered, said, why)) << why;
      if (left == before) {
        ++whole;
      } else {
        ++midway;
      }
      EXPECT_NE(said, "nothing") << "the record agrees with the completed undo";
      ASSERT_TRUE(readFile(s.file) == deleted) << "redone after the completed undo: " << recovered;
    }
  }
  std::printf("undo %.1f ms; %d kills mid-way, %d before it began, %d after it ended\n",
              duration.count() / 1000.0, midway, unstarted, whole);
  EXPECT_GE(midway, 1) << "no kill landed during the undo";
}

}  // namespace
}  // namespace tavo::e2e
