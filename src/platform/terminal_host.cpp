#include "platform/terminal_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"

// The terminfo layer of ncursesw, last: its headers define many short macros.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tavo::platform {

namespace {

// The capability strings in use: from terminfo, or the built-in ANSI ones
// when the terminal type is unknown.
struct Caps {
  const char* cup = "\033[%i%p1%d;%p2%dH";
  const char* sgr0 = "\033[m";
  const char* clear = "\033[H\033[2J";
  const char* civis = "\033[?25l";
  const char* cnorm = "\033[?25h";
  const char* cvvis = nullptr;
  const char* bold = "\033[1m";
  const char* blink = "\033[5m";
  const char* rev = "\033[7m";
  const char* smul = "\033[4m";
  const char* setaf = "\033[3%p1%dm";
  const char* setab = "\033[4%p1%dm";
  const char* bel = "\007";
  const char* ss = nullptr;  // DECSCUSR cursor style
  const char* se = nullptr;  // cursor style reset
};

Caps g_caps;

// State the signal handlers share with the host; there is one host.
TerminalHost* g_active = nullptr;
volatile sig_atomic_t g_pendingSignal = 0;
volatile sig_atomic_t g_rawActive = 0;
int g_wakePipe[2] = {-1, -1};
struct termios g_savedTermios;
struct termios g_rawTermios;
char g_emergency[256];
size_t g_emergencyLength = 0;
std::string* g_tputsTarget = nullptr;

constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr char NOTICE[] = "TAVO-REX needs a terminal of at least 80x25; please enlarge it.";

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes all of a buffer to a descriptor, in signal handlers too.
void writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void wake(char why) {
  int saved = errno;
  if (g_wakePipe[1] >= 0) (void)!write(g_wakePipe[1], &why, 1);
  errno = saved;
}

// Puts the terminal back with async-signal-safe calls only.
void emergencyRestore() {
  if (!g_rawActive) return;
  writeAll(STDOUT_FILENO, g_emergency, g_emergencyLength);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedTermios);
  g_rawActive = 0;
}

void onResize(int) { wake('w'); }
void onContinue(int) { wake('c'); }

void onTerminate(int sig) {
  g_pendingSignal = sig;
  wake('s');
}

// A fatal signal: restore, then let the default action (a core dump) run.
void onFatal(int sig) {
  emergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl+Z cannot come from the keyboard in raw mode, but a SIGTSTP can be
// sent: the terminal is given back while stopped, and SIGCONT takes it again.
void onStop(int) {
  int saved = errno;
  const bool wasRaw = g_rawActive != 0;
  emergencyRestore();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Continued (or never stopped, as in an orphaned process group): take the
  // terminal back, have it repainted, and catch the next stop too.
  if (wasRaw) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_rawTermios);
    g_rawActive = 1;
    wake('c');
  }
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NODEFER;
  sigaction(SIGTSTP, &sa, nullptr);
  errno = saved;
}

void restoreAtExit() {
  if (g_active != nullptr) g_active->restore();
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

int tputsAppend(int c) {
  g_tputsTarget->push_back(static_cast<char>(c));
  return c;
}

// A terminfo string capability, or nullptr when the entry lacks it.
const char* stringCap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
  return s;
}

}  // namespace

bool TerminalHost::terminalAvailable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

TerminalHost::TerminalHost() : TerminalHost(Options{}) {}

