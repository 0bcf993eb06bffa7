// The help module on the headless host, over the setup module, with help
// files that a test writes: a page is a page line (form feed, marker, key,
// separator, title) and its text lines.
#pragma once

#include <string>
#include <vector>

#include "help/help.h"
#include "setup/display.h"
#include "support/rigs.h"
#include "support/temp_dir.h"

namespace tavo::test {

struct HelpRig : SetupRig {
  help::HelpModule help;
  TempDir dir;

  HelpRig() {
    setup::setDefaultColours();
    setup::applyDisplaySettings();
  }
  // Writes the file and opens it as the help file.
  void open(const std::string& content) {
    help::setHelpFileSource(help::HelpSource::Path, dir.write("TAVO-REX.HLP", content));
    help::openHelpFile();
  }
};

// Lines "<prefix> 1" to "<prefix> n".
inline std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + " " + std::to_string(i));
  return lines;
}

// One page: its page line and its text lines, each ending in LF.
inline std::string helpPage(const std::string& title, const std::vector<std::string>& lines) {
  std::string s = "\f#x " + title + "\n";
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A file of the pages, with the closing page line after the last.
inline std::string helpFile(const std::vector<std::string>& pages) {
  std::string s = "Text before the first page is never shown.\n";
  for (const std::string& p : pages) s += p;
  return s + "\f#  End\n";
}

}  // namespace tavo::test
