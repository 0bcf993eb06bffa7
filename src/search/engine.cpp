// The walks through the file: chunks of the work buffer read one after the
// other, each overlapping the previous one by K - 1 bytes (find, count) or
// starting at the first block that did not fit in it (replace).
#include "search/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "search/scan.h"
#include "search/spread.h"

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
// A walk long enough for several threads goes through spreadWalk instead.
template <class Scan>
WalkResult overlappingWalk(storage::File& file, int64_t size, const SearchKey& key, int64_t start,
                           std::span<uint8_t> buffer, const ChunkHook& hook, const Spread& spread,
                           bool find, Scan scan) {
  WalkResult out;
  if (!usable(buffer)) {
    out.err = EINVAL;
    return out;
  }
  if (key.length <= 0) return out;
  start = std::max<int64_t>(start, 0);
  const ScanPlan plan = planScan(key);
  const int threads = std::min<int64_t>(spreadThreads(spread),
                                        static_cast<int64_t>(buffer.size()) / SEARCH_CHUNK_MIN);
  if (threads > 1 && spread.range > 0 && size - start >= 2 * spread.range)
    return spreadWalk(file, size, plan, start, buffer, hook, threads, spread.range, find);
  const auto chunk = static_cast<int64_t>(buffer.size());
  for (int64_t c = start; c < size;) {
    int64_t want = std::min(chunk, size - c);
    int64_t got = file.readAt(buffer.data(), want, c);
    if (got < 0) {
      out.err = static_cast<int>(-got);
      return out;
    }
    if (scan(plan, buffer.data(), got - key.length, c, out)) return out;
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

// Writes a chunk's replaced bytes back. The write log first keeps the
// chunk's positions and the checkpoint after the chunk: a redo writes the
// replacement at them again and goes on from there, never searching text
// that is half replaced.
int logAndWrite(storage::File& file, storage::WriteLog* log, int64_t c, const uint8_t* data,
                const ChunkReplace& r, std::span<const int64_t> positions, int width, bool atEnd,
                int64_t countBefore) {
  const bool dirty = r.dirtyTo > r.dirtyFrom;
  int err = 0;
  if (log != nullptr) {
    if (dirty) err = log->keepReplace(positions, width);
    if (err == 0 && (dirty || !atEnd)) err = log->checkpoint(0, r.after, countBefore + r.changes);
  }
  if (err == 0 && dirty) {
    err = file.seek(c + r.dirtyFrom);
    if (err == 0) err = file.write(data + r.dirtyFrom, r.dirtyTo - r.dirtyFrom);
  }
  return err;
}

}  // namespace

// The scans get the last index at which an occurrence may start.
WalkResult findOccurrence(storage::File& file, int64_t size, const SearchKey& key, int64_t start,
                          std::span<uint8_t> buffer, const ChunkHook& hook, const Spread& spread) {
  return overlappingWalk(
      file, size, key, start, buffer, hook, spread, true,
      [&](const ScanPlan& plan, const uint8_t* data, int64_t last, int64_t at, WalkResult& out) {
        int64_t p = scanFirst(plan, data, 0, last);
        if (p < 0) return false;
        out.offset = at + p;
        return true;
      });
}

WalkResult countOccurrencesIn(storage::File& file, int64_t size, const SearchKey& key,
                              std::span<uint8_t> buffer, const ChunkHook& hook,
                              const Spread& spread) {
  return overlappingWalk(
      file, size, key, 0, buffer, hook, spread, false,
      [&](const ScanPlan& plan, const uint8_t* data, int64_t last, int64_t, WalkResult& out) {
        out.count += scanCount(plan, data, 0, last);
        return false;
      });
}

// The walk's blocks partition the starting positions: block j holds the
// occurrences starting in [j * step, (j + 1) * step), each of which ends
// within the block's 320 bytes, and a block's occurrences are all found
// before any of them is replaced. A replacement reaches at most K - 1
// bytes into the next block, and only one that starts in the last
// written - 1 positions of its block reaches at all; so every occurrence
// of the chunk as read stands as found, except in the first K - 1
// positions of a block after such a replacement, which are looked at again
// in the bytes as they then stand. The chunk is listed a segment of
// blocks at a time (each listed once its blocks before are replaced), and
// the list is replaced in order: no work per block.
constexpr int64_t REPLACE_SEGMENT_BLOCKS = 32;

// Copies n <= 20 bytes with a few fixed-size moves, not a call per
// occurrence.
inline void putBytes(uint8_t* to, const char* from, int64_t n) {
  if (n >= 8) {
    uint64_t a, b;
    if (n > 16) {
      uint64_t m[2];
      std::memcpy(m, from, 16);
      std::memcpy(&a, from + n - 8, 8);
      std::memcpy(to, m, 16);
      std::memcpy(to + n - 8, &a, 8);
      return;
    }
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (int64_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i]);
  }
}

