// The processes of the machine as /proc lists them, for the tests that
// check that a program or a command left nothing running.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tavo::test {

// The processes whose parent is `id`, or, with `byGroup`, those that
// still run (not zombies) in the process group `id`.
inline std::vector<pid_t> processes(pid_t id, bool byGroup) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    rest >> state >> parent >> group;
    if (byGroup ? group == id && state != 'Z' && state != 'X' : parent == id) {
      found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace tavo::test
