/*
 * Checks the stack of activity messages by opening and closing them with activity() and reading
 * the simulated screen back. Each fixture test starts from a screen full of dots, so a closed
 * message must give back the characters it covered for unchanged() to hold. Openings and
 * ACTIVITY_DONE calls have to pair up, because the depth is state shared by successive calls. The
 * percentage test stands apart and needs no screen.
 */
#include "screen/activity.h"

#include <gtest/gtest.h>

#include "screen/state.h"
#include "screen/window.h"
#include "support/rigs.h"

namespace tavo::screen {
namespace {

using test::ScreenRig;

struct ActivityTest : ::testing::Test {
  ScreenRig t;
  void SetUp() override {
    state().firstCall = false;
    t.clear('.', 0x07);
  }
  bool unchanged() const {
    for (int r = 1; r <= 25; ++r) {
      if (t.text(r) != std::string(80, '.')) return false;
    }
    return true;
  }
};

TEST_F(ActivityTest, OpensAboveTheHintsAndCloses) {
  activity(ACTIVITY_READ_DIRECTORY);
  EXPECT_EQ(activityDepth(), 1);
  EXPECT_EQ(t.text(20, 2, 19), "\xDA\xC4\xB4 ACTION \xC3\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(t.text(21, 3, 18), " Read Directory ");
  EXPECT_EQ(t.attr(4, 23), 0x08) << "shadow on row 23";
  activity(ACTIVITY_DONE);
  EXPECT_EQ(activityDepth(), 0);
  EXPECT_TRUE(unchanged());
}

TEST_F(ActivityTest, InnerMessageReplacesOuterUntilDone) {
  activity(ACTIVITY_PRINT);
  EXPECT_EQ(t.text(21, 3, 24), " Print        /       ");
  activity(ACTIVITY_READ_DIRECTORY);
  EXPECT_EQ(t.text(21, 3, 18), " Read Directory ");
  activity(ACTIVITY_DONE);
  EXPECT_EQ(activityDepth(), 1);
  EXPECT_EQ(t.text(21, 3, 24), " Print        /       ");
  activity(ACTIVITY_DONE);
  EXPECT_TRUE(unchanged());
}

TEST_F(ActivityTest, DoneAtDepthZeroAndDisabledDoNothing) {
  activity(ACTIVITY_DONE);
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(t.host.beeps(), 0) << "no error line";
  // While disabled, an opening is not counted, so the ACTIVITY_DONE after it finds depth 0 and has
  // nothing to close.
  activity(ACTIVITY_DISABLE);
  activity(ACTIVITY_READ_DIRECTORY);
  EXPECT_EQ(activityDepth(), 0);
  activity(ACTIVITY_DONE);
  EXPECT_TRUE(unchanged());
  activity(ACTIVITY_ENABLE);
  activity(ACTIVITY_READ_DIRECTORY);
  EXPECT_EQ(activityDepth(), 1);
  activity(ACTIVITY_DONE);
}

TEST_F(ActivityTest, DeeperThanTheStackStaysMatched) {
  // Index 0 is even, so a Print message opens first and is the one left after nineteen closings.
  for (int i = 0; i < 20; ++i) activity(i % 2 == 0 ? ACTIVITY_PRINT : ACTIVITY_READ_DIRECTORY);
  EXPECT_EQ(activityDepth(), 20);
  for (int i = 0; i < 19; ++i) activity(ACTIVITY_DONE);
  EXPECT_EQ(t.text(21, 3, 24), " Print        /       ") << "the first message is back";
  activity(ACTIVITY_DONE);
  EXPECT_TRUE(unchanged());
}

TEST(Activity, PercentDoneForAnySizes) {
  struct Case {
    int64_t done;
    int64_t total;
    int percent;
  };
  // The result is cut, not rounded (999 of 1000 gives 99), and held at 100 when done passes total.
  // A total of 0 counts as finished. The cases near INT64_MAX would overflow if done were simply
  // multiplied by 100.
  const Case cases[] = {{0, 1000, 0},
                        {5, 1000, 0},
                        {10, 1000, 1},
                        {999, 1000, 99},
                        {1000, 1000, 100},
                        {2000, 1000, 100},
                        {0, 0, 100},
                        {INT64_MAX / 2, INT64_MAX, 49},
                        {INT64_MAX - 1, INT64_MAX, 99},
                        {100'000'000'000'000'000, INT64_MAX, 1}};
  for (const Case& c : cases) EXPECT_EQ(percentDone(c.done, c.total), c.percent) << c.done;
}

}  // namespace
}  // namespace tavo::screen
