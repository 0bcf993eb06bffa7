// Files, directories and the device-error hook: thin wrappers over POSIX
// calls with a fault seam, so that tests use real files and can still make
// an operation fail. Every operation on a disk that finds it not ready
// (an I/O error or no medium) asks the device-error handler and is tried
// again while the handler answers retry.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/results.h"

namespace tavo::storage {

// What openRegular returns, below 0, for a path it refuses without asking
// the system to open it: something other than a regular file, or a link
// that leads nowhere.
inline constexpr int NOT_REGULAR_FILE = base::RESULT_FILES - 1;  // of a kind not named below
inline constexpr int IS_DIRECTORY = base::RESULT_FILES - 2;
inline constexpr int IS_FIFO = base::RESULT_FILES - 3;
inline constexpr int IS_DEVICE = base::RESULT_FILES - 4;
inline constexpr int IS_SOCKET = base::RESULT_FILES - 5;
inline constexpr int DANGLING_LINK = base::RESULT_FILES - 6;
inline constexpr int FILE_RESULT_LAST = DANGLING_LINK;

// The reason for an error number or a code of the storage module (a file
// refused by openRegular, an output's command, a copy), as a short text:
// "is a FIFO", or the system's text for an error number.
std::string errorText(int err);

// True for the error numbers that mean a device is not ready. A character
// device reports absence or a busy or unready state; a disk only a missing
// medium or an I/O error.
bool isNotReady(int err, bool isDisk);

// One open file or device, as bytes.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // DeviceWrite opens an existing device, FIFO or file for writing at its
  // end without waiting for a reader (a FIFO with none fails with ENXIO);
  // DeviceWriteCreate also creates a missing file.
  enum class Mode {
    ReadOnly,
    ReadWrite,
    WriteAppend,
    WriteTruncate,
    DeviceWrite,
    DeviceWriteCreate
  };
  // Opens a regular file for reading and writing, or for reading only when
  // permissions or a read-only file system forbid writing. Returns 0, the
  // error number, or a code below 0 for a path that is no regular file. The
  // kind is checked before the file is opened for reading or writing, so a
  // FIFO, a device or a socket is never opened and its peers never see it.
  int openRegular(const std::string& path, bool& readOnly);
  // Opens the path; returns 0 or the error number. `isDisk` tells the
  // device-error handler which device it names.
  int open(const std::string& path, Mode mode, bool isDisk = true);
  // Takes over an open descriptor (a pipe, for example); the File closes it.
  void adopt(int fd, bool isDisk);
  bool isOpen() const { return fd_ >= 0; }
  // The descriptor, for the engines that move bytes in place (fd_io.h);
  // -1 while closed.
  int fd() const { return fd_; }
  // Reads up to n bytes; returns the count (0 at the end) or -errno.
  int64_t read(void* buf, int64_t n);
  // Writes all n bytes; returns 0 or the error number.
  int write(const void* buf, int64_t n);
  // Returns 0 or the error number.
  int seek(int64_t offset);
  int64_t size() const;
  // Last-change time of the open file, local time.
  bool modifiedTime(std::tm& out) const;
  int close();
  // True when the path names the open file itself (the same inode), links
  // in the path followed except the last.
  bool isSameFile(const std::string& path) const;
  // What the open file is like now: size, last change (ns), device, inode.
  struct Stamp {
    bool valid = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  Stamp stamp() const;
  // The same for a path (links followed); valid only for a regular file.
  static Stamp stampOf(const std::string& path);

 private:
  int fd_ = -1;
  bool isDisk_ = true;
};

// The existence checks follow links. A disk that is not ready is put to
// the device-error handler first.
bool fileExists(const std::string& path);
// True for a regular file (links followed).
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// True when files can be created in the directory.
bool isWritableDirectory(const std::string& path);
// Creates a directory and its parents; returns 0 or the error number.
int makeDirectories(const std::string& path);
// The running program's file, or an empty text when the system cannot say.
std::string executablePath();
// Joins a directory and a name with "/" unless the directory ends in one
// (so the root "/" is joined directly).
std::string joinPath(const std::string& directory, const std::string& name);
// The path made absolute against the current directory, without resolving
// links.
std::string absolutePath(const std::string& path);
// Returns 0 or the error number.
int removeFile(const std::string& path);
// The current directory, or "/" when the system cannot say.
std::string currentDirectory();
// The current directory into `out`; returns 0 or the error number (the
// directory was removed, or a part of it cannot be read).
int currentDirectory(std::string& out);
// Returns 0 or the error number.
int changeDirectory(const std::string& path);
// Renames a file; returns 0 or the error number.
int renamePath(const std::string& from, const std::string& to);

}  // namespace tavo::storage
