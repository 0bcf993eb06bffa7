// The terminal host: terminal type and capabilities, raw mode, size, and
// the services that need no terminal output (time, random numbers,
// environment, the process end).
#include "terminal/terminal_host.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "terminal/keys.h"
#include "terminal/terminal_internal.h"

// The terminfo layer of ncursesw, last: its headers define many short macros.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tavo::terminal {

using namespace detail;

namespace {

// A terminfo string capability, or nullptr when the entry lacks it.
const char* stringCap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
  return s;
}

}  // namespace

bool TerminalHost::leavesNotice(const Key& k) {
  if (k.ch == 0) return k.scan == SCAN_F10;
  return k.ch == 'q' || k.ch == 'Q' || k.ch == KEY_ESC || k.ch == KEY_CTRL_C;
}

TerminalHost::Placement TerminalHost::placementFor(int termRows, int termColumns) {
  Placement p;
  // 24 rows hold the picture without its banner row.
  p.hiddenRows = termRows < SCREEN_ROWS ? 1 : 0;
  const int shown = SCREEN_ROWS - p.hiddenRows;
  p.tooSmall = termRows < shown || termColumns < SCREEN_COLUMNS;
  if (p.tooSmall) return p;
  p.row = (termRows - shown) / 2;
  p.column = (termColumns - SCREEN_COLUMNS) / 2;
  return p;
}

bool TerminalHost::terminalAvailable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::string TerminalHost::unsuitableTerminal() {
  int err = 0;
  bool unsuitable = false;
  if (setupterm(nullptr, STDOUT_FILENO, &err) == OK) {
    unsuitable = tigetflag("hc") > 0 || stringCap("cup") == nullptr;
    // The entry is read again when the host is made.
    del_curterm(set_curterm(nullptr));
  } else {
    // 1: a hardcopy terminal; 0 and -1 (no such entry, no database) are
    // driven as ANSI.
    unsuitable = err == 1;
  }
  if (!unsuitable) return {};
  const char* term = std::getenv("TERM");
  return std::string("the terminal type \"") + (term != nullptr ? term : "") +
         "\" cannot address the cursor; a full-screen terminal is needed";
}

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

  loadCaps();
  // Where high bytes cannot be UTF-8 text they are the meta bit: always
  // outside a UTF-8 locale, and where the terminal entry says that it sends
  // meta, for the bytes that do not form UTF-8.
  decoder_.setMetaMode(options_.metaMode || !utf8_);
  decoder_.setMetaFallback(sendsMeta_);
  mode_ = colourModeFor(colours_, noColour_);

  tcgetattr(STDIN_FILENO, &g_savedTermios);
  installSignals();

  enterRawMode();
  active_ = true;
  if (g_caps.smcup != nullptr && g_caps.rmcup != nullptr) {
    emit(g_caps.smcup);
    altScreen_ = true;
  }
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
  sendsMeta_ = terminfo_ && tigetflag("km") > 0;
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
  c.dim = stringCap("dim");
  c.blink = stringCap("blink");
  c.rev = stringCap("rev");
  c.smul = stringCap("smul");
  c.setaf = stringCap("setaf");
  c.setab = stringCap("setab");
  c.bel = stringCap("bel");
  c.ss = stringCap("Ss");
  c.se = stringCap("Se");
  c.el = stringCap("el");
  c.smcup = stringCap("smcup");
  c.rmcup = stringCap("rmcup");
  if (c.cup == nullptr) {
    // Without cursor addressing nothing can be drawn (main refuses such a
    // terminal before the host is made): fall back to ANSI.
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
  const Placement p = placementFor(termRows_, termCols_);
  tooSmall_ = p.tooSmall;
  hiddenRows_ = p.hiddenRows;
  originRow_ = p.row;
  originCol_ = p.column;
  fullRepaint_ = true;
  noticeShown_ = false;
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
  runEndHook();
  present();
  restore();
  std::exit(status);
}

}  // namespace tavo::terminal
