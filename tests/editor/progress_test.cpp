// The activity indicator of the editor's long operations: shown with the
// share done once the work has run long enough, never asking the engine to
// stop, and gone afterwards.
#include "editor/progress.h"

#include <gtest/gtest.h>

#include <chrono>

#include "edit_fixture.h"
#include "screen/activity.h"
#include "screen/window.h"

namespace tavo::editor::test {
namespace {

struct Progress : EditFixture {};

TEST_F(Progress, ShowsTheShareDoneAndClosesAfterwards) {
  const int depth = screen::activityDepth();
  {
    ActivityProgress p(1000, std::chrono::milliseconds(0));
    const auto step = p.callback();
    EXPECT_TRUE(step(500)) << "the engine is never asked to stop";
    ASSERT_EQ(screen::activityDepth(), depth + 1);
    const screen::MenuWindow& w = screen::activityWindow();
    ASSERT_TRUE(w.isOpen);
    EXPECT_EQ(t.text(w.top + 1, w.left + 1, w.left + 13), " Change  50% ");
  }
  EXPECT_EQ(screen::activityDepth(), depth);
  EXPECT_FALSE(screen::activityWindow().isOpen);
}

// The engine reads no keys: the indicator reaches the terminal because
// the progress itself presents the picture.
TEST_F(Progress, PresentsThePictureWhileTheWorkRuns) {
  ActivityProgress p(1000, std::chrono::milliseconds(0));
  const int before = t.host.presents();
  EXPECT_TRUE(p.callback()(10));
  EXPECT_GT(t.host.presents(), before);
}

TEST_F(Progress, ShortWorkShowsNothing) {
  const int depth = screen::activityDepth();
  {
    ActivityProgress p(1000, std::chrono::hours(1));
    EXPECT_TRUE(p.callback()(1000));
    EXPECT_EQ(screen::activityDepth(), depth);
  }
  EXPECT_EQ(screen::activityDepth(), depth);
}

}  // namespace
}  // namespace tavo::editor::test
