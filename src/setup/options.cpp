#include "setup/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "screen/messages.h"
#include "screen/text.h"
#include "setup/companion.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/print_settings.h"
#include "setup/state.h"
#include "storage/file_replace.h"
#include "storage/files.h"

namespace tavo::setup {

namespace {

constexpr std::string_view MSG_NOWHERE =
    " Options not saved: nowhere to save them, HOME and XDG_CONFIG_HOME unset. ~";
constexpr std::string_view MSG_NOT_SWITCHES = " Neither a file nor valid switches: ";
constexpr std::string_view MSG_UPDATED = " option file updated. ~";
constexpr std::string_view DISK_LISTING = "TAVO-REX.PRN";

// Reads one switch text; holds only the position, the end flag and, for a
// checking parser, which applies nothing, whether the switch rules passed
// over anything but blanks (an unknown letter, a missing, wrong or
// out-of-range value, characters after a switch).
class SwitchParser {
 public:
  enum class Mode { Apply, Check };
  explicit SwitchParser(std::string_view text, Mode mode = Mode::Apply)
      : text_(text), apply_(mode == Mode::Apply) {}

  // True when nothing was passed over (only meaningful when checking).
  bool run() {
    while (!ended_) {
      size_t slash = text_.find('/', pos_);
      for (size_t i = pos_; i < std::min(slash, text_.size()); ++i) {
        if (text_[i] != ' ') clean_ = false;
      }
      if (slash == std::string_view::npos) break;
      if (slash + 1 >= text_.size()) {
        clean_ = false;
        break;
      }
      pos_ = slash + 1;
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
      if (!apply(letter)) clean_ = false;
    }
    return clean_;
  }

 private:
  // The next character, or 0 when there is none ('/' is left unread, the
  // end of the text ends the parsing after this switch).
  char valueChar() {
    if (pos_ >= text_.size()) {
      ended_ = true;
      return 0;
    }
    if (text_[pos_] == '/') return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
  }

  // Everything up to the next '/', without trailing blanks and controls.
  std::string valueText() {
    size_t end = text_.find('/', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string value(text_.substr(pos_, end - pos_));
    pos_ = end;
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) value.pop_back();
    return value;
  }

  // A path for /D or /F: paths hold "/" themselves, so the value runs to the
  // end of the text or to a blank that is followed by the next switch
  // ("/D/home/me/data /MC"), without trailing blanks and controls.
  std::string pathText() {
    size_t end = text_.find(" /", pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string value(text_.substr(pos_, end - pos_));
    pos_ = end;
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) value.pop_back();
    return value;
  }

  // A decimal number: leading blanks and a sign, digits up to the first
  // non-digit, 0 without digits. Saturates instead of overflowing.
  long number() {
    size_t i = pos_;
    while (i < text_.size() && text_[i] == ' ') ++i;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '-' || text_[i] == '+')) negative = text_[i++] == '-';
    long value = 0;
    while (i < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i]))) {
      if (value < 1000000) value = value * 10 + (text_[i] - '0');
      ++i;
    }
    pos_ = i;
    return negative ? -value : value;
  }

  // A control text, cut to what the setting holds; false when cut.
  bool controlText(std::string& setting) {
    std::string value = valueText();
    if (apply_) setting = value.substr(0, CONTROL_TEXT_LIMIT);
    return value.size() <= CONTROL_TEXT_LIMIT;
  }

  bool yesNo(bool& setting) {
    char yn = valueChar();
    if (yn != 'Y' && yn != 'N') return false;
    if (apply_) setting = yn == 'Y';
    return true;
  }

  // Acts on one switch (only when applying); false when the switch rules
  // passed over some of it.
  bool apply(char letter) {
    SetupState& s = state();
    OptionSettings& o = s.options;
    switch (letter) {
      case 'C': {
        char sub = valueChar();
        if (sub == 'C') return yesNo(o.printControlChars);
        if (sub == 'S') return controlText(o.controlStart);
        if (sub == 'E') return controlText(o.controlEnd);
        return false;
      }
      case 'D': {
        std::string path = pathText();
        if (apply_) setDataPath(!path.empty() && path[0] == '*' ? s.startingDirectory : path);
        return true;
      }
      case 'F': {
        std::string name = pathText();
        if (apply_) {
          fileState().fileName = name;
          openSelectedFile();
        }
        return true;
      }
      case 'G': {
        if (pos_ < text_.size() && text_[pos_] == '*') {
          ++pos_;
          if (apply_) s.logoDelay = 25;
          return true;
        }
        long v = number();
        // A 16-bit setting: values beyond it are kept at its ends.
        if (apply_) s.logoDelay = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        return v >= -32768 && v <= 32767;
      }
      case 'L': {
        char entry = valueChar();
        if (entry < '0' || entry > '7') return false;
        long v = number();
        // An attribute is 0-255; other values are refused.
        if (v < 0 || v > 255) return false;
        if (apply_) s.display.workingColours[entry - '0'] = static_cast<uint8_t>(v);
        return true;
      }
      case 'M': {
        char m = valueChar();
        int type = m == 'M' || m == 'Y'   ? MONITOR_MONO
                   : m == 'C' || m == 'N' ? MONITOR_CGA
                   : m == 'E' || m == 'V' ? MONITOR_EGA
                                          : -1;
        if (type < 0) return false;
        if (apply_) selectMonitorType(type);
        return true;
      }
      case 'S': return yesNo(o.caseSensitive);
      case 'T': {
        long v = number();
        if (v < 0 || v > 7) return false;
        if (apply_) setOutputDevice(static_cast<int>(v));
        return true;
      }
      default: return false;
    }
  }

  std::string_view text_;
  bool apply_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool clean_ = true;
};

