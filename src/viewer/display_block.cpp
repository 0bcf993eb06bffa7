#include <algorithm>
#include <cstdio>
#include <string>

#include "screen/field_editor.h"
#include "screen/field_number.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "storage/files.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

namespace tavo::viewer {

namespace {

constexpr uint8_t EDGE = 0xB3;    // │, the frame's right edge
constexpr uint8_t MARKER = 0x04;  // ♦
constexpr int MARKER_COLUMN = 78;
constexpr int INTERIOR_LAST_COLUMN = 77;
// The offset label on the bottom border ("┤ offset ├") ends here and
// never reaches further left than LABEL_FIRST (room for 19 digits).
constexpr int LABEL_LAST = 76;
constexpr int LABEL_FIRST = LABEL_LAST - 22;
constexpr uint8_t LABEL_OPEN = 0xB4;   // ┤
constexpr uint8_t LABEL_CLOSE = 0xC3;  // ├

// The GoTo field: seven columns over the first row's offset, in bright
// white; it takes as many characters as the file size has digits.
constexpr int GOTO_WIDTH = 7;
constexpr uint8_t GOTO_ATTRIBUTE = 0x0F;

int digitCount(int64_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Reads up to a block at the position; returns 0 or the error number, with
// `got` the bytes read (none after a failure). The file is left at the
// position.
int readBlock(storage::File& file, int64_t position, uint8_t* buffer, int& got) {
  got = 0;
  if (!file.isOpen() || position < 0) return 0;
  if (int err = file.seek(position); err != 0) return err;
  // No read reaches past the largest offset, which the system refuses.
  const int64_t want = std::min<int64_t>(BLOCK_BYTES, INT64_MAX - position);
  const int64_t r = file.readAt(buffer, want, position);
  if (r < 0) return static_cast<int>(-r);
  got = static_cast<int>(r);
  return 0;
}

// Fills the interior with blanks in the window's item colour; the
// background pair is put back afterwards.
void clearInterior() {
  const ViewerState& s = state();
  uint8_t ch = screen::backgroundChar();
  uint8_t attr = screen::backgroundAttr();
  screen::setBackground(' ', static_cast<uint8_t>(s.window.itemColor));
  screen::fillBackground(FIRST_ROW, FIRST_ROW + BLOCK_ROWS - 1, FIRST_COLUMN, INTERIOR_LAST_COLUMN);
  screen::setBackground(ch, attr);
}

// Shows the first row's full offset on the bottom border while the rows
// cannot show theirs, and puts the border back when they can again.
void showOffsetLabel(int64_t position, int rows) {
  ViewerState& s = state();
  if (!s.window.isOpen) return;
  int border = screen::frameBottom(s.window);
  int64_t lastRow = position + int64_t{ROW_BYTES} * std::max(rows - 1, 0);
  bool wanted = offsetCut(lastRow);
  if (s.offsetLabelShown) {
    uint8_t line = screen::getChar(FIRST_COLUMN, border);
    for (int c = LABEL_FIRST; c <= LABEL_LAST; ++c) screen::putChar(c, border, line);
    s.offsetLabelShown = false;
  }
  if (!wanted) return;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%c %lld %c", LABEL_OPEN,
                        static_cast<long long>(position), LABEL_CLOSE);
  screen::putText(LABEL_LAST - n + 1, border, std::string_view(text, static_cast<size_t>(n)));
  s.offsetLabelShown = true;
}

void drawRows(int64_t position) {
  const ViewerState& s = state();
  if (s.bytesRead < BLOCK_BYTES) clearInterior();
  int rows = (s.bytesRead + ROW_BYTES - 1) / ROW_BYTES;
  for (int r = 0; r < rows; ++r) {
    int count = std::min(ROW_BYTES, s.bytesRead - ROW_BYTES * r);
    const size_t first = static_cast<size_t>(ROW_BYTES) * static_cast<size_t>(r);
    RowCells cells = layoutRow(position + int64_t{ROW_BYTES} * r, &s.block[first], count);
    screen::putChars(FIRST_COLUMN, FIRST_ROW + r, cells.data() + FIRST_COLUMN - 1,
                     LAST_COLUMN - FIRST_COLUMN + 1);
  }
  showOffsetLabel(position, rows);
}

void reportReadError(int err) {
  const setup::FileState& f = setup::fileState();
  screen::messageBox(" Unable to read " + screen::fitEnd(screen::displayName(f.fullPath), 60) +
                     " ~ " + screen::displayName(storage::errorText(err)) + " ~");
}

}  // namespace

screen::MenuWindow& viewWindow() { return state().window; }

std::string viewWindowTitle() {
  const setup::FileState& f = setup::fileState();
  return f.viewTitle.empty() ? setup::viewTitleFor(f.fullPath) : f.viewTitle;
}

int16_t openViewWindow() {
  int16_t r =
      screen::windowOp(screen::MW_OPEN, state().window, viewWindowTitle(), VIEW_WINDOW_ITEMS);
  viewWindowOpened();
  return r;
}

void viewWindowOpened() {
  ViewerState& s = state();
  s.markerShown = -1;
  s.offsetLabelShown = false;
}

Origin viewOrigin() {
  const ViewerState& s = state();
  return {s.window.left, s.window.top + 1};
}

std::span<uint8_t, BLOCK_BYTES> blockBuffer() { return state().block; }

int bytesRead() { return state().bytesRead; }

void showDisplayBlock(int64_t position) {
  ViewerState& s = state();
  int got = 0;
  int err = readBlock(setup::fileState().file, position, s.block.data(), got);
  // Only what this read gave is kept: never bytes of an earlier block.
  std::fill(s.block.begin() + got, s.block.end(), uint8_t{0});
  s.bytesRead = got;
  drawRows(position);
  if (err != 0) reportReadError(err);
}

void drawDisplayBlock(int64_t position) { drawRows(position); }

void drawPositionMarker() {
  ViewerState& s = state();
  const setup::FileState& f = setup::fileState();
  erasePositionMarker();
  s.markerShown = markerRow(f.position, f.fileSize);
  screen::putChar(MARKER_COLUMN, FIRST_ROW + s.markerShown, MARKER);
}

void erasePositionMarker() {
  ViewerState& s = state();
  if (s.markerShown < 0) return;
  screen::putChar(MARKER_COLUMN, FIRST_ROW + s.markerShown, EDGE);
  s.markerShown = -1;
}

void goToPrompt() {
  setup::FileState& f = setup::fileState();
  // Room for a sign and a leading blank besides the digits of the size.
  const int maxLength = std::max(GOTO_WIDTH, digitCount(std::max<int64_t>(f.fileSize, 0)) + 2);
  std::string text(static_cast<size_t>(maxLength) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%lld", static_cast<long long>(f.position));
  screen::setHelpScreen(screen::HELP_SCREEN_GOTO);
  screen::showKeyHints(screen::HINT_FIELD);
  Origin o = viewOrigin();
  screen::EntryField field{static_cast<int16_t>(o.column + 1),
                           static_cast<int16_t>(o.row),
                           GOTO_WIDTH,
                           static_cast<int16_t>(maxLength),
                           GOTO_ATTRIBUTE,
                           0};
  if (screen::editField(field, text.data()) != screen::FIELD_ACCEPTED) return;
  // Decimal, or hexadecimal as "0x140" or "140h"; out of range saturates,
  // and the caller bounds it.
  f.position = screen::fieldNumber(text.c_str());
}

void boundCurrentPosition() {
  setup::FileState& f = setup::fileState();
  if (boundPosition(f.position, f.fileSize)) setSearchFromHere();
}

void setSearchFromHere() { search::setSearchFromHere(); }

}  // namespace tavo::viewer
