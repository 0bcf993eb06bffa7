// Output: the screen memory brought to the terminal by sending only the
// cells that changed since the last picture, with the pen and cursor moves
// kept short.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/terminal_host.h"
#include "terminal/terminal_internal.h"

// The terminfo layer of ncursesw, last: its headers define many short macros.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tavo::terminal {

namespace detail {

Caps g_caps;

}  // namespace detail

using namespace detail;

namespace {

constexpr std::string_view NOTICE =
    "TAVO-REX needs a terminal of at least 80x24; please enlarge it, or press q to leave.";
// For a terminal too small to hold the notice: the size it needs, at least.
constexpr std::string_view SHORT_NOTICE = "80x24 needed";

// The notice wrapped at blanks to `width` columns, a word longer than a line
// cut where it must be.
std::vector<std::string_view> wrapNotice(std::string_view text, size_t width) {
  std::vector<std::string_view> wrapped;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + width);
    if (end < text.size()) {
      size_t blank = text.rfind(' ', end);
      if (blank != std::string_view::npos && blank > start) end = blank;
    }
    wrapped.push_back(text.substr(start, end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return wrapped;
}

// The length of a terminfo delay mark ("$<5>", "$<2.5*/>") at p, or 0.
size_t delayMarkLength(const char* p) {
  if (p[0] != '$' || p[1] != '<') return 0;
  size_t i = 2;
  bool digits = false;
  while ((p[i] >= '0' && p[i] <= '9') || p[i] == '.') {
    digits = digits || p[i] != '.';
    ++i;
  }
  while (p[i] == '*' || p[i] == '/') ++i;
  return digits && p[i] == '>' ? i + 1 : 0;
}

}  // namespace

void TerminalHost::emit(const char* cap) {
  if (cap == nullptr) return;
  // The delay marks that some entries contain are dropped, and no padding
  // is sent for them: every terminal in use today keeps up without it
  // (tputs would send NUL bytes for them).
  for (const char* p = cap; *p != '\0';) {
    if (size_t mark = delayMarkLength(p)) {
      p += mark;
    } else {
      out_ += *p++;
    }
  }
}

void TerminalHost::flush() {
  const char* p = out_.data();
  size_t n = out_.size();
  while (n > 0 && !hangup_) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (w <= 0) {
      // The terminal has gone (a hang-up): nothing more can be shown.
      hangup_ = true;
      if (g_pendingSignal == 0) g_pendingSignal = SIGHUP;
      break;
    }
    bytesSent_ += static_cast<uint64_t>(w);
    p += w;
    n -= static_cast<size_t>(w);
  }
  out_.clear();
}

void TerminalHost::moveTo(int row, int col) {
  if (row == curRow_ && col == curCol_) return;
  // A short gap on the same row is cheaper to write over than to jump, as
  // long as its cells are drawn with the current pen.
  if (row == curRow_ && curCol_ >= 0 && col > curCol_ && col - curCol_ <= 3 && penKnown_) {
    bool samePen = true;
    for (int c = curCol_; c < col && samePen; ++c) {
      samePen = styles_[sent_[row * SCREEN_COLUMNS + c].attr] == pen_;
    }
    if (samePen) {
      for (int c = curCol_; c < col; ++c) {
        const Cell& cell = sent_[row * SCREEN_COLUMNS + c];
        putGlyph(styles_[cell.attr].invisible ? ' ' : cell.ch);
      }
      curCol_ = col;
      return;
    }
  }
  cursorTo(row - hiddenRows_ + originRow_, col + originCol_);
  curRow_ = row;
  curCol_ = col;
}

void TerminalHost::cursorTo(int row, int col) { emit(tiparm(g_caps.cup, row, col)); }