// The message line for a place that could not be written.
std::string unableLine(std::string_view what, const std::string& path, int err) {
  return " Unable to " + std::string(what) + " " + screen::displayName(path) + " - " +
         storage::errorText(err) + ". ~";
}

// Errors after which the options are saved in the user's configuration
// directory instead: the place is not the user's to write.
bool isPermissionError(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The options file that was found along the search list, which is
// replaced where it stands; empty when there is none.
std::string foundOptionsPath() {
  std::string found;
  if (locateCompanionFile(std::string(OPTIONS_FILE_NAME), found) != 0) return found;
  return {};
}

// Whether a command-line argument is a path: it names an existing entry
// (a link to nothing included), or its directory part exists. A lone
// leading "/" is no directory part, since every switch begins with one.
bool isPathArgument(const std::string& arg, const std::string& full) {
  if (storage::entryExists(full)) return true;
  size_t slash = arg.find_last_of('/');
  if (slash == 0) return false;
  slash = full.find_last_of('/');
  return storage::isDirectory(slash == 0 ? "/" : full.substr(0, slash));
}

// A directory becomes the data path; a file is opened in its own
// directory. A path that names nothing is reported and changes nothing.
void applyPathArgument(const std::string& arg, const std::string& full) {
  if (int err = storage::pathError(full); err != 0) {
    std::string reason =
        err == ENOENT && storage::entryExists(full) ? "Dangling link" : storage::errorText(err);
    screen::messageBox(" Unable to open " + screen::displayName(arg) + " - " + reason + ". ~");
    return;
  }
  if (storage::isDirectory(full)) {
    setDataPath(full);
    return;
  }
  size_t slash = full.find_last_of('/');
  setDataPath(slash == 0 ? "/" : full.substr(0, slash));
  fileState().fileName = full.substr(slash + 1);
  openSelectedFile();
}

}  // namespace

void parseOptionSwitches(std::string_view text) { SwitchParser(text).run(); }

void setOutputDevice(int number) {
  static constexpr const char* NAMES[7] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
  if (number < 0 || number > 7) return;
  OptionSettings& o = state().options;
  o.outputDevice = number;
  o.outputName = number < 7
                     ? NAMES[number]
                     : storage::joinPath(state().startingDirectory, std::string(DISK_LISTING));
}

PrintSettings printSettings() {
  const OptionSettings& o = state().options;
  return {o.outputDevice, o.outputName, o.printControlChars, o.controlStart, o.controlEnd};
}

void setPrintControlChars(bool on) { state().options.printControlChars = on; }

