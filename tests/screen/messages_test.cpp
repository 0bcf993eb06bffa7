#include "screen/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/hints.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "screen/window.h"
#include "support/rigs.h"

namespace tavo::screen {
namespace {

using test::ScreenRig;

// The attributes of a hint line as a string: K for 74h, D for 70h.
std::string hintColours(const ScreenRig& t, int last = 79) {
  std::string s;
  for (int c = 1; c <= last; ++c) {
    uint8_t a = t.attr(c, HINT_ROW);
    s += a == 0x74 ? 'K' : a == 0x70 ? 'D' : '?';
  }
  return s;
}

TEST(KeyHints, DrawsKeysDescriptionsAndSeparators) {
  ScreenRig t;
  setHelpAvailable(true);
  t.clear('.', 0x07);
  showKeyHints("F1-Help ESC-eXit");
  EXPECT_EQ(t.text(HINT_ROW, 1, 18),
            "F1\x10Help\xB3"
            "ESC\x10"
            "eXit\xB3 ");
  EXPECT_EQ(hintColours(t, 18), "KKKDDDDDKKKKDDDDDD");
  EXPECT_EQ(t.ch(80, HINT_ROW), '.') << "column 80 is never written";
  EXPECT_EQ(t.attr(80, HINT_ROW), 0x07);

  showKeyHints("");
  EXPECT_EQ(t.ch(1, HINT_ROW), 0xB3);
  EXPECT_EQ(t.text(HINT_ROW, 2, 79), std::string(78, ' '));
  EXPECT_EQ(hintColours(t), std::string(79, 'D'));
}

TEST(KeyHints, EnterGlyphAndTrailingKeyNames) {
  ScreenRig t;
  setHelpAvailable(true);
  showKeyHints(HINT_MAIN_BAR);
  // "F1-Help ESC-eXit ◄┘/[char]-Select ←→ Home End"
  EXPECT_EQ(t.text(HINT_ROW, 18, 46), "\x11\xD9/[char]\x10Select\xB3\x1B\x1A Home End\xB3");
  EXPECT_EQ(hintColours(t, 46).substr(17), "KKKKKKKKKKDDDDDDDKKKKKKKKKKKD");
}

TEST(KeyHints, WithoutHelpFileTheF1EntryIsDropped) {
  ScreenRig t;
  setHelpAvailable(false);
  showKeyHints(HINT_MAIN_BAR);
  EXPECT_EQ(t.text(HINT_ROW, 1, 10),
            "ESC\x10"
            "eXit\xB3"
            "\x11");
  showKeyHints(HINT_PLEASE_WAIT);
  EXPECT_EQ(t.text(HINT_ROW, 1, 15), "\x11!\x10Please\xFFWait\xB3");
}

TEST(KeyHints, SaveAndRestoreNest) {
  ScreenRig t;
  setHelpAvailable(true);
  showKeyHints("A-one");
  saveHintLine();
  EXPECT_EQ(t.text(HINT_ROW, 1, 79), std::string(79, ' '));
  EXPECT_EQ(t.attr(1, HINT_ROW), 0x70);
  showKeyHints("B-two");
  saveHintLine();
  showKeyHints("C-three");
  restoreHintLine();
  EXPECT_EQ(t.text(HINT_ROW, 1, 6), "B\x10two\xB3");
  restoreHintLine();
  EXPECT_EQ(t.text(HINT_ROW, 1, 6), "A\x10one\xB3");
  EXPECT_EQ(t.attr(1, HINT_ROW), 0x74);
}

TEST(MessageBox, PlacementAndAnswers) {
  ScreenRig t;
  setHelpAvailable(true);
  state().firstCall = false;
  struct Case {
    const char* text;
    const char* key;
    int result;
    int top;
  };
  const Case cases[] = {
      {" One line. ~", "y", 'Y', 20},
      {" One~ Two~ Three ~", "<Up>", 72, 18},
      {" Esc ~", "<Esc>", 0, 20},
      {" Digit ~", "7", '7', 20},
  };
  for (const Case& c : cases) {
    t.clear('.', 0x07);
    showKeyHints("X-before");
    std::string hintDuring;
    int frameTop = 0;
    int frameBottom = 0;
    setHelpHook([&] {
      hintDuring = t.text(HINT_ROW, 1, 8);
      for (int r = 1; r <= 25; ++r) {
        if (t.ch(2, r) == 0xDA) frameTop = r;
        if (t.ch(2, r) == 0xC0) frameBottom = r;
      }
    });
    t.host.type(std::string("<F1>") + c.key);
    int beeps = t.host.beeps();
    EXPECT_EQ(messageBox(c.text), c.result) << c.text;
    EXPECT_EQ(t.host.beeps(), beeps + 1);
    EXPECT_EQ(messageBoxWindow().top, c.top) << c.text;
    EXPECT_EQ(frameTop, c.top);
    EXPECT_EQ(frameBottom, 22) << "the frame always ends on row 22";
    EXPECT_EQ(hintDuring, "F1\x10Help\xB3");
    EXPECT_EQ(t.text(HINT_ROW, 1, 9),
              "X\x10"
              "before\xB3")
        << "hint line put back";
    EXPECT_EQ(t.text(20), std::string(80, '.')) << "box closed";
  }
}

TEST(MessageBox, TitleWidthAndShadow) {
  ScreenRig t;
  setHelpAvailable(true);
  state().firstCall = false;
  std::string title;
  uint8_t shadow = 0;
  setHelpHook([&] {
    title = t.text(20, 2, 16);
    shadow = t.attr(5, 23);
  });
  t.clear('.', 0x07);
  t.host.type("<F1>k");
  messageBox(" Hi ~");
  // At least 13 columns: the title and its margins.
  EXPECT_EQ(title, "\xDA\xC4\xB4 MESSAGE \xC3\xC4\xBF");
  EXPECT_EQ(shadow, 0x08);
}

// A message line of 77 characters (or one shortened to 77) makes a box of
// the full 80 columns: it starts at column 1, with its frame on its own rows
// and nothing written at the end of the row above.
TEST(MessageBox, WidestBoxStaysOnTheScreen) {
  std::string top = "┌─┤ MESSAGE ├";
  for (int i = 0; i < 65; ++i) top += "─";
  top += "┐.\n";
  for (size_t length : {76u, 77u, 120u}) {
    ScreenRig t;
    state().firstCall = false;
    t.clear('.', 0x07);
    std::string shown;
    t.host.onReadKey = [&] {
      const MenuWindow& w = messageBoxWindow();
      shown = t.rows(w.top - 1, w.top);
    };
    t.host.type(" ");
    messageBox(" " + std::string(length - 1, 'x') + " ~");
    EXPECT_EQ(messageBoxWindow().left, 1) << length;
    EXPECT_EQ(shown, std::string(80, '.') + "\n" + top) << length;
  }
}

// The rows of a message box as shown for `text`, inside its frame and
// without their trailing blanks.
std::vector<std::string> shownRows(const std::string& text) {
  ScreenRig t;
  state().firstCall = false;
  std::vector<std::string> rows;
  t.host.onReadKey = [&] {
    const MenuWindow& w = messageBoxWindow();
    for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
      std::string row = t.text(r, w.left + 1, w.left + w.width);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
  };
  t.host.type(" ");
  messageBox(text);
  return rows;
}

// A line too wide for the screen is cut in the middle of its path, between
// two "/": the words around it and the path's last name stay.
TEST(MessageBox, ALongPathIsCutInItsMiddle) {
  const std::string path =
      "/home/me/projects/customers/archive/2026/december/reports/tavo-rex/TAVO-REX.TRO";
  const std::vector<std::string> rows =
      shownRows(" Unable to write " + path + " - Permission denied. ~ Nothing was saved. ~");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], " Unable to write /home/me/.../tavo-rex/TAVO-REX.TRO - Permission denied.");
  EXPECT_LE(rows[0].size(), 77u);
  EXPECT_EQ(rows[1], " Nothing was saved.");
  // A directory's path ending with "/" keeps the directory's name.
  const std::vector<std::string> dir =
      shownRows(" Unable to list " + path.substr(0, path.size() - 12) + " - Permission denied. ~");
  ASSERT_EQ(dir.size(), 1u);
  EXPECT_EQ(dir[0], " Unable to list /home/me/projects/.../reports/tavo-rex/ - Permission denied.");
  EXPECT_LE(dir[0].size(), 77u);
  // A path already shown by its end ("...") loses more of its start.
  const std::vector<std::string> cut =
      shownRows(" Unable to write ..." + path.substr(5) + " - Permission denied. ~");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], " Unable to write .../reports/tavo-rex/TAVO-REX.TRO - Permission denied.");
}

