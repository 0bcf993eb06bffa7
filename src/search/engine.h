// The search engines: finding, counting and replacing a key of up to 20
// bytes in an open file. They take the file, a work buffer and their
// settings and touch no screen and no program-wide state, so the dialogs,
// the tests and the benchmarks call them alike.
//
// Results are those of a walk through the file in 320-byte blocks, each
// block starting 321 - K bytes after the previous one (K the key's length),
// so that consecutive blocks share K - 1 bytes: an occurrence is found in
// the one block that holds it whole, and a block is searched as it stands
// after the previous block's replacements were written back. The I/O and
// the scan are not done block by block: the file is read in large chunks
// and scanned in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "storage/files.h"
#include "storage/write_log.h"

namespace tavo::search {

inline constexpr int SEARCH_KEY_LIMIT = 20;
// The block the results are defined by, and its step for a key of length k.
inline constexpr int64_t SEARCH_BLOCK = 320;
constexpr int64_t blockStep(int k) { return SEARCH_BLOCK + 1 - k; }
// The work buffer the dialogs use, and the least the engines accept.
inline constexpr int64_t SEARCH_CHUNK = 1 << 20;
inline constexpr int64_t SEARCH_CHUNK_MIN = 2 * SEARCH_BLOCK;

// The key as searched for: with case folding off the bytes as given; with
// it on, a-z raised to A-Z, and letters of the file match either case.
struct SearchKey {
  std::array<uint8_t, SEARCH_KEY_LIMIT> bytes{};
  int length = 0;
  bool foldCase = false;
};

// How find and count spread over the cores (and how many threads replace
// all reads ahead with, see replaceOccurrences): each of up to `threads`
// threads (0: one more than the cores the program may run on, when it may
// run on more than one, at most SEARCH_THREADS_MAX) takes the next range of `range` starting
// positions in turn and reads it in its share of the work buffer. The results are those of the walk
// on one thread. A walk of fewer than two ranges, or with one thread, runs on the calling thread
// alone.
inline constexpr int SEARCH_THREADS_MAX = 8;
inline constexpr int64_t SEARCH_RANGE = int64_t{4} << 20;
struct Spread {
  int threads = 0;
  int64_t range = SEARCH_RANGE;
};
// The threads a spread walk uses: its setting, or as the cores available
// call for.
int spreadThreads(const Spread& spread);

// The prepared key of a search text (at most 20 bytes are taken).
SearchKey makeSearchKey(std::string_view text, bool caseSensitive);

// Called between chunks with the bytes dealt with so far (on the calling
// thread, also while a spread walk runs, every few milliseconds); returning
// true stops the walk there.
using ChunkHook = std::function<bool(int64_t done)>;

struct WalkResult {
  int err = 0;            // 0, or the error number of a failed read or write
  bool stopped = false;   // the hook asked to stop
  int64_t offset = -1;    // find: the occurrence, -1 for none
  int64_t count = 0;      // count and replace: occurrences counted or changed
  bool cutShort = false;  // the file ended before `size`: it shrank meanwhile
};

// The first occurrence at or after `start` in the first `size` bytes.
WalkResult findOccurrence(storage::File& file, int64_t size, const SearchKey& key, int64_t start,
                          std::span<uint8_t> buffer, const ChunkHook& hook = {},
                          const Spread& spread = {});
// Every occurrence in the first `size` bytes, overlapping ones included.
WalkResult countOccurrencesIn(storage::File& file, int64_t size, const SearchKey& key,
                              std::span<uint8_t> buffer, const ChunkHook& hook = {},
                              const Spread& spread = {});
// The same for the occurrences that start at `from` or after.
WalkResult countOccurrencesFrom(storage::File& file, int64_t size, int64_t from,
                                const SearchKey& key, std::span<uint8_t> buffer,
                                const ChunkHook& hook = {}, const Spread& spread = {});
// Writes the replacement over every occurrence, block by block as the walk
// finds them; an empty replacement writes nothing but counts the changes.
// Only the first K bytes of a longer replacement are written. The changes
// made before a stop or a failed write stay written.
//
// With a write log, the positions a chunk's write covers are kept before
// it, and after each chunk the next block and the changes so far are
// checkpointed; `startBlock` and `startCount` resume a walk from such a
// checkpoint (the replacement written at the kept positions first), giving
// the bytes and the count of a walk that was never interrupted.
//
// With more than one thread (`spread`) and more than one chunk, worker
// threads read the chunks ahead and replace in them while the calling
// thread mends their first bytes, writes, logs and calls the hook, with the
// same results, writes, log and recorder calls as on one thread.
WalkResult replaceOccurrences(storage::File& file, int64_t size, const SearchKey& key,
                              std::string_view replacement, std::span<uint8_t> buffer,
                              const ChunkHook& hook = {}, storage::WriteLog* log = nullptr,
                              int64_t startBlock = 0, int64_t startCount = 0,
                              storage::ChangeRecorder* recorder = nullptr,
                              const Spread& spread = {});

// The most positions replace all can write over in a file of `size`
// bytes, from the key alone: two occurrences lie at least the key's period
// apart (the least shift at which it matches itself), but for the first
// K - 1 positions of each block, looked at again after a replacement that
// reached into them.
int64_t mostReplacements(const SearchKey& key, int64_t size);

// What replacing in one chunk changed.
struct ChunkReplace {
  int64_t changes = 0;
  // The bytes of the chunk written over, [dirtyFrom, dirtyTo); none when
  // dirtyTo <= dirtyFrom.
  int64_t dirtyFrom = 0;
  int64_t dirtyTo = 0;
  // The block the walk goes on with: the first that does not lie whole in
  // the chunk, or past the end after the last chunk.
  int64_t after = 0;
};
// The replacement step of one chunk, in memory: the n bytes hold the file
// (of `size` bytes) from the start of block `firstBlock`; `last` says they
// reach its end. Replaces the occurrences of the blocks that lie whole in
// them, block by block as the walk finds them. With `positions`, the file
// offsets written are added to it in order, and with `before` the bytes
// each covered before its block's writes.
ChunkReplace replaceInChunk(uint8_t* data, int64_t n, int64_t firstBlock, bool last, int64_t size,
                            const SearchKey& key, std::string_view replacement,
                            std::vector<int64_t>* positions = nullptr,
                            std::vector<uint8_t>* before = nullptr);

// The in-memory scan: the first occurrence at or after index `from` that
// lies wholly within the n bytes, or -1.
int64_t findInMemory(const uint8_t* data, int64_t n, int64_t from, const SearchKey& key);
// The number of occurrences wholly within the n bytes.
int64_t countInMemory(const uint8_t* data, int64_t n, const SearchKey& key);

}  // namespace tavo::search
