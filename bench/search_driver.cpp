// Runs find, count or replace all on a file, either as the program runs
// them (the whole program object on the headless host, the file opened as
// the user opens it, the operation called as its key calls it, the
// activity indicator, the escape checks and the message included, and
// replace all through the editor's journal) or the engine alone, and
// prints the result, the seconds the operation took and the peak memory,
// for the peer comparison script. Also makes the texts the script
// measures on, and has a plain memmem loop as a baseline.
//
//   search_driver make-text FILE MIB GAP   words with "Sherlock Holmes said"
//                                          every ~GAP bytes (1 in 8 upper
//                                          case, 1 in 16 lower case), and
//                                          "Moriarty" 1000 bytes before the end
//   search_driver program|engine count KEY FILE
//   search_driver program|engine count-i KEY FILE     ignoring case
//   search_driver program|engine find KEY FILE START  find next from START
//   search_driver program|engine replace KEY WITH FILE
//   search_driver program|engine replace-i KEY WITH FILE  ignoring case
//   search_driver memmem KEY FILE                     memmem over 1 MiB reads
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/journaled.h"
#include "help/help.h"
#include "screen/activity.h"
#include "search/engine.h"
#include "search/search.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "shell/program.h"
#include "storage/files.h"
#include "terminal/headless_host.h"
#include "undo/undo.h"

namespace {

using namespace tavo;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int makeText(const char* path, long mib, long gap) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  const char* words[] = {"the",   "of",    "and",  "a",      "to",     "in",    "he",   "was",
                         "that",  "his",   "it",   "with",   "had",    "you",   "for",  "at",
                         "which", "upon",  "not",  "but",    "have",   "from",  "said", "little",
                         "been",  "would", "door", "matter", "window", "street"};
  const char* names[] = {"Sherlock Holmes said", "SHERLOCK HOLMES SAID", "sherlock holmes said"};
  std::mt19937 rng(42);
  // A word is about 5.4 bytes with its blank: one name in gap / 5.4 words.
  const unsigned every = static_cast<unsigned>(std::max(1L, gap * 10 / 54));
  std::string buf;
  const long total = mib << 20;
  long written = 0;
  int column = 0;
  while (written < total) {
    buf.clear();
    while (buf.size() < (1 << 20)) {
      unsigned r = rng();
      const char* w =
          r % every == 0 ? names[(r >> 8) % 8 == 0 ? 1 + (r >> 12) % 2 : 0] : words[(r >> 8) % 30];
      buf += w;
      column += static_cast<int>(std::strlen(w)) + 1;
      if (column > 70) {
        buf += '\n';
        column = 0;
      } else {
        buf += ' ';
      }
    }
    long n = std::min<long>(static_cast<long>(buf.size()), total - written);
    std::fwrite(buf.data(), 1, n, out);
    written += n;
  }
  if (std::fseek(out, total - 1000, SEEK_SET) != 0) return 1;
  std::fwrite("Moriarty", 1, 8, out);
  return std::fclose(out) == 0 ? 0 : 1;
}

int64_t memmemCount(const char* key, const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return -1;
  size_t k = std::strlen(key);
  std::vector<char> buf(1 << 20);
  int64_t count = 0;
  size_t kept = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf.data() + kept, buf.size() - kept);
    if (r <= 0) break;
    size_t n = kept + static_cast<size_t>(r);
    const char* p = buf.data();
    const char* end = buf.data() + n;
    while (const void* hit = memmem(p, end - p, key, k)) {
      ++count;
      p = static_cast<const char*>(hit) + 1;
    }
    kept = std::min(n, k - 1);
    std::memmove(buf.data(), end - kept, kept);
  }
  ::close(fd);
  return count;
}

struct Request {
  std::string op;
  std::string key;
  std::string with;
  std::string path;
  int64_t start = 0;
  bool replaces() const { return op == "replace" || op == "replace-i"; }
  bool counts() const { return op == "count" || op == "count-i"; }
  bool keepsCase() const { return op != "count-i" && op != "replace-i"; }
};

// The engine alone, with the buffer the operations use.
int64_t runEngine(const Request& q, int& err) {
  storage::File file;
  bool readOnly = false;
  if (file.openRegular(q.path, readOnly) != 0) {
    err = ENOENT;
    return -1;
  }
  std::vector<uint8_t> buffer(search::SEARCH_CHUNK);
  search::SearchKey key = search::makeSearchKey(q.key, q.keepsCase());
  search::WalkResult r;
  if (q.op == "find") {
    r = search::findOccurrence(file, file.size(), key, q.start, buffer);
    err = r.err;
    return r.offset;
  }
  if (q.replaces()) {
    r = search::replaceOccurrences(file, file.size(), key, q.with, buffer);
  } else {
    r = search::countOccurrencesIn(file, file.size(), key, buffer);
  }
  err = r.err;
  return r.count;
}

// The number in the last message box shown, after `before`.
int64_t numberAfter(const std::string& screen, const std::string& before) {
  size_t at = screen.rfind(before);
  if (at == std::string::npos) return -1;
  return std::atoll(screen.c_str() + at + before.size());
}

std::string screenText(const terminal::HeadlessHost& host) {
  std::string s;
  for (const auto& cell : host.screen().cells) s += static_cast<char>(cell.ch);
  return s;
}

