// Directories and drives: listing a directory's names with their kind, and
// the two drive letters of the host, C: for the file system root and H: for
// the home directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavo::storage {

// What a directory entry is; a symbolic link counts as what it points to,
// and a link that leads nowhere is Other.
enum class EntryKind { Regular, Directory, Other };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  bool hidden = false;  // the name begins with "."
};

// Calls `visit` for each entry of the directory, "." and ".." included, in
// the order the system gives them, until `visit` returns false. Returns 0
// or the error number of opening or reading the directory. A disk that is
// not ready goes to the device-error handler; on retry the listing starts
// again and skips the entries already given.
int listDirectory(const std::string& path, const std::function<bool(const DirEntry&)>& visit);
// The same, collecting every entry.
int listDirectory(const std::string& path, std::vector<DirEntry>& entries);

inline constexpr char DRIVE_SYSTEM = 'C';
inline constexpr char DRIVE_HOME = 'H';

// A drive letter (upper case) and the directory it stands for.
struct Drive {
  char letter;
  std::string root;
};

// The drives that exist, in letter order: C: is "/", always; H: is $HOME
// when it is set to an absolute path of an existing directory that is not
// the root itself. H:'s root is that directory's canonical path.
std::vector<Drive> drives(const std::optional<std::string>& home);
// The drive of a letter in either case, when it exists.
std::optional<Drive> findDrive(char letter, const std::optional<std::string>& home);
// The drive whose root is the longest prefix of `path` that ends on a
// path-component boundary.
Drive driveOfPath(const std::vector<Drive>& drives, const std::string& path);
// The drive holding the current directory.
Drive currentDrive(const std::optional<std::string>& home);

}  // namespace tavo::storage