int readOptionsFile() {
  std::string path;
  if (locateCompanionFile(std::string(OPTIONS_FILE_NAME), path) == 0) return 0;
  storage::File f;
  if (f.open(path, storage::File::Mode::ReadOnly) != 0) return 0;
  std::string text;
  char buf[4096];
  std::string line;
  int64_t n = 0;
  // Lines are joined and the control characters at the end of the text so
  // far are dropped after each line, so CR LF, LF and end-of-file marks all
  // read alike.
  auto endLine = [&] {
    text += line;
    line.clear();
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20) text.pop_back();
  };
  size_t total = 0;
  while (total < OPTIONS_FILE_LIMIT && (n = f.read(buf, sizeof buf)) > 0) {
    for (int64_t i = 0; i < n && total < OPTIONS_FILE_LIMIT; ++i, ++total) {
      line += buf[i];
      if (buf[i] == '\n') endLine();
    }
  }
  endLine();
  f.close();
  parseOptionSwitches(text);
  return 1;
}

std::string optionsFileText() {
  const SetupState& s = state();
  const OptionSettings& o = s.options;
  std::string t;
  auto line = [&t](const std::string& l) { t += l + "\r\n"; };
  line(std::string("/CC") + (o.printControlChars ? "Y" : "N"));
  line("/CS" + o.controlStart);
  line("/CE" + o.controlEnd);
  line("/G" + std::to_string(s.logoDelay));
  // The user's own colours, whatever monitor type shows them now: the
  // monochrome scheme is fixed and is never the one to keep.
  const auto& colours = s.display.workingColours;
  for (int i = 0; i < 8; ++i) line("/L" + std::to_string(i) + std::to_string(colours[i]));
  static constexpr const char* MONITORS[3] = {"M", "C", "V"};
  line(std::string("/M") + MONITORS[s.display.monitorType]);
  line(std::string("/S") + (o.caseSensitive ? "Y" : "N"));
  line("/T" + std::to_string(o.outputDevice));
  return t;
}

void saveOptionsFile() {
  const std::string text = optionsFileText();
  // A line for a first place that could not be written, shown above the
  // outcome of the second.
  std::string failed;
  // A first save goes to the user's configuration directory, never beside
  // the program, where an installed program's files belong to the system.
  std::string first = foundOptionsPath();
  std::string config = configDirectory();
  std::string configPath =
      config.empty() ? "" : storage::joinPath(config, std::string(OPTIONS_FILE_NAME));
  if (!first.empty()) {
    int err = storage::replaceFile(first, text);
    if (err == 0) {
      screen::messageBox(" " + screen::displayName(first) + std::string(MSG_UPDATED));
      return;
    }
    failed = unableLine("write", first, err);
    if (!isPermissionError(err) || first == configPath) {
      screen::messageBox(failed);
      return;
    }
  }
  if (config.empty()) {
    screen::messageBox(failed + std::string(MSG_NOWHERE));
    return;
  }
  // Made private to the user, as configuration directories are.
  if (int err = storage::makeDirectories(config, 0700); err != 0) {
    screen::messageBox(failed + unableLine("create", config, err));
    return;
  }
  if (int err = storage::replaceFile(configPath, text); err != 0) {
    screen::messageBox(failed + unableLine("write", configPath, err));
    return;
  }
  screen::messageBox(failed + " " + screen::displayName(configPath) + std::string(MSG_UPDATED));
}

void applyCommandLine(const std::vector<std::string>& args) {
  // Relative paths are taken from the start-up directory, whatever an
  // earlier argument made current.
  const std::string& start = state().startingDirectory;
  for (const std::string& a : args) {
    if (a.empty()) continue;
    std::string full = a[0] == '/' ? a : storage::joinPath(start, a);
    if (isPathArgument(a, full)) {
      applyPathArgument(a, full);
    } else if (SwitchParser(a, SwitchParser::Mode::Check).run()) {
      parseOptionSwitches(a);
    } else {
      // Typed by hand, a switch that would be passed over is more likely
      // a mistake (or a missing path) than a wish: nothing of it is used.
      screen::messageBox(std::string(MSG_NOT_SWITCHES) + screen::displayName(a) + " ~");
    }
  }
}

}  // namespace tavo::setup