// The program: its object on the headless host, the file opened through
// the file state, and the operation run from the set-up form as the user
// runs it (the search string typed, F3 for ignoring case, then F5, F6, or
// F7, the replacement and F7). The key that closes the message box
// arrives far in the virtual clock's future, so the escape checks find
// nothing waiting; the screen is kept when the box waits for it.
int64_t runProgram(const Request& q, int& err, double& seconds) {
  terminal::HeadlessHost host;
  const char* state = std::getenv("TAVO_BENCH_STATE");
  host.setEnv("XDG_STATE_HOME", std::string(state != nullptr ? state : "/tmp/tavo-bench-state"));
  // The journal's flushes as the environment asks (TAVO_JOURNAL_SYNC).
  if (const char* sync = std::getenv("TAVO_JOURNAL_SYNC")) host.setEnv("TAVO_JOURNAL_SYNC", sync);
  // And the undo record's limit (0: no record), to tell its share, or to
  // let a replace of more than it go on.
  if (const char* mib = std::getenv("TAVO_UNDO_MIB")) host.setEnv("TAVO_UNDO_MIB", mib);
  shell::Program program{host};
  setup::setProgramPath("/nonexistent/tavo-rex");
  help::setHelpFileSource(help::HelpSource::None);
  editor::setJournalSettings(shell::journalSettingsFrom(host));
  {
    // The undo record as the program keeps it, beside the journals.
    const journal::Settings& j = editor::journalSettings();
    std::string problem;
    undo::Settings u = undo::settingsFrom(j.directory, host.environment("TAVO_UNDO_MIB"), problem);
    u.flushBlocks = j.sync == journal::JournalSync::Every;
    u.flushMoves = j.sync != journal::JournalSync::None;
    editor::setUndoSettings(std::move(u));
  }
  setup::setDefaultColours();
  setup::applyDisplaySettings();
  screen::activity(screen::ACTIVITY_ENABLE);
  std::string path = storage::absolutePath(q.path);
  size_t slash = path.find_last_of('/');
  setup::FileState& f = setup::fileState();
  f.dataPath = path.substr(0, slash);
  f.fileName = path.substr(slash + 1);
  try {
    setup::openSelectedFile();
  } catch (const terminal::HeadlessOutOfKeys&) {
    // The program refused the file with a message, which waits for a key.
    std::fprintf(stderr, "the program refused %s\n", path.c_str());
  }
  if (!f.file.isOpen()) {
    err = ENOENT;
    return -1;
  }
  std::string shown;
  host.onReadKey = [&] { shown = screenText(host); };
  // The case setting starts as the options left it.
  const bool wantCase = q.keepsCase();
  std::string keys = q.key + (search::caseSensitive() != wantCase ? "<F3>" : "");
  if (q.op == "find") keys += "<F5><wait:1000000000><Ret>";
  if (q.counts()) keys += "<F6><wait:1000000000><Ret>";
  if (q.replaces()) keys += "<F7>" + q.with + "<F7><wait:1000000000><Ret>";
  host.type(keys);
  auto t0 = std::chrono::steady_clock::now();
  int64_t result = -1;
  if (q.op == "find") {
    f.position = q.start;
    search::setSearchFromHere();
    search::findNext();
    result = f.position != q.start || host.keysLeft() != 0 ? f.position : -1;
  } else if (q.replaces()) {
    search::replaceAll();
    result = numberAfter(shown, "Search and Replace Done - ");
  } else {
    search::countOccurrences();
    result = numberAfter(shown, "\" occurs ");
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (search::searchString() != q.key || search::caseSensitive() != wantCase) {
    std::fprintf(stderr, "the form did not take the settings\n");
    err = EINVAL;
  } else if (result < 0 && q.op != "find") {
    std::fprintf(stderr, "no result shown: %s\n", shown.c_str());
    err = EIO;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: see the comment at the top of search_driver.cpp\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "make-text" && argc > 4)
    return makeText(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  auto t0 = std::chrono::steady_clock::now();
  int64_t result = 0;
  int err = 0;
  double seconds = -1;
  if (mode == "memmem") {
    result = memmemCount(argv[2], argv[3]);
  } else if ((mode == "engine" || mode == "program") && argc >= 5) {
    Request q;
    q.op = argv[2];
    q.key = argv[3];
    if (q.replaces()) {
      if (argc < 6) return 2;
      q.with = argv[4];
      q.path = argv[5];
    } else {
      q.path = argv[4];
      if (q.op == "find") q.start = argc > 5 ? std::atoll(argv[5]) : 0;
    }
    if (q.op != "find" && !q.replaces() && !q.counts()) {
      std::fprintf(stderr, "unknown operation %s\n", q.op.c_str());
      return 2;
    }
    result = mode == "engine" ? runEngine(q, err) : runProgram(q, err, seconds);
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of search_driver.cpp\n");
    return 2;
  }
  if (err != 0) {
    std::fprintf(stderr, "%s\n", std::strerror(err));
    return 1;
  }
  if (seconds < 0)
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%lld %.4f %ld\n", static_cast<long long>(result), seconds, peakKiB());
  return 0;
}
