// The walks through the file: chunks of the work buffer read one after the
// other, each overlapping the previous one by K - 1 bytes (find, count) or
// starting at the first block that did not fit in it (replace).
#include "search/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tavo::search {

namespace {

bool usable(std::span<uint8_t> buffer) {
  return static_cast<int64_t>(buffer.size()) >= SEARCH_CHUNK_MIN;
}

bool stopAt(const ChunkHook& hook, int64_t offset) { return hook && hook(offset); }

// The walk of find and count: chunks from `start`, each overlapping the one
// before by K - 1 bytes, so that an occurrence running past a chunk's end
// is seen whole in the next. `scan(chunk, bytes, offset)` looks at each and
// returns true to end the walk there.
template <class Scan>
WalkResult overlappingWalk(storage::File& file, int64_t size, const SearchKey& key, int64_t start,
                           std::span<uint8_t> buffer, const ChunkHook& hook, Scan scan) {
  WalkResult out;
  if (!usable(buffer)) {
    out.err = EINVAL;
    return out;
  }
  if (key.length <= 0) return out;
  const auto chunk = static_cast<int64_t>(buffer.size());
  for (int64_t c = std::max<int64_t>(start, 0); c < size;) {
    int64_t want = std::min(chunk, size - c);
    int64_t got = file.readAt(buffer.data(), want, c);
    if (got < 0) {
      out.err = static_cast<int>(-got);
      return out;
    }
    if (scan(buffer.data(), got, c, out)) return out;
    if (got < want) out.cutShort = true;
    if (got < want || c + got >= size) break;
    c += got - (key.length - 1);
    if (stopAt(hook, c)) {
      out.stopped = true;
      break;
    }
  }
  return out;
}

}  // namespace

WalkResult findOccurrence(storage::File& file, int64_t size, const SearchKey& key, int64_t start,
                          std::span<uint8_t> buffer, const ChunkHook& hook) {
  return overlappingWalk(file, size, key, start, buffer, hook,
                         [&](const uint8_t* data, int64_t n, int64_t at, WalkResult& out) {
                           int64_t p = findInMemory(data, n, 0, key);
                           if (p < 0) return false;
                           out.offset = at + p;
                           return true;
                         });
}

WalkResult countOccurrencesIn(storage::File& file, int64_t size, const SearchKey& key,
                              std::span<uint8_t> buffer, const ChunkHook& hook) {
  return overlappingWalk(file, size, key, 0, buffer, hook,
                         [&](const uint8_t* data, int64_t n, int64_t, WalkResult& out) {
                           out.count += countInMemory(data, n, key);
                           return false;
                         });
}

WalkResult replaceOccurrences(storage::File& file, int64_t size, const SearchKey& key,
                              std::string_view replacement, std::span<uint8_t> buffer,
                              const ChunkHook& hook, storage::WriteLog* log, int64_t startBlock,
                              int64_t startCount) {
  WalkResult out;
  out.count = startCount;
  if (!usable(buffer)) {
    out.err = EINVAL;
    return out;
  }
  if (key.length <= 0) return out;
  const int64_t k = key.length;
  const int64_t step = blockStep(key.length);
  const int64_t written = std::min<int64_t>(static_cast<int64_t>(replacement.size()), k);
  const int64_t chunk = static_cast<int64_t>(buffer.size());
  uint8_t* data = buffer.data();
  // The first block not yet searched; the chunk in memory starts with it.
  int64_t nextBlock = std::max<int64_t>(startBlock, 0);
  for (;;) {
    const int64_t c = nextBlock * step;
    if (c >= size) break;
    const int64_t want = std::min(chunk, size - c);
    const int64_t got = file.readAt(data, want, c);
    if (got < 0) {
      out.err = static_cast<int>(-got);
      return out;
    }
    const int64_t end = c + got;
    const bool atEnd = got < want || end >= size;
    const int64_t fileEnd = atEnd ? end : size;
    // The first block that does not lie whole in the chunk.
    int64_t firstOutside = std::numeric_limits<int64_t>::max();
    if (!atEnd) firstOutside = end < SEARCH_BLOCK ? 0 : (end - SEARCH_BLOCK) / step + 1;
    int64_t dirtyFrom = got;
    int64_t dirtyTo = 0;
    int64_t changes = 0;
    // The buffer holds the file as it stands with the replacements of the
    // blocks before made, so the first occurrence from the next block's
    // start on belongs to the first block that has any.
    int64_t from = c;
    for (;;) {
      int64_t p = findInMemory(data, got, from - c, key);
      if (p < 0) break;
      const int64_t block = (c + p) / step;
      if (block >= firstOutside) break;
      const int64_t blockStart = block * step;
      const int64_t windowEnd = std::min(blockStart + SEARCH_BLOCK, fileEnd) - c;
      // The block's occurrences in the text as it was read, then the
      // replacements over it in order, so overlapping ones each apply.
      int64_t found[SEARCH_BLOCK];
      int count = 0;
      for (int64_t q = p; q >= 0; q = findInMemory(data, windowEnd, q + 1, key)) found[count++] = q;
      for (int i = 0; i < count; ++i) std::memcpy(data + found[i], replacement.data(), written);
      changes += count;
      if (written > 0) {
        dirtyFrom = std::min(dirtyFrom, found[0]);
        dirtyTo = std::max(dirtyTo, found[count - 1] + written);
      }
      nextBlock = block + 1;
      from = nextBlock * step;
    }
    // Where the walk goes on after this chunk (past the end after the last).
    const int64_t after = atEnd ? size / step + 1 : firstOutside;
    const bool dirty = dirtyTo > dirtyFrom;
    int err = 0;
    // The write log keeps the chunk's new bytes and the checkpoint after it
    // before the file is written: a redo writes the bytes again and goes on
    // from there, never searching text that is half replaced.
    if (log != nullptr) {
      if (dirty) err = log->keepWrite(c + dirtyFrom, data + dirtyFrom, dirtyTo - dirtyFrom);
      if (err == 0 && (dirty || !atEnd)) err = log->checkpoint(0, after, out.count + changes);
    }
    if (err == 0 && dirty) {
      err = file.seek(c + dirtyFrom);
      if (err == 0) err = file.write(data + dirtyFrom, dirtyTo - dirtyFrom);
    }
    if (err != 0) {
      out.err = err;
      return out;
    }
    // Changes count once their chunk is written.
    out.count += changes;
    if (atEnd) break;
    nextBlock = after;
    if (stopAt(hook, nextBlock * step)) {
      out.stopped = true;
      break;
    }
  }
  return out;
}

}  // namespace tavo::search
