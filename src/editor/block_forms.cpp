// The insert and delete forms: a small form beside the cursor shows the
// offset of the byte under the cursor and asks for a length; the bytes are
// then inserted (as 00h) or deleted there by the engines, in large chunks.

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "editor/progress.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/field_editor.h"
#include "screen/field_number.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "viewer/viewer.h"

namespace tavo::editor {

namespace {

// "┤ Insert Block ├", "┤ Delete Block ├"
constexpr std::string_view INSERT_TITLE = "\xB4 Insert Block \xC3";
constexpr std::string_view DELETE_TITLE = "\xB4 Delete Block \xC3";
constexpr std::string_view FORM_ITEMS = " Position          ~ Length~";
constexpr std::string_view LENGTH_ITEM = " Length~";

constexpr int VALUE_OFFSET = 11;
// The length field's width for positions and sizes of up to seven digits;
// longer ones widen the field and the form.
constexpr int LENGTH_WIDTH = 7;
// The longest number a 64-bit offset makes.
constexpr int LONGEST_NUMBER = 19;
// Columns of the form beyond a number: its offset in the form, the marker
// cell after the field, and a blank before the frame.
constexpr int FORM_MARGINS = VALUE_OFFSET + 1;
constexpr uint8_t LENGTH_ATTRIBUTE = 0x0F;

enum class BlockChange { Insert, Delete };

// The digits the form shows: those of the position and of the file size (a
// delete may take every byte up to the end), at least seven; the field
// takes two more, for the "0x" form.
int numberDigits(int64_t position, int64_t size) {
  const auto digits = [](int64_t v) { return static_cast<int>(std::to_string(v).size()); };
  return std::max({LENGTH_WIDTH, digits(position), digits(size)});
}

// The form's items: a wider first item widens the form for longer numbers,
// which keep the margins a seven-digit number has.
std::string formItems(int digits) {
  if (digits <= LENGTH_WIDTH) return std::string(FORM_ITEMS);
  std::string first(" Position");
  first.resize(static_cast<size_t>(FORM_MARGINS) + static_cast<size_t>(digits), ' ');
  return first + "~" + std::string(LENGTH_ITEM);
}

// Places the form by the cursor: just below the first row, or above the
// cursor's row.
void placeForm(screen::MenuWindow& w) {
  const EditorState& s = state();
  const viewer::Origin o = viewer::viewOrigin();
  w.left = static_cast<int16_t>(o.column + s.cursorColumn);
  w.top =
      static_cast<int16_t>(s.cursorRow == 0 ? o.row + s.cursorRow + 1 : o.row + s.cursorRow - 4);
}

// The cells of the byte under the cursor: both digits on the hexadecimal
// side, the character on the other.
void markCursorByte(uint8_t attr) {
  const EditorState& s = state();
  const viewer::Origin o = viewer::viewOrigin();
  const int column = o.column + s.cursorColumn;
  const int row = o.row + s.cursorRow;
  screen::putAttr(column, row, attr);
  if (s.hexSide) screen::putAttr(column + 1, row, attr);
}

// Asks for the length; returns it, or 0 when the user did not accept one.
int64_t askLength(const screen::MenuWindow& w, BlockChange change, int64_t position, int digits) {
  const std::string shown = std::to_string(position);
  for (size_t i = 0; i < shown.size(); ++i) {
    screen::putCell(w.left + VALUE_OFFSET + static_cast<int>(i), w.top + 1,
                    static_cast<uint8_t>(w.itemColor), static_cast<uint8_t>(shown[i]));
  }
  static_assert(screen::NUMBER_TEXT_LIMIT <= LONGEST_NUMBER);
  char text[LONGEST_NUMBER + 1] = "1";
  screen::setHelpScreen(change == BlockChange::Insert ? screen::HELP_SCREEN_INSERT
                                                      : screen::HELP_SCREEN_DELETE);
  screen::showKeyHints(screen::HINT_FIELD);
  screen::EntryField field{static_cast<int16_t>(w.left + VALUE_OFFSET),
                           static_cast<int16_t>(w.top + 2),
                           static_cast<int16_t>(digits),
                           static_cast<int16_t>(screen::numberTextLength(digits)),
                           LENGTH_ATTRIBUTE,
                           0};
  if (screen::editField(field, text) != screen::FIELD_ACCEPTED) return 0;
  return screen::fieldNumber(text);
}

// Refuses a length outside the file (or below 1) with a message.
bool lengthAllowed(BlockChange change, int64_t length, int64_t position, int64_t size) {
  if (change == BlockChange::Insert) {
    // A length a hexadecimal field can give may exceed what a file can
    // grow by.
    const int64_t room = std::numeric_limits<int64_t>::max() - size;
    if (length >= 1 && length <= room) return true;
    screen::messageBox(length < 1 ? std::string(" The length to insert must be at least 1. ~ "
                                                "Nothing was changed. ~")
                                  : " The length to insert must be from 1 to " +
                                        std::to_string(room) + ". ~ Nothing was changed. ~");
    return false;
  }
  const int64_t most = size - position;
  if (length >= 1 && length <= most) return true;
  std::string text =
      most < 1 ? std::string(" There is no byte to delete here. ~")
               : " The length to delete must be from 1 to " + std::to_string(most) + ". ~";
  screen::messageBox(text + " Nothing was changed. ~");
  return false;
}

// Runs the engine on the open file; returns 0 or the error, with the
// file size taken from the file afterwards.
int change(BlockChange change, int64_t position, int64_t length) {
  setup::FileState& f = setup::fileState();
  ChunkBuffer buffer;
  if (buffer.span().empty()) return ENOMEM;
  undo::EntryHead head;
  head.kind = change == BlockChange::Insert ? undo::Kind::Insert : undo::Kind::Delete;
  head.position = position;
  head.length = length;
  ChangeEntry entry(head, change == BlockChange::Insert ? 0 : length);
  if (!entry.ask()) return 0;
  entry.begin();
  int err = 0;
  {
    ActivityProgress progress(length + (f.fileSize - position));
    if (change == BlockChange::Insert) {
      err = journaledInsert(state().journalSettings, f.file, f.fullPath, position, length,
                            buffer.span(), progress.callback());
    } else {
      err = journaledDelete(state().journalSettings, f.file, f.fullPath, position, length,
                            buffer.span(), progress.callback());
    }
  }
  entry.end(err == 0);
  const storage::File::Stamp now = f.file.stamp();
  if (now.valid) f.fileSize = now.size;
  int back = f.file.seek(f.position);
  return err != 0 ? err : back;
}

void runForm(BlockChange kind) {
  EditorState& s = state();
  setup::FileState& f = setup::fileState();
  if (refuseReadOnly() || refuseReplacedFile()) return;
  const int64_t position = f.position + s.cursor;
  screen::MenuWindow& w = s.blockForm;
  placeForm(w);
  int64_t length = 0;
  {
    const int digits = std::min(numberDigits(position, f.fileSize), LONGEST_NUMBER);
    const std::string items = formItems(digits);
    screen::WindowScope window(w, kind == BlockChange::Insert ? INSERT_TITLE : DELETE_TITLE, items);
    if (window.opened()) {
      markCursorByte(static_cast<uint8_t>(w.frameColor));
      length = askLength(w, kind, position, digits);
    }
  }
  markCursorByte(static_cast<uint8_t>(viewer::viewWindow().itemColor));
  if (length == 0) return;
  // The size on the disk, in case another program changed the file.
  const storage::File::Stamp now = f.file.stamp();
  if (now.valid) f.fileSize = now.size;
  if (!lengthAllowed(kind, length, position, f.fileSize)) return;
  int err = change(kind, position, length);
  // The block is shown as the file now is, also after a failure.
  readBlockAt(f.position);
  if (err != 0) {
    reportFailure(kind == BlockChange::Insert ? "Unable to insert into" : "Unable to delete from",
                  err);
  }
}

}  // namespace

void insertBlock() { runForm(BlockChange::Insert); }

void deleteBlock() { runForm(BlockChange::Delete); }

}  // namespace tavo::editor
