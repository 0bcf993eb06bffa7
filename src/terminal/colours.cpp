#include "terminal/colours.h"

#include <array>

namespace tavo::terminal {

namespace {

constexpr uint32_t VGA_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The six levels of each channel in the xterm colour cube (entries 16-231).
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Squared distance between two colours, channels weighted roughly as the
// eye weighs them so that greys do not win over a close hue.
long distance(uint32_t a, uint32_t b) {
  long dr = channel(a, 16) - channel(b, 16);
  long dg = channel(a, 8) - channel(b, 8);
  long db = channel(a, 0) - channel(b, 0);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Perceived brightness (0-255) of a PC colour, for the monochrome choice.
int luminance(int pc) {
  uint32_t rgb = VGA_PALETTE[pc];
  return (299 * channel(rgb, 16) + 587 * channel(rgb, 8) + 114 * channel(rgb, 0)) / 1000;
}

int xterm256Of(int pc) {
  // The nearest entries never change, so they are found once.
  static const std::array<int, 16> table = [] {
    std::array<int, 16> t{};
    for (int i = 0; i < 16; ++i) t[i] = nearestXterm256(VGA_PALETTE[i]);
    return t;
  }();
  return table[pc];
}

}  // namespace

ColourMode colourModeFor(int colours, bool noColour) {
  if (noColour || colours < 8) return ColourMode::Mono;
  if (colours < 16) return ColourMode::Ansi8;
  if (colours < 256) return ColourMode::Ansi16;
  return ColourMode::Xterm256;
}

int pcToAnsi(int pc) {
  // Swapping bit 0 (blue) and bit 2 (red) turns one order into the other.
  return (pc & 0x0A) | ((pc & 1) << 2) | ((pc >> 2) & 1);
}

uint32_t vgaRgb(int pc) { return VGA_PALETTE[pc & 15]; }

uint32_t xterm256Rgb(int index) {
  if (index >= 232) {
    uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  int i = index - 16;
  auto r = static_cast<uint32_t>(CUBE_LEVELS[i / 36]);
  auto g = static_cast<uint32_t>(CUBE_LEVELS[i / 6 % 6]);
  auto b = static_cast<uint32_t>(CUBE_LEVELS[i % 6]);
  return r << 16 | g << 8 | b;
}

int nearestXterm256(uint32_t rgb) {
  int best = 16;
  long bestDistance = distance(rgb, xterm256Rgb(16));
  for (int i = 17; i < 256; ++i) {
    long d = distance(rgb, xterm256Rgb(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

TermStyle styleFor(uint8_t attr, bool blinkMode, ColourMode mode) {
  int fg = attr & 0x0F;
  int bg = blinkMode ? (attr >> 4) & 0x07 : attr >> 4;
  TermStyle s;
  // Blinking is for terminals that could show the bright background
  // instead; on the others a cell whose background merely came out bright
  // on the PC would flash.
  const bool brightBackgrounds = mode == ColourMode::Ansi16 || mode == ColourMode::Xterm256;
  s.blink = brightBackgrounds && blinkMode && (attr & 0x80) != 0;
  switch (mode) {
    case ColourMode::Mono:
      // A monochrome adapter's rules, extended so that colour attributes
      // stay readable: a background brighter than the text is reverse
      // video, blue on black is underlined, equal colours are invisible.
      s.invisible = fg == bg;
      s.reverse = !s.invisible && luminance(bg) > luminance(fg);
      s.underline = (attr & 0x77) == 0x01;
      // Dark grey text (a shadow) is dimmer than grey, the bright colours
      // bolder; in reverse video (a highlight) it stays as bold as it was.
      s.dim = fg == 8 && !s.reverse;
      s.bold = (fg & 8) != 0 && !s.dim;
      break;
    case ColourMode::Ansi8:
      s.fg = pcToAnsi(fg & 7);
      s.bg = pcToAnsi(bg & 7);
      s.bold = (fg & 8) != 0;
      break;
    case ColourMode::Ansi16:
      s.fg = pcToAnsi(fg);
      s.bg = pcToAnsi(bg);
      break;
    case ColourMode::Xterm256:
      s.fg = xterm256Of(fg);
      s.bg = xterm256Of(bg);
      break;
  }
  return s;
}

}  // namespace tavo::terminal
