#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "print/listing.h"
#include "print/print.h"
#include "print/state.h"
#include "screen/activity.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/print_settings.h"
#include "setup/session.h"
#include "storage/devices.h"
#include "storage/files.h"
#include "terminal/cp437.h"
#include "terminal/host.h"

namespace tavo::print {

namespace {

using screen::MenuWindow;
using screen::windowOp;

constexpr std::string_view DISK_QUESTION_TITLE = "\xB4 Disk File Exists. ...? \xC3";  // ┤ … ├
constexpr std::string_view DISK_QUESTION_ITEMS = " Erase~ Append ~";
constexpr std::string_view HINT_COMPLETE =
    "F1-Help Printing Complete-Press\xFF"
    "any\xFF"
    "key";
constexpr int ANSWER_ERASE = 1;
constexpr int ANSWER_APPEND = 2;
constexpr int FIGURE_COLUMNS = 7;

// Asks what to do with an existing disk file: 0 nothing, else the answer.
int askAboutDiskFile() {
  MenuWindow& w = state().diskQuestion;
  windowOp(screen::MW_ORDER_COLUMNS, w);
  int answer = 0;
  if (windowOp(screen::MW_OPEN, w, DISK_QUESTION_TITLE, DISK_QUESTION_ITEMS) == 0) {
    screen::setHelpContext(screen::HELP_DISK_FILE);
    screen::setHelpScreen(screen::HELP_SCREEN_DISK_QUESTION);
    screen::showKeyHints(screen::HINT_SECOND_LEVEL);
    w.current = ANSWER_ERASE;
    windowOp(screen::MW_RUN, w);
    answer = w.current;
    windowOp(screen::MW_CLOSE, w);
  }
  windowOp(screen::MW_ORDER_ROWS, w);
  return answer;
}

// A figure for the activity window, in at most 7 columns: the value, or
// it in K, M or G when it is too wide.
std::string progressFigure(int64_t value) {
  static constexpr const char* UNITS[] = {"", "K", "M", "G", "T"};
  int unit = 0;
  std::string digits = std::to_string(value);
  while (digits.size() > FIGURE_COLUMNS && unit < 4) {
    value /= 1024;
    ++unit;
    digits = std::to_string(value) + UNITS[unit];
  }
  return digits;
}

void putFigure(int column, int row, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    screen::putCell(column + static_cast<int>(i), row, attr, static_cast<uint8_t>(text[i]));
  }
}

// Shows the offset reached, right-aligned just left of the slash.
void showProgress(int64_t offset) {
  const MenuWindow& w = screen::activityWindow();
  if (!w.isOpen) return;
  std::string text = progressFigure(offset);
  text.insert(0, FIGURE_COLUMNS - text.size(), ' ');
  putFigure(w.left + 8, w.top + 1, text, static_cast<uint8_t>(w.barColor));
}

void showLast(int64_t last) {
  const MenuWindow& w = screen::activityWindow();
  if (!w.isOpen) return;
  std::string text = progressFigure(last);
  text.resize(FIGURE_COLUMNS, ' ');
  putFigure(w.left + 16, w.top + 1, text, static_cast<uint8_t>(w.barColor));
}

// The UTF-8 glyphs of the code page, as the screen draws them.
const Utf8Glyphs& utf8Glyphs() {
  static const Utf8Glyphs glyphs = makeUtf8Glyphs(terminal::cp437ToUnicode);
  return glyphs;
}

// Drops the keys typed while the listing waited for its output (see
// PrintState::waited).
void dropTypedKeys() {
  if (!state().waited) return;
  while (terminal::host().keyWaiting()) (void)terminal::host().readKey();
}

void report(const std::string& what, const std::string& name, int err) {
  dropTypedKeys();
  screen::messageBox(" " + what + " " + screen::displayName(name) + " - " +
                     storage::errorText(err) + ". ~");
}

// A port whose device this system does not have, with the variable that
// names another output for it.
void reportMissingPort(int port, const storage::OutputTarget& target) {
  dropTypedKeys();
  const std::string name = storage::portName(port);
  const std::string variable = storage::portVariable(port);
  screen::messageBox(" " + name + " is " + screen::displayName(storage::targetText(target)) +
                     ", which this system does not have: ~ set " + variable + " (for example " +
                     variable + "='|lp') or choose DISK in output To. ~");
}

// A write that failed: a command that failed is named with its status and
// error, an output that was stopped while it took nothing by its name, any
// other output with the system's reason. A stopped output is closed at once
// (a command ended), without the form feed it would not take either.
void reportWrite(storage::Output& out, const std::string& name, int err) {
  if (err == storage::OUTPUT_STOPPED) {
    out.stop();
    dropTypedKeys();
    screen::messageBox(" " + screen::displayName(name) +
                       " was taking no data. ~ Printing was stopped. ~");
    return;
  }
  if (err == storage::OUTPUT_COMMAND_FAILED) {
    dropTypedKeys();
    screen::messageBox(" The command " + screen::displayName(storage::targetText(out.target())) +
                       " failed - " + screen::displayName(out.detail()) + ". ~");
    return;
  }
  report("Unable to write", name, err);
}

// The lines being written when the output makes the listing wait: the
// file offset of the first, the file bytes and the text bytes they hold.
struct Pending {
  int64_t at = 0;
  int64_t bytes = 0;
  int64_t text = 0;
  int64_t last = 0;
};

// Between the waits for an output that takes nothing: the progress figure
// moves to the line the output has taken up to (the share of the lines'
// text it has taken, counted in whole lines), and the keyboard is read as
// between lines (Esc, confirmed, stops), which also shows the screen and
// lets the host act on a signal to end the program.
bool keepWaiting(const storage::Output& out, const Pending& pending) {
  state().waited = true;
  if (pending.text > 0 && out.taken() > 0) {
    int64_t lines = pending.bytes * out.taken() / pending.text / LISTING_LINE_BYTES;
    if (lines > 0) {
      showProgress(std::min(pending.at + lines * LISTING_LINE_BYTES - 1, pending.last));
    }
  }
  return screen::escapePressed() == 0;
}

// The output of the print settings, and how the user is told its name.
storage::OutputTarget outputTarget(const setup::PrintSettings& s, std::string& name) {
  if (s.outputDevice == setup::OUTPUT_DISK_FILE) {
    name = s.outputName;
    return storage::diskTarget(s.outputName);
  }
  const std::string setting = storage::portVariable(s.outputDevice);
  storage::OutputTarget t =
      storage::portTarget(s.outputDevice, terminal::host().environment(setting).value_or(""));
  // Relative paths and commands are taken from the start-up directory, as
  // the disk listing is, whatever the data path is now.
  t.baseDirectory = setup::startingDirectory();
  name = s.outputName + " (" + storage::targetText(t) + ")";
  return t;
}

// Writes the lines of the range; false when the listing failed (and the
// failure was shown).
bool writeBody(storage::Output& out, Pending& pending, const std::string& outName,
               const ListingStyle& style, int64_t first, int64_t last, int64_t chunk,
               const Utf8Glyphs* utf8) {
  setup::FileState& f = setup::fileState();
  // Lines are printed whole; a range past the end of the file ends there
  // (a Last as large as a field gives is never rounded up past 64 bits).
  int64_t end = last >= f.fileSize
                    ? f.fileSize
                    : std::min(f.fileSize, (last + LISTING_LINE_BYTES - 1) / LISTING_LINE_BYTES *
                                               LISTING_LINE_BYTES);
  if (first >= end) return true;
  std::vector<uint8_t> in(static_cast<size_t>(chunk));
  std::vector<char> text(dumpLinesLimit(static_cast<size_t>(chunk), style));
  std::vector<char> encoded(utf8 != nullptr ? utf8Limit(text.size()) : 0);
  int64_t at = first;
  while (at < end) {
    int64_t want = std::min(chunk, end - at);
    int64_t got = f.file.readAt(in.data(), want, at);
    if (got < 0) {
      report("Unable to read", f.fullPath, static_cast<int>(-got));
      return false;
    }
    if (got == 0) break;  // the file became shorter meanwhile
    size_t n = formatDumpLines(at, in.data(), static_cast<size_t>(got), style, text.data());
    const char* bytes = text.data();
    if (utf8 != nullptr) {
      n = listingToUtf8(text.data(), n, *utf8, true, encoded.data());
      bytes = encoded.data();
    }
    pending = Pending{at, got, static_cast<int64_t>(n), last};
    int err = out.write(bytes, static_cast<int64_t>(n));
    pending = Pending{};
    if (err != 0) {
      reportWrite(out, outName, err);
      return false;
    }
    int64_t lastLine = (at + got - 1) / LISTING_LINE_BYTES * LISTING_LINE_BYTES;
    at += got;
    showProgress(std::min(lastLine + LISTING_LINE_BYTES - 1, last));
    if (screen::escapePressed() != 0) break;
    if (got < want) break;
  }
  return true;
}

// Opens the output and writes the header, the lines and the form feed,
// then asks for a key; every failure is shown and ends the listing.
int writeListing(const storage::OutputTarget& target, const std::string& outName, bool append,
                 int64_t first, int64_t last, const setup::PrintSettings& s) {
  setup::FileState& f = setup::fileState();
  storage::Output out;
  state().waited = false;
  if (int err = out.open(target, append); err != 0) {
    if (err == storage::OUTPUT_NO_DEVICE) {
      reportMissingPort(s.outputDevice, target);
      return PRINT_NO_DEVICE;
    }
    report("Unable to open", outName, err);
    return PRINT_DONE;
  }
  Pending pending;
  out.setWait([&out, &pending] { return keepWaiting(out, pending); });
  ListingHeader h;
  h.fileName = screen::displayName(f.fullPath);
  f.file.modifiedTime(h.fileTime);
  h.fileSize = f.fileSize;
  h.printTime = terminal::host().localTime();
  h.first = first;
  h.last = last;
  std::string header = listingHeader(h);
  // A listing read as text (the disk file, a command) in a UTF-8 locale is
  // UTF-8, with the glyphs of the screen; a port is sent the code page, for
  // printers.
  const Utf8Glyphs* utf8 =
      terminal::host().utf8Locale() && (target.isDisk || target.command) ? &utf8Glyphs() : nullptr;
  if (utf8 != nullptr) {
    std::string encoded(utf8Limit(header.size()), '\0');
    encoded.resize(listingToUtf8(header.data(), header.size(), *utf8, false, encoded.data()));
    header = std::move(encoded);
  }
  if (int err = out.write(header.data(), static_cast<int64_t>(header.size())); err != 0) {
    reportWrite(out, outName, err);
    return PRINT_DONE;
  }
  ListingStyle style{s.controlChars, s.controlStart, s.controlEnd};
  int64_t chunk = target.isDisk || target.command ? LISTING_CHUNK : LISTING_PORT_CHUNK;
  if (!writeBody(out, pending, outName, style, first, last, chunk, utf8)) return PRINT_DONE;
  const char ff = FORM_FEED;
  if (int err = out.write(&ff, 1); err != 0) {
    reportWrite(out, outName, err);
    return PRINT_DONE;
  }
  if (int err = out.close(); err != 0) {
    if (err == storage::OUTPUT_STOPPED) {
      dropTypedKeys();
      screen::messageBox(" The command " + screen::displayName(storage::targetText(target)) +
                         " had not ended. ~ It was stopped with the printing. ~");
      return PRINT_DONE;
    }
    reportWrite(out, outName, err);
    return PRINT_DONE;
  }
  screen::setHelpScreen(0);
  screen::showKeyHints(HINT_COMPLETE);
  screen::readKey();
  return PRINT_DONE;
}

}  // namespace

