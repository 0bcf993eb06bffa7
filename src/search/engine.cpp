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
// within the block's 320 bytes. A block's replacements reach at most
// K - 1 bytes into the next block, so only the next block's first K - 1
// positions can see text that its scan would not have seen as read; every
// later position reads the chunk as it was read. So the chunk is listed
// once, a segment of blocks at a time, and only those first positions of
// a block after one that wrote into it are checked again in the bytes as
// they then stand.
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

ChunkReplace replaceInChunk(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                            const SearchKey& key, std::string_view replacement) {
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
  std::vector<uint32_t> list(static_cast<size_t>(REPLACE_SEGMENT_BLOCKS * step + SCAN_LIST_SLACK));
  int64_t found[SEARCH_BLOCK];
  // The end of the last block's replacements, when they reach into the
  // block after it.
  int64_t reach = -1;
  int64_t reachBlock = -1;
  for (int64_t segment = firstBlock; segment * step - c <= lastPos;
       segment += REPLACE_SEGMENT_BLOCKS) {
    const int64_t from = segment * step - c;
    const int64_t to = std::min(lastPos, from + REPLACE_SEGMENT_BLOCKS * step - 1);
    const int64_t listed = scanList(plan, data, from, to, list.data());
    int64_t next = 0;
    // The block of the last listed position looked at, and its start: the
    // next one's block is found by steps from there when it is near.
    int64_t near = segment;
    int64_t nearStart = from;
    for (;;) {
      // The next block to look at: the one of the next listed position, or
      // the one a replacement reached into.
      int64_t block = std::numeric_limits<int64_t>::max();
      if (next < listed) {
        const int64_t p = list[next];
        if (p - nearStart >= 4 * step) {
          near = (c + p) / step;
          nearStart = near * step - c;
        }
        while (p - nearStart >= step) {
          ++near;
          nearStart += step;
        }
        block = near;
      }
      if (reachBlock >= 0 && reachBlock < block) block = reachBlock;
      if (block == std::numeric_limits<int64_t>::max() || block * step - c > to) break;
      const int64_t start = block * step - c;
      const int64_t stop = std::min(start + step - 1, lastPos);
      int count = 0;
      int64_t checkedTo = start;
      if (block == reachBlock && reach > start) {
        checkedTo = std::min(start + k - 1, stop + 1);
        for (int64_t q = start; q < checkedTo; ++q) {
          if (matchesHere(plan, data + q)) found[count++] = q;
        }
      }
      for (; next < listed && list[next] <= stop; ++next) {
        if (list[next] >= checkedTo) found[count++] = list[next];
      }
      reach = -1;
      reachBlock = -1;
      if (count == 0) continue;
      // The replacements in order, so overlapping ones each apply.
      for (int i = 0; i < count; ++i) putBytes(data + found[i], replacement.data(), written);
      out.changes += count;
      if (written > 0) {
        out.dirtyFrom = std::min(out.dirtyFrom, found[0]);
        out.dirtyTo = std::max(out.dirtyTo, found[count - 1] + written);
        if (found[count - 1] + written > start + step) {
          reach = found[count - 1] + written;
          reachBlock = block + 1;
        }
      }
    }
  }
  return out;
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
  const int64_t step = blockStep(key.length);
  const auto chunk = static_cast<int64_t>(buffer.size());
  uint8_t* data = buffer.data();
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
    const ChunkReplace r = replaceInChunk(data, got, nextBlock, atEnd, size, key, replacement);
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
