// Written display blocks and the real program ended from outside: killed
// (SIGKILL) or asked to end (SIGTERM, SIGHUP, SIGINT) while it waits for a
// key, right after a block reached the file, or after an undo; several
// blocks in a row; another program's change before the next start. The
// next start's F8 and F9 then give the old file and the new one byte for
// byte, or refuse without writing; no record is ever set aside.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "e2e/harness.h"
#include "e2e/scratch.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t FILE_SIZE = 1000;

Millis patience() { return DEFAULT_WAIT; }

bool spinUntil(const std::function<bool()>& done) {
  const auto end = Clock::now() + patience();
  while (Clock::now() < end) {
    if (done()) return true;
    ::usleep(20);
  }
  return done();
}

bool anyRefused(const Scratch& s) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.state, ec)) {
    if (e.path().string().find(".refused") != std::string::npos) return true;
  }
  return false;
}

// The byte at the cursor typed as `hex`, then `key`, which leaves the
// block, and "Write it" to the write-back question.
bool typeAndWriteBack(Terminal& t, const std::string& hex, VTermKey key, std::string& why) {
  t.send(hex);
  t.sendKey(key);
  if (!t.waitFor([&] { return rowShows(t, "This DISPLAY BLOCK MODIFIED"); })) {
    why = "the write-back question\n" + fresh(t);
    return false;
  }
  t.send("w");
  return true;
}

// The byte at the cursor (the block's first) typed as `hex`, then PgDn
// and "Write it": the next block shows, at `next`.
bool writeBlock(Terminal& t, const std::string& hex, const std::string& next, std::string& why) {
  if (!typeAndWriteBack(t, hex, VTERM_KEY_PAGEDOWN, why)) return false;
  if (!t.waitForText(4, 3, next + " \xE2\x94\x82")) {
    why = "the next block\n" + fresh(t);
    return false;
  }
  return true;
}

// The first byte typed as 42h, then Ins or Del right there (the block
// written first), of 3 bytes at the cursor (past the byte typed).
bool blockThenMove(Terminal& t, VTermKey key, const char* form, std::string& expect,
                   std::string& why) {
  if (!typeAndWriteBack(t, "42", key, why)) return false;
  if (!t.waitFor([&] { return rowShows(t, form); })) {
    why = std::string("the form ") + form + "\n" + fresh(t);
    return false;
  }
  t.send("3\r");
  expect[0] = 'B';
  if (key == VTERM_KEY_DEL) {
    expect.erase(1, 3);
  } else {
    expect.insert(1, 3, '\0');
  }
  const std::string path = t.workDir() + "/DATA.BIN";
  if (!spinUntil([&] { return readFile(path) == expect; }) ||
      !t.waitFor([&] { return !rowShows(t, form); })) {
    why = "the change\n" + fresh(t);
    return false;
  }
  return true;
}

// F8 or F9 in Edit: the message it gives ("" for none seen).
std::string stepKey(Terminal& t, bool redo) {
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(redo ? 9 : 8)));
  std::string said;
  t.waitFor([&] {
    for (const char* m : {"Undone: ", "Redone: ", "Nothing to ", "was changed by another",
                          "damaged", "not completed yet"}) {
      if (rowShows(t, m)) {
        said = m;
        return true;
      }
    }
    return false;
  });
  t.send(" ");
  t.waitFor([&] { return !rowShows(t, said); });
  return said;
}

