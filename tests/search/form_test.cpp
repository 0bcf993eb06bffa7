// The search set-up form: every key on both lines, on exact cells.
#include "search/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "screen/messages.h"
#include "search/search.h"
#include "search/search_rig.h"
#include "search/state.h"
#include "setup/options.h"
#include "terminal/headless_host.h"
#include "terminal/keys.h"

namespace tavo::search {
namespace {

using test::SearchFixture;

// With the cursor row at 10 the form's top is row 10: the search line is
// row 11 with its hex pairs on row 12, the replacement on rows 13 and 14.
constexpr int TOP = 10;
constexpr int SEARCH_ROW = TOP + 1;
constexpr int REPLACE_ROW = TOP + 3;

// Shots pile up through the fixture, one for each key read, so shots[n] is the screen just before
// key n of the script (from 0) took effect. That is how the tests look at the form in mid-edit.
struct Form : SearchFixture {
  SearchState& s = state();
  // Runs the form on the typed keys; the last shot is the screen as the
  // last key was read.
  void run(std::string_view keys, bool replaceMode = false) {
    // The whole script is queued before the form starts, as searchSetup returns only after a key
    // has closed it. Each script must therefore end with such a key; keys left over mean the form
    // closed too early.
    t.host.type(keys);
    searchSetup(SEARCH_FORM_ROW, replaceMode);
    EXPECT_EQ(t.host.keysLeft(), 0u);
  }
  // Needs at least one shot. run() does not empty shots, so a test that indexes from shots[0]
  // after a second run must call shots.clear() first.
  const test::Shot& last() const { return shots.back(); }
};

// Mind the argument order below: attr takes column then row, while text takes row, first column,
// last column. Rows and columns count from 1, with the key line on row 25.
TEST_F(Form, FrameItemsAndPlacesOfTheValues) {
  t.clear('.', 0x07);
  // A copy taken before the form opens. The dots make a covered cell that is not put back show up
  // in the memcmp.
  terminal::ScreenMemory before = t.host.screen();
  run("abc<F10>");
  const test::Shot& m = last();
  EXPECT_EQ(std::memcmp(t.host.screen().cells, before.cells, sizeof before.cells), 0)
      << "the form restores what it covered";
  // The frame spans columns 5 to 72. The text starts at column 27 and the hex pairs at column 12,
  // the figures used by the checks in the other tests.
  std::string expected =
      "╒═╡ Setup Search Text String ╞═════════════════════════════════════╕\n"
      "│ SEARCH FOR ASCII═══►abc                      CASE SENSITIVE═►Yes │\n"
      "│ HEX═►61 62 63                                                    │\n"
      "╘══════════════════════════════════════════════════════════════════╛\n";
  test::ScreenCells cells;
  // The shot was taken while the form was still open, so its memory is loaded into a second host
  // for rows() to render; the live screen has already been restored.
  cells.host.screen() = m.m;
  EXPECT_EQ(cells.rows(TOP, TOP + 3, 5, 72), expected) << cells.dump();
  EXPECT_EQ(m.attr(68, SEARCH_ROW), s.form.itemColor) << "Yes in the item colour";
  EXPECT_EQ(m.attr(27, SEARCH_ROW), s.form.barColor) << "the text in the bar colour";
  // 27 + 20 - 1 = 46 is the last column of the text field.
  EXPECT_EQ(m.attr(46, SEARCH_ROW), s.form.barColor) << "20 columns of it";
  EXPECT_EQ(m.attr(12, SEARCH_ROW + 1), s.form.barColor);
  // Twenty pairs with a blank between them take 20 * 3 - 1 = 59 columns, from 12 to 70.
  EXPECT_EQ(m.attr(70, SEARCH_ROW + 1), s.form.barColor) << "59 columns of hex pairs";
  // The "data Entry" class of the default scheme: 2Eh, its bar 0E2h.
  EXPECT_EQ(m.attr(68, SEARCH_ROW), 0x2E);
  EXPECT_EQ(m.attr(27, SEARCH_ROW), 0xE2);
  EXPECT_EQ(m.column, 30) << "the cursor after the last byte";
  EXPECT_EQ(m.row, SEARCH_ROW);
  // The literal is split because a hex escape swallows every hex digit after it: \x10 followed by
  // the C of Case, or \xB3 followed by F, would be read as one longer number.
  EXPECT_EQ(m.text(25, 1, 19),
            "F2\x10Hex/ASC\xB3"
            "F3\x10"
            "Case\xB3");
  EXPECT_EQ(searchString(), "abc");
  EXPECT_FALSE(s.form.isOpen);
}

TEST_F(Form, HexSideAddsAByteShownBlankOnTheAsciiLine) {
  run("abc<F2>0D<F10>");
  const test::Shot& m = last();
  EXPECT_EQ(m.text(SEARCH_ROW, 27, 31), "abc  ");
  EXPECT_EQ(m.text(SEARCH_ROW + 1, 12, 23), "61 62 63 0D ");
  // Four bytes are in, so the cursor is on pair index 4, and each pair takes three columns: 12 +
  // 12 = 24.
  EXPECT_EQ(m.column, 12 + 3 * 4) << "the hex cursor on the fifth pair";
  EXPECT_EQ(m.row, SEARCH_ROW + 1);
  EXPECT_EQ(searchString(), "abc\r");
}

TEST_F(Form, HexDigitsRefuseOtherKeysAndTakeEitherCase) {
  // 4 waits for its second digit, g is refused without losing it, and 1 completes 41h, an A. F2
  // goes back to the text side for x, and 6f in lower case gives 6Fh, an o.
  run("<F2>4g1<F2>x<F2>6f<F10>");
  EXPECT_EQ(searchString(), "Axo");
  EXPECT_EQ(t.host.beeps(), 1) << "g beeped";
  // The screen as g was read: 4 shown at the first digit's place.
  EXPECT_EQ(shots[2].text(SEARCH_ROW + 1, 12, 13), "4 ");
  EXPECT_EQ(shots[2].column, 13);
}

TEST_F(Form, HexSideStoresBackspaceAndEnterAndAsciiSideEsc) {
  // The first F2 enters the hex side, where Backspace and Enter are stored as 08h and 0Dh instead
  // of editing or closing. The second returns to the text side, where Esc is stored as 1Bh and
  // leaves the form open.
  run("<F2><BS><Ret><F2><Esc><F10>");
  EXPECT_EQ(searchString(), "\b\r\x1B");
  EXPECT_EQ(last().text(SEARCH_ROW + 1, 12, 19), "08 0D 1B");
}

TEST_F(Form, HexZeroCannotBeEntered) {
  run("<F2>00<F10>");
  EXPECT_EQ(searchString(), "");
}

TEST_F(Form, TwentyBytesAtMost) {
  // a to t fill the 20 places and the cursor stays on the last one, so u to z overwrite it in turn
  // and z remains.
  run("abcdefghijklmnopqrstuvwxyz<F10>");
  EXPECT_EQ(searchString(), "abcdefghijklmnopqrsz") << "bytes past 20 replace the 20th";
  shots.clear();
  // This run opens on the string the first one stored, so Z replaces the final z. Column 46 is 27
  // + 19.
  run("<End>Z<End><F10>");
  EXPECT_EQ(searchString(), "abcdefghijklmnopqrsZ");
  EXPECT_EQ(shots[0].column, 46) << "the cursor starts on the 20th byte";
  EXPECT_EQ(last().column, 46) << "End puts it there";
}

TEST_F(Form, CursorKeysInsertAndDelete) {
  struct Case {
    const char* keys;
    const char* result;
  };
  // Typing overwrites: after abcd the cursor is at 4, two Lefts bring it to 2, and X replaces c.
  // Ins only opens a blank and does not switch modes, so X then fills that blank. The last row
  // holds keys the form ignores without ending.
  const Case cases[] = {
      {"abcd<Home>X<F10>", "Xbcd"},
      {"abcd<Left><Left>X<F10>", "abXd"},
      {"abcd<Home><Right>X<F10>", "aXcd"},
      {"abcd<Home><End>X<F10>", "abcdX"},
      {"abcd<Right><Right>X<F10>", "abcdX"},
      {"abcd<Home><Ins>X<F10>", "Xabcd"},
      {"abcd<Home><Right><Ins><F10>", "a bcd"},
      {"abcd<Ins><F10>", "abcd"},
      {"abcd<Home><Del><F10>", "bcd"},
      {"abcd<Del><F10>", "abcd"},
      {"abcd<C-End>xy<F10>", "xy"},
      {"abcd<C-Home>z<F10>", "z"},
      {"<Left><Home><Del>q<F10>", "q"},
      {"ab<F4><F8><F9><PgUp><Up>c<F10>", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The form opens with the stored string, so without this each case would start from the result
    // of the one before.
    s.searchString.clear();
    run(c.keys);
    EXPECT_EQ(searchString(), c.result);
  }
}

TEST_F(Form, InsOnATwentyByteStringDoesNothing) {
  s.searchString = "abcdefghijklmnopqrst";
  run("<Home><Right><Ins><F10>");
  EXPECT_EQ(searchString(), "abcdefghijklmnopqrst");
}

TEST_F(Form, CaseSettingTogglesAndOutlivesTheForm) {
  run("<F3><F10>");
  // Three columns are checked so that the blank after No proves the s of Yes was wiped.
  EXPECT_EQ(last().text(SEARCH_ROW, 68, 70), "No ");
  EXPECT_EQ(last().attr(68, SEARCH_ROW), s.form.itemColor);
  EXPECT_FALSE(caseSensitive());
  shots.clear();
  run("<F10>");
  EXPECT_EQ(last().text(SEARCH_ROW, 68, 70), "No ");
  run("<F3><F10>");
  EXPECT_EQ(last().text(SEARCH_ROW, 68, 70), "Yes");
  EXPECT_TRUE(caseSensitive());
}

TEST_F(Form, CaseSettingStartsFromTheOptionAndIsSavedWithIt) {
  setup::parseOptionSwitches("/SN");
  run("<F10>");
  EXPECT_EQ(last().text(SEARCH_ROW, 68, 70), "No ");
  run("<F3><F10>");
  EXPECT_NE(setup::optionsFileText().find("/SY"), std::string::npos);
}

TEST_F(Form, FindAndCountNeedASearchString) {
  // The key after F5 and F6 answers the message box. It does not reach the line, since a lands in
  // the first column, 27.
  run("<F5><x:20><F6><x:20>a<F10>");
  EXPECT_EQ(showings(" Search String Undefined. "), 2);
  EXPECT_EQ(t.host.beeps(), 4) << "a beep before each message box, which beeps too";
  EXPECT_EQ(last().text(SEARCH_ROW, 27, 27), "a") << "the form stays";
}

TEST_F(Form, PlacedByTheCursorRow) {
  // Of these rows only 0 is moved, to 5; the others are used as they are, up to 19.
  const int rows[][2] = {{0, 5}, {1, 1}, {10, 10}, {19, 19}};
  for (const auto& r : rows) {
    EXPECT_EQ(formTop(r[0]), r[1]) << r[0];
  }
  t.host.type("<F10>");
  searchSetup(0);
  EXPECT_EQ(last().text(5, 5, 5), "\xD5") << "the frame's corner";
  EXPECT_EQ(last().row, 6);
}

// Adds nothing to Form but a suite name of its own; its tests pass true for replaceMode.
struct ReplaceForm : Form {};

TEST_F(ReplaceForm, SecondLineTakesTheReplacementAndF7ReplacesAll) {
  openFile("HELLO world, hello HELLO");
  s.searchString = "HELLO";
  // The first F7 opens the second line, filled here with the search text and the cursor at its
  // start. J overwrites H, the second F7 runs the replacement, and Enter answers the closing
  // message.
  run("<F7>J<F7><Ret>", true);
  // The form with its four items as J was read.
  const test::Shot& second = shots[1];
  EXPECT_EQ(second.text(REPLACE_ROW, 6, 32), " REPLACE WITH ASCII\xCD\x10HELLO ");
  EXPECT_EQ(second.text(REPLACE_ROW + 1, 6, 28), " HEX  48 45 4C 4C 4F   ");
  EXPECT_EQ(second.column, 27);
  EXPECT_EQ(second.row, REPLACE_ROW);
  EXPECT_EQ(second.text(25, 1, 27),
            "F2\x10Hex/ASCII\xB3"
            "F7\x10ReplaceAll\xB3");
  const test::Shot& third = shots[2];
  EXPECT_EQ(third.text(REPLACE_ROW, 27, 31), "JELLO");
  EXPECT_EQ(third.column, 28);
  // The lower-case hello stays because the search is case sensitive, which leaves two changes.
  EXPECT_EQ(content(), "JELLO world, hello JELLO");
  EXPECT_TRUE(last().shows(" Search and Replace Done - 2 changes "));
  EXPECT_EQ(searchString(), "HELLO");
  EXPECT_EQ(replacementString(), "JELLO");
  EXPECT_EQ(shots[0].text(25, 1, 24),
            "F2\x10Hex/ASC\xB3"
            "F7\x10SetReplace");
}

TEST_F(ReplaceForm, SecondLineOnlyOverwrites) {
  openFile("abc");
  s.searchString = "abc";
  // End goes to the last byte, not past it, so X and then Y both land on c, giving abY. Three
  // Lefts from index 2 stop at 0, where Q replaces a.
  run("<F7><End>XY<Ins><Del><Left><Left><Left>Q<F10>", true);
  EXPECT_EQ(last().text(REPLACE_ROW, 27, 30), "QbY ");
  EXPECT_EQ(t.host.beeps(), 2) << "Ins and Del beep";
  EXPECT_EQ(replacementString(), "") << "F10 keeps the replacement as it was";
  EXPECT_EQ(searchString(), "abc");
  EXPECT_EQ(content(), "abc");
}

TEST_F(ReplaceForm, CtrlEndBlanksTheLineAndATypedByteBringsTheRestBack) {
  openFile("abcabc");
  s.searchString = "abc";
  // Clearing only puts a zero in the first byte, which hides the rest. Z replaces that zero, so b
  // and c show again. shots[2] is the screen as Z was read.
  run("<F7><C-End>Z<F10>", true);
  EXPECT_EQ(shots[2].text(REPLACE_ROW, 27, 30), "    ") << "blank after Ctrl+End";
  EXPECT_EQ(last().text(REPLACE_ROW, 27, 30), "Zbc ");
  shots.clear();
  run("<F7><C-End><F7><Ret>", true);
  EXPECT_EQ(replacementString(), "");
  EXPECT_EQ(content(), "abcabc") << "an empty replacement writes nothing";
  EXPECT_TRUE(last().shows(" Search and Replace Done - 2 changes "));
}

TEST_F(ReplaceForm, F10OnTheSecondLineKeepsBothStrings) {
  s.searchString = "HELLO";
  s.replacement = "HALLO";
  // The typed bytes stay in the form's own line; F7 stores them as the replacement, while F10
  // drops them.
  run("<F7>XYZ<F10>", true);
  EXPECT_EQ(searchString(), "HELLO");
  EXPECT_EQ(replacementString(), "HALLO");
}

TEST_F(ReplaceForm, FindAndCountOnTheSecondLineOnlyBeep) {
  openFile("HELLO");
  s.searchString = "HELLO";
  run("<F7>J<F5><F6><F10>", true);
  EXPECT_EQ(t.host.beeps(), 2);
  EXPECT_EQ(searchString(), "HELLO");
  // The position stays at the start of the file, so neither key began a search.
  EXPECT_EQ(setup::fileState().position, 0);
}

TEST_F(ReplaceForm, F7NeedsASearchString) {
  run("<F7><x:20><F10>", true);
  EXPECT_EQ(showings(" Search String Undefined. "), 1);
}

TEST_F(Form, F7OutsideReplaceModeDoesNothing) {
  s.searchString = "ab";
  // The cursor starts after ab, so c is appended to the search string, which shows that F7 did not
  // move to another line.
  run("<F7>c<F10>");
  EXPECT_EQ(searchString(), "abc");
  // Compares the place of the replacement line before F7 and at the end, so nothing may have been
  // drawn there.
  EXPECT_EQ(last().text(REPLACE_ROW, 6, 12), shots.front().text(REPLACE_ROW, 6, 12));
}

TEST(FormKeys, EveryEntryIsFoundAndOtherKeysAreIgnored) {
  std::set<FormAction> bound;
  for (const FormKey& k : formKeymap()) {
    // Looking up each scan code again also catches one code listed twice with different actions,
    // as one of the two entries would then come back with the wrong action.
    const FormKey* found = findFormKey(k.scan);
    ASSERT_NE(found, nullptr) << k.scan;
    EXPECT_EQ(found->action, k.action) << k.scan;
    EXPECT_NE(k.action, FormAction::Type) << "typed bytes need no key of their own";
    bound.insert(k.action);
  }
  // Uses the value of Type as the count of the other actions, so Type must stay the last
  // enumerator and the values must run from 0 without gaps. The set counts Clear once although two
  // keys carry it.
  EXPECT_EQ(bound.size(), static_cast<size_t>(FormAction::Type)) << "every other action has a key";
  EXPECT_EQ(findFormKey(terminal::SCAN_F4), nullptr);
  EXPECT_EQ(findFormKey(terminal::SCAN_PGUP), nullptr);
  EXPECT_EQ(findFormKey(0), nullptr) << "a typed zero byte is ignored";
  EXPECT_EQ(findFormKey(terminal::SCAN_CTRL_HOME)->action, FormAction::Clear);
  EXPECT_EQ(findFormKey(terminal::SCAN_CTRL_END)->action, FormAction::Clear);
}

// A line from its bytes, which may hold a zero before the rest of a text.
LineText lineOf(std::string_view bytes, int cursor) {
  LineText l;
  // The bytes must fit the line's array, as nothing here checks their length; the longest text
  // passed in is SEARCH_KEY_LIMIT bytes.
  std::copy(bytes.begin(), bytes.end(), l.bytes.begin());
  l.cursor = cursor;
  return l;
}

TEST(FormLine, EditingStepsOnBothLines) {
  using namespace std::string_view_literals;
  // The table below holds views into full and fullZ, so both must outlive it.
  const std::string full(SEARCH_KEY_LIMIT, 'a');
  const std::string fullZ = full.substr(1) + "z";
  const LineKind search{};
  // The 3 is the length of the search string, which puts the last cursor place at index 2 however
  // short the replacement text is.
  const LineKind replacement{true, 3};
  struct Case {
    LineKind kind;
    std::string_view before;
    int cursor;
    FormAction action;
    uint8_t typed;
    std::string_view after;
    int cursorAfter;
    bool beep;
    const char* what;
  };
  // Rows with a zero byte need the sv suffix: a plain literal turned into a string_view would end
  // at the zero and lose the bytes after it.
  const Case cases[] = {
      {search, "abc", 3, FormAction::Home, 0, "abc", 0, false, "Home"},
      {search, "abc", 0, FormAction::Left, 0, "abc", 0, false, "Left stops at the start"},
      {search, "abc", 2, FormAction::Left, 0, "abc", 1, false, "Left"},
      {search, "abc", 1, FormAction::Right, 0, "abc", 2, false, "Right"},
      {search, "abc", 3, FormAction::Right, 0, "abc", 3, false, "Right stops after the text"},
      {search, full, 19, FormAction::Right, 0, full, 19, false, "Right stops on byte 20"},
      {search, "abc", 0, FormAction::End, 0, "abc", 3, false, "End: after the text"},
      {search, full, 0, FormAction::End, 0, full, 19, false, "End of 20 bytes: on the last"},
      {search, "abc", 1, FormAction::Insert, 0, "a bc", 1, false, "Ins opens a blank"},
      {search, "abc", 3, FormAction::Insert, 0, "abc", 3, false, "Ins after the text"},
      {search, full, 0, FormAction::Insert, 0, full, 0, false, "Ins on 20 bytes"},
      {search, "abc", 1, FormAction::Delete, 0, "ac", 1, false, "Del"},
      {search, "abc", 3, FormAction::Delete, 0, "abc", 3, false, "Del after the text"},
      {search, "abc", 2, FormAction::Clear, 0, "\0bc"sv, 0, false, "Clear ends the text at 0"},
      {search, "abc", 3, FormAction::Type, 'd', "abcd", 4, false, "a byte after the text"},
      {search, "abc", 1, FormAction::Type, 'X', "aXc", 2, false, "a byte overwrites"},
      {search, full, 19, FormAction::Type, 'z', fullZ, 19, false, "byte 20 keeps the cursor"},
      {search, "abc", 0, FormAction::Find, 0, "abc", 0, false, "no editing action"},
      {replacement, "xyz", 0, FormAction::Type, 'A', "Ayz", 1, false, "replacement overwrites"},
      {replacement, "xyz", 2, FormAction::Type, 'C', "xyC", 2, false, "its last byte"},
      {replacement, "\0yz"sv, 0, FormAction::Type, 'q', "qyz", 1, false, "the rest comes back"},
      {replacement, "xyz", 0, FormAction::End, 0, "xyz", 2, false, "End: the search length"},
      {replacement, "x", 0, FormAction::End, 0, "x", 2, false, "End past a shorter text"},
      {replacement, "xyz", 2, FormAction::Right, 0, "xyz", 2, false, "Right stops there"},
      {replacement, "xyz", 1, FormAction::Insert, 0, "xyz", 1, true, "no Ins"},
      {replacement, "xyz", 1, FormAction::Delete, 0, "xyz", 1, true, "no Del"},
  };
  for (const Case& c : cases) {
    // editLine hands back the changed line along with the beep flag, so a refused key can be
    // checked for both: the same line and a beep.
    const LineEdit got = editLine(lineOf(c.before, c.cursor), c.kind, c.action, c.typed);
    EXPECT_EQ(got.line, lineOf(c.after, c.cursorAfter)) << c.what;
    EXPECT_EQ(got.line.cursor, c.cursorAfter) << c.what;
    EXPECT_EQ(got.beep, c.beep) << c.what;
  }
}

}  // namespace
}  // namespace tavo::search
