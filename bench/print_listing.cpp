// Prints a file to the disk listing through the real Print engine on the
// headless host: the whole file, as Print full file does, into
// TAVO-REX.PRN in the current directory. Reports the time taken and the
// peak memory; the script compares it with the peers. --control prints
// control characters with start and end texts; --utf8 writes the listing
// as a UTF-8 locale does.
//
//   print_listing FILE [--control] [--utf8]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "picker/picker.h"
#include "print/print.h"
#include "screen/screen.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/session.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "terminal/headless_host.h"

namespace {

using namespace tavo;

// The modules the Print engine needs, in dependency order.
struct Engine {
  terminal::HeadlessHost host;
  terminal::HostBinding binding{host};
  storage::FaultSeams faults;
  screen::ScreenModule screen;
  picker::PickerModule picker;
  setup::FileState file;
  setup::SetupModule setup;
  print::PrintModule print;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: print_listing FILE [--control] [--utf8]\n");
    return 2;
  }
  Engine e;
  setup::setProgramPath("/nonexistent/tavo-rex");
  setup::recordStartingDirectory();
  setup::setOutputDevice(7);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--control") == 0) setup::parseOptionSwitches("/CCY /CS<ESC> /CE>");
    if (std::strcmp(argv[i], "--utf8") == 0) e.host.setUtf8Locale(true);
  }
  std::string path = storage::absolutePath(argv[1]);
  size_t slash = path.find_last_of('/');
  setup::FileState& f = setup::fileState();
  f.dataPath = path.substr(0, slash);
  f.fileName = path.substr(slash + 1);
  setup::openSelectedFile();
  if (!f.file.isOpen()) {
    std::fprintf(stderr, "print_listing: cannot open %s\n", path.c_str());
    return 1;
  }
  storage::removeFile(setup::startingDirectory() + "/TAVO-REX.PRN");
  print::setPrintRange(0, f.fileSize);
  // The completion prompt's key, far in the future of the virtual clock so
  // that the escape checks find nothing waiting.
  e.host.type("<wait:1000000000><Ret>");
  auto start = std::chrono::steady_clock::now();
  print::printListing();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("seconds %.6f\npeak_kib %ld\n", seconds, ru.ru_maxrss);
  return 0;
}