std::string original() {
  std::string s;
  for (int64_t i = 0; i < FILE_SIZE; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

struct Round {
  const char* name;
  // What the program does before it ends (after the file is in Edit);
  // false with `why` on a failure. Returns the file as it should then be.
  std::function<bool(Terminal&, std::string& expect, std::string& why)> run;
  int signal;  // how the program ends
  // Done to the file between the end and the next start (or nothing).
  std::function<void(const std::string& path)> between;
  // The steps at the next start: F8 (false) or F9 (true), each with the
  // message it must give and the file it must leave ("" for as it was).
  struct Step {
    bool redo;
    std::string said;
    std::string file;
  };
  std::vector<Step> steps;
};

TEST(UndoBlockKill, WrittenBlocksSurviveTheProgramsEnd) {
  const std::string before = original();
  std::string one = before;
  one[0] = 'B';
  std::string two = one;
  two[320] = 'C';
  std::string three = two;
  three[640] = 'D';
  const auto first = [](Terminal& t, std::string& expect, std::string& why) {
    if (!writeBlock(t, "42", "    320", why)) return false;
    expect[0] = 'B';
    return true;
  };
  const auto threeBlocks = [&](Terminal& t, std::string& expect, std::string& why) {
    if (!writeBlock(t, "42", "    320", why) || !writeBlock(t, "43", "    640", why) ||
        !writeBlock(t, "44", "    960", why))
      return false;
    expect = three;
    return true;
  };
  const auto otherByte = [](const std::string& path) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(500);
    f.put('!');
  };
  const std::vector<Round> rounds = {
      {"killed waiting for a key", first, SIGKILL, nullptr,
       {{false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"SIGTERM waiting for a key", first, SIGTERM, nullptr,
       {{false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"SIGHUP waiting for a key", first, SIGHUP, nullptr,
       {{false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"SIGINT waiting for a key", first, SIGINT, nullptr,
       {{false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"three blocks, killed", threeBlocks, SIGKILL, nullptr,
       {{false, "Undone: ", two},
        {false, "Undone: ", one},
        {false, "Undone: ", before},
        {false, "Nothing to ", before},
        {true, "Redone: ", one}}},
      {"killed right as the block is written",
       [](Terminal& t, std::string& expect, std::string& why) {
         if (!typeAndWriteBack(t, "42", VTERM_KEY_PAGEDOWN, why)) return false;
         expect[0] = 'B';
         const std::string& path = t.workDir() + "/DATA.BIN";
         return spinUntil([&] { return readFile(path) == expect; });
       },
       SIGKILL, nullptr, {{false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"a block, F8 at once, killed",
       [](Terminal& t, std::string&, std::string& why) {
         if (!typeAndWriteBack(t, "42", static_cast<VTermKey>(VTERM_KEY_FUNCTION(8)), why))
           return false;
         if (!t.waitFor([&] { return rowShows(t, "Undone: "); })) {
           why = "the undo\n" + fresh(t);
           return false;
         }
         return true;
       },
       SIGKILL, nullptr, {{true, "Redone: ", one}, {false, "Undone: ", before}}},
      {"a block, then an insert, killed",
       [](Terminal& t, std::string& expect, std::string& why) {
         return blockThenMove(t, VTERM_KEY_INS, "Insert Block", expect, why);
       },
       SIGKILL, nullptr,
       {{false, "Undone: ", one}, {false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"a block, then a delete, killed",
       [](Terminal& t, std::string& expect, std::string& why) {
         return blockThenMove(t, VTERM_KEY_DEL, "Delete Block", expect, why);
       },
       SIGKILL, nullptr,
       {{false, "Undone: ", one}, {false, "Undone: ", before}, {true, "Redone: ", one}}},
      {"killed, another program's byte", first, SIGKILL, otherByte,
       {{false, "was changed by another", ""}}},
      {"SIGTERM, another program's byte", first, SIGTERM, otherByte,
       {{false, "was changed by another", ""}}},
  };
  Scratch s("tavo-e2e-undo-block");
  ASSERT_FALSE(s.dir.empty());
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(s.state);
    std::ofstream(s.file, std::ios::binary | std::ios::trunc) << before;
    std::string expect = before;
    std::string why;
    {
      Terminal t(s.options());
      ASSERT_TRUE(intoEdit(t, patience(), why)) << why;
      ASSERT_TRUE(r.run(t, expect, why)) << why;
      ::kill(t.pid(), r.signal);
      ASSERT_EQ(t.waitExit().value_or(-1), 128 + r.signal) << fresh(t);
    }
    ASSERT_TRUE(readFile(s.file) == expect) << "the file as the program left it";
    if (r.between) {
      r.between(s.file);
      expect = readFile(s.file);
    }
    Terminal t(s.options());
    ASSERT_TRUE(intoEdit(t, patience(), why)) << why;
    for (const Round::Step& step : r.steps) {
      EXPECT_EQ(stepKey(t, step.redo), step.said) << fresh(t);
      const std::string want = step.file.empty() ? expect : step.file;
      EXPECT_TRUE(readFile(s.file) == want) << (step.redo ? "F9 " : "F8 ") << step.said;
    }
    ASSERT_TRUE(leave(t, patience(), why)) << why;
    EXPECT_FALSE(anyRefused(s)) << "no record set aside";
  }
}

}  // namespace
}  // namespace tavo::e2e
