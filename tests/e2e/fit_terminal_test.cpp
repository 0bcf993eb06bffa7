// The program in the terminals Linux users have: 80x24 without the banner
// row, a larger terminal with the picture in its middle, the alternate
// screen where terminfo has one, leaving the too-small notice, no blinking
// on eight colours, Alt letters from View and Edit, the cursor back in a
// field after help, shadows under NO_COLOR, and the banner's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view BAR_WITH_FILE = "    setUp           View           Edit          Print";
constexpr std::string_view VIEW_HINTS = "F1►Help│F3►GoTo";
constexpr std::string_view HELP_HINTS = "F1►Help\u00A0Index│◄┘/ESC►Exit\u00A0Help│";
constexpr std::string_view QUESTION = "┤ This DISPLAY BLOCK MODIFIED ├";

// A temporary directory holding SAMPLE.BIN ("abc...z" repeated), removed
// at the end.
struct SampleDir {
  std::string path;
  std::string content;
  explicit SampleDir(size_t size = 1000) {
    path = (fs::temp_directory_path() / "tavo-e2e-fit-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) path.clear();
    for (size_t i = 0; i < size; ++i) content += static_cast<char>('a' + i % 26);
    if (!path.empty()) std::ofstream(file(), std::ios::binary) << content;
  }
  ~SampleDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string file() const { return path + "/SAMPLE.BIN"; }
  // The program on SAMPLE.BIN, the logo still.
  Options options() const {
    Options o;
    o.workDir = path;
    o.args = {"/G0", "SAMPLE.BIN"};
    return o;
  }
};

bool rowHas(const VirtualScreen& t, int row, std::string_view text) {
  return t.rowText(row).find(text) != std::string::npos;
}

// A terminal of 24 rows: the bar on row 1, the hints on row 24, and View,
// its GoTo field and its cursor one row up from where 25 rows put them.
TEST(Fit, EightyByTwentyFourShowsAllButTheBannerRow) {
  SampleDir dir;
  ASSERT_FALSE(dir.path.empty());
  Options o = dir.options();
  o.rows = 24;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] {
    return t.textAt(1, 3, BAR_WITH_FILE) && rowHas(t, 24, MAIN_HINTS) &&
           t.textAt(23, 2, TITLE_LINE);
  })) << t.dump();
  EXPECT_FALSE(rowHas(t, 1, "Management")) << "no banner row\n" << t.dump();
  EXPECT_TRUE(t.textAt(5, 19, "Size═►1000")) << t.dump();

  t.send("v");
  ASSERT_TRUE(t.waitFor([&] {
    return t.textAt(3, 3, "      0 │61 62 63 64│") && t.textAt(22, 3, "    304 │") &&
           t.textAt(24, 1, VIEW_HINTS);
  })) << t.dump();
  EXPECT_TRUE(t.textAt(2, 4, "┤ FILE═►")) << t.dump();
  t.sendKey(VTERM_KEY_PAGEDOWN);
  ASSERT_TRUE(t.waitForText(3, 3, "    320 │")) << t.dump();

  // GoTo: the field over the first row's offset, with the cursor in it.
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
  ASSERT_TRUE(t.waitFor([&] { return t.cursorVisible() && t.cursorRow() == 3; })) << t.dump();
  t.sendKey(VTERM_KEY_END, VTERM_MOD_CTRL);
  t.send("640\r");
  ASSERT_TRUE(t.waitForText(3, 3, "    640 │")) << t.dump();
  ASSERT_TRUE(t.waitForText(24, 1, VIEW_HINTS)) << t.dump();

  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
  ASSERT_TRUE(t.waitFor([&] { return t.textAt(1, 3, BAR_WITH_FILE) && rowHas(t, 24, MAIN_HINTS); }))
      << t.dump();
  t.send("x\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

// At the too-small notice the leave keys end the program through its leave
// sequence: status 0, the terminal's modes and screen given back.
struct LeaveKey {
  const char* name;
  std::string_view bytes;
};

void PrintTo(const LeaveKey& k, std::ostream* os) { *os << k.name; }

class NoticeLeave : public ::testing::TestWithParam<LeaveKey> {};

TEST_P(NoticeLeave, EndsTheProgramWithTheTerminalRestored) {
  Options o;
  o.columns = 70;
  o.rows = 20;
  o.keepModes = true;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return rowHas(t, 1, SMALL_NOTICE); })) << t.dump();
  t.send(GetParam().bytes);
  ASSERT_EQ(t.waitExit(), 0) << t.dump();
  EXPECT_TRUE(t.lineMode()) << "the terminal's modes are back";
  EXPECT_FALSE(t.onAlternateScreen()) << t.dump();
  EXPECT_TRUE(t.cursorVisible()) << t.dump();
  EXPECT_FALSE(rowHas(t, 1, SMALL_NOTICE)) << "the shell's screen is back\n" << t.dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, NoticeLeave,
                         ::testing::Values(LeaveKey{"q", "q"}, LeaveKey{"Q", "Q"},
                                           LeaveKey{"Esc", "\x1b"}, LeaveKey{"CtrlC", "\x03"},
                                           LeaveKey{"F10", "\x1b[21~"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where terminfo has an alternate screen, the program enters it before it
// draws and leaves it last, so the shell's screen comes back as it was;
// where it has none, neither is sent.
struct ScreenCase {
  const char* term;
  std::string_view smcup;  // empty: the entry has none
  std::string_view rmcup;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.term; }

class AlternateScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AlternateScreen, IsEnteredFirstAndLeftLast) {
  const ScreenCase& c = GetParam();
  if (!terminfoHas(c.term)) GTEST_SKIP() << "no terminfo entry for " << c.term;
  // A line of the shell on the screen before the program starts.
  constexpr std::string_view SHELL_LINE = "a line of the shell";
  Options o;
  o.program = "/bin/sh";
  o.args = {"-c", "printf '" + std::string(SHELL_LINE) + "\\n'; exec \"$0\"", defaultProgram()};
  o.env = {{"TERM", c.term}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("x");
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  ASSERT_EQ(t.waitExit(), 0) << t.dump();

  const std::string& out = t.transcript();
  const std::string programStart = std::string(SHELL_LINE) + "\r\n";
  ASSERT_EQ(out.find(programStart), 0u) << out.substr(0, 80);
  if (c.smcup.empty()) {
    EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?47"), std::string::npos);
    EXPECT_FALSE(t.alternateScreenUsed());
    EXPECT_TRUE(t.textAt(1, BANNER_COLUMN, BANNER)) << "the picture stays\n" << t.dump();
    return;
  }
  EXPECT_EQ(out.compare(programStart.size(), c.smcup.size(), c.smcup), 0)
      << "smcup first: " << out.substr(programStart.size(), 40);
  EXPECT_TRUE(out.ends_with(c.rmcup)) << "rmcup last: " << out.substr(out.size() - 40);
  EXPECT_EQ(out.find(c.rmcup), out.size() - c.rmcup.size()) << "left once, at the end";
  EXPECT_FALSE(t.onAlternateScreen());
  EXPECT_TRUE(t.textAt(1, 1, SHELL_LINE)) << t.dump();
  for (int row = 2; row <= t.rows(); ++row)
    EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << t.dump();
  EXPECT_EQ(t.cursorRow(), 2) << t.dump();
  EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
  EXPECT_EQ(t.linesScrolledOff(), 0) << t.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, AlternateScreen,
    ::testing::Values(
        ScreenCase{"xterm-256color", "\x1b[?1049h\x1b[22;0;0t", "\x1b[?1049l\x1b[23;0;0t"},
        ScreenCase{"screen", "\x1b[?1049h", "\x1b[?1049l"}, ScreenCase{"linux", "", ""}),
    [](const auto& info) {
      std::string name = info.param.term;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// In 120x40 the picture stands in the middle (7 rows down, 20 columns in),
// the rest in the terminal's own colours; resizing moves it.
TEST(Fit, ThePictureStandsInTheMiddleOfALargerTerminal) {
  Options o;
  o.args = {"/G0"};
  o.columns = 120;
  o.rows = 40;
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t, 7, 20)) << t.dump();
  EXPECT_TRUE(t.textAt(BAR_ROW + 7, barItemColumn(1) + 20, BAR_TEXTS_NO_FILE[0])) << t.dump();
  EXPECT_EQ(highlightedItem(t), 0) << "not on row 2\n" << t.dump();
  for (int row : {1, 7, 33, 40}) {
    EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << row << "\n"
                                                                         << t.dump();
  }
  for (int row = 8; row <= 32; ++row) {
    for (int column : {1, 20, 101, 120}) {
      EXPECT_EQ(t.cellText(column, row), " ") << column << "," << row << "\n" << t.dump();
      EXPECT_TRUE(t.cellColours(column, row).bg.isDefault()) << column << "," << row;
    }
  }
  t.resize(80, 24);
  ASSERT_TRUE(waitForMainScreen(t, -1, 0)) << t.dump();
  t.resize(100, 25);
  ASSERT_TRUE(waitForMainScreen(t, 0, 10)) << t.dump();
  EXPECT_EQ(t.cursorVisible(), false) << t.dump();
}

// Eight colours have no bright backgrounds: bit 7 (the frame's and the
// desktop's 8xh colours) gives the normal background and nothing blinks.
class NoBlink : public ::testing::TestWithParam<const char*> {};

TEST_P(NoBlink, OnEightColours) {
  const char* term = GetParam();
  if (!terminfoHas(term)) GTEST_SKIP() << "no terminfo entry for " << term;
  Options o;
  o.env = {{"TERM", term}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  // The exit menu too, to draw more colours.
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("x");
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_FALSE(t.cellColours(column, row).blink) << column << "," << row << "\n" << t.dump();
    }
  }
  EXPECT_EQ(t.transcript().find("\x1b[5m"), std::string::npos) << "no blink sent";
  // The frame's left column: grey (the normal background of 8xh), not
  // the terminal's default.
  EXPECT_FALSE(t.cellColours(1, 10).bg.isDefault()) << t.cellColours(1, 10).describe();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, NoBlink, ::testing::Values("screen", "linux", "xterm"));

// Alt with a bar letter, as terminals send it (Esc and the letter at
// once): from View into the Edit menu; from Edit, after the write-back
// question, into the setUp menu. Esc alone keeps its meaning: on Edit's
// character side it is the byte 1Bh.
TEST(Fit, AltLettersLeaveViewAndEditForTheirCommand) {
  SampleDir dir(100);
  ASSERT_FALSE(dir.path.empty());
  Terminal t(dir.options());
  ASSERT_TRUE(t.waitForText(2, 3, BAR_WITH_FILE)) << t.dump();
  t.send("v");
  ASSERT_TRUE(t.waitFor([&] {
    return t.textAt(4, 3, "      0 │61 62 63 64│") && t.textAt(25, 1, VIEW_HINTS);
  })) << t.dump();
  t.send("\x1b"
         "e");
  ASSERT_TRUE(t.waitForText(5, 34, " Edit the file")) << t.dump();
  t.send("e");
  ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│F2►Hx/AS")) << t.dump();
  t.send("41");
  ASSERT_TRUE(t.waitForText(4, 12, "41 62")) << t.dump();
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)));
  t.send("\x1b");
  ASSERT_TRUE(t.waitForText(4, 12, "41 1B 63")) << t.dump();
  EXPECT_EQ(t.cellText(62, 4), "←") << t.dump();

  t.send("\x1b"
         "u");
  ASSERT_TRUE(t.waitFor([&] { return rowHas(t, 12, QUESTION); })) << t.dump();
  t.send("w");
  ASSERT_TRUE(t.waitFor([&] { return rowHas(t, 4, "Data path"); })) << t.dump();
  EXPECT_TRUE(rowHas(t, 8, "save Options")) << t.dump();
  std::string expected = dir.content;
  expected[0] = 'A';
  expected[1] = '\x1B';
  EXPECT_EQ(readFile(dir.file()), expected);

  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] { return rowHas(t, 25, MAIN_HINTS); })) << t.dump();
  t.send("x\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

// Help opened with F1 from inside a field gives the field its cursor back
// as soon as help closes, where it was, before any other key.
TEST(Fit, TheCursorComesBackInTheFieldAfterHelp) {
  SampleDir dir;
  ASSERT_FALSE(dir.path.empty());
  Terminal t(dir.options());
  ASSERT_TRUE(t.waitForText(2, 3, BAR_WITH_FILE)) << t.dump();
  t.send("v");
  ASSERT_TRUE(t.waitForText(25, 1, VIEW_HINTS)) << t.dump();
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
  ASSERT_TRUE(t.waitFor([&] { return t.cursorVisible() && t.cursorRow() == 4; })) << t.dump();
  t.send("3");
  ASSERT_TRUE(t.waitQuiet(Millis(200))) << t.dump();
  const int row = t.cursorRow();
  const int column = t.cursorColumn();

  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  ASSERT_TRUE(t.waitFor([&] { return rowHas(t, 25, HELP_HINTS) && !t.cursorVisible(); }))
      << t.dump();
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] {
    return !rowHas(t, 25, HELP_HINTS) && t.cursorVisible() && t.cursorRow() == row &&
           t.cursorColumn() == column;
  })) << "row " << row << " column " << column << "\n"
      << t.dump();
  // The field goes on where it was.
  t.send("20\r");
  ASSERT_TRUE(t.waitForText(4, 3, "    320 │")) << t.dump();
}

