// The run operation as a pure step (window, key -> outcome), its loop's
// hot-key table across windows opened while a key is read, and the scope
// guards.
#include <gtest/gtest.h>

#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "screen/window.h"
#include "support/rigs.h"
#include "terminal/headless_host.h"
#include "terminal/keys.h"

namespace tavo::screen {
namespace {

using namespace terminal;
using test::ScreenRig;

constexpr std::string_view MENU_ITEMS = " Alpha~ Beta~ Gamma~ delta~ Epsilon~";

MenuWindow menu(int16_t rows) {
  MenuWindow w;
  w.style = MW_STYLE_SINGLE_SHADOW;
  w.left = 10;
  w.top = 5;
  w.rows = rows;
  return w;
}

struct StepCase {
  const char* what;
  int op;
  int16_t rows;
  int16_t current;
  bool columnOrder;
  Key key;
  bool done;
  int16_t result;
  int16_t next;
};

// Five items, the fourth without a hot key; one column (rows 5), or two
// rows of three (rows 2), in row order or column order.
TEST(RunStep, EachKeyDecidesResultAndCurrentItem) {
  const StepCase cases[] = {
      {"Down moves", MW_RUN, 5, 1, false, {0, SCAN_DOWN}, false, MW_CHOSEN, 2},
      {"Down skips an item without hot key", MW_RUN, 5, 3, false, {0, SCAN_DOWN}, false, 0, 5},
      {"Up skips backwards", MW_RUN, 5, 5, false, {0, SCAN_UP}, false, 0, 3},
      {"Up wraps to the last", MW_RUN, 5, 1, false, {0, SCAN_UP}, false, 0, 5},
      {"End", MW_RUN, 5, 2, false, {0, SCAN_END}, false, 0, 5},
      {"Home", MW_RUN, 5, 5, false, {0, SCAN_HOME}, false, 0, 1},
      {"a hot key chooses", MW_RUN, 5, 1, false, {'g', 0}, true, MW_CHOSEN, 3},
      {"a hot key only moves in a pick list", MW_RUN_PICK, 5, 1, false, {'G', 0}, false, 0, 3},
      {"a hot key only moves while browsing", MW_RUN_BROWSE, 5, 1, false, {'b', 0}, false, 0, 2},
      {"a pick list stops on any item", MW_RUN_PICK, 5, 3, false, {0, SCAN_DOWN}, false, 0, 4},
      {"Enter chooses", MW_RUN, 5, 2, false, {KEY_ENTER, 0}, true, MW_CHOSEN, 2},
      {"Esc leaves with 0", MW_RUN, 5, 2, false, {KEY_ESC, 0}, true, MW_CHOSEN, 0},
      {"F2", MW_RUN, 5, 2, false, {0, SCAN_F2}, true, MW_KEY_F2, 0},
      {"F10", MW_RUN, 5, 2, false, {0, SCAN_F10}, true, MW_KEY_F10, 0},
      {"PgUp", MW_RUN, 5, 2, false, {0, SCAN_PGUP}, true, MW_KEY_PGUP, 0},
      {"PgDn", MW_RUN, 5, 2, false, {0, SCAN_PGDN}, true, MW_KEY_PGDN, 0},
      {"Ins", MW_RUN, 5, 2, false, {0, SCAN_INS}, true, MW_KEY_INS, 0},
      {"Del", MW_RUN, 5, 2, false, {0, SCAN_DEL}, true, MW_KEY_DEL, 0},
      {"an unknown key is ignored", MW_RUN, 5, 2, false, {0, SCAN_CTRL_END}, false, 0, 2},
      {"a pull-down hands back Left",
       MW_RUN_PULLDOWN,
       5,
       2,
       false,
       {0, SCAN_LEFT},
       true,
       static_cast<int16_t>(handBackScan(SCAN_LEFT)),
       2},
      {"a pull-down hands back a character", MW_RUN_PULLDOWN, 5, 2, false, {'x', 0}, true, 'x', 2},
      {"a bar hands back Down",
       MW_RUN_BAR,
       1,
       2,
       false,
       {0, SCAN_DOWN},
       true,
       static_cast<int16_t>(handBackScan(SCAN_DOWN)),
       2},
      {"a bar moves Right", MW_RUN_BAR, 1, 2, false, {0, SCAN_RIGHT}, false, 0, 3},
      // Two rows of three in row order: Down moves by a row.
      {"rows: Down moves a row", MW_RUN_PICK, 2, 1, false, {0, SCAN_DOWN}, false, 0, 4},
      {"rows: Right moves an item", MW_RUN_PICK, 2, 1, false, {0, SCAN_RIGHT}, false, 0, 2},
      // Column order, two rows: items 1 2 | 3 4 | 5 down the columns.
      {"columns: Down is the next item", MW_RUN_PICK, 2, 1, true, {0, SCAN_DOWN}, false, 0, 2},
      {"columns: Up is the previous item", MW_RUN_PICK, 2, 3, true, {0, SCAN_UP}, false, 0, 2},
      {"columns: Right moves by rows", MW_RUN_PICK, 2, 1, true, {0, SCAN_RIGHT}, false, 0, 3},
      {"columns: Left moves back by rows", MW_RUN_PICK, 2, 5, true, {0, SCAN_LEFT}, false, 0, 3},
      {"columns: Right from the last column wraps",
       MW_RUN_PICK,
       2,
       5,
       true,
       {0, SCAN_RIGHT},
       false,
       0,
       2},
  };
  for (const StepCase& c : cases) {
    ScreenRig t;
    MenuWindow w = menu(c.rows);
    if (c.columnOrder) windowOp(MW_ORDER_COLUMNS, w);
    ASSERT_EQ(windowOp(MW_OPEN, w, {}, MENU_ITEMS), 0) << c.what;
    windowOp(MW_SHOW_CURRENT, w);  // builds the hot-key table
    w.current = c.current;
    RunStep s = runStep(c.op, w, state().hotKeys, c.columnOrder, c.key);
    EXPECT_EQ(s.done, c.done) << c.what;
    EXPECT_EQ(s.result, c.result) << c.what;
    EXPECT_EQ(s.current, c.next) << c.what;
    windowOp(MW_ORDER_ROWS, w);
  }
}

TEST(RunStep, ResultHelpersDecodeWhatTheRunHandsBack) {
  EXPECT_EQ(resultFunctionKey(MW_KEY_F2), 2);
  EXPECT_EQ(resultFunctionKey(MW_KEY_PGUP), 0);
  EXPECT_EQ(handedBackScan(handBackScan(SCAN_CTRL_INS)), SCAN_CTRL_INS);
  EXPECT_EQ(handedBackChar(handBackScan(SCAN_LEFT)), 0);
  EXPECT_EQ(handedBackChar(handBackChar('u')), 'u');
  EXPECT_EQ(handedBackScan(handBackChar('u')), 0);
}

// A help window that runs a menu of its own while the outer menu waits for
// a key leaves the shared hot-key table built for its items; the outer
// menu must rebuild its own before it matches the next key.
TEST(RunLoop, HotKeysStillWorkAfterAWindowRanDuringTheKeyRead) {
  ScreenRig t;
  MenuWindow outer = menu(5);
  ASSERT_EQ(windowOp(MW_OPEN, outer, {}, MENU_ITEMS), 0);
  bool inHelp = false;
  setHelpHook([&] {
    inHelp = true;
    MenuWindow help = menu(2);
    help.left = 40;
    ASSERT_EQ(windowOp(MW_OPEN, help, {}, " Next~ Quit~"), 0);
    windowOp(MW_RUN, help);  // Esc from the script
    windowOp(MW_CLOSE, help);
    inHelp = false;
  });
  t.host.type("<F1><Esc>e<Esc>");  // the last Esc ends a run that missed E
  outer.current = 1;
  EXPECT_EQ(windowOp(MW_RUN, outer), MW_CHOSEN);
  EXPECT_EQ(outer.current, 5) << "E chose Epsilon after help";
  // The outer menu's hot keys are drawn again in place.
  int c = 0;
  int r = 0;
  itemPosition(outer, 2, c, r);
  EXPECT_EQ(t.attr(c + 1, r), outer.frameColor & 0xFF) << "B of Beta marked";
  windowOp(MW_CLOSE, outer);
}

// Browsing: hot keys and arrows only move the bar; Enter chooses. Hiding
// the current item draws it in the item colour with its hot key marked.
TEST(RunLoop, BrowseMovesOnHotKeysAndHideCurrentUnmarksTheItem) {
  ScreenRig t;
  MenuWindow w = menu(5);
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, MENU_ITEMS), 0);
  w.current = 1;
  t.host.type("g<Down><Ret>");
  EXPECT_EQ(windowOp(MW_RUN_BROWSE, w), MW_CHOSEN);
  EXPECT_EQ(w.current, 5) << "G moved to Gamma, Down skipped delta to Epsilon";
  EXPECT_EQ(t.host.keysLeft(), 0u);
  int c = 0;
  int r = 0;
  itemPosition(w, 5, c, r);
  EXPECT_EQ(t.attr(c, r), w.barColor & 0xFF) << "highlighted while current";
  EXPECT_EQ(windowOp(MW_HIDE_CURRENT, w), MW_CHOSEN);
  EXPECT_EQ(w.current, 5);
  EXPECT_EQ(t.attr(c, r), w.itemColor & 0xFF);
  EXPECT_EQ(t.attr(c + 1, r), w.frameColor & 0xFF) << "E of Epsilon marked as its hot key";
  windowOp(MW_CLOSE, w);
}

