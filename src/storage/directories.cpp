#include "storage/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "storage/faults.h"
#include "storage/files.h"

namespace tavo::storage {

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// The entry's kind; links and entries the directory does not type are
// looked up, following links.
EntryKind kindOf(int dirFd, const dirent& e) {
  switch (e.d_type) {
    case DT_REG: return EntryKind::Regular;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  struct stat st {};
  if (::fstatat(dirFd, e.d_name, &st, 0) != 0) return EntryKind::Other;
  return kindOfMode(st.st_mode);
}

// The canonical form of an absolute path naming an existing directory.
std::optional<std::string> canonicalDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  struct stat st {};
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::string(buf);
}

// True when `root` is `path` or a leading part of it that ends where a
// path component ends.
bool isRootOf(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// One pass over the directory. The first `visited` entries were given to
// `visit` by a pass that failed and are skipped; `visited` counts on.
// Returns 0 or the error number.
int listFrom(const std::string& path, const std::function<bool(const DirEntry&)>& visit,
             size_t& visited) {
  if (int err = takeFault(Fault::ListDirectory); err != 0) return err;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  int fd = ::dirfd(dir);
  int result = 0;
  for (size_t index = 0;; ++index) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      result = errno;
      break;
    }
    if (index < visited) continue;
    visited = index + 1;
    DirEntry entry;
    entry.name = e->d_name;
    entry.kind = kindOf(fd, *e);
    entry.hidden = entry.name[0] == '.';
    if (!visit(entry)) break;
  }
  ::closedir(dir);
  return result;
}

}  // namespace

int listDirectory(const std::string& path, const std::function<bool(const DirEntry&)>& visit) {
  size_t visited = 0;
  for (;;) {
    int err = listFrom(path, visit, visited);
    if (err == 0 || !retryAfterDeviceError(err, true)) return err;
  }
}

int listDirectory(const std::string& path, std::vector<DirEntry>& entries) {
  entries.clear();
  return listDirectory(path, [&](const DirEntry& e) {
    entries.push_back(e);
    return true;
  });
}

std::vector<Drive> drives(const std::optional<std::string>& home) {
  std::vector<Drive> result{{DRIVE_SYSTEM, "/"}};
  if (home) {
    std::optional<std::string> root = canonicalDirectory(*home);
    if (root && *root != "/") result.push_back({DRIVE_HOME, *root});
  }
  return result;
}

std::optional<Drive> findDrive(char letter, const std::optional<std::string>& home) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (Drive& d : drives(home)) {
    if (d.letter == letter) return d;
  }
  return std::nullopt;
}

Drive driveOfPath(const std::vector<Drive>& drives, const std::string& path) {
  const Drive* best = nullptr;
  for (const Drive& d : drives) {
    if (isRootOf(d.root, path) && (best == nullptr || d.root.size() > best->root.size())) {
      best = &d;
    }
  }
  return best != nullptr ? *best : Drive{DRIVE_SYSTEM, "/"};
}

Drive currentDrive(const std::optional<std::string>& home) {
  return driveOfPath(drives(home), currentDirectory());
}

}  // namespace tavo::storage
