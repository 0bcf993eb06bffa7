/*
 * Reads the help file through one buffer and one read position, pos_, and cuts it into pages,
 * screens and lines. open() comes first, then index(), which finds the page lines; until then
 * lastPage_ is -1 and loadPage() returns an empty layout. loadPage() runs readScreen() over a page
 * to learn where its screens start, and each of those offsets can be given back to readScreen() to
 * fetch that screen alone.
 */
#include "help/help_file.h"

#include <algorithm>

#include "screen/text.h"

namespace tavo::help {

namespace {

constexpr int FORM_FEED = 0x0C;
constexpr int SCREEN_END = 0x14;
constexpr int HARD_FILL = 0xFA;
constexpr char POINTER = '\x10';  // ►
constexpr int64_t READ_SIZE = 4096;
// The marker and the page key between a page line's form feed and its
// separator.
constexpr int MARK_BYTES = 2;

}  // namespace

std::string translateHelpText(const std::string& text, bool* endsScreen) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Without the cast, FAh would be negative where char is signed and never match HARD_FILL.
    int b = static_cast<unsigned char>(c);
    if (b == SCREEN_END) {
      if (endsScreen != nullptr) *endsScreen = true;
      out += ' ';
    } else if (b == HARD_FILL) {
      out += ' ';
    } else if (c == '>') {
      out += POINTER;
    } else if (c == '~') {
      out += screen::TILDE_GLYPH;
    } else {
      out += c;
    }
  }
  return out;
}

int HelpReader::open(const std::string& path) {
  close();
  int err = file_.open(path, storage::File::Mode::ReadOnly);
  if (err != 0) return err;
  size_ = file_.size();
  buffer_.assign(READ_SIZE, 0);
  return 0;
}

void HelpReader::close() {
  if (file_.isOpen()) file_.close();
  size_ = 0;
  pos_ = 0;
  bufferStart_ = 0;
  bufferLength_ = 0;
  marks_.clear();
  lastPage_ = -1;
}

int HelpReader::nextByte() {
  if (pos_ < bufferStart_ || pos_ >= bufferStart_ + bufferLength_) {
    // Emptied before the refill, so that a failed seek or read leaves no stale bytes for a later
    // position to match.
    bufferLength_ = 0;
    if (pos_ >= size_ || file_.seek(pos_) != 0) return -1;
    int64_t n = file_.read(buffer_.data(), READ_SIZE);
    if (n <= 0) return -1;
    bufferStart_ = pos_;
    bufferLength_ = n;
  }
  return static_cast<unsigned char>(buffer_[pos_++ - bufferStart_]);
}

int HelpReader::peekByte() {
  int c = nextByte();
  // The step back stays inside the buffer even after a refill, which starts the buffer at pos_.
  if (c >= 0) --pos_;
  return c;
}

bool HelpReader::index() {
  marks_.clear();
  lastPage_ = -1;
  pos_ = 0;
  bool lineStart = true;
  for (int c = nextByte(); c >= 0; c = nextByte()) {
    if (c == FORM_FEED && lineStart) {
      PageMark mark{pos_ - 1, 0};
      // The marker and the key, unless the line ends before them.
      for (int i = 0; i < MARK_BYTES; ++i) {
        int next = peekByte();
        if (next < 0 || next == '\n' || next == '\r') break;
        nextByte();
      }
      mark.separator = pos_;
      marks_.push_back(mark);
      // Marks beyond the table would only start pages that no key
      // reaches: the rest of the file is not read.
      if (static_cast<int>(marks_.size()) == HELP_PAGE_MARKS) break;
      lineStart = false;
      continue;
    }
    lineStart = c == '\n';
  }
  // The last mark only closes the page before it: 12 marks give pages 0 to 10, one mark gives
  // none. A full table of 50 gives 48, held to 35.
  int last = static_cast<int>(marks_.size()) - 2;
  lastPage_ = last < 0 ? -1 : std::min(last, HELP_PAGE_KEYS - 1);
  return lastPage_ >= 0;
}

int64_t HelpReader::pageEnd(int page) const {
  if (page + 1 < static_cast<int>(marks_.size())) return marks_[page + 1].line;
  return size_;
}

bool HelpReader::readChunk(std::string& chunk, int64_t limit) {
  chunk.clear();
  // A line of exactly 80 characters fills the chunk, so its line end comes as a chunk of its own
  // and readScreen() adds an empty line for it.
  while (static_cast<int>(chunk.size()) < CHUNK_LENGTH && pos_ < limit) {
    int c = nextByte();
    if (c < 0) break;
    if (c == '\r' && pos_ < limit && peekByte() == '\n') c = nextByte();
    chunk += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !chunk.empty();
}

PageLayout HelpReader::loadPage(int page) {
  PageLayout layout;
  if (page < 0 || page > lastPage_) return layout;
  int64_t end = pageEnd(page);
  pos_ = marks_[page].separator;
  std::string chunk;
  readChunk(chunk, end);
  std::string title = chunk;
  if (!title.empty() && title.back() == '\n') title.pop_back();
  // The separator is still in front, so 55 characters are kept to show 54.
  if (title.size() > TITLE_WIDTH + 1) title.resize(TITLE_WIDTH + 1);
  // The separator itself is not shown.
  layout.title = translateHelpText(title.empty() ? title : title.substr(1));
  // A title line longer than a chunk: its rest is not text.
  while (!chunk.empty() && chunk.back() != '\n' && readChunk(chunk, end)) {
  }
  layout.screenStart[0] = pos_;
  layout.lastScreen = PAGE_SCREENS - 1;
  for (int s = 0; s < PAGE_SCREENS; ++s) {
    ScreenText screen = readScreen(page, layout.screenStart[s]);
    layout.screenStart[s + 1] = screen.next;
    layout.mostLines = std::max(layout.mostLines, static_cast<int>(screen.lines.size()));
    if (screen.pageEnded) {
      // A page of exactly 20 lines fills screen 0 before its end is seen; the read for screen 1
      // finds nothing, so the last screen is 0. With 25 lines screen 1 holds five and stays the
      // last.
      layout.lastScreen = screen.lines.empty() ? s - 1 : s;
      break;
    }
  }
  // A page without text lines still has its one (empty) screen.
  layout.lastScreen = std::max(layout.lastScreen, 0);
  return layout;
}

ScreenText HelpReader::readScreen(int page, int64_t start) {
  ScreenText screen;
  if (page < 0 || page > lastPage_) {
    screen.pageEnded = true;
    return screen;
  }
  int64_t end = pageEnd(page);
  pos_ = start;
  std::string chunk;
  for (;;) {
    if (!readChunk(chunk, end)) {
      screen.pageEnded = true;
      break;
    }
    if (chunk.back() == '\n') chunk.pop_back();
    if (chunk.size() > TEXT_WIDTH) chunk.resize(TEXT_WIDTH);
    bool endsScreen = false;
    screen.lines.push_back(translateHelpText(chunk, &endsScreen));
    // The line with the end byte is already stored, so it belongs to this screen and the next one
    // starts after it.
    if (static_cast<int>(screen.lines.size()) == SCREEN_LINES || endsScreen) break;
  }
  screen.next = pos_;
  return screen;
}

}  // namespace tavo::help
