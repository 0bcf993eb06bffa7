/*
 * Drives windowOp on an emulated 80 by 25 screen and compares the drawn cells, the fields of the
 * window record and the returned codes with literal values. A test fills in a record, opens or
 * lays it out, runs it on typed keys and closes it, with the record carrying place, colours and
 * current item from one call to the next. Keys have to be queued before the operation that reads
 * them, including the key that dismisses an error line. Coordinates start at 1: ch and attr take
 * the column first, text takes the row first. Item order, display type and colour mask are set by
 * separate calls before the open or layout they affect.
 */
#include "screen/window.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "support/rigs.h"

namespace tavo::screen {
namespace {

using test::ScreenRig;

// Each tilde ends an item, and the capital letter inside an item is its hot key, wherever it
// stands: U in setUp, X in eXit. The blanks are part of the item and set its width.
constexpr std::string_view BAR_ITEMS =
    "    setUp     ~     View     ~     Edit     ~    Print     ~     eXit~";
// Only setUp and eXit keep a capital here, so the three items between them have no hot key and an
// ordinary bar run passes over them.
constexpr std::string_view BAR_NO_FILE =
    "    setUp     ~     view     ~     edit     ~    print     ~     eXit~";

// A window record with its frame style, place and item rows set.
MenuWindow placed(int16_t style, int16_t left, int16_t top, int16_t rows) {
  MenuWindow w;
  w.style = style;
  w.left = left;
  w.top = top;
  w.rows = rows;
  return w;
}

// The bar has no frame, yet frameColor matters: the hot-key letters are drawn in it.
MenuWindow menuBar() {
  MenuWindow w = placed(MW_STYLE_UNFRAMED_SHADOW, 3, 2, 1);
  w.frameColor = 0x1F;
  w.fillColor = 0x17;
  w.itemColor = 0x17;
  w.barColor = 0x71;
  return w;
}

// Five items of 14 columns with one blank column between neighbours give 5 * 14 + 4 = 74, and item
// n starts in column 3 + 15 * (n - 1).
TEST(WindowEngine, MenuBarGeometryHotKeysAndShadow) {
  ScreenRig t;
  t.clear(0xB0, 0x8F);
  MenuWindow w = menuBar();
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, BAR_ITEMS), 0);
  EXPECT_EQ(w.itemCount, 5);
  EXPECT_EQ(w.itemWidth, 14);
  EXPECT_EQ(w.width, 74);
  const int starts[] = {3, 18, 33, 48, 63};
  for (int n = 1; n <= 5; ++n) {
    int c = 0;
    int r = 0;
    itemPosition(w, n, c, r);
    EXPECT_EQ(c, starts[n - 1]);
    EXPECT_EQ(r, 2);
  }
  EXPECT_EQ(t.text(2, 3, 76),
            "    setUp           View           Edit          Print           eXit     ");
  // The shadow: row 3, columns 4 to 77; nothing to the right of the bar.
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(t.attr(c, 3), c >= 4 && c <= 77 ? 0x08 : 0x8F) << "column " << c;
  }
  EXPECT_EQ(t.attr(77, 2), 0x8F);
  windowOp(MW_SHOW_CURRENT, w);
  // The column of each capital letter: View starts in column 18 after a gap and has five blanks
  // before its V, hence 23.
  const int hot[] = {10, 23, 38, 52, 69};
  EXPECT_EQ(w.current, 1);
  EXPECT_EQ(t.attr(3, 2), 0x71) << "setUp highlighted";
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(t.attr(hot[n - 1], 2), 0x1F) << "hot key of item " << n;
  // The current item has the bar colour throughout, so the letter after its hot key has it too.
  EXPECT_EQ(t.attr(hot[0] + 1, 2), 0x71);
  EXPECT_EQ(t.attr(19, 2), 0x17);
}

TEST(WindowEngine, BarSkipsItemsWithoutHotKeyAndHandsBackCharacters) {
  ScreenRig t;
  MenuWindow w = menuBar();
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, BAR_NO_FILE), 0);
  windowOp(MW_CLOSE_KEEP, w);
  t.host.type("<Right>v");
  // No item of this list has V as its hot key, so the bar ends the run and returns the character
  // itself, 0x76.
  EXPECT_EQ(windowOp(MW_RUN_BAR, w), 0x76);
  EXPECT_EQ(w.current, 5) << "Right from setUp lands on eXit";
  t.host.type("<Left><Up>");
  // Left goes from item 5 back to 1 past the three items without hot keys. A bar has no use for
  // Up, so it returns the key's scan code 72 in the high byte.
  EXPECT_EQ(windowOp(MW_RUN_BAR, w), 72 * 256);
  EXPECT_EQ(w.current, 1);
  EXPECT_EQ(t.attr(3, 2), w.itemColor) << "a handed-back scan code leaves the item normal";
  t.host.type("x");
  EXPECT_EQ(windowOp(MW_RUN_BAR, w), 0);
  EXPECT_EQ(w.current, 5) << "a hot key chooses its item";
}

