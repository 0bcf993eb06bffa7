// F1 in every place of the program opens the page and screen that place
// names, in the help file the program ships, and that screen has text.
// Add a row here for each new place.
#include <gtest/gtest.h>

#include "help/help.h"
#include "help/help_file.h"
#include "help/state.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "setup/state.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

struct Place {
  // Becomes the test's suffix through the lambda that ends the table, so it must be unique and
  // hold nothing but letters and digits, as GoogleTest requires.
  const char* name;
  // Keys from the menu bar to the place; F1 follows, then Esc for help.
  const char* reach;
  // Also the index into the 36 page keys at the end of the test, so it has to lie between 0 and
  // 35.
  int page;
  // Counts from 0 within the page and picks the entry of screenStart where that screen begins.
  int screen;
  // Keys from the place back to the bar.
  const char* leave;
};

// What the viewer showed at its first key.
struct Shown {
  // Doubles as a latch: once set, later key reads leave the picture alone.
  bool open = false;
  char pageKey = 0;
  std::vector<std::string> lines;
};

class HelpPlaces : public ::testing::TestWithParam<Place> {};

// Reads the wanted screen straight from the shipped file, then walks the running program to the
// place and compares what the viewer drew. The two sides come by separate routes, so a wrong page,
// a wrong screen or a drawing error each shows up as a difference.
TEST_P(HelpPlaces, F1OpensThePageAndScreenOfThePlace) {
  const Place& p = GetParam();
  TempDir dir;
  dir.mkdir("bin");
  // Rows whose keys begin with uf<Ret> pick this file from the list, which gives View, Edit and
  // Print something to work on.
  dir.write("DATA.BIN", "some bytes");
  ChangeDir cd(dir.str());
  TestProgram t;
  setup::state().logoDelay = 0;
  setup::state().programPath = dir.str() + "/bin/tavo-rex";
  help::setHelpFileSource(help::HelpSource::Path, TAVO_SHIPPED_HELP);
  startUp({});
  ASSERT_TRUE(screen::helpAvailable());

  // The screen the place names, as the shipped file holds it.
  help::HelpReader reader;
  ASSERT_EQ(reader.open(TAVO_SHIPPED_HELP), 0);
  ASSERT_TRUE(reader.index());
  ASSERT_LE(p.page, reader.lastPage());
  help::PageLayout layout = reader.loadPage(p.page);
  ASSERT_LE(p.screen, layout.lastScreen) << "the page has the screen";
  std::vector<std::string> expected = reader.readScreen(p.page, layout.screenStart[p.screen]).lines;
  size_t textChars = 0;
  // Adds 1 for each line that is not blank, so the check below asks for at least three lines with
  // text.
  for (const std::string& l : expected) textChars += l.find_first_not_of(' ') != std::string::npos;
  EXPECT_GT(textChars, 2u) << "the screen has text";

  Shown shown;
  // Runs at each key read, including those on the way to the place. The first read with the help
  // text open is the Esc after F1, when the screen is complete and not yet closed.
  t.host.onReadKey = [&] {
    const help::HelpState& s = help::state();
    if (!s.text.isOpen || shown.open) return;
    shown.open = true;
    shown.pageKey = static_cast<char>(t.ch(16, s.frame.top));
    // Reads as many columns as the expected line is long, from column 4: a line of 10 characters
    // is read from columns 4 to 13.
    for (size_t i = 0; i < expected.size(); ++i)
      shown.lines.push_back(
          t.text(s.text.top + static_cast<int>(i), 4, 3 + static_cast<int>(expected[i].size())));
  };
  // All keys are queued ahead. After the row's own keys, x opens the eXit menu from the bar and
  // Ret takes its first item, which ends the loop below by an exception.
  t.host.type(std::string(p.reach) + "<F1><Esc>" + p.leave + "x<Ret>");
  int status = -1;
  try {
    for (;;) mainLoopPass();
  } catch (const terminal::HeadlessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  // A leave string with too many or too few keys tends to show here or in the exit status, since
  // the closing x<Ret> must start from the bar.
  EXPECT_EQ(t.host.keysLeft(), 0u);
  ASSERT_TRUE(shown.open) << "F1 opened help";
  // The frame shows a page as one character, so page 12 is expected as C.
  const char* keys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(shown.pageKey, keys[p.page]);
  EXPECT_EQ(shown.lines, expected);
}

// Each leave string undoes its reach string level by level: uf opens the Setup menu and then the
// file list, so it takes two Escs.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpPlaces,
    ::testing::Values(
        Place{"MainBar", "", screen::HELP_MAIN_BAR, 0, ""},
        Place{"SetupMenu", "u", screen::HELP_SETUP, 0, "<Esc>"},
        Place{"DriveList", "ud", screen::HELP_DATA_PATH, screen::HELP_SCREEN_DRIVES, "<Esc><Esc>"},
        Place{"DirectoryList", "udc", screen::HELP_DATA_PATH, screen::HELP_SCREEN_DIRECTORIES,
              "<Esc><Esc>"},
        Place{"FileList", "uf", screen::HELP_FILE, 0, "<Esc><Esc>"},
        Place{"MenuColours", "uc", screen::HELP_COLOURS, 0, "<Esc><Esc>"},
        Place{"SaveOptions", "uo", screen::HELP_SAVE, 0, "<Ret><Esc>"},
        Place{"ExitMenu", "x", screen::HELP_EXIT, 0, "<Esc>"},
        Place{"View", "uf<Ret>v", screen::HELP_VIEW, screen::HELP_SCREEN_VIEW, "<Esc>"},
        Place{"ViewGoTo", "uf<Ret>v<F3>", screen::HELP_VIEW, screen::HELP_SCREEN_GOTO,
              "<Esc><Esc>"},
        Place{"ViewSearchForm", "uf<Ret>v<F4>", screen::HELP_SEARCH,
              screen::HELP_SCREEN_SEARCH_FORM, "<F10><Esc>"},
        Place{"EditSearchForm", "uf<Ret>ee<F4>", screen::HELP_SEARCH,
              screen::HELP_SCREEN_SEARCH_FORM, "<F10><F10><Esc>"},
        Place{"PrintMenu", "uf<Ret>p", screen::HELP_PRINT, 0, "<Esc>"},
        Place{"EditMenu", "uf<Ret>e", screen::HELP_EDIT_MENU, 0, "<Esc>"},
        Place{"EditTheFile", "uf<Ret>ee", screen::HELP_EDIT, screen::HELP_SCREEN_EDIT,
              "<F10><Esc>"},
        Place{"InsertForm", "uf<Ret>ee<Ins>", screen::HELP_EDIT, screen::HELP_SCREEN_INSERT,
              "<Esc><F10><Esc>"},
        Place{"DeleteForm", "uf<Ret>ee<Del>", screen::HELP_EDIT, screen::HELP_SCREEN_DELETE,
              "<Esc><F10><Esc>"},
        Place{"EditReplaceForm", "uf<Ret>ee<F7>", screen::HELP_SEARCH,
              screen::HELP_SCREEN_REPLACE_FORM, "<F10><F10><Esc>"},
        Place{"GlobalReplaceForm", "uf<Ret>egs", screen::HELP_SEARCH,
              screen::HELP_SCREEN_REPLACE_FORM, "<F10><Esc><Esc><Esc>"},
        Place{"Backup", "uf<Ret>eb", screen::HELP_BACKUP, 0, " <Esc>"},
        Place{"PrintRange", "uf<Ret>ps", screen::HELP_PRINT_RANGE, 0, "<Esc><Esc>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::shell
