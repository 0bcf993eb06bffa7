// Internal to the editor: the masks of a case change's chunks coded into
// their undo segments on a thread beside the change, handed back in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavo::editor {

class MaskCoder {
 public:
  // `take` gets each segment, in the order of the masks, on the thread
  // that calls push and finish.
  explicit MaskCoder(std::function<void(const std::vector<uint8_t>& segment)> take);
  MaskCoder(const MaskCoder&) = delete;
  MaskCoder& operator=(const MaskCoder&) = delete;
  // Stops; segments not taken yet are dropped.
  ~MaskCoder();

  // A chunk's mask of flipped bytes (copied), coded as undo::encodeCaseMask
  // codes it; the segments coded by then are taken.
  void push(int64_t offset, const uint8_t* mask, int64_t n, bool wordStart, int64_t marked);
  // Takes every segment still to come.
  void finish();

 private:
  static constexpr int64_t SLOTS = 4;
  struct Slot {
    int64_t offset = 0;
    int64_t n = 0;
    int64_t marked = 0;
    bool wordStart = false;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> segment;
    bool done = false;
  };
  void run();
  static void code(Slot& s);
  void takeOne();

  std::function<void(const std::vector<uint8_t>&)> take_;
  Slot slots_[SLOTS];
  std::mutex mutex_;
  // The coder waits for more masks, the change for segments back.
  std::condition_variable more_;
  std::condition_variable back_;
  // Masks pushed, claimed (by the coder, or by the change when the coder
  // is behind) and taken back, counted from the first.
  int64_t pushed_ = 0;
  int64_t claimed_ = 0;
  int64_t taken_ = 0;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace tavo::editor
