// The real program killed with SIGKILL in the middle of a journaled
// operation started from its dialogs: the next start completes the
// operation, says so, and the file holds exactly the bytes of the whole
// operation. The moment of each kill is found from outside: the journal's
// appearance, then a random delay within the operation's own duration,
// measured on runs that are not killed. Some recovering starts are killed
// in turn and a third start completes the operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "e2e/harness.h"
#include "e2e/scratch.h"
#include "e2e/tavo_screen.h"
#include "journal/journal_format.h"
#include "support/kill_seed.h"

namespace tavo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// 4 MiB for the suite; TAVO_E2E_KILL_MIB=64 (bench/journal_kill.sh) runs
// the same on a larger file.
int64_t fileMib() {
  const char* v = std::getenv("TAVO_E2E_KILL_MIB");
  const long long n = v != nullptr ? std::atoll(v) : 0;
  return n >= 2 ? n : 4;
}
const int64_t FILE_SIZE = fileMib() << 20;
constexpr int KILLS = 20;
constexpr int MOST_ROUNDS = 3 * KILLS;
constexpr int64_t CHUNK = int64_t{1} << 20;
// A length above the chunk and not a multiple of it.
constexpr int64_t LONG_LENGTH = CHUNK + 4097;
// Where the cursor stands for insert and delete: the third byte.
constexpr int64_t POSITION = 2;

// The waits grow with the file: a sanitizer build moves a large file
// slowly, and a wait that runs out fails a test that is right.
Millis patience() { return DEFAULT_WAIT + Millis(1000 * fileMib()); }

enum class Op { Insert, Delete, Lower, Upper, Proper, Replace };

struct KillCase {
  const char* name;
  Op op;
  int64_t length = 0;       // insert and delete
  const char* search = "";  // replace
  const char* replacement = "";
  bool caseSensitive = true;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// True when the journal's newer checkpoint says its operation has ended
// (it waits only for the file's last flush).
bool journalSaysEnded(const std::string& path) {
  using namespace journal::format;
  const std::string j = readFile(path);
  const auto* bytes = reinterpret_cast<const uint8_t*>(j.data());
  uint32_t length = 0;
  if (decodeRecordHead(bytes, std::min<int64_t>(static_cast<int64_t>(j.size()), 16), length) != 0)
    return false;
  const int64_t slots = recordArea(length);
  if (static_cast<int64_t>(j.size()) < slots + 2 * SLOT_SIZE) return false;
  journal::JournalCheckpoint c;
  return decodeCheckpoints(bytes + slots, c) && c.phase == journal::JOURNAL_PHASE_ENDED;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Random bytes, or letters, blanks and word separators for the case
// changes and the replace, so that there is plenty to change.
std::string randomContent(int64_t n, bool text) {
  std::mt19937 rng(17);
  std::string s(static_cast<size_t>(n), '\0');
  const char alphabet[] = "abcABC -/";
  for (auto& c : s) c = text ? alphabet[rng() % 9] : static_cast<char>(rng() & 0xFF);
  return s;
}

bool isSmall(unsigned char b) { return b >= 'a' && b <= 'z'; }
bool isCapital(unsigned char b) { return b >= 'A' && b <= 'Z'; }

// Proper case, byte by byte: a letter after a word separator (CR, blank,
// '*', '-', '/') becomes a capital, every other capital a small letter.
// Other bytes keep the state: "x 1st" gives "x 1St".
void properCase(std::string& s) {
  bool wordStart = false;
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (wordStart && isSmall(b)) c = static_cast<char>(b - 32);
    if (!wordStart && isCapital(b)) c = static_cast<char>(b + 32);
    if (isSmall(b) || isCapital(b)) {
      wordStart = false;
    } else if (b == 0x0D || b == ' ' || b == '*' || b == '-' || b == '/') {
      wordStart = true;
    }
  }
}

// The bytes of the whole operation, computed in memory; a replace is
// taken from a run that is not killed.
std::string computeExpected(const KillCase& c, const std::string& before) {
  std::string s = before;
  switch (c.op) {
    case Op::Insert: s.insert(POSITION, static_cast<size_t>(c.length), '\0'); break;
    case Op::Delete: s.erase(POSITION, static_cast<size_t>(c.length)); break;
    case Op::Lower:
      for (char& b : s)
        b = isCapital(static_cast<unsigned char>(b)) ? static_cast<char>(b + 32) : b;
      break;
    case Op::Upper:
      for (char& b : s) b = isSmall(static_cast<unsigned char>(b)) ? static_cast<char>(b - 32) : b;
      break;
    case Op::Proper: properCase(s); break;
    case Op::Replace: break;
  }
  return s;
}

const char* opWord(Op op) {
  switch (op) {
    case Op::Insert: return "insert";
    case Op::Delete: return "delete";
    case Op::Replace: return "replace all";
    default: return "global modify";
  }
}

// Checks the condition over and over, every few microseconds, without
// reading the program's output: feeding a screen to the emulator can take
// longer than a whole operation on a small file, and the terminal holds
// what little the program writes meanwhile. False when the limit passed
// first.
bool spinUntil(const std::function<bool()>& done, Millis limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    ::usleep(10);
  }
  return done();
}

