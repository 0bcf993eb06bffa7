/*
 * Drives the one-line field editor with scripted keys and checks its return code, the caller's
 * buffer, the painted cells and the cursor. A hook that runs as each key is read records the
 * screen in the middle of an edit, and the checks after editField() returns cover what is left
 * behind. Most single edits go through runEdit(), while tests that need their own hook or buffer
 * call editField() directly. The hook has to be set before the edit starts, because the editor
 * does not return until an ending key arrives.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "support/rigs.h"

namespace tavo::screen {
namespace {

using test::ScreenRig;

// The GoTo offset field: column 3, row 4, seven columns for seven characters.
constexpr EntryField GOTO_FIELD{3, 4, 7, 7, 0x0F, 0};
constexpr char F = '\xFA';  // the filler "·"

// What the screen showed while the editor waited for a key.
struct Seen {
  std::string row;  // the field's row, columns 1-80
  int column;
  int cursorRowAt;
  int shape;
};

struct Edit {
  int16_t result;
  std::string text;
  std::vector<Seen> seen;  // one per key read, the last one for the ending key
};

// Runs one edit of `entry` with the keys typed, in a buffer of exactly
// maxLength + 1 bytes so that the sanitizer sees any access past it.
Edit runEdit(ScreenRig& t, EntryField field, const std::string& entry, const std::string& keys) {
  // The buffer starts as zeros and the copy stops one byte short of its end, so a terminator is in
  // place whatever the length of entry.
  std::vector<char> buffer(static_cast<size_t>(field.maxLength) + 1, '\0');
  std::memcpy(buffer.data(), entry.data(), std::min(entry.size(), buffer.size() - 1));
  Edit e;
  // A row past 25 is read as row 25, which is where the editor places such a field.
  int row = std::min<int>(field.row, 25);
  // The hook runs before the key takes effect: seen[0] shows the untouched field and seen[n] the
  // result of the first n keys. It refers to locals of this function, so it is removed again
  // before they go out of scope.
  t.host.onReadKey = [&] {
    e.seen.push_back({t.text(row), cursorColumn(), cursorRow(), t.host.screen().cursorShape});
  };
  t.host.type(keys);
  e.result = editField(field, buffer.data());
  t.host.onReadKey = nullptr;
  e.text = std::string(buffer.data());
  // Keys left over mean that the editor returned before the intended ending key, so the remaining
  // results would belong to a shorter edit.
  EXPECT_EQ(t.host.keysLeft(), 0u) << keys << ": the edit ended early";
  return e;
}

TEST(FieldEditor, EntryShowsTextFillersAndUnderlineCursor) {
  ScreenRig t;
  t.clear('.', 0x07);
  char buffer[8] = "12";
  std::string during;
  t.host.type("<Ins><Ret>");
  // The cursor is parked away from the field so that the checks at the end can tell whether the
  // editor puts it back.
  moveCursor(40, 20);

  std::vector<Seen> seen;
  t.host.onReadKey = [&] {
    // Only the first read copies the buffer, and it takes all eight bytes so that the terminator
    // is checked along with the fillers.
    if (seen.empty()) during.assign(buffer, 8);
    seen.push_back({t.text(4), cursorColumn(), cursorRow(), t.host.screen().cursorShape});
  };
  EXPECT_EQ(editField(GOTO_FIELD, buffer), FIELD_ACCEPTED);

  ASSERT_EQ(seen.size(), 2u);
  // substr counts from 0, so this is columns 3 to 10: seven for the field and one dot beside it.
  EXPECT_EQ(seen[0].row.substr(2, 8), std::string("12") + std::string(5, F) + ".")
      << "maxLength equals the width: no \"+\"";
  EXPECT_EQ(seen[0].column, 3) << "the cursor starts on the 1";
  EXPECT_EQ(seen[0].cursorRowAt, 4);
  EXPECT_EQ(seen[0].shape, CURSOR_UNDERLINE);
  EXPECT_EQ(seen[1].shape, CURSOR_BLOCK) << "Ins gives the block cursor";
  EXPECT_EQ(during, std::string("12") + std::string(5, F) + '\0')
      << "the buffer holds fillers while the edit runs";

  EXPECT_EQ(std::string(buffer), "12");
  EXPECT_EQ(std::memcmp(buffer + 2, "\0\0\0\0\0\0", 6), 0) << "no filler is left in the buffer";
  EXPECT_EQ(t.text(4, 1, 11), "..12     ..");
  for (int c = 3; c <= 9; ++c) EXPECT_EQ(t.attr(c, 4), 0x0F) << c;
  EXPECT_EQ(t.attr(10, 4), 0x07);
  EXPECT_EQ(cursorColumn(), 40);
  EXPECT_EQ(cursorRow(), 20);
  EXPECT_EQ(t.host.screen().cursorShape, CURSOR_HIDDEN) << "the cursor is hidden afterwards";
}

TEST(FieldEditor, KeysInASevenColumnField) {
  struct Case {
    const char* entry;
    const char* keys;
    int16_t result;
    const char* text;
    int lastCursor;      // cursor column when the ending key was read
    const char* screen;  // columns 3-10 afterwards: the field and the cell after it
  };
  // Typing starts in overwrite mode. In a full field the last position is overwritten again and
  // again, so "abcdefgh" ends as "abcdefh" with the cursor still on column 9. Insert mode refuses
  // a character instead of pushing one out: "a" makes "123456" seven long and the "b" after it is
  // ignored. Right and End go no further than the first free position. Escape returns the text
  // from before the edit, while Up, Down and the function keys keep what was typed, F2 returning 2
  // and F10 returning 10.
  const Case cases[] = {
      {"12", "<Ret>", FIELD_ACCEPTED, "12", 3, "12     ."},
      {"12", "9<Ret>", FIELD_ACCEPTED, "92", 4, "92     ."},
      {"12", "<End>3<Ret>", FIELD_ACCEPTED, "123", 6, "123    ."},
      {"", "abcdefg<Ret>", FIELD_ACCEPTED, "abcdefg", 9, "abcdefg."},
      {"", "abcdefgh<Ret>", FIELD_ACCEPTED, "abcdefh", 9, "abcdefh."},
      {"1234567", "<End>x<Ret>", FIELD_ACCEPTED, "123456x", 9, "123456x."},
      {"123456", "<Ins>ab<Ret>", FIELD_ACCEPTED, "a123456", 4, "a123456."},
      {"1234567", "<Ins>x<Ret>", FIELD_ACCEPTED, "1234567", 3, "1234567."},
      {"123", "<Right><Ins>x<Ret>", FIELD_ACCEPTED, "1x23", 5, "1x23   ."},
      {"12", "<Ins><Ins>9<Ret>", FIELD_ACCEPTED, "92", 4, "92     ."},
      {"12345", "<C-End><Ins>abc<Ret>", FIELD_ACCEPTED, "abc", 6, "abc    ."},
      {"12345", "<C-Home><Ins>abc<Ret>", FIELD_ACCEPTED, "abc", 6, "abc    ."},
      {"12345", "<C-End><End><Right>9<Ret>", FIELD_ACCEPTED, "9", 4, "9      ."},
      {"12345", "<End><C-End><Ret>", FIELD_ACCEPTED, "", 3, "       ."},
      {"123", "<End><Home>9<Ret>", FIELD_ACCEPTED, "923", 4, "923    ."},
      {"12", "<Left>9<Ret>", FIELD_ACCEPTED, "92", 4, "92     ."},
      {"12", "<Right><Right><Right><Right>3<Ret>", FIELD_ACCEPTED, "123", 6, "123    ."},
      {"12", "<BS><Ret>", FIELD_ACCEPTED, "12", 3, "12     ."},
      {"12", "<End><Del><Ret>", FIELD_ACCEPTED, "12", 5, "12     ."},
      {"123", "<Right><BS><Ret>", FIELD_ACCEPTED, "23", 3, "23     ."},
      {"123", "<Right><Del><Ret>", FIELD_ACCEPTED, "13", 4, "13     ."},
      // End in a full field stops on the last position; Backspace there
      // takes the sixth character, Del the seventh.
      {"1234567", "<End><BS><Ret>", FIELD_ACCEPTED, "123457", 8, "123457 ."},
      {"1234567", "<End><Del><Ret>", FIELD_ACCEPTED, "123456", 9, "123456 ."},
      {"123", "<Right><C-Ins><Ret>", FIELD_ACCEPTED, "1223", 5, "1223   ."},
      // Ctrl+Ins on a free position switches to insert mode only.
      {"12", "<End><C-Ins>x<Left>y<Ret>", FIELD_ACCEPTED, "12yx", 6, "12yx   ."},
      {"12", "<PgUp><PgDn><Tab><x:01><x:00><scan:99>9<Ret>", FIELD_ACCEPTED, "92", 4, "92     ."},
      {"12345", "<C-End>9<Esc>", FIELD_ESCAPED, "12345", 4, "12345  ."},
      {"12", "5<F2>", 2, "52", 4, "52     ."},
      {"12", "<F10>", 10, "12", 3, "12     ."},
      {"12", "<End>3<Up>", FIELD_UP, "123", 6, "123    ."},
      {"12", "<Del><Down>", FIELD_DOWN, "2", 3, "2      ."},
  };
  for (const Case& c : cases) {
    ScreenRig t;
    t.clear('.', 0x07);
    Edit e = runEdit(t, GOTO_FIELD, c.entry, c.keys);
    SCOPED_TRACE(std::string(c.entry) + " + " + c.keys);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.text, c.text);
    ASSERT_FALSE(e.seen.empty());
    EXPECT_EQ(e.seen.back().column, c.lastCursor);
    EXPECT_EQ(t.text(4, 3, 10), c.screen);
    // Columns 1-2 and 11-80 make 72 cells, and together with c.screen they cover the whole row.
    EXPECT_EQ(t.text(4, 1, 2) + t.text(4, 11, 80), std::string(72, '.'));
    for (const Seen& s : e.seen) {
      EXPECT_GE(s.column, 3);
      EXPECT_LE(s.column, 9) << "the cursor stays inside the field";
    }
  }
}

TEST(FieldEditor, HelpMidEditKeepsTextAndCursor) {
  ScreenRig t;
  t.clear('.', 0x07);
  int helps = 0;
  std::string helpRow;
  int helpColumn = 0;
  // The hook reads the field before it disturbs the cursor, so it records what help finds on
  // opening. The editor must then undo the disturbance by itself.
  setHelpHook([&] {
    ++helps;
    helpRow = t.text(4, 3, 9);
    helpColumn = cursorColumn();
    // As the help viewer's windows leave it: hidden, elsewhere.
    moveCursor(1, 25);
    setCursorShape(CURSOR_HIDDEN);
  });
  // The 3 overwrites the 1 and moves to column 4, F1 leaves text and cursor alone, and the 4 then
  // overwrites the 2, giving "34". The four reads are 3, F1, 4 and Enter, so seen[1] and seen[2]
  // lie on either side of the help call.
  Edit e = runEdit(t, GOTO_FIELD, "12", "3<F1>4<Ret>");
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(helpRow, std::string("32") + std::string(5, F));
  EXPECT_EQ(helpColumn, 4);
  ASSERT_EQ(e.seen.size(), 4u) << "the key reader reads F1 past";
  EXPECT_EQ(e.seen[2].row, e.seen[1].row);
  // The cursor is back in the field, shown, as the next key is waited for.
  EXPECT_EQ(e.seen[2].column, 4);
  EXPECT_EQ(e.seen[2].cursorRowAt, 4);
  EXPECT_EQ(e.seen[2].shape, CURSOR_UNDERLINE);
  EXPECT_EQ(e.result, FIELD_ACCEPTED);
  EXPECT_EQ(e.text, "34");
}

TEST(FieldEditor, LongTextScrollsAndMarkerIsPutBack) {
  // Five columns for twelve characters: "+" marks column 15.
  const EntryField field{10, 5, 5, 12, 0x70, 0};
  struct Case {
    const char* keys;
    int16_t result;
    const char* text;
    std::vector<std::string> views;  // columns 10-15 at each key read
    std::vector<int> cursors;
    const char* after;  // columns 9-16 afterwards
  };
  const std::string fill(1, F);
  // The view scrolls just far enough to keep the cursor inside five columns. End on ten characters
  // goes to the free eleventh position, so the view holds the seventh to eleventh, "ghij" and a
  // filler, with the cursor on column 14. Left moves within that view, and Home scrolls back to
  // the start. Accepting leaves the scrolled view on the screen with its fillers blanked, while
  // Escape shows the old text from its beginning.
  const Case cases[] = {
      {"<End><Left><Home><Ret>",
       FIELD_ACCEPTED,
       "abcdefghij",
       {"abcde+", "ghij" + fill + "+", "ghij" + fill + "+", "abcde+"},
       {10, 14, 13, 10},
       ".abcde.."},
      {"<End><Ret>",
       FIELD_ACCEPTED,
       "abcdefghij",
       {"abcde+", "ghij" + fill + "+"},
       {10, 14},
       ".ghij .."},
      // Overwrite to the last position: the cursor stops on the twelfth.
      {"<End>klmn<Ret>",
       FIELD_ACCEPTED,
       "abcdefghijkn",
       {"abcde+", "ghij" + fill + "+", "hijk" + fill + "+", "hijkl+", "hijkm+", "hijkn+"},
       {10, 14, 14, 14, 14, 14},
       ".hijkn.."},
      {"<End>xy<Esc>",
       FIELD_ESCAPED,
       "abcdefghij",
       {"abcde+", "ghij" + fill + "+", "hijx" + fill + "+", "hijxy+"},
       {10, 14, 14, 14},
       ".abcde.."},
      {"<End><C-End><Ret>",
       FIELD_ACCEPTED,
       "",
       {"abcde+", "ghij" + fill + "+", std::string(5, F) + "+"},
       {10, 14, 10},
       ".     .."},
  };
  for (const Case& c : cases) {
    ScreenRig t;
    t.clear('.', 0x07);
    Edit e = runEdit(t, field, "abcdefghij", c.keys);
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.text, c.text);
    std::vector<std::string> views;
    std::vector<int> cursors;
    for (const Seen& s : e.seen) {
      // Six columns are taken, the five of the field and the marker cell after them.
      views.push_back(s.row.substr(9, 6));
      cursors.push_back(s.column);
    }
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(cursors, c.cursors);
    EXPECT_EQ(t.text(5, 9, 16), c.after);
    EXPECT_EQ(t.attr(15, 5), 0x07) << "the marker cell is put back";
    EXPECT_EQ(t.attr(14, 5), 0x70);
  }
}

TEST(FieldEditor, KeepPutsTheWholeFieldBack) {
  // Accepting, escaping and leaving by a function key must each restore the covered cells, even
  // after the text was erased or changed.
  for (const char* keys : {"<C-End>xyz<Ret>", "abc<Esc>", "<Ins>12345678<F5>"}) {
    ScreenRig t;
    // On a monochrome display putAttr changes 0x1E, so a restore that went through it would leave
    // a different attribute. The assertion guards that assumption.
    setDisplayType(DISPLAY_MONO);
    ASSERT_NE(monoAttr(0x1E), 0x1E) << "a restore through putAttr would show";
    for (int c = 1; c <= 80; ++c) {
      // Cells are written directly to keep 0x1E as it is. The index is zero-based, so 9 * 80
      // begins row 10. Neighbouring letters differ, which makes a restore shifted by one column
      // visible.
      t.host.screen().cells[9 * 80 + c - 1] = {static_cast<uint8_t>('A' + c % 26), 0x1E};
    }
    const std::string before = t.text(10);
    Edit e = runEdit(t, EntryField{20, 10, 7, 7, 0x0F, 1}, "old", keys);
    SCOPED_TRACE(keys);
    EXPECT_EQ(e.seen.front().row.substr(19, 7), std::string("old") + std::string(4, F));
    EXPECT_EQ(t.text(10), before);
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(t.attr(c, 10), 0x1E) << c;
  }
}

TEST(FieldEditor, PleaseWaitOffDuringTheEditAndBackAfter) {
  ScreenRig t;
  // Without help the F1 entry is left out of the hint line, and the text expected during the edit
  // starts with it.
  setHelpAvailable(true);
  setPleaseWait(-1);
  showKeyHints(HINT_FIELD);
  std::vector<int16_t> flags;
  std::string hintDuring;
  t.host.onReadKey = [&] {
    flags.push_back(pleaseWait());
    hintDuring = t.text(HINT_ROW, 1, 8);
  };
  char buffer[8] = "1";
  t.host.type("2<Ret>");
  EXPECT_EQ(editField(GOTO_FIELD, buffer), FIELD_ACCEPTED);
  // One flag is recorded for each of the two keys, so the notice has to be off from the first read
  // to the last.
  EXPECT_EQ(flags, (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(hintDuring, "F1\x10Help\xB3") << "the field's hints stay while keys are read";
  EXPECT_EQ(pleaseWait(), -1);
  EXPECT_EQ(t.text(HINT_ROW, 1, 15), "\x11!\x10Please\xFFWait\xB3");
}

TEST(FieldEditor, PlacementIsClampedToTheLine) {
  struct Case {
    EntryField field;
    int column;  // where the field starts
    int row;
    int visible;  // columns painted in the field's colour
    bool plus;
  };
  // Text ends at column 78 at the latest, which leaves 79 for the marker. A seven-column field at
  // 72 just fits, but at 73 only six columns remain and "+" appears. A width above maxLength is
  // cut to it, and a width of zero or less takes all columns up to 78, 69 of them from column 10.
  // Columns and rows outside the screen move to the nearest usable one, such as 90 to 78 and row
  // 40 to 25.
  const Case cases[] = {
      {{3, 4, 7, 7, 0x70, 0}, 3, 4, 7, false},     {{5, 6, 20, 7, 0x70, 0}, 5, 6, 7, false},
      {{72, 6, 7, 7, 0x70, 0}, 72, 6, 7, false},   {{73, 6, 7, 7, 0x70, 0}, 73, 6, 6, true},
      {{75, 6, 10, 20, 0x70, 0}, 75, 6, 4, true},  {{90, 6, 5, 7, 0x70, 0}, 78, 6, 1, true},
      {{-4, 6, 3, 7, 0x70, 0}, 1, 6, 3, true},     {{10, 40, 0, 100, 0x70, 0}, 10, 25, 69, true},
      {{10, 0, 0, 10, 0x70, 0}, 10, 1, 69, false}, {{10, 6, -5, 10, 0x70, 0}, 10, 6, 69, false},
  };
  for (const Case& c : cases) {
    ScreenRig t;
    t.clear('.', 0x07);
    SCOPED_TRACE(testing::Message() << c.field.column << "," << c.field.row << " w" << c.field.width
                                    << " m" << c.field.maxLength);
    std::vector<terminal::Cell> row;
    // Each key read appends 80 cells, so the two keys give 160. The checks use the first 80, taken
    // before End has acted.
    t.host.onReadKey = [&] {
      for (int col = 1; col <= 80; ++col) row.push_back(t.cell(col, c.row));
    };
    std::vector<char> buffer(static_cast<size_t>(c.field.maxLength) + 1, '\0');
    t.host.type("<End><Ret>");
    moveCursor(1, 1);
    editField(c.field, buffer.data());
    ASSERT_EQ(row.size(), 160u);
    for (int col = 1; col <= 80; ++col) {
      const terminal::Cell& cell = row[col - 1];
      bool inField = col >= c.column && col < c.column + c.visible;
      bool marker = col == c.column + c.visible && c.plus;
      if (inField) {
        EXPECT_EQ(cell.attr, 0x70) << col;
        // Fillers mark only positions that can hold text. With 69 columns and maxLength 10, the
        // first ten show fillers and the rest are blank.
        EXPECT_EQ(cell.ch, col - c.column < c.field.maxLength ? 0xFA : ' ') << col;
      } else if (marker) {
        EXPECT_EQ(cell, (terminal::Cell{'+', 0x70})) << col;
      } else {
        EXPECT_EQ(cell, (terminal::Cell{'.', 0x07})) << col;
      }
    }
    EXPECT_EQ(t.text(c.row, c.column, c.column + c.visible - 1), std::string(c.visible, ' '));
    // The cell after the field is a dot again, whether or not it carried the marker.
    EXPECT_EQ(t.ch(c.column + c.visible, c.row), '.');
  }
}

TEST(FieldEditor, NeverReachesPastTheBuffer) {
  ScreenRig t;
  // A text with no terminator within the field is cut to the maximum length.
  std::vector<char> buffer(8, 'Z');
  // The seven characters kept already fill the field, so both the inserted x and the copy asked
  // for by Ctrl+Ins are refused.
  t.host.type("<End><Ins>x<C-Ins><Ret>");
  EXPECT_EQ(editField(GOTO_FIELD, buffer.data()), FIELD_ACCEPTED);
  EXPECT_EQ(std::string(buffer.data()), "ZZZZZZZ");

  std::fill(buffer.begin(), buffer.end(), 'Y');
  // Escape has to bring back the text as it was cut on entry, seven characters with a terminator
  // in the eighth byte.
  t.host.type("<C-End>ab<Esc>");
  EXPECT_EQ(editField(GOTO_FIELD, buffer.data()), FIELD_ESCAPED);
  EXPECT_EQ(std::string(buffer.data()), "YYYYYYY");

  // No room at all: every key that edits is ignored.
  std::vector<char> one(1, 'Q');
  // With maxLength 0 the single byte can hold only the terminator, which replaces the Q. Both
  // typing modes are tried, since each could store a character.
  t.host.type("<Ins>c<C-Ins><BS><Del><End><Right><Ins>ab<Ret>");
  EXPECT_EQ(editField(EntryField{3, 4, 7, 0, 0x0F, 0}, one.data()), FIELD_ACCEPTED);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(t.ch(3, 4), ' ') << "nothing typed reaches the screen either";
}

}  // namespace
}  // namespace tavo::screen
