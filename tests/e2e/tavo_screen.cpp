/*
 * Recognises the program's states from the characters and colours on the emulated screen, and
 * drives it from the main bar into Edit and out again. The predicates judge the screen as it
 * stands at one moment; the wait functions pass them to the terminal's waitFor to be tried until
 * they hold. The two key-sending routines go on only once the expected screen has appeared, and on
 * failure put the step that failed and a screen dump in `why`.
 */
#include "e2e/tavo_screen.h"

namespace tavo::e2e {

namespace {

// The logo rows as text and styles, to see when the animation moves on.
std::string logoSnapshot(const VirtualScreen& t) {
  std::string s;
  for (int row = LOGO_FIRST_ROW; row <= LOGO_LAST_ROW; ++row) {
    for (int column = 1; column <= 80; ++column) {
      s += t.cellText(column, row);
      // Colours count too, so a step that recolours a glyph without changing it still alters the
      // snapshot.
      s += t.cellColours(column, row).describe();
    }
  }
  return s;
}

}  // namespace

bool mainScreenShown(const VirtualScreen& t, int top, int left) {
  // Rows count from 1: with `top` at -1 the banner would be on row 0, so it is not looked for,
  // while the rest still is.
  if (1 + top >= 1 && !t.textAt(1 + top, BANNER_COLUMN + left, BANNER)) return false;
  for (int item = 1; item <= BAR_ITEMS; ++item) {
    if (!t.textAt(BAR_ROW + top, barItemColumn(item) + left, BAR_TEXTS_NO_FILE[item - 1]))
      return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (!t.textAt(LOGO_FIRST_ROW + i + top, LOGO_TAIL_COLUMN + left, LOGO_TAILS[i])) return false;
  }
  return t.textAt(24 + top, 2 + left, TITLE_LINE) &&
         t.rowText(25 + top).find(MAIN_HINTS) != std::string::npos;
}

bool waitForMainScreen(Terminal& t, int top, int left) {
  return t.waitFor([&] { return mainScreenShown(t, top, left); });
}

int highlightedItem(const VirtualScreen& t) {
  CellStyle styles[BAR_ITEMS];
  for (int i = 0; i < BAR_ITEMS; ++i) styles[i] = t.cellColours(barItemColumn(i + 1), BAR_ROW);
  for (int i = 0; i < BAR_ITEMS; ++i) {
    int same = 0;
    for (int j = 0; j < BAR_ITEMS; ++j) same += styles[j] == styles[i] ? 1 : 0;
    // With styles A B A A A, item 1 has four equals and is passed over; item 2 has only itself, so
    // 2 is returned. A B A A C gives 0, as does a bar all in one style.
    if (same != 1) continue;
    // The one odd item; the other four must agree among themselves.
    const CellStyle& other = styles[i == 0 ? 1 : 0];
    for (int j = 0; j < BAR_ITEMS; ++j) {
      if (j != i && !(styles[j] == other)) return 0;
    }
    return i + 1;
  }
  return 0;
}

bool waitForHighlight(Terminal& t, int item) {
  return t.waitFor([&] { return highlightedItem(t) == item; });
}

bool itemUniform(const VirtualScreen& t, int item) {
  int first = barItemColumn(item);
  CellStyle style = t.cellColours(first, BAR_ROW);
  for (int column = first + 1; column < first + BAR_ITEM_WIDTH; ++column) {
    if (!(t.cellColours(column, BAR_ROW) == style)) return false;
  }
  return true;
}

bool exitMenuShown(const VirtualScreen& t) {
  return t.textAt(EXIT_MENU_ROW, EXIT_MENU_COLUMN, RETURN_TO_DOS) &&
         t.rowText(25).find(PULLDOWN_HINTS) != std::string::npos;
}

bool waitUntilPolling(Terminal& t) {
  // Taken on entry, so only a change after the call counts; with the logo standing still the wait
  // fails.
  std::string before = logoSnapshot(t);
  return t.waitFor([&] { return logoSnapshot(t) != before; });
}

bool rowShows(const VirtualScreen& t, std::string_view text) {
  for (int r = 1; r <= t.rows(); ++r) {
    if (t.rowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string fresh(Terminal& t) {
  // Lets output still on its way reach the screen before it is dumped.
  t.pumpFor(Millis(300));
  return t.dump();
}

bool intoEdit(Terminal& t, Millis patience, std::string& why) {
  // `patience` bounds only this first wait; the later ones use the default time.
  if (!t.waitFor([&] { return rowShows(t, "setUp") && rowShows(t, "Edit"); }, patience)) {
    why = "the main bar\n" + fresh(t);
    return false;
  }
  t.send("e");
  if (!t.waitForText(5, 34, " Edit the file")) {
    why = "the Edit menu\n" + fresh(t);
    return false;
  }
  t.send("e");
  if (!t.waitForText(4, 3, "      0 \xE2\x94\x82")) {
    why = "the Edit command\n" + fresh(t);
    return false;
  }
  return true;
}

bool leave(Terminal& t, Millis patience, std::string& why) {
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
  if (!t.waitFor([&] { return rowShows(t, "setUp"); }, patience)) {
    why = "the bar after Edit\n" + fresh(t);
    return false;
  }
  t.send("x");
  if (!t.waitFor([&] { return exitMenuShown(t); })) {
    why = "the eXit menu\n" + fresh(t);
    return false;
  }
  t.send("\r");
  // An exit status other than 0 fails as well.
  if (t.waitExit(patience) != 0) {
    why = "the end\n" + fresh(t);
    return false;
  }
  return true;
}

}  // namespace tavo::e2e