void TerminalHost::setPen(const TermStyle& style) {
  if (penKnown_ && style == pen_) return;
  const bool sameFlags = penKnown_ && style.bold == pen_.bold && style.dim == pen_.dim &&
                         style.underline == pen_.underline && style.reverse == pen_.reverse &&
                         style.blink == pen_.blink;
  if (!sameFlags) {
    emit(g_caps.sgr0);
    if (style.bold) emit(g_caps.bold);
    // A terminal without dim draws the text plain.
    if (style.dim) emit(g_caps.dim);
    if (style.underline) emit(g_caps.smul);
    if (style.reverse) emit(g_caps.rev);
    if (style.blink) emit(g_caps.blink);
  }
  if (style.fg >= 0 && (!sameFlags || style.fg != pen_.fg)) emit(tiparm(g_caps.setaf, style.fg));
  if (style.bg >= 0 && (!sameFlags || style.bg != pen_.bg)) emit(tiparm(g_caps.setab, style.bg));
  pen_ = style;
  penKnown_ = true;
}

void TerminalHost::putGlyph(uint8_t ch) {
  if (utf8_) {
    appendUtf8(out_, cp437ToUnicode(ch));
  } else {
    out_ += cp437ToAscii(ch);
  }
}

void TerminalHost::drawNotice() {
  emit(g_caps.sgr0);
  emit(g_caps.clear);
  // Wrapped at blanks to the terminal's width (less its last column, where
  // some terminals wrap at once); where it does not fit, the short form, its
  // rows that do not fit left out.
  const size_t width = termCols_ > 1 ? static_cast<size_t>(termCols_ - 1) : 1;
  std::vector<std::string_view> wrapped = wrapNotice(NOTICE, width);
  if (wrapped.size() > static_cast<size_t>(std::max(termRows_, 1))) {
    wrapped = wrapNotice(SHORT_NOTICE, width);
  }
  int row = 0;
  for (std::string_view line : wrapped) {
    if (row >= termRows_) break;
    cursorTo(row, 0);
    out_.append(line);
    ++row;
  }
  noticeRows_ = std::max(row, 1);
  penKnown_ = false;
  curRow_ = curCol_ = -1;
  sentValid_ = false;
  sentShape_ = -1;
  noticeShown_ = true;
}

void TerminalHost::drawCells() {
  if (fullRepaint_) {
    emit(g_caps.sgr0);
    emit(g_caps.clear);
    penKnown_ = false;
    curRow_ = curCol_ = -1;
    sentValid_ = false;
    sentShape_ = -1;
    fullRepaint_ = false;
  }
  if (screen_.blink != stylesBlink_ || !stylesReady_) {
    for (int a = 0; a < 256; ++a)
      styles_[a] = styleFor(static_cast<uint8_t>(a), screen_.blink, mode_);
    stylesBlink_ = screen_.blink;
    stylesReady_ = true;
  }
  // Switching between blink and bright backgrounds changes only the cells
  // whose attribute has bit 7.
  const bool blinkChanged = screen_.blink != sentBlink_;
  sentBlink_ = screen_.blink;
  // A terminal that scrolls when its last cell is written keeps that cell
  // unwritten when the picture reaches it.
  const bool skipLast = autoMargins_ && !deferredWrap_ &&
                        originRow_ + SCREEN_ROWS - hiddenRows_ == termRows_ &&
                        originCol_ + SCREEN_COLUMNS == termCols_;
  // The rows left out (the banner of a 24-row terminal) are not sent.
  for (int i = hiddenRows_ * SCREEN_COLUMNS; i < SCREEN_CELLS; ++i) {
    const Cell& cell = screen_.cells[i];
    if (sentValid_ && cell == sent_[i] && !(blinkChanged && (cell.attr & 0x80) != 0)) continue;
    if (skipLast && i == SCREEN_CELLS - 1) continue;
    int row = i / SCREEN_COLUMNS;
    int col = i % SCREEN_COLUMNS;
    moveTo(row, col);
    const TermStyle& style = styles_[cell.attr];
    setPen(style);
    putGlyph(style.invisible ? ' ' : cell.ch);
    sent_[i] = cell;
    // After the terminal's last column it may be waiting to wrap.
    curCol_ = originCol_ + col + 1 < termCols_ ? col + 1 : -1;
  }
  sentValid_ = true;
}

