/*
 * Checks how help text is cut into pages and screens, first through the reader alone and then
 * through the viewer on a headless screen. One table of odd files feeds both parameterized suites,
 * so a case added there has to state what the reader returns and also survives a fixed run of keys
 * in the viewer. Refused files need an extra key queued before they are opened, because the viewer
 * side shows a message that waits for one. The last tests look at single screen cells and at
 * pseudo-random bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "help/help_file.h"
#include "help/state.h"
#include "help_rig.h"
#include "screen/messages.h"

namespace tavo::help {
namespace {

using test::helpFile;
using test::helpPage;
using test::HelpRig;
using test::numbered;
using test::TempDir;

// A reader over a file with the content.
struct Reader {
  // Declared before the reader, so that the reader is destroyed first.
  TempDir dir;
  HelpReader r;
  bool indexed;
  explicit Reader(const std::string& content) {
    EXPECT_EQ(r.open(dir.write("h.hlp", content)), 0);
    // Kept rather than asserted, since refused content is an expected result in some tests.
    indexed = r.index();
  }
  // The lines of every screen of a page.
  std::vector<std::vector<std::string>> screens(int page) {
    // The layout gives the offset at which each screen starts, and lastScreen is inclusive: 0
    // still means one screen.
    PageLayout l = r.loadPage(page);
    std::vector<std::vector<std::string>> out;
    for (int s = 0; s <= l.lastScreen; ++s)
      out.push_back(r.readScreen(page, l.screenStart[s]).lines);
    return out;
  }
};

using Lines = std::vector<std::string>;
using Screens = std::vector<Lines>;

TEST(HelpReader, PagesAreNumberedByTheirOrder) {
  Reader h(helpFile({helpPage("Index", {"a", "b"}), helpPage("Second", {"c"})}));
  ASSERT_TRUE(h.indexed);
  EXPECT_EQ(h.r.lastPage(), 1);
  EXPECT_EQ(h.r.loadPage(0).title, "Index");
  EXPECT_EQ(h.r.loadPage(1).title, "Second");
  EXPECT_EQ(h.screens(0), (Screens{{"a", "b"}}));
  EXPECT_EQ(h.screens(1), (Screens{{"c"}}));
}

// Files outside the limits: whether help is available, the last page, and
// the screens of one page.
struct Malformed {
  const char* name;
  std::string content;
  bool available;
  int lastPage;
  int page;
  Screens screens;
};

std::string longLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "L\n";
  return s;
}

// A form feed counts only at the start of a line, and the last one merely closes the page before
// it. Two of them therefore give one page, with lastPage 0, and a single one gives no help at all.
// Text after the closing page line belongs to no page.
std::vector<Malformed> malformedCases() {
  // Sixty pages against 36 page keys (0 to 9, A to Z): the last page that can be reached is 35.
  std::string sixty;
  for (int p = 0; p < 60; ++p)
    sixty += helpPage("P" + std::to_string(p), {"p" + std::to_string(p)});
  std::string crlf = "\f#0 Index\r\none\r\ntwo\r\n\f#1 End\r\n";
  // The line is read in chunks of 80 and 73 characters of each are shown: the 7 b's and the last 7
  // c's drop out, and "ddd" becomes a third line.
  std::string longLine = "\f#0 Index\n" + std::string(73, 'a') + std::string(7, 'b') +
                         std::string(80, 'c') + "ddd\n\f";
  // The fields are name, text, available, last page, page to read and its screens. 500 lines would
  // fill 25 screens of 20, of which 20 are kept. In TildeAndMarks the tilde becomes F7h, and both
  // marks show as a blank while the first also ends its screen, hence two screens of one line.
  return {
      {"Empty", "", false, -1, 0, {}},
      {"NoFormFeed", "just text\nmore text\n", false, -1, 0, {}},
      {"OneFormFeed", "\f#0 Index\ntext\n", false, -1, 0, {}},
      {"TwoFormFeeds", "\f#0 Index\ntext\n\f", true, 0, 0, {{"text"}}},
      {"MoreThanFiftyFormFeeds", sixty + "\f\n", true, 35, 35, {{"p35"}}},
      {"PageOfMoreThanTwentyScreens", "\f#0 Index\n" + longLines(500) + "\f\n", true, 0, 0,
       Screens(20, Lines(20, "L"))},
      {"PageWithoutTextLines", "\f#0 Index\n\f#1 Empty\n\f#2 End\n", true, 1, 0, {{}}},
      {"CrLfLineEnds", crlf, true, 0, 0, {{"one", "two"}}},
      {"LastLineWithoutLineEnd", "\f#0 Index\none\ntwo\n\f#1 End", true, 0, 0, {{"one", "two"}}},
      {"TextEndsWithoutLineEnd", "\f#0 Index\none\n\f#1 End\nlast", true, 0, 0, {{"one"}}},
      {"LongLinesAreSeveralChunks",
       longLine,
       true,
       0,
       0,
       {{std::string(73, 'a'), std::string(73, 'c'), "ddd"}}},
      {"FormFeedInsideALineIsText", "\f#0 Index\nab\fcd\n\f", true, 0, 0, {{"ab\fcd"}}},
      {"ShortPageLine", "\f\nline\n\f\n", true, 0, 0, {{"line"}}},
      {"TildeAndMarks",
       "\f#0 Index\na~b\x14\nc\xFA\n\f",
       true,
       0,
       0,
       {{"a\xF7"
         "b "},
        {"c "}}},
  };
}

class HelpReaderMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(HelpReaderMalformed, WorksForWhatFitsOrRefuses) {
  const Malformed& m = GetParam();
  Reader h(m.content);
  EXPECT_EQ(h.indexed, m.available);
  EXPECT_EQ(h.r.lastPage(), m.lastPage);
  // A refused file has no page to load.
  if (!m.available) return;
  EXPECT_LE(h.r.marks().size(), static_cast<size_t>(HELP_PAGE_MARKS));
  EXPECT_EQ(h.screens(m.page), m.screens);
}

INSTANTIATE_TEST_SUITE_P(Files, HelpReaderMalformed, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelpReader, EmptyPageHasOneScreenOfNoLines) {
  Reader h("\f#0 Index\n\f#1 End\n");
  PageLayout l = h.r.loadPage(0);
  EXPECT_EQ(l.lastScreen, 0);
  EXPECT_EQ(l.mostLines, 0);
}

// The viewer over the same files: refused ones leave help off; the others
// show every page key's page without a crash, in a frame that fits the
// screen, and put the screen back.
class ViewerMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ViewerMalformed, ShowsWhatFits) {
  HelpRig t;
  // Queued before the file is opened, because the message waits for a key during the opening.
  if (!GetParam().available) t.host.type("<Ret>");  // for the message
  t.open(GetParam().content);
  EXPECT_EQ(screen::helpAvailable(), GetParam().available);
  screen::setHelpContext(0);
  t.host.type("<End><PgDn>123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<End><Home><F1><Esc>");
  int tallest = 0;
  // The frame's height is sampled at each key, as the frame is gone once the viewer returns.
  t.host.onReadKey = [&] { tallest = std::max<int>(tallest, state().frame.rows); };
  auto before = t.host.screen().cells;
  showHelp();
  EXPECT_TRUE(t.host.screen().cells == before);
  EXPECT_LE(tallest, 20);
  if (GetParam().available) {
    // A key left over would mean that the viewer ended before the closing Esc.
    EXPECT_EQ(t.host.keysLeft(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ViewerMalformed, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerMalformed, PageOfMoreThanTwentyScreensCountsTwenty) {
  HelpRig t;
  t.open("\f#0 Index\n" + longLines(500) + "\f\n");
  std::string counter;
  // Row 23 is the bottom border of a frame of 20 text rows whose top is row 2.
  t.host.onReadKey = [&] { counter = t.text(23, 63, 76); };
  screen::setHelpContext(0);
  t.host.type("<End><Esc>");
  showHelp();
  EXPECT_EQ(counter, "\xB5 MORE 20/20 \xC6");
}

TEST(ViewerMalformed, EmptyPageShowsOneBlankRow) {
  HelpRig t;
  t.open("\f#0 Index\n\f#1 End\n");
  std::string row;
  uint8_t bar = 0;
  // One row puts the frame's top at (20 - 1) / 2 + 2 = 11, so the text row is 12. The reader
  // counts no lines for this page, yet the viewer still draws a row.
  t.host.onReadKey = [&] {
    row = t.text(12, 2, 78);
    bar = t.ch(78, 12);
  };
  screen::setHelpContext(0);
  t.host.type("<Esc>");
  showHelp();
  EXPECT_EQ(row, "\xB3" + std::string(75, ' ') + "\x04");
  EXPECT_EQ(bar, 0x04) << "a bar of one row is a diamond";
}

TEST(ViewerMalformed, BinaryFilesDoNotCrash) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 8; ++round) {
    HelpRig t;
    std::string bytes(20000, 0);
    for (char& c : bytes) {
      // Form feeds, line ends and tildes are each made about one byte in 64, far more often than
      // by chance, so that pages and screens really form.
      unsigned v = rng() % 64;
      c = v == 0 ? '\f' : v == 1 ? '\n' : v == 2 ? '\r' : v == 3 ? '~' : static_cast<char>(rng());
    }
    // A key for the message when the file is refused.
    if (!Reader(bytes).indexed) t.host.type("<Ret>");
    // The same bytes were indexed by a plain reader just before, which tells whether the message,
    // and so its key, is to be expected.
    t.open(bytes);
    screen::setHelpContext(0);
    t.host.type("<End><PgDn>13579BDFHJLNPRTVXZ<Up><Home><F1><Esc>");
    auto before = t.host.screen().cells;
    showHelp();
    EXPECT_TRUE(t.host.screen().cells == before) << round;
    if (screen::helpAvailable()) {
      EXPECT_EQ(t.host.keysLeft(), 0u) << round;
    }
  }
}

}  // namespace
}  // namespace tavo::help
