// The host on a real terminal: screen memory drawn through the terminal's
// terminfo entry (ncursesw's terminfo layer), keys read as raw bytes and
// decoded by KeyDecoder. Where the entry has an alternate screen (smcup and
// rmcup) the picture is drawn there, so the shell's screen comes back as it
// was; elsewhere the last picture stays, unscrolled, above the prompt. The
// picture stands in the middle of a larger terminal; a terminal of 24 rows
// shows it without its first row (the banner).
// Its sources: terminal_host.cpp (set-up and services), terminal_output.cpp
// (cell diffing), terminal_input.cpp (keys and waits), terminal_signals.cpp
// (signals and the way back).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "terminal/colours.h"
#include "terminal/host.h"
#include "terminal/key_decoder.h"

namespace tavo::terminal {

class TerminalHost : public Host {
 public:
  struct Options {
    // How long a lone Esc waits for the rest of a sequence. The ESCDELAY
    // environment variable (milliseconds) overrides it.
    int escTimeoutMs = 50;
    // Bytes with bit 7 set are always Alt+key (terminals set to send meta
    // so). The host also turns this on by itself outside a UTF-8 locale.
    bool metaMode = false;
  };

  // The keys that leave the program at the too-small notice: q, Q, Esc,
  // F10 and Ctrl+C.
  static bool leavesNotice(const Key& k);

  // Where the 80 x 25 picture stands in a terminal of this size: the
  // picture rows left out at its top (the banner row of a 24-row terminal)
  // and the 0-based terminal row and column of its first cell shown.
  // tooSmall when the terminal cannot show it.
  struct Placement {
    bool tooSmall = false;
    int hiddenRows = 0;
    int row = 0;
    int column = 0;
  };
  static Placement placementFor(int rows, int columns);

  // True when standard input and standard output are both terminals; the
  // host cannot be made otherwise.
  static bool terminalAvailable();
  // Why the terminal named by TERM cannot show the program (it cannot
  // address the cursor, as TERM=dumb), as one line; empty when it can. An
  // unknown terminal type passes: it is driven as an ANSI terminal.
  static std::string unsuitableTerminal();

  // Takes over the terminal: raw mode, no echo, signal handlers. Only one
  // may exist at a time.
  TerminalHost();
  explicit TerminalHost(const Options& options);
  // Restores the terminal if that has not been done yet.
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void present() override;
  bool keyWaiting() override;
  Key readKey() override;
  void delay(int milliseconds) override;
  void beep(int hertz, int milliseconds) override;
  int detectDisplay() override;
  bool utf8Locale() const override { return utf8_; }
  std::tm localTime() override;
  int random15() override;
  std::optional<std::string> environment(const std::string& name) override;
  [[noreturn]] void exitProcess(int status) override;

  // While set, SIGTERM, SIGHUP and SIGINT are held; clearing the flag acts
  // on a held signal at once. Without it, the program ends at the next host
  // call (a blocked readKey or delay wakes for it).
  void setDeferSignals(bool defer) override;
  // Bytes written to the terminal so far.
  uint64_t bytesSent() const { return bytesSent_; }
  // Puts the terminal back as it was found: off the alternate screen, or
  // with the picture unscrolled and the cursor at the start of its
  // key-hint row, cleared for the prompt (below the too-small notice).
  // Done by exitProcess and the destructor; repeating it does nothing.
  void restore();

  bool utf8() const { return utf8_; }
  ColourMode colourMode() const { return mode_; }
  int terminalRows() const { return termRows_; }
  int terminalColumns() const { return termCols_; }

 private:
  void loadCaps();
  void enterRawMode();
  void querySize();
  void handleEvents();
  void checkSignals();
  [[noreturn]] void leaveOnSignal(int sig);
  void pumpInput(int timeoutMs);
  void drainDecoder(bool timedOut);
  void waitMs(int milliseconds);

  void emit(const char* cap);
  void moveTo(int row, int col);
  void setPen(const TermStyle& style);
  void putGlyph(uint8_t ch);
  void drawNotice();
  void holdWhileTooSmall();
  void leaveAtNotice();
  // The cursor move to a 0-based terminal row and column.
  void cursorTo(int row, int col);
  // The cursor move and clearing that leave the terminal for the shell
  // prompt without scrolling the picture, on the normal screen.
  void emitWayBack();
  void drawCells();
  void placeCursor();
  void flush();
  void buildEmergencyRestore();
  // The wake pipe, the handlers and the exit hook (terminal_signals.cpp).
  void installSignals();

  Options options_;
  bool active_ = false;
  bool terminfo_ = false;  // caps come from terminfo (else built-in ANSI)
  bool utf8_ = true;
  bool sendsMeta_ = false;  // the entry's km flag
  bool autoMargins_ = true;
  bool deferredWrap_ = true;
  int colours_ = 0;
  bool noColour_ = false;
  ColourMode mode_ = ColourMode::Mono;
  std::array<TermStyle, 256> styles_{};
  bool stylesBlink_ = true;
  bool stylesReady_ = false;

  int termRows_ = SCREEN_ROWS;
  int termCols_ = SCREEN_COLUMNS;
  bool tooSmall_ = false;
  // Placement of the picture (placementFor).
  int hiddenRows_ = 0;
  int originRow_ = 0;
  int originCol_ = 0;
  bool altScreen_ = false;  // smcup has been sent
  // A leave asked for at the notice: the program goes on only to its end
  // (after the operation that holds signals, when one runs), the notice
  // staying while the terminal is too small and keys no longer dropped.
  bool leaving_ = false;
  bool leaveHeld_ = false;
  bool noticeShown_ = false;
  int noticeRows_ = 1;  // terminal rows the too-small notice takes
  bool fullRepaint_ = true;
  bool hangup_ = false;
  bool defer_ = false;
  bool usedCursorStyle_ = false;

  // What the terminal shows, as far as this host knows. Rows and columns
  // below are the picture's, 0-based; moveTo places them in the terminal.
  std::array<Cell, SCREEN_CELLS> sent_{};
  bool sentValid_ = false;
  bool sentBlink_ = true;
  int sentShape_ = -1;
  TermStyle pen_;
  bool penKnown_ = false;
  int curRow_ = -1;  // 0-based terminal position, -1 unknown
  int curCol_ = -1;

  std::string out_;
  uint64_t bytesSent_ = 0;

  KeyDecoder decoder_;
  std::deque<Key> ready_;
  long long lastByteMs_ = 0;
  // When the last tone ends (beep does not wait for it).
  long long toneEndsMs_ = 0;

  std::minstd_rand rng_;
};

}  // namespace tavo::terminal