// Under NO_COLOR the shadows (08h, dark grey on black: the bar's, row 3)
// are dim, never bold, so they look darker than the desktop.
TEST(Fit, ShadowsUnderNoColourAreDimNotBold) {
  Options o;
  o.args = {"/G0"};
  o.env = {{"NO_COLOR", "1"}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  for (int column = 4; column <= 77; ++column) {
    const CellStyle s = t.cellColours(column, 3);
    EXPECT_FALSE(s.bold) << column << ": " << s.describe();
    EXPECT_FALSE(s.reverse) << column << ": " << s.describe();
  }
  EXPECT_NE(t.transcript().find("\x1b[2m"), std::string::npos) << "dim sent (xterm's dim)";
}

// The banner's text, with the start time at its columns.
TEST(Fit, TheBannerNamesTheProgram) {
  Options o;
  o.args = {"/G0"};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  EXPECT_TRUE(t.textAt(1, 3, "╡ TAVO-REX Management Utility Program ╞══════╡ Started at═►"))
      << t.dump();
  EXPECT_EQ(t.cellText(64, 1), "-") << t.dump();
  EXPECT_EQ(t.cellText(67, 1), "-") << t.dump();
  EXPECT_EQ(t.cellText(73, 1), ":") << t.dump();
  EXPECT_TRUE(t.textAt(1, 76, " ╞═╕")) << t.dump();
}

}  // namespace
}  // namespace tavo::e2e
