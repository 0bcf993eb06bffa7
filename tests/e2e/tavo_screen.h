// What the end-to-end tests and the benchmarks know of the program's main
// screen: where the banner, the bar items, the logo and the hints stand, and
// the waits that make sending keys safe.
#pragma once

#include <string>
#include <string_view>

#include "e2e/harness.h"

namespace tavo::e2e {

inline constexpr std::string_view BANNER = "╡ TAVO-REX Management Utility Program ╞";
inline constexpr int BANNER_COLUMN = 3;
inline constexpr std::string_view TITLE_LINE = "╡ TAVO-REX Version ";
// The main bar's key hints (the "F1-Help" part is left out while no help
// file is found, so only the rest is looked for).
inline constexpr std::string_view MAIN_HINTS = "ESC►eXit│◄┘/[char]►Select│←→ Home End│";
// The blank in "Function Menu" is a hard space, FFh, drawn as U+00A0.
inline constexpr std::string_view PULLDOWN_HINTS =
    "ESC►Function\u00A0Menu│[UVEPX]←→►Function│◄┘/[char]►Select│↑↓ Home End│";
inline constexpr std::string_view RETURN_TO_DOS = " Return to DOS";
inline constexpr int EXIT_MENU_COLUMN = 57;
inline constexpr int EXIT_MENU_ROW = 4;

inline constexpr int BAR_ROW = 2;
inline constexpr int BAR_ITEMS = 5;
inline constexpr int BAR_ITEM_WIDTH = 14;
inline constexpr int ITEM_SETUP = 1;
inline constexpr int ITEM_EXIT = 5;
// The first column of a bar item (1 to 5).
constexpr int barItemColumn(int item) { return 3 + (item - 1) * 15; }
// The columns of the hot letters U and X.
inline constexpr int HOT_U_COLUMN = 10;
inline constexpr int HOT_X_COLUMN = 69;
// The bar items' texts with no file selected: View, Edit and Print have no
// hot letter and show it in lower case.
inline constexpr std::string_view BAR_TEXTS_NO_FILE[BAR_ITEMS] = {
    "    setUp     ", "     view     ", "     edit     ", "    print     ", "     eXit     "};

inline constexpr int LOGO_FIRST_ROW = 18;
inline constexpr int LOGO_LAST_ROW = 23;
// The right end of each logo row (columns 52-76), which the animation
// reaches last.
inline constexpr int LOGO_TAIL_COLUMN = 52;
inline constexpr std::string_view LOGO_TAILS[6] = {
    "████▄░░░█████░░░█░░░█░░░░", "█░░░█░░░█░░░░░░░▀▄░▄▀░░░░", "████▀░░░████░░░░░▄█▄░░░░░",
    "█░░▀▄░░░█░░░░░░░▄▀░▀▄░░░░", "█░░░█░░░█████░░░█░░░█░░░░", "░░░░░░░░░░░░░░░░░░░░░░░░░"};

inline constexpr std::string_view SMALL_NOTICE = "needs a terminal of at least 80x24";

// True when the main screen stands complete: banner, bar, logo, title line
// and key hints. With top and left, the picture's row r stands on the
// terminal's row r + top and its column c on c + left (a centred picture;
// top -1 in a terminal of 24 rows, which shows no banner row).
bool mainScreenShown(const VirtualScreen& t, int top = 0, int left = 0);
bool waitForMainScreen(Terminal& t, int top = 0, int left = 0);

// The bar item drawn in a style of its own (the highlighted one), or 0 when
// there is no single such item.
int highlightedItem(const VirtualScreen& t);
bool waitForHighlight(Terminal& t, int item);
// True when every cell of the item has the style of its first cell.
bool itemUniform(const VirtualScreen& t, int item);

bool exitMenuShown(const VirtualScreen& t);

// True when some row holds `text`.
bool rowShows(const VirtualScreen& t, std::string_view text);
// The screen for a failure message, with what the program wrote since it
// was last read.
std::string fresh(Terminal& t);
// From the main bar into "Edit the file", the cursor on the file's first
// byte; false with `why` set when a screen did not come within `patience`.
bool intoEdit(Terminal& t, Millis patience, std::string& why);
// Out of Edit (F10) and out of the program (eXit, Return); false with
// `why` set when a screen or the end did not come.
bool leave(Terminal& t, Millis patience, std::string& why);

// The program drops keys typed ahead of a menu, then animates the logo
// while it polls for a key. Waits for the logo to change after the current
// picture, which shows that the dropping is done and a key sent now is read.
bool waitUntilPolling(Terminal& t);

}  // namespace tavo::e2e
