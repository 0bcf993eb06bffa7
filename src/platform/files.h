// Files, directories and the device-error hook: thin wrappers over POSIX
// calls with a fault seam, so that tests use real files and can still make
// an operation fail.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tavo::platform {

// What openRegular returns for a path that is not a regular file.
inline constexpr int NOT_REGULAR_FILE = -1;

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
  // error number, or NOT_REGULAR_FILE for directories, devices and FIFOs.
  int openRegular(const std::string& path, bool& readOnly);
  // Opens the path; returns 0 or the error number. `isDisk` tells the
  // device-error handler which device it names.
  int open(const std::string& path, Mode mode, bool isDisk = true);
  // Takes over an open descriptor (a pipe, for example); the File closes it.
  void adopt(int fd, bool isDisk);
  bool isOpen() const { return fd_ >= 0; }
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

 private:
  int fd_ = -1;
  bool isDisk_ = true;
};

bool fileExists(const std::string& path);
// True for a regular file or a directory (links followed).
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
std::string currentDirectory();
// Returns 0 or the error number.
int changeDirectory(const std::string& path);
// The system's text for an error number.
std::string errorText(int err);

}  // namespace tavo::platform