TerminalHost::TerminalHost(const Options& options) : options_(options) {
  if (const char* d = std::getenv("ESCDELAY")) {
    int ms = std::atoi(d);
    if (ms > 0 && ms <= 10000) options_.escTimeoutMs = ms;
  }
  const char* nc = std::getenv("NO_COLOR");
  noColour_ = nc != nullptr && *nc != '\0';
  rng_.seed(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()) << 16);

  // The locale only says whether the terminal takes UTF-8; the program
  // itself keeps running in the "C" locale so that no behaviour depends on it.
  std::string oldCtype = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  } else {
    utf8_ = false;
  }
  std::setlocale(LC_CTYPE, oldCtype.c_str());
  decoder_.setUtf8(utf8_);
  decoder_.setMetaMode(options_.metaMode);

  loadCaps();
  mode_ = colourModeFor(colours_, noColour_);

  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
  tcgetattr(STDIN_FILENO, &g_savedTermios);
  g_active = this;
  static bool atexitDone = false;
  if (!atexitDone) {
    std::atexit(restoreAtExit);
    atexitDone = true;
  }
  for (int sig : TERMINATING_SIGNALS) install(sig, onTerminate, 0);
  for (int sig : FATAL_SIGNALS) install(sig, onFatal, SA_NODEFER | SA_RESETHAND);
  install(SIGWINCH, onResize, 0);
  install(SIGCONT, onContinue, 0);
  install(SIGTSTP, onStop, SA_NODEFER);
  install(SIGPIPE, SIG_IGN, 0);

  enterRawMode();
  active_ = true;
  querySize();
  buildEmergencyRestore();
}

TerminalHost::~TerminalHost() {
  restore();
  if (g_active == this) g_active = nullptr;
}

void TerminalHost::loadCaps() {
  int err = 0;
  terminfo_ = setupterm(nullptr, STDOUT_FILENO, &err) == OK;
  if (!terminfo_) {
    // An unknown terminal type: assume an ANSI terminal with eight colours.
    colours_ = 8;
    return;
  }
  Caps c;
  c.cup = stringCap("cup");
  c.sgr0 = stringCap("sgr0");
  c.clear = stringCap("clear");
  c.civis = stringCap("civis");
  c.cnorm = stringCap("cnorm");
  c.cvvis = stringCap("cvvis");
  c.bold = stringCap("bold");
  c.blink = stringCap("blink");
  c.rev = stringCap("rev");
  c.smul = stringCap("smul");
  c.setaf = stringCap("setaf");
  c.setab = stringCap("setab");
  c.bel = stringCap("bel");
  c.ss = stringCap("Ss");
  c.se = stringCap("Se");
  if (c.cup == nullptr) {
    // Without cursor addressing nothing can be drawn: fall back to ANSI.
    terminfo_ = false;
    colours_ = 8;
    return;
  }
  g_caps = c;
  colours_ = (c.setaf != nullptr && c.setab != nullptr) ? tigetnum("colors") : 0;
  if (colours_ < 0) colours_ = 0;
  autoMargins_ = tigetflag("am") > 0;
  deferredWrap_ = tigetflag("xenl") > 0;
}

void TerminalHost::enterRawMode() {
  g_rawTermios = g_savedTermios;
  struct termios& t = g_rawTermios;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_rawTermios);
  g_rawActive = 1;
}

void TerminalHost::querySize() {
  struct winsize ws {};
  if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) ||
      (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)) {
    termRows_ = ws.ws_row;
    termCols_ = ws.ws_col;
  } else if (terminfo_ && tigetnum("lines") > 0 && tigetnum("cols") > 0) {
    termRows_ = tigetnum("lines");
    termCols_ = tigetnum("cols");
  }
  tooSmall_ = termRows_ < SCREEN_ROWS || termCols_ < SCREEN_COLUMNS;
  fullRepaint_ = true;
  noticeShown_ = false;
}

// The bytes that the fatal-signal handler writes: normal attributes, the
// cursor shown below the picture.
void TerminalHost::buildEmergencyRestore() {
  std::string saved;
  out_.swap(saved);
  emit(g_caps.sgr0);
  if (g_caps.se != nullptr) emit(g_caps.se);
  emit(g_caps.cnorm);
  int row = (termRows_ < SCREEN_ROWS ? termRows_ : SCREEN_ROWS) - 1;
  emit(tiparm(g_caps.cup, row, 0));
  out_ += "\r\n";
  g_emergencyLength = out_.size() < sizeof g_emergency ? out_.size() : 0;
  std::memcpy(g_emergency, out_.data(), g_emergencyLength);
  out_.swap(saved);
}