// x mod d for x < 2^32 and a small d, by two multiplications (the
// remainder by a 64-bit reciprocal, as Lemire's fastmod).
struct FastMod {
  explicit FastMod(uint64_t divisor) : d(divisor), m(~uint64_t{0} / divisor + 1) {}
  uint64_t operator()(uint32_t x) const {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(m * x) * d) >> 64);
  }
  uint64_t d;
  uint64_t m;
};

ChunkReplace replaceInChunk(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                            const SearchKey& key, std::string_view replacement,
                            std::vector<int64_t>* positions, std::vector<uint8_t>* before) {
  ChunkReplace out;
  out.dirtyFrom = n;
  const int64_t k = key.length;
  const int64_t step = blockStep(key.length);
  const int64_t written = std::min<int64_t>(static_cast<int64_t>(replacement.size()), k);
  const int64_t c = firstBlock * step;
  const int64_t end = c + n;
  // The first block that does not lie whole in the chunk.
  int64_t firstOutside = std::numeric_limits<int64_t>::max();
  if (!last) firstOutside = end < SEARCH_BLOCK ? 0 : (end - SEARCH_BLOCK) / step + 1;
  out.after = last ? size / step + 1 : firstOutside;
  if (k <= 0) return out;
  // The last position, relative to the chunk, of an occurrence in a block
  // that lies whole in it.
  int64_t lastPos = n - k;
  if (!last) lastPos = std::min(lastPos, firstOutside * step - c - 1);
  if (lastPos < 0) return out;
  const ScanPlan plan = planScan(key);
  const FastMod inBlock(static_cast<uint64_t>(step));
  const char* with = replacement.data();
  std::vector<uint32_t> list(static_cast<size_t>(REPLACE_SEGMENT_BLOCKS * step + SCAN_LIST_SLACK));
  int64_t changes = 0;
  int64_t dirtyTo = 0;
  // The start of a block a replacement reached into, whose first K - 1
  // positions are to be looked at again; and the end of the positions so
  // looked at, whose listing no longer holds.
  int64_t recheck = -1;
  int64_t skipUntil = 0;
  // The bytes of the block being replaced as they stood before its first
  // replacement: what `before` keeps of each occurrence, even where an
  // occurrence of the same block overlapped it.
  std::vector<uint8_t> blockBytes(before != nullptr ? static_cast<size_t>(step + k) : 0);
  int64_t blockStart = -1;
  auto replaceAt = [&](int64_t p) {
    if (positions != nullptr && written > 0) {
      positions->push_back(c + p);
      if (before != nullptr) {
        const int64_t start = p - static_cast<int64_t>(inBlock(static_cast<uint32_t>(p)));
        if (start != blockStart) {
          blockStart = start;
          std::memcpy(blockBytes.data(), data + start, static_cast<size_t>(std::min(step + k, n - start)));
        }
        const uint8_t* was = blockBytes.data() + (p - start);
        before->insert(before->end(), was, was + written);
      }
    }
    putBytes(data + p, with, written);
    ++changes;
    dirtyTo = std::max(dirtyTo, p + written);
    if (out.dirtyFrom > p) out.dirtyFrom = p;
  };
  auto lookAgain = [&] {
    const int64_t zoneEnd = std::min(recheck + k - 1, lastPos + 1);
    // All found before any is replaced; the block's own replacements there
    // cannot reach the block after it.
    int64_t again[SEARCH_KEY_LIMIT];
    int count = 0;
    for (int64_t q = recheck; q < zoneEnd; ++q) {
      if (matchesHere(plan, data + q)) again[count++] = q;
    }
    for (int i = 0; i < count; ++i) replaceAt(again[i]);
    skipUntil = std::max(skipUntil, zoneEnd);
    recheck = -1;
  };
  for (int64_t from = 0; from <= lastPos; from += REPLACE_SEGMENT_BLOCKS * step) {
    const int64_t to = std::min(lastPos, from + REPLACE_SEGMENT_BLOCKS * step - 1);
    const int64_t listed = scanList(plan, data, from, to, list.data());
    for (int64_t i = 0; i < listed; ++i) {
      const int64_t p = list[i];
      if (recheck >= 0 && p >= recheck) lookAgain();
      if (p < skipUntil) continue;
      replaceAt(p);
      const int64_t nextBlock = p - static_cast<int64_t>(inBlock(list[i])) + step;
      if (p + written > nextBlock && nextBlock <= lastPos) recheck = nextBlock;
    }
    // A replacement that reaches into the next segment's first block: that
    // segment is listed with it made, and looked at again before its first
    // replacement, which gives the same.
  }
  if (recheck >= 0) lookAgain();
  out.changes = changes;
  if (written > 0 && changes > 0) {
    out.dirtyTo = dirtyTo;
  } else {
    out.dirtyFrom = n;
    out.dirtyTo = 0;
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
  // What the log and the recorder are told of each chunk; the bytes
  // covered only when they may differ from the search string.
  std::vector<int64_t> positions;
  std::vector<uint8_t> before;
  std::vector<int64_t>* wantPositions =
      recorder != nullptr || log != nullptr ? &positions : nullptr;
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
    if (int err = logAndWrite(file, log, c, data, r, positions, width, atEnd, out.count);
        err != 0) {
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
