#include <algorithm>
#include <cstring>
#include <string>

#include "print/print.h"
#include "print/state.h"
#include "screen/field_editor.h"
#include "screen/field_number.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/print_settings.h"

namespace tavo::print {

namespace {

using screen::MenuWindow;
using screen::windowOp;

constexpr std::string_view PRINT_ITEMS =
    " Print full file             ~ print Selected ~ output To:~ print Control chars:~";
constexpr std::string_view RANGE_TITLE = "\xB4 Printing Range \xC3";  // ┤ Printing Range ├
constexpr std::string_view RANGE_ITEMS = " First        ~  Last~";
constexpr std::string_view LAST_ITEM = "  Last~";
constexpr int NAME_COLUMNS = 17;
// The range fields' width for offsets of up to seven digits; longer ones
// widen the fields, and the window when they need it.
constexpr int FIELD_WIDTH = 7;
constexpr int FIELD_OFFSET = 9;
// The range window's columns inside its frame (set by its title), and
// those beyond a field: its offset, the marker cell and a blank.
constexpr int RANGE_WIDTH = 20;
constexpr int RANGE_MARGINS = FIELD_OFFSET + 1;
constexpr uint8_t FIELD_ATTRIBUTE = 0x0F;

enum Item { ITEM_FULL = 1, ITEM_SELECTED = 2, ITEM_OUTPUT = 3, ITEM_CONTROL = 4 };

void putItemText(const MenuWindow& w, int column, int row, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    screen::putCell(column + static_cast<int>(i), row, static_cast<uint8_t>(w.itemColor),
                    static_cast<uint8_t>(text[i]));
  }
}

// The output name, right-aligned to column left + 28, and Yes or No.
void showSettings(const MenuWindow& w) {
  setup::PrintSettings s = setup::printSettings();
  std::string name = screen::fitEnd(screen::displayName(s.outputName), NAME_COLUMNS);
  putItemText(w, w.left + 29 - static_cast<int>(name.size()), w.top + 3, name);
  putItemText(w, w.left + 26, w.top + 4, s.controlChars ? "Yes" : "No ");
}

// The value of a field: decimal, or hexadecimal as "0x140" or "140h".
int64_t fieldValue(const char* text) { return screen::fieldNumber(text); }

// The digits the range fields show: those of the file size and of First
// and Last, at least seven, so that every value is shown whole; the fields
// take two more, for the "0x" form.
int rangeDigits() {
  const PrintState& ps = state();
  int digits = FIELD_WIDTH;
  for (int64_t v : {setup::fileState().fileSize, ps.first, ps.last}) {
    digits = std::max(digits, static_cast<int>(std::to_string(v).size()));
  }
  return std::min(digits, RANGE_TEXT_LIMIT);
}

// The range window's items: a wider first item widens the window for
// fields too wide for it.
std::string rangeItems(int digits) {
  if (RANGE_MARGINS + digits <= RANGE_WIDTH) return std::string(RANGE_ITEMS);
  std::string first(" First");
  first.resize(static_cast<size_t>(RANGE_MARGINS) + static_cast<size_t>(digits), ' ');
  return first + "~" + std::string(LAST_ITEM);
}

// Edits one range field holding `value`; true when it was accepted.
bool editRangeField(const MenuWindow& w, int row, int digits, int64_t value, int64_t& accepted) {
  PrintState& ps = state();
  static_assert(screen::NUMBER_TEXT_LIMIT <= RANGE_TEXT_LIMIT);
  std::snprintf(ps.fieldText, sizeof ps.fieldText, "%lld", static_cast<long long>(value));
  screen::showKeyHints(screen::HINT_FIELD);
  screen::EntryField field{static_cast<int16_t>(w.left + FIELD_OFFSET),
                           static_cast<int16_t>(row),
                           static_cast<int16_t>(digits),
                           static_cast<int16_t>(screen::numberTextLength(digits)),
                           FIELD_ATTRIBUTE,
                           0};
  if (screen::editField(field, ps.fieldText) != screen::FIELD_ACCEPTED) return false;
  accepted = fieldValue(ps.fieldText);
  return true;
}

// The range dialog; true when it printed (or tried to, and said why it
// could not), false when it was left or the port does not exist.
bool runRangeDialog(const MenuWindow& menu) {
  PrintState& ps = state();
  MenuWindow& w = ps.rangeWindow;
  w.left = static_cast<int16_t>(menu.left + 2);
  w.top = static_cast<int16_t>(menu.top + 3);
  const int digits = rangeDigits();
  const std::string items = rangeItems(digits);
  screen::WindowScope window(w, RANGE_TITLE, items);
  if (!window.opened()) return false;
  putItemText(w, w.left + FIELD_OFFSET, w.top + 2, std::to_string(ps.last));
  screen::setHelpContext(screen::HELP_PRINT_RANGE);
  int64_t value = 0;
  if (!editRangeField(w, w.top + 1, digits, ps.first, value)) return false;
  // The start moves down to the beginning of its line; a negative one is
  // the start of the file.
  ps.first = value < 0 ? 0 : value / 16 * 16;
  if (!editRangeField(w, w.top + 2, digits, ps.last, value)) return false;
  ps.last = value < 0 ? 0 : value;
  // A port that does not exist brings the Print menu back.
  return printListing() != PRINT_NO_DEVICE;
}

}  // namespace

void nextOutputDevice() {
  int next = (setup::printSettings().outputDevice + 1) % setup::OUTPUT_DEVICES;
  setup::setOutputDevice(next);
}

int printMenu() {
  PrintState& ps = state();
  MenuWindow& m = ps.printMenu;
  ps.first = 0;
  ps.last = setup::fileState().fileSize;
  int16_t remembered = ITEM_FULL;
  for (;;) {
    // A menu that cannot be opened returns to the bar instead of being
    // tried again without end.
    screen::WindowScope window(m, {}, PRINT_ITEMS);
    if (!window.opened()) return 0;
    showSettings(m);
    screen::setHelpContext(screen::HELP_PRINT);
    screen::showKeyHints(screen::HINT_PULLDOWN);
    m.current = remembered;
    int16_t r = windowOp(screen::MW_RUN_PULLDOWN, m);
    if (r != 0) return static_cast<uint16_t>(r);
    remembered = m.current;
    switch (m.current) {
      case ITEM_FULL:
        // A port that does not exist brings the menu back, to choose
        // another output.
        if (printListing() == PRINT_NO_DEVICE) break;
        return 0;
      case ITEM_SELECTED:
        if (runRangeDialog(m)) return 0;
        break;
      case ITEM_OUTPUT: nextOutputDevice(); break;
      case ITEM_CONTROL: setup::setPrintControlChars(!setup::printSettings().controlChars); break;
      default: return 0;
    }
  }
}

}  // namespace tavo::print