constexpr std::string_view BAR_WITH_FILE = "    setUp           View           Edit          Print";

bool barShown(const VirtualScreen& t) {
  return t.textAt(BAR_ROW, 3, BAR_WITH_FILE) && t.rowText(25).find(MAIN_HINTS) != std::string::npos;
}

// The kill test's directory, with the journal it looks for.
struct KillScratch : Scratch {
  KillScratch() : Scratch("tavo-e2e-kill") {}
  // The journal the program keeps for the file (by its device and inode).
  std::string journal() const {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.journal",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return state + "/tavo-rex" + name;
  }
  // The file's time and size: they change once the operation has begun.
  std::pair<int64_t, int64_t> stamp() const {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {-1, -1};
    return {int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
  }
  bool journalsLeft() const {
    std::error_code ec;
    return !noJournalIn(state + "/tavo-rex");
  }
};

// Sends the keys that start the operation, from the main bar with the file
// open; returns false (with the screen in `why`) when a step did not show.
bool startOperation(Terminal& t, const KillCase& c, std::string& why) {
  auto fail = [&](const char* step) {
    why = std::string(step) + "\n" + fresh(t);
    return false;
  };
  if (!t.waitFor([&] { return barShown(t); })) return fail("the main bar");
  t.send("e");
  if (!t.waitForText(5, 34, " Edit the file")) return fail("the Edit menu");
  if (c.op == Op::Insert || c.op == Op::Delete) {
    t.send("e");
    if (!t.waitForText(4, 3, "      0 \xE2\x94\x82")) return fail("the Edit command");
    for (int64_t i = 0; i < POSITION; ++i) t.sendKey(VTERM_KEY_RIGHT);
    t.sendKey(c.op == Op::Insert ? VTERM_KEY_INS : VTERM_KEY_DEL);
    if (!t.waitFor([&] {
          return rowShows(t, c.op == Op::Insert ? "Insert Block" : "Delete Block") &&
                 rowShows(t, "Position " + std::to_string(POSITION));
        }))
      return fail("the block form");
    t.send(std::to_string(c.length) + "\r");
    return true;
  }
  t.send("g");
  if (!t.waitFor([&] { return rowShows(t, "Lower case the file"); }))
    return fail("the Modification menu");
  if (c.op == Op::Lower) t.send("l");
  if (c.op == Op::Upper) t.send("u");
  if (c.op == Op::Proper) t.send("p");
  if (c.op != Op::Replace) return true;
  t.send("s");
  if (!t.waitFor([&] { return rowShows(t, "SEARCH FOR ASCII"); })) return fail("the search form");
  t.send(c.search);
  if (!t.waitFor([&] { return rowShows(t, std::string("\xE2\x96\xBA") + c.search); }))
    return fail("the search text");
  const std::string wanted = c.caseSensitive ? "CASE SENSITIVE\xE2\x95\x90\xE2\x96\xBAYes"
                                             : "CASE SENSITIVE\xE2\x95\x90\xE2\x96\xBANo";
  if (!rowShows(t, wanted)) {
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
    if (!t.waitFor([&] { return rowShows(t, wanted); })) return fail("the case setting");
  }
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(7)));
  if (!t.waitFor([&] { return rowShows(t, "REPLACE WITH ASCII"); }))
    return fail("the replacement line");
  t.send(c.replacement);
  if (!t.waitFor([&] { return rowShows(t, std::string("\xE2\x96\xBA") + c.replacement); }))
    return fail("the replacement text");
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(7)));
  return true;
}

// After the operation has ended: its message away (for modify and
// replace), back to the bar and out through eXit.
bool leaveAfterOperation(Terminal& t, const KillCase& c, std::string& why) {
  auto fail = [&](const char* step) {
    why = std::string(step) + "\n" + fresh(t);
    return false;
  };
  if (c.op == Op::Insert || c.op == Op::Delete) {
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
  } else {
    if (!t.waitFor(
            [&] {
              return rowShows(
                  t, c.op == Op::Replace ? "Search and Replace Done" : "Global Modify Done");
            },
            patience()))
      return fail("the operation's message");
    t.send(" ");
    if (!t.waitForText(5, 34, " Edit the file")) return fail("the Edit menu again");
    t.send("\x1b");
  }
  if (!t.waitFor([&] { return barShown(t); }, patience())) return fail("the bar after it");
  t.send("x");
  if (!t.waitFor([&] { return exitMenuShown(t); })) return fail("the eXit menu");
  t.send("\r");
  if (t.waitExit(patience()) != 0) return fail("the end of the program");
  return true;
}

