// PC text attributes onto terminal colours: pure functions, so that the
// mapping is tested without a terminal.
#pragma once

#include <cstdint>

namespace tavo::terminal {

// What the terminal can show, from the fewest colours to the most.
enum class ColourMode {
  Mono,      // no colours: bold, underline, reverse and blink only
  Ansi8,     // eight colours; a bright foreground is drawn bold
  Ansi16,    // the sixteen ANSI colours in the terminal's own palette
  Xterm256,  // the 256-colour palette, whose upper entries are fixed
};

// The mode for a terminal with this many colours; NO_COLOR forces Mono.
ColourMode colourModeFor(int colours, bool noColour);

// How one cell is drawn. Colours are terminal colour numbers (setaf and
// setab), or -1 for the terminal's default.
struct TermStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool dim = false;  // Mono only: dark grey text
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool invisible = false;  // Mono only: the cell is drawn blank
  bool operator==(const TermStyle&) const = default;
};

// The style of a PC attribute: bits 0-2 foreground, bit 3 intensity, bits
// 4-6 background, bit 7 blink while blinkMode is set, else a bright
// background. A terminal without bright backgrounds (Mono, Ansi8) never
// blinks: bit 7 then gives the normal background.
TermStyle styleFor(uint8_t attr, bool blinkMode, ColourMode mode);

// The ANSI colour number (0-15) of a PC colour (0-15): the PC counts blue,
// green, cyan, red; ANSI counts red, green, yellow, blue.
int pcToAnsi(int pc);

// The VGA palette colour of a PC colour (0-15) as 0xRRGGBB.
uint32_t vgaRgb(int pc);

// The colour of an xterm-256 palette entry from 16 to 255 as 0xRRGGBB.
uint32_t xterm256Rgb(int index);

// The entry from 16 to 255 nearest to a colour. Entries 0-15 are left out:
// terminal themes change them, which would turn brown into yellow.
int nearestXterm256(uint32_t rgb);

}  // namespace tavo::terminal