void TerminalHost::placeCursor() {
  int shape = screen_.cursorShape;
  if (shape != CURSOR_HIDDEN) {
    // A cursor on a row left out stands on the first row shown.
    int row = std::clamp(screen_.cursorRow, 1 + hiddenRows_, SCREEN_ROWS) - 1;
    int col = std::clamp(screen_.cursorColumn, 1, SCREEN_COLUMNS) - 1;
    if (row != curRow_ || col != curCol_) {
      cursorTo(row - hiddenRows_ + originRow_, col + originCol_);
      curRow_ = row;
      curCol_ = col;
    }
  }
  if (shape == sentShape_) return;
  if (shape == CURSOR_HIDDEN) {
    emit(g_caps.civis);
  } else if (g_caps.ss != nullptr) {
    // A blinking block or a blinking underline.
    emit(g_caps.cnorm);
    emit(tiparm(g_caps.ss, shape == CURSOR_BLOCK ? 1 : 3));
    usedCursorStyle_ = true;
  } else {
    emit(shape == CURSOR_BLOCK && g_caps.cvvis != nullptr ? g_caps.cvvis : g_caps.cnorm);
  }
  sentShape_ = shape;
}

void TerminalHost::present() {
  if (!active_) return;
  handleEvents();
  holdWhileTooSmall();
  // Leaving from the notice, or an operation going on under it: the notice
  // stays.
  if (tooSmall_) {
    if (!noticeShown_) drawNotice();
    flush();
    return;
  }
  drawCells();
  placeCursor();
  flush();
}

// While the terminal is too small for the picture, the program is held
// here, at the point where it would show its next picture: the notice
// stays, keys typed at it are dropped, and neither time nor keys reach the
// program until a resize makes room (or a signal ends the run). The leave
// keys end the program.
void TerminalHost::holdWhileTooSmall() {
  if (!tooSmall_ || leaving_) return;
  // An operation that must not be cut short (setDeferSignals) is not held
  // half done: it goes on under the notice, which takes the leave keys
  // meanwhile and drops the others.
  if (defer_) {
    if (!noticeShown_) drawNotice();
    flush();
    pumpInput(0);
    const bool leave = std::any_of(ready_.begin(), ready_.end(), leavesNotice);
    ready_.clear();
    if (leave) leaveAtNotice();
    return;
  }
  while (tooSmall_ && active_ && !leaving_) {
    if (!noticeShown_) drawNotice();
    flush();
    // Held signals and a terminal that has gone: nothing can be shown, so
    // the program goes on to its end.
    if (hangup_) break;
    const bool leave = std::any_of(ready_.begin(), ready_.end(), leavesNotice);
    ready_.clear();
    if (leave) {
      leaveAtNotice();
      break;
    }
    pumpInput(-1);
  }
  ready_.clear();
  decoder_.clear();
}

// The user asked to leave at the notice: the program's leave sequence runs
// now, or, while an operation that must not be cut short runs, once it has
// ended (setDeferSignals).
void TerminalHost::leaveAtNotice() {
  leaving_ = true;
  if (defer_) {
    leaveHeld_ = true;
    return;
  }
  if (leaveHandler_) leaveHandler_();
  exitProcess(0);
}

// The bell sounds while the program goes on, so that a message box that
// beeps takes its answer at once; a beep while the tone before it still
// lasts waits for its end, so that beeps in a row stay apart.
void TerminalHost::beep(int /*hertz*/, int milliseconds) {
  present();
  if (long long left = toneEndsMs_ - detail::nowMs(); left > 0) waitMs(static_cast<int>(left));
  emit(g_caps.bel);
  flush();
  toneEndsMs_ = detail::nowMs() + std::max(milliseconds, 0);
}

}  // namespace tavo::terminal