void TerminalHost::restore() {
  if (!active_) return;
  active_ = false;
  emit(g_caps.sgr0);
  if (usedCursorStyle_ && g_caps.se != nullptr) emit(g_caps.se);
  emit(g_caps.cnorm);
  int row = screen_.cursorRow - 1;
  int col = screen_.cursorColumn - 1;
  if (tooSmall_) {
    row = 1;
    col = 0;
  }
  if (row < 0) row = 0;
  if (row >= termRows_) row = termRows_ - 1;
  if (col < 0) col = 0;
  if (col >= termCols_) col = termCols_ - 1;
  emit(tiparm(g_caps.cup, row, col));
  flush();
  g_rawActive = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedTermios);
  for (int sig : TERMINATING_SIGNALS) signal(sig, SIG_DFL);
  for (int sig : FATAL_SIGNALS) signal(sig, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
}

void TerminalHost::emit(const char* cap) {
  if (cap == nullptr) return;
  if (!terminfo_) {
    out_ += cap;
    return;
  }
  // tputs removes the padding marks ("$<5>") that some entries contain.
  g_tputsTarget = &out_;
  tputs(cap, 1, tputsAppend);
  g_tputsTarget = nullptr;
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
  emit(tiparm(g_caps.cup, row, col));
  curRow_ = row;
  curCol_ = col;
}

void TerminalHost::setPen(const TermStyle& style) {
  if (penKnown_ && style == pen_) return;
  const bool sameFlags = penKnown_ && style.bold == pen_.bold &&
                         style.underline == pen_.underline && style.reverse == pen_.reverse &&
                         style.blink == pen_.blink;
  if (!sameFlags) {
    emit(g_caps.sgr0);
    if (style.bold) emit(g_caps.bold);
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
  emit(tiparm(g_caps.cup, 0, 0));
  size_t room = termCols_ > 1 ? static_cast<size_t>(termCols_ - 1) : 1;
  out_.append(NOTICE, std::min(room, sizeof NOTICE - 1));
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
  // unwritten when the picture fills it exactly.
  const bool skipLast =
      autoMargins_ && !deferredWrap_ && termRows_ == SCREEN_ROWS && termCols_ == SCREEN_COLUMNS;
  for (int i = 0; i < SCREEN_CELLS; ++i) {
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
    // After the last column the terminal may be waiting to wrap.
    curCol_ = (col + 1 < SCREEN_COLUMNS || termCols_ > SCREEN_COLUMNS) ? col + 1 : -1;
  }
  sentValid_ = true;
}

void TerminalHost::placeCursor() {
  int shape = screen_.cursorShape;
  if (shape != 0) {
    int row = std::clamp(screen_.cursorRow, 1, SCREEN_ROWS) - 1;
    int col = std::clamp(screen_.cursorColumn, 1, SCREEN_COLUMNS) - 1;
    if (row != curRow_ || col != curCol_) {
      emit(tiparm(g_caps.cup, row, col));
      curRow_ = row;
      curCol_ = col;
    }
  }
  if (shape == sentShape_) return;
  if (shape == 0) {
    emit(g_caps.civis);
  } else if (g_caps.ss != nullptr) {
    // Blinking block for shape 2, blinking underline for shape 1.
    emit(g_caps.cnorm);
    emit(tiparm(g_caps.ss, shape == 2 ? 1 : 3));
    usedCursorStyle_ = true;
  } else {
    emit(shape == 2 && g_caps.cvvis != nullptr ? g_caps.cvvis : g_caps.cnorm);
  }
  sentShape_ = shape;
}

void TerminalHost::present() {
  if (!active_) return;
  handleEvents();
  if (tooSmall_) {
    if (!noticeShown_) drawNotice();
  } else {
    drawCells();
    placeCursor();
  }
  flush();
}

void TerminalHost::handleEvents() {
  bool resized = false;
  bool continued = false;
  char buf[64];
  ssize_t n;
  while (g_wakePipe[0] >= 0 && (n = read(g_wakePipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'w') resized = true;
      if (buf[i] == 'c') continued = true;
    }
  }
  if (continued && active_) {
    // Back from a stop: the shell has had the terminal meanwhile.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_rawTermios);
    g_rawActive = 1;
    resized = true;
  }
  if (resized) {
    querySize();
    buildEmergencyRestore();
  }
  checkSignals();
}

void TerminalHost::checkSignals() {
  if (g_pendingSignal != 0 && !defer_) leaveOnSignal(g_pendingSignal);
}

void TerminalHost::leaveOnSignal(int sig) {
  // The picture stays; the shell prompt comes below it.
  screen_.cursorRow = std::min(termRows_, SCREEN_ROWS);
  screen_.cursorColumn = 1;
  restore();
  if (!hangup_) writeAll(STDOUT_FILENO, "\r\n", 2);
  std::exit(128 + sig);
}

void TerminalHost::setDeferSignals(bool defer) {
  defer_ = defer;
  if (!defer_) checkSignals();
}

void TerminalHost::drainDecoder(bool timedOut) {
  while (std::optional<Key> k = decoder_.next(timedOut)) ready_.push_back(*k);
}

// Waits up to timeoutMs (-1: without limit) for input or an event, reads
// what has come and decodes it. A partial sequence shortens the wait to the
// Esc timeout, after which it is decoded as complete.
void TerminalHost::pumpInput(int timeoutMs) {
  int wait = timeoutMs;
  if (decoder_.pending()) {
    long long left = lastByteMs_ + options_.escTimeoutMs - nowMs();
    if (left < 0) left = 0;
    if (wait < 0 || left < wait) wait = static_cast<int>(left);
  }
  struct pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t count = hangup_ ? 1 : 2;
  int r = poll(fds, count, wait);
  if (r > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    uint8_t buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(buf, static_cast<size_t>(n));
      lastByteMs_ = nowMs();
      drainDecoder(false);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hangup_ = true;
      if (g_pendingSignal == 0) g_pendingSignal = SIGHUP;
    }
  }
  if (decoder_.pending() && nowMs() - lastByteMs_ >= options_.escTimeoutMs) drainDecoder(true);
  handleEvents();
}