// A start that completes the journal left behind: the message, then out;
// for a journal whose operation had `ended`, no message. With `timed`, the
// time from the start to the journal's removal.
bool recoveringStart(const KillScratch& s, const KillCase& c, bool ended, std::string& why,
                     Micros* timed = nullptr) {
  const std::string journal = s.journal();
  const auto started = Clock::now();
  Terminal t(s.options());
  auto fail = [&](const std::string& step) {
    why = step + "\n" + fresh(t);
    return false;
  };
  if (timed != nullptr) {
    if (!spinUntil([&] { return !exists(journal); }, patience()))
      return fail("the journal is not removed");
    *timed = std::chrono::duration_cast<Micros>(Clock::now() - started);
  }
  const std::string message = std::string("Interrupted ") + opWord(c.op) + " completed";
  if (ended) {
    // Nothing to complete: the journal goes without a word, before the
    // main screen comes.
    if (!t.waitFor([&] { return barShown(t) || rowShows(t, "Interrupted"); }, patience()))
      return fail("the bar");
    if (rowShows(t, "Interrupted")) return fail("a message for an operation that had ended");
    if (exists(journal)) return fail("the ended journal is still there");
  } else {
    if (!t.waitFor([&] { return rowShows(t, message); }, patience()))
      return fail("no \"" + message + "\"");
    t.send(" ");
    if (!t.waitFor([&] { return barShown(t); })) return fail("the bar after the message");
  }
  t.send("x");
  if (!t.waitFor([&] { return exitMenuShown(t); })) return fail("the eXit menu");
  t.send("\r");
  if (t.waitExit() != 0) return fail("the end of the program");
  return true;
}

// Waits for the operation to begin: true when its journal was seen, false
// when the file changed with no journal there (a test held off the processor
// for longer than a short operation missed all of it) or nothing happened.
bool journalSeen(const KillScratch& s, const std::string& journal,
                 std::pair<int64_t, int64_t> untouched) {
  spinUntil([&] { return exists(journal) || s.stamp() != untouched; }, patience());
  return exists(journal);
}

// A moment in [0, span).
Micros randomMoment(std::mt19937& rng, Micros span) {
  return Micros(std::uniform_int_distribution<int64_t>(0, span.count() - 1)(rng));
}

class JournalKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(JournalKill, TheKilledProgramsNextStartCompletesTheOperation) {
  const KillCase& c = GetParam();
  KillScratch s;
  ASSERT_FALSE(s.dir.empty());
  const bool text = c.op != Op::Insert && c.op != Op::Delete;
  const std::string before = randomContent(FILE_SIZE, text);
  std::string expected = computeExpected(c, before);
  std::string why;

  // Runs to the end: the operation's duration, from the journal's
  // appearance to its removal (the shortest of three, and of any round
  // below that ends before its kill, so that most kills land before the
  // end), and for replace the expected bytes.
  Micros duration = patience();
  int measured = 0;
  for (int run = 0; run < 10 && measured < 3; ++run) {
    writeFile(s.file, before);
    const std::string journal = s.journal();
    const auto untouched = s.stamp();
    Terminal t(s.options());
    ASSERT_TRUE(startOperation(t, c, why)) << why;
    if (journalSeen(s, journal, untouched)) {
      const auto appeared = Clock::now();
      // The operation lasts until its journal says it has ended.
      ASSERT_TRUE(
          spinUntil([&] { return !exists(journal) || journalSaysEnded(journal); }, patience()))
          << fresh(t);
      duration = std::min(duration, std::chrono::duration_cast<Micros>(Clock::now() - appeared));
      ++measured;
    }
    ASSERT_TRUE(leaveAfterOperation(t, c, why)) << why;
    const std::string after = readFile(s.file);
    if (c.op == Op::Replace && run == 0) {
      ASSERT_NE(after, before) << "the replace changes the file";
      expected = after;
    }
    ASSERT_TRUE(after == expected) << "a run that is not killed gives the expected bytes";
    ASSERT_FALSE(s.journalsLeft());
  }
  ASSERT_GT(measured, 0) << "the journal was never seen";
  duration = std::max(duration, Micros(1));

