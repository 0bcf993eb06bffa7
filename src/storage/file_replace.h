// Replacing a small file as a whole, and looking at what a path names
// without following a final link.
#pragma once

#include <string>
#include <string_view>

namespace tavo::storage {

// Writes `data` as the whole new content of `path` so that no reader ever
// sees a partly written file: a temporary file in the same directory is
// written, flushed to the disk and renamed over the path. A link at the
// path is replaced, never written through. The new file keeps the
// permission bits of the regular file it replaces, else 0644 (less what
// the umask takes away). A regular file the process may not write is left
// alone with EACCES (or EROFS). Returns 0 or the error number; on failure
// the old file is as it was and no temporary file is left.
int replaceFile(const std::string& path, std::string_view data);

// True when the path names a directory entry of any kind, a link to
// nothing included.
bool entryExists(const std::string& path);
// 0 when the path, links followed, names something; else the error number.
int pathError(const std::string& path);

}  // namespace tavo::storage
