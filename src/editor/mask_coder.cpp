// Coding a case change's masks beside the change: a mask with few bytes
// marked is coded as positions, which takes longer than reading, changing
// and writing its chunk's share of the file; on a thread of its own that
// time overlaps the next chunks. The segments reach the record in order,
// on the change's own thread.
#include "editor/mask_coder.h"

#include "undo/undo.h"

namespace tavo::editor {

MaskCoder::MaskCoder(std::function<void(const std::vector<uint8_t>& segment)> take)
    : take_(std::move(take)), thread_([this] { run(); }) {}

MaskCoder::~MaskCoder() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  more_.notify_all();
  thread_.join();
}

void MaskCoder::push(int64_t offset, const uint8_t* mask, int64_t n, bool wordStart,
                     int64_t marked) {
  if (pushed_ - taken_ == SLOTS) takeOne();
  Slot& s = slots_[pushed_ % SLOTS];
  s.offset = offset;
  s.n = n;
  s.marked = marked;
  s.wordStart = wordStart;
  s.mask.assign(mask, mask + (n + 7) / 8);
  s.done = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++pushed_;
  }
  more_.notify_one();
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (taken_ == claimed_ || !slots_[taken_ % SLOTS].done) return;
    }
    takeOne();
  }
}

void MaskCoder::finish() {
  while (taken_ < pushed_) takeOne();
}

void MaskCoder::code(Slot& s) {
  s.segment = undo::encodeCaseMask(s.offset, s.mask.data(), s.n, s.wordStart, s.marked);
}

void MaskCoder::takeOne() {
  Slot& s = slots_[taken_ % SLOTS];
  bool here = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A mask the coder has not started (it is behind, on a busy machine)
    // is coded here rather than waited for.
    if (claimed_ == taken_) {
      ++claimed_;
      here = true;
    } else {
      back_.wait(lock, [&] { return s.done; });
    }
  }
  if (here) code(s);
  take_(s.segment);
  ++taken_;
}

void MaskCoder::run() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    more_.wait(lock, [this] { return closing_ || claimed_ < pushed_; });
    if (closing_) return;
    Slot& s = slots_[claimed_++ % SLOTS];
    lock.unlock();
    code(s);
    lock.lock();
    s.done = true;
    lock.unlock();
    back_.notify_one();
  }
}

}  // namespace tavo::editor
