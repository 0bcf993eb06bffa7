#include "shell/logo.h"

#include "screen/screen.h"
#include "setup/session.h"
#include "shell/state.h"
#include "terminal/host.h"

namespace tavo::shell {

namespace {

// The program's name in block letters beside a small figure whose arm is
// the cell at column 6, row 19; every line ends with a hard space. The
// lines start at column 3, which is blank in every row: the animation
// scans from column 4, and a block left of it would never dissolve.
//  ▄▄    ░░░█████░░░░▄█▄░░░░█░░░█░░░▄███▄░░░░░░░░░░████▄░░░█████░░░█░░░█░░░░
//  ██    ░░░░░█░░░░░█▀░▀█░░░█░░░█░░░█░░░█░░░░░░░░░░█░░░█░░░█░░░░░░░▀▄░▄▀░░░░
//  ██    ░░░░░█░░░░░█▄▄▄█░░░█░░░█░░░█░░░█░░░▄▄▄▄░░░████▀░░░████░░░░░▄█▄░░░░░
//  ██    ░░░░░█░░░░░█░░░█░░░▀▄░▄▀░░░█░░░█░░░░░░░░░░█░░▀▄░░░█░░░░░░░▄▀░▀▄░░░░
//  █ █   ░░░░░█░░░░░█░░░█░░░░▀█▀░░░░▀███▀░░░░░░░░░░█░░░█░░░█████░░░█░░░█░░░░
//  ▀▀▀▀  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
constexpr std::string_view LOGO_ITEMS =
    " \xDC\xDC    "
    "\xB0\xB0\xB0\xDB\xDB\xDB\xDB\xDB\xB0\xB0\xB0\xB0\xDC\xDB\xDC\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0"
    "\xDB\xB0\xB0\xB0\xDC\xDB\xDB\xDB\xDC\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDB\xDB\xDB\xDB"
    "\xDC\xB0\xB0\xB0\xDB\xDB\xDB\xDB\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xFF~"
    " \xDB\xDB    "
    "\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xDB\xDF\xB0\xDF\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0"
    "\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0"
    "\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDF\xDC\xB0\xDC\xDF\xB0\xB0\xB0\xB0\xFF~"
    " \xDB\xDB    "
    "\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xDB\xDC\xDC\xDC\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0"
    "\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDC\xDC\xDC\xDC\xB0\xB0\xB0\xDB\xDB\xDB\xDB"
    "\xDF\xB0\xB0\xB0\xDB\xDB\xDB\xDB\xB0\xB0\xB0\xB0\xB0\xDC\xDB\xDC\xB0\xB0\xB0\xB0\xB0\xFF~"
    " \xDB\xDB    "
    "\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDF\xDC\xB0\xDC"
    "\xDF\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xDF"
    "\xDC\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDC\xDF\xB0\xDF\xDC\xB0\xB0\xB0\xB0\xFF~"
    " \xDB \xDB   "
    "\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xDF\xDB\xDF"
    "\xB0\xB0\xB0\xB0\xDF\xDB\xDB\xDB\xDF\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xDB\xB0\xB0\xB0"
    "\xDB\xB0\xB0\xB0\xDB\xDB\xDB\xDB\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xDB\xB0\xB0\xB0\xB0\xFF~"
    " \xDF\xDF\xDF\xDF  "
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xFF~";

constexpr int ARM_COLUMN = 6;
constexpr int ARM_ROW = 19;
constexpr int LOGO_FIRST_ROW = 18;
constexpr int LOGO_LAST_ROW = 23;
constexpr int LOGO_LAST_COLUMN = 77;
constexpr int SCAN_FIRST_COLUMN = 4;
constexpr uint8_t ANIMATION_CHAR = 0xB2;  // ▓
// The animation's waits are cut into slices this long, so that a key ends
// it at once even with a long logo delay.
constexpr int WAIT_SLICE_MS = 10;

// Waits the logo delay, or less when a key comes; true when a key waits.
bool pauseUnlessKey(int milliseconds) {
  terminal::Host& h = terminal::host();
  while (milliseconds > 0) {
    if (h.keyWaiting()) return true;
    const int slice = milliseconds < WAIT_SLICE_MS ? milliseconds : WAIT_SLICE_MS;
    h.delay(slice);
    milliseconds -= slice;
  }
  return h.keyWaiting();
}

bool dissolved() {
  for (int row = LOGO_FIRST_ROW; row <= LOGO_LAST_ROW; ++row) {
    if (screen::getChar(LOGO_LAST_COLUMN, row) >= 0x80) return false;
  }
  return true;
}

// One step on one row: turns its first shaded cell into the animation
// character or erases its first block, left to right. A key cuts the wait
// short; the step is finished all the same.
void stepRow(int row, int delay) {
  for (int column = SCAN_FIRST_COLUMN; column <= LOGO_LAST_COLUMN; ++column) {
    uint8_t ch = screen::getChar(column, row);
    if (ch == 0x0F) {
      screen::putChar(column, row, ANIMATION_CHAR);
    } else if (ch == '*') {
      screen::putChar(column, row, ' ');
    } else if (ch == 0xB0 || ch == 0xB1) {
      screen::putChar(column, row, 0x0F);
      pauseUnlessKey(delay);
      screen::putChar(column, row, ANIMATION_CHAR);
      screen::putAttr(column, row, screen::getAttr(column, row) ^ 0x08);
      return;
    } else if ((ch >= 0xDB && ch <= 0xE0) || ch == 0xFF) {
      screen::putChar(column, row, '*');
      pauseUnlessKey(delay);
      screen::putChar(column, row, ' ');
      return;
    }
  }
}

}  // namespace

std::string_view logoItems() { return LOGO_ITEMS; }

void layoutLogo() { screen::windowOp(screen::MW_LAYOUT, state().logo, {}, LOGO_ITEMS); }

void drawLogo() {
  if (setup::logoDelay() < 0) return;
  screen::MenuWindow& w = state().logo;
  if (screen::windowOp(screen::MW_OPEN, w, {}, LOGO_ITEMS) == 0) {
    screen::windowOp(screen::MW_CLOSE_KEEP, w);
  }
}

void animateLogo() {
  const int delay = setup::logoDelay();
  if (delay <= 0) return;
  terminal::Host& h = terminal::host();
  while (h.keyWaiting()) h.readKey();
  screen::putAttr(ARM_COLUMN, ARM_ROW, (screen::getAttr(ARM_COLUMN, ARM_ROW) & 0xF0) | 0x0C);
  for (;;) {
    if (dissolved() || h.keyWaiting()) return;
    screen::putChar(ARM_COLUMN, ARM_ROW, 0x16);
    const bool key = pauseUnlessKey(delay);
    screen::putChar(ARM_COLUMN, ARM_ROW, ' ');
    if (key) return;
    int row = LOGO_FIRST_ROW + (h.random15() * 6) / 32768;
    stepRow(row, delay);
  }
}

}  // namespace tavo::shell