// When the words around a path leave it no room on one line, the path is
// cut short and the line goes on over the next, so the sentence keeps its
// end; a line without a path goes on over more lines in the same way.
TEST(MessageBox, ALineTooLongGoesOnOverMoreLines) {
  std::string dir = "/home/me";
  for (int i = 0; i < 3; ++i) dir += "/a-directory-with-a-long-name";
  dir += "/tavo-rex";
  std::vector<std::string> rows = shownRows(" No edit journal can be kept in " + dir +
                                            " (not a private directory of your own). ~");
  EXPECT_EQ(rows, (std::vector<std::string>{
                      " No edit journal can be kept in /home/me/.../tavo-rex (not a private",
                      " directory of your own)."}));
  std::string words;
  for (int i = 0; i < 12; ++i) words += " word" + std::to_string(i) + " and more";
  rows = shownRows(words + " ~ Second line ~");
  EXPECT_EQ(rows, (std::vector<std::string>{
                      " word0 and more word1 and more word2 and more word3 and more word4 and more",
                      " word5 and more word6 and more word7 and more word8 and more word9 and more",
                      " word10 and more word11 and more", " Second line"}));
  // Lines that would take more rows than the screen holds are cut in
  // their middle instead, keeping both ends.
  std::string many;
  for (int i = 0; i < 10; ++i) many += words + " end" + std::to_string(i) + "~";
  rows = shownRows(many);
  ASSERT_EQ(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rows[static_cast<size_t>(i)].size(), 77u);
    EXPECT_TRUE(rows[static_cast<size_t>(i)].ends_with(" word11 and more end" + std::to_string(i)));
  }
}