TEST(WindowEngine, RunResultsForFunctionAndPageKeys) {
  ScreenRig t;
  MenuWindow w = menuBar();
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, BAR_ITEMS), 0);
  struct Case {
    const char* keys;
    int op;
    int result;
    int current;
  };
  // Function and page keys end a run with a small number and set current to 0, as Esc does with
  // result 0. A pull-down returns keys it does not use as scan code * 256 and keeps the current
  // item. The q in the last case matches no hot key and is passed over.
  const Case cases[] = {
      {"<F2>", MW_RUN, 2, 0},
      {"<F10>", MW_RUN_BAR, 10, 0},
      {"<PgUp>", MW_RUN, 13, 0},
      {"<PgDn>", MW_RUN, 14, 0},
      {"<Ins>", MW_RUN, 15, 0},
      {"<Del>", MW_RUN, 16, 0},
      {"<Esc>", MW_RUN_PULLDOWN, 0, 0},
      {"<End><Ret>", MW_RUN, 0, 5},
      {"<Right>", MW_RUN_PULLDOWN, 77 * 256, 1},
      {"<A-x>", MW_RUN_PULLDOWN, 45 * 256, 1},
      {"q<Home><Ret>", MW_RUN, 0, 1},
  };
  for (const Case& c : cases) {
    // Set anew for each case, since several cases leave current at 0.
    w.current = 1;
    t.host.type(c.keys);
    EXPECT_EQ(windowOp(c.op, w), c.result) << c.keys;
    EXPECT_EQ(w.current, c.current) << c.keys;
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
}

TEST(WindowEngine, PullDownGeometryAndSavedRectangle) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w = placed(MW_STYLE_DOUBLE_SHADOW, 20, 15, 5);
  w.frameColor = 0x1F;
  w.fillColor = 0x17;
  w.itemColor = 0x17;
  w.barColor = 0x71;
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " One~ Two~ Three~ Four~ Fourteen char~"), 0);
  // The longest item, " Fourteen char", sets the width. The frame adds a column on each side, so
  // it spans columns 20 to 35 and, with five item rows, rows 15 to 21.
  EXPECT_EQ(w.width, 14);
  EXPECT_EQ(t.ch(20, 15), 0xC9);
  EXPECT_EQ(t.ch(35, 15), 0xBB);
  EXPECT_EQ(t.ch(20, 21), 0xC8);
  EXPECT_EQ(t.ch(35, 21), 0xBC);
  EXPECT_EQ(t.ch(21, 15), 0xCD);
  EXPECT_EQ(t.ch(20, 16), 0xBA);
  EXPECT_EQ(t.text(16, 21, 24), " One");
  EXPECT_EQ(t.text(20, 21, 34), " Fourteen char");
  for (int r = 16; r <= 22; ++r) EXPECT_EQ(t.attr(36, r), 0x08) << "shadow column, row " << r;
  for (int c = 21; c <= 36; ++c) EXPECT_EQ(t.attr(c, 22), 0x08) << "shadow row, column " << c;
  EXPECT_EQ(t.attr(20, 22), 0x07);
  EXPECT_EQ(t.attr(37, 16), 0x07);
  // One saved entry per covered cell: 16 frame columns and 7 frame rows, each plus one for the
  // shadow. Without that extra row and column the close below could not restore the shadowed
  // cells.
  EXPECT_EQ(w.saveBuffer.size(), 17u * 8u);
  windowOp(MW_CLOSE, w);
  for (int r = 14; r <= 23; ++r) {
    for (int c = 19; c <= 38; ++c) {
      EXPECT_EQ(t.ch(c, r), '.');
      EXPECT_EQ(t.attr(c, r), 0x07);
    }
  }
}