int printListing() {
  setup::FileState& f = setup::fileState();
  if (!f.file.isOpen()) return PRINT_DONE;
  setup::PrintSettings s = setup::printSettings();
  PrintState& ps = state();
  bool append = false;
  std::string outName;
  storage::OutputTarget target = outputTarget(s, outName);
  // The disk file being the open file itself (by its name or another):
  // erasing it would lose the user's data, and appending would write the
  // listing into it, so nothing is printed.
  if (s.outputDevice == setup::OUTPUT_DISK_FILE && f.file.isSameFile(s.outputName)) {
    screen::messageBox(" " + screen::displayName(outName) +
                       " is the open file itself. ~ Nothing was printed. ~");
    return PRINT_DONE;
  }
  if (s.outputDevice == setup::OUTPUT_DISK_FILE && storage::fileExists(s.outputName)) {
    int answer = askAboutDiskFile();
    if (answer != ANSWER_ERASE && answer != ANSWER_APPEND) return PRINT_DONE;
    append = answer == ANSWER_APPEND;
    if (!append) {
      if (int err = storage::removeFile(s.outputName); err != 0 && err != ENOENT) {
        report("Unable to erase", outName, err);
        return PRINT_DONE;
      }
    }
  }
  screen::setHelpScreen(screen::HELP_SCREEN_PRINTING);
  screen::activity(screen::ACTIVITY_PRINT);
  showLast(ps.last);
  int result = writeListing(target, outName, append, ps.first, ps.last, s);
  screen::activity(screen::ACTIVITY_DONE);
  return result;
}

int64_t printFirst() { return state().first; }
int64_t printLast() { return state().last; }
void setPrintRange(int64_t first, int64_t last) {
  state().first = first;
  state().last = last;
}

}  // namespace tavo::print
