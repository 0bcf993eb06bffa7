#include "support/test_program.h"

#include "platform/files.h"

namespace tavo::test {

namespace {

// Enough of code page 437 to read a dump: box drawing, shades, arrows.
std::string glyph(uint8_t c) {
  static const char* const HIGH[] = {"░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗",
                                     "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟",
                                     "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙",
                                     "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀"};
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (c >= 0xB0 && c <= 0xDF) return HIGH[c - 0xB0];
  switch (c) {
    case 0x10: return "►";
    case 0x11: return "◄";
    case 0x18: return "↑";
    case 0x19: return "↓";
    case 0x1A: return "→";
    case 0x1B: return "←";
    case 0xFF: return "_";
    default: return "?";
  }
}

}  // namespace

TestProgram::TestProgram() {
  platform::clearFaults();
  // No options file beside the test program is ever found or written.
  program.setup.programPath = "/nonexistent/tavo-rex";
}

TestProgram::~TestProgram() {
  platform::clearFaults();
  platform::setDeviceErrorHandler(nullptr);
}

platform::Cell TestProgram::cell(int column, int row) const {
  return host.screen().cells[(row - 1) * platform::SCREEN_COLUMNS + (column - 1)];
}

std::string TestProgram::text(int row, int first, int last) const {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(ch(c, row));
  return s;
}

std::string TestProgram::dump() const {
  std::string s;
  for (int r = 1; r <= platform::SCREEN_ROWS; ++r) {
    for (int c = 1; c <= platform::SCREEN_COLUMNS; ++c) s += glyph(ch(c, r));
    s += "\n";
  }
  return s;
}

void TestProgram::clear(uint8_t c, uint8_t a) {
  for (auto& cell : host.screen().cells) cell = {c, a};
}

}  // namespace tavo::test
