/*
 * Runs a program on a pseudo-terminal and interprets its output with libvterm, so that tests can
 * ask what a user would see. Bytes go from the pty through readOnce into the transcript and feed,
 * and libvterm's callbacks update the flags and counters. Keys and the emulator's answers go the
 * other way, through onOutput and the reply sink to send. The picture advances while one of the
 * waiting methods reads, so a test waits before it looks. A value of -1 in master_ or pid_ marks a
 * closed pty or a collected child. Runs without a terminal use two pipes instead and share only
 * the environment and status helpers.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tavo::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The largest single read from the pty.
constexpr size_t READ_CHUNK = 65536;

// Takes the cause from errno, so a caller must not let cleanup change errno between the failed
// call and this one.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Follows the shell's convention: an exit code stands as it is, and death by a signal gives 128
// plus its number, so SIGTERM (15) becomes 143.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A poll timeout that never goes below zero, since poll takes a negative one as "wait for ever".
// With 120 ms left and a most of 50 the result is 50; with 30 left it is 30.
int millisLeft(Clock::time_point deadline, Millis most) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
  if (left.count() < 0) return 0;
  return static_cast<int>(std::min(left, most).count());
}

// The '=' must follow the name directly, so TERM does not match an entry for TERMINFO. The size
// test comes first because it keeps the index in range.
bool nameIs(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// The environment a program under test sees: the caller's, with the terminal,
// locale and home settings made predictable, then the test's own changes.
// The journals and undo records go inside the working directory, never to
// the user's own state directory.
std::vector<std::string> buildEnvironment(
    const std::string& home, const std::string& workDir,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // A value replaces the caller's entry and nullopt removes it. The list is applied in order, so a
  // later pair for the same name wins.
  std::vector<std::pair<std::string, std::optional<std::string>>> all = {
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"},     {"LC_ALL", "C.UTF-8"},
      {"NO_COLOR", std::nullopt}, {"LINES", std::nullopt}, {"COLUMNS", std::nullopt},
      {"TMUX", std::nullopt},     {"STY", std::nullopt},
  };
  // A home is passed when the directory was made for this run. With a test's own directory HOME
  // stays the caller's and only the state directory moves.
  if (!home.empty()) {
    all.emplace_back("HOME", home);
    all.emplace_back("XDG_CONFIG_HOME", home + "/.config");
    all.emplace_back("XDG_STATE_HOME", home + "/.local/state");
  } else if (!workDir.empty()) {
    all.emplace_back("XDG_STATE_HOME", workDir + "/.local/state");
  }
  // Appended last, so a test's TERM=linux beats the xterm-256color above.
  all.insert(all.end(), changes.begin(), changes.end());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // Locale categories other than LANG and LC_ALL would override them.
    if (entry.compare(0, 3, "LC_") == 0 && !nameIs(entry, "LC_ALL")) continue;
    env.push_back(std::move(entry));
  }
  // Old entries are erased before the new one is added, so a name set here stands in the result
  // once.
  for (const auto& [name, value] : all) {
    // Bound by name: clang before 16 cannot capture a structured binding.
    std::erase_if(env, [&key = name](const std::string& entry) { return nameIs(entry, key); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into the given strings, so that vector must outlive the result and stay
// unchanged until the exec or spawn. The closing null is the end mark those calls need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The kind is settled before the conversion to RGB, which overwrites the colour and its default
// mark. Default is asked first because a default colour also carries an indexed or RGB type. The
// parameter is a copy, so the caller's cell keeps its colour.
Colour convert(const VTermScreen* screen, VTermColor c, bool foreground) {
  Colour out;
  bool isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (isDefault) {
    out.kind = Colour::Kind::Default;
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = Colour::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = Colour::Kind::Rgb;
  }
  vterm_screen_convert_color_to_rgb(screen, &c);
  out.rgb =
      static_cast<uint32_t>(c.rgb.red) << 16 | static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
  return out;
}

}  // namespace

// The environment variable wins over the path built in, and an empty one counts as not set.
std::string defaultProgram() {
  if (const char* p = std::getenv("TAVO_BINARY"); p != nullptr && *p != '\0') return p;
#ifdef TAVO_BINARY
  return TAVO_BINARY;
#else
  return "tavo-rex";
#endif
}

bool terminfoHas(const std::string& term) {
  // An empty name would otherwise lead to the directory itself, which exists, and give true.
  if (term.empty()) return false;
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr) dirs.emplace_back(t);
  if (const char* h = std::getenv("HOME"); h != nullptr)
    dirs.push_back(std::string(h) + "/.terminfo");
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    dirs.emplace_back(d);
  // An entry lies in a subdirectory named by its first letter, as in /usr/share/terminfo/l/linux.
  // The error code makes a directory that cannot be searched count as "not here" instead of
  // throwing.
  for (const std::string& d : dirs) {
    std::error_code ec;
    if (std::filesystem::exists(d + "/" + term.substr(0, 1) + "/" + term, ec)) return true;
    if (std::filesystem::exists(d + "/" + std::to_string(term[0]) + "/" + term, ec)) return true;
  }
  return false;
}

// Gives one element per code point, which lets textAt compare cell by cell. A bad lead byte or a
// sequence cut off by the end becomes U+FFFD, and decoding goes on at the next byte.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110 four.
    // A stray continuation byte (10) gives 0.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The shift leaves the lead byte's payload bits. For "║" (E2 95 91) the mask is 0Fh, so 2h
    // grows to 95h and then to 2551h.
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Only the directory's direct entries count, and one named "undo" is allowed. A directory that is
// missing or cannot be read has no entries to visit, so the answer is true.
bool noJournalIn(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().filename() != "undo") return false;
  }
  return true;
}

std::string readFile(const std::string& path) {
  // One read of the whole size: tests poll files of megabytes with it.
  std::string s;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened reads as empty, so a caller cannot tell the two apart from the
  // result.
  if (!in) return s;
  s.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  // Cuts the string to what was really read, in case the file shrank after its size was taken.
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// The reverse of decodeUtf8, for the code points libvterm keeps in its cells. U+2190 takes the
// three-byte branch and gives E2 86 90.
std::string encodeUtf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// A default colour counts as grey whatever its RGB value. Otherwise the three parts must be equal:
// #AAAAAA is grey, #0000AA is not.
bool Colour::isGrey() const {
  if (kind == Kind::Default) return true;
  uint32_t r = rgb >> 16, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return r == g && g == b;
}

std::string Colour::describe() const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(rgb));
  switch (kind) {
    case Kind::Default: return std::string("default(") + hex + ")";
    case Kind::Indexed: return "index " + std::to_string(index) + "(" + hex + ")";
    case Kind::Rgb: return hex;
  }
  return hex;
}

std::string CellStyle::describe() const {
  std::string s = "fg " + fg.describe() + " bg " + bg.describe();
  if (bold) s += " bold";
  if (underline) s += " underline";
  if (blink) s += " blink";
  if (reverse) s += " reverse";
  return s;
}

// GoogleTest prints values through these operators, so a failed comparison shows colours in words
// rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const Colour& c) { return os << c.describe(); }
std::ostream& operator<<(std::ostream& os, const CellStyle& s) { return os << s.describe(); }

// libvterm keeps the addresses of this object and of callbacks_, so the object must stay at one
// place while vt_ lives. Note that libvterm takes rows before columns.
VirtualScreen::VirtualScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, onOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // With the alternate screen enabled in the emulator, a program that uses
  // it loses its picture on leaving, as it would in a real terminal.
  vterm_screen_enable_altscreen(screen_, 1);
  callbacks_.settermprop = onSetTermProp;
  callbacks_.sb_pushline = onPushLine;
  callbacks_.bell = onBell;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  // The reset comes after the callbacks are set, so the properties it initialises, such as the
  // cursor's visibility, already reach onSetTermProp.
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it, so screen_ needs no release of its own.
VirtualScreen::~VirtualScreen() { vterm_free(vt_); }

// altScreenUsed_ is never cleared here, so a test can still tell after the program has left the
// alternate screen that it was there. Returning 1 accepts the change; 0 would tell libvterm it was
// refused.
int VirtualScreen::onSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* s = static_cast<VirtualScreen*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) {
    s->onAltScreen_ = value->boolean != 0;
    if (s->onAltScreen_) s->altScreenUsed_ = true;
  }
  if (prop == VTERM_PROP_CURSORVISIBLE) s->cursorVisible_ = value->boolean != 0;
  return 1;
}

// Only counts the lines pushed off the top. Tests expect zero, as a scroll would mean the program
// spoiled the shell's screen.
int VirtualScreen::onPushLine(int, const VTermScreenCell*, void* user) {
  ++static_cast<VirtualScreen*>(user)->scrolledOff_;
  return 1;
}

int VirtualScreen::onBell(void* user) {
  ++static_cast<VirtualScreen*>(user)->bells_;
  return 1;
}

// Gets both the answers to the program's queries and the keys encoded by sendKey. Without a reply
// sink they are dropped.
void VirtualScreen::onOutput(const char* bytes, size_t len, void* user) {
  auto* s = static_cast<VirtualScreen*>(user);
  if (s->reply_) s->reply_(std::string_view(bytes, len));
}

// The bytes may end in the middle of an escape sequence or character, since libvterm keeps its
// parsing state for the next call. Answers may be sent before this returns.
void VirtualScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

// The emulator encodes the key according to the modes the program has set, and the bytes leave
// through onOutput.
void VirtualScreen::sendKey(VTermKey key, VTermModifier modifiers) {
  vterm_keyboard_key(vt_, key, modifiers);
}

void VirtualScreen::setSize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

// Row and column count from 1, and each code point is compared with the first character of one
// cell. An unwritten cell counts as a space, and text running over an edge does not match. An
// empty text matches anywhere.
bool VirtualScreen::textAt(int row, int column, std::string_view text) const {
  std::u32string want = decodeUtf8(text);
  for (size_t i = 0; i < want.size(); ++i) {
    VTermPos pos{row - 1, column - 1 + static_cast<int>(i)};
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= columns_) return false;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, pos, &cell);
    char32_t have = cell.chars[0];
    if (have == 0) have = U' ';
    if (have != want[i]) return false;
  }
  return true;
}

// Takes the column first, unlike textAt. The result is empty off the screen and for the second
// half of a double-width character, so rowText shows such a character once.
std::string VirtualScreen::cellText(int column, int row) const {
  VTermPos pos{row - 1, column - 1};
  if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= columns_) return "";
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, pos, &cell);
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return "";
  if (cell.chars[0] == 0) return " ";
  std::string s;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    s += encodeUtf8(cell.chars[i]);
  }
  return s;
}

CellStyle VirtualScreen::cellColours(int column, int row) const {
  VTermPos pos{row - 1, column - 1};
  CellStyle style;
  if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= columns_) return style;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, pos, &cell);
  // The colours are given as the program set them; reverse is reported beside them and does not
  // swap them.
  style.fg = convert(screen_, cell.fg, true);
  style.bg = convert(screen_, cell.bg, false);
  style.bold = cell.attrs.bold != 0;
  style.underline = cell.attrs.underline != 0;
  style.blink = cell.attrs.blink != 0;
  style.reverse = cell.attrs.reverse != 0;
  return style;
}

// Blank cells come as spaces, so an empty row is a string of spaces, not an empty string. Byte
// offsets in it are not columns: "║" alone takes three bytes.
std::string VirtualScreen::rowText(int row) const {
  std::string s;
  for (int column = 1; column <= columns_; ++column) s += cellText(column, row);
  return s;
}

int VirtualScreen::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VirtualScreen::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

// These are the attributes the next character would get, not those of a cell, and so what a shell
// would inherit.
CellStyle VirtualScreen::pen() const {
  const VTermState* state = vterm_obtain_state(vt_);
  auto flag = [&](VTermAttr attr) {
    VTermValue v{};
    vterm_state_get_penattr(state, attr, &v);
    // Underline is a number because libvterm tells its styles apart; the other attributes asked
    // for here are booleans.
    return attr == VTERM_ATTR_UNDERLINE ? v.number != 0 : v.boolean != 0;
  };
  CellStyle style;
  VTermValue fg{}, bg{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  style.fg = convert(screen_, fg.color, true);
  style.bg = convert(screen_, bg.color, false);
  style.bold = flag(VTERM_ATTR_BOLD);
  style.underline = flag(VTERM_ATTR_UNDERLINE);
  style.blink = flag(VTERM_ATTR_BLINK);
  style.reverse = flag(VTERM_ATTR_REVERSE);
  return style;
}

std::string VirtualScreen::dump() const {
  std::string s = "screen " + std::to_string(columns_) + "x" + std::to_string(rows_) +
                  ", cursor at column " + std::to_string(cursorColumn()) + " row " +
                  std::to_string(cursorRow()) + (cursorVisible_ ? "" : " (hidden)") +
                  ", alternate screen " +
                  (onAltScreen_     ? "on"
                   : altScreenUsed_ ? "used, now off"
                                    : "never used") +
                  ", " + std::to_string(scrolledOff_) + " lines scrolled off\n";
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    s += number + rowText(row) + "|\n";
  }
  return s;
}

// Starts the program at once, with the pty already at the wanted size. Without a working directory
// in the options it makes a temporary one, which then also serves as HOME and is removed by the
// destructor.
Terminal::Terminal(Options options) : VirtualScreen(options.columns, options.rows) {
  workDir_ = options.workDir;
  if (workDir_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    workDir_ = pattern;
    ownWorkDir_ = true;
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> env =
      buildEnvironment(ownWorkDir_ ? workDir_ : "", workDir_, options.env);
  std::vector<std::string> argv{options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<char*> envp = pointers(env);
  std::vector<char*> argp = pointers(argv);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) {
    // The cleanup may change errno, and fail needs the one from forkpty.
    int saved = errno;
    if (ownWorkDir_) rmdir(workDir_.c_str());
    errno = saved;
    fail("forkpty");
  }
  // After the fork the child makes only plain system calls and leaves by _exit, so nothing of the
  // test process is flushed or destroyed twice. 126 and 127 reach the test through waitExit as
  // ordinary statuses.
  if (pid_ == 0) {
    if (chdir(workDir_.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Children started later must not inherit this descriptor, or they would hold the pty open.
  // Non-blocking mode lets send notice a full input queue instead of hanging in write.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Holding the program's side open keeps the pty, and so its modes, readable after the program
  // ends. The price is that the master then sees no end of output, which waitExit has to allow
  // for. O_NOCTTY keeps the pty from becoming the test's own controlling terminal.
  if (options.keepModes) {
    const char* name = ptsname(master_);
    if (name != nullptr) programSide_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (programSide_ < 0) fail("open the pty's program side");
  }
  // The emulator's answers to the program's queries, and encoded keys, go
  // back as input.
  setReplySink([this](std::string_view bytes) { send(bytes); });
}

Terminal::~Terminal() {
  // The child is killed and collected before its directory is removed, so it can no longer write
  // there.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (programSide_ >= 0) close(programSide_);
  if (ownWorkDir_) {
    std::error_code ec;
    std::filesystem::remove_all(workDir_, ec);
  }
}

// True when both line input and echo are on, as a shell expects. It is false too when no
// descriptor is left, so a check after the program's end needs keepModes.
bool Terminal::lineMode() const {
  struct termios modes {};
  const int fd = programSide_ >= 0 ? programSide_ : master_;
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return false;
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

// Repeats until all bytes are written, because a write may take only part of them. After the pty
// has closed, or on an error other than the two retried, the rest is dropped silently.
void Terminal::send(std::string_view bytes) {
  while (master_ >= 0 && !bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The result tells whether reading can go on, not whether bytes came: a timeout or an interrupt
// also gives true. One call takes at most one chunk.
bool Terminal::readOnce(Millis time) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(time.count()));
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  char buffer[READ_CHUNK];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    // The transcript grows before the bytes are interpreted, so it holds what the emulator has
    // seen, in the same order.
    transcript_.append(buffer, static_cast<size_t>(n));
    feed(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  // EIO (or end of file): every holder of the pty's other side has closed it.
  close(master_);
  master_ = -1;
  return false;
}

// Clearing pid_ keeps later calls from waiting for or killing a number the system may have given
// to another process. The status stays in status_.
void Terminal::reapIfExited(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = decodeStatus(status);
    pid_ = -1;
  }
}

// The predicate is tested before the first read, so a condition already met costs no time. Reads
// last at most 50 ms each, so a predicate about a file is asked again even when the program writes
// nothing.
bool Terminal::waitFor(const std::function<bool()>& predicate, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (Clock::now() >= deadline) return false;
    if (!readOnce(Millis(millisLeft(deadline, Millis(50))))) return predicate();
  }
}

bool Terminal::waitForText(int row, int column, std::string_view text, Millis timeout) {
  return waitFor([&] { return textAt(row, column, text); }, timeout);
}

// Quiet is counted from the call, and output starts it anew: with 200 ms wanted and a byte at 150,
// the earliest success is at about 350. A closed pty counts as quiet; reaching the limit first
// gives false.
bool Terminal::waitQuiet(Millis quiet, Millis limit) {
  const auto deadline = Clock::now() + limit;
  auto quietSince = Clock::now();
  for (;;) {
    uint64_t before = transcript_.size();
    auto quietEnd = quietSince + quiet;
    if (Clock::now() >= quietEnd) return true;
    if (Clock::now() >= deadline) return false;
    bool open = readOnce(Millis(millisLeft(std::min(quietEnd, deadline), Millis(50))));
    if (transcript_.size() != before) quietSince = Clock::now();
    if (!open) return true;
  }
}

void Terminal::pumpFor(Millis time) {
  const auto deadline = Clock::now() + time;
  while (Clock::now() < deadline) {
    if (!readOnce(Millis(millisLeft(deadline, Millis(50))))) return;
  }
}

std::string Terminal::dump() const {
  std::string s = std::to_string(bytesReceived()) + " bytes received, program ";
  if (pid_ > 0) {
    s += "running";
  } else if (status_) {
    s += "ended with status " + std::to_string(*status_);
  } else {
    s += "not started";
  }
  return s + ", " + VirtualScreen::dump();
}

void Terminal::resize(int columns, int rows) {
  // The emulator changes first, so what the program draws in answer to the new size lands on a
  // screen of that size.
  setSize(columns, rows);
  if (master_ < 0) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH to the program, the pty's foreground group.
  ioctl(master_, TIOCSWINSZ, &ws);
}

// Gives nullopt when the program still runs at the deadline. A later call returns the saved status
// again.
std::optional<int> Terminal::waitExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  // Read until the pty closes, so that the last picture is all interpreted,
  // then collect the status.
  while (master_ >= 0 && Clock::now() < deadline) {
    readOnce(Millis(millisLeft(deadline, Millis(50))));
    reapIfExited(false);
    if (programSide_ >= 0 && pid_ <= 0) {
      // The pty stays open on this side: what the program wrote before
      // its end is read until no more comes.
      uint64_t before;
      // One read that brings nothing within 50 ms ends the loop.
      do {
        before = bytesReceived();
        readOnce(Millis(50));
      } while (bytesReceived() != before);
      break;
    }
  }
  // The pty can close a little before the process ends, so the status may need a few more tries.
  while (pid_ > 0 && Clock::now() < deadline) {
    reapIfExited(false);
    if (pid_ > 0) usleep(10000);
  }
  return pid_ > 0 ? std::nullopt : status_;
}

// Input is /dev/null, and output and errors go to separate pipes. On a timeout the program is
// killed and result.status keeps its initial value.
PlainRun runWithoutTerminal(const std::string& program, const std::vector<std::string>& args,
                            Millis timeout) {
  PlainRun result;
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) fail("mkdtemp");
  std::vector<std::string> env = buildEnvironment(dir, dir, {});
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> envp = pointers(env);
  std::vector<char*> argp = pointers(argv);

  int out[2], err[2];
  // The copies made as descriptors 1 and 2 do not inherit close-on-exec, so the program keeps
  // those and loses the originals.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here, or the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    // posix_spawn returns its error instead of setting errno, where fail looks for it.
    errno = rc;
    fail("posix_spawn " + program);
  }

  const auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Both pipes are polled together, so a program that fills one cannot block while the other is
  // being waited for.
  while (open > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, millisLeft(deadline, Millis(100))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents, and the read then returns 0 and retires the
      // pipe. poll ignores the -1 left behind.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  pid_t r = 0;
  while (Clock::now() < deadline && (r = waitpid(pid, &status, WNOHANG)) == 0) usleep(10000);
  // r is still 0 when the deadline came first, and then the program is ended and collected so that
  // no process outlives the call.
  if (r == pid) {
    result.status = decodeStatus(status);
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace tavo::e2e
