// The editor's engines: inserting and deleting bytes in place, changing the
// case of every letter of a file, and copying a file to its backup. They are
// plain functions over an open file descriptor, a caller's buffer and their
// arguments, with no screen and no program-wide state; the dialogs around
// them call them and show their results.
//
// Every long engine works in chunks of at most the buffer's size, in a fixed
// order, and calls `progress` after each chunk with the bytes done so far
// (a moving engine given a buffer of whole pages, 16 KiB or more, keeps one
// page of it to place each chunk at a fast offset). When
// `progress` returns false the engine stops between two chunks (every chunk
// written so far is whole) and returns EDIT_STOPPED.
//
// What can be redone after a stop or a crash, from the last checkpoint:
// - shiftBytes(from, to, count, ..., done): the chunks of the bytes not yet
//   moved are untouched by the chunks before them, so a call with the last
//   reported `done` finishes the move. A chunk that was cut short while being
//   written can be read again from its source only when |to - from| is at
//   least the chunk size; for a shorter distance the chunk's own write
//   overwrites part of its source, so its bytes must have been kept before
//   the write to redo it.
// - insertBytes is: the space reserved (the file now has its new size), the
//   tail shifted by `length`, then min(length, tail) bytes of 00h written at
//   the position. After the reservation a redo is shiftBytes from the
//   checkpoint, then fillZeros again (writing zeros twice is harmless). A
//   block-aligned insert on a file system that remaps extents is one call
//   that either happens or not; there is nothing to redo.
// - deleteBytes is: the tail shifted down by `length`, then the file cut to
//   its new size. A redo is shiftBytes from the checkpoint, then the cut.
// - modifyCase keeps everything that crosses a chunk edge in ModifyState
//   (offset, word-start flag, count of changes), updated before `progress`
//   is called; a call with a copy of the state taken at a checkpoint goes on
//   from there and gives the same bytes. Converting a chunk twice from the
//   same state gives the same bytes for all three kinds (a letter stays a
//   letter, so the word-start flag runs the same way); only the count then
//   misses the changes of a chunk that was written after the checkpoint.
// - copyToBackup writes a temporary file beside the backup and renames it
//   over the backup at the end, so a stop or a failure keeps the old backup;
//   it is redone from the start.
//
// Failures: nothing has changed when an engine refuses its arguments, when
// the reservation fails (a full disk) or when the first chunk cannot be
// read or its write fails at once. An insert whose move fails later puts
// the file back as it was (the failed chunk from the buffer, the moved
// chunks back down, the new space cut off), as far as the file lets itself
// be written. A delete or modify that fails later returns the error with
// every chunk before the failed one done: the file is then in the state of
// that checkpoint.
//
// While a host is bound, a terminating signal that arrives during insert,
// delete or modify takes effect after the engine has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/results.h"
#include "storage/files.h"
#include "storage/write_log.h"

