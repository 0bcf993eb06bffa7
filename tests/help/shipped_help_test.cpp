// The help file the program ships: it has a page for every place that
// selects one and, on that page, the screens the place selects, each with
// text, within the limits of the reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "help/help_file.h"

namespace tavo::help {
namespace {

struct PageScreens {
  int page;
  std::vector<int> screens;
};

// The search screens are one page of their own, which every place that
// offers a search opens.
const std::vector<PageScreens> PLACES = {
    {0, {0}},                  // the index
    {2, {0}},                  // main menu bar
    {3, {0}},                  // Setup menu
    {4, {0, 1, 2}},            // data path, drives, directories
    {5, {0}},                  // file list
    {7, {0}},                  // menu colours
    {8, {0}},                  // save options
    {9, {0, 1}},               // View, GoTo
    {10, {0, 1}},              // Edit menu, global modify
    {11, {1, 4}},              // Edit the file, insert and delete
    {12, {0}},                 // backup
    {13, {0, 2}},              // Print menu, printing
    {14, {0, 1, 2}},           // disk file question, printing
    {15, {0, 2}},              // printing range, printing
    {16, {0}},                 // eXit
    {18, {0, 1, 2, 3, 4, 5}},  // search form, find, count, replace
};

TEST(ShippedHelp, EveryPlaceHasItsPageAndScreens) {
  HelpReader r;
  ASSERT_EQ(r.open(TAVO_SHIPPED_HELP), 0);
  ASSERT_TRUE(r.index());
  for (const PageScreens& p : PLACES) {
    ASSERT_LE(p.page, r.lastPage());
    PageLayout l = r.loadPage(p.page);
    EXPECT_FALSE(l.title.empty()) << p.page;
    for (int s : p.screens) {
      ASSERT_LE(s, l.lastScreen) << "page " << p.page;
      ScreenText t = r.readScreen(p.page, l.screenStart[s]);
      int withText = 0;
      for (const std::string& line : t.lines) withText += line.find_first_not_of(' ') != line.npos;
      EXPECT_GE(withText, 2) << "page " << p.page << " screen " << s;
    }
  }
}

TEST(ShippedHelp, TheIndexNamesEveryPageByItsKey) {
  HelpReader r;
  ASSERT_EQ(r.open(TAVO_SHIPPED_HELP), 0);
  ASSERT_TRUE(r.index());
  PageLayout index = r.loadPage(0);
  std::string text;
  for (const std::string& line : r.readScreen(0, index.screenStart[0]).lines) text += line + "\n";
  const char* keys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int p = 1; p <= r.lastPage(); ++p) {
    std::string entry = std::string("  ") + keys[p] + "  ";
    EXPECT_NE(text.find(entry), std::string::npos) << "page " << p;
  }
}

// Each thing is said once: no screen of the file repeats another.
TEST(ShippedHelp, NoScreenIsSaidTwice) {
  HelpReader r;
  ASSERT_EQ(r.open(TAVO_SHIPPED_HELP), 0);
  ASSERT_TRUE(r.index());
  std::map<std::vector<std::string>, std::string> seen;
  for (int p = 0; p <= r.lastPage(); ++p) {
    PageLayout l = r.loadPage(p);
    for (int s = 0; s <= l.lastScreen; ++s) {
      std::vector<std::string> lines = r.readScreen(p, l.screenStart[s]).lines;
      const std::string where = "page " + std::to_string(p) + " screen " + std::to_string(s);
      auto [at, added] = seen.emplace(lines, where);
      EXPECT_TRUE(added) << where << " repeats " << at->second;
    }
  }
}

// Every line of the file fits the help window: a longer one would be cut
// into a stray line of its tail.
TEST(ShippedHelp, EveryLineFitsTheWindow) {
  std::ifstream in(TAVO_SHIPPED_HELP, std::ios::binary);
  ASSERT_TRUE(in);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(static_cast<int>(line.size()), TEXT_WIDTH) << "line " << number << ": " << line;
  }
}

}  // namespace
}  // namespace tavo::help
