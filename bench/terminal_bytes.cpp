// How many bytes tavo-rex writes to the terminal: for its first complete
// frame, for one move of the bar highlight, and for the full repaint after
// a resize; and how long the first frame takes to appear.
//
// Counting does not depend on the machine's speed. The first frame is found
// by replaying the recorded output into a fresh emulator and taking the
// shortest prefix after which the main screen stands complete. The logo
// animation writes continuously until the first key, so a first Right arrow
// stops it; from then on the program writes only in answer to keys, and the
// bytes for a key are those that arrive until the expected picture is shown
// and no more bytes come for a quiet time. An idle window of the same length
// is measured too, and the bytes it holds (none, normally) are reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

using namespace tavo::e2e;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a program that has answered a key has surely finished
// writing; it only decides when counting stops, not what is counted.
constexpr Millis QUIET{300};
constexpr int BAR_MOVES = 6;
constexpr int BIG_COLUMNS = 100;
constexpr int BIG_ROWS = 30;

struct Run {
  double firstFrameMs = 0;
  uint64_t firstFrameBytes = 0;
  uint64_t idleBytes = 0;
  std::vector<uint64_t> barMoves;
  uint64_t resizeBytes = 0;
  uint64_t resizeBackBytes = 0;
};

[[noreturn]] void die(const std::string& what, const VirtualScreen& s) {
  std::fprintf(stderr, "terminal_bytes: %s\n%s", what.c_str(), s.dump().c_str());
  std::exit(1);
}

// The length of the shortest prefix of the output after which the main
// screen stands complete, or 0 if it never does.
uint64_t firstFramePrefix(const std::string& output, int columns, int rows) {
  constexpr size_t STEP = 512;
  VirtualScreen coarse(columns, rows);
  for (size_t at = 0; at < output.size(); at += STEP) {
    size_t n = std::min(STEP, output.size() - at);
    coarse.feed(std::string_view(output).substr(at, n));
    if (!mainScreenShown(coarse)) continue;
    // Complete within this step: find the byte, one at a time.
    VirtualScreen fine(columns, rows);
    fine.feed(std::string_view(output).substr(0, at));
    for (size_t i = at; i < at + n; ++i) {
      fine.feed(std::string_view(output).substr(i, 1));
      if (mainScreenShown(fine)) return i + 1;
    }
    return at + n;
  }
  return 0;
}

// Sends keys and counts the bytes that answer them: until the predicate
// holds and the output has gone quiet.
uint64_t bytesFor(Terminal& t, const std::function<void()>& act, const std::function<bool()>& shown,
                  const char* what) {
  uint64_t before = t.bytesReceived();
  act();
  if (!t.waitFor(shown)) die(std::string("no answer to ") + what, t);
  if (!t.waitQuiet(QUIET)) die(std::string("output does not stop after ") + what, t);
  return t.bytesReceived() - before;
}

Run measure(const Options& options) {
  Run r;
  auto start = Clock::now();
  Terminal t(options);
  if (!waitForMainScreen(t)) die("the main screen did not appear", t);
  r.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.firstFrameBytes = firstFramePrefix(t.transcript(), options.columns, options.rows);

  // The first key ends the animation (its answer also holds the last
  // animation step, so it is not counted).
  if (!waitUntilPolling(t)) die("the logo animation did not start", t);
  bytesFor(
      t, [&] { t.send("\x1b[C"); }, [&] { return highlightedItem(t) == ITEM_EXIT; },
      "the first Right");

  uint64_t before = t.bytesReceived();
  t.pumpFor(QUIET);
  r.idleBytes = t.bytesReceived() - before;

  int item = ITEM_EXIT;
  for (int i = 0; i < BAR_MOVES; ++i) {
    item = item == ITEM_EXIT ? ITEM_SETUP : ITEM_EXIT;
    r.barMoves.push_back(bytesFor(
        t, [&] { t.send("\x1b[C"); }, [&] { return highlightedItem(t) == item; }, "Right"));
  }

  r.resizeBytes = bytesFor(
      t, [&] { t.resize(BIG_COLUMNS, BIG_ROWS); }, [&] { return mainScreenShown(t); }, "a resize");
  r.resizeBackBytes = bytesFor(
      t, [&] { t.resize(options.columns, options.rows); }, [&] { return mainScreenShown(t); },
      "a resize back");
  return r;
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename T>
void row(const char* label, const std::vector<T>& v, const char* unit) {
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::printf("%-34s %10.1f %-5s [%.1f - %.1f]\n", label, static_cast<double>(median(v)), unit,
              static_cast<double>(*lo), static_cast<double>(*hi));
}

void usage() {
  std::fprintf(stderr,
               "usage: terminal_bytes [--runs N] [--term NAME] [--program PATH]\n"
               "  Starts tavo-rex in an 80x25 pseudo-terminal N times (default 7) and\n"
               "  reports the bytes it writes and the time to its first frame.\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--term" && i + 1 < argc) {
      options.env.emplace_back("TERM", argv[++i]);
    } else if (a == "--program" && i + 1 < argc) {
      options.program = argv[++i];
    } else {
      usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  const char* term = options.env.empty() ? "xterm-256color" : options.env.back().second->c_str();

  std::vector<double> frameMs, frameBytes, idle, move, resize, resizeBack, ratio;
  for (int i = 0; i < runs; ++i) {
    Run r = measure(options);
    frameMs.push_back(r.firstFrameMs);
    frameBytes.push_back(static_cast<double>(r.firstFrameBytes));
    idle.push_back(static_cast<double>(r.idleBytes));
    for (uint64_t m : r.barMoves) move.push_back(static_cast<double>(m));
    resize.push_back(static_cast<double>(r.resizeBytes));
    resizeBack.push_back(static_cast<double>(r.resizeBackBytes));
    ratio.push_back(static_cast<double>(median(r.barMoves)) / static_cast<double>(r.resizeBytes));
  }

  std::printf("tavo-rex terminal output: %s, TERM=%s, %dx%d, %d runs; median [min - max]\n",
              options.program.c_str(), term, options.columns, options.rows, runs);
  row("first complete frame", frameBytes, "bytes");
  row("  time from start to it", frameMs, "ms");
  row("one bar move (Right)", move, "bytes");
  std::string grow =
      "full repaint, resize to " + std::to_string(BIG_COLUMNS) + "x" + std::to_string(BIG_ROWS);
  row(grow.c_str(), resize, "bytes");
  row("full repaint, resize back", resizeBack, "bytes");
  std::printf("%-34s %10.4f\n", "bar move / full repaint", median(ratio));
  row("idle output in a quiet window", idle, "bytes");
  if (median(idle) > 0) {
    std::printf("note: the program writes while idle; the key counts above include that.\n");
  }
  return 0;
}
