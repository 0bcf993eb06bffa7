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

// Writes a chunk's replaced bytes back. The write log first keeps them
// and the checkpoint after the chunk: a redo writes the bytes again and goes
// on from there, never searching text that is half replaced.
int logAndWrite(storage::File& file, storage::WriteLog* log, int64_t c, const uint8_t* data,
                const ChunkReplace& r, bool atEnd, int64_t countBefore) {
  const bool dirty = r.dirtyTo > r.dirtyFrom;
  int err = 0;
  if (log != nullptr) {
    if (dirty) err = log->keepWrite(c + r.dirtyFrom, data + r.dirtyFrom, r.dirtyTo - r.dirtyFrom);
    if (err == 0 && (dirty || !atEnd)) err = log->checkpoint(0, r.after, countBefore + r.changes);
  }
  if (err == 0 && dirty) {
    err = file.seek(c + r.dirtyFrom);
    if (err == 0) err = file.write(data + r.dirtyFrom, r.dirtyTo - r.dirtyFrom);
  }
  return err;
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

ChunkReplace replaceInChunk(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                            const SearchKey& key, std::string_view replacement,
                            std::vector<int64_t>* positions, std::vector<uint8_t>* before) {
  ChunkReplace out;
  out.dirtyFrom = n;
  const int64_t step = blockStep(key.length);
  const int64_t written = std::min<int64_t>(static_cast<int64_t>(replacement.size()), key.length);
  const int64_t c = firstBlock * step;
  const int64_t end = c + n;
  const int64_t fileEnd = last ? end : size;
  // The first block that does not lie whole in the chunk.
  int64_t firstOutside = std::numeric_limits<int64_t>::max();
  if (!last) firstOutside = end < SEARCH_BLOCK ? 0 : (end - SEARCH_BLOCK) / step + 1;
  out.after = last ? size / step + 1 : firstOutside;
  // The buffer holds the file as it stands with the replacements of the
  // blocks before made, so the first occurrence from the next block's
  // start on belongs to the first block that has any.
  int64_t from = c;
  for (;;) {
    int64_t p = findInMemory(data, n, from - c, key);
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
    if (positions != nullptr && written > 0) {
      for (int i = 0; i < count; ++i) {
        positions->push_back(c + found[i]);
        if (before != nullptr) before->insert(before->end(), data + found[i], data + found[i] + written);
      }
    }
    for (int i = 0; i < count; ++i) std::memcpy(data + found[i], replacement.data(), written);
    out.changes += count;
    if (written > 0) {
      out.dirtyFrom = std::min(out.dirtyFrom, found[0]);
      out.dirtyTo = std::max(out.dirtyTo, found[count - 1] + written);
    }
    from = (block + 1) * step;
  }
  return out;
}

WalkResult replaceOccurrences(storage::File& file, int64_t size, const SearchKey& key,
                              std::string_view replacement, std::span<uint8_t> buffer,
                              const ChunkHook& hook, storage::WriteLog* log, int64_t startBlock,
                              int64_t startCount, storage::ChangeRecorder* recorder) {
  WalkResult out;
  out.count = startCount;
  if (!usable(buffer)) {
    out.err = EINVAL;
    return out;
  }
  if (key.length <= 0) return out;
  const int64_t step = blockStep(key.length);
  const auto chunk = static_cast<int64_t>(buffer.size());
  uint8_t* data = buffer.data();
  // What the recorder is told of each chunk; the bytes covered only when
  // they may differ from the search string.
  std::vector<int64_t> positions;
  std::vector<uint8_t> before;
  std::vector<int64_t>* wantPositions = recorder != nullptr ? &positions : nullptr;
  std::vector<uint8_t>* wantBefore = recorder != nullptr && key.foldCase ? &before : nullptr;
  const int width = std::min<int>(static_cast<int>(replacement.size()), key.length);
  // The first block not yet searched; the chunk in memory starts with it.
  for (int64_t nextBlock = std::max<int64_t>(startBlock, 0);;) {
    const int64_t c = nextBlock * step;
    if (c >= size) break;
    const int64_t want = std::min(chunk, size - c);
    const int64_t got = file.readAt(data, want, c);
    if (got < 0) {
      out.err = static_cast<int>(-got);
      return out;
    }
    const bool atEnd = got < want || c + got >= size;
    positions.clear();
    before.clear();
    const ChunkReplace r = replaceInChunk(data, got, nextBlock, atEnd, size, key, replacement,
                                          wantPositions, wantBefore);
    if (recorder != nullptr && !positions.empty()) {
      if (int err = recorder->replaced(positions, wantBefore != nullptr ? before.data() : nullptr,
                                       width);
          err != 0) {
        out.err = err;
        return out;
      }
    }
    if (int err = logAndWrite(file, log, c, data, r, atEnd, out.count); err != 0) {
      out.err = err;
      return out;
    }
    // Changes count once their chunk is written.
    out.count += r.changes;
    if (atEnd) break;
    nextBlock = r.after;
    if (stopAt(hook, nextBlock * step)) {
      out.stopped = true;
      break;
    }
  }
  return out;
}

}  // namespace tavo::search
