// Undo and redo in the whole program: TAVO_UNDO_MIB as the start reads it
// (the limit's question, a value that is no number), F8 and F9 in View
// showing the changed place and the message, and the record in the state
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "support/temp_dir.h"
#include "support/test_program.h"

namespace tavo::shell {
namespace {

struct UndoFlow : ::testing::Test {
  test::TempDir dir;
  test::TestProgram t;
  // Each screen a key was read on, as rows of text.
  std::vector<std::string> screens;

  UndoFlow() {
    t.host.onReadKey = [this] {
      std::string s;
      for (int r = 1; r <= 25; ++r) s += t.text(r) + "\n";
      screens.push_back(s);
    };
  }
  void start(const std::string& content, const char* mib) {
    if (mib != nullptr) t.host.setEnv("TAVO_UNDO_MIB", mib);
    setup::state().logoDelay = 0;
    startUp({dir.write("DATA.BIN", content)});
  }
  bool shown(const std::string& what) const {
    for (const std::string& s : screens) {
      if (s.find(what) != std::string::npos) return true;
    }
    return false;
  }
  void run(const std::string& keys) {
    t.host.type(keys);
    mainLoopPass();
    EXPECT_EQ(t.host.keysLeft(), 0u) << keys;
  }
};

std::string noise(size_t n) {
  std::mt19937 rng(2);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(UndoFlow, WithALimitOfOneMibA2MibDeleteAsksAndEscChangesNothing) {
  const std::string before = noise(3 << 20);
  start(before, "1");
  run("ee<Del>2097152<Ret><Esc><F10>");
  EXPECT_TRUE(shown("This change cannot be undone: it needs 2 MiB of undo record"));
  EXPECT_TRUE(shown("and the limit is 1 MiB. Go on?"));
  EXPECT_TRUE(dir.read("DATA.BIN") == before);
  // Yes deletes.
  run("ee<Del>2097152<Ret>y<F10>");
  EXPECT_EQ(std::filesystem::file_size(dir.str() + "/DATA.BIN"), (3u << 20) - (2u << 20));
}

TEST_F(UndoFlow, AValueThatIsNoNumberIsToldAtTheStart) {
  t.host.type(" ");
  start("abc", "12MB");
  EXPECT_TRUE(shown(" TAVO_UNDO_MIB=12MB is not a number of MiB from 0 to 1048576. "));
  EXPECT_TRUE(shown(" The limit is 1024 MiB. "));
}

TEST_F(UndoFlow, F8AndF9InViewShowTheChangedPlace) {
  std::string before(5000, 'x');
  start(before, nullptr);
  // A delete at 4000, from Edit, then View: F8 shows the block there.
  run("ee<F3>4000<Ret><Del>7<Ret><F10>");
  ASSERT_EQ(std::filesystem::file_size(dir.str() + "/DATA.BIN"), 4993u);
  setup::fileState().position = 0;
  screens.clear();
  run("v<F8> <F9> <F9> <Esc>");
  EXPECT_TRUE(shown(" Undone: delete of 7 bytes at 4000 "));
  EXPECT_TRUE(shown(" Redone: delete of 7 bytes at 4000 "));
  EXPECT_TRUE(shown(" Nothing to redo "));
  EXPECT_TRUE(shown("   4000 \xB3")) << "the block at the changed place";
  EXPECT_EQ(std::filesystem::file_size(dir.str() + "/DATA.BIN"), 4993u);
  const std::string records = t.journalHome.state() + "/tavo-rex/undo";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tavo::shell