TEST(EscapeCheck, OnlyAConfirmedEscapeCancels) {
  ScreenRig t;
  state().firstCall = false;
  t.host.type("a<Esc>x");
  EXPECT_EQ(escapePressed(), 0);
  EXPECT_EQ(t.host.keysLeft(), 0u);
  t.host.type("<Esc><Esc>b");
  EXPECT_EQ(escapePressed(), -1);
  EXPECT_EQ(t.host.keysLeft(), 0u);
  EXPECT_EQ(escapePressed(), 0) << "no key waiting";
}

TEST(KeyReader, F1OpensHelpAndIsNeverReturned) {
  ScreenRig t;
  int helps = 0;
  uint16_t pageSeen = 0;
  setHelpContext(0x1FF);
  EXPECT_EQ(helpPage(), 0xFF);
  setHelpContext(7);
  setHelpScreen(3);
  setHelpHook([&] {
    ++helps;
    pageSeen = helpPage();
  });
  t.host.type("<F1><F1><F2>");
  EXPECT_EQ(readKey(), 0);
  EXPECT_EQ(keyRecord().scan, 60);
  EXPECT_EQ(helps, 2);
  EXPECT_EQ(pageSeen, 7);
  EXPECT_EQ(helpScreen(), 3);
  t.host.type("a");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(keyRecord().scan, 0);
}

TEST(KeyReader, PleaseWaitShownAfterEachKeyWhileOn) {
  ScreenRig t;
  setHelpAvailable(true);
  showKeyHints("A-b");
  setPleaseWait(-1);
  t.host.type("z");
  readKey();
  EXPECT_EQ(t.text(HINT_ROW, 1, 15), "\x11!\x10Please\xFFWait\xB3");
  pushPleaseWait();
  EXPECT_EQ(pleaseWait(), 0);
  showKeyHints("A-b");
  t.host.type("z");
  readKey();
  EXPECT_EQ(t.text(HINT_ROW, 1, 4),
            "A\x10"
            "b\xB3");
  popPleaseWait();
  EXPECT_EQ(pleaseWait(), -1);
  EXPECT_EQ(t.text(HINT_ROW, 1, 3), "\x11!\x10") << "popping an on flag shows the notice";
}

}  // namespace
}  // namespace tavo::screen
