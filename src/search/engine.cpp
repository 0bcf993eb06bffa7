// The walks through the file: chunks of the work buffer read one after the
// other, each overlapping the previous one by K - 1 bytes (find, count) or
// starting at the first block that did not fit in it (replace).
#include "search/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "search/replace_ahead.h"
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
                const ChunkReplace& r, std::span<const int64_t> positions, int width,
                std::span<const uint8_t> coded, bool atEnd, int64_t countBefore) {
  const bool dirty = r.dirtyTo > r.dirtyFrom;
  int err = 0;
  if (log != nullptr) {
    if (dirty) err = log->keepReplace(positions, width, coded);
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
  return countOccurrencesFrom(file, size, 0, key, buffer, hook, spread);
}

WalkResult countOccurrencesFrom(storage::File& file, int64_t size, int64_t from,
                                const SearchKey& key, std::span<uint8_t> buffer,
                                const ChunkHook& hook, const Spread& spread) {
  return overlappingWalk(
      file, size, key, from, buffer, hook, spread, false,
      [&](const ScanPlan& plan, const uint8_t* data, int64_t last, int64_t, WalkResult& out) {
        out.count += scanCount(plan, data, 0, last);
        return false;
      });
}

namespace {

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

// The replacement step of one chunk, fed the occurrences of the chunk's
// bytes as read, in order: each is replaced unless a replacement before it
// reached into its block's first K - 1 positions, which are then looked at
// again in the bytes as they stand (see above).
class ChunkReplacer {
 public:
  ChunkReplacer(uint8_t* data, int64_t n, int64_t firstBlock, const ChunkLimits& limits,
                const ScanPlan& plan, std::string_view replacement, std::vector<int64_t>* positions,
                std::vector<uint8_t>* before)
      : data_(data),
        n_(n),
        k_(plan.key.length),
        step_(blockStep(plan.key.length)),
        written_(std::min<int64_t>(static_cast<int64_t>(replacement.size()), plan.key.length)),
        c_(firstBlock * step_),
        lastPos_(limits.lastPos),
        plan_(plan),
        inBlock_(static_cast<uint64_t>(step_)),
        with_(replacement.data()),
        positions_(positions),
        before_(before),
        blockBytes_(before != nullptr ? static_cast<size_t>(step_ + k_) : 0) {
    out_.dirtyFrom = n;
    out_.after = limits.after;
  }

  // Leaves the chunk's first K - 1 positions alone, and keeps the
  // positions replaced that a replacement there would overlap, in `mend`
  // (see mendChunk).
  void skipFirst(AheadChunk* mend) {
    skipUntil_ = k_ - 1;
    mend_ = mend;
    mend_->earlyCount = 0;
  }

  void take(int64_t p) {
    if (recheck_ >= 0 && p >= recheck_) lookAgain();
    if (p < skipUntil_) return;
    if (mend_ != nullptr && p < 2 * k_ - 2) mend_->early[mend_->earlyCount++] = p;
    replaceAt(p);
    const int64_t nextBlock = p - static_cast<int64_t>(inBlock_(static_cast<uint32_t>(p))) + step_;
    if (p + written_ > nextBlock && nextBlock <= lastPos_) recheck_ = nextBlock;
  }

  ChunkReplace finish() {
    if (recheck_ >= 0) lookAgain();
    out_.changes = changes_;
    if (written_ > 0 && changes_ > 0) {
      out_.dirtyTo = dirtyTo_;
    } else {
      out_.dirtyFrom = n_;
      out_.dirtyTo = 0;
    }
    return out_;
  }

 private:
  void replaceAt(int64_t p) {
    if (positions_ != nullptr && written_ > 0) {
      positions_->push_back(c_ + p);
      if (before_ != nullptr) {
        const int64_t start = p - static_cast<int64_t>(inBlock_(static_cast<uint32_t>(p)));
        if (start != blockStart_) {
          blockStart_ = start;
          std::memcpy(blockBytes_.data(), data_ + start,
                      static_cast<size_t>(std::min(step_ + k_, n_ - start)));
        }
        const uint8_t* was = blockBytes_.data() + (p - start);
        before_->insert(before_->end(), was, was + written_);
      }
    }
    putBytes(data_ + p, with_, written_);
    ++changes_;
    dirtyTo_ = std::max(dirtyTo_, p + written_);
    if (out_.dirtyFrom > p) out_.dirtyFrom = p;
  }

  void lookAgain() {
    const int64_t zoneEnd = std::min(recheck_ + k_ - 1, lastPos_ + 1);
    // All found before any is replaced; the block's own replacements there
    // cannot reach the block after it.
    int64_t again[SEARCH_KEY_LIMIT];
    int count = 0;
    for (int64_t q = recheck_; q < zoneEnd; ++q) {
      if (matchesHere(plan_, data_ + q)) again[count++] = q;
    }
    for (int i = 0; i < count; ++i) replaceAt(again[i]);
    skipUntil_ = std::max(skipUntil_, zoneEnd);
    recheck_ = -1;
  }

  uint8_t* data_;
  int64_t n_;
  int64_t k_;
  int64_t step_;
  int64_t written_;
  int64_t c_;
  int64_t lastPos_;
  const ScanPlan& plan_;
  FastMod inBlock_;
  const char* with_;
  std::vector<int64_t>* positions_;
  std::vector<uint8_t>* before_;
  ChunkReplace out_;
  int64_t changes_ = 0;
  int64_t dirtyTo_ = 0;
  // The start of a block a replacement reached into, whose first K - 1
  // positions are to be looked at again; and the end of the positions so
  // looked at, whose listing no longer holds.
  int64_t recheck_ = -1;
  int64_t skipUntil_ = 0;
  // The bytes of the block being replaced as they stood before its first
  // replacement: what `before` keeps of each occurrence, even where an
  // occurrence of the same block overlapped it.
  std::vector<uint8_t> blockBytes_;
  int64_t blockStart_ = -1;
  AheadChunk* mend_ = nullptr;
};

// The replacement step of a chunk: its occurrences listed a segment of
// blocks at a time and fed in order. With `mend`, the first K - 1
// positions are left for mendChunk.
ChunkReplace replaceListed(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                           const ScanPlan& plan, std::string_view replacement,
                           std::vector<int64_t>* positions, std::vector<uint8_t>* before,
                           AheadChunk* mend) {
  const int k = plan.key.length;
  const ChunkLimits limits = chunkLimits(n, firstBlock, last, size, k);
  ChunkReplacer r(data, n, firstBlock, limits, plan, replacement, positions, before);
  if (k <= 0 || limits.lastPos < 0) return r.finish();
  if (mend != nullptr) r.skipFirst(mend);
  const int64_t step = blockStep(k);
  std::vector<uint32_t> list(static_cast<size_t>(REPLACE_SEGMENT_BLOCKS * step + SCAN_LIST_SLACK));
  for (int64_t from = 0; from <= limits.lastPos; from += REPLACE_SEGMENT_BLOCKS * step) {
    const int64_t to = std::min(limits.lastPos, from + REPLACE_SEGMENT_BLOCKS * step - 1);
    const int64_t listed = scanList(plan, data, from, to, list.data());
    for (int64_t i = 0; i < listed; ++i) r.take(list[static_cast<size_t>(i)]);
    // A replacement that reaches into the next segment's first block: that
    // segment is listed with it made, and looked at again before its first
    // replacement, which gives the same.
  }
  return r.finish();
}

// The chunk after another, replaced by a worker in its bytes as read but
// for its first K - 1 positions: `carry` holds its first K - 1 bytes as the
// chunk before left them. They go into the chunk, the positions there are
// looked at in them (with the bytes after them as read, kept in `head`),
// and the occurrences found there are replaced as if first, as the walk on
// one thread replaces them before the others of their block: where a
// worker's replacement (at K - 1 or later, kept in `early`) overlaps them,
// its bytes stand, as the later write's do in that walk.
ChunkReplace mendChunk(AheadChunk& ch, const uint8_t* carry, int64_t size, const ScanPlan& plan,
                       std::string_view replacement, bool wantPositions, bool wantBefore) {
  ChunkReplace r = ch.replaced;
  const int64_t k = plan.key.length;
  const int64_t c = ch.block * blockStep(plan.key.length);
  const bool last = ch.got < ch.want || c + ch.got >= size;
  const int64_t lastPos = chunkLimits(ch.got, ch.block, last, size, plan.key.length).lastPos;
  const auto carried = static_cast<size_t>(std::min(k - 1, ch.got));
  std::memcpy(ch.data, carry, carried);
  std::memcpy(ch.head.data(), carry, carried);
  const int64_t zoneEnd = std::min(k - 1, lastPos + 1);
  int64_t found[SEARCH_KEY_LIMIT];
  int count = 0;
  for (int64_t q = 0; q < zoneEnd; ++q) {
    if (matchesHere(plan, ch.head.data() + q)) found[count++] = q;
  }
  if (count == 0) return r;
  const int64_t written = std::min<int64_t>(static_cast<int64_t>(replacement.size()), k);
  // A byte that a worker's replacement wrote was written after these on
  // one thread: it keeps the worker's value.
  bool covered[2 * SEARCH_KEY_LIMIT] = {};
  for (int i = 0; i < ch.earlyCount; ++i) {
    for (int64_t b = ch.early[i]; b < ch.early[i] + written && b < 2 * SEARCH_KEY_LIMIT; ++b)
      covered[b] = true;
  }
  for (int i = 0; i < count; ++i) {
    for (int64_t j = 0; j < written; ++j) {
      if (!covered[found[i] + j]) ch.data[found[i] + j] = static_cast<uint8_t>(replacement[j]);
    }
  }
  r.changes += count;
  if (written > 0) {
    r.dirtyFrom = std::min(r.dirtyFrom, found[0]);
    r.dirtyTo = std::max(r.dirtyTo, found[count - 1] + written);
    if (wantPositions) {
      int64_t at[SEARCH_KEY_LIMIT];
      for (int i = 0; i < count; ++i) at[i] = c + found[i];
      ch.positions.insert(ch.positions.begin(), at, at + count);
    }
    if (wantBefore) {
      std::vector<uint8_t> was;
      for (int i = 0; i < count; ++i)
        was.insert(was.end(), ch.head.data() + found[i], ch.head.data() + found[i] + written);
      ch.before.insert(ch.before.begin(), was.begin(), was.end());
    }
  }
  return r;
}

}  // namespace

ChunkReplace replaceInChunk(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                            const SearchKey& key, std::string_view replacement,
                            std::vector<int64_t>* positions, std::vector<uint8_t>* before) {
  return replaceListed(data, n, firstBlock, last, size, planScan(key), replacement, positions,
                       before, nullptr);
}

// Replace all with read-ahead. Worker threads read the chunks, in the
// places the walk on one thread takes them, and replace in each in its
// bytes as read, but for its first K - 1 positions (ReadAhead); the
// calling thread takes the chunks in order, mends each (mendChunk),
// writes and logs it as that walk does, and gives its buffer back. The
// results are that walk's, because a chunk as a worker read it differs
// from the chunk as that walk reads it (after the chunk before was
// written) only in its first K - 1 bytes:
// - chunk i's last whole block L ends at L * step + 320 = c(i + 1) + K - 1,
//   inside chunk i, so chunk i holds the first K - 1 bytes of chunk i + 1;
// - chunk i's replacements start at positions of blocks up to L, so below
//   c(i + 1), and end at most K - 1 bytes further: its write reaches at
//   most the first K - 1 bytes of chunk i + 1 and no byte of the chunks
//   after it (each chunk holds a whole block, more than 2K bytes).
// An occurrence at position K - 1 or later of chunk i + 1 lies wholly
// after those bytes, in bytes that no replacement of chunk i changed: it
// is found as that walk finds it, and replaced in the same order. Only the
// first K - 1 positions (in the chunk's first block, whose bytes that walk
// searches as chunk i left them) are looked at again, by mendChunk, in
// chunk i's bytes there (`carry`). Replacements there come first in their
// block and reach no other block. So the occurrences, the bytes written,
// the order of the writes, the log's calls and the recorder's are the
// same as on one thread; only the reads come earlier. A file cut short by
// another program: a chunk read ahead that reaches past the new end is
// read again by the calling thread, which goes on alone; a short read ends
// the walk at that chunk, as on one thread.
//
// The calling thread's write is the slowest step, so a few workers keep
// it fed; the slots beyond one per worker let the workers run ahead of a
// thread held up for a moment. The calling thread works here, unlike in a
// spread find or count, so one thread fewer is taken than those take (on
// two cores, one worker beside the calling thread: measured faster than
// two, 3.0 against 3.3 times dd on a 1 GiB text, median of 5).
constexpr int REPLACE_WORKERS_MAX = 4;
constexpr int REPLACE_SLOTS_AHEAD = 3;
// What the chunks read ahead may take, with what is listed and made of
// each beside them: on four workers, six chunks of 1 MiB keep the
// program's peak under 16 MB (a seventh measured no faster).
constexpr int64_t REPLACE_AHEAD_BYTES = int64_t{6} << 20;

int64_t mostReplacements(const SearchKey& key, int64_t size) {
  const int k = key.length;
  if (k <= 0 || size < k) return 0;
  int period = 1;
  for (; period < k; ++period) {
    if (std::equal(key.bytes.begin() + period, key.bytes.begin() + k, key.bytes.begin())) break;
  }
  const int64_t starts = size - k + 1;
  return (starts + period - 1) / period + (starts / blockStep(k) + 1) * (k - 1);
}

WalkResult replaceOccurrences(storage::File& file, int64_t size, const SearchKey& key,
                              std::string_view replacement, std::span<uint8_t> buffer,
                              const ChunkHook& hook, storage::WriteLog* log, int64_t startBlock,
                              int64_t startCount, storage::ChangeRecorder* recorder,
                              const Spread& spread) {
  WalkResult out;
  out.count = startCount;
  if (!usable(buffer)) {
    out.err = EINVAL;
    return out;
  }
  if (key.length <= 0) return out;
  const int64_t step = blockStep(key.length);
  const auto chunk = static_cast<int64_t>(buffer.size());
  const ScanPlan plan = planScan(key);
  const int64_t k = key.length;
  uint8_t* data = buffer.data();
  // What the log and the recorder are told of each chunk; the bytes
  // covered only when they may differ from the search string.
  std::vector<int64_t> positions;
  std::vector<uint8_t> before;
  std::vector<int64_t>* wantPositions =
      recorder != nullptr || log != nullptr ? &positions : nullptr;
  std::vector<uint8_t>* wantBefore = recorder != nullptr && key.foldCase ? &before : nullptr;
  const int width = std::min<int>(static_cast<int>(replacement.size()), key.length);
  const int64_t firstBlock = std::max<int64_t>(startBlock, 0);
  // More than one chunk and more than one thread: the chunks are read
  // ahead.
  std::optional<ReadAhead> ahead;
  if (const int threads = spreadThreads(spread); threads > 1 && size - firstBlock * step > chunk) {
    const int workers = std::min(std::max(threads - 2, 1), REPLACE_WORKERS_MAX);
    const auto slots =
        std::min<int64_t>(workers + REPLACE_SLOTS_AHEAD, REPLACE_AHEAD_BYTES / chunk);
    if (slots >= 2) {
      auto prepare = [&](AheadChunk& ch) {
        const bool last = ch.got < ch.want || ch.block * step + ch.got >= size;
        ch.positions.clear();
        ch.before.clear();
        // The first chunk is replaced whole; a later one but for what
        // mendChunk does.
        AheadChunk* mend = nullptr;
        if (ch.index > 0) {
          mend = &ch;
          std::memcpy(ch.head.data(), ch.data, static_cast<size_t>(std::min(2 * k - 2, ch.got)));
        }
        ch.replaced = replaceListed(ch.data, ch.got, ch.block, last, size, plan, replacement,
                                    wantPositions != nullptr ? &ch.positions : nullptr,
                                    wantBefore != nullptr ? &ch.before : nullptr, mend);
        // Coded here, beside the calling thread, which only writes.
        ch.coded.clear();
        if (log != nullptr) storage::codePositions(ch.coded, ch.positions, width);
        ch.made.clear();
        if (recorder != nullptr && !ch.positions.empty()) {
          recorder->prepareReplaced(ch.positions,
                                    wantBefore != nullptr ? ch.before.data() : nullptr, width,
                                    ch.coded, ch.made);
        }
      };
      ahead.emplace(file, size, key.length, firstBlock, chunk, workers, static_cast<int>(slots),
                    prepare);
      if (!ahead->started()) ahead.reset();
    }
  }
  // The first K - 1 bytes of the chunk after the one replaced, as that
  // one's replacements left them.
  uint8_t carry[SEARCH_KEY_LIMIT];
  // The first block not yet searched; the chunk in memory starts with it.
  for (int64_t nextBlock = firstBlock;;) {
    const int64_t c = nextBlock * step;
    if (c >= size) break;
    const int64_t want = std::min(chunk, size - c);
    AheadChunk* ahead1 = nullptr;
    if (ahead) {
      // The hook is asked between chunks only, never while a chunk is
      // awaited: the same calls in the same places as on one thread.
      ahead1 = ahead->next();
      // Never so while the places agree; but should they not, the walk goes
      // on alone. So too once the file is shorter than a chunk read ahead:
      // the chunk is read again, as on one thread, so that no byte is
      // written past the file's new end.
      const int64_t now = ahead1 != nullptr ? file.size() : 0;
      if (ahead1 == nullptr || ahead1->block != nextBlock || ahead1->want != want ||
          (now >= 0 && now < c + ahead1->got)) {
        ahead1 = nullptr;
        ahead.reset();
      }
    }
    int64_t got = 0;
    if (ahead1 != nullptr) {
      data = ahead1->data;
      got = ahead1->got;
    } else {
      data = buffer.data();
      got = file.readAt(data, want, c);
    }
    if (got < 0) {
      out.err = static_cast<int>(-got);
      return out;
    }
    const bool atEnd = got < want || c + got >= size;
    positions.clear();
    before.clear();
    ChunkReplace r;
    const std::vector<int64_t>* chunkPositions = &positions;
    const std::vector<uint8_t>* chunkBefore = &before;
    std::span<const uint8_t> coded;
    std::span<const uint8_t> made;
    if (ahead1 != nullptr) {
      r = ahead1->replaced;
      const size_t listed = ahead1->positions.size();
      if (ahead1->index > 0) {
        r = mendChunk(*ahead1, carry, size, plan, replacement, wantPositions != nullptr,
                      wantBefore != nullptr);
      }
      chunkPositions = &ahead1->positions;
      chunkBefore = &ahead1->before;
      // The mend put positions before the coded ones: the log codes them,
      // and the recorder makes its own of them.
      if (ahead1->positions.size() == listed) {
        coded = ahead1->coded;
        made = ahead1->made;
      }
    } else {
      r = replaceListed(data, got, nextBlock, atEnd, size, plan, replacement, wantPositions,
                        wantBefore, nullptr);
    }
    if (recorder != nullptr && !chunkPositions->empty()) {
      if (int err = recorder->replacedCoded(*chunkPositions,
                                            wantBefore != nullptr ? chunkBefore->data() : nullptr,
                                            width, coded, made);
          err != 0) {
        out.err = err;
        return out;
      }
    }
    if (int err = logAndWrite(file, log, c, data, r, *chunkPositions, width, coded, atEnd,
                              out.count);
        err != 0) {
      out.err = err;
      return out;
    }
    // Changes count once their chunk is written.
    out.count += r.changes;
    if (atEnd) break;
    nextBlock = r.after;
    if (ahead1 != nullptr) {
      std::memcpy(carry, data + (nextBlock * step - c), static_cast<size_t>(k - 1));
      ahead->release();
    }
    if (stopAt(hook, nextBlock * step)) {
      out.stopped = true;
      break;
    }
  }
  return out;
}

}  // namespace tavo::search
