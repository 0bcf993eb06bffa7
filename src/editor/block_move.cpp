// Inserting and deleting bytes in place: the tail of the file is moved in
// chunks of the caller's buffer, after the space for an insert has been
// reserved.
#include <cerrno>
#include <cstring>
#include <limits>

#include "editor/engines.h"
#include "storage/files.h"
#include "terminal/signal_hold.h"

namespace tavo::editor {
namespace {

// How a shift ended: its result, the bytes moved in whole chunks, and
// whether it failed while writing a chunk that the buffer still holds.
struct Shifted {
  int result = EDIT_DONE;
  int64_t done = 0;
  bool writeFailed = false;
  const uint8_t* failedData = nullptr;
  int64_t failedSource = 0;  // offset and size of that chunk's source
  int64_t failedSize = 0;
};

constexpr int64_t PAGE = 4096;

// Where in the buffer a chunk read from `source` starts. A copy whose source
// lies a little below its destination modulo the page size stalls on every
// load (the loads seem to hit the stores just made), which made short
// inserts run at a third of the speed of short deletes. The buffer's offset
// keeps both copies, page cache to buffer and buffer to page cache, at a
// safe distance: their two distances add up to -(to - from).
int64_t bufferOffset(int64_t source, int64_t from, int64_t to) {
  int64_t sum = ((from - to) % PAGE + PAGE) % PAGE;
  int64_t readDistance = sum >= PAGE / 2 ? PAGE / 2 : 0;
  return ((source - readDistance) % PAGE + PAGE) % PAGE;
}

Shifted shiftChunks(storage::File& file, int64_t from, int64_t to, int64_t count,
                    std::span<uint8_t> buffer, const Progress& progress, int64_t done,
                    storage::WriteLog* log = nullptr) {
  Shifted s;
  s.done = done;
  // Large buffers keep a page free to place the chunk in.
  const bool placed = buffer.size() >= 4 * PAGE && buffer.size() % PAGE == 0;
  const auto chunk = static_cast<int64_t>(buffer.size()) - (placed ? PAGE : 0);
  const bool up = to > from;
  while (s.done < count) {
    // Moving up, the chunks go from the end towards the start; moving down,
    // from the start towards the end. Either way a chunk's source is read
    // before any later chunk's write can reach it. The chunks' edges lie on
    // multiples of the chunk size in the destination, so that every write
    // but the first starts on a page boundary and covers whole pages.
    int64_t rel;
    int64_t n;
    if (up) {
      int64_t hi = count - s.done;
      int64_t destLo = to + hi - 1 - (to + hi - 1) % chunk;
      rel = std::max<int64_t>(0, destLo - to);
      n = hi - rel;
    } else {
      rel = s.done;
      int64_t destHi = to + rel - (to + rel) % chunk + chunk;
      n = std::min(count, destHi - to) - rel;
    }
    uint8_t* data = buffer.data() + (placed ? bufferOffset(from + rel, from, to) : 0);
    int64_t got = file.readAt(data, n, from + rel);
    if (got != n) {
      // A short read: the file was cut underneath.
      s.result = got < 0 ? static_cast<int>(-got) : EIO;
      return s;
    }
    if (log != nullptr) {
      if (int err = log->keepChunk(from + rel, to + rel, data, n); err != 0) {
        s.result = err;
        return s;
      }
    }
    if (int err = file.writeAt(data, n, to + rel); err != 0) {
      s.result = err;
      s.writeFailed = true;
      s.failedData = data;
      s.failedSource = from + rel;
      s.failedSize = n;
      return s;
    }
    s.done += n;
    if (progress && !progress(s.done) && s.done < count) {
      s.result = EDIT_STOPPED;
      return s;
    }
  }
  return s;
}

bool validBuffer(std::span<uint8_t> buffer) { return !buffer.empty(); }

}  // namespace

int shiftBytes(storage::File& file, int64_t from, int64_t to, int64_t count,
               std::span<uint8_t> buffer, const Progress& progress, int64_t done,
               storage::WriteLog* log) {
  if (!validBuffer(buffer)) return EDIT_NO_BUFFER;
  if (from < 0 || to < 0 || done < 0) return EDIT_BAD_LENGTH;
  if (count <= 0 || from == to) return EDIT_DONE;
  return shiftChunks(file, from, to, count, buffer, progress, done, log).result;
}

int fillZeros(storage::File& file, int64_t offset, int64_t count, std::span<uint8_t> buffer,
              const Progress& progress) {
  if (!validBuffer(buffer)) return EDIT_NO_BUFFER;
  std::memset(buffer.data(), 0, buffer.size());
  for (int64_t done = 0; done < count;) {
    int64_t n = std::min(static_cast<int64_t>(buffer.size()), count - done);
    if (int err = file.writeAt(buffer.data(), n, offset + done); err != 0) return err;
    done += n;
    if (progress && !progress(done) && done < count) return EDIT_STOPPED;
  }
  return EDIT_DONE;
}

int insertBytes(storage::File& file, int64_t position, int64_t length, std::span<uint8_t> buffer,
                const Progress& progress, storage::WriteLog* log) {
  if (!validBuffer(buffer)) return EDIT_NO_BUFFER;
  if (!file.isWritable()) return EDIT_READ_ONLY;
  const int64_t size = file.size();
  if (size < 0) return static_cast<int>(-size);
  if (length < 1 || position < 0 || position > size ||
      length > std::numeric_limits<int64_t>::max() - size)
    return EDIT_BAD_LENGTH;
  terminal::SignalHold defer;
  const int64_t tail = size - position;

  // Block-aligned inserts remap the file's extents and move no byte; the new
  // range is then reserved like any other.
  const int64_t block = file.blockSize();
  if (tail > 0 && block > 0 && position % block == 0 && length % block == 0) {
    if (log != nullptr) {
      if (int err = log->checkpoint(storage::LOG_PHASE_REMAP, 0); err != 0) return err;
    }
    int err = file.insertRange(position, length);
    if (err == 0) {
      err = file.reserveRange(position, length);
      if (err != 0) {
        (void)file.collapseRange(position, length);
        return err;
      }
      if (progress) progress(tail);
      return EDIT_DONE;
    }
    if (err != EOPNOTSUPP && err != EINVAL && err != ENOSYS) return err;
    // The extents were not remapped: the bytes are moved as below.
    if (log != nullptr) {
      if (int e = log->checkpoint(0, 0); e != 0) return e;
    }
  }

  // The move writes every byte from the position on, holes of a sparse file
  // included: that space is reserved too, before any byte moves, so that a
  // full disk is found while the file is still as it was.
  if (tail > 0) {
    if (int err = file.reserveRange(position, tail); err != 0) return err;
  }
  if (int err = file.growReserved(size, length); err != 0) return err;
  Shifted s = shiftChunks(file, position, position + length, tail, buffer, progress, 0, log);
  if (s.result == EDIT_STOPPED) return EDIT_STOPPED;
  if (s.result != EDIT_DONE) {
    // Put the file back as it was: the failed chunk's source from the
    // buffer, the chunks already moved back down, the new space cut off.
    if (s.writeFailed) (void)file.writeAt(s.failedData, s.failedSize, s.failedSource);
    const int64_t movedFrom = size - s.done;
    if (s.done > 0 &&
        shiftChunks(file, movedFrom + length, movedFrom, s.done, buffer, {}, 0).result != EDIT_DONE)
      return s.result;
    (void)file.setSize(size);
    return s.result;
  }
  int64_t zeros = std::min(length, tail);
  std::memset(buffer.data(), 0, buffer.size());
  for (int64_t done = 0; done < zeros;) {
    int64_t n = std::min(static_cast<int64_t>(buffer.size()), zeros - done);
    if (int err = file.writeAt(buffer.data(), n, position + done); err != 0) return err;
    done += n;
    if (progress && !progress(tail + done) && done < zeros) return EDIT_STOPPED;
  }
  return EDIT_DONE;
}

int deleteBytes(storage::File& file, int64_t position, int64_t length, std::span<uint8_t> buffer,
                const Progress& progress, storage::WriteLog* log) {
  if (!validBuffer(buffer)) return EDIT_NO_BUFFER;
  if (!file.isWritable()) return EDIT_READ_ONLY;
  const int64_t size = file.size();
  if (size < 0) return static_cast<int>(-size);
  if (length < 1 || position < 0 || position > size || length > size - position)
    return EDIT_BAD_LENGTH;
  terminal::SignalHold defer;
  const int64_t tail = size - position - length;

  // Block-aligned deletes inside the file remap its extents.
  const int64_t block = file.blockSize();
  if (tail > 0 && block > 0 && position % block == 0 && length % block == 0 &&
      file.collapseRange(position, length) == 0) {
    if (progress) progress(tail);
    return EDIT_DONE;
  }

  // The bytes moved down land on the range from the position on, which may
  // hold holes: reserved first, as for an insert.
  if (tail > 0) {
    if (int err = file.reserveRange(position, tail); err != 0) return err;
  }
  Shifted s = shiftChunks(file, position + length, position, tail, buffer, progress, 0, log);
  if (s.result != EDIT_DONE) return s.result;
  return file.setSize(size - length);
}

}  // namespace tavo::editor
