// What an engine that rewrites or moves a file in place tells a log of its
// writes, so that a program that dies in the middle can be completed: what
// a redo needs before a chunk's write covers it, and the progress after
// each chunk. The intent journal is one; the engines see only this.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/little_endian.h"

namespace tavo::storage {

// The phase of an insert whose extents are about to be remapped, in one
// step that either happens or not.
inline constexpr uint32_t LOG_PHASE_REMAP = 1;

class WriteLog {
 public:
  virtual ~WriteLog() = default;
  // Before a chunk moved from `source` to `dest` is written: when the write
  // overlaps its own source, keeps the source bytes (`data`) so that a redo
  // can put them back. Returns 0 or the log's error.
  virtual int keepChunk(int64_t source, int64_t dest, const uint8_t* data, int64_t n) = 0;
  // Before replace all writes a chunk: the offsets at which the
  // replacement's first `width` bytes go, in order, for the checkpoint that
  // comes next, so that a redo from there writes them again (the same bytes
  // whatever the file holds) and goes on after them. `coded`: the
  // positions as codePositions codes them, when the engine has them so
  // (made beside it), else empty.
  virtual int keepReplace(std::span<const int64_t> positions, int width,
                          std::span<const uint8_t> coded = {}) = 0;
  // After a range of the file was rewritten in place (or found to need no
  // change): the bytes it holds now, which recovery can check the file by.
  virtual void noteWrite(int64_t offset, const uint8_t* data, int64_t n) = 0;
  // Records progress after a chunk: the phase, the bytes done and what the
  // operation carries across chunks.
  virtual int checkpoint(uint32_t phase, int64_t done, int64_t carry = 0, int64_t changes = 0) = 0;
};

// What an engine that rewrites bytes in place tells a recorder of its
// changes (the undo record) before each write, so that the change can be
// taken back later. Returns 0 or the recorder's error, which stops the
// engine before the write.
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  // A case change's chunk of n bytes at `offset`, converted and about to
  // be written back: a bit mask of the bytes it flipped (bit i % 8 of byte
  // i / 8), their count, and what the engine carried into the chunk (the
  // word-start flag).
  virtual int chunkChanged(int64_t offset, const uint8_t* flipped, int64_t n, int64_t changed,
                           int64_t carry) = 0;
  // Replace all: the positions about to be written in a chunk, in order,
  // `width` bytes each, and the bytes each covered before (none when they
  // are the search string itself).
  virtual int replaced(std::span<const int64_t> positions, const uint8_t* before, int width) = 0;
  // The same with the positions also as codePositions codes them, where the
  // engine coded them beside the walk (else `coded` is empty): a recorder
  // that keeps them coded may take those bytes. `made`: what
  // prepareReplaced made of the same chunk, else empty.
  virtual int replacedCoded(std::span<const int64_t> positions, const uint8_t* before, int width,
                            std::span<const uint8_t> coded, std::span<const uint8_t> made) {
    (void)coded;
    (void)made;
    return replaced(positions, before, width);
  }
  // What the recorder makes of a chunk's positions (as replacedCoded takes
  // them) on the thread that listed them, beside the walk, into `made` for
  // the chunk's replacedCoded; empty when it makes nothing. Called on
  // several threads at once: it reads nothing the calls above change.
  virtual void prepareReplaced(std::span<const int64_t> positions, const uint8_t* before, int width,
                               std::span<const uint8_t> coded, std::vector<uint8_t>& made) const {
    (void)positions;
    (void)before;
    (void)width;
    (void)coded;
    made.clear();
  }
};

// Each position after the first as its distance from the one before, 7
// bits a byte, low bits first, appended to `out`. The gaps are written
// through a pointer, into room made a byte a gap and doubled when it runs
// short; a gap below 2^14 (nearly all) as two bytes of which the second
// counts only when the first says so, without a branch that text's gaps
// would make hard to predict.
inline void codeGaps(std::vector<uint8_t>& out, std::span<const int64_t> positions) {
  if (positions.size() < 2) return;
  size_t used = out.size();
  out.resize(used + positions.size() + 16);
  uint8_t* p = out.data() + used;
  const uint8_t* limit = out.data() + out.size();
  for (size_t i = 1; i < positions.size(); ++i) {
    if (limit - p < 10) {
      used = static_cast<size_t>(p - out.data());
      out.resize(2 * out.size());
      p = out.data() + used;
      limit = out.data() + out.size();
    }
    uint64_t v = static_cast<uint64_t>(positions[i] - positions[i - 1]);
    if (v < (1U << 14)) {
      const bool two = v >= 0x80;
      p[0] = static_cast<uint8_t>(v | (two ? 0x80 : 0));
      p[1] = static_cast<uint8_t>(v >> 7);
      p += 1 + (two ? 1 : 0);
      continue;
    }
    for (; v >= 0x80; v >>= 7) *p++ = static_cast<uint8_t>(v | 0x80);
    *p++ = static_cast<uint8_t>(v);
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

// How a write log codes replace all's positions (appended to `out`): a
// head of POSITIONS_HEAD bytes (the width, 7 zero bytes, the first
// position and the count, little-endian), then the gaps (codeGaps). An
// engine may code a chunk's positions on another thread and hand them
// over.
inline constexpr int64_t POSITIONS_HEAD = 24;

inline void codePositions(std::vector<uint8_t>& out, std::span<const int64_t> positions,
                          int width) {
  if (positions.empty()) return;
  const size_t at = out.size();
  out.resize(at + POSITIONS_HEAD);
  uint8_t* head = out.data() + at;
  std::memset(head, 0, POSITIONS_HEAD);
  head[0] = static_cast<uint8_t>(width);
  base::set64(head + 8, static_cast<uint64_t>(positions[0]));
  base::set64(head + 16, positions.size());
  codeGaps(out, positions);
}

}  // namespace tavo::storage
