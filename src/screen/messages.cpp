#include "screen/messages.h"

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
  for (;;) {
    terminal::Key k = terminal::host().readKey();
    if (k.ch == 0 && k.scan == terminal::SCAN_F1) {
      if (s.helpHook) s.helpHook();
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

// The widest line a message box holds on the screen.
constexpr size_t MESSAGE_WIDTH = 77;

// Shortens lines too wide for the screen (long paths) by leaving out their
// middle, so that the box opens and both ends of the line stay readable.
std::string fitMessage(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t tilde = text.find('~', start);
    size_t end = tilde == std::string_view::npos ? text.size() : tilde;
    std::string_view line = text.substr(start, end - start);
    if (line.size() > MESSAGE_WIDTH) {
      constexpr size_t HEAD = 22;
      out += line.substr(0, HEAD);
      out += "...";
      out += line.substr(line.size() - (MESSAGE_WIDTH - HEAD - 3));
    } else {
      out += line;
    }
    if (tilde == std::string_view::npos) break;
    out += '~';
    start = tilde + 1;
  }
  return out;
}

}  // namespace

int messageBox(std::string_view original) {
  ScreenState& s = state();
  if (s.skippingMessages) return 0;
  std::string fitted = fitMessage(original);
  std::string_view text = fitted;
  beep();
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

MenuWindow& messageBoxWindow() { return state().messageWindow; }

}  // namespace tavo::screen
