#include "screen/messages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "screen/window.h"
#include "terminal/keys.h"

namespace tavo::screen {

namespace {

constexpr std::string_view MSG_ESCAPE =
    " ESCAPE pressed.~ Press ESCAPE again to cancel this operation.~ Press any other key to "
    "continue this operation. ~";
constexpr std::string_view MESSAGE_TITLE = "\xB4 MESSAGE \xC3";  // ┤ MESSAGE ├

}  // namespace

void showKeyHints(std::string_view hint) {
  const ScreenState& s = state();
  size_t i = 0;
  if (!s.helpAvailable && hint.size() > 7 && hint[0] == 'F') i = 8;
  bool keyName = true;
  bool closed = false;
  for (int column = 1; column <= 79; ++column) {
    if (i < hint.size()) {
      uint8_t ch = static_cast<uint8_t>(hint[i++]);
      if (keyName) {
        if (ch == '-') {
          putCell(column, HINT_ROW, 0x74, 0x10);
          keyName = false;
        } else {
          putCell(column, HINT_ROW, 0x74, ch);
        }
      } else if (ch == ' ') {
        putCell(column, HINT_ROW, 0x70, 0xB3);
        keyName = true;
      } else {
        putCell(column, HINT_ROW, 0x70, ch);
      }
    } else if (!closed) {
      putCell(column, HINT_ROW, 0x70, 0xB3);
      closed = true;
    } else {
      putCell(column, HINT_ROW, 0x70, ' ');
    }
  }
}

void saveHintLine() {
  ScreenState& s = state();
  // Levels beyond the stack are not saved; the matching restore then
  // leaves the line as it is.
  bool room = s.hintDepth < HINT_LEVELS;
  for (int column = 1; column <= 79; ++column) {
    if (room)
      s.hintStack[s.hintDepth][column - 1] = {getChar(column, HINT_ROW), getAttr(column, HINT_ROW)};
    putCell(column, HINT_ROW, 0x70, ' ');
  }
  ++s.hintDepth;
}

void restoreHintLine() {
  ScreenState& s = state();
  if (s.hintDepth <= 0) return;
  --s.hintDepth;
  if (s.hintDepth >= HINT_LEVELS) return;
  for (int column = 1; column <= 79; ++column) {
    const terminal::Cell& c = s.hintStack[s.hintDepth][column - 1];
    putCell(column, HINT_ROW, c.attr, c.ch);
  }
}

void pushPleaseWait() {
  ScreenState& s = state();
  if (s.pleaseWaitDepth < PLEASE_WAIT_LEVELS) s.pleaseWaitStack[s.pleaseWaitDepth] = s.pleaseWait;
  ++s.pleaseWaitDepth;
  s.pleaseWait = 0;
}

void popPleaseWait() {
  ScreenState& s = state();
  if (s.pleaseWaitDepth <= 0) return;
  --s.pleaseWaitDepth;
  if (s.pleaseWaitDepth < PLEASE_WAIT_LEVELS) s.pleaseWait = s.pleaseWaitStack[s.pleaseWaitDepth];
  if (s.pleaseWait != 0) showKeyHints(HINT_PLEASE_WAIT);
}

void setPleaseWait(int16_t flag) { state().pleaseWait = flag; }
int16_t pleaseWait() { return state().pleaseWait; }

uint16_t readKey() {
  ScreenState& s = state();
  s.keyRecord = {};
  if (s.keyWaitHook) s.keyWaitHook();
  for (;;) {
    terminal::Key k = terminal::host().readKey();
    if (k.ch == 0 && k.scan == terminal::SCAN_F1) {
      // The reader comes back to the same place: the cursor where it was,
      // in its shape, shown again before the next key (help hides it).
      const terminal::ScreenMemory& m = terminal::host().screen();
      const int column = m.cursorColumn;
      const int row = m.cursorRow;
      const int shape = m.cursorShape;
      if (s.helpHook) s.helpHook();
      moveCursor(column, row);
      setCursorShape(shape);
      continue;
    }
    s.keyRecord.ch = k.ch;
    s.keyRecord.scan = k.ch == 0 ? k.scan : 0;
    break;
  }
  if (s.pleaseWait != 0) showKeyHints(HINT_PLEASE_WAIT);
  return s.keyRecord.ch;
}

const terminal::Key& keyRecord() { return state().keyRecord; }

terminal::Key readKeyRecord() {
  readKey();
  return state().keyRecord;
}

namespace {

// The widest line a message box holds on the screen, and the most lines
// it holds above the key-hint line.
constexpr size_t MESSAGE_WIDTH = 77;
constexpr size_t MESSAGE_LINES = HINT_ROW - 5;
constexpr std::string_view ELLIPSIS = "...";
// A path in a message that takes more than one line is cut to this.
constexpr size_t PATH_KEPT = 40;

// The longest path of a line: the longest word (a run without blanks)
// that holds a "/"; its size is 0 when there is none.
struct PathWord {
  size_t at = 0;
  size_t size = 0;
};
PathWord longestPath(std::string_view line) {
  PathWord p;
  for (size_t i = 0; i < line.size();) {
    size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(i, end - i);
    if (word.find('/') != std::string_view::npos && word.size() > p.size) p = {i, word.size()};
    i = end + 1;
  }
  return p;
}

// The path cut in its middle, between two of its "/", to at most `most`
// characters: "/home/me/.../tavo-rex". It keeps its last name and, unless
// it was already cut at its start ("..."), its first character; empty when
// `most` leaves no room for them.
std::string shortenPath(std::string_view path, size_t most) {
  const size_t size = path.size();
  if (size <= most) return std::string(path);
  if (most < ELLIPSIS.size()) return {};
  const size_t room = most - ELLIPSIS.size();
  const bool cutAtStart = path.starts_with(ELLIPSIS);
  // The last name with its "/" before it (a directory's, when the path
  // ends with "/").
  const size_t slash = path.rfind('/', size - 2);
  const size_t lastName = slash == std::string_view::npos ? size : size - slash;
  if (room < lastName + (cutAtStart ? 0 : 1)) return {};
  // The longest end from a "/" of at most n characters (the last name
  // when none is that short).
  const auto tailOf = [&](size_t n) {
    for (size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1)) {
      if (size - i <= n) return size - i;
    }
    return lastName;
  };
  // The head takes a third of the room, up to a "/" where it holds one
  // after its first character; the tail, nearest the name, the rest.
  std::string_view head;
  if (!cutAtStart) {
    head = path.substr(0, room - tailOf(std::max(lastName, room - room / 3)));
    if (size_t end = head.rfind('/'); end != std::string_view::npos && end >= 1)
      head = head.substr(0, end + 1);
  }
  const size_t tail = tailOf(room - head.size());
  return std::string(head) + std::string(ELLIPSIS) + std::string(path.substr(size - tail));
}

// The line with its path `p` shortened to at most `most` characters, or
// empty when it cannot be.
std::string withShortPath(std::string_view line, PathWord p, size_t most) {
  std::string cut = shortenPath(line.substr(p.at, p.size), most);
  if (cut.empty()) return {};
  return std::string(line.substr(0, p.at)) + cut + std::string(line.substr(p.at + p.size));
}

// The line broken at blanks into lines that fit the width, each beginning
// with a blank as message lines do; a word too long for a line is broken
// where the line ends.
std::vector<std::string> wrapLine(std::string_view line, size_t width) {
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  while (i < line.size()) {
    size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(i, end - i);
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(current);
      current.clear();
    }
    while (!word.empty()) {
      if (current.empty())
        current = " ";
      else if (current.size() > 1)
        current += ' ';
      const size_t take = std::min(word.size(), width - current.size());
      current += word.substr(0, take);
      word.remove_prefix(take);
      if (!word.empty()) {
        lines.push_back(current);
        current.clear();
      }
    }
    i = end;
    while (i < line.size() && line[i] == ' ') ++i;
  }
  // The blank that ends a message's last line stays where it fits.
  if (!line.empty() && line.back() == ' ' && current.size() < width) current += ' ';
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// The line with its middle left out, so that both of its ends show.
std::string cutMiddle(std::string_view line, size_t width) {
  constexpr size_t HEAD = 22;
  return std::string(line.substr(0, HEAD)) + std::string(ELLIPSIS) +
         std::string(line.substr(line.size() - (width - HEAD - ELLIPSIS.size())));
}

// Fits lines too wide for the screen into the box, so that it opens and
// no line loses its end: a long path is cut in its middle; a line that is
// still too wide goes on over more lines, while the box has room for them.
std::string fitMessage(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t tilde = text.find('~', start);
    size_t end = tilde == std::string_view::npos ? text.size() : tilde;
    lines.emplace_back(text.substr(start, end - start));
    if (tilde == std::string_view::npos) break;
    start = tilde + 1;
  }
  const bool closed = !text.empty() && text.back() == '~';
  size_t count = lines.size();
  std::vector<std::vector<std::string>> fitted;
  for (const std::string& line : lines) {
    if (line.size() <= MESSAGE_WIDTH) {
      fitted.push_back({line});
      continue;
    }
    // A long path is cut in its middle until the line fits; if the rest of
    // the line is too long for that, the path is still cut short and the
    // line goes on over more lines.
    const PathWord p = longestPath(line);
    const size_t excess = line.size() - MESSAGE_WIDTH;
    if (p.size > excess) {
      if (std::string cut = withShortPath(line, p, p.size - excess); !cut.empty()) {
        fitted.push_back({cut});
        continue;
      }
    }
    std::string shorter = p.size > PATH_KEPT ? withShortPath(line, p, PATH_KEPT) : std::string();
    fitted.push_back(wrapLine(shorter.empty() ? line : shorter, MESSAGE_WIDTH));
    count += fitted.back().size() - 1;
  }
  std::string out;
  for (size_t i = 0; i < fitted.size(); ++i) {
    if (count > MESSAGE_LINES && fitted[i].size() > 1) {
      out += cutMiddle(lines[i], MESSAGE_WIDTH);
    } else {
      for (size_t k = 0; k < fitted[i].size(); ++k) {
        if (k > 0) out += '~';
        out += fitted[i][k];
      }
    }
    if (i + 1 < fitted.size() || closed) out += '~';
  }
  return out;
}

}  // namespace

