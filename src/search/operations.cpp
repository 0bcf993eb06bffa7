// Find next, count and replace all as the user runs them: the engines over
// the open file, with the messages, the activity indicator and the escape
// check around them.
#include <chrono>
#include <cstdio>
#include <string>

#include "screen/activity.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "screen/window.h"
#include "search/engine.h"
#include "search/search.h"
#include "search/state.h"
#include "setup/file_state.h"
#include "storage/files.h"
#include "terminal/signal_hold.h"

namespace tavo::search {

namespace {

constexpr int PATH_SHOWN = 40;
// The escape check and the progress figure between chunks, at most this
// often after the first. A lone Esc is known only once the terminal's
// wait for the rest of a sequence (50 ms) has passed, and is seen at the
// next check after that: at 20 ms, Esc is answered within a tenth of a
// second.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// The search string inside a message: "~" would end the message's line.
std::string shownString() {
  std::string t = state().searchString;
  for (char& ch : t) {
    if (ch == '~') ch = screen::TILDE_GLYPH;
  }
  return t;
}

std::string shownPath() {
  return screen::fitEnd(screen::displayName(setup::fileState().fullPath), PATH_SHOWN);
}

std::span<uint8_t> workBuffer() {
  SearchState& s = state();
  s.buffer.resize(static_cast<size_t>(std::max(s.chunkSize, SEARCH_CHUNK_MIN)));
  return s.buffer;
}

// The bytes the walks cover: none while no file is open.
// The file as it is now: another program may have made it longer or
// shorter since it was opened, and the file state follows.
int64_t searchedSize() {
  setup::FileState& f = setup::fileState();
  if (!f.file.isOpen()) return 0;
  if (int64_t now = f.file.size(); now >= 0) f.fileSize = now;
  return f.fileSize;
}

void reportFailure(std::string_view doing, int err, std::string_view after = {},
                   const ResultText& text = {}) {
  screen::messageBox(" Unable to " + std::string(doing) + " " + shownPath() + " ~ " +
                     (text ? text(err) : storage::errorText(err)) + "." + std::string(after) +
                     " ~");
}

// Between chunks: the activity indicator with the share of the file done,
// and the escape check. Shown only once the walk needs a second chunk, so
// that a small file shows nothing.
class ChunkProgress {
 public:
  explicit ChunkProgress(int64_t size) : size_(size) {}
  ~ChunkProgress() {
    if (pushed_) screen::activity(screen::ACTIVITY_DONE);
  }
  ChunkProgress(const ChunkProgress&) = delete;
  ChunkProgress& operator=(const ChunkProgress&) = delete;

  // True when the user asked to stop.
  bool operator()(int64_t offset) {
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastPoll_ < POLL_INTERVAL) return false;
    lastPoll_ = now;
    if (!shown_) {
      // While the indicator is off nothing is pushed, and nothing is to
      // be popped afterwards.
      int depth = screen::activityDepth();
      screen::activity(screen::ACTIVITY_SEARCH);
      pushed_ = screen::activityDepth() > depth;
      shown_ = true;
    }
    showPercent(offset);
    return screen::escapePressed() != 0;
  }

 private:
  void showPercent(int64_t offset) const {
    const screen::MenuWindow& w = screen::activityWindow();
    if (!w.isOpen || size_ <= 0) return;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d", screen::percentDone(offset, size_));
    for (int i = 0; i < 3; ++i) {
      screen::putCell(w.left + 9 + i, w.top + 1, static_cast<uint8_t>(w.barColor),
                      static_cast<uint8_t>(figure[i]));
    }
  }

  int64_t size_;
  bool shown_ = false;
  bool pushed_ = false;
  std::chrono::steady_clock::time_point lastPoll_{};
};

// Find shows no hints of its own, so it keeps the hint line and only sets
// the help page and screen for the time it runs.
class HelpScreenScope {
 public:
  explicit HelpScreenScope(int screen) : page_(screen::helpPage()), saved_(screen::helpScreen()) {
    showSearchHelp(screen);
  }
  ~HelpScreenScope() {
    screen::setHelpContext(page_);
    screen::setHelpScreen(saved_);
  }
  HelpScreenScope(const HelpScreenScope&) = delete;
  HelpScreenScope& operator=(const HelpScreenScope&) = delete;

 private:
  int page_;
  int saved_;
};

}  // namespace

int prepareSearchKey() {
  SearchState& s = state();
  s.preparedKey = makeSearchKey(s.searchString, caseSetting());
  return s.preparedKey.length;
}

