// The Print menu: its settings as shown, stepping the output device and
// the control-character switch, the range dialog and its rounding of
// First, and the codes it hands back to the menu bar.
#include <gtest/gtest.h>

#include <filesystem>

#include "print/print.h"
#include "print/state.h"
#include "print_rig.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/print_settings.h"
#include "storage/faults.h"
#include "terminal/keys.h"

namespace tavo::print {
namespace {

constexpr int MENU_LEFT = 48;
constexpr int MENU_TOP = 3;
constexpr const char* COMPLETION_KEY = "<wait:100><Ret>";

struct PrintMenu : ::testing::Test, test::PrintRig {
  // The output name cells and the Yes/No cells, each time the menu waits.
  std::vector<std::string> names;
  std::vector<std::string> flags;
  std::vector<int> currents;
  std::vector<std::string> firstRows;
  uint8_t nameAttr = 0;
  uint8_t flagAttr = 0;

  void SetUp() override {
    setup::setOutputDevice(0);
    std::string sixty4;
    for (char c = 0x30; c < 0x70; ++c) sixty4 += c;
    openFile("DATA.BIN", sixty4);
    host.onReadKey = [this] {
      const screen::MenuWindow& m = state().printMenu;
      if (!m.isOpen || state().rangeWindow.isOpen) return;
      names.push_back(text(MENU_TOP + 3, MENU_LEFT + 12, MENU_LEFT + 28));
      flags.push_back(text(MENU_TOP + 4, MENU_LEFT + 26, MENU_LEFT + 28));
      currents.push_back(m.current);
      firstRows.push_back(text(MENU_TOP + 1, MENU_LEFT, MENU_LEFT + 16));
      nameAttr = attr(MENU_LEFT + 28, MENU_TOP + 3);
      flagAttr = attr(MENU_LEFT + 26, MENU_TOP + 4);
    };
  }
  std::string expected(const std::string& name) {
    return test::expectedListing(name, setup::fileState().fullPath);
  }
};

TEST_F(PrintMenu, FirstShowsLpt1AndNoInTheItemColour) {
  host.type("<Esc>");
  EXPECT_EQ(printMenu(), 0);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "             LPT1");
  EXPECT_EQ(flags[0], "No ");
  const screen::MenuWindow& m = state().printMenu;
  EXPECT_EQ(nameAttr, m.itemColor);
  EXPECT_EQ(flagAttr, m.itemColor);
  EXPECT_EQ(firstRows[0], "\xBA Print full file");
  EXPECT_FALSE(m.isOpen);
}

TEST_F(PrintMenu, OutputToStepsThroughEveryDeviceAndBack) {
  host.type("tttttttt<Esc>");
  EXPECT_EQ(printMenu(), 0);
  const std::vector<std::string> want = {
      "             LPT1", "             LPT2", "             LPT3", "             COM1",
      "             COM2", "             COM3", "             COM4", "",
      "             LPT1"};
  ASSERT_EQ(names.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (i == 7) {
      EXPECT_EQ(names[i].substr(0, 3), "...") << "the end of the long disk-file path";
      EXPECT_EQ(names[i].substr(names[i].size() - 12), "TAVO-REX.PRN");
      continue;
    }
    EXPECT_EQ(names[i], want[i]) << i;
  }
  for (size_t i = 1; i < currents.size(); ++i) EXPECT_EQ(currents[i], 3) << "output To: stays";
  EXPECT_EQ(setup::printSettings().outputDevice, 0);
}

TEST_F(PrintMenu, ControlCharsSwitchesBetweenYesAndNo) {
  host.type("cc<Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(flags, (std::vector<std::string>{"No ", "Yes", "No "}));
  EXPECT_FALSE(setup::printSettings().controlChars);
}

TEST_F(PrintMenu, NextOutputDeviceWrapsAfterTheDiskFile) {
  for (int i = 1; i <= 8; ++i) {
    nextOutputDevice();
    EXPECT_EQ(setup::printSettings().outputDevice, i % 8);
  }
  EXPECT_EQ(setup::printSettings().outputName, "LPT1");
  setup::setOutputDevice(6);
  nextOutputDevice();
  EXPECT_EQ(setup::printSettings().outputName, dir.str() + "/TAVO-REX.PRN");
}

TEST_F(PrintMenu, PrintFullFileToTheDiskFile) {
  setup::setOutputDevice(7);
  host.type("p");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(printFirst(), 0);
  EXPECT_EQ(printLast(), 64);
  EXPECT_FALSE(state().printMenu.isOpen);
}

// A port whose device the system does not have brings the menu back after
// its message, from Print full file and from print Selected (in hex here),
// on the item that was chosen; the menu then takes keys as before.
TEST_F(PrintMenu, AMissingPortBringsTheMenuBack) {
  host.setEnv("TAVO_LPT1", dir.str() + "/no/lp0");
  // The messages, and the menu's state when no message is shown.
  auto menuHook = host.onReadKey;
  host.onReadKey = [&] {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    if (!w.isOpen) return menuHook();
    std::string message;
    for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
      std::string line = text(r, w.left + 1, w.left + w.width);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      message += line;
    }
    messages.push_back(message);
  };
  host.type("p ");                                 // Print full file, the message
  host.type("s<C-End>0x20<Ret><C-End>28h<Ret> ");  // print Selected, the message
  host.type("<Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  ASSERT_EQ(messages.size(), 2u);
  for (const std::string& m : messages) {
    EXPECT_TRUE(m.starts_with(" LPT1 is ")) << m;
    EXPECT_NE(m.find("set TAVO_LPT1 (for example TAVO_LPT1='|lp')"), std::string::npos) << m;
  }
  EXPECT_EQ(currents, (std::vector<int>{1, 1, 2})) << "the menu came back each time";
  EXPECT_EQ(printFirst(), 32);
  EXPECT_EQ(printLast(), 40);
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/no"));
}

// The range fields take the "0x" form of every offset they show in
// decimal, two characters longer: here eight digits and nine characters.
TEST_F(PrintMenu, RangeFieldsTakeTheHexFormOfTheirLongestValue) {
  openSparseFile("BIG.BIN", 20000000, 0, "x");
  host.setEnv("TAVO_LPT1", dir.str() + "/no/lp0");
  host.type("s<C-End>0x1000000<Ret><C-End>0x1312D00<Ret> <Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(printFirst(), 0x1000000);
  EXPECT_EQ(printLast(), 20000000);
}

TEST_F(PrintMenu, ARangeOf35To40StartsAt32) {
  setup::setOutputDevice(7);
  std::string lastShown;
  auto menuHook = host.onReadKey;
  host.onReadKey = [&] {
    const screen::MenuWindow& r = state().rangeWindow;
    if (r.isOpen && lastShown.empty()) lastShown = text(r.top + 2, r.left + 9, r.left + 15);
    menuHook();
  };
  host.type("s<C-End>35<Ret><C-End>40<Ret>");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(lastShown, "64     ") << "Last is shown while First is edited";
  EXPECT_EQ(printFirst(), 32);
  EXPECT_EQ(printLast(), 40);
  EXPECT_EQ(listing(), expected("range35_40.lst"));
  EXPECT_FALSE(state().rangeWindow.isOpen);
  EXPECT_FALSE(state().printMenu.isOpen);
}

TEST_F(PrintMenu, RangeFieldsTakeOffsetsWiderThanTheirColumns) {
  openSparseFile("SPARSE.BIN", 10000050, 10000000, "TOP!");
  setup::setOutputDevice(7);
  host.type("s<C-End>9999990<Ret><C-End>10000050<Ret>");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(printFirst(), 9999984);
  EXPECT_EQ(printLast(), 10000050);
  EXPECT_EQ(listing(), expected("high10m.lst"));
}

// The range window's rows (frame included) as they were when First was
// first waited for.
struct RangeRows : PrintMenu {
  std::string rows;
  void watch(int right) {
    auto menuHook = host.onReadKey;
    host.onReadKey = [this, right, menuHook] {
      const screen::MenuWindow& r = state().rangeWindow;
      if (r.isOpen && rows.empty()) {
        for (int row = r.top; row <= r.top + 3; ++row) rows += text(row, r.left, right) + "\n";
      }
      menuHook();
    };
  }
  static std::string frame(int inside, std::string_view first, std::string_view last) {
    const std::string title = "\xB4 Printing Range \xC3";
    return "\xDA\xC4" + title + std::string(static_cast<size_t>(inside - 19), '\xC4') +
           "\xBF\n\xB3" + std::string(first) + "\xB3\n\xB3" + std::string(last) + "\xB3\n\xC0" +
           std::string(static_cast<size_t>(inside), '\xC4') + "\xD9\n";
  }
};

// Offsets of up to seven digits: both fields 7 wide, First's "+" saying
// that it takes the two characters more that the "0x" form may need.
TEST_F(RangeRows, SevenDigitsKeepTheWindow) {
  watch(71);
  host.type("s<Esc><Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(rows, frame(20, " First  0\xFA\xFA\xFA\xFA\xFA\xFA+    ", "  Last  64          "));
}

// A Last of ten digits is shown whole while First is edited, and both
// fields take ten digits.
TEST_F(RangeRows, TenDigitsAreShownWhole) {
  openSparseFile("BIG.BIN", int64_t{5} << 30, 0, "TOP!");
  setup::setOutputDevice(7);
  watch(71);
  host.type("s<C-End>5368709000<Ret><C-End>5368709100<Ret>");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(rows,
            frame(20, " First  0\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA+ ", "  Last  5368709120  "));
  EXPECT_EQ(printFirst(), 5368708992);
  EXPECT_EQ(printLast(), 5368709100);
}

// Twelve digits no longer fit inside the title's width: the window widens.
TEST_F(RangeRows, LongerOffsetsWidenTheWindow) {
  openSparseFile("HUGE.BIN", 100'000'000'000, 0, "TOP!");
  watch(73);
  host.type("s<Esc><Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(rows,
            frame(22, " First  0" + std::string(11, '\xFA') + "+ ", "  Last  100000000000  "));
}

TEST_F(PrintMenu, EscInAFieldGoesBackToTheMenuAndAnAcceptedFirstStays) {
  setup::setOutputDevice(7);
  // Esc in First, then in Last after First was accepted, then the whole
  // file: it starts at the accepted First.
  host.type("s<Esc>s<C-End>35<Ret><Esc>p");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  // The menu waits three times, then the completion prompt waits over it.
  EXPECT_EQ(currents, (std::vector<int>{1, 2, 2, 1}));
  std::string text = listing();
  EXPECT_NE(text.find("Start\xCD\x10"
                      "32        End\xCD\x10"
                      "64\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("\r\n      0  "), std::string::npos);
  EXPECT_NE(text.find("\r\n     32  "), std::string::npos);
}

TEST_F(PrintMenu, NegativeValuesMeanTheStartOfTheFile) {
  setup::setOutputDevice(7);
  host.type("s<C-End>-100<Ret><C-End>-5<Ret>");
  host.type(COMPLETION_KEY);
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(printFirst(), 0);
  EXPECT_EQ(printLast(), 0);
  EXPECT_EQ(listing(), expected("zero.lst"));
}

TEST_F(PrintMenu, WindowsThatCannotOpenAreNotTriedWithoutEnd) {
  screen::failWindowSaveBuffers(1);
  host.type("<Ret>");  // the window engine's error line
  EXPECT_EQ(printMenu(), 0) << "the menu cannot open: back to the bar";
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_TRUE(currents.empty());
  // The range window cannot open (its error line takes Ret): the menu
  // comes back on print Selected.
  auto menuHook = host.onReadKey;
  host.onReadKey = [&] {
    if (host.keysRead() == 1 && !state().rangeWindow.isOpen) {
      screen::failWindowSaveBuffers(1);
    }
    menuHook();
  };
  host.type("s<Ret><Esc>");
  EXPECT_EQ(printMenu(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
  ASSERT_FALSE(currents.empty());
  EXPECT_EQ(currents.back(), 2);
  EXPECT_FALSE(state().rangeWindow.isOpen);
  EXPECT_FALSE(storage::fileExists(listingPath()));
}

TEST_F(PrintMenu, OtherMenusKeysAreHandedBack) {
  struct Case {
    const char* keys;
    int result;
  };
  const Case cases[] = {{"<Left>", screen::handBackScan(terminal::SCAN_LEFT)},
                        {"<Right>", screen::handBackScan(terminal::SCAN_RIGHT)},
                        {"<A-x>", screen::handBackScan(terminal::SCAN_ALT_X)}};
  for (const Case& c : cases) {
    host.type(c.keys);
    EXPECT_EQ(printMenu(), c.result) << c.keys;
    EXPECT_FALSE(state().printMenu.isOpen);
    EXPECT_FALSE(storage::fileExists(listingPath()));
  }
}

}  // namespace
}  // namespace tavo::print
