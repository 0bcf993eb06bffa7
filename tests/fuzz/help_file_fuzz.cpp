// Reads arbitrary bytes as a help file: the index and every page and screen
// stay within their tables, and the viewer shows every page key's page on a
// headless program and puts the screen back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "help/help.h"
#include "help/help_file.h"
#include "screen/messages.h"
#include "setup/display.h"
#include "shell/program.h"
#include "terminal/headless_host.h"

namespace {

// Checks the reader's tables for every page; false when the file is
// refused.
bool checkReader(const std::string& path) {
  using namespace tavo::help;
  HelpReader r;
  if (r.open(path) != 0 || !r.index()) return false;
  if (r.lastPage() < 0 || r.lastPage() >= HELP_PAGE_KEYS) __builtin_trap();
  if (r.marks().size() > static_cast<size_t>(HELP_PAGE_MARKS)) __builtin_trap();
  for (int p = 0; p <= r.lastPage(); ++p) {
    PageLayout l = r.loadPage(p);
    if (l.title.size() > static_cast<size_t>(TITLE_WIDTH)) __builtin_trap();
    if (l.lastScreen < 0 || l.lastScreen >= PAGE_SCREENS) __builtin_trap();
    if (l.mostLines < 0 || l.mostLines > SCREEN_LINES) __builtin_trap();
    for (int s = 0; s <= l.lastScreen; ++s) {
      ScreenText t = r.readScreen(p, l.screenStart[s]);
      if (t.lines.size() > static_cast<size_t>(l.mostLines)) __builtin_trap();
      for (const std::string& line : t.lines) {
        if (line.size() > static_cast<size_t>(TEXT_WIDTH)) __builtin_trap();
        if (line.find('~') != std::string::npos) __builtin_trap();
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/tavo-help-fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  bool available = checkReader(path);

  tavo::terminal::HeadlessHost host;
  tavo::shell::Program program(host);
  tavo::setup::setDefaultColours();
  tavo::setup::applyDisplaySettings();
  if (!available) host.type("<Ret>");
  tavo::help::setHelpFileSource(tavo::help::HelpSource::Path, path);
  tavo::help::openHelpFile();
  if (tavo::screen::helpAvailable() != available) __builtin_trap();
  tavo::screen::setHelpContext(0);
  host.type("<End><PgDn><Up>0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<End><Home><F1><Esc>");
  auto before = host.screen().cells;
  tavo::help::showHelp();
  if (!(host.screen().cells == before)) __builtin_trap();
  unlink(path);
  return 0;
}
