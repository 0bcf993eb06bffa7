// The real program in a pseudo-terminal on a large file: the time of a
// whole count from F6 to its message, then a count stopped with Esc: the
// time from Esc to the question on the screen and from the confirming Esc
// to the "Count stopped" message, and the percentages the activity
// indicator showed meanwhile.
//
//   search_escape FILE KEY [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace {

using namespace tavo::e2e;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool shows(const Terminal& t, const std::string& text) {
  for (int r = 1; r <= 25; ++r) {
    if (t.rowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

// The indicator's figure, when it is shown.
std::string percentShown(const Terminal& t) {
  for (int r = 1; r <= 25; ++r) {
    std::string row = t.rowText(r);
    size_t at = row.find("Search");
    if (at != std::string::npos && row.find('%', at) != std::string::npos)
      return row.substr(at, row.find('%', at) - at + 1);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_escape FILE KEY [RUNS]\n");
    return 2;
  }
  std::filesystem::path file = std::filesystem::absolute(argv[1]);
  std::string key = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  Options o;
  o.args = {"/G0", file.filename().string()};
  o.workDir = file.parent_path().string();
  Terminal t(o);
  std::string sizeShown = "Size";
  if (!t.waitFor([&] { return shows(t, sizeShown); })) {
    std::fprintf(stderr, "no main screen\n%s", t.dump().c_str());
    return 1;
  }
  t.send("v");
  t.waitForText(4, 3, "      0 │");
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(4)));
  t.waitFor([&] { return t.rowText(25).find("F5►Search") != std::string::npos; });
  t.send(key);
  // F10 leaves the form with the string kept.
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
  t.waitQuiet(Millis(200));
  for (int run = 0; run < runs; ++run) {
    // A whole count, key to message.
    std::set<std::string> moving;
    auto t0 = Clock::now();
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(6)));
    if (!t.waitFor(
            [&] {
              std::string p = percentShown(t);
              if (!p.empty()) moving.insert(p);
              return shows(t, " times ");
            },
            Millis(60000))) {
      std::fprintf(stderr, "no count\n%s", t.dump().c_str());
      return 1;
    }
    double whole = msSince(t0);
    t.send(" ");
    t.waitQuiet(Millis(100));
    // A count stopped: Esc as soon as the indicator shows.
    std::set<std::string> figures;
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(6)));
    t.waitFor([&] {
      std::string p = percentShown(t);
      if (!p.empty()) figures.insert(p);
      return !p.empty() || shows(t, " times ");
    });
    auto e0 = Clock::now();
    t.send("\x1b");
    bool asked = t.waitFor([&] { return shows(t, "ESCAPE pressed") || shows(t, " times "); });
    double toQuestion = msSince(e0);
    bool question = asked && shows(t, "ESCAPE pressed");
    double toStopped = -1;
    if (question) {
      auto s0 = Clock::now();
      t.send("\x1b");
      t.waitFor([&] { return shows(t, "Count stopped"); });
      toStopped = msSince(s0);
    }
    std::printf("run %d: whole count %.1f ms, indicator showed", run + 1, whole);
    for (const std::string& f : moving) std::printf(" [%s]", f.c_str());
    std::printf("\n       Esc to %s %.1f ms; confirm to \"Count stopped\" %.1f ms;"
                " indicator showed",
                question ? "question" : "end (count was done)", toQuestion,
                toStopped);
    for (const std::string& f : figures) std::printf(" [%s]", f.c_str());
    std::printf("\n");
    t.send(" ");
    t.waitQuiet(Millis(100));
  }
  // Leave: F10 to the menu, x, Enter.
  t.send("\x1b");
  t.waitQuiet(Millis(100));
  return 0;
}