TEST(WindowEngine, RowAndColumnOrder) {
  ScreenRig t;
  MenuWindow w = placed(MW_STYLE_SINGLE_SHADOW, 10, 5, 2);
  w.frameColor = 0x1F;
  constexpr std::string_view title = "\xB4 Disk File Exists. ...? \xC3";
  constexpr std::string_view items = " Erase~ Append ~";
  windowOp(MW_ORDER_COLUMNS, w);
  ASSERT_EQ(windowOp(MW_OPEN, w, title, items), 0);
  // The title decides the width here: 26 characters plus 2. That leaves room for both items side
  // by side, so only the chosen order puts them on separate rows.
  EXPECT_EQ(w.width, 28);
  EXPECT_EQ(t.text(6, 11, 16), " Erase");
  EXPECT_EQ(t.text(7, 11, 18), " Append ");
  windowOp(MW_CLOSE, w);
  windowOp(MW_ORDER_ROWS, w);
  ASSERT_EQ(windowOp(MW_OPEN, w, title, items), 0);
  // Erase is padded to the 8 columns of the wider item, and one gap column follows before Append.
  EXPECT_EQ(t.text(6, 11, 27), " Erase    Append ");
  windowOp(MW_CLOSE, w);
}

TEST(WindowEngine, UpAndDownWrapAcrossColumns) {
  ScreenRig t;
  MenuWindow w = placed(MW_STYLE_SINGLE_SHADOW, 2, 2, 4);
  w.frameColor = 0x1F;
  // Ten items of four characters; a 14-column title makes room for three
  // per row.
  ASSERT_EQ(windowOp(MW_OPEN, w, "123456789012", " I1~ I2~ I3~ I4~ I5~ I6~ I7~ I8~ I9~ IA~"), 0);
  ASSERT_EQ((w.width + 1) / (w.itemWidth + 1), 3);
  struct Case {
    int from;
    const char* key;
    int to;
  };
  // The grid is 1 2 3 / 4 5 6 / 7 8 9 / 10. Up from the top of a column goes to the bottom of the
  // column before it, so 2 leads to 10 and 3 to 8, while 1 wraps to 9 in the last column. Down
  // does the reverse: 8 leads to 3 and 9 to 1. Left and Right step by item number and wrap between
  // 1 and 10.
  const Case cases[] = {{2, "<Up>", 10},   {1, "<Up>", 9},    {3, "<Up>", 8}, {9, "<Down>", 1},
                        {8, "<Down>", 3},  {10, "<Down>", 2}, {5, "<Up>", 2}, {4, "<Down>", 7},
                        {1, "<Left>", 10}, {10, "<Right>", 1}};
  for (const Case& c : cases) {
    w.current = static_cast<int16_t>(c.from);
    t.host.type(std::string(c.key) + "<Ret>");
    EXPECT_EQ(windowOp(MW_RUN, w), 0);
    EXPECT_EQ(w.current, c.to) << c.from << " " << c.key;
  }
  windowOp(MW_CLOSE, w);
}

TEST(WindowEngine, WidthLimitsAndPlacement) {
  ScreenRig t;
  MenuWindow w = placed(MW_STYLE_SINGLE, 1, 1, 1);
  std::string wide(78, 'A');
  t.host.type(" ");  // the key that dismisses the error line
  // With two frame columns, 78 characters would fill all 80 columns and are refused with code 2;
  // 77 is the widest item this style takes.
  EXPECT_EQ(windowOp(MW_OPEN, w, {}, wide + "~"), 2);
  EXPECT_FALSE(w.isOpen);
  EXPECT_EQ(t.host.beeps(), 1);
  std::string fits(77, 'A');
  EXPECT_EQ(windowOp(MW_OPEN, w, {}, fits + "~"), 0);
  windowOp(MW_CLOSE, w);
  MenuWindow v = placed(MW_STYLE_SINGLE_SHADOW, 60, 24, 3);
  // A window that would run off the screen is moved, not refused. The frame is 30 + 2 columns by 3
  // + 2 rows, so from 46 and 20 it ends in column 77 and row 24, leaving one more column and row
  // for the shadow.
  EXPECT_EQ(windowOp(MW_LAYOUT, v, {}, std::string(30, 'B') + "~"), 0);
  EXPECT_EQ(v.left, 46) << "frame ends in column 77, shadow in 78";
  EXPECT_EQ(v.top, 20) << "window ends in row 25";
}

