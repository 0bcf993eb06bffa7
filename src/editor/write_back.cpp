// The write-back check: before Edit leaves a changed display block it asks
// whether to write it, and writes the block's own bytes at the offset they
// were read from. A file that another program has changed or removed since
// the block was read is not written over without asking.
#include <algorithm>
#include <string_view>

#include "editor/editor.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "storage/files.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tavo::editor {

namespace {

// "┤ This DISPLAY BLOCK MODIFIED ├"
constexpr std::string_view QUESTION_TITLE = "\xB4 This DISPLAY BLOCK MODIFIED \xC3";
constexpr std::string_view QUESTION_ITEMS = " Ignore changes                ~ Write it~";
constexpr int WRITE_IT = 2;

constexpr int INTERIOR_FIRST_COLUMN = 3;
constexpr int INTERIOR_LAST_COLUMN = 77;

// True when the block may be written: the file is as it was when the block
// was read, or the user says to write over the other program's change.
// `seen` is the file's stamp as it was looked at, when no question was
// asked (else the file may have changed while the user answered).
bool fileUnchangedOrConfirmed(storage::File::Stamp& seen) {
  seen = {};
  EditorState& s = state();
  setup::FileState& f = setup::fileState();
  const storage::File::Stamp now = f.file.stamp();
  bool removed = !now.valid || !f.file.isSameFile(f.fullPath);
  if (removed) {
    screen::messageBox(" " + shownFile() +
                       " is no longer on the disk.~ The changes were not written. ~");
    return false;
  }
  if (!s.stamp.valid || (now.size == s.stamp.size && now.modifiedSec == s.stamp.modifiedSec &&
                         now.modifiedNsec == s.stamp.modifiedNsec)) {
    seen = now;
    return true;
  }
  // The other program's size holds from now on, whatever the answer.
  f.fileSize = now.size;
  int answer = screen::messageBox(" " + shownFile() +
                                  " was changed on the disk since this block was read.~ Press "
                                  "ESCAPE to drop the changes, any other key to write them. ~");
  return answer != 0;
}

// Writes the bytes the user changed, each run of them at its offset, and
// no other: a byte another program changed meanwhile elsewhere in the block
// keeps its new value. `before`: the file's stamp just taken, if valid.
// 0 or the error.
int writeBlock(const storage::File::Stamp& before) {
  EditorState& s = state();
  setup::FileState& f = setup::fileState();
  const int n = viewer::bytesRead();
  if (n <= 0) return 0;
  const auto block = viewer::blockBuffer();
  // The entry: the range from the first changed byte to the last, its old
  // bytes and its new ones.
  int lo = 0;
  while (lo < n && block[lo] == s.original[lo]) ++lo;
  int hi = n;
  while (hi > lo && block[hi - 1] == s.original[hi - 1]) --hi;
  if (lo == hi) return 0;
  undo::EntryHead head;
  head.kind = undo::Kind::Write;
  head.position = s.blockOffset + lo;
  head.length = hi - lo;
  ChangeEntry entry(head, 2 * head.length);
  const auto from = static_cast<size_t>(lo);
  const auto count = static_cast<size_t>(hi - lo);
  entry.setPayload(std::span<const uint8_t>(s.original).subspan(from, count),
                   std::span<const uint8_t>(block).subspan(from, count));
  if (before.valid) {
    entry.begin(before);
  } else {
    entry.begin();
  }
  int err = 0;
  for (int i = 0; i < n && err == 0;) {
    if (block[i] == s.original[i]) {
      ++i;
      continue;
    }
    int end = i;
    while (end < n && block[end] != s.original[end]) ++end;
    err = f.file.seek(s.blockOffset + i);
    if (err == 0) err = f.file.write(block.data() + i, end - i);
    i = end;
  }
  // The file is left at the block, as the read left it.
  int back = f.file.seek(s.blockOffset);
  // One look after the write serves the entry and the block's stamp.
  const storage::File::Stamp now = f.file.stamp();
  entry.end(err == 0, now);
  if (err == 0) std::copy_n(block.begin(), n, s.original.begin());
  if (err == 0) err = back;
  if (now.valid) f.fileSize = now.size;
  s.stamp = now;
  return err;
}

}  // namespace

void writeBackBlock() {
  EditorState& s = state();
  if (!s.blockModified) return;
  int answer = 0;
  {
    screen::WindowScope window(s.question, QUESTION_TITLE, QUESTION_ITEMS);
    if (window.opened()) {
      s.question.current = s.questionCurrent;
      screen::windowOp(screen::MW_RUN, s.question);
      answer = s.question.current;
      s.questionCurrent = s.question.current;
    }
  }
  s.changesDropped = true;
  storage::File::Stamp now;
  if (answer == WRITE_IT && !refuseReadOnly() && fileUnchangedOrConfirmed(now)) {
    int err = writeBlock(now);
    if (err != 0) reportFailure("Unable to write the block to", err);
    s.changesDropped = err != 0;
  }
  s.blockModified = false;
  const auto colour = static_cast<uint8_t>(viewer::viewWindow().itemColor);
  const viewer::Origin o = viewer::viewOrigin();
  for (int row = o.row; row < o.row + viewer::BLOCK_ROWS; ++row) {
    for (int column = INTERIOR_FIRST_COLUMN; column <= INTERIOR_LAST_COLUMN; ++column) {
      screen::putAttr(column, row, colour);
    }
  }
}

}  // namespace tavo::editor
