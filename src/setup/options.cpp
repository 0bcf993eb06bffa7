#include "setup/options.h"

#include <cctype>
#include <cstdio>

#include "platform/files.h"
#include "screen/messages.h"
#include "setup/companion.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/state.h"

namespace tavo::setup {

namespace {

constexpr std::string_view PROGRAM_FILE_NAME = "TAVO-REX.EXE";
constexpr std::string_view MSG_UPDATED = " option file updated. ~";
constexpr std::string_view DISK_LISTING = "TAVO-REX.PRN";

// Reads one switch text; holds only the position and the end flag.
class SwitchParser {
 public:
  explicit SwitchParser(std::string_view text) : text_(text) {}

  void run() {
    while (!ended_) {
      size_t slash = text_.find('/', pos_);
      if (slash == std::string_view::npos || slash + 1 >= text_.size()) return;
      pos_ = slash + 1;
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
      apply(letter);
    }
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

  void apply(char letter) {
    SetupState& s = state();
    OptionSettings& o = s.options;
    switch (letter) {
      case 'C': {
        char sub = valueChar();
        if (sub == 'C') {
          char yn = valueChar();
          if (yn == 'Y') o.printControlChars = true;
          if (yn == 'N') o.printControlChars = false;
        } else if (sub == 'S') {
          o.controlStart = valueText().substr(0, CONTROL_TEXT_LIMIT);
        } else if (sub == 'E') {
          o.controlEnd = valueText().substr(0, CONTROL_TEXT_LIMIT);
        }
        break;
      }
      case 'D': {
        std::string path = valueText();
        setDataPath(!path.empty() && path[0] == '*' ? s.startingDirectory : path);
        break;
      }
      case 'F':
        fileState().fileName = valueText();
        openSelectedFile();
        break;
      case 'G':
        if (pos_ < text_.size() && text_[pos_] == '*') {
          ++pos_;
          s.logoDelay = 25;
        } else {
          long v = number();
          // A 16-bit setting: values beyond it are kept at its ends.
          s.logoDelay = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
        break;
      case 'L': {
        char entry = valueChar();
        if (entry >= '0' && entry <= '7') {
          long v = number();
          // An attribute is 0-255; other values are refused.
          if (v >= 0 && v <= 255) s.display.workingColours[entry - '0'] = static_cast<uint8_t>(v);
        }
        break;
      }
      case 'M': {
        char m = valueChar();
        if (m == 'M' || m == 'Y') selectMonitorType(MONITOR_MONO);
        if (m == 'C' || m == 'N') selectMonitorType(MONITOR_CGA);
        if (m == 'E' || m == 'V') selectMonitorType(MONITOR_EGA);
        break;
      }
      case 'S': {
        char yn = valueChar();
        if (yn == 'Y') o.caseSensitive = true;
        if (yn == 'N') o.caseSensitive = false;
        break;
      }
      case 'T': {
        long v = number();
        if (v >= 0 && v <= 7) setOutputDevice(static_cast<int>(v));
        break;
      }
      default: break;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// Where a new options file goes: beside the program when that directory is
// writable, else in the user's configuration directory (made if needed).
std::string newOptionsPath(std::string& problem) {
  std::string programDir = programDirectory();
  if (!programDir.empty() && platform::isWritableDirectory(programDir)) {
    return platform::joinPath(programDir, std::string(OPTIONS_FILE_NAME));
  }
  std::string config = configDirectory();
  if (config.empty()) {
    problem = " Program " + std::string(PROGRAM_FILE_NAME) + " not found. Options not saved. ~";
    return {};
  }
  if (int err = platform::makeDirectories(config); err != 0) {
    problem = " Unable to create " + config + " - " + platform::errorText(err) + ". ~";
    return {};
  }
  return platform::joinPath(config, std::string(OPTIONS_FILE_NAME));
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
                     : platform::joinPath(state().startingDirectory, std::string(DISK_LISTING));
}

int readOptionsFile() {
  std::string path;
  if (locateCompanionFile(std::string(OPTIONS_FILE_NAME), path) == 0) return 0;
  platform::File f;
  if (f.open(path, platform::File::Mode::ReadOnly) != 0) return 0;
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
  const auto& scheme = screen::colourScheme();
  for (int i = 0; i < 8; ++i) line("/L" + std::to_string(i) + std::to_string(scheme[i]));
  static constexpr const char* MONITORS[3] = {"M", "C", "V"};
  line(std::string("/M") + MONITORS[s.display.monitorType]);
  line(std::string("/S") + (o.caseSensitive ? "Y" : "N"));
  line("/T" + std::to_string(o.outputDevice));
  return t;
}

void saveOptionsFile() {
  std::string path;
  std::string problem;
  if (locateCompanionFile(std::string(OPTIONS_FILE_NAME), path) == 0)
    path = newOptionsPath(problem);
  if (path.empty()) {
    screen::messageBox(problem);
    return;
  }
  std::string text = optionsFileText();
  platform::File f;
  int err = f.open(path, platform::File::Mode::WriteTruncate);
  if (err == 0) err = f.write(text.data(), static_cast<int64_t>(text.size()));
  if (int closeErr = f.close(); err == 0) err = closeErr;
  if (err != 0) {
    screen::messageBox(" Unable to write " + path + " - " + platform::errorText(err) + ". ~");
    return;
  }
  screen::messageBox(" " + path + std::string(MSG_UPDATED));
}

void applyCommandLine(const std::vector<std::string>& args) {
  std::string switches;
  auto flush = [&switches] {
    if (!switches.empty()) parseOptionSwitches(switches);
    switches.clear();
  };
  // Relative paths are taken from the start-up directory, whatever an
  // earlier argument made current.
  const std::string& start = state().startingDirectory;
  for (const std::string& a : args) {
    std::string full = a.empty() || a[0] == '/' ? a : platform::joinPath(start, a);
    if (!a.empty() && platform::isDirectory(full)) {
      flush();
      setDataPath(full);
    } else if (!a.empty() && platform::fileExists(full)) {
      flush();
      size_t slash = full.find_last_of('/');
      setDataPath(slash == 0 ? "/" : full.substr(0, slash));
      fileState().fileName = full.substr(slash + 1);
      openSelectedFile();
    } else {
      switches += a + " ";
    }
  }
  flush();
}

}  // namespace tavo::setup
