// Replace all's read-ahead. The chunks' places follow from the chunk size
// alone (each starts at the first block that did not lie whole in the one
// before), so the workers can take them before the calling thread has
// dealt with the chunks before: each reads its chunk and prepares it (the
// replacements in its bytes as read). The calling thread takes the chunks
// in order; what it must mend (the K - 1 bytes a chunk's replacements may
// reach into the next) is its business (engine.cpp).
#include "search/replace_ahead.h"

#include <chrono>
#include <limits>
#include <system_error>

#include "storage/faults.h"

namespace tavo::search {

namespace {

constexpr auto WAIT_INTERVAL = std::chrono::milliseconds(10);
// A worker waiting for its slot looks again after these pauses, doubling,
// before it waits to be woken.
constexpr auto POLL_FIRST = std::chrono::microseconds(20);
constexpr auto POLL_MOST = std::chrono::microseconds(320);
constexpr auto POLL_LONGEST = std::chrono::milliseconds(2);

}  // namespace

ChunkLimits chunkLimits(int64_t n, int64_t firstBlock, bool last, int64_t size, int k) {
  ChunkLimits out;
  const int64_t step = blockStep(k);
  const int64_t c = firstBlock * step;
  const int64_t end = c + n;
  int64_t firstOutside = std::numeric_limits<int64_t>::max();
  if (!last) firstOutside = end < SEARCH_BLOCK ? 0 : (end - SEARCH_BLOCK) / step + 1;
  out.after = last ? size / step + 1 : firstOutside;
  out.lastPos = n - k;
  if (!last) out.lastPos = std::min(out.lastPos, firstOutside * step - c - 1);
  return out;
}

ReadAhead::ReadAhead(const storage::File& file, int64_t size, int keyLength, int64_t firstBlock,
                     int64_t chunk, int workers, int slots, Prepare prepare)
    : file_(file),
      size_(size),
      keyLength_(keyLength),
      chunk_(chunk),
      step_(blockStep(keyLength)),
      prepare_(std::move(prepare)),
      slots_(static_cast<size_t>(slots)),
      nextBlock_(firstBlock) {
  for (Slot& s : slots_) s.data.resize(static_cast<size_t>(chunk));
  if (firstBlock * step_ >= size) nextBlock_ = -1;
  for (int i = 0; i < workers; ++i) {
    {
      std::lock_guard hold(lock_);
      ++running_;
    }
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked: the ones there do the work.
      std::lock_guard hold(lock_);
      --running_;
      break;
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    std::unique_lock hold(lock_);
    stop_ = true;
    toWorkers_.notify_all();
    for (Slot& s : slots_) s.free.notify_all();
    // Nothing is asked any more: the threads waiting give up.
    while (running_ > 0) {
      answer(hold, true);
      toCaller_.wait_for(hold, WAIT_INTERVAL);
    }
  }
  for (std::thread& t : threads_) t.join();
}

bool ReadAhead::started() const { return !threads_.empty(); }

// Reads as File::readAt does, the device-error handler asked through the
// calling thread (directly when this is the calling thread).
int64_t ReadAhead::read(uint8_t* to, int64_t n, int64_t at, bool caller) {
  for (;;) {
    const int64_t got = file_.readAtUnattended(to, n, at);
    if (got >= 0 || !storage::isNotReady(static_cast<int>(-got), file_.isDisk())) return got;
    if (caller) {
      if (!storage::retryAfterDeviceError(static_cast<int>(-got), file_.isDisk())) return got;
      continue;
    }
    Question q{static_cast<int>(-got)};
    std::unique_lock hold(lock_);
    if (stop_) return got;
    questions_.push_back(&q);
    toCaller_.notify_one();
    toWorkers_.wait(hold, [&] { return q.answered; });
    if (!q.retry) return got;
  }
}

bool ReadAhead::takeChunk(std::unique_lock<std::mutex>& hold, bool caller) {
  const auto slots = static_cast<int64_t>(slots_.size());
  if (stop_ || nextBlock_ < 0) return false;
  // The next chunk, and where the one after it starts should this one be
  // read whole.
  const int64_t index = nextIndex_++;
  const int64_t block = nextBlock_;
  const int64_t c = block * step_;
  const int64_t want = std::min(chunk_, size_ - c);
  nextBlock_ = c + want >= size_ ? -1 : chunkLimits(want, block, false, size_, keyLength_).after;
  // Its slot, once the chunk that held it was given back.
  Slot& slot = slots_[static_cast<size_t>(index % slots)];
  if (index >= released_ + slots) {
    // Looked at every little while first: a wake-up would cost the calling
    // thread, the one that sets the pace, a system call (and on a virtual
    // machine an interrupt sent through the host) for every chunk. Only a
    // wait longer than that, where the calling thread is slow, is woken.
    hold.unlock();
    std::chrono::microseconds waited{0};
    for (auto pause = POLL_FIRST;
         waited < POLL_LONGEST && index >= releasedNow() + slots && !stopNow();
         pause = std::min(2 * pause, POLL_MOST)) {
      std::this_thread::sleep_for(pause);
      waited += pause;
    }
    hold.lock();
    if (index >= released_ + slots) {
      ++slot.waiting;
      slot.free.wait(hold, [&] { return stop_ || index < released_ + slots; });
      --slot.waiting;
    }
  }
  if (stop_) return false;
  hold.unlock();
  AheadChunk& ch = slot.chunk;
  ch.index = index;
  ch.block = block;
  ch.want = want;
  ch.data = slot.data.data();
  ch.got = read(ch.data, want, c, caller);
  if (ch.got >= 0) prepare_(ch);
  hold.lock();
  slot.ready = index;
  if (callerWaiting_) toCaller_.notify_one();
  return true;
}

void ReadAhead::work() {
  std::unique_lock hold(lock_);
  while (takeChunk(hold, false)) {
  }
  --running_;
  toCaller_.notify_one();
}

// Answers the questions waiting; called with the lock held. A question
// leaves the queue only once answered, so that one whose handler left by
// an exception (the program ending) is given up by the destructor.
void ReadAhead::answer(std::unique_lock<std::mutex>& hold, bool giveUp) {
  while (!questions_.empty()) {
    Question* q = questions_.front();
    bool retry = false;
    if (!giveUp) {
      hold.unlock();
      retry = storage::retryAfterDeviceError(q->err, file_.isDisk());
      hold.lock();
    }
    // Only this thread takes questions: the front is still q.
    questions_.pop_front();
    q->answered = true;
    q->retry = retry;
    toWorkers_.notify_all();
  }
}

AheadChunk* ReadAhead::next() {
  std::unique_lock hold(lock_);
  Slot& slot = slots_[static_cast<size_t>(released_ % static_cast<int64_t>(slots_.size()))];
  for (;;) {
    answer(hold, false);
    if (slot.ready == released_) break;
    // None left to read, or no thread left to read it.
    if ((nextBlock_ < 0 && nextIndex_ <= released_) || running_ == 0) return nullptr;
    // Rather than wait, the next chunk no worker has taken, when its slot
    // is free.
    if (nextBlock_ >= 0 && nextIndex_ < released_ + static_cast<int64_t>(slots_.size()) &&
        takeChunk(hold, true))
      continue;
    // Woken by the chunk or a question; every few milliseconds in any case,
    // to see that the workers are still there.
    callerWaiting_ = true;
    toCaller_.wait_for(hold, WAIT_INTERVAL,
                       [&] { return slot.ready == released_ || !questions_.empty(); });
    callerWaiting_ = false;
  }
  holding_ = true;
  return &slot.chunk;
}

void ReadAhead::release() {
  std::unique_lock hold(lock_);
  if (!holding_) return;
  holding_ = false;
  Slot& freed = slots_[static_cast<size_t>(released_ % static_cast<int64_t>(slots_.size()))];
  released_.store(released_ + 1, std::memory_order_relaxed);
  // Only the workers that wait for this slot are woken (one, but for a
  // chunk a round later), once the lock is free for them to take.
  const bool wake = freed.waiting > 0;
  hold.unlock();
  if (wake) freed.free.notify_all();
}

}  // namespace tavo::search
