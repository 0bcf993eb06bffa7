// Internal to the terminal: what the terminal host's sources share (the
// capability strings in use and the state the signal handlers reach).
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>

namespace tavo::terminal {

class TerminalHost;

namespace detail {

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
  const char* dim = "\033[2m";
  const char* blink = "\033[5m";
  const char* rev = "\033[7m";
  const char* smul = "\033[4m";
  const char* setaf = "\033[3%p1%dm";
  const char* setab = "\033[4%p1%dm";
  const char* bel = "\007";
  const char* ss = nullptr;  // DECSCUSR cursor style
  const char* se = nullptr;  // cursor style reset
  const char* el = "\033[K";
  // The alternate screen; an unknown terminal type is not assumed to
  // have one.
  const char* smcup = nullptr;
  const char* rmcup = nullptr;
};

extern Caps g_caps;

// State the signal handlers share with the host; there is one host.
extern TerminalHost* g_active;
extern volatile sig_atomic_t g_pendingSignal;
extern volatile sig_atomic_t g_rawActive;
extern int g_wakePipe[2];
extern struct termios g_savedTermios;
extern struct termios g_rawTermios;

// Milliseconds of the monotonic clock.
long long nowMs();
// Writes all of a buffer to a descriptor, in signal handlers too.
void writeAll(int fd, const char* data, size_t n);

}  // namespace detail
}  // namespace tavo::terminal