TEST(WindowEngine, NoMemoryForTheSaveBufferDrawsNothing) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w;
  w.style = MW_STYLE_SINGLE;
  t.host.type("k");
  // Makes the next save-buffer allocation fail. The open must then return 3 with all 25 rows
  // unchanged, the error line included once its key is read.
  failWindowSaveBuffers(1);
  EXPECT_EQ(windowOp(MW_OPEN, w, {}, " Item~"), 3);
  EXPECT_FALSE(w.isOpen);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(t.text(r), std::string(80, '.')) << "row " << r;
  EXPECT_EQ(t.host.keysRead(), 1u) << "the error line waited for a key";
}

TEST(WindowEngine, ErrorLineText) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w;
  // Closing a closed window: the message stays until a key; read it from
  // a help hook called by F1 while the line is up.
  std::string line;
  uint8_t messageAttr = 0;
  uint8_t promptAttr = 0;
  setHelpHook([&] {
    line = t.text(12, 5, 75);
    messageAttr = t.attr(6, 12);
    promptAttr = t.attr(6 + 24, 12);
  });
  // F1 calls the hook while the line is still up, and k then dismisses it. Without F1 nothing
  // would be captured, as the line is gone when windowOp returns.
  t.host.type("<F1>k");
  EXPECT_EQ(windowOp(MW_CLOSE, w), 0);
  // The close returns 0 even though it failed; the -1 in current is what tells the caller.
  EXPECT_EQ(w.current, -1);
  EXPECT_EQ(line.substr(0, 1), ".");
  // The captured text begins in column 5, one before the message, so index 1 is column 6. The 24
  // characters of the message put the prompt in column 30, where promptAttr was read.
  EXPECT_EQ(line.substr(1, 24), "Cannot close this window");
  EXPECT_EQ(line.substr(25, 31), "\xFF\xFF  \xCD\x10PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(messageAttr, 0x70);
  EXPECT_EQ(promptAttr, 0xF0);
  EXPECT_EQ(t.text(12), std::string(80, '.'));
}

TEST(WindowEngine, ClosingTwiceReportsOnce) {
  ScreenRig t;
  MenuWindow w;
  w.style = MW_STYLE_SINGLE_SHADOW;
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " A~"), 0);
  windowOp(MW_CLOSE, w);
  // Only the second close needs a key, because only it shows the error line. One beep and an empty
  // key queue show that the first was silent.
  t.host.type(" ");
  windowOp(MW_CLOSE, w);
  EXPECT_EQ(w.current, -1);
  EXPECT_EQ(t.host.beeps(), 1);
  EXPECT_EQ(t.host.keysLeft(), 0u);
}

TEST(WindowEngine, TextAfterTheLastTildeIsNoItem) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w =
      placed(MW_STYLE_UNFRAMED, 10, 5, 1);  // no frame: the saved cells are exactly the items'
  // In column order with one row each item gets its own column. Items two wide start in 10 and 13,
  // so a third would start in 16.
  windowOp(MW_ORDER_COLUMNS, w);
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " a~ B~ xy"), 0);
  EXPECT_EQ(w.itemCount, 2);
  EXPECT_EQ(t.ch(16, 5), '.') << "the trailing text would be a third column";
  windowOp(MW_CLOSE, w);
  windowOp(MW_ORDER_ROWS, w);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(t.text(r), std::string(80, '.')) << "row " << r;
}

TEST(WindowEngine, Style20CloseLeavesItsShadow) {
  ScreenRig t;
  t.clear('.', 0x07);
  MenuWindow w = menuBar();
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, BAR_ITEMS), 0);
  windowOp(MW_CLOSE, w);
  EXPECT_EQ(t.ch(3, 2), '.');
  EXPECT_EQ(t.attr(3, 2), 0x07);
  EXPECT_EQ(t.attr(10, 3), 0x08) << "the shadow row lies outside the saved cells";
}