TEST(Scopes, WindowScopeClosesOnEveryWayOutOrKeepsTheWindow) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w = menu(2);
  {
    WindowScope scope(w, {}, " One~ Two~");
    ASSERT_TRUE(scope.opened());
    EXPECT_TRUE(w.isOpen);
    EXPECT_EQ(t.ch(w.left, w.top), 0xDA);
  }
  EXPECT_FALSE(w.isOpen);
  EXPECT_EQ(t.ch(w.left, w.top), '.') << "the covered cells are back";
  {
    WindowScope scope(w, {}, " One~ Two~");
    scope.keep();
  }
  EXPECT_FALSE(w.isOpen);
  EXPECT_EQ(t.ch(w.left, w.top), 0xDA) << "a kept window stays drawn";
  MenuWindow wide = menu(1);
  std::string items(90, 'x');
  items += '~';
  t.host.type(" ");  // the error line's key
  WindowScope tooWide(wide, {}, items);
  EXPECT_FALSE(tooWide.opened());
  EXPECT_EQ(tooWide.openResult(), 2);
}

TEST(Scopes, HintScopePutsBackTheHintLineAndHelpContext) {
  ScreenRig t;
  showKeyHints("F1-Help ESC-eXit");
  setHelpContext(3);
  setHelpScreen(2);
  std::string before = t.text(25, 1, 79);
  {
    HintScope scope;
    showKeyHints("ESC-Cancel");
    setHelpContext(9);
    EXPECT_NE(t.text(25, 1, 79), before);
  }
  EXPECT_EQ(t.text(25, 1, 79), before);
  EXPECT_EQ(helpPage(), 3);
  EXPECT_EQ(helpScreen(), 2);
}