  const unsigned seed = tavo::test::killSeed(std::random_device{}());
  SCOPED_TRACE(tavo::test::killSeedTrace(seed));
  std::mt19937 rng(seed);
  int landed = 0;
  int unmoved = 0;          // killed before the first byte moved
  int finished = 0;         // killed after the last byte moved
  int afterEnd = 0;         // killed after the end, before the last flush
  std::set<size_t> midway;  // the distinct half-done files seen
  int recoveryKills = 0;
  Micros recovery{0};
  for (int round = 0; round < MOST_ROUNDS && landed < KILLS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    writeFile(s.file, before);
    const std::string journal = s.journal();
    const auto untouched = s.stamp();
    int status = 0;
    {
      Terminal t(s.options());
      ASSERT_TRUE(startOperation(t, c, why)) << why;
      // A start that was missed is killed at once: that round does not count.
      const bool seen = journalSeen(s, journal, untouched);
      const auto appeared = Clock::now();
      const auto killAt = appeared + (seen ? randomMoment(rng, duration) : Micros(0));
      auto over = [&] { return !exists(journal) || journalSaysEnded(journal); };
      spinUntil([&] { return Clock::now() >= killAt || over(); }, patience());
      // An operation that ended first was shorter than the shortest so far:
      // the later moments are drawn from its duration.
      if (seen && over())
        duration = std::max(
            Micros(1),
            std::min(duration, std::chrono::duration_cast<Micros>(Clock::now() - appeared)));
      ASSERT_EQ(::kill(t.pid(), SIGKILL), 0);
      status = t.waitExit().value_or(-1);
    }
    ASSERT_EQ(status, 128 + SIGKILL);
    if (!exists(journal)) {
      // The operation had ended: nothing to complete, the file is whole.
      EXPECT_FALSE(s.journalsLeft());
      ASSERT_TRUE(readFile(s.file) == expected) << "an operation that ended";
      continue;
    }
    if (journalSaysEnded(journal)) {
      // Killed after the operation, while its journal waited for the last
      // flush: the next start removes it and says nothing.
      ++afterEnd;
      ASSERT_TRUE(readFile(s.file) == expected) << "an operation that ended";
      ASSERT_TRUE(recoveringStart(s, c, true, why)) << why;
      EXPECT_FALSE(s.journalsLeft());
      continue;
    }
    ++landed;
    const std::string left = readFile(s.file);
    if (left == before) {
      ++unmoved;
    } else if (left == expected) {
      ++finished;
    } else {
      midway.insert(std::hash<std::string>{}(left));
    }
    if (landed % 4 == 0 && recovery.count() > 0) {
      // The recovering start killed too, at a random moment of its run.
      const auto killAt = Clock::now() + randomMoment(rng, recovery);
      Terminal t(s.options());
      spinUntil([&] { return Clock::now() >= killAt; }, patience());
      ::kill(t.pid(), SIGKILL);
      t.waitExit();
      if (exists(journal)) ++recoveryKills;
    }
    if (exists(journal)) {
      // The first recovery is timed, for the kills of later ones.
      ASSERT_TRUE(recoveringStart(s, c, journalSaysEnded(journal), why,
                                  recovery.count() == 0 ? &recovery : nullptr))
          << why;
      recovery = std::max(recovery, Micros(1));
    }
    EXPECT_FALSE(s.journalsLeft()) << "no journal is left";
    ASSERT_TRUE(readFile(s.file) == expected) << "the file holds the whole operation";
  }
  std::printf(
      "%s: %d MiB, operation %.1f ms, %d kills landed (%d before the first byte moved, "
      "%d after the last, %zu distinct half-done files), %d after the end, %d recovering "
      "starts killed with the journal left\n",
      c.name, static_cast<int>(fileMib()), duration.count() / 1000.0, landed, unmoved, finished,
      midway.size(), afterEnd, recoveryKills);
  EXPECT_GE(landed, KILLS) << "too few kills landed during the operation";
}

// No prefix: the names read JournalKill.*/Lower, apart from the engine
// driver's kill test.
INSTANTIATE_TEST_SUITE_P(
    , JournalKill,
    ::testing::Values(KillCase{"InsertThreeBytes", Op::Insert, 3},
                      KillCase{"InsertLong", Op::Insert, LONG_LENGTH},
                      KillCase{"DeleteTwoBytes", Op::Delete, 2},
                      KillCase{"DeleteLong", Op::Delete, LONG_LENGTH}, KillCase{"Lower", Op::Lower},
                      KillCase{"Upper", Op::Upper}, KillCase{"Proper", Op::Proper},
                      KillCase{"ReplaceSensitive", Op::Replace, 0, "ab", "bA", true},
                      KillCase{"ReplaceFolding", Op::Replace, 0, "Ab", "x-", false},
                      // Occurrences that overlap, each written over the
                      // end of the one before.
                      KillCase{"ReplaceOverlapping", Op::Replace, 0, "aa", "ba", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::e2e
