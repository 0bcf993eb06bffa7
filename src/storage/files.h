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
#include "storage/unique_fd.h"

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

// One open file or device, as bytes: read and written in order, or at an
// offset for the engines that move and rewrite a file in place (reserved
// space, extent remapping, the size, flushes). Every call is checked and
// goes through the fault seam, so that tests can make a read, a write or a
// reservation fail; the changes made at an offset are told to the I/O
// observer (faults.h).
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A File that goes, or that another is moved into, closes its descriptor
  // without a result (and without the fault seam); close() reports.
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept = default;
  ~File() = default;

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
  void adopt(UniqueFd fd, bool isDisk = true);
  // Gives the descriptor up without closing it (nor asking the fault seam).
  UniqueFd release();
  bool isOpen() const { return fd_.valid(); }
  // The descriptor, for the calls this class does not make (locks, times,
  // status); -1 while closed.
  int fd() const { return fd_.get(); }
  // Reads up to n bytes; returns the count (0 at the end) or -errno.
  int64_t read(void* buf, int64_t n);
  // Writes all n bytes; returns 0 or the error number.
  int write(const void* buf, int64_t n);
  // Returns 0 or the error number.
  int seek(int64_t offset);
  // The file's size, or -errno.
  int64_t size() const;
  // Last-change time of the open file, local time.
  bool modifiedTime(std::tm& out) const;
  // Returns 0 or the error number.
  int close();
  // True when the path names the open file itself (the same inode), links
  // in the path followed except the last.
  bool isSameFile(const std::string& path) const;
  // What the open file is like now: size, last change, device, inode.
  struct Stamp {
    bool valid = false;
    int64_t size = 0;
    // The time of the last change as seconds and nanoseconds, kept apart:
    // in nanoseconds alone a time after the year 2262 would not fit.
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  Stamp stamp() const;
  // The same for a path (links followed); valid only for a regular file.
  static Stamp stampOf(const std::string& path);
  // The same for an entry of any kind (links followed), never opened:
  // valid whenever the entry exists.
  static Stamp entryStampOf(const std::string& path);

  // Reads n bytes at the offset, fewer only at the end of the file, without
  // moving the file's position; returns the count or -errno.
  int64_t readAt(void* buf, int64_t n, int64_t offset) const;
  // As readAt, for reads on several threads at once: the fault seam is
  // asked, but a failure is returned as -errno without the device-error
  // handler, which only the program's own thread may call (through
  // retryAfterDeviceError) before the read is repeated.
  int64_t readAtUnattended(void* buf, int64_t n, int64_t offset) const;
  // True when the file is on a disk (for the device-error handler).
  bool isDisk() const { return isDisk_; }
  // Writes all n bytes at the offset; returns 0 or the error number.
  int writeAt(const void* buf, int64_t n, int64_t offset);
  // True when the file was opened for writing.
  bool isWritable() const;
  // Grows the file from `oldSize` by `length` bytes of 00h, reserving the
  // space on the disk; on a failure the file keeps its old size. Returns 0
  // or the error number.
  int growReserved(int64_t oldSize, int64_t length);
  // Reserves the disk space of a range inside the file; returns 0 or the
  // error number.
  int reserveRange(int64_t offset, int64_t length);
  // Inserts `length` bytes of 00h at `position` by remapping the file's
  // extents, where the file system allows it for these values; returns 0,
  // or an error number when it could not (nothing changed then).
  int insertRange(int64_t position, int64_t length);
  // Removes `length` bytes at `position` by remapping extents; as above.
  int collapseRange(int64_t position, int64_t length);
  // The file system's block size for the file, or 0.
  int64_t blockSize() const;
  // Cuts or grows the file to `size`; returns 0 or the error number.
  int setSize(int64_t size);
  // Flushes the file's data to the disk (fdatasync); returns 0 or the error
  // number.
  int flushData();
  // Starts writing the file's changed pages to the disk without waiting for
  // them, so that a later flush has less to wait for.
  void startWriteback();

 private:
  UniqueFd fd_;
  bool isDisk_ = true;
};

// Flushes a directory's entries to the disk (fsync), so that a name made in
// it lasts; returns 0 or the error number.
int flushDirectory(const std::string& dir);

// The existence checks follow links. A disk that is not ready is put to
// the device-error handler first.
bool fileExists(const std::string& path);
// True for a regular file (links followed).
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// True when files can be created in the directory.
bool isWritableDirectory(const std::string& path);
// Creates a directory and its parents, each made with `mode` (less the
// umask); returns 0 or the error number (ENOTDIR where something that is
// not a directory stands in the way).
int makeDirectories(const std::string& path, unsigned mode = 0777);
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