TEST(WindowEngine, ColourResolution) {
  ScreenRig t;
  struct Case {
    uint8_t scheme;
    int display;
    bool brightBackgrounds;
    uint8_t mask;
    int16_t frame, item, bar;
  };
  // The bar colour is the scheme byte with its two digits swapped: 0x1B gives 0xB1. The frame
  // keeps the background with foreground F, or 0 if the background is F itself. An item whose
  // foreground is F gets 7 instead, so that it differs from the frame: 0x9F gives 0x97. On the CGA
  // rows the same results lose bit 7.
  const Case cases[] = {
      {0x1B, 15, false, 0xFF, 0x1F, 0x1B, 0xB1},
      {0xF9, 15, false, 0xFF, 0xF0, 0xF9, 0x9F},
      {0x9F, 15, false, 0xFF, 0x9F, 0x97, 0xF9},
      // CGA: bit 7 dropped by the mask.
      {0x9F, 3, false, 0x7F, 0x1F, 0x17, 0x79},
      // Bright backgrounds requested on a colour adapter: bit 7 cleared.
      {0x9F, 3, true, 0xFF, 0x1F, 0x17, 0x79},
      // Monochrome: the mono rule, and a bar that stands out.
      {0x2F, 0, false, 0x7F, 0x0F, 0x07, 0x78},
      {0x4B, 0, false, 0x7F, 0x70, 0x70, 0x0F},
  };
  for (const Case& c : cases) {
    state().colourScheme[0] = c.scheme;
    setDisplayType(c.display);
    if (c.brightBackgrounds)
      setBrightBackgrounds();
    else
      setBlink();
    setColorMask(c.mask);
    MenuWindow w;
    w.style = MW_STYLE_SINGLE_SHADOW;
    w.fillColor = SCHEME_SELECTOR;
    // Counts the first call as already made; the expected colours rely on the display type and
    // mask set above still being in force.
    state().firstCall = false;
    ASSERT_EQ(windowOp(MW_LAYOUT, w, {}, " A~"), 0);
    EXPECT_EQ(w.frameColor, c.frame) << std::hex << int(c.scheme) << " display " << c.display;
    EXPECT_EQ(w.itemColor, c.item) << std::hex << int(c.scheme);
    EXPECT_EQ(w.fillColor, c.item) << std::hex << int(c.scheme);
    EXPECT_EQ(w.barColor, c.bar) << std::hex << int(c.scheme);
  }
  MenuWindow none;
  setDisplayType(15);
  setBlink();
  setColorMask(0xFF);
  windowOp(MW_LAYOUT, none, {}, " A~");
  EXPECT_EQ(none.frameColor, 0x7F) << "no colours given: the defaults";
  EXPECT_EQ(none.barColor, 0x0F);
}

TEST(WindowEngine, SetDisplayNarrowsTheDetectedAdapter) {
  ScreenRig t;
  MenuWindow w;
  struct Case {
    int adapter, request, result;
  };
  // A negative operation number asks for a display type. The result is the smaller of adapter and
  // request, so a request can lower the type but not raise it above the adapter.
  const Case cases[] = {{15, 7, 7}, {15, 3, 3}, {15, 0, 0}, {3, 7, 3}, {0, 7, 0}, {3, 15, 3}};
  for (const Case& c : cases) {
    t.host.setAdapter(c.adapter);
    EXPECT_EQ(windowOp(-c.request, w), c.result);
    EXPECT_EQ(displayType(), c.result);
  }
}

TEST(WindowEngine, FoldedBorderStylesBelowEga) {
  ScreenRig t;
  MenuWindow w;
  w.style = MW_SHADOWED + 5;  // border style 5: folds to 2 on smaller displays
  state().firstCall = false;
  setDisplayType(7);
  // The same record is opened under two display types, and its corner follows the type in force at
  // the open: 0x86 with 7, 0xD5 with 3.
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " A~"), 0);
  EXPECT_EQ(t.ch(1, 1), 0x86);
  windowOp(MW_CLOSE, w);
  setDisplayType(3);
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " A~"), 0);
  EXPECT_EQ(t.ch(1, 1), 0xD5);
  windowOp(MW_CLOSE, w);
}

TEST(WindowEngine, PickModeMovesWithHotKeysButDoesNotChoose) {
  ScreenRig t;
  MenuWindow w = placed(MW_STYLE_SINGLE_SHADOW, 5, 5, 3);
  ASSERT_EQ(windowOp(MW_OPEN, w, {}, " alpha~ Beta~ gamma~"), 0);
  w.current = 1;
  // The b only moves to Beta, where an ordinary run would have ended, so Down and Enter are still
  // read and the run ends on gamma.
  t.host.type("b<Down><Ret>");
  EXPECT_EQ(windowOp(MW_RUN_PICK, w), 0);
  EXPECT_EQ(w.current, 3) << "pick lists stop on items without a hot key";
  w.current = 1;
  t.host.type("<Down><Ret>");
  EXPECT_EQ(windowOp(MW_RUN, w), 0);
  EXPECT_EQ(w.current, 2) << "menus skip items without a hot key";
  windowOp(MW_CLOSE, w);
}

}  // namespace
}  // namespace tavo::screen