TEST(Scopes, PleaseWaitScopePutsTheFlagBackAndShowsIt) {
  ScreenRig t;
  setPleaseWait(-1);
  showKeyHints("F1-Help");
  {
    PleaseWaitScope scope;
    EXPECT_EQ(pleaseWait(), 0) << "off inside";
    {
      PleaseWaitScope inner;
      EXPECT_EQ(pleaseWait(), 0);
    }
    EXPECT_EQ(pleaseWait(), 0) << "the inner scope puts back the outer one's 0";
    EXPECT_EQ(t.text(25, 1, 7), "F1\x10Help") << "and shows nothing";
  }
  EXPECT_EQ(pleaseWait(), -1);
  EXPECT_EQ(t.text(25, 1, 15), "\x11!\x10Please\xFFWait\xB3") << "on again and shown";
}

TEST(Scopes, PleaseWaitOffEndsOnWhateverItWasBefore) {
  ScreenRig t;
  for (int16_t before : {int16_t{0}, int16_t{-1}}) {
    setPleaseWait(before);
    showKeyHints("F1-Help");
    {
      PleaseWaitOff off;
      EXPECT_EQ(pleaseWait(), 0) << before;
    }
    EXPECT_EQ(pleaseWait(), -1) << before;
    EXPECT_EQ(t.text(25, 1, 7), "F1\x10Help") << "the flag only: the hint line is not redrawn";
  }
}

// The headless host ends the program by throwing through the scopes; as
// after a real exit, they then leave the screen and the flags as they are.
TEST(Scopes, NothingIsUndoneWhenTheProgramEnds) {
  ScreenRig t;
  t.clear('.', 0x07);
  setPleaseWait(-1);
  showKeyHints("F1-Help");
  setHelpContext(3);
  MenuWindow w = menu(2);
  try {
    WindowScope window(w, {}, " One~ Two~");
    HintScope hints;
    PleaseWaitOff off;
    showKeyHints("ESC-Cancel");
    setHelpContext(9);
    throw terminal::HeadlessExit{0};
  } catch (const terminal::HeadlessExit&) {
  }
  EXPECT_TRUE(w.isOpen) << "the window is not closed";
  EXPECT_EQ(t.ch(w.left, w.top), 0xDA);
  EXPECT_EQ(t.text(25, 1, 10),
            "ESC\x10"
            "Cancel");
  EXPECT_EQ(helpPage(), 9);
  EXPECT_EQ(pleaseWait(), 0);
}

TEST(Interior, InsideTheFrame) {
  ScreenRig t;
  MenuWindow w = menu(2);
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " One~ Two~"), 0);
  Interior in = interior(w);
  EXPECT_EQ(in.left, 11);
  EXPECT_EQ(in.top, 6);
  EXPECT_EQ(in.width, 4);
  EXPECT_EQ(in.bottom(), 7);
  EXPECT_EQ(frameBottom(w), 8);
  EXPECT_EQ(frameRight(w), 15);
  EXPECT_EQ(t.ch(frameRight(w), frameBottom(w)), 0xD9);
  EXPECT_EQ(t.rows(in.top, in.bottom(), in.left, in.right()), " One\n Two\n");
  windowOp(MW_CLOSE, w);
}

}  // namespace
}  // namespace tavo::screen
