// Runs a program (by default the built tavo-rex) in a pseudo-terminal and
// reads everything it writes into a libvterm screen, so that tests and
// benchmarks see the real terminal bytes, glyphs, colours and key
// sequences. Independent of any test framework: a failed wait returns false
// and dump() describes the screen for the message.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::e2e {

using Millis = std::chrono::milliseconds;

// The generous wait for screen content: a slow or loaded machine (or a
// sanitizer build) must not fail a test that is right.
inline constexpr Millis DEFAULT_WAIT{10000};

// The path of the program under test: the TAVO_BINARY environment variable
// when set, else TAVO_BINARY from the build.
std::string defaultProgram();

// True when the terminfo database has an entry for this terminal name.
bool terminfoHas(const std::string& term);

struct Options {
  std::string program = defaultProgram();
  std::vector<std::string> args;
  int columns = 80;
  int rows = 25;
  // Changes to the environment, applied in order after the defaults
  // (TERM=xterm-256color, LANG and LC_ALL C.UTF-8, no NO_COLOR, LINES,
  // COLUMNS, TMUX, STY or other LC_*; with a fresh working directory, HOME
  // and XDG_CONFIG_HOME inside it; XDG_STATE_HOME inside the working
  // directory in any case). A value of nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The working directory; empty: a fresh temporary directory, removed
  // again when the terminal is destroyed.
  std::string workDir;
  // Keeps a descriptor of the pty's program side open, so that the
  // terminal's modes can still be read after the program has ended
  // (lineMode); its end is then told by its status, not by the pty
  // closing.
  bool keepModes = false;
};

// A colour as the terminal holds it for a cell.
struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = -1;    // Indexed: the palette entry
  uint32_t rgb = 0;  // always: the colour shown, as 0xRRGGBB
  bool operator==(const Colour&) const = default;
  bool isDefault() const { return kind == Kind::Default; }
  // True for black, white and the greys between (also the defaults).
  bool isGrey() const;
  std::string describe() const;
};

struct CellStyle {
  Colour fg;
  Colour bg;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
  std::string describe() const;
};

// For readable assertion messages.
std::ostream& operator<<(std::ostream& os, const Colour& c);
std::ostream& operator<<(std::ostream& os, const CellStyle& s);

// A terminal emulator screen without a process: bytes in, cells out. The
// Terminal below feeds it a program's output; a benchmark can replay a
// transcript into a fresh one.
class VirtualScreen {
 public:
  VirtualScreen(int columns, int rows);
  virtual ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  // Interprets bytes as the terminal would.
  void feed(std::string_view bytes);
  // Where the emulator's own answers and encoded keys go (a program's
  // input); dropped while unset.
  void setReplySink(std::function<void(std::string_view)> sink) { reply_ = std::move(sink); }
  // Encodes a key the way the emulated terminal does in the modes the
  // program has set (for example cursor keys in application mode) and
  // hands it to the reply sink.
  void sendKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void setSize(int columns, int rows);

  // True when the text (UTF-8) stands at the 1-based column and row now;
  // a space also matches a cell that was never written.
  bool textAt(int row, int column, std::string_view text) const;
  // The glyph of a cell (1-based column and row) as UTF-8; " " for a cell
  // never written, "" for the right half of a wide character.
  std::string cellText(int column, int row) const;
  CellStyle cellColours(int column, int row) const;
  std::string rowText(int row) const;
  // The screen as text, one numbered line a row, after a line of state.
  virtual std::string dump() const;

  // Whether the program ever switched to the alternate screen.
  bool alternateScreenUsed() const { return altScreenUsed_; }
  bool onAlternateScreen() const { return onAltScreen_; }
  // Lines scrolled off the top of the screen so far.
  int linesScrolledOff() const { return scrolledOff_; }
  int bells() const { return bells_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorColumn() const;
  int cursorRow() const;
  bool cursorVisible() const { return cursorVisible_; }
  // The pen that text written next would get (what a shell prompt would
  // be drawn with after the program has ended).
  CellStyle pen() const;

 private:
  static int onSetTermProp(VTermProp prop, VTermValue* value, void* user);
  static int onPushLine(int columns, const VTermScreenCell* cells, void* user);
  static int onBell(void* user);
  static void onOutput(const char* bytes, size_t len, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> reply_;
  int columns_;
  int rows_;
  bool altScreenUsed_ = false;
  bool onAltScreen_ = false;
  bool cursorVisible_ = true;
  int scrolledOff_ = 0;
  int bells_ = 0;
};

// A program running in a pseudo-terminal whose output feeds the screen.
class Terminal : public VirtualScreen {
 public:
  explicit Terminal(Options options = {});
  ~Terminal() override;

  // Reads and interprets output until the predicate holds (checked after
  // every read) or the timeout passes; returns whether it holds.
  bool waitFor(const std::function<bool()>& predicate, Millis timeout = DEFAULT_WAIT);
  // Waits until the text (UTF-8) stands at the 1-based column and row.
  bool waitForText(int row, int column, std::string_view text, Millis timeout = DEFAULT_WAIT);
  // Reads output until none has come for the quiet time or the limit has
  // passed; returns whether the quiet was reached.
  bool waitQuiet(Millis quiet, Millis limit = DEFAULT_WAIT);
  // Reads and interprets whatever output arrives within the time.
  void pumpFor(Millis time);

  // Writes raw bytes to the program, as typed keys.
  void send(std::string_view bytes);
  // Changes the terminal size: the emulator, the pty (TIOCSWINSZ), and so
  // SIGWINCH to the program.
  void resize(int columns, int rows);

  // Waits for the program to end, reading its last output; the exit code,
  // 128 + the signal number for a signal, or nullopt after the timeout.
  std::optional<int> waitExit(Millis timeout = DEFAULT_WAIT);
  bool running() const { return pid_ > 0; }
  // True when the terminal is in its ordinary mode (lines edited and
  // echoed), as a program that ends must leave it. After the program's
  // end only with Options::keepModes.
  bool lineMode() const;
  pid_t pid() const { return pid_; }

  // Every byte the program has written so far.
  uint64_t bytesReceived() const { return transcript_.size(); }
  const std::string& transcript() const { return transcript_; }
  const std::string& workDir() const { return workDir_; }
  // The screen with the byte count and the process state.
  std::string dump() const override;

 private:
  // Waits up to the time for output and interprets what came; false when
  // the pty has closed.
  bool readOnce(Millis time);
  void reapIfExited(bool block);

  int master_ = -1;
  int programSide_ = -1;  // Options::keepModes
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string workDir_;
  bool ownWorkDir_ = false;
  std::string transcript_;
};

// Runs a program without a terminal: stdin from /dev/null, stdout and
// stderr captured through pipes.
struct PlainRun {
  int status = -1;  // exit code, 128 + signal, or -1 when it did not end
  std::string out;
  std::string err;
};
PlainRun runWithoutTerminal(const std::string& program, const std::vector<std::string>& args,
                            Millis timeout = DEFAULT_WAIT);

// Decodes UTF-8 into code points (an invalid byte becomes U+FFFD).
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(char32_t cp);

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::string& path);

// True when the journal directory holds no journal (a missing directory
// holds none; the undo records' own directory in it is not one).
bool noJournalIn(const std::string& dir);

}  // namespace tavo::e2e
