#include "setup/companion.h"

#include "setup/state.h"
#include "storage/files.h"
#include "terminal/host.h"

namespace tavo::setup {

using storage::joinPath;

namespace {

// The start-up directory, the PATH entries (":"-separated, empty ones kept
// so that positions count them), then the host's own places.
void buildSearchList() {
  CompanionSearch& c = state().companion;
  const std::string& start =
      state().startingDirectory.empty() ? storage::currentDirectory() : state().startingDirectory;
  c.entries.clear();
  c.entries.push_back(start);
  std::string path = terminal::host().environment("PATH").value_or("");
  size_t from = 0;
  for (;;) {
    size_t colon = path.find(':', from);
    std::string entry =
        path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    // A relative entry is taken from the start-up directory, so that later
    // changes of the current directory do not move the search.
    if (!entry.empty() && entry[0] != '/') entry = joinPath(start, entry);
    if (!path.empty()) c.entries.push_back(entry);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  c.entries.push_back(configDirectory());
  c.entries.push_back(programDirectory());
  c.entries.push_back(installedDataDirectory());
  c.built = true;
}

}  // namespace

std::string configDirectory() {
  terminal::Host& h = terminal::host();
  std::string base = h.environment("XDG_CONFIG_HOME").value_or("");
  if (base.empty() || base[0] != '/') {
    std::string home = h.environment("HOME").value_or("");
    if (home.empty()) return {};
    base = joinPath(home, ".config");
  }
  return joinPath(base, "tavo-rex");
}

std::string programDirectory() {
  std::string exe = state().programPath.empty() ? storage::executablePath() : state().programPath;
  size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string installedDataDirectory() {
  // A program installed into <prefix>/bin takes its data from
  // <prefix>/share/tavo-rex, so that an installation moved or made with
  // another prefix than the build's still finds it.
  std::string dir = programDirectory();
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && dir.substr(slash + 1) == "bin") {
    std::string data = joinPath(slash == 0 ? "/" : dir.substr(0, slash), "share/tavo-rex");
    if (storage::isDirectory(data)) return data;
  }
  return TAVO_DATA_DIR;
}

int locateCompanionFile(const std::string& name, std::string& found) {
  CompanionSearch& c = state().companion;
  if (!c.built) buildSearchList();
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const std::string& entry = c.entries[i];
    if (entry.empty()) continue;
    std::string candidate = joinPath(entry, name);
    if (storage::isRegularFile(candidate)) {
      c.foundPosition = static_cast<int>(i + 1);
      c.foundPath = candidate;
      found = candidate;
      return c.foundPosition;
    }
  }
  c.foundPosition = 0;
  c.foundPath = name;
  found = name;
  return 0;
}

}  // namespace tavo::setup