namespace tavo::editor {

// Results: 0 done, a positive error number from the system, or one of these.
inline constexpr int EDIT_DONE = 0;
// The progress callback asked to stop; the file holds every whole chunk.
inline constexpr int EDIT_STOPPED = base::RESULT_ENGINES - 1;
// A position or length outside the file; nothing changed.
inline constexpr int EDIT_BAD_LENGTH = base::RESULT_ENGINES - 2;
// The file is open for reading only; nothing changed.
inline constexpr int EDIT_READ_ONLY = base::RESULT_ENGINES - 3;
// The backup name names the file itself; nothing changed.
inline constexpr int EDIT_SAME_FILE = base::RESULT_ENGINES - 4;
// The buffer is empty.
inline constexpr int EDIT_NO_BUFFER = base::RESULT_ENGINES - 5;
inline constexpr int EDIT_RESULT_LAST = EDIT_NO_BUFFER;
// What the codes above mean, as the user is told.
std::string engineResultText(int code);

// The chunk size of the engines in the program: 1 MiB.
inline constexpr int64_t EDIT_CHUNK = int64_t{1} << 20;

// Called after each chunk with the bytes done so far; false stops.
using Progress = std::function<bool(int64_t done)>;

// A page-aligned buffer for the engines, of `size` bytes (empty when the
// memory could not be had).
class ChunkBuffer {
 public:
  explicit ChunkBuffer(int64_t size = EDIT_CHUNK);
  std::span<uint8_t> span() { return {data_.get(), static_cast<size_t>(size_)}; }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> data_;
  int64_t size_;
};

// Moves `count` bytes at `from` to `to` in the same file, overlapping or
// not: back to front when moving up, front to back when moving down, so
// that no byte is overwritten before it is read. The chunks' edges lie on
// multiples of the chunk size in the destination. `done` bytes (counted in
// the order of the chunks) are taken as moved already; any value reported
// by `progress` may be given. The file must hold both ranges. With a
// write log, a chunk whose write overwrites its own source is kept in the
// log first (the caller checkpoints from `progress`).
int shiftBytes(storage::File& file, int64_t from, int64_t to, int64_t count,
               std::span<uint8_t> buffer, const Progress& progress = {}, int64_t done = 0,
               storage::WriteLog* log = nullptr);

// Writes `count` bytes of 00h at `offset`, in chunks of the buffer.
int fillZeros(storage::File& file, int64_t offset, int64_t count, std::span<uint8_t> buffer,
              const Progress& progress = {});

// Makes room for `length` bytes of 00h at `position` (0 to the file size),
// moving the rest of the file towards its end. The extra space is reserved
// first, so a full disk is found before any byte has moved. `length` must be
// at least 1. With a write log, the chunks are kept as shiftBytes keeps them
// and the remapping of extents is checkpointed before it is asked for.
int insertBytes(storage::File& file, int64_t position, int64_t length, std::span<uint8_t> buffer,
                const Progress& progress = {}, storage::WriteLog* log = nullptr);

// Removes `length` bytes at `position`, moving the rest of the file towards
// its start and cutting it short. `length` must lie between 1 and the file
// size - position. A write log keeps chunks as in shiftBytes.
int deleteBytes(storage::File& file, int64_t position, int64_t length, std::span<uint8_t> buffer,
                const Progress& progress = {}, storage::WriteLog* log = nullptr);

// The three global modifications, numbered as the Modification menu's items.
enum class CaseKind { Lower = 1, Upper = 2, Proper = 3 };

// What crosses a chunk edge in modifyCase, and its results.
struct ModifyState {
  int64_t offset = 0;      // the start of the next chunk
  bool wordStart = false;  // proper case: a separator seen, no letter since
  int64_t changes = 0;     // bytes changed so far
  int64_t chunksWritten = 0;
};

// Changes the case of every ASCII letter of the file from state.offset to
// its end, writing back only the chunks that changed.
// A recorder is told each chunk before it is converted.
int modifyCase(storage::File& file, CaseKind kind, std::span<uint8_t> buffer, ModifyState& state,
               const Progress& progress = {}, storage::WriteLog* log = nullptr,
               storage::ChangeRecorder* recorder = nullptr);

// Converts n bytes in place; returns the count of bytes changed. The kernels
// of modifyCase, vectorised for lower and upper case. With `flipped` (room
// for (n + 7) / 8 bytes), bit i % 8 of its byte i / 8 is set for each byte
// i changed, and cleared for the others.
int64_t convertCase(CaseKind kind, uint8_t* bytes, int64_t n, bool& wordStart,
                    uint8_t* flipped = nullptr);

// Copies the file at `from` to `to`, replacing an older copy only once the
// new one is complete. Uses a clone of the file's extents where the file
// system can, else an in-kernel copy, else reads and writes in chunks of the
// buffer.
int copyToBackup(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                 const Progress& progress = {});

}  // namespace tavo::editor
