// Signals and the way back: handlers that restore the terminal or ask the
// host to end, the bytes written when the program must stop at once, and the
// orderly restore on the way out.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal/terminal_host.h"
#include "terminal/terminal_internal.h"

// The terminfo layer of ncursesw, last: its headers define many short macros.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tavo::terminal {

namespace detail {

TerminalHost* g_active = nullptr;
volatile sig_atomic_t g_pendingSignal = 0;
volatile sig_atomic_t g_rawActive = 0;
int g_wakePipe[2] = {-1, -1};
struct termios g_savedTermios;
struct termios g_rawTermios;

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

}  // namespace detail

using namespace detail;

namespace {

char g_emergency[256];
size_t g_emergencyLength = 0;

constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Signals whose default action ends the process and that the program never
// raises itself: they end it at once, the terminal restored first. (SIGRTMIN
// to SIGRTMAX too, which are not constants.)
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP, SIGXCPU,   SIGSTKFLT};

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

// A broken pipe that the program's own write meets is an EPIPE for that
// write to report; a SIGPIPE sent from outside ends the program like the
// other ending signals.
void onPipe(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
    emergencyRestore();
    signal(sig, SIG_DFL);
    raise(sig);
  }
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

}  // namespace

void TerminalHost::installSignals() {
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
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
  for (int sig : ENDING_SIGNALS) install(sig, onFatal, SA_NODEFER | SA_RESETHAND);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, onFatal, SA_NODEFER | SA_RESETHAND);
  struct sigaction sa {};
  sa.sa_sigaction = onPipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGPIPE, &sa, nullptr);
  // A write past the file-size limit then fails with EFBIG, which the write
  // reports, instead of ending the program in the middle of an edit.
  signal(SIGXFSZ, SIG_IGN);
}

// Where the shell prompt goes on the normal screen, so that nothing
// scrolls: the start of the picture's key-hint row, cleared (its "Please
// Wait" means nothing once the program has ended); below the too-small
// notice, or on the terminal's last line, cleared, when the notice fills it.
void TerminalHost::emitWayBack() {
  int row = originRow_ + SCREEN_ROWS - hiddenRows_ - 1;
  if (tooSmall_) {
    row = std::min(noticeRows_, termRows_ - 1);
    if (row == noticeRows_) {
      cursorTo(row, 0);
      return;
    }
  }
  cursorTo(row, 0);
  emit(g_caps.el);
}

// The bytes that the fatal-signal handler writes: normal attributes, the
// cursor shown, the normal screen back (or the cursor placed for the
// prompt).
void TerminalHost::buildEmergencyRestore() {
  std::string saved;
  out_.swap(saved);
  emit(g_caps.sgr0);
  if (g_caps.se != nullptr) emit(g_caps.se);
  emit(g_caps.cnorm);
  if (altScreen_) {
    emit(g_caps.rmcup);
  } else {
    emitWayBack();
  }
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
  // Whatever the program's cursor, the shell gets its own screen back, or
  // the prompt a row of the picture's that nothing needs to scroll for.
  if (altScreen_) {
    emit(g_caps.rmcup);
  } else {
    emitWayBack();
  }
  flush();
  g_rawActive = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedTermios);
  for (int sig : TERMINATING_SIGNALS) signal(sig, SIG_DFL);
  for (int sig : FATAL_SIGNALS) signal(sig, SIG_DFL);
  for (int sig : ENDING_SIGNALS) signal(sig, SIG_DFL);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGWINCH, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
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
    // Back from a stop: the shell has had the terminal meanwhile (and its
    // own screen, which the stop brought back).
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_rawTermios);
    g_rawActive = 1;
    if (altScreen_) emit(g_caps.smcup);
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
  runEndHook();
  // The picture stays; the shell prompt comes below it.
  restore();
  std::exit(128 + sig);
}

void TerminalHost::setDeferSignals(bool defer) {
  defer_ = defer;
  if (defer_) return;
  checkSignals();
  if (leaveHeld_) {
    leaveHeld_ = false;
    leaveAtNotice();
  }
}

}  // namespace tavo::terminal
