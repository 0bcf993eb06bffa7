// File calls on a descriptor for the engines that move and rewrite a file
// in place: positioned reads and writes, reserved space, extent remapping,
// the size; each checked and each through the fault seam, so that tests can
// make a read, a write or a reservation fail.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::storage::fdio {

// Reads up to n bytes at the offset (fewer only at the end of the file);
// returns the count or -errno.
int64_t readAt(int fd, void* buf, int64_t n, int64_t offset);
// Writes all n bytes at the offset; returns 0 or the error number.
int writeAt(int fd, const void* buf, int64_t n, int64_t offset);
// The file's size, or -errno.
int64_t sizeOf(int fd);
// True when the descriptor was opened for writing.
bool isWritable(int fd);
// Grows the file from `oldSize` by `length` bytes of 00h, reserving the
// space on the disk; on a failure the file keeps its old size. Returns 0 or
// the error number.
int growReserved(int fd, int64_t oldSize, int64_t length);
// Reserves the disk space of a range inside the file; returns 0 or the
// error number.
int reserveRange(int fd, int64_t offset, int64_t length);
// Inserts `length` bytes of 00h at `position` by remapping the file's
// extents, where the file system allows it for these values; returns 0, or
// an error number when it could not (nothing changed then).
int insertRange(int fd, int64_t position, int64_t length);
// Removes `length` bytes at `position` by remapping extents; as above.
int collapseRange(int fd, int64_t position, int64_t length);
// The file system's block size for the file, or 0.
int64_t blockSize(int fd);
// Cuts or grows the file to `size`; returns 0 or the error number.
int setSize(int fd, int64_t size);

// Flushes the file's data to the disk (fdatasync); returns 0 or the error
// number.
int flushData(int fd);

// Flushes a directory's entries to the disk (fsync), so that a name made in
// it lasts; returns 0 or the error number.
int flushDirectory(const std::string& dir);

// Starts writing the file's changed pages to the disk without waiting for
// them, so that a later flush has less to wait for.
void startWriteback(int fd);

}  // namespace tavo::storage::fdio
