#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/engines.h"
#include "editor/journaled.h"
#include "engine_file.h"
#include "support/journal_home.h"
#include "terminal/headless_host.h"

namespace tavo::editor {
namespace {

using test::EngineFile;
using test::patterned;

// A host that records whether terminating signals are held back.
struct RecordingHost : terminal::HeadlessHost {
  bool deferred = false;
  int changes = 0;
  void setDeferSignals(bool defer) override {
    deferred = defer;
    ++changes;
  }
};

// While a host is bound, signals wait during every chunk of insert, delete
// and modify, and are let through when the engine returns.
TEST(DeferSignals, HeldBackWhileAnEngineChangesTheFile) {
  RecordingHost host;
  terminal::HostBinding binding(host);
  EngineFile f(patterned(3000));
  ChunkBuffer buffer(500);
  std::vector<bool> during;
  auto record = [&](int64_t) {
    during.push_back(host.deferred);
    return true;
  };
  ASSERT_EQ(insertBytes(f.file, 10, 5, buffer.span(), record), EDIT_DONE);
  ASSERT_EQ(deleteBytes(f.file, 10, 5, buffer.span(), record), EDIT_DONE);
  ModifyState state;
  ASSERT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state, record), EDIT_DONE);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during, std::vector<bool>(during.size(), true));
  EXPECT_FALSE(host.deferred);
  EXPECT_EQ(host.changes, 6);
}

TEST(DeferSignals, ARefusedChangeLeavesSignalsAlone) {
  RecordingHost host;
  terminal::HostBinding binding(host);
  EngineFile f("ABC");
  ChunkBuffer buffer(4);
  EXPECT_EQ(deleteBytes(f.file, 1, 5, buffer.span()), EDIT_BAD_LENGTH);
  EXPECT_EQ(host.changes, 0);
}

// Without a host the engines run as well (no program object needed).
TEST(DeferSignals, EnginesRunWithoutAHost) {
  ASSERT_FALSE(terminal::HostBinding::isBound());
  EngineFile f("abc");
  ChunkBuffer buffer(4);
  ModifyState state;
  EXPECT_EQ(modifyCase(f.file, CaseKind::Upper, buffer.span(), state), EDIT_DONE);
  EXPECT_EQ(f.bytes(), "ABC");
}

// A journaled operation holds signals from before its journal is written
// until after it is removed: the engine's own hold inside does not let
// them through early.
TEST(DeferSignals, HeldBackUntilTheJournalIsGone) {
  tavo::test::JournalHome home;
  struct JournalHost : terminal::HeadlessHost {
    journal::Settings journals;
    int changes = 0;
    bool deferred = false;
    bool journalGoneAtRelease = false;
    void setDeferSignals(bool defer) override {
      ++changes;
      deferred = defer;
      // The journal may still wait for its last flush; it is gone then.
      if (!defer) journalGoneAtRelease = journal::listJournals(journals).empty();
    }
  } host;
  host.journals = home.settings();
  terminal::HostBinding binding(host);
  EngineFile f(patterned(3000));
  ChunkBuffer buffer(500);
  std::vector<bool> during;
  auto record = [&](int64_t) {
    during.push_back(host.deferred);
    return true;
  };
  ASSERT_EQ(journaledInsert(home.settings(), f.file, f.path, 10, 5, buffer.span(), record),
            EDIT_DONE);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during, std::vector<bool>(during.size(), true));
  EXPECT_EQ(host.changes, 2) << "one hold for the whole operation";
  EXPECT_TRUE(host.journalGoneAtRelease);
}

}  // namespace
}  // namespace tavo::editor