bool TerminalHost::keyWaiting() {
  present();
  pumpInput(0);
  if (tooSmall_) ready_.clear();
  return !ready_.empty();
}

Key TerminalHost::readKey() {
  for (;;) {
    present();
    if (tooSmall_) ready_.clear();  // keys typed at the notice are dropped
    if (!ready_.empty()) {
      Key k = ready_.front();
      ready_.pop_front();
      return k;
    }
    // Only while signals are held can a hung-up terminal get here: Esc
    // lets the running operation end without waiting for ever.
    if (hangup_) return Key{27, 0};
    pumpInput(-1);
  }
}

// Waits without reading keys (they stay queued in the terminal), repainting
// after a resize.
void TerminalHost::waitMs(int milliseconds) {
  const long long deadline = nowMs() + milliseconds;
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) return;
    struct pollfd fd = {g_wakePipe[0], POLLIN, 0};
    if (poll(&fd, g_wakePipe[0] >= 0 ? 1 : 0, static_cast<int>(left)) > 0) present();
  }
}

void TerminalHost::delay(int milliseconds) {
  present();
  if (milliseconds > 0) waitMs(milliseconds);
}

void TerminalHost::beep(int /*hertz*/, int milliseconds) {
  present();
  emit(g_caps.bel);
  flush();
  if (milliseconds > 0) waitMs(milliseconds);
}

int TerminalHost::detectDisplay() {
  if (noColour_ || colours_ < 8) return ADAPTER_MONO;
  return colours_ >= 16 ? ADAPTER_EGA : ADAPTER_COLOR;
}

std::tm TerminalHost::localTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

int TerminalHost::random15() { return static_cast<int>((rng_() >> 8) & 0x7FFF); }

std::optional<std::string> TerminalHost::environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void TerminalHost::exitProcess(int status) {
  present();
  restore();
  std::exit(status);
}

}  // namespace tavo::platform