int findNext() {
  SearchState& s = state();
  // With nothing to look for the form opens; whatever it runs is the
  // operation, which is not repeated here.
  if (prepareSearchKey() == 0) {
    searchSetup(SEARCH_FORM_ROW);
    return 1;
  }
  setup::FileState& f = setup::fileState();
  HelpScreenScope help(screen::HELP_SCREEN_FIND);
  int64_t start = s.searchFromHere ? f.position : f.position + 1;
  s.searchFromHere = false;
  const int64_t size = searchedSize();
  ChunkProgress progress(size);
  WalkResult r = findOccurrence(f.file, size, s.preparedKey, start, workBuffer(),
                                [&](int64_t offset) { return progress(offset); }, s.spread);
  if (r.err != 0) {
    reportFailure("read", r.err);
    return 1;
  }
  if (r.offset >= 0) {
    f.position = r.offset;
    return 0;
  }
  if (!r.stopped) screen::messageBox(" String \"" + shownString() + "\" not found! ~");
  return 1;
}

int countOccurrences() {
  SearchState& s = state();
  setup::FileState& f = setup::fileState();
  f.position = 0;
  if (prepareSearchKey() == 0) {
    searchSetup(SEARCH_FORM_ROW);
    return 1;
  }
  screen::HintScope hints;
  showSearchHelp(screen::HELP_SCREEN_COUNT);
  screen::showKeyHints(screen::HINT_PLEASE_WAIT);
  const int64_t size = searchedSize();
  WalkResult r;
  {
    ChunkProgress progress(size);
    r = countOccurrencesIn(f.file, size, s.preparedKey, workBuffer(),
                           [&](int64_t offset) { return progress(offset); }, s.spread);
  }
  if (r.err != 0) {
    reportFailure("read", r.err);
    return 1;
  }
  std::string count = std::to_string(r.count);
  if (r.stopped) {
    screen::messageBox(" Count stopped - String \"" + shownString() + "\" occurs " + count +
                       " times so far ~");
    return 1;
  }
  if (r.cutShort) {
    screen::messageBox(" String \"" + shownString() + "\" occurs " + count +
                       " times so far ~ The file became shorter while it was counted. ~");
    return 1;
  }
  screen::messageBox(" String \"" + shownString() + "\" occurs " + count + " times ~");
  return 0;
}

int replaceAll() {
  SearchState& s = state();
  setup::FileState& f = setup::fileState();
  f.position = 0;
  if (prepareSearchKey() == 0) {
    searchSetup(SEARCH_FORM_ROW, true);
    return 1;
  }
  if (f.file.isOpen() && f.readOnly) {
    std::string text = " ";
    text += shownPath();
    text += " is read-only. ~ Nothing was replaced. ~";
    screen::messageBox(text);
    return 1;
  }
  // A file replaced or removed on the disk since it was opened: the changes
  // would go to the old copy and be lost.
  if (f.file.isOpen() && !f.file.isSameFile(f.fullPath)) {
    screen::messageBox(" " + shownPath() +
                       " is no longer the file that was opened:~ it was replaced or removed on "
                       "the disk. Nothing was replaced. ~");
    return 1;
  }
  screen::HintScope hints;
  showSearchHelp(screen::HELP_SCREEN_REPLACING);
  screen::showKeyHints(screen::HINT_PLEASE_WAIT);
  const int64_t size = searchedSize();
  WalkResult r;
  {
    // While replace all writes, an outside request to end the program waits.
    terminal::SignalHold defer;
    ChunkProgress progress(size);
    ChunkHook hook = [&](int64_t offset) { return progress(offset); };
    r = s.replaceRunner
            ? s.replaceRunner(f.file, workBuffer(), hook)
            : replaceOccurrences(f.file, size, s.preparedKey, s.replacement, workBuffer(), hook,
                                 nullptr, 0, 0, nullptr, s.spread);
  }
  std::string changes = std::to_string(r.count);
  if (r.err != 0) {
    reportFailure("change", r.err, " " + changes + " changes were made.",
                  s.replaceRunner ? s.replaceResultText : ResultText{});
    return 1;
  }
  if (r.stopped) {
    screen::messageBox(" Search and Replace Stopped - " + changes + " changes ~");
    return 1;
  }
  // Another program cut the file short meanwhile: the walk ended at its
  // new end, which the user is told.
  if (const int64_t now = f.file.size(); now >= 0 && now < size) {
    screen::messageBox(" Search and Replace Done - " + changes +
                       " changes ~ The file became shorter while it was changed. ~");
    return 1;
  }
  screen::messageBox(" Search and Replace Done - " + changes + " changes ~");
  return 0;
}

void setSearchFromHere() { state().searchFromHere = true; }
void setReplaceRunner(ReplaceRunner runner, ResultText text) {
  state().replaceRunner = std::move(runner);
  state().replaceResultText = std::move(text);
}
bool searchFromHere() { return state().searchFromHere; }

const std::string& searchString() { return state().searchString; }
const std::string& replacementString() { return state().replacement; }
bool caseSensitive() { return caseSetting(); }

}  // namespace tavo::search
