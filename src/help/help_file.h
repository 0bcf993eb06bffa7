// Internal to the help module: the help file reader. Pages begin at lines
// that start with a form feed; the index holds, for each such line, where
// it starts and where its separator character stands; a page's text runs
// from the line after its page line up to the next page line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/files.h"

namespace tavo::help {

// Room in the page position table, and the pages that keys reach (0-9,
// A-Z).
inline constexpr int HELP_PAGE_MARKS = 50;
inline constexpr int HELP_PAGE_KEYS = 36;
// A chunk is at most this many characters, its line end included; a text
// line shows at most TEXT_WIDTH of them, a title TITLE_WIDTH.
inline constexpr int CHUNK_LENGTH = 80;
inline constexpr int TEXT_WIDTH = 73;
inline constexpr int TITLE_WIDTH = 54;
// A screen holds at most this many lines; a page at most this many screens.
inline constexpr int SCREEN_LINES = 20;
inline constexpr int PAGE_SCREENS = 20;

struct PageMark {
  int64_t line;       // the form feed that starts the page line
  int64_t separator;  // the character after the marker and the key
};

// One screen of a page as read: its lines (translated, without line ends)
// and where the next screen starts; `pageEnded` when the page's end was
// reached before the screen was full.
struct ScreenText {
  std::vector<std::string> lines;
  int64_t next = 0;
  bool pageEnded = false;
};

// A loaded page: the title, where each screen starts (and where the last
// one ends), the last screen number and the most lines on any screen.
struct PageLayout {
  std::string title;
  std::array<int64_t, PAGE_SCREENS + 1> screenStart{};
  int lastScreen = 0;
  int mostLines = 0;
};

class HelpReader {
 public:
  // Opens the file for reading; 0 or the error number.
  int open(const std::string& path);
  bool isOpen() const { return file_.isOpen(); }
  void close();
  // Reads the whole file once and builds the page table; false when it
  // holds no complete page (fewer than two page lines).
  bool index();
  // The last page that can be shown (0 to 35), or -1 before indexing.
  int lastPage() const { return lastPage_; }
  const std::vector<PageMark>& marks() const { return marks_; }

  // Loads a page (0 to lastPage()): its title and screen table.
  PageLayout loadPage(int page);
  // Reads the screen that starts at `start` within the page.
  ScreenText readScreen(int page, int64_t start);

 private:
  // The byte at the position (advancing it), or -1 at the end or on error.
  int nextByte();
  int peekByte();
  // Reads one chunk at the position: at most CHUNK_LENGTH characters up to
  // and including a line end ("\n"; CR LF counts as one), never past
  // `limit`. Returns false when nothing was left to read.
  bool readChunk(std::string& chunk, int64_t limit);
  // Where page p's text ends: the next page line, or the end of the file.
  int64_t pageEnd(int page) const;

  storage::File file_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  std::vector<char> buffer_;
  int64_t bufferStart_ = 0;
  int64_t bufferLength_ = 0;
  std::vector<PageMark> marks_;
  int lastPage_ = -1;
};

// Translates help text as it is shown: byte 14h and FAh become spaces (14h
// also ends the screen: `endsScreen`), ">" becomes "►" and "~", which would
// split the line on the screen, its stand-in.
std::string translateHelpText(const std::string& text, bool* endsScreen = nullptr);

}  // namespace tavo::help
