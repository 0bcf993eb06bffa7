// Internal to the search module: replace all's chunks read and replaced
// ahead by worker threads, so that the calling thread only mends, writes
// and logs.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "search/engine.h"
#include "storage/files.h"

namespace tavo::search {

// Where replace all's blocks lie in a chunk of n bytes from block
// `firstBlock` (`last`: the chunk reaches the end of the file of `size`
// bytes): the block the walk goes on with (the first that does not lie
// whole in the chunk, or past the end after the last chunk), and the last
// position, relative to the chunk, of an occurrence in a block that lies
// whole in it (below 0 for none).
struct ChunkLimits {
  int64_t after = 0;
  int64_t lastPos = -1;
};
ChunkLimits chunkLimits(int64_t n, int64_t firstBlock, bool last, int64_t size, int k);

// One chunk as a worker read and prepared it.
struct AheadChunk {
  int64_t index = 0;  // 0 for the first chunk of the walk
  int64_t block = 0;
  int64_t want = 0;
  int64_t got = 0;  // the bytes read, or -errno
  uint8_t* data = nullptr;
  // What the worker's step made of it (engine.cpp).
  ChunkReplace replaced;
  std::vector<int64_t> positions;
  std::vector<uint8_t> before;
  // The positions as the write log codes them, when there is a log.
  std::vector<uint8_t> coded;
  // What the change recorder made of them, when there is one.
  std::vector<uint8_t> made;
  std::array<uint8_t, 2 * SEARCH_KEY_LIMIT> head{};
  std::array<int64_t, SEARCH_KEY_LIMIT> early{};
  int earlyCount = 0;
};

// The chunks of replace all from block `firstBlock`, each of `chunk` bytes
// (fewer at the end), in the places the walk will take them as long as
// every read is whole: chunk i + 1 starts at chunk i's `after`. `workers`
// threads read them into `slots` buffers, chunk i into slot i % slots once
// chunk i - slots is given back, and run `prepare` on each chunk read; the
// calling thread, rather than wait in next(), takes the next chunk itself
// when its slot is free (where the workers are the limit, as on two
// cores). The device-error handler is asked on the calling thread.
class ReadAhead {
 public:
  using Prepare = std::function<void(AheadChunk&)>;
  ReadAhead(const storage::File& file, int64_t size, int keyLength, int64_t firstBlock,
            int64_t chunk, int workers, int slots, Prepare prepare);
  // Stops the threads and joins them, also when next() left by an
  // exception.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // False when no thread could be started.
  bool started() const;

  // The next chunk in file order, once read and prepared; nullptr when
  // there is none. The chunk is the caller's (it may change its bytes)
  // until release().
  AheadChunk* next();
  void release();

 private:
  struct Slot {
    std::vector<uint8_t> data;
    AheadChunk chunk;
    int64_t ready = -1;  // the index of the chunk it holds once prepared
    // A worker waits for the slot to be given back.
    std::condition_variable free;
    int waiting = 0;
  };
  struct Question {
    int err = 0;
    bool answered = false;
    bool retry = false;
  };

  void work();
  // Takes the next chunk and its slot (waiting for the slot, which the
  // calling thread never does: it takes a chunk only when its slot is
  // free), reads and prepares it; false when there is none to take.
  bool takeChunk(std::unique_lock<std::mutex>& hold, bool caller);
  int64_t read(uint8_t* to, int64_t n, int64_t at, bool caller);
  void answer(std::unique_lock<std::mutex>& hold, bool giveUp);
  int64_t releasedNow() const { return released_.load(std::memory_order_relaxed); }
  bool stopNow() const { return stop_.load(std::memory_order_relaxed); }

  const storage::File& file_;
  int64_t size_;
  int keyLength_;
  int64_t chunk_;
  int64_t step_;
  Prepare prepare_;
  std::vector<Slot> slots_;

  std::mutex lock_;
  // The calling thread waits on the first, the workers on the second for
  // answers (and on their slot's for the slot); each is told only when
  // someone waits.
  std::condition_variable toCaller_;
  std::condition_variable toWorkers_;
  bool callerWaiting_ = false;
  std::atomic<bool> stop_ = false;
  // The next chunk to be taken by a worker and where it starts (-1: all
  // taken); the chunks given back (the next one the caller gets).
  int64_t nextIndex_ = 0;
  int64_t nextBlock_ = 0;
  // Written under the lock; read without it while a worker waits for its
  // slot.
  std::atomic<int64_t> released_ = 0;
  bool holding_ = false;
  int running_ = 0;
  std::deque<Question*> questions_;
  std::vector<std::thread> threads_;
};

}  // namespace tavo::search
