// The host interface: everything the program needs of the machine it runs
// on. Two implementations exist: the ncursesw terminal (terminal_host.h) and
// the headless host used by the tests (headless_host.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "base/bound.h"

namespace tavo::terminal {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;

// Adapter kinds as the display detection reports them.
inline constexpr int ADAPTER_MONO = 0;
inline constexpr int ADAPTER_COLOR = 3;
inline constexpr int ADAPTER_EGA = 15;

// One text cell: a code-page-437 character and a PC attribute byte.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The cursor shapes of ScreenMemory::cursorShape.
inline constexpr int CURSOR_HIDDEN = 0;
inline constexpr int CURSOR_UNDERLINE = 1;
inline constexpr int CURSOR_BLOCK = 2;

// The 80 x 25 screen the program writes into. Cell (column c, row r), both
// 1-based, is cells[(r - 1) * 80 + (c - 1)], so column 81 of a row is
// column 1 of the next.
struct ScreenMemory {
  Cell cells[SCREEN_CELLS];
  int cursorColumn = 1;
  int cursorRow = 1;
  int cursorShape = CURSOR_UNDERLINE;
  bool blink = true;  // attribute bit 7 blinks; false: bright backgrounds
};

// A key as the program reads it: a character code, or 0 and the BIOS scan
// code for function and cursor keys.
struct Key {
  uint16_t ch = 0;
  uint16_t scan = 0;
  bool operator==(const Key&) const = default;
};

class Host {
 public:
  virtual ~Host() = default;

  ScreenMemory& screen() { return screen_; }
  const ScreenMemory& screen() const { return screen_; }

  // Brings the output device up to date with the screen memory. The waiting
  // operations below call it first.
  virtual void present() = 0;
  // True when a key is waiting to be read.
  virtual bool keyWaiting() = 0;
  // Waits for a key and returns it.
  virtual Key readKey() = 0;
  virtual void delay(int milliseconds) = 0;
  virtual void beep(int hertz, int milliseconds) = 0;
  // ADAPTER_MONO, ADAPTER_COLOR or ADAPTER_EGA.
  virtual int detectDisplay() = 0;
  // True when the user's locale takes UTF-8: the screen then draws the
  // code page's own glyphs, and listings written as text use them too.
  virtual bool utf8Locale() const { return false; }
  virtual std::tm localTime() = 0;
  // A pseudo-random number from 0 to 32767.
  virtual int random15() = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // While set, a request from outside to end the program (SIGTERM, SIGHUP)
  // waits until it is cleared, so that an operation that must not be cut
  // short (a block move, replace all, global modify) finishes first.
  virtual void setDeferSignals(bool /*defer*/) {}
  // Ends the process (the terminal restored first). The headless host
  // throws HeadlessExit instead, so that a test can observe the end.
  [[noreturn]] virtual void exitProcess(int status) = 0;

  // What the host does when the user asks to leave at a notice that the
  // host shows on its own (the terminal is too small for the picture): the
  // program's leave sequence, which ends the process. Without one the
  // host ends the process itself, with status 0.
  void setLeaveHandler(std::function<void()> handler) { leaveHandler_ = std::move(handler); }
  // Called once as the process ends, whatever ends it (the leave sequence,
  // a request from outside): what the program left for a quiet moment
  // reaches its file there (the editor's undo record).
  void setEndHook(std::function<void()> hook) { endHook_ = std::move(hook); }

 protected:
  void runEndHook() {
    std::function<void()> hook = std::move(endHook_);
    endHook_ = nullptr;
    if (hook) hook();
  }

  ScreenMemory screen_;
  std::function<void()> leaveHandler_;
  std::function<void()> endHook_;
};

// Binds the host of the run for the binding's lifetime; the program object
// holds one.
struct HostBinding : base::Bound<HostBinding> {
  explicit HostBinding(Host& h) : host(h) {}
  Host& host;
};

// The one host of the run.
inline Host& host() { return HostBinding::instance().host; }

}  // namespace tavo::terminal