int messageBox(std::string_view original) {
  ScreenState& s = state();
  if (s.skippingMessages) return 0;
  std::string fitted = fitMessage(original);
  std::string_view text = fitted;
  uint16_t code = 0;
  {
    HintScope hints;
    showKeyHints(HINT_MESSAGE_BOX);
    int lines = 0;
    for (char c : text) lines += c == '~';
    MenuWindow& w = s.messageWindow;
    w.rows = static_cast<int16_t>(lines);
    w.top = static_cast<int16_t>(HINT_ROW - 4 - lines);
    // The box is closed, then the hint line put back, on the way out.
    WindowScope box(w, MESSAGE_TITLE, text);
    // The box is on the screen before the tone, which lasts its time.
    beep();
    code = readKey();
  }
  if (code == terminal::KEY_ESC && s.skippableMessages) s.skippingMessages = true;
  if (code == terminal::KEY_ESC) return 0;
  if (code > 'Z') return code - 32;
  if (code != 0) return code;
  return s.keyRecord.scan;
}

void setSkippableMessages(bool on) {
  state().skippableMessages = on;
  state().skippingMessages = false;
}

int escapePressed() {
  // A long operation looks here first: what was left for the next key is
  // not left for all of its time.
  if (const auto& hook = state().keyWaitHook) hook();
  bool cancel = false;
  while (terminal::host().keyWaiting()) {
    if (readKey() == terminal::KEY_ESC && messageBox(MSG_ESCAPE) == 0) cancel = true;
  }
  return cancel ? -1 : 0;
}

void beep() { terminal::host().beep(2000, 50); }

void setHelpContext(int page) {
  state().helpPage = static_cast<uint16_t>(page & 0xFF);
  state().helpScreen = 0;
}

void setHelpScreen(int screen) { state().helpScreen = static_cast<uint16_t>(screen & 0xFF); }
uint16_t helpPage() { return state().helpPage; }
uint16_t helpScreen() { return state().helpScreen; }
void setHelpAvailable(bool available) { state().helpAvailable = available; }
bool helpAvailable() { return state().helpAvailable; }
void setHelpHook(std::function<void()> hook) { state().helpHook = std::move(hook); }
void setKeyWaitHook(std::function<void()> hook) { state().keyWaitHook = std::move(hook); }

MenuWindow& messageBoxWindow() { return state().messageWindow; }

}  // namespace tavo::screen
